// Feedback and selection state of the two non-render modes.
#pragma once

#include <cstdint>

#include "include/gl_types.h"

struct FeedbackState {
    uint8_t FeedbackOverflow;
    float* FeedbackBuffer;  // the application's; null until glFeedbackBuffer
    float* FeedbackNext;
    int32_t FeedbackSize;  // in values
    GLenum FeedbackType;   // GL_2D .. GL_4D_COLOR_TEXTURE (0x600 .. 0x604)
};

struct SelectState {
    uint8_t SelectHitOpen;
    uint32_t* NameStackBase;  // MaxNameStackDepth names, allocated with the context
    uint32_t* NameStackTop;   // next free slot
    uint8_t SelectOverflow;
    uint32_t* SelectBuffer;  // the application's; null until glSelectBuffer
    uint32_t* SelectNext;
    int32_t SelectSize;  // in words
    int32_t SelectHitCount;
    uint32_t* SelectOpenHit;  // minimum-depth word of the open hit record
};
