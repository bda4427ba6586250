// DirectDraw for the one display: the DirectDraw object, surfaces, clippers
// and the video-memory heaps behind DDHAL32_VidMemAlloc/DDHAL32_VidMemFree.
//
// Memory: the primary surface is the screen image at the start of the chip's
// video memory (rows of 8,192 bytes). Video-memory surfaces and heap-0
// blocks come from the local heap, the last 8 MB of video memory; heap 1 is
// AGP memory (non-local video memory) while it is switched on, the default.
// Tests can cap what each heap may have in use (the video-memory budget).
// Blocks start on 2,048-byte boundaries; video-memory surface rows are
// multiples of 128 bytes and at most HelvarMaxPitch bytes (what the chip's
// descriptors hold: a wider surface goes to system memory, or fails with
// DDERR_OUTOFVIDEOMEMORY when it asks for video memory), system-memory rows
// multiples of 4.
//
// The chip: a successful Lock of an off-screen plain surface or z-buffer in
// video memory points the chip's back colour (0x1048c54) or depth
// (0x1048c50) descriptor at the surface, as the display driver would, so
// that the driver can read its address and pitch back. Lock, Unlock, Blt
// (before and after) and GetDC are sync points of the chip's linear views
// (platform/helvar/helvar_model.h). Blt, and Lock of a video-memory surface, first
// let the chip consume every word queued in its FIFO, as the display
// driver's blits and locks serialise with the chip's drawing.
//
// Surfaces: the one primary (per DirectDraw object) takes the display's size
// and format, whatever the description asks. Off-screen plain surfaces (also
// a description with a size and no kind) take the description's RGB format
// or the display's; z-buffers are 16 or 32 bits. A surface asked for in
// neither memory goes to video memory, or system memory when that is full.
// New surfaces are zeroed.
//
// A display-mode change or platform::LoseDirectDrawSurfaces loses every
// surface: video memory is given back, and Lock, Blt and IsLost answer
// DDERR_SURFACELOST until Restore. Restore answers DDERR_WRONGMODE for a
// surface made in another mode than the current one; otherwise it takes new
// video memory (DDERR_OUTOFVIDEOMEMORY when there is none).
//
// Where this differs from DirectDraw:
// - Only the methods the driver calls work: DirectDrawCreate; the object's
//   QueryInterface, AddRef, Release, CreateClipper, CreateSurface, GetCaps,
//   GetDisplayMode, SetCooperativeLevel; the surface's QueryInterface,
//   AddRef, Release, Blt, GetCaps, GetClipper, GetPixelFormat,
//   GetSurfaceDesc, IsLost, Lock, Restore, SetClipper, Unlock; all of the
//   clipper's but Initialize. Every other method answers DDERR_UNSUPPORTED.
// - Blt copies (stretching by nearest pixels) and fills (DDBLT_COLORFILL,
//   DDBLT_DEPTHFILL); it takes no other flag than DDBLT_WAIT and DDBLT_ASYNC
//   (DDERR_UNSUPPORTED), converts no formats, ignores locks and runs at
//   once. With a clipper on the destination the destination rectangle is
//   cut to the clip list and the surface; without one it must lie inside the
//   surface. The source rectangle must lie inside the source.
// - A lock rectangle may be empty; several locks may be held at once, each
//   ended by Unlock with the address it gave (null ends a whole-surface lock).
// - A window clipper's clip list is the window's visible client area
//   (platform::VisibleClientRects); a hidden window has an empty list, which
//   GetClipList gives as a region of no rectangles. IsClipListChanged is
//   TRUE while the list differs from the one the clipper last handed out by
//   GetClipList (and before the first).
// - Releasing the DirectDraw object destroys its surfaces and clippers.
// - GetCaps takes blocks of 364 bytes only.

#include "platform/control.h"
#include "platform/display/display_internal.h"
#include "platform/helvar/helvar_model.h"
#include "platform/internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

using platform::detail::CurrentDisplayFormat;
using platform::detail::DisplayFormat;
using platform::detail::DisplayLock;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr IID IidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IidDirectDraw = {0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr IID IidSurface = {0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr IID IidClipper = {0x6C14DB85, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

// The comparison is over the raw 16 bytes; an IID has no padding, so equal identifiers have equal
// bytes.
bool SameIid(const IID& a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

// Works for any non-zero unit, not only powers of two: 2,049 with unit 2,048 gives 4,096, and
// 2,048 stays 2,048. The sum value + unit - 1 must fit in 32 bits, so callers bound the value
// first.
uint32_t RoundUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

// --- Heaps ---------------------------------------------------------------------------

struct Heap {
    // An address in the process, not an offset: the heap covers start up to but not including
    // start + size, and the keys of blocks are addresses of the same kind.
    FLATPTR start = 0;
    uint32_t size = 0;
    uint32_t budget = 0;  // the most bytes in use at once
    // The sum of the lengths in blocks, after rounding. Alloc and Free change both together, and
    // the budget is checked against this sum alone.
    uint32_t used = 0;
    // Start address to rounded length of each block in use. The map keeps them sorted by address,
    // which is what lets Alloc find the gaps in one walk.
    std::map<FLATPTR, uint32_t> blocks;

    // First fit: the walk moves a candidate address past each block until the gap before the next
    // block is large enough. With blocks at offsets 0 and 4,096, each 2,048 long, a request for
    // 2,000 bytes is rounded to 2,048, moves past the first block and lands at offset 2,048.
    // Returns 0 when nothing fits, and then changes nothing.
    FLATPTR Alloc(uint64_t bytes) {
        // The request is compared in 64 bits before it is narrowed, so a huge product of width and
        // height cannot wrap into a small block. Zero bytes are refused too, since an empty block
        // would share its address with the next one.
        if (bytes == 0 || bytes > size) return 0;
        const uint32_t length = RoundUp(static_cast<uint32_t>(bytes), HelvarBlockAlign);
        // Written as a subtraction because used + length could overflow. The first test keeps
        // budget - length from wrapping, and a budget set below what is already in use simply
        // refuses every request.
        if (length > budget || used > budget - length) return 0;
        FLATPTR at = start;
        for (const auto& block : blocks) {
            if (block.first - at >= length) break;
            at = block.first + block.second;
        }
        // Reached with a gap or with the space after the last block. In a gap the test passes
        // anyway; for the tail it is the real check against the end of the heap.
        if (start + size - at < length) return 0;
        blocks.emplace(at, length);
        used += length;
        return at;
    }

    // Takes only the exact start address that Alloc gave. An address inside a block, or one
    // already freed, returns false and leaves the count alone.
    bool Free(FLATPTR address) {
        auto it = blocks.find(address);
        if (it == blocks.end()) return false;
        used -= it->second;
        blocks.erase(it);
        return true;
    }
};

class DirectDrawObject;
class SurfaceObject;
class ClipperObject;

struct Globals {
    // The record handed out through every DirectDraw object's local part. HeapOf accepts a
    // caller's record only when it is this very one, so its address must stay fixed.
    DDRAWI_DIRECTDRAW_GBL gbl{};
    VIDMEM heapList[2]{};
    // Index 0 is local video memory and 1 is AGP memory, in step with heapList, which describes
    // the same ranges to the driver. Surfaces draw on heap 0 only.
    Heap heaps[2];
    bool nonLocal = true;
    bool failCreate = false;
    // Injected faults (platform::FailSurfaceLocks and the like).
    HRESULT lockFault = DD_OK;
    // How many coming Lock calls still fail with lockFault; each failed one takes one off, and 0
    // means no fault is pending. The restore pair below works the same way.
    int lockFaultCount = 0;
    HRESULT restoreFault = DD_OK;
    int restoreFaultCount = 0;
    bool growNextClipFetch = false;
    // These three lists hold what is alive across all DirectDraw objects. They are also how a
    // pointer from a caller is checked: Find looks it up here before anything is read through it.
    std::vector<DirectDrawObject*> objects;
    std::vector<SurfaceObject*> surfaces;
    std::vector<ClipperObject*> clippers;
};

DDPIXELFORMAT RgbFormat(int bits, DWORD red, DWORD green, DWORD blue) {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    // At 8 bits the pixels are palette indices, so the format carries the palette flag as well as
    // the RGB flag.
    f.dwFlags = bits == 8 ? (DDPF_RGB | DDPF_PALETTEINDEXED8) : DDPF_RGB;
    f.dwRGBBitCount = bits;
    f.dwRBitMask = red;
    f.dwGBitMask = green;
    f.dwBBitMask = blue;
    return f;
}

DDPIXELFORMAT DisplayPixelFormat(const DisplayFormat& mode) {
    return RgbFormat(mode.bits, mode.red, mode.green, mode.blue);
}

Globals& G();

// The driver-global record follows the display mode and the heap switch.
void RefreshGlobal(Globals& g) {
    // The record is passed in, not fetched with G(), because the first call comes while G() is
    // still building its static object, and entering G() again there would be undefined.
    const DisplayFormat mode = CurrentDisplayFormat();
    VIDMEMINFO& vmi = g.gbl.vmiData;
    vmi.fpPrimary = reinterpret_cast<FLATPTR>(platform::detail::ApertureMemory());
    vmi.dwDisplayWidth = mode.width;
    vmi.dwDisplayHeight = mode.height;
    // The row length is the chip's fixed one in every mode, so it does not follow the display
    // width.
    vmi.lDisplayPitch = HelvarRowBytes;
    vmi.ddpfDisplay = DisplayPixelFormat(mode);
    vmi.dwOffscreenAlign = vmi.dwZBufferAlign = vmi.dwTextureAlign = vmi.dwAlphaAlign = HelvarBlockAlign;
    // Switching heap 1 off only lowers this count. HeapOf reads it and then refuses index 1, while
    // the blocks already recorded in that heap stay in its map.
    vmi.dwNumHeaps = g.nonLocal ? 2 : 1;
    vmi.pvmList = g.heapList;
}

// Builds the state on the first call and returns the same object from then on. It is never
// deleted, so references to it and the address of gbl stay valid until the process ends.
Globals& G() {
    static Globals* globals = [] {
        auto* g = new Globals;
        // Heap 0 lies inside the aperture, HelvarLocalHeapStart bytes after the primary surface's
        // first byte. This is why subtracting the aperture address from a surface's memory gives
        // its offset in video memory.
        g->heaps[0].start = reinterpret_cast<FLATPTR>(platform::detail::ApertureMemory()) + HelvarLocalHeapStart;
        g->heaps[0].size = HelvarVideoMemoryBytes - HelvarLocalHeapStart;
        g->heaps[1].start = reinterpret_cast<FLATPTR>(platform::detail::AgpMemory());
        g->heaps[1].size = HelvarAgpBytes;
        for (int i = 0; i < 2; ++i) {
            g->heaps[i].budget = g->heaps[i].size;
            g->heapList[i].dwFlags = VIDMEM_ISLINEAR | (i == 1 ? VIDMEM_ISNONLOCAL : 0);
            g->heapList[i].fpStart = g->heaps[i].start;
            // The end address is inclusive, the last byte of the heap, unlike the exclusive bounds
            // used for rectangles and in VideoSurfaceBounds.
            g->heapList[i].fpEnd = g->heaps[i].start + g->heaps[i].size - 1;
        }
        g->gbl.dwRefCnt = 1;
        RefreshGlobal(*g);
        return g;
    }();
    return *globals;
}

// Looks an interface pointer up by address alone and never reads through it, so a stale or foreign
// pointer gives null instead of a crash. The cast matters because the lists hold object pointers
// while callers hold interface pointers.
template <class T, class Interface>
T* Find(const std::vector<T*>& list, Interface* pointer) {
    for (T* item : list)
        if (static_cast<Interface*>(item) == pointer) return item;
    return nullptr;
}

// Only takes the pointer out of the list; deleting the object is left to the caller. An item that
// is not in the list leaves it as it was.
template <class T>
void Remove(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Equal edges pass here, so an empty rectangle is well formed and only an inverted one is refused.
// IsEmpty is wider: it is true for inverted rectangles too.
bool WellFormed(const RECT& r) { return r.left <= r.right && r.top <= r.bottom; }
bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Rectangles that do not meet give an inverted result: 0..10 and 20..30 across give left 20 and
// right 10. Callers have to test the result with IsEmpty before using its size.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// The order of the rectangles counts, so the same area listed in another order is a different
// list. The test for empty keeps memcmp from being given the null data pointer an empty vector may
// have.
bool SameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(RECT)) == 0);
}

// QueryInterface and AddRef of an interface with one identifier beside
// IUnknown's; Release stays with each object.
template <typename Interface, const GUID& Iid>
class CountedObject : public Interface {
   public:
    // The result pointer is cleared before the identifier is looked at, so a caller that ignores
    // E_NOINTERFACE finds null. On success the caller owns one more reference. The lock is
    // recursive, so methods holding it may call others that take it again.
    HRESULT WINAPI QueryInterface(REFIID iid, void** object) override {
        Guard guard(DisplayLock());
        if (!object) return DDERR_INVALIDPARAMS;
        *object = nullptr;
        if (!SameIid(iid, IidUnknown) && !SameIid(iid, Iid)) return E_NOINTERFACE;
        ++refs;
        *object = static_cast<Interface*>(this);
        return DD_OK;
    }
    ULONG WINAPI AddRef() override {
        Guard guard(DisplayLock());
        return ++refs;
    }

    // Starts at 1 for the reference the creator receives. Surfaces also raise a clipper's count
    // directly while it is attached to them.
    ULONG refs = 1;
};

// --- Clipper ---------------------------------------------------------------------------

class ClipperObject final : public CountedObject<IDirectDrawClipper, IidClipper> {
   public:
    // The owner is a plain pointer without a reference. It cannot dangle, because the last Release
    // of the DirectDraw object destroys its clippers first.
    explicit ClipperObject(DirectDrawObject* o) : owner(o) {}

    ULONG WINAPI Release() override;

    // Meant to be called twice: with null data it only stores the size needed, then with a buffer
    // it fills it. The size is a 32-byte header plus 16 bytes per rectangle, so two rectangles
    // need 64 bytes. The optional rectangle cuts the list, and pieces it leaves empty are dropped.
    HRESULT WINAPI GetClipList(LPRECT rect, RGNDATA* data, LPDWORD size) override {
        Guard guard(DisplayLock());
        if (!size) return DDERR_INVALIDPARAMS;
        std::vector<RECT> full;
        if (!CurrentList(&full)) return DDERR_NOCLIPLIST;
        std::vector<RECT> list;
        for (const RECT& r : full) {
            RECT piece = rect ? Intersect(r, *rect) : r;
            if (!IsEmpty(piece)) list.push_back(piece);
        }
        const DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + list.size() * sizeof(RECT));
        if (!data) {
            *size = needed;
            return DD_OK;
        }
        // Comes after the size query has returned, so only a real fetch uses the fault up. It
        // fails even when the buffer is large enough and asks for room for one more rectangle,
        // which drives the caller's retry path once.
        if (G().growNextClipFetch) {
            // As if a window moved between the size query and this fetch.
            G().growNextClipFetch = false;
            *size = needed + sizeof(RECT);
            return DDERR_REGIONTOOSMALL;
        }
        // The size needed is written back with the error, so the caller can enlarge its buffer and
        // call again without a separate query.
        if (*size < needed) {
            *size = needed;
            return DDERR_REGIONTOOSMALL;
        }
        RGNDATAHEADER header{};
        header.dwSize = sizeof header;
        header.iType = RDH_RECTANGLES;
        header.nCount = static_cast<DWORD>(list.size());
        header.nRgnSize = static_cast<DWORD>(list.size() * sizeof(RECT));
        // With no rectangles the bounds keep the zeros of the header; list[0] exists only inside
        // this branch.
        if (!list.empty()) {
            header.rcBound = list[0];
            for (const RECT& r : list) {
                header.rcBound.left = std::min(header.rcBound.left, r.left);
                header.rcBound.top = std::min(header.rcBound.top, r.top);
                header.rcBound.right = std::max(header.rcBound.right, r.right);
                header.rcBound.bottom = std::max(header.rcBound.bottom, r.bottom);
            }
        }
        std::memcpy(&data->rdh, &header, sizeof header);
        if (!list.empty()) std::memcpy(data->Buffer, list.data(), list.size() * sizeof(RECT));
        // The whole list is remembered, not the part cut to the caller's rectangle.
        // IsClipListChanged compares whole lists, so storing the cut one would report a change
        // that never happened.
        reported = full;
        everReported = true;
        return DD_OK;
    }
    HRESULT WINAPI GetHWnd(HWND* out) override {
        Guard guard(DisplayLock());
        if (!out) return DDERR_INVALIDPARAMS;
        *out = window;
        return DD_OK;
    }
    HRESULT WINAPI Initialize(LPDIRECTDRAW, DWORD) override { return DDERR_ALREADYINITIALIZED; }
    // A clipper with no list at all counts as changed and the call still succeeds; the missing
    // list shows up as an error only in GetClipList or Blt.
    HRESULT WINAPI IsClipListChanged(BOOL* changed) override {
        Guard guard(DisplayLock());
        if (!changed) return DDERR_INVALIDPARAMS;
        std::vector<RECT> now;
        const bool known = CurrentList(&now);
        *changed = (!everReported || !known || !SameRects(now, reported)) ? TRUE : FALSE;
        return DD_OK;
    }
    // Refused while a window is set, since the window then supplies the list. Null data removes
    // the explicit list, which differs from a list of no rectangles: the first makes CurrentList
    // fail, the second clips everything away.
    HRESULT WINAPI SetClipList(RGNDATA* data, DWORD) override {
        Guard guard(DisplayLock());
        if (window) return DDERR_CLIPPERISUSINGHWND;
        list.clear();
        hasList = data != nullptr;
        if (data) {
            RGNDATAHEADER header;
            std::memcpy(&header, &data->rdh, sizeof header);
            // Bounds the memory taken for a count that comes straight from the caller: 0x100000
            // rectangles of 16 bytes are 16 MB.
            if (header.nCount > 0x100000) return DDERR_INVALIDPARAMS;
            list.resize(header.nCount);
            if (header.nCount) std::memcpy(list.data(), data->Buffer, header.nCount * sizeof(RECT));
        }
        // Forgets the last hand-out, so the next IsClipListChanged answers TRUE even when the new
        // list equals the old one.
        everReported = false;
        return DD_OK;
    }
    // A null window detaches the current one, and the clipper falls back to the list last given to
    // SetClipList, if there was one. That list is kept while a window is set.
    HRESULT WINAPI SetHWnd(DWORD, HWND w) override {
        Guard guard(DisplayLock());
        if (w && !IsWindow(w)) return DDERR_INVALIDPARAMS;
        window = w;
        everReported = false;
        return DD_OK;
    }

    // The clip list in screen coordinates; false when there is none.
    bool CurrentList(std::vector<RECT>* out) const {
        // The window goes before the explicit list. Its visible area is asked for anew on each
        // call, so a moved or covered window is noticed without any notification.
        if (window) return platform::VisibleClientRects(window, out);
        if (!hasList) return false;
        *out = list;
        return true;
    }

    DirectDrawObject* owner;
    HWND window = nullptr;
    bool hasList = false;
    std::vector<RECT> list;
    std::vector<RECT> reported;
    bool everReported = false;
};

// --- Surface ---------------------------------------------------------------------------

class SurfaceObject final : public CountedObject<IDirectDrawSurface, IidSurface> {
   public:
    explicit SurfaceObject(DirectDrawObject* o) : owner(o) {}

    ULONG WINAPI Release() override;

    HRESULT WINAPI AddAttachedSurface(LPDIRECTDRAWSURFACE) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI AddOverlayDirtyRect(LPRECT) override { return DDERR_UNSUPPORTED; }
    // The chip first consumes its queue and the views are brought up to date, so the blit sees
    // earlier drawing; the second sync makes the blit's own result visible to the chip's views.
    // Both happen whether or not Blit accepts the arguments.
    HRESULT WINAPI Blt(LPRECT destRect, LPDIRECTDRAWSURFACE source, LPRECT sourceRect, DWORD flags,
                       LPDDBLTFX fx) override {
        Guard guard(DisplayLock());
        platform::detail::ChipFinishQueued();
        platform::SyncChipViews();
        // The range announced is the whole destination surface, not just the rectangle, and it
        // must be announced before Blit writes. A lost surface has no memory and a system-memory
        // one is outside the aperture, so neither has an offset to give.
        if (video && memory)
            platform::detail::ChipVideoMemoryWriting(static_cast<uint32_t>(memory - platform::detail::ApertureMemory()),
                                                     static_cast<uint32_t>(pitch * height));
        const HRESULT result = Blit(destRect, source, sourceRect, flags, fx);
        platform::SyncChipViews();
        return result;
    }
    HRESULT WINAPI BltBatch(LPDDBLTBATCH, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI BltFast(DWORD, DWORD, LPDIRECTDRAWSURFACE, LPRECT, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI DeleteAttachedSurface(DWORD, LPDIRECTDRAWSURFACE) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI EnumAttachedSurfaces(LPVOID, LPDDENUMSURFACESCALLBACK) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI EnumOverlayZOrders(DWORD, LPVOID, LPDDENUMSURFACESCALLBACK) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI Flip(LPDIRECTDRAWSURFACE, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetAttachedSurface(LPDDSCAPS, LPDIRECTDRAWSURFACE*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetBltStatus(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetCaps(LPDDSCAPS out) override {
        Guard guard(DisplayLock());
        if (!out) return DDERR_INVALIDPARAMS;
        out->dwCaps = caps;
        return DD_OK;
    }
    // Without a clipper the result pointer is still written, as null, beside the error. On success
    // the caller gets its own reference and has to release it.
    HRESULT WINAPI GetClipper(LPDIRECTDRAWCLIPPER* out) override {
        Guard guard(DisplayLock());
        if (!out) return DDERR_INVALIDPARAMS;
        *out = clipper;
        if (!clipper) return DDERR_NOCLIPPERATTACHED;
        ++clipper->refs;
        return DD_OK;
    }
    HRESULT WINAPI GetColorKey(DWORD, LPDDCOLORKEY) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetDC(HDC*) override {
        // The sync is done although the call itself is refused.
        platform::SyncChipViews();
        return DDERR_UNSUPPORTED;
    }
    HRESULT WINAPI GetFlipStatus(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetOverlayPosition(LPLONG, LPLONG) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetPalette(LPDIRECTDRAWPALETTE*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetPixelFormat(LPDDPIXELFORMAT out) override {
        Guard guard(DisplayLock());
        // The caller must set dwSize before the call; any other size is refused rather than
        // written over. The descriptor calls below keep the same rule.
        if (!out || out->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
        *out = format;
        return DD_OK;
    }
    HRESULT WINAPI GetSurfaceDesc(LPDDSURFACEDESC desc) override {
        Guard guard(DisplayLock());
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        Describe(desc);
        return DD_OK;
    }
    HRESULT WINAPI Initialize(LPDIRECTDRAW, LPDDSURFACEDESC) override { return DDERR_ALREADYINITIALIZED; }
    HRESULT WINAPI IsLost() override {
        Guard guard(DisplayLock());
        return lost ? DDERR_SURFACELOST : DD_OK;
    }
    // The queue and the views are brought up to date before any argument is checked, so even a
    // refused lock is a sync point. Neither the flags nor the event handle has an effect.
    HRESULT WINAPI Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD, HANDLE) override {
        Guard guard(DisplayLock());
        if (video) platform::detail::ChipFinishQueued();
        platform::SyncChipViews();
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        // The injected fault goes before the test for a lost surface, so it can hit a healthy one.
        // A malformed descriptor has been refused above and does not use the fault up.
        if (G().lockFaultCount > 0) {
            --G().lockFaultCount;
            return G().lockFault;
        }
        if (lost) return DDERR_SURFACELOST;
        if (rect && !InsideSurface(*rect)) return DDERR_INVALIDRECT;
        uint8_t* address = rect ? Pixel(rect->left, rect->top) : memory;
        // One record per lock, because several may be held at once. Whole-surface locks are
        // marked, since only those can be ended by Unlock with null.
        locks.push_back({address, rect == nullptr});
        // Describe clears the entire descriptor, so the address and its flag have to be added
        // afterwards.
        Describe(desc);
        desc->dwFlags |= DDSD_LPSURFACE;
        desc->lpSurface = address;
        // The primary and system-memory surfaces leave the descriptors alone. For the others the
        // most recent lock wins: the depth descriptor follows the last z-buffer locked, the back
        // descriptor the last plain surface.
        if (video && !primary) {
            const uint32_t offset = static_cast<uint32_t>(memory - platform::detail::ApertureMemory());
            const uint32_t units = static_cast<uint32_t>(pitch) / HelvarPitchAlign;
            // The offset fills the low bits, with the pitch above it in units of HelvarPitchAlign.
            // A 640-pixel row at 16 bits is 1,280 bytes, which makes 10 units of 128.
            const uint32_t value =
                offset | units << HelvarDescriptorPitchShift | (bytes == 4 ? HelvarDescriptor32Bit : 0);
            platform::detail::WriteChipDescriptor(depth ? HelvarDepthDescriptor : HelvarBackDescriptor, value);
        }
        return DD_OK;
    }
    HRESULT WINAPI ReleaseDC(HDC) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI Restore() override;
    HRESULT WINAPI SetClipper(LPDIRECTDRAWCLIPPER pointer) override;
    HRESULT WINAPI SetColorKey(DWORD, LPDDCOLORKEY) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI SetOverlayPosition(LONG, LONG) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI SetPalette(LPDIRECTDRAWPALETTE) override { return DDERR_UNSUPPORTED; }
    // Ends one lock per call, the first whose record matches: by address when one is given,
    // otherwise the first whole-surface lock. Only addresses are compared and nothing is read
    // through them, so it also works on a surface that was lost while locked.
    HRESULT WINAPI Unlock(LPVOID data) override {
        Guard guard(DisplayLock());
        platform::SyncChipViews();
        for (auto it = locks.begin(); it != locks.end(); ++it) {
            if (data ? it->address == data : it->whole) {
                locks.erase(it);
                return DD_OK;
            }
        }
        return DDERR_NOTLOCKED;
    }
    HRESULT WINAPI UpdateOverlay(LPRECT, LPDIRECTDRAWSURFACE, LPRECT, DWORD, LPDDOVERLAYFX) override {
        return DDERR_UNSUPPORTED;
    }
    HRESULT WINAPI UpdateOverlayDisplay(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI UpdateOverlayZOrder(DWORD, LPDIRECTDRAWSURFACE) override { return DDERR_UNSUPPORTED; }

    // Overwrites the caller's whole structure, with lpSurface left null; Lock adds the address.
    // For a surface in system memory the pitch is the tighter one Allocate chose, so callers must
    // use it and not work it out from the width.
    void Describe(LPDDSURFACEDESC desc) const {
        std::memset(desc, 0, sizeof *desc);
        desc->dwSize = sizeof *desc;
        desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
        desc->dwWidth = width;
        desc->dwHeight = height;
        desc->lPitch = pitch;
        if (depth) {
            desc->dwFlags |= DDSD_ZBUFFERBITDEPTH;
            desc->dwZBufferBitDepth = format.dwZBufferBitDepth;
        }
        desc->ddpfPixelFormat = format;
        desc->ddsCaps.dwCaps = caps;
    }

    // Right and bottom are exclusive, so 0, 0, width, height is the whole surface. Empty
    // rectangles pass, even one lying on the right or bottom edge.
    bool InsideSurface(const RECT& r) const {
        return WellFormed(r) && r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
    }
    // Does no checks: the point must be inside the surface and memory must not be null. The
    // largest surface made here, 16,384 rows of 65,536 bytes, reaches 1 GiB, so the products fit
    // in a LONG.
    uint8_t* Pixel(LONG x, LONG y) const { return memory + y * pitch + x * bytes; }

    // Takes the surface's memory: video memory, else system memory when allowed.
    HRESULT Allocate(bool videoAllowed, bool systemAllowed) {
        // Multiplied in 64 bits, the width Heap::Alloc takes. On entry the pitch is the one
        // rounded for video memory.
        const uint64_t size = static_cast<uint64_t>(pitch) * height;
        if (videoAllowed && pitch <= static_cast<LONG>(HelvarMaxPitch)) {
            Globals& g = G();
            if (FLATPTR block = g.heaps[0].Alloc(size)) {
                video = true;
                memory = reinterpret_cast<uint8_t*>(block);
                std::memset(memory, 0, size);
                return DD_OK;
            }
        }
        // With system memory not allowed, a row too long for the chip and a full heap give the
        // same error. Nothing is held at this point, so the caller can just delete the surface.
        if (!systemAllowed) return DDERR_OUTOFVIDEOMEMORY;
        // The pitch is worked out again, as system memory needs no chip alignment: 101 pixels of 2
        // bytes are 202 bytes and get a row of 204 here instead of 256.
        pitch = static_cast<LONG>(RoundUp(width * bytes, 4));
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding to
        // 64.
        const size_t length = RoundUp(static_cast<uint32_t>(pitch) * height, 64);
        system = static_cast<uint8_t*>(std::aligned_alloc(64, length));
        if (!system) return DDERR_OUTOFMEMORY;
        std::memset(system, 0, length);
        video = false;
        // Both pointers name the same block: memory is what drawing uses, system is what Destroy
        // frees. For video surfaces system stays null.
        memory = system;
        return DD_OK;
    }

    // Gives back video memory; a lost surface keeps nothing there.
    void DropVideoMemory() {
        // The primary is left out because its memory is the screen itself and never came from the
        // heap. The video flag stays set while memory becomes null, and that pair is how Restore
        // knows it must allocate again.
        if (video && memory && !primary) {
            G().heaps[0].Free(reinterpret_cast<FLATPTR>(memory));
            memory = nullptr;
        }
    }

    HRESULT Blit(LPRECT destRect, LPDIRECTDRAWSURFACE source, LPRECT sourceRect, DWORD flags, LPDDBLTFX fx);
    void Destroy();

    // What Unlock needs to find a lock again: the address handed out, and whether it covered the
    // whole surface.
    struct LockRecord {
        uint8_t* address;
        bool whole;
    };

    DirectDrawObject* owner;
    DWORD caps = 0;
    bool primary = false;
    bool depth = false;
    bool video = false;
    // Set by a mode change or LoseDirectDrawSurfaces and cleared only by Restore. It applies to
    // system-memory surfaces as well, though those keep their memory and contents.
    bool lost = false;
    LONG width = 0, height = 0, pitch = 0;
    int bytes = 0;
    DDPIXELFORMAT format{};
    // Null on a video-memory surface that has been lost, so code using it must test lost or memory
    // first.
    uint8_t* memory = nullptr;
    uint8_t* system = nullptr;
    // The display mode at creation. Restore compares the current mode with it and never updates
    // it, so a surface can come back only in its own mode.
    DisplayFormat madeIn{};
    // Counted: SetClipper takes a reference and Destroy gives it back. It may belong to another
    // DirectDraw object, whose end clears this pointer through DestroyClipper.
    ClipperObject* clipper = nullptr;
    std::vector<LockRecord> locks;
};

// --- DirectDraw object -----------------------------------------------------------------

class DirectDrawObject final : public IDirectDraw {
   public:
    // The record is wired up so that a driver can go from the interface pointer through lpLcl to
    // the shared global record. lpLcl points into the object itself, so the object must not be
    // copied or moved.
    DirectDrawObject() : lpLcl(&local), lpLink(nullptr), dwIntRefCnt(1) {
        local.lpGbl = &G().gbl;
        local.dwLocalRefCnt = 1;
        local.dwProcessId = GetCurrentProcessId();
    }

    // Counts in dwIntRefCnt rather than through CountedObject, since the count has to sit at a
    // fixed place in the interface record.
    HRESULT WINAPI QueryInterface(REFIID iid, void** object) override {
        Guard guard(DisplayLock());
        if (!object) return DDERR_INVALIDPARAMS;
        *object = nullptr;
        if (!SameIid(iid, IidUnknown) && !SameIid(iid, IidDirectDraw)) return E_NOINTERFACE;
        ++dwIntRefCnt;
        *object = static_cast<IDirectDraw*>(this);
        return DD_OK;
    }
    ULONG WINAPI AddRef() override {
        Guard guard(DisplayLock());
        return ++dwIntRefCnt;
    }
    // The last release destroys surfaces and clippers whatever their own counts are, so pointers
    // to them held elsewhere end here too. Both loops stop because Destroy and DestroyClipper take
    // their object out of the list. Surfaces go first and give back their clipper references on
    // the way.
    ULONG WINAPI Release() override {
        Guard guard(DisplayLock());
        if (--dwIntRefCnt) return dwIntRefCnt;
        while (!surfaces.empty()) surfaces.back()->Destroy();
        while (!clippers.empty()) DestroyClipper(clippers.back());
        Remove(G().objects, this);
        delete this;
        return 0;
    }

    HRESULT WINAPI Compact() override { return DDERR_UNSUPPORTED; }
    // The new clipper goes into two lists: the object's, for destruction at the last Release, and
    // the global one, where SetClipper looks pointers up.
    HRESULT WINAPI CreateClipper(DWORD, LPDIRECTDRAWCLIPPER* out, IUnknown* outer) override {
        Guard guard(DisplayLock());
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* clipper = new ClipperObject(this);
        clippers.push_back(clipper);
        G().clippers.push_back(clipper);
        *out = clipper;
        return DD_OK;
    }
    HRESULT WINAPI CreatePalette(DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE*, IUnknown*) override {
        return DDERR_UNSUPPORTED;
    }
    HRESULT WINAPI CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* out, IUnknown* outer) override;
    HRESULT WINAPI DuplicateSurface(LPDIRECTDRAWSURFACE, LPDIRECTDRAWSURFACE*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI EnumDisplayModes(DWORD, LPDDSURFACEDESC, LPVOID, LPDDENUMMODESCALLBACK) override {
        return DDERR_UNSUPPORTED;
    }
    HRESULT WINAPI EnumSurfaces(DWORD, LPDDSURFACEDESC, LPVOID, LPDDENUMSURFACESCALLBACK) override {
        return DDERR_UNSUPPORTED;
    }
    HRESULT WINAPI FlipToGDISurface() override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) override {
        Guard guard(DisplayLock());
        if (!driverCaps && !emulationCaps) return DDERR_INVALIDPARAMS;
        // Both sizes are checked before either block is written, so a bad second block leaves the
        // first untouched. Either pointer alone may be null.
        if ((driverCaps && driverCaps->dwSize != sizeof(DDCAPS)) ||
            (emulationCaps && emulationCaps->dwSize != sizeof(DDCAPS)))
            return DDERR_INVALIDPARAMS;
        Globals& g = G();
        if (driverCaps) {
            std::memset(driverCaps, 0, sizeof *driverCaps);
            driverCaps->dwSize = sizeof *driverCaps;
            driverCaps->dwCaps = DDCAPS_3D | DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_BLTDEPTHFILL | DDCAPS_ZBLTS;
            driverCaps->dwCaps2 = g.nonLocal ? DDCAPS2_NONLOCALVIDMEM : 0;
            driverCaps->dwZBufferBitDepths = DDBD_16 | DDBD_32;
            const Heap& local = g.heaps[0];
            driverCaps->dwVidMemTotal = local.size;
            // The budget can be set above the heap's size or below what is in use. The minimum
            // covers the first case and the comparison the second: a budget of 4 MB with 6 MB in
            // use reports 0 instead of wrapping to a huge number.
            const uint32_t limit = std::min(local.budget, local.size);
            driverCaps->dwVidMemFree = limit > local.used ? limit - local.used : 0;
            driverCaps->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY |
                                         DDSCAPS_LOCALVIDMEM | DDSCAPS_ZBUFFER | DDSCAPS_3DDEVICE |
                                         (g.nonLocal ? DDSCAPS_NONLOCALVIDMEM : 0);
        }
        if (emulationCaps) {
            std::memset(emulationCaps, 0, sizeof *emulationCaps);
            emulationCaps->dwSize = sizeof *emulationCaps;
            emulationCaps->dwCaps = DDCAPS_BLT | DDCAPS_BLTCOLORFILL;
            emulationCaps->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        }
        return DD_OK;
    }
    HRESULT WINAPI GetDisplayMode(LPDDSURFACEDESC desc) override {
        Guard guard(DisplayLock());
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        const DisplayFormat mode = CurrentDisplayFormat();
        std::memset(desc, 0, sizeof *desc);
        desc->dwSize = sizeof *desc;
        desc->dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
        desc->dwWidth = mode.width;
        desc->dwHeight = mode.height;
        desc->lPitch = HelvarRowBytes;
        desc->dwRefreshRate = 60;
        desc->ddpfPixelFormat = DisplayPixelFormat(mode);
        return DD_OK;
    }
    HRESULT WINAPI GetFourCCCodes(LPDWORD, LPDWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetGDISurface(LPDIRECTDRAWSURFACE*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetMonitorFrequency(LPDWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetScanLine(LPDWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetVerticalBlankStatus(LPBOOL) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI Initialize(GUID*) override { return DDERR_ALREADYINITIALIZED; }
    HRESULT WINAPI RestoreDisplayMode() override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI SetCooperativeLevel(HWND w, DWORD flags) override {
        Guard guard(DisplayLock());
        const bool normal = flags & DDSCL_NORMAL;
        const bool exclusive = flags & DDSCL_EXCLUSIVE;
        const bool fullScreen = flags & DDSCL_FULLSCREEN;
        // Leaves two combinations: normal alone, or exclusive together with full screen. Normal
        // with full screen fails the second test, and neither or both of normal and exclusive fail
        // the first. Other flag bits are not looked at.
        if (normal == exclusive || fullScreen != exclusive) return DDERR_INVALIDPARAMS;
        // Exclusive mode needs a window; normal mode may go without one, but a window that is
        // given must exist.
        if ((exclusive && !w) || (w && !IsWindow(w))) return DDERR_INVALIDPARAMS;
        // CreateSurface refuses to work until this is set, and nothing clears it again.
        levelSet = true;
        level = flags;
        window = w;
        return DD_OK;
    }
    HRESULT WINAPI SetDisplayMode(DWORD, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI WaitForVerticalBlank(DWORD, HANDLE) override { return DDERR_UNSUPPORTED; }

    // Clears the clipper from the surfaces of every DirectDraw object, not only the owner's,
    // because SetClipper accepts any live clipper. Without that sweep, a clipper destroyed with
    // its owner while still attached would leave dangling pointers.
    void DestroyClipper(ClipperObject* clipper) {
        Globals& g = G();
        for (SurfaceObject* s : g.surfaces)
            if (s->clipper == clipper) s->clipper = nullptr;
        Remove(clippers, clipper);
        Remove(g.clippers, clipper);
        delete clipper;
    }

    // The interface record: these three words follow the method-table pointer.
    DDRAWI_DIRECTDRAW_LCL* lpLcl;
    DDRAWI_DIRECTDRAW_INT* lpLink;
    DWORD dwIntRefCnt;

    DDRAWI_DIRECTDRAW_LCL local{};
    bool levelSet = false;
    DWORD level = 0;
    HWND window = nullptr;
    // The one primary surface, or null. Destroy clears it, after which a new primary can be
    // created.
    SurfaceObject* primary = nullptr;
    std::vector<SurfaceObject*> surfaces;
    std::vector<ClipperObject*> clippers;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Callers read an IDirectDraw pointer as this record, so the three words must come directly after
// the method-table pointer and in this order. A data member added before them stops the build
// here.
static_assert(offsetof(DirectDrawObject, lpLcl) == offsetof(DDRAWI_DIRECTDRAW_INT, lpLcl) &&
                  offsetof(DirectDrawObject, lpLink) == offsetof(DDRAWI_DIRECTDRAW_INT, lpLink) &&
                  offsetof(DirectDrawObject, dwIntRefCnt) == offsetof(DDRAWI_DIRECTDRAW_INT, dwIntRefCnt),
              "an IDirectDraw pointer names a DDRAWI_DIRECTDRAW_INT");
#pragma GCC diagnostic pop

// Defined down here because it needs the full DirectDrawObject. The object is gone once the count
// reaches 0, so nothing may touch it after DestroyClipper.
ULONG WINAPI ClipperObject::Release() {
    Guard guard(DisplayLock());
    if (--refs) return refs;
    owner->DestroyClipper(this);
    return 0;
}

// Unhooks the surface from everything that names it, then deletes it. Each step copes with what
// may be missing: a lost surface has no video memory to return, a video surface passes null to
// free, and the primary's memory is left alone.
void SurfaceObject::Destroy() {
    Globals& g = G();
    DropVideoMemory();
    std::free(system);
    if (clipper && --clipper->refs == 0) clipper->owner->DestroyClipper(clipper);
    if (owner->primary == this) owner->primary = nullptr;
    Remove(owner->surfaces, this);
    Remove(g.surfaces, this);
    delete this;
}

ULONG WINAPI SurfaceObject::Release() {
    Guard guard(DisplayLock());
    if (--refs) return refs;
    Destroy();
    return 0;
}

// The pointer is looked up before it is used, and an unknown one leaves the current clipper
// attached. Null only detaches.
HRESULT WINAPI SurfaceObject::SetClipper(LPDIRECTDRAWCLIPPER pointer) {
    Guard guard(DisplayLock());
    ClipperObject* next = nullptr;
    if (pointer) {
        next = Find(G().clippers, pointer);
        if (!next) return DDERR_INVALIDOBJECT;
        // The new reference is taken before the old one is dropped. Setting the clipper that is
        // already attached thus goes up and back down, and the count cannot touch 0 in between.
        ++next->refs;
    }
    ClipperObject* previous = clipper;
    clipper = next;
    if (previous && --previous->refs == 0) previous->owner->DestroyClipper(previous);
    return DD_OK;
}

HRESULT WINAPI SurfaceObject::Restore() {
    Guard guard(DisplayLock());
    // Tested before the lost flag, so an injected error is returned even for a surface that needs
    // no restoring.
    if (G().restoreFaultCount > 0) {
        --G().restoreFaultCount;
        return G().restoreFault;
    }
    if (!lost) return DD_OK;
    const DisplayFormat now = CurrentDisplayFormat();
    if (now.width != madeIn.width || now.height != madeIn.height || now.bits != madeIn.bits) return DDERR_WRONGMODE;
    // Only a video-memory surface that lost its block needs a new one. The primary and
    // system-memory surfaces still have their memory and just get the flag cleared, with their
    // contents kept.
    if (video && !memory) {
        FLATPTR block = G().heaps[0].Alloc(static_cast<uint64_t>(pitch) * height);
        // The lost flag is still set here, so Restore can be tried again once memory is free. The
        // pitch is unchanged either way, but the address may be a new one.
        if (!block) return DDERR_OUTOFVIDEOMEMORY;
        memory = reinterpret_cast<uint8_t*>(block);
        std::memset(memory, 0, static_cast<size_t>(pitch) * height);
    }
    lost = false;
    return DD_OK;
}

// A row of count elements of value, each its low Bytes bytes; the fixed
// width lets every store be one move, and whole rows go as 64-bit words.
template <int Bytes>
void FillRowOf(uint8_t* at, LONG count, uint32_t value) {
    // Three-byte elements do not divide a 64-bit word evenly, so they are stored one by one,
    // lowest byte first: 0x112233 becomes 33 22 11 in memory.
    if constexpr (Bytes == 3) {
        for (LONG i = 0; i < count; ++i, at += 3) {
            const uint16_t low = uint16_t(value);
            std::memcpy(at, &low, 2);
            at[2] = uint8_t(value >> 16);
        }
    } else {
        using Element = std::conditional_t<Bytes == 1, uint8_t, std::conditional_t<Bytes == 2, uint16_t, uint32_t>>;
        const Element element = Element(value);
        constexpr int PerWord = 8 / Bytes;
        uint64_t word = 0;
        // Repeats the element across the word: with 2 bytes, 0x1234 becomes 0x1234123412341234.
        for (int k = 0; k < PerWord; ++k) word |= uint64_t(element) << (8 * Bytes * k);
        LONG i = 0;
        // Whole words first, single elements for the rest: 10 elements of 2 bytes are two words of
        // four and then two singles. memcpy lets the row start at any address.
        for (; i + PerWord <= count; i += PerWord) std::memcpy(at + i * Bytes, &word, 8);
        for (; i < count; ++i) std::memcpy(at + i * Bytes, &element, Bytes);
    }
}

// Turns the element size known at run time into the fixed one of the template. Sizes other than 1,
// 2 and 3 are filled as 4 bytes.
void FillRow(uint8_t* at, LONG count, uint32_t value, int bytes) {
    switch (bytes) {
        case 1: FillRowOf<1>(at, count, value); break;
        case 2: FillRowOf<2>(at, count, value); break;
        case 3: FillRowOf<3>(at, count, value); break;
        default: FillRowOf<4>(at, count, value); break;
    }
}

// Every check that can fail comes before the first write, so a refused blit leaves the destination
// as it was. The order is flags, source, lost surfaces, rectangles, formats and clip list; then
// comes either the fill or the copy. Blt calls it with the lock held.
HRESULT SurfaceObject::Blit(LPRECT destRect, LPDIRECTDRAWSURFACE source, LPRECT sourceRect, DWORD flags,
                            LPDDBLTFX fx) {
    if (flags & ~(DDBLT_WAIT | DDBLT_ASYNC | DDBLT_COLORFILL | DDBLT_DEPTHFILL)) return DDERR_UNSUPPORTED;
    const DWORD fill = flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL);
    if (fill == (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) return DDERR_INVALIDPARAMS;
    if (fill && (!fx || fx->dwSize != sizeof(DDBLTFX))) return DDERR_INVALIDPARAMS;
    if ((fill & DDBLT_DEPTHFILL) && !depth) return DDERR_INVALIDPARAMS;
    SurfaceObject* from = nullptr;
    if (!fill) {
        if (!source) return DDERR_INVALIDPARAMS;
        from = Find(G().surfaces, source);
        if (!from) return DDERR_INVALIDOBJECT;
    }
    // Has to come before any use of Pixel, because a lost video-memory surface has a null memory
    // pointer.
    if (lost || (from && from->lost)) return DDERR_SURFACELOST;

    const RECT whole{0, 0, width, height};
    const RECT d = destRect ? *destRect : whole;
    // With a clipper the rectangle may reach outside the surface, as the pieces are cut below;
    // without one nothing would cut it, so it must fit.
    if (!WellFormed(d) || (!clipper && !InsideSurface(d))) return DDERR_INVALIDRECT;
    RECT s{};
    if (from) {
        s = sourceRect ? *sourceRect : RECT{0, 0, from->width, from->height};
        if (!from->InsideSurface(s)) return DDERR_INVALIDRECT;
        // Only the element size and the kind are compared, not the colour masks. Two 16-bit
        // formats with different masks are copied bit for bit.
        if (from->bytes != bytes || from->depth != depth) return DDERR_INVALIDPIXELFORMAT;
    }

    std::vector<RECT> pieces;
    if (clipper) {
        std::vector<RECT> list;
        if (!clipper->CurrentList(&list)) return DDERR_NOCLIPLIST;
        // Clip rectangles are in screen coordinates and are used unchanged as surface coordinates,
        // which agree on the primary. The cut with the whole surface keeps writes inside it. A
        // piece can come out empty or inverted, hence the IsEmpty tests in both loops.
        for (const RECT& c : list) pieces.push_back(Intersect(Intersect(d, c), whole));
    } else {
        pieces.push_back(d);
    }

    if (fill) {
        // DDBLTFX keeps the fill colour and the fill depth in one union, so this read serves both
        // kinds of fill.
        const uint32_t value = fx->dwFillColor;
        // Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined.
        // Two bytes give 0xFFFF.
        const uint32_t mask = bytes == 4 ? ~0u : (1u << (8 * bytes)) - 1;
        // True when all bytes of the element are equal, so that memset can do the fill. With 2
        // bytes, 0x7F7F matches its low byte repeated, while 0x1234 is compared with 0x3434 and
        // does not.
        const bool sameBytes = (value & mask) == ((value & 0xFF) * 0x01010101u & mask);
        for (const RECT& p : pieces) {
            if (IsEmpty(p)) continue;
            const size_t rowBytes = size_t(p.right - p.left) * bytes;
            if (sameBytes) {
                for (LONG y = p.top; y < p.bottom; ++y) std::memset(Pixel(p.left, y), int(value & 0xFF), rowBytes);
                continue;
            }
            // The first row by element, the rest copied from it: a copy
            // moves more bytes per store than a row of elements can.
            const uint8_t* first = Pixel(p.left, p.top);
            FillRow(Pixel(p.left, p.top), p.right - p.left, value, bytes);
            for (LONG y = p.top + 1; y < p.bottom; ++y) std::memcpy(Pixel(p.left, y), first, rowBytes);
        }
        return DD_OK;
    }

    // Sizes come from the uncut rectangles. The scale has to follow what was asked for, or a
    // partly hidden window would show a squeezed picture instead of a cut one.
    const LONG dw = d.right - d.left, dh = d.bottom - d.top;
    const LONG sw = s.right - s.left, sh = s.bottom - s.top;
    // An empty source or destination is a success that draws nothing, and it also keeps dw and dh
    // from being 0 in the divisions below.
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return DD_OK;
    // A copy of the source rectangle, so that a blit within one surface
    // reads what was there before it.
    const size_t rowBytes = static_cast<size_t>(sw) * bytes;
    std::vector<uint8_t> copy(rowBytes * sh);
    for (LONG y = 0; y < sh; ++y) std::memcpy(&copy[y * rowBytes], from->Pixel(s.left, s.top + y), rowBytes);
    for (const RECT& p : pieces) {
        if (IsEmpty(p)) continue;
        for (LONG y = p.top; y < p.bottom; ++y) {
            // Nearest row, rounded down: going from 240 to 480 rows, destination row 5 reads
            // source row 2. The offset is below dh, so the result stays below sh; the product is
            // taken in 64 bits to avoid overflow.
            const LONG sy = static_cast<LONG>(static_cast<int64_t>(y - d.top) * sh / dh);
            const uint8_t* row = &copy[sy * rowBytes];
            // Equal widths let the row go in one copy, even when the height is stretched. The
            // offset p.left - d.left skips source pixels whose destination was clipped on the
            // left.
            if (sw == dw) {
                std::memcpy(Pixel(p.left, y), row + (p.left - d.left) * bytes, (p.right - p.left) * bytes);
                continue;
            }
            for (LONG x = p.left; x < p.right; ++x) {
                const LONG sx = static_cast<LONG>(static_cast<int64_t>(x - d.left) * sw / dw);
                std::memcpy(Pixel(x, y), row + sx * bytes, bytes);
            }
        }
    }
    return DD_OK;
}

// Fills a surface object first and enters it in the lists only when all has succeeded, so a failed
// call leaves no trace. The branches are the primary, a z-buffer, a plain surface with its own
// format, and one with the display's.
HRESULT WINAPI DirectDrawObject::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* out, IUnknown* outer) {
    Guard guard(DisplayLock());
    if (!desc || !out || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!levelSet) return DDERR_NOCOOPERATIVELEVELSET;
    const DWORD asked = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0;
    const DWORD known = DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY |
                        DDSCAPS_SYSTEMMEMORY | DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE | DDSCAPS_FRONTBUFFER |
                        DDSCAPS_VISIBLE;
    // Any capability outside the list is refused rather than ignored, among them non-local video
    // memory, since surfaces come from heap 0 only.
    if (asked & ~known) return DDERR_INVALIDCAPS;
    const bool wantVideo = asked & DDSCAPS_VIDEOMEMORY, wantSystem = asked & DDSCAPS_SYSTEMMEMORY;
    // The two kinds of memory exclude each other, and asking for local video memory is valid only
    // together with video memory itself.
    if ((wantVideo && wantSystem) || ((asked & DDSCAPS_LOCALVIDMEM) && !wantVideo)) return DDERR_INVALIDCAPS;
    const DisplayFormat mode = CurrentDisplayFormat();

    auto* s = new SurfaceObject(this);
    s->madeIn = mode;
    HRESULT result = DD_OK;
    if (asked & DDSCAPS_PRIMARYSURFACE) {
        if (asked & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY)) {
            result = DDERR_INVALIDCAPS;
        } else if (primary) {
            result = DDERR_PRIMARYSURFACEALREADYEXISTS;
        } else {
            // The primary takes no block from the heap: it is a view of the screen image at the
            // start of the aperture, so its contents are not cleared. The size in the description
            // is not looked at.
            s->primary = s->video = true;
            s->width = mode.width;
            s->height = mode.height;
            s->pitch = HelvarRowBytes;
            // Rounds up to whole bytes, so a mode of 15 bits would use 2 bytes per pixel just as
            // 16 does.
            s->bytes = (mode.bits + 7) / 8;
            s->format = DisplayPixelFormat(mode);
            s->memory = platform::detail::ApertureMemory();
            s->caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_VISIBLE | DDSCAPS_VIDEOMEMORY |
                      DDSCAPS_LOCALVIDMEM | (asked & DDSCAPS_3DDEVICE);
        }
    } else if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT) || desc->dwWidth == 0 ||
               desc->dwHeight == 0) {
        result = DDERR_INVALIDPARAMS;
    } else if (desc->dwWidth > 16384 || desc->dwHeight > 16384) {
        // The limit also keeps the arithmetic in range: at 4 bytes per pixel the largest surface
        // is 1 GiB, which fits the 32-bit sizes used elsewhere.
        result = DDERR_TOOBIGSIZE;
    } else {
        s->width = desc->dwWidth;
        s->height = desc->dwHeight;
        const bool pixelFormat = desc->dwFlags & DDSD_PIXELFORMAT;
        const DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
        if (asked & DDSCAPS_ZBUFFER) {
            // The depth field of the description goes before the one in the pixel format. When
            // neither is given the value stays 0 and is refused just below.
            DWORD bits = 0;
            if (desc->dwFlags & DDSD_ZBUFFERBITDEPTH)
                bits = desc->dwZBufferBitDepth;
            else if (pixelFormat && (pf.dwFlags & DDPF_ZBUFFER))
                bits = pf.dwZBufferBitDepth;
            if (bits != 16 && bits != 32) {
                result = DDERR_INVALIDPIXELFORMAT;
            } else {
                s->depth = true;
                s->format.dwSize = sizeof s->format;
                s->format.dwFlags = DDPF_ZBUFFER;
                s->format.dwZBufferBitDepth = bits;
                s->bytes = bits / 8;
            }
        } else if (pixelFormat) {
            const DWORD bits = pf.dwRGBBitCount;
            if (!(pf.dwFlags & DDPF_RGB) || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
                result = DDERR_INVALIDPIXELFORMAT;
            } else {
                s->format = RgbFormat(bits, pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask);
                s->bytes = bits / 8;
            }
        } else {
            s->format = DisplayPixelFormat(mode);
            s->bytes = (mode.bits + 7) / 8;
        }
        if (result == DD_OK) {
            // This pitch is the one for video memory. Allocate replaces it if the surface ends up
            // in system memory.
            s->pitch = static_cast<LONG>(RoundUp(s->width * s->bytes, HelvarPitchAlign));
            // The arguments turn the request into what is allowed: asking for video memory rules
            // out the fallback, asking for system memory rules out the heap, and asking for
            // neither tries video memory first.
            result = s->Allocate(!wantSystem, !wantVideo);
        }
        if (result == DD_OK) {
            // The memory bits tell where the surface really went, not what was asked, so a caller
            // can see that it fell back to system memory.
            s->caps = (asked & ~(DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY | DDSCAPS_LOCALVIDMEM)) |
                      (s->video ? DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM : DDSCAPS_SYSTEMMEMORY);
            if (!(asked & DDSCAPS_ZBUFFER)) s->caps |= DDSCAPS_OFFSCREENPLAIN;
        }
    }
    if (result != DD_OK) {
        // A plain delete is enough: the surface is in no list yet, and every path that fails
        // leaves it without memory.
        delete s;
        return result;
    }
    if (s->primary) primary = s;
    surfaces.push_back(s);
    G().surfaces.push_back(s);
    *out = s;
    return DD_OK;
}

// Null for a record other than the shared one and for an index outside the heaps now announced, so
// heap 1 cannot be reached while non-local memory is switched off.
Heap* HeapOf(DDRAWI_DIRECTDRAW_GBL* driverData, int heap) {
    Globals& g = G();
    if (driverData != &g.gbl || heap < 0 || heap >= static_cast<int>(g.gbl.vmiData.dwNumHeaps)) return nullptr;
    return &g.heaps[heap];
}

}  // namespace

namespace platform::detail {

// Finds the off-screen surface that contains an offset into video memory. The end is exclusive,
// and the outputs are left alone when nothing is found. Heap blocks that are not surfaces are not
// seen. It takes no lock itself, so the surface list must not change meanwhile.
bool VideoSurfaceBounds(uint32_t offset, uint32_t* start, uint32_t* end) {
    const uint8_t* base = ApertureMemory();
    for (const SurfaceObject* s : G().surfaces) {
        if (!s->video || s->primary || !s->memory) continue;
        const uint32_t first = static_cast<uint32_t>(s->memory - base);
        const uint32_t last = first + static_cast<uint32_t>(s->pitch) * static_cast<uint32_t>(s->height);
        if (offset >= first && offset < last) {
            *start = first;
            *end = last;
            return true;
        }
    }
    return false;
}

// Brings the shared record up to the new mode, then loses every surface, the primary and those in
// system memory included. They can be restored only once the display is back in the mode they were
// made in.
void DirectDrawModeChanged() {
    Guard guard(DisplayLock());
    Globals& g = G();
    RefreshGlobal(g);
    for (SurfaceObject* s : g.surfaces) {
        s->lost = true;
        s->DropVideoMemory();
    }
}

}  // namespace platform::detail

// Only the default device, named by a null GUID, is accepted. The injected failure is tested after
// the arguments and lasts until switched off, unlike the counted faults of Lock and Restore.
PLATFORM_API HRESULT WINAPI DirectDrawCreate(GUID* device, LPDIRECTDRAW* directDraw, IUnknown* outer) {
    Guard guard(DisplayLock());
    if (!directDraw) return DDERR_INVALIDPARAMS;
    *directDraw = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (device) return DDERR_INVALIDDIRECTDRAWGUID;
    Globals& g = G();
    if (g.failCreate) return DDERR_GENERIC;
    auto* object = new DirectDrawObject;
    g.objects.push_back(object);
    *directDraw = object;
    return DD_OK;
}

// The product is taken in 64 bits: 65,536 x 65,536 would wrap to 0 in 32 bits, whereas here Alloc
// sees the true size and refuses it. Failure returns 0. Unlike surfaces, these blocks are not
// zeroed.
PLATFORM_API FLATPTR WINAPI DDHAL32_VidMemAlloc(DDRAWI_DIRECTDRAW_GBL* driverData, int heap, DWORD width,
                                                DWORD height) {
    Guard guard(DisplayLock());
    Heap* h = HeapOf(driverData, heap);
    return h ? h->Alloc(static_cast<uint64_t>(width) * height) : 0;
}

// Reports nothing: an unknown heap or an address that starts no block is ignored.
PLATFORM_API void WINAPI DDHAL32_VidMemFree(DDRAWI_DIRECTDRAW_GBL* driverData, int heap, FLATPTR address) {
    Guard guard(DisplayLock());
    if (Heap* h = HeapOf(driverData, heap)) h->Free(address);
}

// --- Control --------------------------------------------------------------------------------

namespace platform {

// Takes effect on later requests only; blocks in use stay even when the new budget is below them.
// Other heap numbers are ignored.
void SetVideoMemoryBudget(int heap, uint32_t bytes) {
    Guard guard(DisplayLock());
    if (heap == 0 || heap == 1) G().heaps[heap].budget = bytes;
}

// Sets each budget to what is in use now, so the next request fails. Freeing a block afterwards
// makes room for as much again, because the budget stays where it was set.
void ExhaustVideoMemory() {
    Guard guard(DisplayLock());
    for (Heap& h : G().heaps) h.budget = h.used;
}

// Goes back to the full size of each heap, which also undoes a budget set by SetVideoMemoryBudget.
void RestoreVideoMemory() {
    Guard guard(DisplayLock());
    for (Heap& h : G().heaps) h.budget = h.size;
}

// Counts rounded lengths, so one block of 100 bytes shows as 2,048. Surfaces and blocks from
// DDHAL32_VidMemAlloc are counted together in heap 0.
uint32_t VideoMemoryInUse(int heap) {
    Guard guard(DisplayLock());
    return heap == 0 || heap == 1 ? G().heaps[heap].used : 0;
}

void SetNonLocalVideoMemory(bool present) {
    Guard guard(DisplayLock());
    Globals& g = G();
    g.nonLocal = present;
    RefreshGlobal(g);
}

void FailDirectDrawCreate(bool fail) {
    Guard guard(DisplayLock());
    G().failCreate = fail;
}

// Does the same to the surfaces as a mode change, but the mode stays, so Restore can succeed right
// away if there is memory.
void LoseDirectDrawSurfaces() {
    Guard guard(DisplayLock());
    for (SurfaceObject* s : G().surfaces) {
        s->lost = true;
        s->DropVideoMemory();
    }
}

int LiveDirectDrawObjects() {
    Guard guard(DisplayLock());
    return static_cast<int>(G().objects.size());
}

// Counts lost surfaces too, since they exist until they are released or their DirectDraw object
// goes.
int LiveDirectDrawSurfaces() {
    Guard guard(DisplayLock());
    return static_cast<int>(G().surfaces.size());
}

// --- Injected faults -------------------------------------------------------------------------

void FailSurfaceLocks(HRESULT error, int count) {
    // The count is shared by all surfaces: with 2, the next two well-formed Lock calls fail,
    // whichever surfaces they are on. A count of 0 cancels a pending fault.
    Guard guard(DisplayLock());
    G().lockFault = error;
    G().lockFaultCount = count;
}

void FailSurfaceRestores(HRESULT error, int count) {
    Guard guard(DisplayLock());
    G().restoreFault = error;
    G().restoreFaultCount = count;
}

// Stays armed through size queries and goes off at the next fetch with a buffer, on whichever
// clipper that happens.
void GrowNextClipListFetch() {
    Guard guard(DisplayLock());
    G().growNextClipFetch = true;
}

}  // namespace platform
