// Shared by the emulation's state entries and its creation.
#pragma once

#include "glemu/glemu_state.h"

// A texture handle's starting filter and environment, its device words derived.
void GLemuResetTexState(GLemuTexState* tex);
// The blend word and texture alpha from the environment mode and has-alpha
// flag; a mode other than replace, modulate and decal leaves both.
void GLemuDeriveTexEnvState(GLemuTexState* tex);
// Device state 50 while culling is on: back faces for GL_BACK, else front.
uint32_t GLemuCullState();
// Device states 18 and 19: the stored codes with blending on, else one and zero.
void GLemuSendBlendFactors();
