// The chip looks fog up by window depth: 64 byte entries over depth samples,
// for the linear mode packed towards the far plane by a power of two that
// register 0x30 carries.
#include "chip/fog_table.h"

#include <cmath>

#include "chip/helvar_regs.h"
#include "chip/state_emit.h"
#include "include/gl_enums.h"

namespace {

constexpr int32_t FogEntries = 64;
constexpr float LastSample = 0.984375f;
constexpr float ExpSampleStep = 0.0314980149269104f;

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

uint8_t Entry(float value) {
    const float rounded = std::nearbyint(value);
    return static_cast<uint8_t>(rounded < 0.0f ? 0.0f : rounded > 255.0f ? 255.0f : rounded);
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

    uint8_t table[FogEntries];
    uint32_t exponent = 0;
    if (mode == GL_LINEAR) {
        const float start[3] = {0.0f, 0.0f, -fog.FogStart};
        float clip[4];
        Transform3(top->Matrix, start, clip);
        const WindowTransform& w = gc->Attrib.Viewport.WindowXform;
        const float zs = std::fabs(w.ZCentre + w.ZScale * clip[2] / clip[3]);
        const float remaining = 1.0f - zs;
        // A start at or past the far plane packs the samples as tightly as the field allows.
        int32_t k = remaining > 0.0f ? static_cast<int32_t>(std::lrint(-std::log2(remaining))) : 7;
        if (k < 0) k = 0;
        if (k > 30) k = 30;
        const float zbase = 1.0f - std::ldexp(1.0f, -k);
        const float first = 2.0f * zbase - 1.0f;
        const float step = 2.0f * (LastSample - zbase) / FogEntries;
        for (int32_t i = 0; i < FogEntries; ++i) {
            const float d = EyeDistance(inverse, first + static_cast<float>(i) * step);
            if (d > fog.FogEnd)
                table[i] = 0;
            else if (d < fog.FogStart)
                table[i] = 255;
            else
                table[i] = Entry(255.0f * (fog.FogEnd - d) * fog.FogEndMinusStartRecip);
        }
        exponent = static_cast<uint32_t>(k) & 7;
    } else {
        for (int32_t i = 0; i < FogEntries; ++i) {
            const float d = EyeDistance(inverse, -1.0f + static_cast<float>(i) * ExpSampleStep);
            const float x = fog.FogDensity * d;
            table[i] = Entry(255.0f * std::exp(mode == GL_EXP ? -x : -(x * x)));
        }
    }
    // Entry i in byte i of the registers, lowest byte first.
    for (int32_t word = 0; word < FogEntries / 4; ++word) {
        const uint8_t* b = table + word * 4;
        gc->Hw.FogTableRegs[1 + word] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                        uint32_t(b[3]) << 24;
    }
    uint32_t& reg = gc->Hw.DrawRegs[DrawSlot(RegFog)];
    reg = (reg & ~FogTableExponentMask) | exponent << FogTableExponentShift;
}
