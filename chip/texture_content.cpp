#include "chip/texture_content.h"

#include <initializer_list>

#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "texture/texture_object.h"

namespace {

// Levels 0 and 1 of the texture used for rendering; null where it has none.
const MipLevel* RenderLevel(GLContext* gc, int32_t level) {
    const TextureObject* t = gc ? gc->TextureBindings.RenderTexture : nullptr;
    if (!t || !t->Levels || level >= gc->Constants.MaxTextureLevels) return nullptr;
    return t->Levels[level];
}

// Bytes per texel of the software storage by base format; 0 for the
// formats the tests do not look at.
int32_t ComponentsOf(uint32_t baseFormat) {
    switch (baseFormat) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_INTENSITY: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    default: return 0;
    }
}

}  // namespace

uint8_t ByteSpread4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    uint8_t lo = a, hi = a;
    for (uint8_t v : {b, c, d}) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    return uint8_t(hi - lo);
}

int32_t MipChainDiffersTest(GLContext* gc) {
    const MipLevel* l0 = RenderLevel(gc, 0);
    const MipLevel* l1 = RenderLevel(gc, 1);
    if (!l0 || !l1 || !l0->Data || !l1->Data) return 0;
    const int32_t w = l0->Width, h = l0->Height;
    if (w <= 0 || h <= 0 || int64_t(w) * h < 2) return 0;
    if (l0->BaseFormat == GL_COLOR_INDEX) return 0;
    const int32_t n = ComponentsOf(l0->BaseFormat);
    if (n == 0) return 1;
    const uint8_t* d0 = l0->Data;
    const uint8_t* d1 = l1->Data;  // one texel at least, and padding beyond it
    for (int32_t c = 0; c < n; ++c) {
        float average;
        // A single row, or a single column, has two neighbours to average:
        // in either case the second texel follows the first in storage.
        if (h == 1 || w == 1)
            average = 0.5f * float(d0[c] + d0[n + c]);
        else
            average = 0.25f * float(d0[c] + d0[n + c] + d0[w * n + c] + d0[w * n + n + c]);
        const float difference = average - float(d1[c]);
        if (difference >= 16.0f || difference <= -16.0f) return 1;
    }
    return 0;
}

int32_t TextureContrastTest(GLContext* gc) {
    const MipLevel* l0 = RenderLevel(gc, 0);
    if (!l0 || !l0->Data || l0->Width != 64 || l0->Height != 64) return 0;
    int32_t n;
    if (l0->BaseFormat == GL_RGB)
        n = 3;
    else if (l0->BaseFormat == GL_RGBA)
        n = 4;
    else
        return 0;
    const uint8_t* d = l0->Data;
    const int32_t row = 64 * n;
    for (int32_t c = 0; c < 3; ++c) {
        if (ByteSpread4(d[c], d[n + c], d[row + c], d[row + n + c]) > 160) return 1;
    }
    return 0;
}
