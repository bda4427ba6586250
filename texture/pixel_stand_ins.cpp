// Stand-ins, to be replaced: the layout procedures, the modifier picker and
// the stages other parts of the pixel paths define. Each is weak, so the
// real definition takes the name over at link time; until then every
// operation that needs one draws and reads nothing.
#include "include/gl_enums.h"
#include "texture/pixel_span.h"
#include "texture/span_modifiers.h"

#define PONTREL_STAND_IN __attribute__((weak))

PONTREL_STAND_IN int32_t ComponentsPerFormat(GLenum format, GLenum type) {
    switch (type) {
        case 0x8032: case 0x8033: case 0x8034: case 0x8035: case 0x8036:
        case PixelTypePacked565: case PixelTypePacked555: case PixelTypePacked1555: case PixelTypePacked4444:
            return 1;
        default:
            break;
    }
    switch (format) {
        case GL_RGB: case GL_BGR_EXT: return 3;
        case GL_RGBA: case GL_ABGR_EXT: case GL_BGRA_EXT: return 4;
        case GL_LUMINANCE_ALPHA: case PixelFormatLumAlpha: return 2;
        default: return 1;
    }
}

PONTREL_STAND_IN int32_t BytesPerElement(GLenum type) {
    switch (type) {
        case GL_BYTE: case GL_UNSIGNED_BYTE: case GL_BITMAP: case 0x8032: return 1;
        case GL_SHORT: case GL_UNSIGNED_SHORT: case 0x8033: case 0x8034:
        case PixelTypePacked565: case PixelTypePacked555: case PixelTypePacked1555: case PixelTypePacked4444:
            return 2;
        case GL_INT: case GL_UNSIGNED_INT: case GL_FLOAT: case 0x8035: case 0x8036: return 4;
        default: return 0;
    }
}

PONTREL_STAND_IN bool InitUnpackSpan(GLContext*, PixelSpanInfo*) { return false; }
PONTREL_STAND_IN bool InitPackSpan(GLContext*, PixelSpanInfo*) { return false; }
PONTREL_STAND_IN void SetupUnpackState(GLContext*, PixelSpanInfo*, uint8_t) {}
PONTREL_STAND_IN void SetupPackState(GLContext*, PixelSpanInfo*) {}
PONTREL_STAND_IN bool PickSpanModifiers(GLContext*, PixelSpanInfo*, PixelOpRequest*) { return false; }
PONTREL_STAND_IN void CopySpan(GLContext*, PixelSpanInfo*, const void*, void*) {}
PONTREL_STAND_IN int32_t DecimatedWidth(const uint16_t*, int32_t) { return 0; }
