// Points drawn as screen-aligned squares textured with a soft disc, sized by
// the point size and distance within the point-parameter limits.
#include <cmath>

#include "glemu/glemu_device.h"
#include "glemu/glemu_entries.h"
#include "glemu/glemu_geometry.h"
#include "glemu/glemu_state_entries.h"
#include "glemu/glemu_textures.h"

namespace {

GLemuGlobals& S() { return GLemuState; }

enum : uint32_t {
    PointSizeMinName = 0x8126,
    PointSizeMaxName = 0x8127,
    SpriteSide = 16,
    ModulateWord = 0x0C000000u,
};

void SetCorner(GLemuVertex* corner, const GLemuVertex& point, float x, float y, float s, float t) {
    corner->x = x;
    corner->y = y;
    corner->z = point.z;
    corner->rhw = point.rhw;
    corner->color = point.color;
    corner->pointSize = point.pointSize;
    corner->s = s;
    corner->t = t;
}

}  // namespace

void GLemuBuildSpriteTexels(uint16_t* texels) {
    for (uint32_t r = 0; r < SpriteSide; ++r)
        for (uint32_t c = 0; c < SpriteSide; ++c) {
            const double dx = double(c) - 7.5, dy = double(r) - 7.5;
            const double d = std::sqrt(dx * dx + dy * dy) - 6.5;
            const double a = d < 0.0 ? 1.0 : (d <= 1.0 ? 1.0 - d : 0.0);
            texels[r * SpriteSide + c] = a == 0.0 ? 0 : static_cast<uint16_t>(uint32_t(a * 15.0) << 12 | 0x0FFFu);
        }
}

uint32_t GLemuBindPointSprite() {
    if (!S().SpriteTexture) return 0;
    GLemuBindHardwareTexture(S().SpriteTexture);
    return 1;
}

void GLemuDrawPoints(GLemuVertex* vertices, uint32_t count) {
    GLemuGlobals& s = S();
    if (s.CombinedStale) GLemuUpdateCombinedMatrix();
    if (GLemuBindPointSprite()) {
        GLemuSetState(CoravelStateTexturing, 1);
        GLemuSetState(CoravelStateTextureBlend, ModulateWord);
        GLemuSetState(CoravelStateTextureFilter, 1);
        GLemuSetState(CoravelStateMipmapOff, 1);
        GLemuSetState(CoravelStateSourceBlend, 4);  // source alpha
        GLemuSetState(CoravelStateDestBlend, 5);    // one minus source alpha
    }
    GLemuSetState(CoravelStateCull, CoravelCullNone);
    const float left = s.XOffset - s.XScale, right = s.XOffset + s.XScale;
    const float top = s.YOffset + s.YScale, bottom = s.YOffset - s.YScale;
    for (uint32_t i = 0; i < count; ++i) {
        GLemuVertex& v = vertices[i];
        // No clip test: points are kept or skipped by their window position.
        GLemuClipVertex clip;
        GLemuClipCoordinates(s.Combined, &v, &clip);
        GLemuProjectVertex(&clip, &v);
        // Outside the depth range; written so that a depth that is no number
        // is skipped too.
        if (!(v.z >= 0.0f && v.z <= 1.0f)) continue;
        float size = v.pointSize * v.rhw * 10.0f;
        if (size < s.PointSizeMin)
            size = s.PointSizeMin;
        else if (size > s.PointSizeMax)
            size = s.PointSizeMax;
        const float half = size / 2;
        const float x0 = v.x - half, x1 = v.x + half, y0 = v.y - half, y1 = v.y + half;
        // A quad that only overlaps the viewport is drawn whole.
        if (!(x0 <= right && x1 >= left && y0 <= bottom && y1 >= top)) continue;
        GLemuVertex* quad = s.PointQuad;
        SetCorner(&quad[0], v, x0, y0, 0.0f, 0.0f);
        SetCorner(&quad[1], v, x0, y1, 0.0f, 1.0f);
        SetCorner(&quad[2], v, x1, y1, 1.0f, 1.0f);
        SetCorner(&quad[3], v, x1, y0, 1.0f, 0.0f);
        GLemuDeviceCall<&CoravelOps::DrawPrimitive>(CoravelSpriteFan, 4, static_cast<const GLemuVertex*>(quad));
    }
    if (s.CullEnabled) GLemuSetState(CoravelStateCull, GLemuCullState());
    GLemuSetState(CoravelStateTexturing, 0);
    GLemuSendBlendFactors();
}

extern "C" {

void STDCALL GLemu_glPointParameterfEXT(GLenum pname, GLfloat value) {
    if (pname == PointSizeMinName) S().PointSizeMin = value < 2.0f ? 2.0f : value;
    if (pname == PointSizeMaxName) S().PointSizeMax = value;
}

// Distance attenuation is not offered: only the two limits are read.
void STDCALL GLemu_glPointParameterfvEXT(GLenum pname, const GLfloat* values) {
    if (values) GLemu_glPointParameterfEXT(pname, values[0]);
}

}  // extern "C"
