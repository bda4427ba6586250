// The present procedures the window buffers install. Only the refusal is
// complete here; the blits and the processor copy join with the present work.

#include "frame/surfaces.h"

BOOL SwapBlitClipped(DrawableRecord*) { return FALSE; }
BOOL SwapBlit(DrawableRecord*) { return FALSE; }
BOOL SwapCopyRects(DrawableRecord*) { return FALSE; }
BOOL SwapFail(DrawableRecord*) { return FALSE; }
