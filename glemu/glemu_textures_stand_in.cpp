// Stand-ins for the emulation's texture storage until it is written: no
// texture is ever made, names map to the handle of the same number. Each
// definition is weak, so the real one takes its name over.
#include "glemu/glemu_device.h"
#include "glemu/glemu_geometry.h"
#include "glemu/glemu_state.h"
#include "glemu/glemu_textures.h"

// Only the point-sprite texture is made.
__attribute__((weak)) void GLemuInitTextures() {
    uint16_t texels[256];
    GLemuBuildSpriteTexels(texels);
    GLemuState.SpriteTexture = 0;
    GLemuDeviceCallReported<&CoravelOps::CreateTexture>(5u, 16, 32, 16, 1, uint32_t(CoravelTexelSprite),
                                                        static_cast<const void*>(texels), &GLemuState.SpriteTexture);
    GLemuSetState(CoravelStateSpriteReady, 1);
}
__attribute__((weak)) void GLemuFreeAllTextures() {
    if (GLemuState.SpriteTexture) GLemuDeviceCall<&CoravelOps::FreeTexture>(GLemuState.SpriteTexture);
    GLemuState.SpriteTexture = 0;
}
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
__attribute__((weak)) uint32_t GLemuMakeTextureResident(uint32_t) { return 0; }
__attribute__((weak)) void GLemuBindHardwareTexture(uint32_t texture) {
    if (texture)
        GLemuDeviceCallReported<&CoravelOps::SetState>(uint32_t(CoravelStateTexture), texture);
    else
        GLemuDisableTexturing();
}
__attribute__((weak)) void GLemuEnableTexturing() { GLemuSetState(CoravelStateTexturing, 1); }
__attribute__((weak)) void GLemuDisableTexturing() { GLemuSetState(CoravelStateTexturing, 0); }
