#include "glemu/glemu_device.h"
#include "glemu/glemu_frame.h"
#include "glemu/glemu_geometry.h"
#include "glemu/glemu_options.h"
#include "glemu/glemu_textures.h"

namespace {

int32_t SetGamma(const uint32_t* load, uint32_t* fill) {
    const GammaRequest request = {load, fill, 1.2f, 1.2f, 1.2f};
    return GLemuDeviceCall<&CoravelOps::SetGamma>(&request);
}

// The full-screen mode number for a width at 16 bits, or 0 when there is none.
uint32_t FullScreenMode(int32_t width, uint32_t depth) {
    struct ModeRow {
        int32_t Width;
        uint32_t Depth16, Other;
    };
    static const ModeRow Rows[] = {{512, 1, 6}, {640, 3, 8}, {800, 4, 10}, {1024, 9, 15}};
    for (const ModeRow& row : Rows)
        if (row.Width == width) return depth == 16 ? row.Depth16 : row.Other;
    return 0;
}

void ClearBoth() { GLemuDeviceCall<&CoravelOps::Clear>(CoravelClearColor | CoravelClearDepth); }

// Opens the device for the window; 0 when it cannot be drawn to.
uint32_t OpenSurfaces() {
    GLemuGlobals& s = GLemuState;
    s.TripleBuffer = 1;
    // Each device reads the setting anew: a window after a full-screen
    // device neither tints nor restores a tint of the device before.
    s.TintEnabled = 0;
    s.PendingTint = 0;
    if (s.FullScreen) {
        uint32_t mode = FullScreenMode(s.Width, s.ColorDepth);
        if (mode == 0) return 0;
        if (!GLemuDeviceCallReported<&CoravelOps::OpenFullScreen>(s.Window, static_cast<int32_t>(mode))) return 0;
        // Three colour buffers and the depth buffer must fit.
        const uint64_t pixels = static_cast<uint64_t>(s.Width) * static_cast<uint64_t>(s.Height);
        const uint64_t needed = 3 * (pixels * s.ColorDepth / 4) + 2 * pixels;
        if (needed > s.VideoMemory)
            s.TripleBuffer = 0;
        else
            GLemuReadDisplaySetting();
    } else {
        if (!GLemuDeviceCallReported<&CoravelOps::OpenWindowed>(s.Window, 0, 0, s.Width, s.Height)) return 0;
        s.TripleBuffer = 0;
    }
    const uint32_t buffers = s.TripleBuffer ? CoravelBuffersTriple : CoravelBuffersDouble;
    if (!GLemuDeviceCallReported<&CoravelOps::CreateBuffers>(buffers)) return 0;
    if (!GLemuDeviceCallReported<&CoravelOps::ConfigureBuffers>(1)) return 0;
    return 1;
}

}  // namespace

uint32_t GLemuOpenHardware() {
    GLemuGlobals& s = GLemuState;
    if (s.Device) CoravelClose();
    s.Device = GLemuOpenDevice();
    if (!s.Device) return 0;
    if (!OpenSurfaces()) {
        CoravelClose();
        return 0;
    }
    ClearBoth();
    CoravelFlip();
    ClearBoth();
    if (s.TripleBuffer) {
        CoravelFlip();
        ClearBoth();
    }
    s.DisplayRampSaved = SetGamma(nullptr, s.DisplayRamp) != 0;
    SetGamma(nullptr, nullptr);
    SetGamma(nullptr, s.BaseRamp);
    return 1;
}

void CoravelClose() {
    GLemuGlobals& s = GLemuState;
    if (s.DisplayRampSaved) SetGamma(s.DisplayRamp, nullptr);
    s.DisplayRampSaved = 0;
    GLemuDeviceCall<&CoravelOps::Close>();
    s.Device = nullptr;
}

namespace {

// The base ramp brightened by the colour's red, green and blue, weighted by
// its alpha, each channel saturating.
void TintedRamp(uint32_t c, const uint32_t* base, uint32_t* out) {
    const double k = static_cast<double>(c >> 24) * 0.00390625;
    const uint32_t redAdd = static_cast<uint32_t>(static_cast<double>(c & 0xFF0000u) * k) & 0xFF0000u;
    const uint32_t greenAdd = static_cast<uint32_t>(static_cast<double>(c & 0xFF00u) * k) & 0xFF00u;
    const uint32_t blueAdd = static_cast<uint32_t>(static_cast<double>(c & 0xFFu) * k);
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = base[i];
        uint32_t red = (e & 0xFF0000u) + redAdd, green = (e & 0xFF00u) + greenAdd, blue = (e & 0xFFu) + blueAdd;
        out[i] = (red < 0xFF0000u ? red : 0xFF0000u) | (green < 0xFF00u ? green : 0xFF00u) |
                 (blue < 0xFFu ? blue : 0xFFu);
    }
}

}  // namespace

BOOL GLemuSwapBuffers(HDC) {
    GLemuGlobals& s = GLemuState;
    GLemuRetireTextures();
    GLemuEndScene();
    if (s.TintEnabled && s.PendingTint != 0) {
        if (s.PendingTint == 0xFFFFFFFFu) {
            SetGamma(s.BaseRamp, nullptr);
            s.PendingTint = 0;
        } else {
            uint32_t ramp[256];
            TintedRamp(s.PendingTint, s.BaseRamp, ramp);
            SetGamma(ramp, nullptr);
            s.PendingTint = 0xFFFFFFFFu;
        }
    }
    CoravelFlip();
    GLemuBeginScene();
    return TRUE;
}

// A full-screen overlay drawn as a tint: four vertices from (10, 100), given
// as they are, blended by source alpha, under a modelview that has been
// changed since its identity was loaded.
bool GLemuTakeTintQuad(const GLemuVertex* vertices, uint32_t count) {
    GLemuGlobals& s = GLemuState;
    if (count != 4 || vertices[0].x != 10.0f || vertices[0].y != 100.0f) return false;
    if (!s.TintEnabled || s.ModelviewIdentity) return false;
    if (!s.BlendEnabled || s.BlendSource != 4 || s.BlendDest != 5) return false;
    s.PendingTint = vertices[0].color;
    return true;
}
