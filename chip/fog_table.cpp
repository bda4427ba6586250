// The chip looks fog up by window depth: 64 byte entries over the depths
// from 1 - 2^-k to 1, k (register 0x30) packing them towards the far plane
// past the depths where no fog shows yet.
#include "chip/fog_table.h"

#include <cmath>

#include "chip/helvar_regs.h"
#include "chip/state_emit.h"
#include "context/float_int.h"
#include "include/gl_enums.h"
#include "raster/fog.h"

namespace {

constexpr int32_t FogEntries = 64;
constexpr int32_t LastEntry = FogEntries - 1;
constexpr int32_t MaxExponent = 7;  // the register field's three bits
// A factor above this stores 255, so nearer depths need no entries of their own.
constexpr double ClearFactor = 254.5 / 255.0;

void Transform3(const MatrixRecord& m, const float in[3], float out[4]) {
    if (m.Xform3) {
        m.Xform3(out, in, &m);
        return;
    }
    for (int r = 0; r < 4; ++r) out[r] = m.M[r] * in[0] + m.M[4 + r] * in[1] + m.M[8 + r] * in[2] + m.M[12 + r];
}

// Eye distance of the point at normalised depth z on the axis.
float EyeDistance(const MatrixRecord& inverse, float z) {
    const float in[3] = {0.0f, 0.0f, z};
    float eye[4];
    Transform3(inverse, in, eye);
    return std::fabs(eye[2] / eye[3]);
}

uint8_t Entry(float value) { return static_cast<uint8_t>(NearestByte(value)); }

// The eye distance up to which the factor stays at ClearFactor or above;
// infinite without density.
float ClearDistance(const FogAttribs& fog) {
    switch (fog.FogMode) {
        case GL_LINEAR: return std::fmin(fog.FogStart, fog.FogEnd);
        case GL_EXP2: return static_cast<float>(std::sqrt(-std::log(ClearFactor)) / fog.FogDensity);
        default: return static_cast<float>(-std::log(ClearFactor) / fog.FogDensity);
    }
}

// The largest k whose first depth, 1 - 2^-k, is no farther than the clear
// distance's window depth: depths in front of it keep entry 0's factor,
// which is what they have.
int32_t TableExponent(const GLContext* gc, const MatrixRecord& projection, float distance) {
    const WindowTransform& w = gc->Attrib.Viewport.WindowXform;
    // Depth falling towards the far plane leaves the whole range to the entries.
    if (!(w.ZScale > 0.0f) || !(distance > 0.0f) || !std::isfinite(distance)) return 0;
    // With the eye past the near plane the distance grows again towards it.
    const float eye[3] = {0.0f, 0.0f, 0.0f};
    float clip[4];
    Transform3(projection, eye, clip);
    if (clip[3] > 0.0f && clip[2] > -clip[3]) return 0;
    const float point[3] = {0.0f, 0.0f, -distance};
    Transform3(projection, point, clip);
    if (!(clip[3] > 0.0f)) return 0;
    const double remaining = 1.0 - (double(w.ZCentre) + double(w.ZScale) * clip[2] / clip[3]);
    if (!(remaining > 0.0)) return remaining <= 0.0 ? MaxExponent : 0;  // at or past the far plane; NaN
    const double k = std::floor(-std::log2(remaining));
    return k < 0.0 ? 0 : k > MaxExponent ? MaxExponent : static_cast<int32_t>(k);
}

}  // namespace

void BuildFogTable(GLContext* gc, uint32_t) {
    const FogAttribs& fog = gc->Attrib.Fog;
    const uint32_t mode = fog.FogMode;
    if (mode != GL_EXP && mode != GL_EXP2 && mode != GL_LINEAR) return;
    MatrixStackEntry* top = gc->MatrixStacks.ProjectionTop;
    if (!top) return;
    if (top->InverseStale && gc->Procs.UpdateInverseProc) gc->Procs.UpdateInverseProc(gc, top);
    const MatrixRecord& inverse = top->InverseTransposed;
    const WindowTransform& w = gc->Attrib.Viewport.WindowXform;

    // Entry i at window depth 1 - 2^-k + i x 2^-k / 63, as the chip reads them.
    const int32_t k = TableExponent(gc, top->Matrix, ClearDistance(fog));
    const double span = std::ldexp(1.0, -k);
    uint8_t table[FogEntries];
    for (int32_t i = 0; i < FogEntries; ++i) {
        const double depth = 1.0 - span + span * i / LastEntry;
        // A depth range of a single depth has no depths to tell apart.
        double ndc = w.ZScale != 0.0f ? (depth - w.ZCentre) / w.ZScale : 2.0 * depth - 1.0;
        ndc = ndc > -1.0 ? (ndc < 1.0 ? ndc : 1.0) : -1.0;
        table[i] = Entry(255.0f * FogFactor(gc, EyeDistance(inverse, static_cast<float>(ndc))));
    }
    const uint32_t exponent = static_cast<uint32_t>(k);
    // Entry i in byte i of the registers, lowest byte first.
    for (int32_t word = 0; word < FogEntries / 4; ++word) {
        const uint8_t* b = table + word * 4;
        gc->Hw.FogTableRegs[1 + word] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                        uint32_t(b[3]) << 24;
    }
    uint32_t& reg = gc->Hw.DrawRegs[DrawSlot(RegFog)];
    reg = (reg & ~FogTableExponentMask) | exponent << FogTableExponentShift;
    gc->Hw.FogTableProjection = top->Sequence;
    gc->Hw.FogTableDepthTerms[0] = w.ZScale;
    gc->Hw.FogTableDepthTerms[1] = w.ZCentre;
}

void MarkFogTableIfStale(GLContext* gc) {
    HwState& hw = gc->Hw;
    const uint32_t reg = hw.DrawRegs[DrawSlot(RegFog)];
    const MatrixStackEntry* top = gc->MatrixStacks.ProjectionTop;
    if (!(reg & FogOn) || (reg & FogPerVertex) || !top) return;
    const WindowTransform& w = gc->Attrib.Viewport.WindowXform;
    if (top->Sequence != hw.FogTableProjection || w.ZScale != hw.FogTableDepthTerms[0] ||
        w.ZCentre != hw.FogTableDepthTerms[1])
        hw.HwDirty0 |= Dirty0FogTable;
}
