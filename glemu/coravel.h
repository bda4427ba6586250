// The Coravel device as the emulation driver sees it: the maker's library
// (coravel.dll) exports crvOpen, which hands out a device whose first word
// points to a table of operations laid out by slot. Every operation is
// caller-cleans, takes the device first and returns nonzero on success.
// Handles (palettes, textures) are 32-bit words; 0 is never a valid handle.
#pragma once

#include "platform/win32/win32.h"

#include <cstddef>
#include <cstdint>

#define CORAVEL_CALL __attribute__((cdecl))

// The vertex the device draws from, in screen space: window x and y (y counted
// from the top, pixel centres at whole numbers), depth 0..1, 1/w, the colour
// word (alpha 24-31, red 16-23, green 8-15, blue 0-7), the point size (not read
// by the device) and the texture coordinates.
struct GLemuVertex {
    float x;
    float y;
    float z;
    float rhw;
    uint32_t color;
    float pointSize;
    float s;
    float t;
};
static_assert(sizeof(GLemuVertex) == 32);
static_assert(offsetof(GLemuVertex, color) == 16 && offsetof(GLemuVertex, s) == 24);

// Primitive types of DrawPrimitive and DrawIndexedPrimitive.
enum : uint32_t {
    CoravelTriangleList = 0x10000,
    CoravelTriangleStrip = 0x10001,
    CoravelTriangleFan = 0x10002,
    CoravelSpriteFan = 0x1010002,
};

// Clear and CreateBuffers masks.
enum : uint32_t {
    CoravelClearColor = 2,
    CoravelClearDepth = 16,
    CoravelBuffersDouble = 19,
    CoravelBuffersTriple = 23,
};

// Texel kinds of CreateTexture and LoadTexture, and the placement bits of the
// format word.
enum : uint32_t {
    CoravelTexelQarn = 0x10,
    CoravelTexelIndex8 = 0x20,
    CoravelTexelSprite = 0x60,
    CoravelTexel8 = 0x70,
    CoravelTexel32 = 0x90,
    CoravelPlacementSource = 0x80000000u,  // never bound; copied into a bound texture
    CoravelPlacementDirect = 0xc0000000u,
};

// The render states SetState takes.
enum CoravelStateNumber : uint32_t {
    CoravelStateTextureFilter = 4,    // 0 nearest, 1 bilinear, 3 trilinear
    CoravelStateMipmapOff = 5,        // 1 level 0 only, 0 mipmapped
    CoravelStateTexturing = 10,       // 1 on, 0 off
    CoravelStatePalette = 11,         // palette handle
    CoravelStateTexture = 12,         // texture to sample, 0 none
    CoravelStateSpriteReady = 17,     // 1 once the sprite texture exists
    CoravelStateSourceBlend = 18,     // 0 zero, 1 one, 2 dst colour, 3 1-dst colour, 4 src alpha, 5 1-src alpha
    CoravelStateDestBlend = 19,       // 0 zero, 1 one, 2 src colour, 3 1-src colour, 4 src alpha, 5 1-src alpha
    CoravelStateAlphaFunc = 20,       // 0..7, never to always in GL order
    CoravelStateAlphaTest = 21,       // 1 on, 0 off
    CoravelStateAlphaRef = 22,        // 0..255
    CoravelStateShading = 27,         // 16 smooth, 32 flat
    CoravelStateInit28 = 28,          // 0 at context creation
    CoravelStateTextureBlend = 29,    // texture blend word
    CoravelStateDepthFunc = 37,       // 0..7, never to always in GL order
    CoravelStateDepthWrite = 38,      // 1 on, 0 off
    CoravelStateDepthTest = 39,       // 1 on, 0 off
    CoravelStateViewLeft = 45,        // inclusive window pixels, counted from the top
    CoravelStateViewTop = 46,
    CoravelStateViewRight = 47,
    CoravelStateViewBottom = 48,
    CoravelStateInit49 = 49,          // 1 at context creation
    CoravelStateCull = 50,            // 4 none, 8 back faces, 12 front faces
    CoravelStateInit51 = 51,          // 1 at context creation
    CoravelStateTextureAlpha = 58,
    CoravelStateCount = 64,           // numbers at or above this are refused
};

enum : uint32_t {
    CoravelShadeSmooth = 16,
    CoravelShadeFlat = 32,
    CoravelCullNone = 4,
    CoravelCullBack = 8,
    CoravelCullFront = 12,
};

// SetGamma's argument: a ramp to load (red 16-23, green 8-15, blue 0-7), a ramp
// to fill with the one in force, and the gammas used when both are null.
struct GammaRequest {
    const uint32_t* load;
    uint32_t* fill;
    float red;
    float green;
    float blue;
};

struct CoravelDevice;

typedef int32_t(CORAVEL_CALL* CoravelReservedProc)(CoravelDevice* device);

// The operations by slot; the reserved slots are never called.
struct CoravelOps {
    int32_t(CORAVEL_CALL* Close)(CoravelDevice* device);        // 0
    int32_t(CORAVEL_CALL* ReportError)(CoravelDevice* device);  // 1
    int32_t(CORAVEL_CALL* OpenWindowed)(CoravelDevice* device, HWND window, int32_t zero1, int32_t zero2,
                                        int32_t width, int32_t height);  // 2
    CoravelReservedProc reserved3;
    CoravelReservedProc reserved4;
    int32_t(CORAVEL_CALL* OpenFullScreen)(CoravelDevice* device, HWND window, int32_t mode);  // 5
    CoravelReservedProc reserved6;
    int32_t(CORAVEL_CALL* CreateBuffers)(CoravelDevice* device, uint32_t mask);  // 7
    int32_t(CORAVEL_CALL* ConfigureBuffers)(CoravelDevice* device, int32_t one);  // 8
    int32_t(CORAVEL_CALL* Flip)(CoravelDevice* device);                            // 9
    CoravelReservedProc reserved10;
    int32_t(CORAVEL_CALL* Clear)(CoravelDevice* device, uint32_t mask);  // 11
    CoravelReservedProc reserved12;
    CoravelReservedProc reserved13;
    CoravelReservedProc reserved14;
    CoravelReservedProc reserved15;
    CoravelReservedProc reserved16;
    int32_t(CORAVEL_CALL* CreatePalette)(CoravelDevice* device, int32_t one, int32_t count,
                                         uint32_t* palette);  // 17
    CoravelReservedProc reserved18;
    int32_t(CORAVEL_CALL* LoadPalette)(CoravelDevice* device, uint32_t palette, int32_t first, int32_t count,
                                       const uint32_t* words);             // 19
    int32_t(CORAVEL_CALL* FreePalette)(CoravelDevice* device, uint32_t palette);  // 20
    int32_t(CORAVEL_CALL* CreateTexture)(CoravelDevice* device, uint32_t format, int32_t width, int32_t pitch,
                                         int32_t height, int32_t levels, uint32_t kind, const void* texels,
                                         uint32_t* texture);  // 21
    CoravelReservedProc reserved22;
    int32_t(CORAVEL_CALL* LoadTexture)(CoravelDevice* device, uint32_t texture, uint32_t kind, int32_t x, int32_t y,
                                       int32_t width, int32_t pitch, int32_t height, int32_t level, int32_t one,
                                       const void* texels);  // 23
    int32_t(CORAVEL_CALL* CopyTexture)(CoravelDevice* device, uint32_t destination, uint32_t source);  // 24
    CoravelReservedProc reserved25;
    int32_t(CORAVEL_CALL* FreeTexture)(CoravelDevice* device, uint32_t texture);  // 26
    int32_t(CORAVEL_CALL* BeginScene)(CoravelDevice* device);                     // 27
    int32_t(CORAVEL_CALL* EndScene)(CoravelDevice* device);                       // 28
    int32_t(CORAVEL_CALL* DrawPrimitive)(CoravelDevice* device, uint32_t type, int32_t count,
                                         const GLemuVertex* vertices);  // 29
    int32_t(CORAVEL_CALL* DrawIndexedPrimitive)(CoravelDevice* device, uint32_t type, int32_t count,
                                                const uint16_t* indices, const GLemuVertex* vertices);  // 30
    CoravelReservedProc reserved31;
    CoravelReservedProc reserved32;
    int32_t(CORAVEL_CALL* SetState)(CoravelDevice* device, uint32_t number, uint32_t value);  // 33
    CoravelReservedProc reserved34;
    CoravelReservedProc reserved35;
    CoravelReservedProc reserved36;
    CoravelReservedProc reserved37;
    CoravelReservedProc reserved38;
    CoravelReservedProc reserved39;
    CoravelReservedProc reserved40;
    CoravelReservedProc reserved41;
    int32_t(CORAVEL_CALL* SetGamma)(CoravelDevice* device, const GammaRequest* request);  // 42
};
static_assert(offsetof(CoravelOps, OpenFullScreen) == 5 * sizeof(void*));
static_assert(offsetof(CoravelOps, CreatePalette) == 17 * sizeof(void*));
static_assert(offsetof(CoravelOps, CreateTexture) == 21 * sizeof(void*));
static_assert(offsetof(CoravelOps, SetState) == 33 * sizeof(void*));
static_assert(offsetof(CoravelOps, SetGamma) == 42 * sizeof(void*));

enum { CoravelSlotCount = 43 };

struct CoravelDevice {
    const CoravelOps* ops;
};

// crvOpen(0, &device): 0 on success with the device stored, nonzero on failure.
typedef int32_t(CORAVEL_CALL* CoravelOpenProc)(int32_t zero, CoravelDevice** device);
#define CORAVEL_LIBRARY_NAME "coravel.dll"
#define CORAVEL_OPEN_NAME "crvOpen"
