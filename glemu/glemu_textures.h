// What the state entries and the frame use of the emulation's texture code.
#pragma once

#include <cstdint>

#include "include/gl_types.h"

void GLemuInitTextures();
void GLemuFreeAllTextures();
void GLemuRetireTextures();
// The handle of the name, allocating one when it has none; -1 when all are in use.
int32_t GLemuLookupTexture(GLuint name);
bool GLemuTextureIsMipmapped(uint32_t handle);
// Entries of four bytes: red, green, blue and one without meaning.
void GLemuSetSharedPalette(const uint8_t* entries, uint32_t count);
uint32_t GLemuTexImage2D(GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, const GLvoid* texels, uint32_t handle);
uint32_t GLemuTexSubImage2D(GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,
                            GLenum type, const GLvoid* texels, uint32_t handle);
void GLemuDeleteTextures(GLsizei count, const GLuint* names);
// The Coravel texture to sample for the handle, made resident; 0 when there is none.
uint32_t GLemuMakeTextureResident(uint32_t handle);
// Samples the Coravel texture; 0 turns the device's texturing off.
void GLemuBindHardwareTexture(uint32_t texture);
void GLemuEnableTexturing();
void GLemuDisableTexturing();
