// Evaluators: map definition and its errors, the evaluated curves and
// surfaces against a Bernstein evaluator written here, the meshes' primitives,
// the automatic normal, the row cache, the map queries and the copy procedures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "context/dispatch.h"
#include "frame/thread_state.h"
#include "geometry/evaluators.h"
#include "geometry/geometry_context_state.h"
#include "geometry/matrix_math.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"

extern "C" {
// Checks evaluated curves and surfaces by catching the vertices they issue and comparing them with
// an independent Bernstein sum in doubles. The fixture's dispatch block holds capture procedures
// for glBegin, glEnd and two vertex entries; Record copies the context's current attributes beside
// each vertex, so colours and normals are seen as they stood at that moment. Expected and Seen
// bring both sides to the same four components for ExpectNear. Meshes may visit points in various
// orders, so a carrier patch with x = u and y = v lets Locate recover the grid point from the
// vertex itself. The remaining tests cover refusals, failed allocation, queries and point copying.
void STDCALL glMap1f(GLenum, GLfloat, GLfloat, GLint, GLint, const GLfloat*);
void STDCALL glMap1d(GLenum, GLdouble, GLdouble, GLint, GLint, const GLdouble*);
void STDCALL glMap2f(GLenum, GLfloat, GLfloat, GLint, GLint, GLfloat, GLfloat, GLint, GLint, const GLfloat*);
void STDCALL glMap2d(GLenum, GLdouble, GLdouble, GLint, GLint, GLdouble, GLdouble, GLint, GLint,
                     const GLdouble*);
void STDCALL glMapGrid1f(GLint, GLfloat, GLfloat);
void STDCALL glMapGrid1d(GLint, GLdouble, GLdouble);
void STDCALL glMapGrid2f(GLint, GLfloat, GLfloat, GLint, GLfloat, GLfloat);
void STDCALL glMapGrid2d(GLint, GLdouble, GLdouble, GLint, GLdouble, GLdouble);
void STDCALL glEvalCoord1f(GLfloat);
void STDCALL glEvalCoord1d(GLdouble);
void STDCALL glEvalCoord1fv(const GLfloat*);
void STDCALL glEvalCoord1dv(const GLdouble*);
void STDCALL glEvalCoord2f(GLfloat, GLfloat);
void STDCALL glEvalCoord2d(GLdouble, GLdouble);
void STDCALL glEvalCoord2fv(const GLfloat*);
void STDCALL glEvalCoord2dv(const GLdouble*);
void STDCALL glEvalPoint1(GLint);
void STDCALL glEvalPoint2(GLint, GLint);
void STDCALL glEvalMesh1(GLenum, GLint, GLint);
void STDCALL glEvalMesh2(GLenum, GLint, GLint, GLint, GLint);
void STDCALL glGetMapfv(GLenum, GLenum, GLfloat*);
void STDCALL glGetMapdv(GLenum, GLenum, GLdouble*);
void STDCALL glGetMapiv(GLenum, GLenum, GLint*);
void STDCALL glGetFloatv(GLenum, GLfloat*);
void STDCALL glGetIntegerv(GLenum, GLint*);
void STDCALL glGetBooleanv(GLenum, GLboolean*);
}

namespace {

// ---- What reached the vertex entries -------------------------------------

struct Issued {
    GLenum Primitive;   // of the glBegin in force
    int Size;           // 3 or 4 coordinates
    float Vertex[4];
    float Color[4];     // the user colour
    float Index;
    float Normal[3];
    float TexCoord[4];
};
struct Primitive {
    GLenum Mode;
    std::vector<Issued> Vertices;
};

std::vector<Primitive> Prims;
// Single evaluations issue a vertex without a primitive, so they are gathered here and not in
// Prims.
std::vector<Issued> Loose;  // vertices outside glBegin/glEnd
bool InPrimitive = false;

// Takes the attributes from the context at the moment of the vertex. That is the only time the
// evaluated values can be seen, because the evaluator puts the old current values back afterwards.
void Record(int size, const GLfloat* v) {
    const GLContext* gc = CurrentContext();
    const CurrentAttribs& c = gc->Attrib.Current;
    Issued r{};
    // 0 is also the value of GL_POINTS, so a loose vertex is told apart by the list it lands in,
    // not by this field.
    r.Primitive = InPrimitive ? Prims.back().Mode : 0;
    r.Size = size;
    // Coordinates that were not issued get the defaults y = 0, z = 0 and w = 1, which makes three-
    // and four-component vertices comparable.
    for (int i = 0; i < 4; ++i) r.Vertex[i] = i < size ? v[i] : (i == 3 ? 1.0f : 0.0f);
    std::memcpy(r.Color, c.CurrentUserColor, sizeof r.Color);
    r.Index = c.CurrentIndex;
    std::memcpy(r.Normal, c.CurrentNormal, sizeof r.Normal);
    std::memcpy(r.TexCoord, c.CurrentTexCoord, sizeof r.TexCoord);
    (InPrimitive ? Prims.back().Vertices : Loose).push_back(r);
}
// Adds an empty primitive at once, so a glBegin followed directly by glEnd still shows up as a
// primitive with no vertices.
void STDCALL CaptureBegin(GLenum mode) {
    Prims.push_back({mode, {}});
    InPrimitive = true;
}
void STDCALL CaptureEnd() { InPrimitive = false; }
void STDCALL CaptureVertex3(const GLfloat* v) { Record(3, v); }
void STDCALL CaptureVertex4(const GLfloat* v) { Record(4, v); }

// Makes the three allocating services return null while Free keeps working. SetUp clears it, so a
// test that leaves it set does not spoil the next one.
bool FailAllocations = false;
int ColorChanges = 0;

// Builds a bare context with its own allocators and a mostly empty dispatch block. The map enables
// start at zero, so each test must both define and enable what it wants evaluated.
class Evaluators : public ::testing::Test {
protected:
    void SetUp() override {
        slot = TlsAlloc();
        // Must come from the same slot that receives the context in TlsSetValue, as the entries
        // and Record both find the context through it.
        CurrentContextTebOffset = 0x88 + 4 * slot;
        gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
        gc->Services.Alloc = [](GLContext*, size_t n) { return FailAllocations ? nullptr : std::malloc(n); };
        gc->Services.Calloc = [](GLContext*, size_t n, size_t s) {
            return FailAllocations ? nullptr : std::calloc(n, s);
        };
        gc->Services.Realloc = [](GLContext*, void* b, size_t n) {
            return FailAllocations ? nullptr : std::realloc(b, n);
        };
        gc->Services.Free = [](GLContext*, void* b) { std::free(b); };
        gc->Visual.RgbaMode = 1;
        // The largest order accepted; the refusal test uses 31 to step just over it.
        gc->Constants.MaxEvalOrder = 30;
        gc->Procs.NormalizeProc = NormalizeVector;
        gc->Procs.ColorChangedProc = [](GLContext*) { ++ColorChanges; };
        gc->Procs.Evaluate1Proc = EvalCoord1Proc;
        gc->Procs.Evaluate2Proc = EvalCoord2Proc;
        // Zeroed, so slots other than the four filled below are null. A test may cause only
        // glBegin, glEnd, glVertex3fv and glVertex4fv to be dispatched.
        block = static_cast<DispatchBlock*>(std::calloc(1, sizeof(DispatchBlock)));
        block->Slots[SlotBegin] = reinterpret_cast<DispatchProc>(&CaptureBegin);
        block->Slots[SlotEnd] = reinterpret_cast<DispatchProc>(&CaptureEnd);
        block->Slots[SlotVertex3fv] = reinterpret_cast<DispatchProc>(&CaptureVertex3);
        block->Slots[SlotVertex4fv] = reinterpret_cast<DispatchProc>(&CaptureVertex4);
        gc->DispatchPtr = block;
        CurrentAttribs& c = gc->Attrib.Current;
        // Known starting values: white, a normal along z, and texture coordinates (0, 0, 0, 1). An
        // attribute without an enabled map keeps showing these.
        const float white[4] = {1, 1, 1, 1}, normal[3] = {0, 0, 1}, tex[4] = {0, 0, 0, 1};
        std::memcpy(c.CurrentUserColor, white, sizeof white);
        std::memcpy(c.CurrentColor, white, sizeof white);
        std::memcpy(c.CurrentNormal, normal, sizeof normal);
        std::memcpy(c.CurrentTexCoord, tex, sizeof tex);
        c.CurrentIndex = 1;
        // Runs after the services and constants are in place, so that whatever it allocates goes
        // through them and FreeEvaluatorState can return it the same way.
        InitEvaluatorState(gc);
        Prims.clear();
        Loose.clear();
        InPrimitive = false;
        FailAllocations = false;
        ColorChanges = 0;
        TlsSetValue(slot, gc);
    }
    void TearDown() override {
        TlsSetValue(slot, nullptr);
        // Has to precede free(gc), since it reaches both the maps and the Free service through the
        // context.
        FreeEvaluatorState(gc);
        std::free(block);
        std::free(gc);
        TlsFree(slot);
    }
    // The bit number is the distance from the first map name: GL_MAP1_VERTEX_3 is 7 further on and
    // sets 0x80.
    void Enable1(GLenum target) { gc->Attrib.Enable.Map1EnableFlags |= 1u << (target - GL_MAP1_COLOR_4); }
    void Enable2(GLenum target) { gc->Attrib.Enable.Map2EnableFlags |= 1u << (target - GL_MAP2_COLOR_4); }
    // Reads and clears in one step, so the next check sees only what was raised since.
    GLenum TakeError() {
        const GLenum e = gc->ErrorCode;
        gc->ErrorCode = 0;
        return e;
    }
    DWORD slot = 0;
    GLContext* gc = nullptr;
    DispatchBlock* block = nullptr;
};

// ---- The Bernstein evaluator of the OpenGL rules, in doubles ---------------

double Binomial(int n, int k) {
    // Multiplies and divides in turn, which keeps each step a whole number: for n = 4 and k = 2, r
    // goes 1, 3, 6. With k = 0 the loop does not run and the result is 1.
    double r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}
// B_i^(n-1)(t) and its derivative in t.
double Bern(int order, int i, double t) {
    // The order counts control points, so the degree is one less. At t = 0 the weight of point 0
    // is 1, because pow(0, 0) gives 1; the curve therefore starts on its first control point.
    const int n = order - 1;
    return Binomial(n, i) * std::pow(t, i) * std::pow(1 - t, n - i);
}
double BernD(int order, int i, double t) {
    const int n = order - 1;
    // A single control point gives a constant, whose derivative is 0. It also keeps the degree n -
    // 1 below from going negative.
    if (n == 0) return 0;
    // The derivative is n times the difference of two neighbouring weights of one degree less.
    // Weights outside 0 to n - 1 count as 0: for order 2 and i = 0 this gives 1 * (0 - 1) = -1.
    auto b = [&](int j) { return j < 0 || j > n - 1 ? 0.0 : Binomial(n - 1, j) * std::pow(t, j) * std::pow(1 - t, n - 1 - j); };
    return n * (b(i - 1) - b(i));
}

struct Curve {
    int K, Order;
    float U1, U2;
    std::vector<float> P;  // packed
    std::array<double, 4> At(double u) const {
        // Brings the domain to 0..1. On the domain -1 to 3, u = 0.7 becomes 1.7 / 4 = 0.425. U1
        // and U2 must differ.
        const double t = (u - U1) / (U2 - U1);
        // Zeroed, so components past K stay 0; Expected later fills in those with another default.
        std::array<double, 4> out{};
        for (int i = 0; i < Order; ++i)
            for (int c = 0; c < K; ++c) out[c] += Bern(Order, i, t) * P[i * K + c];
        return out;
    }
};

struct Patch {
    int K, UOrder, VOrder;
    float U1, U2, V1, V2;
    std::vector<float> P;  // packed u-major
    // du, dv: derivatives in u and v (parameter units), when asked.
    std::array<double, 4> At(double u, double v, std::array<double, 4>* du = nullptr,
                             std::array<double, 4>* dv = nullptr) const {
        // The derivatives below are taken in s and t, without the factor 1 / (U2 - U1).
        // SurfaceNormal scales its result to length 1, so that factor drops out as long as both
        // domains run upwards.
        const double s = (u - U1) / (U2 - U1), t = (v - V1) / (V2 - V1);
        std::array<double, 4> out{}, a{}, b{};
        for (int i = 0; i < UOrder; ++i)
            for (int j = 0; j < VOrder; ++j)
                for (int c = 0; c < K; ++c) {
                    // Control points for one i lie together: with VOrder 4 and K 3, the point i =
                    // 1, j = 2 starts at (4 + 2) * 3 = 18.
                    const double p = P[(i * VOrder + j) * K + c];
                    out[c] += Bern(UOrder, i, s) * Bern(VOrder, j, t) * p;
                    a[c] += BernD(UOrder, i, s) * Bern(VOrder, j, t) * p;
                    b[c] += Bern(UOrder, i, s) * BernD(VOrder, j, t) * p;
                }
        if (du) *du = a;
        if (dv) *dv = b;
        return out;
    }
};

// Control points that are not all alike, so every basis value counts.
std::vector<float> Points(int count, float seed) {
    std::vector<float> p(count);
    // A sine plus a slow rise; each seed gives other numbers, so a map read in place of another
    // one does not pass by chance.
    for (int i = 0; i < count; ++i) p[i] = std::sin(seed + 1.7f * i) * 2.0f + 0.25f * i;
    return p;
}

// Where an evaluated attribute of the map kind shows in the issued vertex.
struct MapKind {
    const char* Name;
    int Index;  // target minus GL_MAP1_COLOR_4 / GL_MAP2_COLOR_4
    int K;
};
// The position in the table equals Index, and the tests rely on it: Kinds[0] is taken as the
// colour and Kinds[7] as the three-component vertex. New rows must keep that order.
const MapKind Kinds[] = {
    {"colour", 0, 4},   {"index", 1, 1},    {"normal", 2, 3},   {"texture 1", 3, 1}, {"texture 2", 4, 2},
    {"texture 3", 5, 3}, {"texture 4", 6, 4}, {"vertex 3", 7, 3}, {"vertex 4", 8, 4},
};

// The issued value of a kind, with the defaults the GL fills in for the
// texture coordinates a smaller map leaves out.
std::array<double, 4> Expected(const MapKind& kind, std::array<double, 4> v) {
    // Indexes 3 to 6 are the texture kinds. A two-component map giving (s, t) is expected as (s,
    // t, 0, 1).
    if (kind.Index >= 3 && kind.Index <= 6) {
        const double fill[4] = {0, 0, 0, 1};
        for (int c = kind.K; c < 4; ++c) v[c] = fill[c];
    }
    if (kind.Index == 7) v[3] = 1;
    return v;
}
// Picks the field of the captured vertex that the kind writes. Components the kind does not have
// stay 0, as they do in the computed value, so all four can be compared.
std::array<double, 4> Seen(const MapKind& kind, const Issued& r) {
    const float* src = kind.Index == 0   ? r.Color
                       : kind.Index == 1 ? &r.Index
                       : kind.Index == 2 ? r.Normal
                       : kind.Index <= 6 ? r.TexCoord
                                         : r.Vertex;
    const int n = kind.Index == 1 ? 1 : kind.Index == 2 ? 3 : 4;
    std::array<double, 4> out{};
    for (int c = 0; c < n; ++c) out[c] = src[c];
    return out;
}

void ExpectNear(const std::array<double, 4>& want, const std::array<double, 4>& got, const char* what) {
    // The tolerance grows with the value: 2e-5 near zero and 2e-4 for a value of 9, which leaves
    // room for float arithmetic in the evaluator.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(want[c], got[c], 2e-5 * (1 + std::fabs(want[c]))) << what << " [" << c << "]";
}

// ---- Curves -----------------------------------------------------------------

// The vertex map that carries each curve test's attribute to a vertex.
const Curve CarrierCurve = {3, 4, -1.0f, 3.0f, Points(12, 0.3f)};

// For the vertex kinds the tested map itself supplies the vertex: the three-component one
// overwrites the carrier, the four-component one takes precedence over it. For the other kinds the
// carrier must be enabled too, or nothing would be issued.
TEST_F(Evaluators, CurvesOfEveryMapKindFollowTheBernsteinSum) {
    for (const MapKind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        gc->Attrib.Enable.Map1EnableFlags = 0;
        // The index map counts only in colour-index mode and the colour map only in RGBA mode, so
        // the mode follows the kind.
        gc->Visual.RgbaMode = kind.Index != 1;
        const Curve map = {kind.K, 5, -1.0f, 3.0f, Points(kind.K * 5, 1.0f + kind.Index)};
        const GLenum target = GL_MAP1_COLOR_4 + kind.Index;
        glMap1f(GL_MAP1_VERTEX_3, CarrierCurve.U1, CarrierCurve.U2, 3, CarrierCurve.Order, CarrierCurve.P.data());
        glMap1f(target, map.U1, map.U2, map.K, map.Order, map.P.data());
        ASSERT_EQ(TakeError(), 0u);
        Enable1(GL_MAP1_VERTEX_3);
        Enable1(target);
        // Eight segments over a length of 4 give steps of 0.5 and nine grid points.
        glMapGrid1f(8, -1.0f, 3.0f);
        for (GLenum mode : {GL_POINT, GL_LINE}) {
            Prims.clear();
            glEvalMesh1(mode, 0, 8);
            ASSERT_EQ(Prims.size(), 1u);
            EXPECT_EQ(Prims[0].Mode, mode == GL_POINT ? GL_POINTS : GL_LINE_STRIP);
            ASSERT_EQ(Prims[0].Vertices.size(), 9u);
            for (int i = 0; i <= 8; ++i) {
                const double u = -1.0 + 0.5 * i;
                const Issued& r = Prims[0].Vertices[i];
                ExpectNear(Expected(kind, map.At(u)), Seen(kind, r), "attribute");
                if (kind.Index < 7) ExpectNear(Expected(Kinds[7], CarrierCurve.At(u)), Seen(Kinds[7], r), "vertex");
            }
        }
        Loose.clear();
        const float u = 0.7f;
        // Widened from the float, not written as 0.7, so all four entry forms evaluate at exactly
        // the same parameter.
        const double ud = u;
        glEvalCoord1f(u);
        glEvalCoord1d(ud);
        glEvalCoord1fv(&u);
        glEvalCoord1dv(&ud);
        ASSERT_EQ(Loose.size(), 4u);
        for (const Issued& r : Loose) ExpectNear(Expected(kind, map.At(u)), Seen(kind, r), "glEvalCoord1");
    }
}

TEST_F(Evaluators, BasisOfOrderThreeAtTheMiddleAndTheEnds) {
    // Only the middle point is non-zero, so the result is the weight 2t(1 - t) itself: 0.5 at the
    // middle and 0 at both ends. These values are exact in floats, hence the exact comparison.
    const float p[3] = {0, 1, 0};
    glMap1f(GL_MAP1_TEXTURE_COORD_1, 0, 1, 1, 3, p);
    Enable1(GL_MAP1_TEXTURE_COORD_1);
    // The texture map alone would issue no vertex. The default vertex map is enough to carry the
    // coordinate.
    Enable1(GL_MAP1_VERTEX_3);
    for (auto [u, want] : {std::pair{0.5f, 0.5f}, {0.0f, 0.0f}, {1.0f, 0.0f}}) {
        Loose.clear();
        glEvalCoord1f(u);
        ASSERT_EQ(Loose.size(), 1u);
        EXPECT_EQ(Loose[0].TexCoord[0], want) << u;
    }
}

TEST_F(Evaluators, DefaultMapsGiveTheirDefaultPoints) {
    Enable1(GL_MAP1_VERTEX_4);
    Enable1(GL_MAP1_COLOR_4);
    Enable1(GL_MAP1_NORMAL);
    Enable1(GL_MAP1_TEXTURE_COORD_4);
    // Moves the current values away from the defaults, so the test can tell an evaluated default
    // from a value left as it was, and can see the old ones come back.
    gc->Attrib.Current.CurrentUserColor[0] = 0.25f;
    gc->Attrib.Current.CurrentNormal[0] = 0.5f;
    gc->Attrib.Current.CurrentTexCoord[1] = 3.0f;
    // Far outside the default domain 0 to 1, but a map of order 1 is constant, so the parameter
    // has no effect.
    glEvalCoord1f(7.5f);
    ASSERT_EQ(Loose.size(), 1u);
    const Issued& r = Loose[0];
    EXPECT_EQ(r.Size, 4);
    EXPECT_EQ(std::vector<float>(r.Vertex, r.Vertex + 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(r.Color, r.Color + 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(std::vector<float>(r.Normal, r.Normal + 3), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(std::vector<float>(r.TexCoord, r.TexCoord + 4), (std::vector<float>{0, 0, 0, 1}));
    // Afterwards the current values are those from before the call.
    const CurrentAttribs& c = gc->Attrib.Current;
    EXPECT_EQ(c.CurrentUserColor[0], 0.25f);
    EXPECT_EQ(c.CurrentNormal[0], 0.5f);
    EXPECT_EQ(c.CurrentTexCoord[1], 3.0f);
    EXPECT_EQ(ColorChanges, 2);  // the evaluated colour, then the old one again
}

TEST_F(Evaluators, WiderMapsWinAndNoVertexMapIssuesNothing) {
    const float v3[3] = {1, 2, 3}, v4[4] = {4, 5, 6, 2}, t2[2] = {7, 8}, t4[4] = {9, 10, 11, 12};
    glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 1, v3);
    glMap1f(GL_MAP1_VERTEX_4, 0, 1, 4, 1, v4);
    glMap1f(GL_MAP1_TEXTURE_COORD_2, 0, 1, 2, 1, t2);
    glMap1f(GL_MAP1_TEXTURE_COORD_4, 0, 1, 4, 1, t4);
    Enable1(GL_MAP1_TEXTURE_COORD_2);
    // Only a texture map is enabled at this point: without a vertex map the call issues nothing.
    glEvalCoord1f(0.5f);
    EXPECT_TRUE(Loose.empty());
    Enable1(GL_MAP1_TEXTURE_COORD_4);
    Enable1(GL_MAP1_VERTEX_3);
    Enable1(GL_MAP1_VERTEX_4);
    // Both widths are now enabled for the vertex and for the texture coordinate, and the
    // four-component map is used in each case.
    glEvalCoord1f(0.5f);
    ASSERT_EQ(Loose.size(), 1u);
    EXPECT_EQ(Loose[0].Size, 4);
    EXPECT_EQ(std::vector<float>(Loose[0].Vertex, Loose[0].Vertex + 4), (std::vector<float>{4, 5, 6, 2}));
    EXPECT_EQ(std::vector<float>(Loose[0].TexCoord, Loose[0].TexCoord + 4), (std::vector<float>{9, 10, 11, 12}));
}

TEST_F(Evaluators, ColourIndexModeUsesTheIndexMapAndRestoresTheIndex) {
    const float index[2] = {10, 20}, color[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    glMap1f(GL_MAP1_INDEX, 0, 1, 1, 2, index);
    glMap1f(GL_MAP1_COLOR_4, 0, 1, 4, 1, color);
    Enable1(GL_MAP1_INDEX);
    Enable1(GL_MAP1_COLOR_4);
    Enable1(GL_MAP1_VERTEX_3);
    gc->Visual.RgbaMode = 0;
    gc->Attrib.Current.CurrentIndex = 3;
    glEvalCoord1f(0.25f);
    ASSERT_EQ(Loose.size(), 1u);
    // An order of 2 is a straight line: 10 + 0.25 * (20 - 10) = 12.5.
    EXPECT_EQ(Loose[0].Index, 12.5f);
    EXPECT_EQ(Loose[0].Color[0], 1.0f);  // the colour map is not used
    EXPECT_EQ(gc->Attrib.Current.CurrentIndex, 3.0f);
    // In RGBA mode the index map is not used.
    gc->Visual.RgbaMode = 1;
    Loose.clear();
    glEvalCoord1f(0.25f);
    ASSERT_EQ(Loose.size(), 1u);
    // The current index, as the enabled index map is passed over in RGBA mode.
    EXPECT_EQ(Loose[0].Index, 3.0f);
    EXPECT_EQ(Loose[0].Color[0], 0.5f);
}

TEST_F(Evaluators, GridPointsEndExactlyOnTheLastValue) {
    const float v[6] = {0, 0, 0, 1, 0, 0};
    glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, v);
    Enable1(GL_MAP1_VERTEX_3);
    // 0.1 / 3 steps: three steps added to the first value need not land on
    // the last one, the last grid point does.
    glMapGrid1f(3, 0.1f, 0.2f);
    glEvalPoint1(3);
    glEvalPoint1(1);
    ASSERT_EQ(Loose.size(), 2u);
    // Compared exactly: the grid point whose number equals the segment count takes the stored last
    // value and not first plus three steps. The map is x = u, so the vertex shows the parameter
    // directly.
    EXPECT_EQ(Loose[0].Vertex[0], 0.2f);
    // Worked out in floats, in the same form as the expected parameter, because the check below is
    // for equality and a double would round differently.
    const float step = (0.2f - 0.1f) / 3.0f;
    EXPECT_EQ(Loose[1].Vertex[0], 1.0f * step + 0.1f);
}

// ---- Surfaces ---------------------------------------------------------------

// A vertex patch whose x is u and y is v (linear control points) with a
// curved z, so each grid point is found again from its vertex.
Patch CarrierPatch() {
    // Evenly spaced control points make a straight line at any order: x takes -1, 0, 1 and y takes
    // 2, 2.67, 3.33, 4, so the evaluated x equals u and y equals v. Only z bends.
    Patch p = {3, 3, 4, -1.0f, 1.0f, 2.0f, 4.0f, {}};
    const std::vector<float> z = Points(12, 2.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            p.P.push_back(-1.0f + i * 1.0f);
            p.P.push_back(2.0f + j * 2.0f / 3.0f);
            p.P.push_back(z[i * 4 + j]);
        }
    return p;
}

struct GridPoint {
    int I, J;
    bool operator<(const GridPoint& o) const { return I != o.I ? I < o.I : J < o.J; }
    bool operator==(const GridPoint& o) const = default;
};

// The grid point a vertex of the carrier patch was evaluated at.
GridPoint Locate(const Issued& r, int un, int vn, const Patch& carrier) {
    const double s = (r.Vertex[0] - carrier.U1) / (carrier.U2 - carrier.U1) * un;
    const double t = (r.Vertex[1] - carrier.V1) / (carrier.V2 - carrier.V1) * vn;
    const GridPoint g = {static_cast<int>(std::lround(s)), static_cast<int>(std::lround(t))};
    EXPECT_NEAR(s, g.I, 1e-3);
    EXPECT_NEAR(t, g.J, 1e-3);
    return g;
}

using Segment = std::pair<GridPoint, GridPoint>;
// Puts the smaller end first, so a line drawn from either end counts as the same segment.
Segment Ordered(GridPoint a, GridPoint b) { return b < a ? Segment{b, a} : Segment{a, b}; }

// Checks each kind in three steps: the point mesh fixes order and values, the line and fill meshes
// fix the primitives, and single evaluations close the loop. The last two need the carrier's
// vertices to locate points, so the vertex kinds leave the mesh part after the point mesh.
TEST_F(Evaluators, SurfacesOfEveryMapKindInPointLineAndFillMeshes) {
    const Patch carrier = CarrierPatch();
    // Part of the grid only: i starts at 1 and j stops at 5 of 6, so a mesh that ignored its range
    // would give other points.
    const int un = 4, vn = 6, i1 = 1, i2 = 4, j1 = 0, j2 = 5;
    for (const MapKind& kind : Kinds) {
        SCOPED_TRACE(kind.Name);
        gc->Attrib.Enable.Map2EnableFlags = 0;
        gc->Visual.RgbaMode = kind.Index != 1;
        const Patch map = {kind.K, 2, 5, -1.0f, 1.0f, 2.0f, 4.0f, Points(kind.K * 10, 0.5f + kind.Index)};
        const GLenum target = GL_MAP2_COLOR_4 + kind.Index;
        // Packed strides: 3 floats from one v point to the next, and 3 * 4 = 12 from one u row to
        // the next.
        glMap2f(GL_MAP2_VERTEX_3, carrier.U1, carrier.U2, 3 * carrier.VOrder, carrier.UOrder, carrier.V1,
                carrier.V2, 3, carrier.VOrder, carrier.P.data());
        glMap2f(target, map.U1, map.U2, map.K * map.VOrder, map.UOrder, map.V1, map.V2, map.K, map.VOrder,
                map.P.data());
        ASSERT_EQ(TakeError(), 0u);
        Enable2(target);
        // A vertex map under test takes the place of the carrier; its grid
        // points are known from the order of the point mesh.
        const bool vertexKind = kind.Index >= 7;
        if (!vertexKind) Enable2(GL_MAP2_VERTEX_3);
        glMapGrid2f(un, -1.0f, 1.0f, vn, 2.0f, 4.0f);
        // Uses the mesh's full segment count, not the range: with un = 4, i = 1 is u = -0.5.
        auto paramU = [&](int i) { return -1.0 + 2.0 * i / un; };
        auto paramV = [&](int j) { return 2.0 + 2.0 * j / vn; };
        auto check = [&](const Issued& r, GridPoint g) {
            ExpectNear(Expected(kind, map.At(paramU(g.I), paramV(g.J))), Seen(kind, r), "attribute");
        };
        for (GLenum mode : {GL_POINT, GL_LINE, GL_FILL}) {
            SCOPED_TRACE(mode);
            Prims.clear();
            glEvalMesh2(mode, i1, i2, j1, j2);
            ASSERT_EQ(TakeError(), 0u);
            if (mode == GL_POINT) {
                // i outer, j inner.
                ASSERT_EQ(Prims.size(), 1u);
                EXPECT_EQ(Prims[0].Mode, static_cast<GLenum>(GL_POINTS));
                ASSERT_EQ(Prims[0].Vertices.size(), static_cast<size_t>((i2 - i1 + 1) * (j2 - j1 + 1)));
                size_t n = 0;
                for (int i = i1; i <= i2; ++i)
                    for (int j = j1; j <= j2; ++j) {
                        const Issued& r = Prims[0].Vertices[n++];
                        if (!vertexKind) EXPECT_EQ(Locate(r, un, vn, carrier), (GridPoint{i, j}));
                        check(r, {i, j});
                    }
                continue;
            }
            if (vertexKind) continue;  // checked point by point
            std::vector<Segment> got;
            for (const Primitive& p : Prims) {
                EXPECT_EQ(p.Mode, static_cast<GLenum>(mode == GL_LINE ? GL_LINE_STRIP : GL_QUAD_STRIP));
                std::vector<GridPoint> at;
                for (const Issued& r : p.Vertices) {
                    at.push_back(Locate(r, un, vn, carrier));
                    check(r, at.back());
                }
                if (mode == GL_LINE)
                    for (size_t k = 1; k < at.size(); ++k) got.push_back(Ordered(at[k - 1], at[k]));
                if (mode == GL_FILL) {
                    // One strip per i: from j2 down to j1, the point at i then at i + 1.
                    ASSERT_EQ(at.size(), static_cast<size_t>(2 * (j2 - j1 + 1)));
                    const int i = at[0].I;
                    for (int k = 0; k <= j2 - j1; ++k) {
                        // The strip runs downwards in j: its first pair is (i, 5) and (i + 1, 5),
                        // its last (i, 0) and (i + 1, 0).
                        EXPECT_EQ(at[2 * k], (GridPoint{i, j2 - k}));
                        EXPECT_EQ(at[2 * k + 1], (GridPoint{i + 1, j2 - k}));
                    }
                }
            }
            if (mode == GL_FILL) {
                // One strip between each two neighbouring grid lines: from 1 to 4 there are three.
                ASSERT_EQ(Prims.size(), static_cast<size_t>(i2 - i1));
                for (int i = i1; i < i2; ++i) EXPECT_EQ(Locate(Prims[i - i1].Vertices[0], un, vn, carrier).I, i);
            } else {
                // Every grid line segment of the range, each once.
                std::vector<Segment> want;
                // 3 * 6 segments along i and 4 * 5 along j, 38 in all.
                for (int i = i1; i <= i2; ++i)
                    for (int j = j1; j <= j2; ++j) {
                        if (i < i2) want.push_back(Ordered({i, j}, {i + 1, j}));
                        if (j < j2) want.push_back(Ordered({i, j}, {i, j + 1}));
                    }
                // The order in which a line mesh draws is left open. Sorting both lists and
                // comparing them still finds a segment that is lacking or drawn twice.
                std::sort(want.begin(), want.end());
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, want);
            }
        }
        Loose.clear();
        const float uv[2] = {0.3f, 2.9f};
        const double uvd[2] = {0.3f, 2.9f};
        glEvalCoord2f(uv[0], uv[1]);
        glEvalCoord2d(uvd[0], uvd[1]);
        glEvalCoord2fv(uv);
        glEvalCoord2dv(uvd);
        // Grid point (2, 3) lies at u = -1 + 2 * 2 / 4 = 0 and v = 2 + 2 * 3 / 6 = 3.
        glEvalPoint2(2, 3);
        ASSERT_EQ(Loose.size(), 5u);
        for (int k = 0; k < 4; ++k) ExpectNear(Expected(kind, map.At(uv[0], uv[1])), Seen(kind, Loose[k]), "coord");
        ExpectNear(Expected(kind, map.At(paramU(2), paramV(3))), Seen(kind, Loose[4]), "grid point");
    }
}

// The unit normal of the surface a vertex patch makes (a homogeneous one
// projected), from its derivatives.
std::array<double, 3> SurfaceNormal(const Patch& p, double u, double v) {
    std::array<double, 4> du, dv;
    const std::array<double, 4> x = p.At(u, v, &du, &dv);
    double a[3], b[3];
    for (int c = 0; c < 3; ++c) {
        if (p.K == 4) {
            // The quotient rule for x / w: the derivative of the projected point is (x'w - xw') /
            // w². Taking the plain derivative would give a wrong normal wherever w varies.
            a[c] = (du[c] * x[3] - x[c] * du[3]) / (x[3] * x[3]);
            b[c] = (dv[c] * x[3] - x[c] * dv[3]) / (x[3] * x[3]);
        } else {
            a[c] = du[c];
            b[c] = dv[c];
        }
    }
    std::array<double, 3> n = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A zero cross product stays zero and is not divided by its length.
    for (double& c : n) c = len > 0 ? c / len : 0;
    return n;
}

TEST_F(Evaluators, AutoNormalIsTheSurfaceNormalAndIgnoresTheNormalMap) {
    struct Case {
        const char* Name;
        GLenum Target;
        Patch Map;
    };
    // The unit square in the plane z = 0, listed with v running fastest. The u direction is (1, 0,
    // 0), the v direction (0, 1, 0), and their cross product (0, 0, 1).
    Patch planar = {3, 2, 2, 0, 1, 0, 1, {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0}};
    Patch curved = CarrierPatch();
    Patch rational = {4, 3, 3, 0, 1, 0, 1, {}};
    const std::vector<float> w = {1, 2, 1, 0.5f, 1, 3, 1, 1.5f, 1};
    const std::vector<float> z = Points(9, 4.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const float wi = w[i * 3 + j];
            // Homogeneous points carry coordinates already multiplied by their weight, with the
            // weight itself as the fourth value.
            for (float c : {i * 0.5f * wi, j * 0.5f * wi, z[i * 3 + j] * wi, wi}) rational.P.push_back(c);
        }
    const Case cases[] = {
        {"planar 2 x 2", GL_MAP2_VERTEX_3, planar},
        {"curved vertex 3", GL_MAP2_VERTEX_3, curved},
        {"rational vertex 4", GL_MAP2_VERTEX_4, rational},
    };
    // A decoy along x: were the normal map used, the normals would come out as (1, 0, 0) and not
    // as the surface's own.
    const float normal[3] = {1, 0, 0};
    glMap2f(GL_MAP2_NORMAL, 0, 1, 3, 1, 0, 1, 3, 1, normal);
    gc->Attrib.Enable.EnableFlags |= EnableAutoNormal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        gc->Attrib.Enable.Map2EnableFlags = 0;
        Enable2(GL_MAP2_NORMAL);
        Enable2(c.Target);
        const Patch& p = c.Map;
        glMap2f(c.Target, p.U1, p.U2, p.K * p.VOrder, p.UOrder, p.V1, p.V2, p.K, p.VOrder, p.P.data());
        ASSERT_EQ(TakeError(), 0u);
        const int un = 3, vn = 4;
        glMapGrid2f(un, p.U1, p.U2, vn, p.V1, p.V2);
        Prims.clear();
        glEvalMesh2(GL_POINT, 0, un, 0, vn);
        ASSERT_EQ(Prims.size(), 1u);
        size_t k = 0;
        for (int i = 0; i <= un; ++i)
            for (int j = 0; j <= vn; ++j) {
                const double u = p.U1 + (p.U2 - p.U1) * i / un, v = p.V1 + (p.V2 - p.V1) * j / vn;
                const std::array<double, 3> want = SurfaceNormal(p, u, v);
                // The point mesh runs over i outside and j inside, so a plain counter keeps pace
                // with the loops.
                const Issued& r = Prims[0].Vertices[k++];
                for (int a = 0; a < 3; ++a) EXPECT_NEAR(r.Normal[a], want[a], 1e-4) << i << "," << j;
            }
        if (c.Target == GL_MAP2_VERTEX_3 && p.UOrder == 2) {
            for (const Issued& r : Prims[0].Vertices)
                EXPECT_EQ(std::vector<float>(r.Normal, r.Normal + 3), (std::vector<float>{0, 0, 1}));
        }
    }
    // A patch of order 1 in one direction has no surface to be normal to.
    const float line[6] = {0, 0, 0, 1, 1, 0};
    // Two points along u and a single one along v. The v derivative is 0, so the normal is (0, 0,
    // 0), and the current normal (0, 0, 1) is not put in its place.
    glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 3, 1, line);
    gc->Attrib.Enable.Map2EnableFlags = 0;
    Enable2(GL_MAP2_VERTEX_3);
    Loose.clear();
    glEvalCoord2f(0.5f, 0.5f);
    ASSERT_EQ(Loose.size(), 1u);
    EXPECT_EQ(std::vector<float>(Loose[0].Normal, Loose[0].Normal + 3), (std::vector<float>{0, 0, 0}));
}

// Uses rows of 1501 points. Neighbouring strips share a row, and the colour map is there to show
// that each shared point keeps its own colour along with its position.
TEST_F(Evaluators, MeshesPastTheRowCacheGiveTheSameVertices) {
    const Patch carrier = CarrierPatch();
    glMap2f(GL_MAP2_VERTEX_3, carrier.U1, carrier.U2, 3 * carrier.VOrder, carrier.UOrder, carrier.V1, carrier.V2,
            3, carrier.VOrder, carrier.P.data());
    const float color[16] = {0, 0.25f, 0.5f, 1, 1, 0.5f, 0.25f, 0, 0.5f, 0.5f, 0, 1, 0.75f, 0, 1, 0.5f};
    glMap2f(GL_MAP2_COLOR_4, carrier.U1, carrier.U2, 8, 2, carrier.V1, carrier.V2, 4, 2, color);
    const Patch colors = {4, 2, 2, carrier.U1, carrier.U2, carrier.V1, carrier.V2, {color, color + 16}};
    Enable2(GL_MAP2_VERTEX_3);
    Enable2(GL_MAP2_COLOR_4);
    const int un = 3, vn = 1500;
    glMapGrid2f(un, carrier.U1, carrier.U2, vn, carrier.V1, carrier.V2);
    for (GLenum mode : {GL_FILL, GL_LINE}) {
        Prims.clear();
        glEvalMesh2(mode, 0, un, 0, vn);
        size_t count = 0;
        for (const Primitive& p : Prims)
            for (const Issued& r : p.Vertices) {
                ++count;
                const GridPoint g = Locate(r, un, vn, carrier);
                const double u = carrier.U1 + (carrier.U2 - carrier.U1) * g.I / un;
                const double v = carrier.V1 + (carrier.V2 - carrier.V1) * g.J / vn;
                ExpectNear(Expected(Kinds[0], colors.At(u, v)), Seen(Kinds[0], r), "colour");
                // Stops at the first bad vertex, since a systematic error would otherwise be
                // reported thousands of times.
                if (::testing::Test::HasFailure()) return;
            }
        // Fill: un strips of 2 (vn + 1); lines: three points per grid point
        // less one per strip row end, plus the last row.
        const size_t want = mode == GL_FILL ? un * 2 * (vn + 1) : un * (3 * (vn + 1) - 1) + (vn + 1);
        EXPECT_EQ(count, want);
    }
}

// Points shared by two strips may be issued again without being evaluated again, and their index
// must then come along with the vertex. The uneven control values make a neighbour's index stand
// out.
TEST_F(Evaluators, ColourIndexMeshesCarryEachPointsIndexReplayedPointsIncluded) {
    const Patch carrier = CarrierPatch();
    glMap2f(GL_MAP2_VERTEX_3, carrier.U1, carrier.U2, 3 * carrier.VOrder, carrier.UOrder, carrier.V1, carrier.V2,
            3, carrier.VOrder, carrier.P.data());
    const Patch index = {1, 2, 3, carrier.U1, carrier.U2, carrier.V1, carrier.V2, {1, 5, 9, 13, 17, 40}};
    glMap2f(GL_MAP2_INDEX, index.U1, index.U2, 3, 2, index.V1, index.V2, 1, 3, index.P.data());
    Enable2(GL_MAP2_VERTEX_3);
    Enable2(GL_MAP2_INDEX);
    gc->Visual.RgbaMode = 0;
    // Differs from the control values, so the check after each mesh shows that the current index
    // was put back.
    gc->Attrib.Current.CurrentIndex = 7;
    const int un = 4, vn = 3;
    glMapGrid2f(un, carrier.U1, carrier.U2, vn, carrier.V1, carrier.V2);
    for (GLenum mode : {GL_FILL, GL_LINE}) {
        Prims.clear();
        glEvalMesh2(mode, 0, un, 0, vn);
        ASSERT_FALSE(Prims.empty());
        for (const Primitive& p : Prims)
            for (const Issued& r : p.Vertices) {
                const GridPoint g = Locate(r, un, vn, carrier);
                const auto want = index.At(carrier.U1 + (carrier.U2 - carrier.U1) * g.I / un,
                                           carrier.V1 + (carrier.V2 - carrier.V1) * g.J / vn);
                EXPECT_NEAR(r.Index, want[0], 1e-4);
            }
        EXPECT_EQ(gc->Attrib.Current.CurrentIndex, 7.0f);
    }
}

TEST_F(Evaluators, MeshShapesAndRefusals) {
    const Patch carrier = CarrierPatch();
    glMap2f(GL_MAP2_VERTEX_3, carrier.U1, carrier.U2, 3 * carrier.VOrder, carrier.UOrder, carrier.V1, carrier.V2,
            3, carrier.VOrder, carrier.P.data());
    Enable2(GL_MAP2_VERTEX_3);
    Enable1(GL_MAP1_VERTEX_3);
    glMapGrid2f(2, carrier.U1, carrier.U2, 3, carrier.V1, carrier.V2);
    glMapGrid1f(4, 0, 1);
    struct Case {
        const char* Name;
        void (*Draw)();
        GLenum Error;
        // Vertex count of each primitive in order. An empty list means that no glBegin was issued,
        // while {0} means a primitive without vertices.
        std::vector<size_t> StripSizes;
    };
    // A fill of 2 by 3 segments gives two strips of 2 * 4 vertices. The rows near INT_MAX and
    // INT_MIN matter because a loop that increments past the last index would overflow; they
    // expect the same shapes as small ranges.
    const Case cases[] = {
        {"fill 0..2 x 0..3", [] { glEvalMesh2(GL_FILL, 0, 2, 0, 3); }, 0, {8, 8}},
        {"line with i2 below i1", [] { glEvalMesh2(GL_LINE, 2, 1, 0, 3); }, 0, {}},
        {"1-D fill", [] { glEvalMesh1(GL_FILL, 0, 4); }, GL_INVALID_ENUM, {}},
        {"2-D bad mode", [] { glEvalMesh2(GL_POINTS, 0, 1, 0, 1); }, GL_INVALID_ENUM, {}},
        {"1-D points 1..3", [] { glEvalMesh1(GL_POINT, 1, 3); }, 0, {3}},
        {"1-D empty range", [] { glEvalMesh1(GL_LINE, 3, 1); }, 0, {0}},
        // Ranges at the ends of the int range walk without overflowing.
        {"1-D range ending at the largest int", [] { glEvalMesh1(GL_POINT, INT_MAX - 1, INT_MAX); }, 0, {2}},
        {"2-D fill from the smallest int", [] { glEvalMesh2(GL_FILL, 0, 1, INT_MIN, INT_MIN + 1); }, 0, {4}},
        {"2-D lines to the largest int", [] { glEvalMesh2(GL_LINE, INT_MAX - 1, INT_MAX, INT_MAX - 1, INT_MAX); }, 0,
         {3, 2, 2}},
        {"2-D points to the largest int", [] { glEvalMesh2(GL_POINT, INT_MAX, INT_MAX, INT_MAX - 2, INT_MAX); }, 0,
         {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Prims.clear();
        c.Draw();
        EXPECT_EQ(TakeError(), c.Error);
        std::vector<size_t> sizes;
        for (const Primitive& p : Prims) sizes.push_back(p.Vertices.size());
        EXPECT_EQ(sizes, c.StripSizes);
    }
    // Inside glBegin/glEnd a mesh draws nothing.
    gc->BeginMode = 1;
    Prims.clear();
    glEvalMesh1(GL_POINT, 0, 1);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    glEvalMesh2(GL_FILL, 0, 1, 0, 1);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_TRUE(Prims.empty());
    // A context still to validate is validated first.
    static int validations = 0;
    gc->Procs.ValidateProc = [](GLContext*) { ++validations; };
    // 2 asks for validation. The mesh has to run the validate procedure once and bring the mode
    // back to 0 before it draws.
    gc->BeginMode = 2;
    glEvalMesh1(GL_POINT, 0, 1);
    EXPECT_EQ(validations, 1);
    EXPECT_EQ(gc->BeginMode, 0u);
}

// ---- Definitions and their errors -------------------------------------------

struct MapState {
    // Everything a definition can change, read through the queries, so a whole map can be compared
    // before and after a call.
    std::vector<float> Coeff, Order, Domain;
    bool operator==(const MapState&) const = default;
};
// Asks for the order first, as the number of coefficients follows from it: a three-component curve
// of order 2 has 6. Must be called outside glBegin, where the queries refuse.
MapState ReadMap(GLenum target) {
    MapState s;
    float order[2] = {}, domain[4] = {};
    glGetMapfv(target, GL_ORDER, order);
    glGetMapfv(target, GL_DOMAIN, domain);
    // The 2-D names lie above the 1-D ones; the target must be a valid map of either kind, or the
    // component count would be negative.
    const bool twoD = target >= GL_MAP2_COLOR_4;
    const int k = MapComponentCount(target);
    const int n = twoD ? k * static_cast<int>(order[0]) * static_cast<int>(order[1]) : k * static_cast<int>(order[0]);
    s.Coeff.resize(n);
    glGetMapfv(target, GL_COEFF, s.Coeff.data());
    s.Order.assign(order, order + (twoD ? 2 : 1));
    s.Domain.assign(domain, domain + (twoD ? 4 : 2));
    return s;
}

TEST_F(Evaluators, RefusedDefinitionsChangeNothingAndCheckInOrder) {
    // Sized for four components at the largest order in both directions, 3600 floats, so that a
    // wrongly accepted definition would still find points to read.
    const std::vector<float> pts = Points(4 * 30 * 30, 0.1f);
    glMap1f(GL_MAP1_VERTEX_3, 0, 2, 3, 2, pts.data());
    glMap2f(GL_MAP2_COLOR_4, 0, 2, 8, 2, 1, 3, 4, 2, pts.data());
    ASSERT_EQ(TakeError(), 0u);
    // One map of each dimension is watched through all cases, so a refused call that touches the
    // other one is noticed too.
    const MapState before1 = ReadMap(GL_MAP1_VERTEX_3), before2 = ReadMap(GL_MAP2_COLOR_4);
    struct Case {
        const char* Name;
        // Some cases ignore the pointer and pass null: a definition must be refused before a point
        // is read.
        void (*Define)(const float*);
        GLenum Error;
    };
    const Case cases[] = {
        {"1-D order 31", [](const float* p) { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 31, p); }, GL_INVALID_VALUE},
        {"1-D order 0", [](const float* p) { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 0, p); }, GL_INVALID_VALUE},
        {"1-D stride below k", [](const float* p) { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 2, 2, p); }, GL_INVALID_VALUE},
        {"1-D empty domain", [](const float* p) { glMap1f(GL_MAP1_VERTEX_3, 1, 1, 3, 2, p); }, GL_INVALID_VALUE},
        {"1-D target given to glMap2f",
         [](const float* p) { glMap2f(GL_MAP1_VERTEX_3, 0, 1, 3, 1, 0, 1, 3, 1, p); }, GL_INVALID_ENUM},
        {"2-D target given to glMap1f", [](const float* p) { glMap1f(GL_MAP2_COLOR_4, 0, 1, 4, 1, p); },
         GL_INVALID_ENUM},
        // The target is checked before the values, and nothing is read.
        {"bad target and order", [](const float*) { glMap1f(GL_MAP1_COLOR_4 + 9, 1, 1, 0, 99, nullptr); },
         GL_INVALID_ENUM},
        {"order before stride", [](const float*) { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 1, 31, nullptr); },
         GL_INVALID_VALUE},
        {"2-D empty u domain", [](const float* p) { glMap2f(GL_MAP2_COLOR_4, 1, 1, 8, 2, 0, 1, 4, 2, p); },
         GL_INVALID_VALUE},
        {"2-D empty v domain", [](const float* p) { glMap2f(GL_MAP2_COLOR_4, 0, 1, 8, 2, 2, 2, 4, 2, p); },
         GL_INVALID_VALUE},
        {"2-D v order 31", [](const float* p) { glMap2f(GL_MAP2_COLOR_4, 0, 1, 8, 2, 0, 1, 4, 31, p); },
         GL_INVALID_VALUE},
        {"2-D u order 0", [](const float* p) { glMap2f(GL_MAP2_COLOR_4, 0, 1, 8, 0, 0, 1, 4, 2, p); },
         GL_INVALID_VALUE},
        {"2-D u stride below k", [](const float* p) { glMap2f(GL_MAP2_COLOR_4, 0, 1, 3, 2, 0, 1, 4, 2, p); },
         GL_INVALID_VALUE},
        {"2-D v stride below k", [](const float* p) { glMap2f(GL_MAP2_COLOR_4, 0, 1, 8, 2, 0, 1, 3, 2, p); },
         GL_INVALID_VALUE},
        {"2-D double, bad order",
         [](const float*) { glMap2d(GL_MAP2_COLOR_4, 0, 1, 8, 31, 0, 1, 4, 2, nullptr); }, GL_INVALID_VALUE},
        {"1-D double, empty domain", [](const float*) { glMap1d(GL_MAP1_VERTEX_3, 0.5, 0.5, 3, 2, nullptr); },
         GL_INVALID_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Define(pts.data());
        EXPECT_EQ(TakeError(), c.Error);
        EXPECT_EQ(ReadMap(GL_MAP1_VERTEX_3), before1);
        EXPECT_EQ(ReadMap(GL_MAP2_COLOR_4), before2);
    }
    gc->BeginMode = 1;
    glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, pts.data());
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    glMap2f(GL_MAP2_COLOR_4, 0, 1, 4, 1, 0, 1, 4, 1, pts.data());
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    glMapGrid1f(2, 0, 1);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // Has to be reset before ReadMap, because the queries themselves refuse inside glBegin.
    gc->BeginMode = 0;
    EXPECT_EQ(ReadMap(GL_MAP1_VERTEX_3), before1);
    EXPECT_EQ(ReadMap(GL_MAP2_COLOR_4), before2);
}

// Tries a larger curve and a patch with another domain and order while allocation fails. Order,
// domain and points must all stay as they were, so nothing may be written until the new block is
// in hand.
TEST_F(Evaluators, FailedAllocationKeepsTheOldMap) {
    const float p[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, p);
    glMap2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 3, 2, p);
    const MapState before1 = ReadMap(GL_MAP1_VERTEX_3), before2 = ReadMap(GL_MAP2_VERTEX_3);
    FailAllocations = true;
    glMap1f(GL_MAP1_VERTEX_3, 0, 4, 3, 4, p);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    // 3 * 4 * 1 floats, just as many as the old 3 * 2 * 2, yet it must fail as well: a new
    // definition goes to the allocator even when the size does not change.
    glMap2f(GL_MAP2_VERTEX_3, 0, 4, 3, 4, 0, 1, 3, 1, p);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    FailAllocations = false;
    EXPECT_EQ(ReadMap(GL_MAP1_VERTEX_3), before1);
    EXPECT_EQ(ReadMap(GL_MAP2_VERTEX_3), before2);
    // The kept map still evaluates.
    Enable1(GL_MAP1_VERTEX_3);
    // The end of the domain 0 to 1 yields the last control point (4, 5, 6). Had the domain become
    // 0 to 4, the value would differ.
    glEvalCoord1f(1.0f);
    ASSERT_EQ(Loose.size(), 1u);
    EXPECT_EQ(Loose[0].Vertex[0], 4.0f);
}

TEST_F(Evaluators, GridCountsBelowOneAreRefused) {
    glMapGrid1f(5, -1, 2);
    glMapGrid2f(6, 1, 3, 7, 4, 8);
    ASSERT_EQ(TakeError(), 0u);
    const EvalGridAttribs before = gc->Attrib.EvalGrid;
    struct Case {
        const char* Name;
        void (*Set)();
    };
    const Case cases[] = {
        {"1-D zero", [] { glMapGrid1f(0, 0, 1); }},
        {"1-D negative", [] { glMapGrid1d(-3, 0, 1); }},
        {"2-D u zero", [] { glMapGrid2f(0, 0, 1, 2, 0, 1); }},
        {"2-D v negative", [] { glMapGrid2d(2, 0, 1, -1, 0, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Set();
        EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_VALUE));
        // Compares the whole grid state, so a refused 1-D grid must not disturb the 2-D one, nor a
        // bad v count leave u changed.
        EXPECT_EQ(std::memcmp(&gc->Attrib.EvalGrid, &before, sizeof before), 0);
    }
    glMapGrid2d(3, 0.1, 0.2, 4, 0.3, 0.4);
    // The double 0.2 is narrowed when it is stored, so it equals the float 0.2f exactly.
    EXPECT_EQ(gc->Attrib.EvalGrid.Map2U.Last, 0.2f);
    EXPECT_EQ(gc->Attrib.EvalGrid.Map2V.Segments, 4);
}

TEST_F(Evaluators, StridedPointsAreReadAtTheirStrides) {
    // Far apart points: the second is a million floats on.
    const int stride = 1 << 20;
    // Just long enough for the second point of three values. Reading by anything but the stride
    // would return zeros.
    std::vector<double> far(static_cast<size_t>(stride) + 3, 0.0);
    far[0] = 1;
    far[1] = 2;
    far[2] = 3;
    far[stride] = 4;
    far[stride + 1] = 5;
    far[stride + 2] = 6;
    glMap1d(GL_MAP1_VERTEX_3, 0, 1, stride, 2, far.data());
    // Here the large stride is the one between u rows, while v has a single point.
    glMap2d(GL_MAP2_VERTEX_3, 0, 1, stride, 2, 0, 1, 3, 1, far.data());
    ASSERT_EQ(TakeError(), 0u);
    float got[6];
    glGetMapfv(GL_MAP1_VERTEX_3, GL_COEFF, got);
    EXPECT_EQ(std::vector<float>(got, got + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    std::fill(got, got + 6, 0.0f);
    glGetMapfv(GL_MAP2_VERTEX_3, GL_COEFF, got);
    EXPECT_EQ(std::vector<float>(got, got + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST_F(Evaluators, MapQueriesInEachType) {
    // The first four values are exact in floats; two of them end in a half, to show how the
    // integer query rounds.
    const double p[8] = {0.25, 1.5, -2.5, 3.75, 1.0 / 3.0, 6, 7, 8};
    glMap1d(GL_MAP1_TEXTURE_COORD_2, -0.5, 2.5, 2, 2, p);
    glMap2d(GL_MAP2_TEXTURE_COORD_1, 1, 2, 4, 2, -3, 5, 1, 4, p);
    ASSERT_EQ(TakeError(), 0u);
    double d[8] = {};
    glGetMapdv(GL_MAP1_TEXTURE_COORD_2, GL_COEFF, d);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d[i], static_cast<double>(static_cast<float>(p[i])));
    GLint n[8] = {};
    glGetMapiv(GL_MAP1_TEXTURE_COORD_2, GL_COEFF, n);
    // 0.25 gives 0, 1.5 gives 2, -2.5 gives -3 and 3.75 gives 4.
    EXPECT_EQ(std::vector<GLint>(n, n + 4), (std::vector<GLint>{0, 2, -3, 4}));  // nearest, halves away from zero
    glGetMapiv(GL_MAP1_TEXTURE_COORD_2, GL_ORDER, n);
    EXPECT_EQ(n[0], 2);
    glGetMapiv(GL_MAP2_TEXTURE_COORD_1, GL_ORDER, n);
    EXPECT_EQ(std::vector<GLint>(n, n + 2), (std::vector<GLint>{2, 4}));
    glGetMapdv(GL_MAP2_TEXTURE_COORD_1, GL_ORDER, d);
    EXPECT_EQ(std::vector<double>(d, d + 2), (std::vector<double>{2, 4}));
    float f[8] = {};
    glGetMapfv(GL_MAP1_TEXTURE_COORD_2, GL_DOMAIN, f);
    EXPECT_EQ(std::vector<float>(f, f + 2), (std::vector<float>{-0.5f, 2.5f}));
    glGetMapfv(GL_MAP2_TEXTURE_COORD_1, GL_DOMAIN, f);
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{1, 2, -3, 5}));
    glGetMapfv(GL_MAP2_TEXTURE_COORD_1, GL_COEFF, f);
    EXPECT_EQ(f[3], static_cast<float>(p[3]));
    // A default map: order 1, domain [0, 1], its default point.
    glGetMapfv(GL_MAP2_VERTEX_4, GL_COEFF, f);
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{0, 0, 0, 1}));
    glGetMapiv(GL_MAP2_NORMAL, GL_DOMAIN, n);
    EXPECT_EQ(std::vector<GLint>(n, n + 4), (std::vector<GLint>{0, 1, 0, 1}));
    ASSERT_EQ(TakeError(), 0u);
    struct Case {
        GLenum Target, Query;
    };
    for (const Case& c : {Case{GL_MAP1_COLOR_4 - 1, GL_COEFF}, Case{GL_MAP1_VERTEX_4 + 1, GL_ORDER},
                          Case{GL_MAP2_VERTEX_4 + 1, GL_DOMAIN}, Case{GL_MAP1_INDEX, GL_COEFF + 3},
                          Case{GL_MAP2_INDEX, GL_MAP2_INDEX}}) {
        // A marker value: a refused query must leave the caller's array untouched.
        n[0] = 99;
        glGetMapiv(c.Target, c.Query, n);
        EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_ENUM)) << std::hex << c.Target << " " << c.Query;
        EXPECT_EQ(n[0], 99);
    }
    gc->BeginMode = 1;
    glGetMapfv(GL_MAP1_INDEX, GL_ORDER, f);
    EXPECT_EQ(TakeError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(Evaluators, GridsAndEnablesReadBackThroughTheGenericQueries) {
    glMapGrid1d(10, -1.5, 2.5);
    glMapGrid2f(4, 0.5f, 1.5f, 7, -2.5f, 3.5f);
    Enable1(GL_MAP1_INDEX);
    Enable2(GL_MAP2_VERTEX_4);
    gc->Attrib.Enable.EnableFlags |= EnableAutoNormal;
    float f[4] = {};
    GLint n[2] = {};
    glGetFloatv(GL_MAP1_GRID_DOMAIN, f);
    EXPECT_EQ(std::vector<float>(f, f + 2), (std::vector<float>{-1.5f, 2.5f}));
    glGetIntegerv(GL_MAP1_GRID_SEGMENTS, n);
    EXPECT_EQ(n[0], 10);
    glGetFloatv(GL_MAP2_GRID_DOMAIN, f);
    // The order is u first, u last, v first, v last.
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{0.5f, 1.5f, -2.5f, 3.5f}));
    glGetIntegerv(GL_MAP2_GRID_SEGMENTS, n);
    EXPECT_EQ(std::vector<GLint>(n, n + 2), (std::vector<GLint>{4, 7}));
    const std::pair<GLenum, GLboolean> enables[] = {
        {GL_MAP1_INDEX, 1}, {GL_MAP1_VERTEX_3, 0}, {GL_MAP2_VERTEX_4, 1}, {GL_MAP2_INDEX, 0}, {GL_AUTO_NORMAL, 1}};
    for (auto [cap, want] : enables) {
        // Starts at 2, which is neither true nor false, so a query that wrote nothing would be
        // noticed.
        GLboolean b = 2;
        glGetBooleanv(cap, &b);
        EXPECT_EQ(b, want) << std::hex << cap;
    }
    EXPECT_EQ(TakeError(), 0u);
}

// ---- The procedures the list compiler uses --------------------------------

TEST(EvaluatorCopies, ComponentCountsAndPacking) {
    const std::pair<GLenum, int> counts[] = {
        {GL_MAP1_COLOR_4, 4}, {GL_MAP1_INDEX, 1},  {GL_MAP1_NORMAL, 3},         {GL_MAP1_TEXTURE_COORD_1, 1},
        {GL_MAP1_TEXTURE_COORD_2, 2}, {GL_MAP1_TEXTURE_COORD_3, 3}, {GL_MAP1_TEXTURE_COORD_4, 4},
        {GL_MAP1_VERTEX_3, 3}, {GL_MAP1_VERTEX_4, 4}, {GL_MAP2_COLOR_4, 4}, {GL_MAP2_INDEX, 1},
        {GL_MAP2_VERTEX_4, 4}, {GL_MAP1_COLOR_4 - 1, -1}, {GL_MAP1_VERTEX_4 + 1, -1}, {GL_MAP2_COLOR_4 - 1, -1},
        {GL_MAP2_VERTEX_4 + 1, -1}, {GL_TEXTURE_2D, -1},
    };
    for (auto [target, k] : counts) EXPECT_EQ(MapComponentCount(target), k) << std::hex << target;
    EXPECT_EQ(Map1FloatCount(3, 7), 21);
    EXPECT_EQ(Map2FloatCount(4, 3, 5), 60);

    std::vector<float> src(200);
    std::vector<double> srcD(200);
    for (int i = 0; i < 200; ++i) srcD[i] = (src[i] = static_cast<float>(i) + 0.5f);
    // 0.1 has no exact float value, so the double copies are seen to round. The float source keeps
    // 0.5 in that place.
    srcD[0] = 0.1;  // rounds to float
    struct Case1 {
        int K, Order, Stride;
    };
    // One packed layout and two with gaps. The furthest read is 29 * 6 = 174, inside the 200
    // source values.
    for (const Case1& c : {Case1{3, 4, 3}, Case1{2, 5, 7}, Case1{1, 30, 6}}) {
        // Filled with -1, which is not among the source values, so an element that was not written
        // shows up.
        std::vector<float> out(c.K * c.Order, -1), outD(c.K * c.Order, -1);
        CopyMap1Points(c.K, c.Order, c.Stride, src.data(), out.data());
        CopyMap1PointsD(c.K, c.Order, c.Stride, srcD.data(), outD.data());
        for (int i = 0; i < c.Order; ++i)
            for (int k = 0; k < c.K; ++k) {
                EXPECT_EQ(out[i * c.K + k], src[i * c.Stride + k]);
                EXPECT_EQ(outD[i * c.K + k], static_cast<float>(srcD[i * c.Stride + k]));
            }
    }
    struct Case2 {
        int K, UOrder, VOrder, UStride, VStride;
    };
    // The second case has a v stride of 6 and a u stride of 3, so in the source u runs fastest.
    // The copy must still come out with v running fastest.
    for (const Case2& c : {Case2{2, 3, 4, 8, 2}, Case2{3, 2, 3, 3, 6}, Case2{1, 4, 2, 5, 2}}) {
        const int n = c.K * c.UOrder * c.VOrder;
        std::vector<float> out(n, -1), outD(n, -1);
        CopyMap2Points(c.K, c.UOrder, c.VOrder, c.UStride, c.VStride, src.data(), out.data());
        CopyMap2PointsD(c.K, c.UOrder, c.VOrder, c.UStride, c.VStride, srcD.data(), outD.data());
        for (int i = 0; i < c.UOrder; ++i)
            for (int j = 0; j < c.VOrder; ++j)
                for (int k = 0; k < c.K; ++k) {
                    // In that second case the point i = 1, j = 0 is read from 3 and written to (1
                    // * 3 + 0) * 3 = 9.
                    const int from = i * c.UStride + j * c.VStride + k, to = (i * c.VOrder + j) * c.K + k;
                    EXPECT_EQ(out[to], src[from]);
                    EXPECT_EQ(outD[to], static_cast<float>(srcD[from]));
                }
    }
}

}  // namespace
