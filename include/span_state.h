// The span being rasterised and the span stage lists that process it.
#pragma once

#include <cstdint>

struct GLContext;
struct ColorBuffer;

// A plain stage returns non-zero once it has written the mask words (its
// stippled twin takes over); a twin returns non-zero when nothing is left.
typedef uint8_t (*SpanStageProc)(GLContext* gc);

enum : uint32_t {
    SpanMaxPixels = 2048,
    SpanMaskWords = SpanMaxPixels / 32,
    SpanStageSlots = 15,
};

struct SpanState {
    int32_t SpanX;  // window x of the first pixel, bias included
    int32_t SpanY;
    int32_t SpanZ;  // fixed point; stored as (SpanZ >> DepthShift) + DepthValueBase
    float SpanColor[4];  // frame-buffer units; the index in the first float
    float SpanTex[4];    // s, t, q and the level-of-detail term
    float SpanFog;
    int32_t SpanLength;  // 0 .. SpanMaxPixels
    float SpanColorLittle[4];
    float SpanColorBig[4];
    float SpanColorDx[4];
    float SpanColorDy[4];
    int32_t SpanZLittle;
    int32_t SpanZBig;
    int32_t SpanZDx;
    int32_t SpanZDx32;  // SpanZDx x 32: per mask word
    float SpanZDyFloat;
    float SpanZDxFloat;
    float SpanTexLittle[4];
    float SpanTexBig[4];
    float SpanTexDx[4];
    float SpanTexDy[4];
    float SpanFogLittle;
    float SpanFogBig;
    float SpanFogDy;
    float SpanFogDx;
    // Under GL_NICEST SpanFog carries eye z x 1/w, which steps evenly across
    // the screen; 1/w is the plane through SpanFogQ at window (SpanFogQX,
    // SpanFogQY) with slopes SpanFogQDx and SpanFogQDy, read at each pixel
    // centre.
    float SpanFogQ;
    float SpanFogQX;
    float SpanFogQY;
    float SpanFogQDx;
    float SpanFogQDy;
    uint32_t RasterModeFlags;  // recomputed by every validation
    uint8_t* SpanDepthAddr;
    int32_t SpanDepthStepBig;
    int32_t SpanDepthStepLittle;
    uint8_t* SpanStencilAddr;
    int32_t SpanStencilStepBig;
    int32_t SpanStencilStepLittle;
    float (*SpanColors)[4];      // SpanMaxPixels entries
    float (*SpanDestColors)[4];  // SpanMaxPixels entries
    uint32_t* SpanMask;          // SpanMaskWords words, most significant bit first, 1 = live
    uint8_t SpanDone;
    ColorBuffer* SpanTarget;
    float OffsetZ;
    int32_t OffsetBoundBehind;
    int32_t OffsetBoundAhead;
    float OffsetClampDistance;
    float OffsetRangeDistance;
    float OffsetClampStepBig;
    float OffsetClampStepLittle;
    uint8_t FaceIndex[2];  // face (0 front, 1 back) of a positive and of a negative area
    // The polygon modes' low four bits, by face.
    union {
        uint8_t FacePolygonMode[2];
        struct {
            uint8_t PolygonModeFrontByte;
            uint8_t PolygonModeBackByte;
        };
    };
    uint8_t CulledFace;  // 0 front, 1 back, 2 none
};

struct SpanStageList {
    SpanStageProc SpanStages[SpanStageSlots];
    SpanStageProc SpanStagesStippled[SpanStageSlots];  // twins at the same positions
    int32_t SpanStageSplit;  // first stage run once per colour buffer
    int32_t SpanStageCount;
    void (*ProcessSpanProc)(GLContext* gc);
};
