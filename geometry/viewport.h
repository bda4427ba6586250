// The viewport and depth-range mapping from clip to window coordinates,
// its inverse, and the clip box the scissor gives.
#pragma once

#include "include/gl_context.h"

void UpdateViewportTransform(GLContext* gc);
void ApplyDepthRange(GLContext* gc);
void ApplyScissorBox(GLContext* gc);
// The modelview top's combined matrix changed: its kind and transform
// procedures, then the vertex procedures that depend on them.
void UpdateWindowMatrix(GLContext* gc, MatrixRecord* combined);
float UnbiasWindowX(GLContext* gc, float x);
float UnbiasWindowY(GLContext* gc, float y);

// Viewport origins are kept to this range so that window coordinates stay
// positive and exact to a sixteenth of a pixel under the window bias.
enum : int32_t { ViewportOriginLimit = 4096 };
