// Stand-ins for the emulation's texture storage until it is written: no
// texture is ever made, names map to the handle of the same number. Each
// definition is weak, so the real one takes its name over.
#include "glemu/glemu_state.h"
#include "glemu/glemu_textures.h"

__attribute__((weak)) void GLemuInitTextures() {}
__attribute__((weak)) void GLemuFreeAllTextures() {}
__attribute__((weak)) void GLemuRetireTextures() {}
__attribute__((weak)) int32_t GLemuLookupTexture(GLuint name) {
    return name < GLemuTextureHandles ? static_cast<int32_t>(name) : -1;
}
__attribute__((weak)) bool GLemuTextureIsMipmapped(uint32_t) { return false; }
__attribute__((weak)) void GLemuSetSharedPalette(const uint8_t*, uint32_t) {}
__attribute__((weak)) uint32_t GLemuTexImage2D(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const GLvoid*,
                                               uint32_t) {
    return 0;
}
__attribute__((weak)) uint32_t GLemuTexSubImage2D(GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                                                  const GLvoid*, uint32_t) {
    return 0;
}
__attribute__((weak)) void GLemuDeleteTextures(GLsizei, const GLuint*) {}
