// GLemu's Qarn encoder: an image walk that writes alpha and colour blocks,
// a colour quantiser that searches ordered splits of a block's distinct
// colours, an endpoint quantiser over every 5:6:5 grid combination, and an
// alpha quantiser for the interpolated alpha form. Double precision.
//
// A failed internal check never ends the process: the operation fails
// (false) and QarnLastFailure names the check.
#pragma once

#include <cstdint>

#include "chip/qarn_block.h"

constexpr int MAX_PIXEL_PER_BLOCK = 16;
constexpr int MAX_ALPHA_LEVELS = 8;

// Red, green, blue weights GLemu's callers pass.
extern const float QarnGLemuWeights[3];

// The colour quantiser's work record of one block.
struct QarnColorWork {
    int32_t MemberCount;      // 0..16
    double Colors[16][3];     // red, green, blue in 0..1
    double Weights[3];
    int32_t RequestedMode;    // 4, or 3 when some texel of the block is transparent
    int32_t ChosenMode;
    int32_t Endpoints[2][3];  // colour0, colour1 as red 0..31, green 0..63, blue 0..31
    int32_t Indices[16];
};

// The alpha encoder's record.
struct QarnAlphaWork {
    int32_t MemberCount;
    float Alphas[16];         // 0..1
    int32_t KeepZero;         // encode flag: reproduce alpha 0 exactly
    int32_t KeepOne;          // encode flag: reproduce alpha 1 exactly
    int32_t Levels;           // 6 or 8
    int32_t Alpha0, Alpha1;   // 0..255
    int32_t Indices[16];      // 0..7
};

// The check that failed last (expression and line), or null.
struct QarnFailure {
    const char* Expression;
    int32_t Line;
};
const QarnFailure* QarnLastFailure();
void QarnClearFailure();

// The process-wide threshold of the one-bit-alpha input mode (0..255).
void QarnSetAlphaThreshold(uint32_t threshold);

// Writes ceil(w/4) x ceil(h/4) blocks of 8 bytes, or 16 with an alpha form,
// and fills the output description. The source is 32-bit with masks, or
// 8-bit indices into palette (256 entries of red, green, blue and an unread
// byte). False when the source cannot be read or a check failed.
bool QarnEncodeImage(const QarnSurfaceDesc* source, const uint8_t* palette, QarnSurfaceDesc* output,
                     uint8_t* blocks, uint32_t flags, const float weights[3]);

// Endpoints, chosen mode and member indices of one block.
bool QarnQuantizeColors(QarnColorWork* work);
// Levels, endpoints and member indices of one interpolated alpha block.
bool QarnEncodeAlpha(QarnAlphaWork* work);
