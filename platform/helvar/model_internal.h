// What the chip model's files share: the aperture's areas, the drawing
// state a vertex command takes, the model's state and its lock, the views'
// coherent pixel accesses, the rasteriser and the protocol check. Not part of
// the library's interface; what the model assumes is written in
// platform/helvar/helvar_model.h.
#pragma once

#include "platform/control.h"
#include "platform/display/display_internal.h"
#include "platform/helvar/helvar_model.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#pragma GCC visibility push(hidden)

namespace platform::helvar {

[[noreturn]] void Fault(const char* what, uint32_t address);

enum class Area { VideoMemory, StripWord, CommandWindow, VertexWindow, Status, Register, LinearView, Outside };

Area Locate(uint32_t address, uint32_t* offset);

// --- Drawing state ---------------------------------------------------------------------------

// A buffer as register 0x33 or 0x34 names it: pixel (c, r) lies at
// base + r x pitch + c x bytes when c < width, r < rows and its bytes end
// before end.
struct Target {
    uint32_t base = 0;
    uint32_t pitch = 0;
    uint32_t end = 0;
    uint32_t width = 0;
    uint32_t rows = 0;
    uint32_t bytes = 2;

    bool At(int64_t c, int64_t r, uint32_t* offset) const {
        if (c < 0 || r < 0 || c >= width || r >= rows) return false;
        const uint64_t at = base + static_cast<uint64_t>(r) * pitch + static_cast<uint64_t>(c) * bytes;
        if (at + bytes > end) return false;
        *offset = static_cast<uint32_t>(at);
        return true;
    }
};

// One mipmap level of the texture as the chip finds it in its block.
struct TextureLevel {
    uint32_t offset = 0;  // from the block's first byte
    uint32_t bytes = 0;
    int32_t width = 1, height = 1;
    int32_t addressWidth = 8;  // the stored width, at least 8
    bool fold = false;         // short rows folded
    bool oneBlock = false;     // a Qarn level of one block
};

// Registers 0x18..0x1c as a vertex command samples under them, with the
// palette the chip holds.
struct TextureState {
    bool on = false;
    uint32_t format = 0;  // register 0x1b bits 16..18
    uint32_t bits = 32;   // per texel
    uint32_t filter = 4;  // register 0x1c bits 0..2
    bool clamp = false;
    uint32_t environment = 0;  // register 0x31 bits 26..28
    int32_t log2Width = 0, log2Height = 0;
    int32_t levelCount = 1;  // the levels sampled
    TextureLevel levels[12];
    const uint8_t* memory = nullptr;  // the block
    uint32_t blockBytes = 0;
    uint16_t palette[256] = {};
};

// Registers 0x20..0x36 as a vertex command draws under them (values of a
// command are never commands, so they cannot change inside one).
struct DrawState {
    Target color, depth;
    bool depthTest = false, depthWrite = false;
    uint32_t depthFunc = 0;
    int64_t scissorMin[2] = {}, scissorMax[2] = {};
    bool dither = false, flat = false, blend = false, alphaTest = false;
    uint32_t srcFactor = 0, dstFactor = 0, alphaFunc = 0, alphaRef = 0;
    bool vertexFog = false, tableFog = false;
    double fogColor[3] = {};
    uint32_t fogExponent = 0;
    uint8_t fogTable[64] = {};
    TextureState texture;
};

// A vertex as the chip draws it: chip coordinates, window z, colour
// channels 0..255 (fogged already under per-vertex fog).
struct Corner {
    double x = 0, y = 0, z = 0;
    double color[4] = {};
    double rhw = 1, sw = 0, tw = 0;  // rhw and s, t times rhw, linear across the screen
    bool outside = false;
};

enum : uint8_t { MarkPair = 1, MarkNonZero = 2, MarkRepeated = 4 };

struct VertexCommand {
    uint32_t header = 0;
    uint32_t kind = 0;
    uint32_t count = 0;
    uint32_t taken = 0;  // vertices complete
    uint32_t words = 8;  // per vertex
    uint8_t slots[8] = {};  // the HwVertex word each word sent fills
    uint32_t word = 0;      // of the vertex in progress
    uint32_t raw[8] = {};
    bool draws = false;
    DrawState state;
    Corner held[4];
    uint32_t heldCount = 0;
};

// --- Registers, stream and FIFO ------------------------------------------------------------

struct LateTag {
    uint64_t due;  // the tick at which it shows
    uint32_t tag;
};

enum class Taking { Registers, Vertices };

// Everything ResetChipModel puts back.
struct ChipState {
    std::unordered_map<uint32_t, uint32_t> registers{{HelvarAgpSetupRegister, HelvarAgpSetupInitial}};
    std::vector<platform::ChipRegisterAccess> registerLog;
    std::vector<platform::ChipPortWrite> stream;
    std::vector<platform::IoPortAccess> ioLog;
    bool logging = false;  // the three logs above record only while a test asks
    uint32_t pciAddress = 0;
    uint32_t bridge[64] = {};

    // The command in progress: words it still takes, and where they go.
    uint32_t owed = 0;
    Taking taking = Taking::Registers;
    uint8_t nextRegister = 0;
    VertexCommand vertices;
    uint32_t streamRegisters[256] = {};
    uint16_t palette[256] = {};  // loaded by register 0x1b bit 31
    uint32_t syncs = 0;
    uint32_t protocolErrors = 0;
    uint32_t fullWrites = 0;  // words written while the FIFO was full
    // Strip pair words written since the last port word; they travel with
    // the next word.
    uint8_t writeMarks = 0;

    // Words written and not yet consumed: a ring of HelvarFifoEntries,
    // allocated when words first queue, with the strip pair words before each.
    std::vector<uint32_t> fifo;
    std::vector<uint8_t> fifoMarks;
    uint32_t head = 0;
    uint32_t queued = 0;
    uint32_t drainRate = 0;
    uint64_t ticks = 0;
    uint32_t tagDelay = 0;
    std::deque<LateTag> lateTags;
    bool statusForced = false;
    uint32_t forcedStatus = 0;
    bool drawing = true;  // false: vertices are decoded and checked, never drawn
};

struct ChipModel : ChipState {
    std::mutex lock;
};

ChipModel& Chip();

// Consuming a word may draw: into video memory and the views, reading
// DirectDraw's surfaces, all guarded by DisplayLock, which the display
// side takes before the chip's lock. So everything that may consume takes
// both, in that order.
class ConsumingLock {
   public:
    explicit ConsumingLock(ChipModel& m) : display_(platform::detail::DisplayLock()), chip_(m.lock) {}

   private:
    std::lock_guard<std::recursive_mutex> display_;
    std::lock_guard<std::mutex> chip_;
};

// --- Memory and views (memory_views.cpp) ----------------------------------------------------

void SyncViews();
// Closes every view after a last sync, as a reset of the chip does.
void CloseViews();
// The view a descriptor register opens (0, 1, 2), or -1.
int DescriptorIndex(uint32_t offset);
void DescriptorWritten(int index, uint32_t value);
// Video memory [offset, offset + bytes) is about to be written by the
// model's own side (DirectDraw's blits, the screen's clear): its guarded
// pages are opened without a fault and compared at the next sync point.
void VideoMemoryWriting(uint32_t offset, uint32_t bytes);

// Where a buffer at this aperture offset lies. A primary buffer's rows are
// the screen's; a heap buffer's are pitch bytes apart and end with the
// DirectDraw surface holding the offset, else with video memory. Called
// with DisplayLock held.
struct BufferExtent {
    uint32_t source = 0;  // row 0
    uint32_t pitch = 0;
    uint32_t end = 0;
    uint32_t rows = 0;
};
BufferExtent ExtentOf(uint32_t offset, uint32_t pitch);

// The chip's pixel accesses (2, 3 or 4 bytes), coherent with the open
// views as memory_views.cpp says; with no view open, video memory alone
// holds the pixels.
bool ViewsOpen();
// The aperture as the model itself writes it: the processor's memory through
// a mapping of its own that is never guarded, so the model's stores take no
// write fault and are not taken for the processor's.
uint8_t* ModelBase();
uint32_t LoadPixel(uint32_t offset, uint32_t bytes);
void StorePixel(uint32_t offset, uint32_t value, uint32_t bytes);

// A pixel's bytes, lowest first, touching no other byte.
inline uint32_t GetBytes(const uint8_t* p, uint32_t bytes) {
    uint16_t low;
    std::memcpy(&low, p, 2);
    if (bytes == 2) return low;
    if (bytes == 3) return low | uint32_t(p[2]) << 16;
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void PutBytes(uint8_t* p, uint32_t value, uint32_t bytes) {
    const uint16_t low = static_cast<uint16_t>(value);
    if (bytes == 4) {
        std::memcpy(p, &value, 4);
        return;
    }
    std::memcpy(p, &low, 2);
    if (bytes == 3) p[2] = static_cast<uint8_t>(value >> 16);
}
// value with the bytes a view shows changed since its snapshot.
inline uint32_t WithShown(uint32_t value, const uint8_t* shown, const uint8_t* snap, uint32_t bytes) {
    const uint32_t now = GetBytes(shown, bytes), d = now ^ GetBytes(snap, bytes);
    uint32_t changed = 0;
    for (uint32_t i = 0; i < 32; i += 8)
        if ((d >> i) & 0xff) changed |= 0xffu << i;
    return (value & ~changed) | (now & changed);
}

// A run of bytes [begin, end) as the open views show it: for each view
// showing it, in order, where its first byte lies in the view and in the
// view's snapshot; a byte b of the run lies b - begin further on.
struct ShownRun {
    uint32_t begin = 0, end = 0;
    uint32_t views = 0;
    uint8_t* shown[3] = {};
    uint8_t* snap[3] = {};
};
// False when a view shows only part of the run, or parts in two of its
// rows: such runs take LoadPixel and StorePixel.
bool ShowRun(uint32_t begin, uint32_t end, ShownRun* run);

// --- Rasteriser (rasteriser.cpp) -------------------------------------------------------------

bool TakeDrawState(const uint32_t* registers, const uint16_t* palette, DrawState* s, const char** undefined);
Corner MakeCorner(const DrawState& s, const uint32_t* words);
void DrawTriangle(const DrawState& s, const Corner& a, const Corner& b, const Corner& c);
void DrawSquare(const DrawState& s, const Corner* corners);

// --- Texture unit (texture_unit.cpp) ---------------------------------------------------------

// Register 0x1b was taken with bit 31: the palette at register 0x18's
// address goes into the chip.
void LoadPalette(ChipState& m);
// The texture registers of a vertex command; false, with what is undefined,
// when the texture cannot be sampled.
bool TakeTextureState(const uint32_t* registers, const uint16_t* palette, TextureState* t, const char** undefined);
// The filtered texel (bytes R, G, B, A as 0..255) at s, t with level of
// detail lambda.
void SampleTexture(const TextureState& t, double s, double tc, double lambda, double* rgba);
// The texture environment: the fragment's colour (0..255) with the texel.
void ApplyEnvironment(const TextureState& t, const double* texel, double* color);

// --- Protocol check (protocol_check.cpp) -----------------------------------------------------

__attribute__((format(printf, 2, 3))) void ProtocolError(ChipState& m, const char* format, ...);
void CheckPairWord(ChipState& m, uint8_t marks);
// False when the command just begun may not draw: its vertices are taken and dropped.
bool CheckVertexCommand(ChipState& m, const VertexCommand& v);
// False when the command leaves out a word its state reads: the colour, z
// under the depth test or table fog, the fog factor under per-vertex fog.
bool CheckKeptWords(ChipState& m, const VertexCommand& v);
// Reports a vertex outside the chip's coordinate range; true when it is.
bool CheckCoordinates(ChipState& m, const VertexCommand& v, uint32_t index, const Corner& corner);
// Reports a point square that is no axis-aligned rectangle; true when it is one.
bool CheckSquare(ChipState& m, const VertexCommand& v);

}  // namespace platform::helvar

#pragma GCC visibility pop
