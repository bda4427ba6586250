// The Helvar chip as the platform library models it: one block of memory
// that is the chip's aperture (video memory, the register window with the
// command and vertex ports, the linear views), the registers behind it, the
// command stream the driver writes and the chip consumes and draws, and the
// host bridge's PCI configuration registers. The driver reaches all of it through
// chip/chip_io.h; the display driver stand-in hands out the aperture's
// address.
//
// What the model assumes where only the driver's side is known:
// - Video memory is the first 16 MB of the aperture, kept as the processor
//   sees it: linear. The primary surface starts at offset 0 with 8,192-byte
//   rows (the display's pixels in the display's format, left to right);
//   DirectDraw surfaces in the local heap lie at their Lock address with
//   their Lock pitch.
// - Rows 0 to 1023 (the first 8 MB) belong to the primary surface in every
//   display mode, so no mode needs more than 1,024 rows of 8,192 bytes. The
//   other 8 MB are the local video-memory heap (heap 0) of DirectDraw and
//   of DDHAL32_VidMemAlloc. Every block starts on a 2,048-byte boundary, the
//   unit of the buffer offsets in registers 0x33 and 0x34; rows of
//   video-memory surfaces are multiples of 128 bytes, the pitch unit, and at
//   most HelvarMaxPitch bytes, the most the descriptors' pitch field holds.
// - The register window (offsets 0x1000000 up to 0x1100000) has no memory
//   behind it: a processor store there faults. Register writes are stored
//   and read back as written (so the save and restore of 0x1048c18 and the
//   buffer descriptors work), and are logged with the reads. Registers never
//   written read 0, except 0x1008088, the chip's AGP set-up register, which
//   starts at HelvarAgpSetupInitial.
// - Every word written to the command window (0x1010000 up to 0x1020000) or
//   the vertex window (0x1020000 up to 0x1030000), and every word written
//   to offset 0 (the word that goes before each vertex pair of a strip),
//   is recorded raw, in order, with its address, and touches no memory.
//   Which window a word went to does not matter to the chip beyond that:
//   the triangle-list header address 0x101f000, the strip header address
//   0x101ffe0 and the pair port 0x1027fe0 are addresses like any other.
// - The word at offset 0 is only a marker between vertex pairs: it takes no
//   FIFO entry and the chip does not consume it as a command word. It
//   travels with the next word written to a window, and is checked when
//   that word is consumed (below).
// - The chip consumes the words of both windows as one stream, in program
//   order, one command at a time: a RegisterWriteCommand (0x96 in the top
//   byte) takes the next count values (bits 16..23) into the stream
//   register file, registers first, first + 1, ... (bits 0..7; the number
//   wraps from 255 to 0); a VertexDataCommand (top nibble 8: kind in bits
//   24..30, count in bits 16..23) takes count vertices of 8 words less one
//   per set bit among bits 0..5 of its mask (bits 6..15 change nothing):
//   the words kept, in HwVertex order (x, y, z, rhw, colour, specular, s,
//   t), and every word left out reads 0; a ShadowTagCommand (0x98 in the
//   top byte, bits 16..23 clear) stores its tag in word 1 of the status
//   shadow; the word 0x40000000 (PipelineSyncCommand) is counted; every
//   other word is an unknown command of one word (a protocol error, below).
//   Values of a command are never commands themselves. The stream register
//   file (256 registers, all 0 at start) is apart from the register
//   window: stream register writes change no window register and no
//   descriptor.
// - Vertex commands draw as their vertices arrive, under the stream
//   registers of that moment. Kind 0 (independent triangles) takes its
//   vertices three at a time; one vertex left at the end (the repeated last
//   vertex of a triangle list, the strip's closing one-vertex command) draws
//   nothing. Kind 2 (triangle strip) draws vertices (i, i + 1, i + 2) for
//   every i; each command is a strip of its own, so a strip split over two
//   commands has no triangles across the split. Kind 4 takes four vertices
//   around an axis-aligned square (either winding) for each point. There is
//   no culling: orientation does not matter.
// - Coordinates: the x and y words are chip coordinates, whose integers are
//   the pixel centres of the colour buffer: (c, r) is the centre of pixel c
//   of row r (rows top-down in memory). With the driver's bias (6144 -
//   origin + 0.5) a chip coordinate is the software path's window
//   coordinate less its window bias 6144, plus the buffer origin, less 0.5,
//   so both sample the same centres.
// - Fill rule (the software rasteriser's): a triangle covers the pixels
//   whose centre has a y greater than its least vertex y and at most its
//   greatest, and on that row an x greater than its left edge's and at most
//   its right edge's; so two triangles sharing an edge draw each pixel on
//   it once, and a triangle of zero area draws nothing. Ties are decided
//   exactly on the coordinates as floats.
// - A point square covers the pixels whose centres lie in [least x, greatest
//   x) x [least y, greatest y) of its corners: the driver's corners for a
//   size-1 point at (10.4, 20.6), (10, 21) to (11, 22), give pixel (10, 21),
//   the pixel that holds the point. The driver puts the corners on the
//   centres of the software rasteriser's first and one past its last pixel
//   of the square, so both paths cover the same pixels at every size. The whole square takes the colour,
//   depth and fog factor of its first corner.
// - The chip has no line primitive: the driver's lines are triangles like
//   any other. An aliased line is a four-vertex strip (a quad whose ends lie
//   on pixel centres across the line's major axis and whose sides lie half
//   the width off the line along its minor axis) and a three-vertex
//   triangle of zero area after it; by the fill rule above the quad covers
//   the pixels the software rasteriser's diamond-exit rule and its
//   widening along the minor axis give, and the zero-area triangle
//   nothing. An antialiased line is a six-vertex strip, its centre
//   vertices carrying the line's alpha and its outer ones alpha 0, so the
//   alpha falls linearly to 0 at the width's distance from the line along
//   the minor axis (the software path's coverage falls over one pixel past
//   half the width across the line: the two agree within the difference of
//   these ramps); it draws as any strip, blended when blending is on. The
//   model draws both as it draws every triangle: nothing of it knows they
//   are lines.
// - With drawing turned off (a control for measuring the driver alone) the
//   chip still consumes and checks every word and vertex coordinate but
//   draws nothing and checks no point square's shape: the cost left is the
//   stream's decoding, as a chip that draws in no time would cost.
// - Attributes are the plane through the three vertices, sampled at the
//   pixel centre: the colour channels (bytes of the colour word, 0..255)
//   and window z. Flat shading (register 0x31 bit 5) takes the colour of
//   the triangle's last vertex, the one that completed it, which in a
//   strip is the newest: the driver puts the provoking vertex's colour in
//   every vertex of a flat triangle. z is interpolated in either case.
// - Per-vertex fog (register 0x30 bits 28 and 29): the fog factor f is bits
//   24..31 of the specular word / 255, and each vertex's red, green and blue
//   become f x colour + (1 - f) x the fog colour (bits 0..23) before
//   shading, as the software path fogs vertex colours; alpha stays. So flat
//   shading shows the last vertex's colour fogged by its own factor.
// - Table fog (bit 28 without bit 29): per pixel, after shading, by the
//   pixel's window z (clamped to [0, 1]): with k = bits 24..26 entry i
//   (0..63) is the factor x 255 at window depth 1 - 2^-k + i x 2^-k / 63,
//   so entry 0 stands for 1 - 2^-k and entry 63 for depth 1. A depth
//   between two entries' depths takes the factor interpolated linearly
//   between the two; a depth below 1 - 2^-k takes entry 0's. Entry i is
//   byte i % 4 (from the lowest) of register 0x20 + i / 4; the factor is
//   the (interpolated) entry / 255. The z word is read whatever the depth
//   test says.
// - Per pixel, in OpenGL's order: the buffer (pixels outside the colour
//   buffer, or outside the depth buffer with the depth test, are never
//   touched), the scissor (registers 0x35 and 0x36: x bits 0..11, y bits
//   16..27, unsigned, both ends inclusive), table fog, the alpha test, the
//   depth test, blending, dithering and the store; texturing comes before
//   table fog, after the colour is interpolated (and, under per-vertex fog,
//   after the vertex colours were fogged).
// - Texturing (register 0x1c bit 16) draws every primitive, point squares
//   too (at the first corner's coordinates), with the texture of registers
//   0x1a..0x1c and the palette the chip holds, all taken when each vertex
//   command starts. Register 0x1b: bits 0..3 and 8..11 log2 width and
//   height of level 0 (at most 11), bits 16..18 the texel format: 0 Qarn
//   colour blocks (4 bits), 3 ARGB 8888, 4 ARGB 1555, 5 ARGB 4444, 6 RGB
//   565, and 8-bit indices into the palette whose 16-bit entries are 1 RGB
//   565, 2 ARGB 1555, 7 ARGB 4444. Channels of fewer than 8 bits widen by
//   bit replication (a 4-bit x is x x 17); formats without alpha read 255.
//   Register 0x1c: bits 0..2 the filter (4 nearest and 5 linear on level
//   0; mipmapped: 0 the nearest level sampled nearest, 1 the nearest level
//   sampled linearly, 3 linear between the two levels either side, sampled
//   linearly), bit 14 clamp (else repeat) in both directions. A magnified
//   texel (level of detail at most 0) is level 0 sampled as within a level
//   of the filter. Bits 19 and 20 of both registers and bit 6 of 0x1c must
//   be set, filters 2, 6 and 7 are undefined.
// - Register 0x1a: with bits 0 and 1 clear the offset of the block from the
//   aperture base (in the first 16 MB); with both set the chip's AGP
//   address of the block (bits 2..31), in AGP memory. The texture's block
//   holds its levels as the driver lays them out: sampled without a mipmap
//   filter, level 0 at the block's start; mipmapped, all levels down to 1 x
//   1, those wider or higher than 4 texels one after the other from the
//   start, each taking its tiled size, then the smaller ones, the first at
//   the end X of those, the second at X + 2s and the third at X + 3s (s = a
//   4 x 4 tile: 8 bytes of Qarn, else 2 x bits bytes; the tile at X + s is
//   not read), which also places the smaller levels of chains whose level 0
//   is 4 x 4 or less.
// - A level's size, and where texel (x, y) of it lies (x from the left, y
//   the row from the first stored, which is the image's first row, t = 0):
//   the stored width W is the level's width raised to 8; tiles of 2,048
//   bytes follow row by row, (W + tile width - 1) / tile width to a row, and
//   inside a tile micro-blocks of 4 columns x 8 rows go left to right, then
//   the next band of 8 rows: 32-bit tiles of 32 x 16 texels (offset (y bit
//   3) << 10 + (x bits 2-4) << 7 + (y bits 0-2) << 4 + (x bits 0-1) << 2),
//   16-bit tiles of 64 x 16 ((y bit 3) << 10 + (x bits 2-5) << 6 + (y bits
//   0-2) << 3 + (x bits 0-1) << 1), 8-bit tiles of 64 x 32 ((y bits 3-4) <<
//   9 + (x bits 2-5) << 5 + (y bits 0-2) << 2 + x bits 0-1), Qarn tiles of
//   64 x 64 texels in 8-byte blocks ((y bits 3-5) << 8 + (x bits 2-5) << 4
//   + (y bit 2) << 3), coordinates taken to 11 bits. Before that the texel
//   is moved: with T the tile width (32 for 32-bit texels, else 64) and F
//   set for a level higher than 0 and lower than 8 texels that is not one
//   small tile (and, for 16- and 8-bit texels, for a level of height 8 or
//   less wider than 64), a level with F and W > T folds (x' = (x div 2T)T
//   + x mod T, y' = y + 8((x div T) mod 2)); a level with W <= T / 2, or F
//   and W <= T, lays bands of 8 rows side by side (K = 8T / W, x' = ((y div
//   8)W) mod T + x, y' = (y div K)8 + y mod 8); the others are plain. A
//   Qarn block is moved by its top-left texel; a Qarn level of at most 4 x
//   4 texels is its one block at the level's start. A level's tiled size: a
//   small level one tile; W8 = max(width, 8), H8 = max(height, 8): 32-, 16-
//   and 8-bit levels with R = 2,048 / (bytes x T) rows to a tile take
//   bits x W8 x H8 / 8 bytes when H8 >= R, else ((W8 - qT)H8 + qRT) x bits
//   / 8 with q = (W8 - 1) div T; Qarn levels W8 x H8 / 2 when H8 >= 64, else
//   ((W8 - 64n)H8 + 4096n) / 2 with n = (W8 - 1) div 64.
// - Qarn blocks: colour0 (bytes 0-1) and colour1 (2-3) in 5:6:5, texel (x,
//   y)'s 2-bit index in bits 2k, 2k + 1 of bytes 4-7, k = 4(y & 3) + (x &
//   3); colour0 > colour1 gives four colours (the endpoints, (2c0 + c1 + 1)
//   div 3, (c0 + 2c1 + 1) div 3 per 8-bit channel), else three ((c0 + c1)
//   div 2) and index 3 transparent black (alpha 0); other texels are opaque.
// - The palette: a register 0x1b value with bit 31 makes the chip load 512
//   bytes (256 16-bit entries) from register 0x18's address, as it is when
//   0x1b is taken: an offset from the aperture base in the first 16 MB, or
//   an address in AGP memory's range (HelvarAgpBusBase up). The chip keeps
//   that palette until the next load; ResetChipModel clears it.
// - Sampling at the pixel centre: s, t and rhw (s and t divided by q, rhw =
//   q / w) give s x rhw, t x rhw and rhw as planes across the screen, and s
//   and t are their quotients (perspective-correct); u = s x width, v = t x
//   height of the level. Nearest takes texel floor(u), floor(v); linear the
//   four around u - 0.5, v - 0.5, weighted by their fractions, rounded to a
//   byte. Repeat wraps every index into the level (a coordinate of 2^62 or
//   more, or no number, reads texel 0); clamp first limits the coordinate
//   to [0, size] and nearest indices to the level, and linear taps outside
//   the level read transparent black (the zero border). Between two levels
//   the two rounded texels are weighted by the fraction of the level of
//   detail and rounded again. The level of detail is half the binary
//   logarithm of rho^2, the larger of (du/dx)^2 + (dv/dx)^2 and
//   (du/dy)^2 + (dv/dy)^2 in level-0 texels (the planes' exact
//   derivatives at the centre), with the chip's logarithm: the exponent plus
//   the mantissa's fraction, linear between powers of two. Mipmap-nearest
//   takes level 0 up to 0.5, else the level nearest, a tie the larger
//   image; the last level is the 1 x 1 one. A non-positive rhw samples at
//   s = t = 0.
// - Environment (register 0x31 bits 26..28) on the colour c and texel t
//   (channels 0..255): 0 c = t, alpha kept; 1 alpha = t's, colour kept; 2 c
//   = c (1 - ta) + t ta, alpha kept; 3 each channel c x t / 255; 6 colour
//   and alpha t's; 4, 5 and 7 are undefined.
// - Alpha test (register 0x31 bit 17): the pixel's alpha rounded to a byte
//   (half up) against the reference in bits 18..25 by the function in bits
//   14..16 (OpenGL's function & 7: 0 never, 1 less, 2 equal, 3 lequal, 4
//   greater, 5 notequal, 6 gequal, 7 always).
// - Depth (register 0x32 bit 5 test, bit 4 write, bits 0..2 the function
//   as above; without the test nothing is tested or written; bit 16
//   changes nothing): the buffer of register 0x33 (bits 0..12 offset in
//   2,048-byte units, 25..30 pitch in 128-byte units, bit 31 32-bit
//   elements) holds what the software path stores: 16-bit elements
//   floor(z x 65535), 32-bit elements floor(z x 0x7f7fff) (24 bits in a
//   32-bit word, top byte 0), z the pixel's window z clamped to [0, 1];
//   the comparison is between whole elements.
// - Colour (register 0x34: bits 0..6 pitch in 128-byte units, 8..20 offset
//   in 2,048-byte units, 28..29 format 0 for 16-bit 5:6:5 pixels, 2 for
//   32-bit pixels with red in bits 16..23, green 8..15, blue 0..7; the top
//   byte is never written, as the visuals have no alpha). A channel of
//   maximum M gets v = colour x M / 255; blending (register 0x31 bit 29)
//   makes it v x source factor + d x destination factor, d the stored
//   channel, the factors by code (bits 10..12 source: 0 zero, 1 one, 2 d /
//   M, 3 1 - d / M, 4 alpha / 255, 5 1 - alpha / 255; bits 7..9
//   destination: the same with the source colour v / M in codes 2 and 3);
//   the store truncates v clamped to [0, M] plus 0.5, or with dither (bit
//   0) plus (2 x D + 1) / 32, D the 4 x 4 ordered dither matrix of the
//   software path {0 8 2 10 / 12 4 14 6 / 3 11 1 9 / 15 7 13 5} indexed
//   [row & 3][column & 3] in buffer pixels, in either format. The software
//   path indexes window pixels, which are buffer pixels less the buffer
//   origin, so the two dithers agree when the origin is a multiple of 4
//   (for the front buffer, whose tiles are 4-pixel aligned, when the
//   window's screen position is). Bits 26..28 and 30 of register 0x31
//   change nothing.
// - Buffers are addressed as the views address them (below): an offset
//   below HelvarLocalHeapStart is a tile offset naming a screen position,
//   with rows of 8,192 bytes running to the screen's right edge (whatever
//   the pitch field) and to row 1,024; a heap offset is a linear buffer
//   with the register's pitch, ending where its DirectDraw surface ends
//   (else with video memory, at most HelvarViewMaxRows rows), and as wide
//   as the pitch. The extents are taken when each vertex command starts.
// - Protocol check: these are reported on stderr, counted
//   (platform::ChipProtocolErrors) and not drawn: an unknown command word
//   (one word); a vertex command of an unknown kind, with no vertices, of
//   triangles whose count leaves two vertices over, of points whose count
//   is no multiple of 4, or under an undefined state (colour format 1 or 3,
//   blending with a factor code 6 or 7; under texturing a texture undefined
//   above, or whose block does not lie wholly in video or AGP memory) or
//   leaving out a word its state reads (the colour; z under the depth test
//   or table fog; the specular word under per-vertex fog; rhw, s and t under
//   texturing): its vertices are taken and dropped; a palette load from an
//   address in neither memory (the palette stays as it was); a
//   point square that is no axis-aligned rectangle; a word at
//   offset 0 that is not 0, a second one before the same word, or one not
//   followed by the first vertex of a pair of the same strip command (the
//   pair words are optional: strips sent without them, as lines are, draw
//   alike); a vertex outside the chip's coordinate range, x or y beyond
//   HelvarCoordinateLimit either way or not a number (each one reported;
//   the primitives it belongs to are not drawn, the others of its command
//   are). Primitives inside the range draw only the pixels inside the
//   buffers and the scissor, wherever their vertices lie: a viewport,
//   point or wide line reaching past the buffer is clipped, not reported.
// - The command FIFO holds HelvarFifoEntries words. By default the chip
//   consumes each word as it is written: the FIFO stays empty. With a drain
//   rate (platform::SetChipDrainRate) words queue and the chip consumes that
//   many per tick, oldest first; a word written to a full FIFO waits, as the
//   bus would hold the processor: the chip consumes the oldest word first
//   (such words are counted: platform::ChipFullFifoWrites).
//   Setting the rate back to 0 consumes every queued word at once, and so
//   does every DirectDraw Blt and Lock of a video-memory surface, before it
//   touches memory: the system's blits and surface locks wait for the chip. Register
//   values, tags, sync counts, drawing and protocol errors take effect as
//   words are consumed, never as they are written.
// - A tick is one step of the chip: each status-register read through the
//   chip interface (the read answers after its tick) and each Sleep call on
//   any thread (before the sleep and the test's sleep hook). Nothing else
//   moves the chip on; no time passes between ticks.
// - A tag reaches the status shadow when it is consumed, or, with a tag
//   delay of n ticks (platform::SetChipTagDelay), at the nth tick after it
//   was consumed; delayed tags arrive in order.
// - The status register reads the number of FIFO entries in use in bits
//   0..16, and the six idle bits 17..22 (0x7e0000) only when the FIFO is
//   empty; writes to it are logged and change nothing. Status shadow word 0
//   (in the display driver's shared memory) always shows the same value. A
//   chip with an empty FIFO is idle even in the middle of a command or
//   while a delayed tag is on its way. platform::SetChipStatus forces both to a value until
//   platform::ClearChipStatusOverride; the FIFO keeps draining underneath.
// - Descriptors 0x1048c4c, 0x1048c50 and 0x1048c54: bits 0..23 a buffer's
//   offset from the aperture base, bits 24..29 its pitch in 128-byte units,
//   bit 30 32-bit elements, bit 31 "linear view open". Writing one with bit
//   31 set opens the linear view 0x5000000, 0x6000000 or 0x7000000 on that
//   buffer (a view already open there is reopened: when it would show the
//   same bytes, the extent taken then being the one it has, that is only a
//   sync point); writing one with bit 31 clear closes its view. Bit 30 changes nothing in a view, which aliases
//   bytes.
// - Buffer addressing: an offset below HelvarLocalHeapStart is a tile
//   offset into the primary's tiled layout (tiles of 128 bytes x 16 rows,
//   2,048 bytes, laid out band by band: tile offset = (row & ~15) x 8,192 +
//   (byte & ~127) x 16), so it names the linear screen address (band x 16)
//   x 8,192 + column x 128 with band = offset / 131,072 and column =
//   (offset % 131,072) / 2,048 (the bits below 2,048 are ignored). The
//   primary's rows are 8,192 bytes whatever the pitch field holds, and such
//   a buffer runs until row 1024: its bytes end where the primary ends, so
//   its last row lacks its last column x 128 bytes. An offset in the
//   local heap is the linear start of a buffer with rows of pitch field x
//   128 bytes; it ends where the DirectDraw video-memory surface holding the
//   offset ends (so it has that surface's height when the descriptor names
//   the surface's start with its pitch), else at the end of video memory,
//   and has at most HelvarViewMaxRows rows. A pitch field of 0 gives a heap
//   buffer no bytes. The extent is taken when the view opens: a surface
//   released or lost later leaves the view on the same bytes.
// - A view has rows of 8,192 bytes: view byte (row r, byte b) aliases the
//   buffer's byte (r, b), for b below the buffer's pitch and r below its
//   rows. The other bytes of the view (past the pitch, past the rows, and
//   every byte of a closed view) are plain memory connected to nothing; a
//   closed view keeps the bytes it last showed.
// - Processor stores cannot be seen, so a view is a copy. At open the
//   buffer's rows are copied into the view and kept as a snapshot. At every
//   sync point the bytes of each open view that differ from its snapshot
//   (the processor's writes through the view) are written to video memory,
//   leaving every other byte of video memory as it is, and then every view
//   and snapshot is reloaded from video memory. A view therefore shows
//   memory as of the last sync point, and writes through a view reach video
//   memory at the next one. When a view and video memory both change a
//   byte between two sync points the view's write wins; between two views,
//   the last written back (0x7000000 after 0x6000000 after 0x5000000). A
//   view that closes is written back first.
// - The chip's drawing is coherent with the views without a sync point: a
//   byte the chip writes also goes to every open view that shows it (view
//   and snapshot), and a byte it reads (blending, the depth test) is read
//   as the processor last wrote it through a view, if it did since the
//   last sync point (the last view in write-back order winning).
// - Sync points: descriptor writes, accesses to video memory and the views
//   through the chip interface below (register, port, status and I/O port
//   accesses need none, the chip's drawing being coherent); DirectDraw
//   surface Lock, Unlock, Blt (before and after) and GetDC;
//   platform::ReadScreen and WriteScreenImage; display mode changes (before
//   the screen is cleared and after); platform::SyncChipViews.
//   With no view open a sync point costs one flag test; with views open it
//   costs about what was written since the last one (below).
// - Which bytes changed is known by page (4,096 bytes): the pages of the
//   open views' rows that show a buffer, and of video memory under them,
//   are made read-only in the processor's mapping of the aperture; the
//   first store to one faults, and the model's SIGSEGV handler makes the
//   page writable and notes it. A sync point compares only the noted pages
//   and those a store changed lately: these stay writable and are compared
//   at each sync point, a fault costing as much as comparing some hundred
//   kilobytes, until they have been unchanged for 64 sync points (for a page
//   that faulted again soon after it was last made read-only, as one
//   rewritten with the same bytes does, twice as many as the time before,
//   up to 4,096). The model's own
//   writes (write-back, reloads, the chip's drawing) go through a second
//   mapping of the same memory that is never read-only; DirectDraw's blits
//   and the display's clear tell the model the bytes they are about to
//   write, so those take no fault either. Every other fault goes to the
//   handler installed before the model's (a sanitizer's), else ends the
//   process as it would have. A store into such a page by the system (a
//   read() into a view) fails with EFAULT instead of faulting. Threads
//   store between sync points: a store another thread makes while a sync
//   point runs may be overwritten as the views are reloaded.
// - The display side writes descriptors as the display driver would: a
//   successful Lock of a DirectDraw off-screen plain surface in video memory
//   writes the back colour descriptor 0x1048c54, of a z-buffer in video
//   memory the depth descriptor 0x1048c50: offset | (pitch / 128) << 24 |
//   (32-bit elements ? 1 << 30 : 0), bit 31 clear (so it closes that view).
//   These writes are not in the register log, which holds the chip
//   interface's accesses only.
// - The register log, the port stream and the I/O port log (above and
//   below) record only while a test asks for them (platform::RecordChipLogs);
//   otherwise nothing is kept, so a long run's memory stays bounded.
// - Chip accesses outside the aperture, or in its unmapped parts, are driver
//   faults: the model reports them on stderr and ends the process.
// - I/O ports: 0xCF8 latches a configuration address; 0xCFC reads and writes
//   the 32-bit register (address & 0xFC) of bus 0, device 0, function 0 (the
//   host bridge) while bit 31 of the latch is set. Other devices and other
//   ports read 0xFFFFFFFF and ignore writes. The bridge's register 0xA8 (the
//   AGP command register) starts at HelvarBridgeAgpInitial; every other
//   bridge register starts at 0.
// - AGP memory (non-local video memory, heap 1) is 16 MB of system memory
//   outside the aperture; the chip sees it at HelvarAgpBusBase + the offset
//   into it, which is what the virtual device answers for a linear address.
// - The aperture's memory (video memory and the views' memory) is one shared
//   memory object, and AGP memory a shared anonymous mapping: forked child
//   processes see and change the same bytes, as video memory is one memory
//   for all processes, and the status shadow is in the display driver's
//   shared memory. The chip's registers, stream state, FIFO, views'
//   snapshots and logs are each process's own: a child starts with a copy of
//   its parent's. A store by one process faults (or not) in that process
//   only, so once a process has forked, it and the child stop tracking
//   pages and compare every open view and its buffer with the snapshot at
//   each sync point (for a view of the whole primary about 16 MB read):
//   a child's writes reach the parent's views at the parent's next sync
//   point, and the parent's the child's. A child started by posix_spawn
//   (popen) runs another program at once and shares none of it.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

// Byte offsets from the aperture base.
constexpr uint32_t HelvarApertureBytes = 0x08000000u;
constexpr uint32_t HelvarVideoMemoryBytes = 0x01000000u;
constexpr uint32_t HelvarRowBytes = 8192;
constexpr uint32_t HelvarPrimaryRows = 1024;
constexpr uint32_t HelvarLocalHeapStart = HelvarRowBytes * HelvarPrimaryRows;
constexpr uint32_t HelvarBlockAlign = 2048;
constexpr uint32_t HelvarPitchAlign = 128;
constexpr uint32_t HelvarRegisterWindow = 0x01000000u;
constexpr uint32_t HelvarRegisterWindowEnd = 0x01100000u;
constexpr uint32_t HelvarAgpSetupRegister = 0x01008088u;
constexpr uint32_t HelvarCommandPort = 0x01010000u;
constexpr uint32_t HelvarCommandPortEnd = 0x01020000u;
constexpr uint32_t HelvarVertexPort = 0x01020000u;
constexpr uint32_t HelvarVertexPortEnd = 0x01030000u;
constexpr uint32_t HelvarStatusRegister = 0x01048c00u;
constexpr uint32_t HelvarTiledViewDescriptor = 0x01048c4cu;
constexpr uint32_t HelvarDepthDescriptor = 0x01048c50u;
constexpr uint32_t HelvarBackDescriptor = 0x01048c54u;
constexpr uint32_t HelvarLinearViews = 0x05000000u;
constexpr uint32_t HelvarLinearViewBytes = 0x01000000u;
constexpr uint32_t HelvarLinearViewsEnd = 0x08000000u;

// Descriptor fields; descriptor i opens the view at HelvarLinearViews + i x HelvarLinearViewBytes.
constexpr uint32_t HelvarDescriptorOffsetMask = 0x00ffffffu;
constexpr uint32_t HelvarDescriptorPitchShift = 24;
constexpr uint32_t HelvarDescriptorPitchMask = 0x3fu;
constexpr uint32_t HelvarDescriptor32Bit = 0x40000000u;
constexpr uint32_t HelvarDescriptorViewOpen = 0x80000000u;
// Vertex coordinates the chip takes, either way from a buffer's first pixel.
constexpr double HelvarCoordinateLimit = 8192.0;
// The widest rows a descriptor's pitch field holds.
constexpr uint32_t HelvarMaxPitch = HelvarDescriptorPitchMask * HelvarPitchAlign;
// The primary's tiles: 128 bytes x 16 rows; a band of tiles spans 16 whole rows.
constexpr uint32_t HelvarTileRowBytes = 128;
constexpr uint32_t HelvarTileRows = 16;
constexpr uint32_t HelvarTileBytes = HelvarTileRowBytes * HelvarTileRows;
constexpr uint32_t HelvarTileBandBytes = HelvarRowBytes * HelvarTileRows;
constexpr uint32_t HelvarViewMaxRows = 2048;

// Status register: bits 0..16 FIFO entries in use, bits 17..22 all set when idle.
constexpr uint32_t HelvarStatusIdle = 0x007e0000u;
constexpr uint32_t HelvarStatusFifoMask = 0x0001ffffu;
// Command FIFO entries, the capacity the status shadow escape reports.
constexpr uint32_t HelvarFifoEntries = 0x80c0u;

constexpr uint32_t HelvarAgpBytes = 0x01000000u;
constexpr uint32_t HelvarAgpBusBase = 0xE0000000u;
constexpr uint32_t HelvarAgpSetupInitial = 0x00000301u;

constexpr uint16_t HelvarPciAddressPort = 0xCF8;
constexpr uint16_t HelvarPciDataPort = 0xCFC;
constexpr uint32_t HelvarBridgeAgpRegister = 0xA8;
constexpr uint32_t HelvarBridgeAgpInitial = 0x00000301u;

// The model's entry points. Addresses are linear addresses inside the
// aperture (aperture base + offset).
PLATFORM_API void HelvarWrite32(uint32_t address, uint32_t value);
PLATFORM_API uint32_t HelvarRead32(uint32_t address);
// count words to one port address (a port window: each word goes to that
// port), or to successive addresses elsewhere.
PLATFORM_API void HelvarWriteWords(uint32_t address, const uint32_t* words, uint32_t count);
PLATFORM_API void HelvarPortOut32(uint16_t port, uint32_t value);
PLATFORM_API uint32_t HelvarPortIn32(uint16_t port);
