/*
 * Does the 4x4 matrix arithmetic and chooses the transform procedures stored in each matrix
 * record. Elements are stored by columns: M[4 * c + r] is row r, column c, and M[12] to M[14] are
 * the translation. Kind promises which elements are 0 or 1, and inversion and the transforms skip
 * terms on the strength of it, so code that writes M must leave a Kind its elements really
 * satisfy. Products, translations and scales lower Kind but not the stored procedures;
 * PickMatrixXformProcs or PickInverseXformProcs has to follow before those are used.
 */
#include "geometry/matrix_math.h"

#include <cstring>

namespace {

// Even where long double is no wider than double, the product of two floats is exact in it (24 +
// 24 = 48 bits of 53), so rounding starts only with the sums.
typedef long double Wide;

}  // namespace

// Only the elements and the Kind are copied. The transform procedures of dst stay as they were and
// need picking again if the Kind differs.
void CopyMatrix(MatrixRecord* dst, const MatrixRecord* src) {
    std::memcpy(dst->M, src->M, sizeof dst->M);
    dst->Kind = src->Kind;
}

void IdentityMatrix(MatrixRecord* m) {
    // Indexes 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i) m->M[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    m->Kind = KindIdentity;
}

// In column-vector terms this yields b times a: the result applies a first, then b. out must not
// be a, since a row of a is still being read while the same row of out is written. Kind is left
// alone, which MultiplyMatrixRecord relies on.
void MultiplyMatrix(MatrixRecord* out, const MatrixRecord* a, const MatrixRecord* b) {
    // Read b whole first: out may be b.
    float bm[16];
    std::memcpy(bm, b->M, sizeof bm);
    const float* am = a->M;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            Wide sum = 0;
            for (int k = 0; k < 4; ++k) sum += Wide(am[4 * i + k]) * Wide(bm[4 * k + j]);
            out->M[4 * i + j] = static_cast<float>(sum);
        }
}

// Writes the inverse transposed, by rows instead of columns, which is the form that normals and
// planes are transformed with. When the determinant is zero only Kind has been written, and the
// elements of out keep their former values.
void InvertMatrix(MatrixRecord* out, const MatrixRecord* in) {
    out->Kind = in->Kind;
    float m[16];  // out may be in
    std::memcpy(m, in->M, sizeof m);
    float* o = out->M;
    if (in->Kind != KindGeneral) {
        // Bottom row 0 0 0 1: invert the 3x3 block, then the translation.
        const Wide m0 = m[0], m1 = m[1], m2 = m[2], m4 = m[4], m5 = m[5], m6 = m[6], m8 = m[8], m9 = m[9],
                   m10 = m[10];
        const float det = static_cast<float>(m0 * (m5 * m10 - m9 * m6) + m4 * (m9 * m2 - m10 * m1) +
                                             m8 * (m6 * m1 - m5 * m2));
        // The determinant was rounded to float, so a very small one counts as zero as well: a
        // uniform scale of 1e-16 gives 1e-48, below float's range. The general branch tests the
        // unrounded value.
        if (det == 0.0f) return;
        const Wide r = Wide(1) / Wide(det);
        o[0] = static_cast<float>((m5 * m10 - m9 * m6) * r);
        o[1] = static_cast<float>((m8 * m6 - m4 * m10) * r);
        o[2] = static_cast<float>((m4 * m9 - m8 * m5) * r);
        o[4] = static_cast<float>((m9 * m2 - m1 * m10) * r);
        o[5] = static_cast<float>((m0 * m10 - m8 * m2) * r);
        o[6] = static_cast<float>((m8 * m1 - m0 * m9) * r);
        o[8] = static_cast<float>((m1 * m6 - m5 * m2) * r);
        o[9] = static_cast<float>((m4 * m2 - m0 * m6) * r);
        o[10] = static_cast<float>((m0 * m5 - m4 * m1) * r);
        o[12] = o[13] = o[14] = 0.0f;
        o[15] = 1.0f;
        // The inverse translation is minus the inverted 3x3 block times the old one, so it needs
        // o[0] to o[10] finished. For a scale by 2 with translation (6, 0, 0), o[0] is 0.5 and
        // o[3] is -3.
        const Wide t0 = m[12], t1 = m[13], t2 = m[14];
        o[3] = static_cast<float>(-(o[0] * t0 + o[1] * t1 + o[2] * t2));
        o[7] = static_cast<float>(-(o[4] * t0 + o[5] * t1 + o[6] * t2));
        o[11] = static_cast<float>(-(o[8] * t0 + o[9] * t1 + o[10] * t2));
        return;
    }
    // Adjugate over determinant, from the 2x2 minors of columns 0-1 and 2-3.
    Wide a[4][4];  // a[r][c]
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a[r][c] = m[4 * c + r];
    // The s terms are minors of rows 0 and 1, the c terms of rows 2 and 3, each numbered by column
    // pair: 01, 02, 03, 12, 13, 23. In the determinant each s meets the c of the two remaining
    // columns, hence s0 with c5 and s1 with c4.
    const Wide s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const Wide s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const Wide s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const Wide s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const Wide s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const Wide s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const Wide c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const Wide c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const Wide c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const Wide c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const Wide c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const Wide c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    const Wide det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det == 0) return;
    const Wide r = Wide(1) / det;
    const Wide inv[4][4] = {
        {a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3, -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3,
         a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3, -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3},
        {-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1, a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1,
         -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1, a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1},
        {a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0, -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0,
         a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0, -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0},
        {-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0, a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0,
         -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0, a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0},
    };
    // Rows and columns exchanged: o[4r + c] is element (r, c) of the inverse.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) o[4 * row + col] = static_cast<float>(inv[row][col] * r);
}

// The temporary lets out be in. Kind is not touched, although transposing moves a translation into
// the bottom row, so the caller has to see that it still fits.
void TransposeMatrix(MatrixRecord* out, const MatrixRecord* in) {
    float t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t[4 * i + j] = in->M[4 * j + i];
    std::memcpy(out->M, t, sizeof t);
}

void NormalizeVector(float* out, const float* in) {
    const float x = in[0], y = in[1], z = in[2];
    const float q = x * x + y * y + z * z;
    // The negated test also catches NaN. Components so small that their squares underflow, such as
    // 1e-23, give the zero vector too.
    if (!(q > 0.0f)) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    // A vector already of unit length is passed through exactly, without the approximation below.
    if (q == 1.0f) {
        out[0] = x;
        out[1] = y;
        out[2] = z;
        return;
    }
    // Two Newton steps for 1/sqrt(q) from a seed made on the bits.
    uint32_t bits;
    std::memcpy(&bits, &q, sizeof bits);
    // Halving the bits halves the exponent and the subtraction negates it, which gives a rough
    // 1/sqrt(q). This holds only for positive q, ensured above.
    bits = 0x5f375a00u - (bits >> 1);
    float s;
    std::memcpy(&s, &bits, sizeof s);
    const float e = q * s * s;
    const float u = 3.0f - e;
    // Both steps in one expression: the first gives s * u / 2, and putting that into the second
    // gives s * u * (12 - u * u * e) / 16. With an exact seed, e = 1 and u = 2, so r = 2 * 8 * s /
    // 16 = s.
    const float r = u * (12.0f - u * u * e) * s * 0.0625f;
    out[0] = x * r;
    out[1] = y * r;
    out[2] = z * r;
}

// Finds the strongest promise that still holds for the product. Lower kinds promise less, so
// mostly the lower of the two wins. Both kinds are read before out is written, because out may be
// b.
void ProductMatrixKind(MatrixRecord* out, const MatrixRecord* a, const MatrixRecord* b) {
    const MatrixKind ka = a->Kind, kb = b->Kind;
    MatrixKind k;
    switch (ka) {
        case KindAffine: k = kb == KindGeneral ? KindGeneral : KindAffine; break;
        case Kind2D: k = kb < Kind2D ? kb : Kind2D; break;
        case Kind2DNoRotation: k = kb < Kind2DNoRotation ? kb : Kind2DNoRotation; break;
        case KindIdentity: k = kb; break;
        // A window factor stays a window only on top of the identity, as in glLoadIdentity
        // followed by glOrtho. Window times window is no longer one unit per pixel and drops to
        // Kind2DNoRotation.
        case KindWindow:
            k = kb == KindIdentity ? KindWindow : kb < Kind2DNoRotation ? kb : Kind2DNoRotation;
            break;
        default: k = KindGeneral; break;
    }
    out->Kind = k;
}

// m is passed as the second operand because that is the one MultiplyMatrix allows to be the
// output. The product leaves m->Kind alone, so ProductMatrixKind still sees the old kind.
void MultiplyMatrixRecord(GLContext* gc, MatrixRecord* m, const MatrixRecord* factor) {
    SlotOr(gc->Procs.MultiplyMatrixProc, MultiplyMatrix)(m, factor, m);
    ProductMatrixKind(m, factor, m);
}

// Multiplying by a translation changes only the last column, which becomes the matrix times (x, y,
// z, 1). On a scale by 2, translating by (3, 0, 0) adds 6 to M[12]. The fourth row is included for
// general matrices. Identity and window no longer hold afterwards; lower kinds do.
void TranslateMatrix(GLContext*, MatrixRecord* m, const float* v) {
    float* a = m->M;
    const Wide x = v[0], y = v[1], z = v[2];
    for (int r = 0; r < 4; ++r) a[12 + r] = static_cast<float>(a[r] * x + a[4 + r] * y + a[8 + r] * z + a[12 + r]);
    if (m->Kind > Kind2DNoRotation) m->Kind = Kind2DNoRotation;
}

// Each of the first three columns is multiplied by its own factor; the translation column stays,
// since the scale acts on a vertex before it.
void ScaleMatrix(GLContext*, MatrixRecord* m, const float* v) {
    float* a = m->M;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r) a[4 * c + r] *= v[c];
    if (m->Kind > Kind2DNoRotation) m->Kind = Kind2DNoRotation;
}

// Every procedure reads its whole input before writing: out may be in.

void XformGeneral2(float* out, const float* in, const MatrixRecord* mr) {
    // Two-component input stands for z = 0 and w = 1, so the third column drops out and the fourth
    // is added whole.
    const float* m = mr->M;
    const float x = in[0], y = in[1];
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
    out[2] = m[2] * x + m[6] * y + m[14];
    out[3] = m[3] * x + m[7] * y + m[15];
}

void XformGeneral3(float* out, const float* in, const MatrixRecord* mr) {
    const float* m = mr->M;
    const float x = in[0], y = in[1], z = in[2];
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
    out[3] = m[3] * x + m[7] * y + m[11] * z + m[15];
}

void XformGeneral4(float* out, const float* in, const MatrixRecord* mr) {
    const float w = in[3];
    // With w = 1 the fourth column needs no multiplications, and the result is the same.
    if (w == 1.0f) return XformGeneral3(out, in, mr);
    const float* m = mr->M;
    const float x = in[0], y = in[1], z = in[2];
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
    out[3] = m[3] * x + m[7] * y + m[11] * z + m[15] * w;
}

void XformAffine2(float* out, const float* in, const MatrixRecord* mr) {
    const float* m = mr->M;
    const float x = in[0], y = in[1];
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
    out[2] = m[2] * x + m[6] * y + m[14];
    // The bottom row is 0 0 0 1, so w comes out as it went in, here the implied 1.
    out[3] = 1.0f;
}

void XformAffine3(float* out, const float* in, const MatrixRecord* mr) {
    const float* m = mr->M;
    const float x = in[0], y = in[1], z = in[2];
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
    out[3] = 1.0f;
}

void XformAffine4(float* out, const float* in, const MatrixRecord* mr) {
    const float w = in[3];
    if (w == 1.0f) return XformAffine3(out, in, mr);
    const float* m = mr->M;
    const float x = in[0], y = in[1], z = in[2];
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
    out[3] = w;
}

// In the 2D kind z neither affects nor depends on x and y, so m[2], m[6], m[8] and m[9] are taken
// as zero and never read.
void Xform2D2(float* out, const float* in, const MatrixRecord* mr) {
    const float* m = mr->M;
    const float x = in[0], y = in[1];
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
    out[2] = m[14];
    out[3] = 1.0f;
}

void Xform2D3(float* out, const float* in, const MatrixRecord* mr) {
    const float* m = mr->M;
    const float x = in[0], y = in[1], z = in[2];
    out[0] = m[0] * x + m[4] * y + m[12];
    out[1] = m[1] * x + m[5] * y + m[13];
    out[2] = m[10] * z + m[14];
    out[3] = 1.0f;
}

void Xform2D4(float* out, const float* in, const MatrixRecord* mr) {
    const float* m = mr->M;
    const float x = in[0], y = in[1], z = in[2], w = in[3];
    out[0] = m[0] * x + m[4] * y + m[12] * w;
    out[1] = m[1] * x + m[5] * y + m[13] * w;
    out[2] = m[10] * z + m[14] * w;
    out[3] = w;
}

// Without rotation m[1] and m[4] are zero as well, and each axis is only scaled and shifted. Under
// glOrtho(0, 640, ...) x = 160 gives 160 * 0.003125 - 1 = -0.5.
void Xform2DNoRotation2(float* out, const float* in, const MatrixRecord* mr) {
    const float* m = mr->M;
    const float x = in[0], y = in[1];
    out[0] = m[0] * x + m[12];
    out[1] = m[5] * y + m[13];
    out[2] = m[14];
    out[3] = 1.0f;
}

void Xform2DNoRotation3(float* out, const float* in, const MatrixRecord* mr) {
    const float* m = mr->M;
    const float x = in[0], y = in[1], z = in[2];
    out[0] = m[0] * x + m[12];
    out[1] = m[5] * y + m[13];
    out[2] = m[10] * z + m[14];
    out[3] = 1.0f;
}

void Xform2DNoRotation4(float* out, const float* in, const MatrixRecord* mr) {
    const float* m = mr->M;
    const float x = in[0], y = in[1], z = in[2], w = in[3];
    out[0] = m[0] * x + m[12] * w;
    out[1] = m[5] * y + m[13] * w;
    out[2] = m[10] * z + m[14] * w;
    out[3] = w;
}

namespace {

// Chosen by how many components the input supplies; each procedure writes all four outputs.
struct XformSet {
    MatrixXformProc Xform2, Xform3, Xform4;
};

// By kind: general, affine, 2D, and three kinds without rotation.
const XformSet XformsByKind[] = {
    {XformGeneral2, XformGeneral3, XformGeneral4},
    {XformAffine2, XformAffine3, XformAffine4},
    {Xform2D2, Xform2D3, Xform2D4},
    {Xform2DNoRotation2, Xform2DNoRotation3, Xform2DNoRotation4},
    {Xform2DNoRotation2, Xform2DNoRotation3, Xform2DNoRotation4},
    {Xform2DNoRotation2, Xform2DNoRotation3, Xform2DNoRotation4},
};

// The normal of a general inverse is transformed as a plane.
const MatrixXformProc InverseXform3ByKind[] = {
    XformGeneral4, XformAffine3, Xform2D3, Xform2DNoRotation3, Xform2DNoRotation3, Xform2DNoRotation3,
};

// A kind outside the tables falls back to general, which assumes nothing about the elements. Both
// tables are indexed by the kind's value, so a new kind needs a row in each, in the same order.
uint32_t KindIndex(MatrixKind kind) { return kind <= KindWindow ? kind : KindGeneral; }

}  // namespace

void PickMatrixXformProcs(GLContext*, MatrixRecord* m) {
    const XformSet& set = XformsByKind[KindIndex(m->Kind)];
    m->Xform2 = set.Xform2;
    m->Xform3 = set.Xform3;
    m->Xform4 = set.Xform4;
}

// Meant for a record as InvertMatrix leaves it. Below the general kind, m[12] to m[14] are zero
// there, so the three-component procedures add no translation to a normal. The general one reads
// in[3] too, so callers must supply it.
void PickInverseXformProcs(GLContext*, MatrixRecord* m) {
    m->Xform3 = InverseXform3ByKind[KindIndex(m->Kind)];
    // The transposed inverse keeps its translation in m[3], m[7] and m[11], which only the general
    // procedures read; the others would pass w through unchanged. Xform2 is left as it was.
    m->Xform4 = XformGeneral4;
}
