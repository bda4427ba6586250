// The chip-side Qarn encoder: colour blocks only, for levels the application
// hands over as RGB or RGBA (BGR or BGRA) data with a Qarn internal format.
#pragma once

#include <cstdint>

#include "chip/qarn_block.h"

struct GLContext;

// Red, green, blue weights of the chip's error measure.
extern const float QarnChipWeights[3];

// The work record of one block: the quantiser's input and output.
struct QarnBlockFit {
    int32_t MemberCount;      // 0..16
    float Colors[16][3];      // red, green, blue of each member in 0..1
    float Weights[3];
    int32_t RequestedMode;    // 4, or 3 when some texel is transparent
    int32_t ChosenMode;       // 3 or 4
    int32_t Endpoints[2][3];  // colour0, colour1 as red 0..31, green 0..63, blue 0..31
    int32_t Indices[16];      // each member's 2-bit index
};

// The endpoint search along an axis, in centred scaled colours.
struct QarnAxisFit {
    int32_t Count;
    double Centred[16][3];
    double Axis[3];
    double Lo[3], Hi[3];  // the centred image of 0..1 per channel
    int32_t L;            // intervals: 3, 2, or 0 for a single colour
    int32_t Cluster[16];
    double E0[3], E1[3];
};

// Describes a w x h level of 24- or 32-bit pixels, allocates its blocks
// through the context, encodes them and returns the buffer the caller frees
// (null and size 0 on a refused size or allocation). inputMode is 0 (bytes
// red, green, blue) or 4 (blue, green, red).
uint8_t* CompressQarnLevelHw(GLContext* gc, int32_t width, int32_t height, int32_t bitsPerPixel, const void* pixels,
                             uint32_t* outSize, uint32_t inputMode);

// Writes ceil(w/4) x ceil(h/4) colour blocks and fills the output
// description. False (nothing written) for a source it cannot read.
bool EncodeQarnBlocksHw(const QarnSurfaceDesc* source, QarnSurfaceDesc* output, uint8_t* blocks, uint32_t flags,
                        const float weights[3]);

// Endpoints, chosen mode and member indices of one block.
void QuantizeQarnBlockHw(QarnBlockFit* fit);

// The steps of the quantiser.
void FitQarnEndpointsHw(QarnAxisFit* fit);
void RefitQarnEndpointsInBoxHw(QarnAxisFit* fit);
// Quantises endpoints e0, e1 (scaled colours) to the grid with a palette of
// 3 or 4 entries, members standing in the given clusters; writes endpoints
// and indices, returns the squared error of the members to their entries.
double AssignQarnIndicesHw(int32_t entries, int32_t count, const int32_t* cluster, const double (*scaled)[3],
                           const double weights[3], const double e0[3], const double e1[3], int32_t endpoints[2][3],
                           int32_t* indices);
void FitQarnSingleColorHw(QarnBlockFit* fit);
