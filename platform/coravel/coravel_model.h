// The Coravel device as the model library (libcoravel, loaded as
// "coravel.dll") builds it. The operations are declared in glemu/coravel.h;
// tests steer and read the model through platform/control.h.
//
// What the model assumes where only the caller's side is known:
// - crvOpen(0, &device) makes a fresh device each time; its first argument
//   must be 0 and the device pointer non-null. A closed device stays known
//   (its memory is kept until the process ends), so calls on it are refused
//   rather than read freed memory. Calls on a pointer the model never handed
//   out are refused without reading it.
// - Every call is logged with its arguments as 32-bit words (pointers as
//   addresses, floats as their bits) and its result; a refused call has no
//   effect, returns 0 and records why, which ReportError then repeats.
// - Misuse refused: any call on a closed device; opening twice; buffers
//   before an open; clear, flip, scene or draw calls before CreateBuffers;
//   BeginScene inside a scene and EndScene outside one; Clear and Flip inside
//   a scene; draws outside a scene; an unknown primitive type; a negative
//   count or a count above CoravelModelMaxCount; a null array; an index at or
//   above the index limit (16,384 unless set, the size of the array the
//   emulation hands over); a vertex used by the call whose x, y, z or 1/w is
//   not finite (checked before anything is converted or drawn); a state
//   number of 64 or more, or a value outside the list of its state; unknown
//   palettes and textures.
// - Windowed opens take any size from 1 x 1 to 2048 x 2048. Full-screen mode
//   numbers: 1 512 x 384, 3 640 x 480, 4 800 x 600, 9 1024 x 768 at 16 bits;
//   6, 8, 10 and 15 the same sizes at 32 bits. Other modes are refused.
// - Pixels are kept as 0x00RRGGBB words whatever the depth, depth as floats
//   (cleared to 1.0). Clear sets colour to black. Flip copies the back buffer
//   to the presented image, which stays readable until the next flip.
// - Rasterising: pixel (i, j) has its centre at window (i, j); a pixel is
//   covered when its centre lies inside the triangle, and a centre on an edge
//   only for left edges and horizontal top edges (each pixel of two triangles
//   sharing an edge is drawn once). Drawing is limited to the viewport states
//   45 to 48 (inclusive) and the buffer.
// - Faces: front faces wind counter-clockwise as the viewer sees them
//   (y counted from the top). Cull 8 drops back faces, 12 front faces, 4 none.
//   Strips flip the order of every second triangle so all keep one winding.
//   Lists draw count / 3 triangles; strips and fans with fewer than 3
//   vertices draw nothing. The sprite fan is drawn as a fan.
// - Smooth shading interpolates colour and depth linearly in screen space,
//   colour channels rounded to nearest after clamping to 0..255; flat shading
//   takes the colour of the triangle's first vertex (vertex k of strip
//   triangle k, vertex 0 of a list triangle's three).
// - Alpha test compares the fragment's alpha with the reference (state 22)
//   by state 20; depth test compares the fragment's depth with the stored
//   one by state 37, both in GL order (never, less, equal, lequal, greater,
//   notequal, gequal, always). Depth is written only when the test is on,
//   passes and state 38 is 1.
// - Blending: result = (source x source factor + destination x destination
//   factor + 127) / 255 per channel, at most 255, factors as 0..255 words.
// - Textures are stored (with their levels one after another, each level
//   half the size of the one before rounding up, at least 1 x 1, rows at
//   width x bytes per texel, Qarn levels in 4 x 4 blocks of 8 bytes) and
//   counted against the texture memory (4 MiB unless set). CopyTexture
//   copies the levels both textures have. A texture made with the placement
//   0x80000000 alone is never bound: state 12 refuses it. LoadTexture
//   refuses a rectangle that does not lie inside its level.
// - Texturing (state 10 on with a texture in state 12) samples with
//   coordinates repeating, perspective-correct through 1/w: filter 0
//   nearest, 1 and 3 linear between the four nearest texel centres. With
//   mipmapping on (state 5 at 0) and more than one level, the level follows
//   the pixel's footprint (log2 of the level-0 texels one pixel step covers,
//   the larger of the two steps): the nearest level, or with filter 3 a
//   blend of the two levels around it; a footprint of one texel or less
//   takes level 0. Texels: kind 0x90 bytes red, green, blue, alpha (alpha
//   read as 255 for format code 2); 0x70 luminance; 0x20 indices into the
//   palette of state 11 (white for an index beyond it or no palette); 0x60
//   16-bit words with alpha, red, green, blue in four bits each from the
//   top; 0x10 Qarn blocks, decoded by the shared block decoder (three
//   colours and transparent black when colour0 <= colour1): colour blocks
//   alone, or with format code 6 (explicit) or 7 (interpolated) 16-byte
//   blocks whose alpha block comes first.
//   The texture blend word 0 replaces the colour and keeps the vertex alpha,
//   0x18000000 replaces colour and alpha, 0x08000000 mixes vertex and texel
//   colour by the texel's alpha; any other word modulates the colour, and the
//   alpha too when state 58 is 1.
// - The gamma ramp belongs to the display: it starts as the identity, lasts
//   across devices and is left as it is at Close. SetGamma fills the caller's
//   ramp first, then loads; with both null it builds the ramp from the three
//   gammas, entry i = 255 x (i / 255)^(1 / gamma), rounded, which must be
//   finite and positive.
// - Hostile defaults (a switch read at each open) start every device with
//   the states opposite to the usual ones: depth test on with function never
//   and writes off, alpha test on with function never, front faces culled,
//   flat shading, blend factors 2 and 2, an empty viewport (left 1, right 0),
//   texturing on; Clear paints magenta instead of black and Flip leaves
//   magenta in the back buffer. The usual defaults: depth test off with
//   function less and writes on, alpha test off with function always and
//   reference 0, no culling, smooth shading, factors 1 and 0, the viewport
//   the whole buffer, texturing off, every other state 0.
#pragma once

#include "glemu/coravel.h"

// Format codes of Qarn textures with an alpha block before each colour block.
enum : uint32_t {
    CoravelModelQarnExplicitAlpha = 6,
    CoravelModelQarnInterpolatedAlpha = 7,
};

enum : int32_t {
    CoravelModelMaxSize = 2048,
    CoravelModelMaxCount = 65536,
    CoravelModelDefaultIndexLimit = 16384,
    CoravelModelDefaultTextureMemory = 4 * 1024 * 1024,
};
