// The emulation driver's one process-wide state. There is no context record:
// a creation sets this up, a deletion tears the device down.
#pragma once

#include <cstdint>

#include "glemu/coravel.h"
#include "include/gl_enums.h"
#include "include/gl_types.h"
#include "platform/win32/win32.h"


enum : uint32_t {
    GLemuVertexCapacity = 16384,
    GLemuIndexCapacity = 65552,
    GLemuTextureHandles = 600,
    GLemuMatrixStackDepth = 32,
};

// Filtering and environment of one texture handle, sent when a primitive
// begins while the texture-state-sent flag is clear.
struct GLemuTexState {
    uint32_t EnvMode;       // any value is stored
    uint32_t BlendWord;     // device state 29
    uint32_t Filter;        // device state 4: 0 nearest, 1 bilinear, 3 trilinear
    uint32_t MipmapOff;     // device state 5
    uint32_t TextureAlpha;  // device state 58
    uint32_t HasAlpha;
};

// A gathered vertex after the combined matrix, and the cuts made on its edges
// so that neighbouring triangles share the vertex made on a common edge.
struct GLemuClipVertex {
    float X, Y, Z, W;
    uint32_t NeighbourA, NeighbourB;  // outside vertex whose edge was cut, or -1
    uint32_t Outcode;
    uint16_t CutA, CutB;  // the vertex made on the edge to neighbour A or B
};

struct GLemuMatrixStack {
    uint32_t Depth;
    float Entries[GLemuMatrixStackDepth][16];
};

struct GLemuOptionValues {
    uint32_t UpscaleLighting;
    uint32_t NoBilinear;
    uint32_t Mipmapping;
    uint32_t TextureCache;
    uint32_t AutoQarn;
    uint32_t QarnDiskCache;
};

struct GLemuGlobals {
    // Device and window.
    CoravelDevice* Device;
    HDC Dc;
    HWND Window;
    int32_t Width = 640, Height = 480;
    uint32_t FullScreen = 1;
    uint32_t ColorDepth = 16;
    uint32_t VideoMemory = 8388608;
    uint32_t TripleBuffer;

    GLemuOptionValues Options = {0, 0, 1, 1, 0, 0};

    // Current vertex attributes.
    uint32_t Color;
    float PointSize = 1.0f;

    // Transform.
    GLenum MatrixMode = GL_MODELVIEW;
    float Modelview[16];
    float Projection[16];
    float Combined[16];
    uint32_t CombinedStale;
    uint32_t ModelviewIdentity;
    GLemuMatrixStack Stacks[2];  // modelview, projection
    // Depth starts mapped as glDepthRange(0, 1) maps it, so window depth
    // lies in 0..1 before any call.
    float XScale, XOffset, YScale, YOffset, ZScale = 0.5f, ZOffset = 0.5f;

    // Raster state.
    uint32_t CullEnabled;
    GLenum CullMode = GL_BACK;
    uint32_t BlendEnabled;
    uint32_t BlendSource = 1, BlendDest = 0;
    uint32_t TexturingEnabled[1];
    uint32_t TextureStateSent;

    // Vertex gathering.
    GLenum BeginMode;
    uint32_t InsideBegin;
    uint32_t VertexCount;
    GLemuVertex* WritePosition;
    GLemuVertex Vertices[GLemuVertexCapacity];
    GLemuClipVertex ClipVertices[GLemuVertexCapacity];
    uint16_t Indices[GLemuIndexCapacity];

    // Point sprites.
    float PointSizeMin, PointSizeMax;
    uint32_t SpriteTexture;  // Coravel handle, 0 none
    GLemuVertex PointQuad[4];

    // Textures: the rest of texture residency lives with the texture code.
    uint32_t CurrentTexture;
    uint32_t BoundTexture[1];
    GLemuTexState TexStates[GLemuTextureHandles];

    // Gamma.
    uint32_t TintEnabled;
    uint32_t PendingTint;
    uint32_t BaseRamp[256];
    // The display's ramp before the open, put back at the close.
    uint32_t DisplayRamp[256];
    uint32_t DisplayRampSaved;
};

extern GLemuGlobals GLemuState;

// Heap memory for the emulation; null when the heap is exhausted (the caller
// fails its operation: the host process is never ended here).
void* GLemuAlloc(uint32_t bytes);
void GLemuFree(void* memory);
