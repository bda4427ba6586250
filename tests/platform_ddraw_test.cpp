// DirectDraw as the driver uses it: the interfaces' binary layout, surfaces
// and their memory, the chip descriptors their locks write, the video-memory
// heaps and budget, blits with clippers, clip lists from the window Z-order,
// and surface loss at mode changes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/control.h"
#include "platform/helvar/helvar_model.h"
#include "platform/win32/win32.h"

namespace {

// dwSize must be set because DirectDraw recognises the structure by its size. The zeroed dwFlags
// claims no field as valid, so callers set a flag beside each field they fill in.
DDSURFACEDESC Desc() {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    return d;
}

// The depth-fill tests pass their values through this same dwFillColor field, with DDBLT_DEPTHFILL
// in place of DDBLT_COLORFILL.
DDBLTFX Fill(DWORD value) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = value;
    return fx;
}

// A method called through its slot in the method table, as a caller that
// knows only the documented interface layout calls it.
template <class R, class... A>
R CallSlot(void* object, int slot, A... args) {
    // An interface pointer points at a record whose first word is the address of the method table,
    // hence the double indirection.
    void** table = *static_cast<void***>(object);
    using Method = R(WINAPI*)(void*, A...);
    // The object goes in explicitly as the first argument, where a COM method expects its this
    // pointer. Callers spell out the types in A so that nullptr and plain numbers are passed with
    // the method's real parameter types; a wrong type here would compile and then call with a bad
    // signature.
    return reinterpret_cast<Method>(table[slot])(object, args...);
}

// Keeps the low 32 bits only. The difference of two such values is still right modulo 2^32, which
// is how the tests turn a surface pointer into an offset from the aperture.
uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The tests take the whole window as client area: a window made at 100,100 with size 200 by 100 is
// expected to clip to 100,100-300,200.
HWND MakeWindow(int x, int y, int width, int height) {
    return CreateWindowExA(0, "Test", "", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
}

// The buffer must hold at least a whole RGNDATAHEADER, even for an empty region, because nCount is
// read before anything else.
std::vector<RECT> Rects(const std::vector<uint8_t>& buffer) {
    const auto* data = reinterpret_cast<const RGNDATA*>(buffer.data());
    std::vector<RECT> rects(data->rdh.nCount);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!rects.empty()) std::memcpy(rects.data(), data->Buffer, rects.size() * sizeof(RECT));
    return rects;
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Gives a test its own DirectDraw object with a cooperative level already set, since CreateSurface
// refuses to work without one. Tests may leave surfaces unreleased: releasing the object in
// TearDown ends them.
class DirectDrawTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // A failed ASSERT here skips the test body, but GoogleTest still runs TearDown, which is
        // why dd starts null and is checked there.
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    }
    void TearDown() override {
        // dd is null when creation failed or when a test has released the object itself and
        // cleared the pointer.
        if (dd) dd->Release();
    }

    // Returns null on failure and hands the error out through result when the caller wants it. No
    // pixel format is set, so colour surfaces take the display's 16 bits.
    IDirectDrawSurface* Make(DWORD caps, DWORD width, DWORD height, DWORD zbits = 0, HRESULT* result = nullptr) {
        DDSURFACEDESC d = Desc();
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = caps;
        // A width of 0 leaves both size flags out, as the primary needs because its size is the
        // screen's. The same path produces the "no size" error case.
        if (width) d.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
        d.dwWidth = width;
        d.dwHeight = height;
        // Without zbits the depth flag stays out even for a z-buffer, which is how the "z-buffer
        // without depth" case is made.
        if (zbits) {
            d.dwFlags |= DDSD_ZBUFFERBITDEPTH;
            d.dwZBufferBitDepth = zbits;
        }
        IDirectDrawSurface* s = nullptr;
        HRESULT r = dd->CreateSurface(&d, &s, nullptr);
        if (result) *result = r;
        return r == DD_OK ? s : nullptr;
    }

    // Reads the interface pointer as the driver's own record and follows it to the driver-global
    // data. This holds only while the object keeps the layout that
    // InterfaceRecordLeadsToTheDriverGlobalRecordAndItsHeaps checks.
    DDRAWI_DIRECTDRAW_GBL* DriverData() { return reinterpret_cast<DDRAWI_DIRECTDRAW_INT*>(dd)->lpLcl->lpGbl; }

    IDirectDraw* dd = nullptr;
};

// --- Interfaces -------------------------------------------------------------------------

TEST_F(DirectDrawTest, MethodsSitInTheirDocumentedSlots) {
    // IDirectDraw: 4 CreateClipper, 6 CreateSurface, 11 GetCaps, 12 GetDisplayMode, 20 SetCooperativeLevel.
    EXPECT_EQ((CallSlot<HRESULT, HWND, DWORD>(dd, 20, nullptr, DDSCL_NORMAL)), DD_OK);
    DDSURFACEDESC mode = Desc();
    ASSERT_EQ((CallSlot<HRESULT, DDSURFACEDESC*>(dd, 12, &mode)), DD_OK);
    EXPECT_EQ(mode.dwWidth, 1024u);
    EXPECT_EQ(mode.dwHeight, 768u);
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ((CallSlot<HRESULT, DDCAPS*, DDCAPS*>(dd, 11, &caps, nullptr)), DD_OK);
    EXPECT_EQ(caps.dwCaps2 & DDCAPS2_NONLOCALVIDMEM, DDCAPS2_NONLOCALVIDMEM);

    DDSURFACEDESC d = Desc();
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    d.dwWidth = 64;
    d.dwHeight = 16;
    IDirectDrawSurface* s = nullptr;
    ASSERT_EQ((CallSlot<HRESULT, DDSURFACEDESC*, IDirectDrawSurface**, IUnknown*>(dd, 6, &d, &s, nullptr)), DD_OK);
    IDirectDrawClipper* c = nullptr;
    ASSERT_EQ((CallSlot<HRESULT, DWORD, IDirectDrawClipper**, IUnknown*>(dd, 4, 0, &c, nullptr)), DD_OK);

    // IDirectDrawSurface: 5 Blt, 22 GetSurfaceDesc, 24 IsLost, 25 Lock, 27 Restore, 28 SetClipper, 32 Unlock.
    DDSURFACEDESC got = Desc();
    ASSERT_EQ((CallSlot<HRESULT, DDSURFACEDESC*>(s, 22, &got)), DD_OK);
    EXPECT_EQ(got.dwWidth, 64u);
    DDBLTFX fx = Fill(0x1234);
    EXPECT_EQ((CallSlot<HRESULT, RECT*, IDirectDrawSurface*, RECT*, DWORD, DDBLTFX*>(s, 5, nullptr, nullptr, nullptr,
                                                                                     DDBLT_COLORFILL, &fx)),
              DD_OK);
    DDSURFACEDESC locked = Desc();
    ASSERT_EQ((CallSlot<HRESULT, RECT*, DDSURFACEDESC*, DWORD, HANDLE>(s, 25, nullptr, &locked, DDLOCK_WAIT, nullptr)),
              DD_OK);
    // Reading the fill back shows that slot 5 really filled the surface; a return value of DD_OK
    // alone could come from some other method.
    EXPECT_EQ(*static_cast<uint16_t*>(locked.lpSurface), 0x1234);
    EXPECT_EQ((CallSlot<HRESULT, void*>(s, 32, locked.lpSurface)), DD_OK);
    EXPECT_EQ((CallSlot<HRESULT>(s, 24)), DD_OK);
    // Restoring a surface that is not lost succeeds and changes nothing the test depends on.
    EXPECT_EQ((CallSlot<HRESULT>(s, 27)), DD_OK);
    EXPECT_EQ((CallSlot<HRESULT, IDirectDrawClipper*>(s, 28, c)), DD_OK);

    // IDirectDrawClipper: 3 GetClipList, 6 IsClipListChanged, 8 SetHWnd; 2 Release everywhere.
    HWND w = MakeWindow(0, 0, 10, 10);
    EXPECT_EQ((CallSlot<HRESULT, DWORD, HWND>(c, 8, 0, w)), DD_OK);
    BOOL changed = FALSE;
    EXPECT_EQ((CallSlot<HRESULT, BOOL*>(c, 6, &changed)), DD_OK);
    // No list has been fetched since the window was attached, so the clipper must report a change.
    EXPECT_TRUE(changed);
    DWORD size = 0;
    // A null region pointer asks only for the size needed.
    EXPECT_EQ((CallSlot<HRESULT, RECT*, RGNDATA*, DWORD*>(c, 3, nullptr, nullptr, &size)), DD_OK);
    // Nothing covers the new window, so its list is one rectangle: a 32-byte header plus 16 bytes,
    // 48 in all.
    EXPECT_EQ(size, sizeof(RGNDATAHEADER) + sizeof(RECT));
    // SetClipper took a reference of its own: the count went from 1 to 2, and this release brings
    // it back to 1. After the surface goes too, c must not be used again.
    EXPECT_EQ((CallSlot<ULONG>(c, 2)), 1u);  // the surface still holds it
    EXPECT_EQ((CallSlot<ULONG>(s, 2)), 0u);
    DestroyWindow(w);
}

TEST_F(DirectDrawTest, InterfaceRecordLeadsToTheDriverGlobalRecordAndItsHeaps) {
    auto* record = reinterpret_cast<DDRAWI_DIRECTDRAW_INT*>(dd);
    // The record's first field is the same word a caller reads as the method table pointer, so the
    // record and the interface object share one address.
    EXPECT_EQ(record->lpVtbl, *reinterpret_cast<void**>(dd));
    ASSERT_NE(record->lpLcl, nullptr);
    DDRAWI_DIRECTDRAW_GBL* global = record->lpLcl->lpGbl;
    ASSERT_NE(global, nullptr);

    // One driver-global record for the display, whichever object leads to it.
    IDirectDraw* other = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &other, nullptr), DD_OK);
    EXPECT_EQ(reinterpret_cast<DDRAWI_DIRECTDRAW_INT*>(other)->lpLcl->lpGbl, global);
    other->Release();

    // A reference into the live record, not a copy: the heap count checked further down changes
    // through it when non-local memory is switched off and on.
    const VIDMEMINFO& info = global->vmiData;
    ASSERT_EQ(info.dwNumHeaps, 2u);
    const FLATPTR aperture = reinterpret_cast<FLATPTR>(platform::ChipApertureBase());
    EXPECT_EQ(info.fpPrimary, aperture);
    // Heap 0 is local video memory inside the aperture; the last heap is AGP memory.
    EXPECT_EQ(info.pvmList[0].dwFlags & VIDMEM_ISNONLOCAL, 0u);
    EXPECT_GE(info.pvmList[0].fpStart, aperture + HelvarLocalHeapStart);
    EXPECT_LT(info.pvmList[0].fpEnd, aperture + HelvarVideoMemoryBytes);
    EXPECT_EQ(info.pvmList[1].dwFlags & VIDMEM_ISNONLOCAL, VIDMEM_ISNONLOCAL);

    platform::SetNonLocalVideoMemory(false);
    EXPECT_EQ(info.dwNumHeaps, 1u);
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_EQ(caps.dwCaps2 & DDCAPS2_NONLOCALVIDMEM, 0u);
    // With one heap left, index 1 is past the end, and the allocator answers with 0 instead of an
    // address.
    EXPECT_EQ(DDHAL32_VidMemAlloc(global, 1, 512, 1), 0u);
    platform::SetNonLocalVideoMemory(true);
    EXPECT_EQ(info.dwNumHeaps, 2u);
}

// --- Surfaces -----------------------------------------------------------------------------

struct SurfaceCase {
    const char* name;
    DWORD caps;
    DWORD width, height, zbits;
    LONG pitch;
    DWORD placement;  // the memory bit the surface reports
    int bytes;
};

TEST_F(DirectDrawTest, SurfacesReportTheirPitchAndLockRectanglesAtRowTimesPitch) {
    // Worked pitches: 300 pixels of 2 bytes are 600, rounded up to five 128-byte units, 640; at 4
    // bytes they are 1,200, rounded to 1,280. System rows round up to 4 bytes instead: 301 pixels
    // are 602, giving 604, while 301 of 4 bytes are 1,204 already.
    const SurfaceCase cases[] = {
        // The primary is the screen: rows of 8,192 bytes.
        {"primary", DDSCAPS_PRIMARYSURFACE, 0, 0, 0, 8192, DDSCAPS_VIDEOMEMORY, 2},
        // Video-memory rows are whole 128-byte pitch units.
        {"video 300x200", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 300, 200, 0, 640, DDSCAPS_VIDEOMEMORY, 2},
        {"video 384x224", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 384, 224, 0, 768, DDSCAPS_VIDEOMEMORY, 2},
        {"video z16", DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 300, 200, 16, 640, DDSCAPS_VIDEOMEMORY, 2},
        {"video z32", DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 300, 200, 32, 1280, DDSCAPS_VIDEOMEMORY, 4},
        {"system 301x7", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 301, 7, 0, 604, DDSCAPS_SYSTEMMEMORY, 2},
        {"system z32", DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY, 301, 7, 32, 1204, DDSCAPS_SYSTEMMEMORY, 4},
        {"either", DDSCAPS_OFFSCREENPLAIN, 64, 64, 0, 128, DDSCAPS_VIDEOMEMORY, 2},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT result = 0;
        IDirectDrawSurface* s = Make(c.caps, c.width, c.height, c.zbits, &result);
        ASSERT_EQ(result, DD_OK);
        DDSURFACEDESC d = Desc();
        ASSERT_EQ(s->GetSurfaceDesc(&d), DD_OK);
        EXPECT_EQ(d.lPitch, c.pitch);
        // Exactly one of the two memory bits may be set. "either" names no memory and is expected
        // to land in video memory while there is room.
        EXPECT_EQ(d.ddsCaps.dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY), c.placement);
        if (c.zbits) {
            EXPECT_EQ(d.dwZBufferBitDepth, c.zbits);
            EXPECT_EQ(d.ddpfPixelFormat.dwFlags & DDPF_ZBUFFER, DDPF_ZBUFFER);
        }

        DDSURFACEDESC whole = Desc();
        // The whole-surface lock gives the address of pixel 0,0, from which the rectangle's
        // address is measured.
        ASSERT_EQ(s->Lock(nullptr, &whole, DDLOCK_WAIT, nullptr), DD_OK);
        EXPECT_EQ(whole.lPitch, c.pitch);
        RECT r{5, 3, 9, 6};
        DDSURFACEDESC part = Desc();
        // A second lock is taken while the first is still held, so the surface has to count its
        // locks.
        ASSERT_EQ(s->Lock(&r, &part, DDLOCK_WAIT, nullptr), DD_OK);
        // For the 300x200 video surface this is 3 * 640 + 5 * 2 = 1,930 bytes past the start.
        EXPECT_EQ(static_cast<uint8_t*>(part.lpSurface),
                  static_cast<uint8_t*>(whole.lpSurface) + 3 * c.pitch + 5 * c.bytes);
        if (c.placement == DDSCAPS_VIDEOMEMORY) {
            // Video memory is the chip's: the aperture, blocks on 2,048-byte boundaries.
            const uint32_t offset = Address(whole.lpSurface) - Address(platform::ChipApertureBase());
            EXPECT_LT(offset, HelvarVideoMemoryBytes);
            EXPECT_EQ(offset % HelvarBlockAlign, 0u);
        }
        // Two locks need two unlocks, by address or with null, and the third attempt finds none
        // left.
        EXPECT_EQ(s->Unlock(part.lpSurface), DD_OK);
        EXPECT_EQ(s->Unlock(nullptr), DD_OK);
        EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
        // A count of 0 shows that locking and unlocking left no reference behind.
        EXPECT_EQ(s->Release(), 0u);
    }
}

TEST_F(DirectDrawTest, LockingVideoMemorySurfacesPointsTheChipDescriptorsAtThem) {
    // descriptor is the chip register that the lock should write; other is the one that must stay
    // untouched. Colour surfaces belong to the back descriptor and z-buffers to the depth
    // descriptor.
    struct Case {
        const char* name;
        DWORD caps, width, height, zbits, rgbBits;  // rgbBits 0: the display's 16
        uint32_t descriptor, other;
        uint32_t pitch;
        bool wide;  // 32-bit elements
    };
    // The 32-bit rows are 400 bytes, rounded to four units, 512. The widest rows are 4,032 * 2 =
    // 8,064 bytes, 63 units, the largest count that fits in the bits from 24 up to the
    // element-width flag at bit 30.
    const Case cases[] = {
        {"16-bit colour", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 300, 200, 0, 0, HelvarBackDescriptor,
         HelvarDepthDescriptor, 640, false},
        {"32-bit colour", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 100, 10, 0, 32, HelvarBackDescriptor,
         HelvarDepthDescriptor, 512, true},
        {"widest rows", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 4032, 2, 0, 0, HelvarBackDescriptor,
         HelvarDepthDescriptor, 8064, false},
        {"z16", DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 300, 200, 16, 0, HelvarDepthDescriptor, HelvarBackDescriptor,
         640, false},
        {"z32", DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 300, 200, 32, 0, HelvarDepthDescriptor, HelvarBackDescriptor,
         1280, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DDSURFACEDESC d = Desc();
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.ddsCaps.dwCaps = c.caps;
        d.dwWidth = c.width;
        d.dwHeight = c.height;
        if (c.zbits) {
            d.dwFlags |= DDSD_ZBUFFERBITDEPTH;
            d.dwZBufferBitDepth = c.zbits;
        }
        // Without this block the surface takes the display's 16-bit format, so only the 32-bit
        // case has to describe its channels.
        if (c.rgbBits) {
            d.dwFlags |= DDSD_PIXELFORMAT;
            d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
            d.ddpfPixelFormat.dwFlags = DDPF_RGB;
            d.ddpfPixelFormat.dwRGBBitCount = c.rgbBits;
            d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
            d.ddpfPixelFormat.dwGBitMask = 0x00FF00;
            d.ddpfPixelFormat.dwBBitMask = 0x0000FF;
        }
        IDirectDrawSurface* s = nullptr;
        ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        DDSURFACEDESC whole = Desc();
        ASSERT_EQ(s->Lock(nullptr, &whole, DDLOCK_WAIT, nullptr), DD_OK);
        EXPECT_EQ(whole.lPitch, static_cast<LONG>(c.pitch));
        // After the unlock the pointer serves only as a number, from which the surface's offset in
        // the aperture is worked out.
        EXPECT_EQ(s->Unlock(nullptr), DD_OK);
        const uint32_t offset = Address(whole.lpSurface) - Address(platform::ChipApertureBase());
        EXPECT_EQ(offset % HelvarBlockAlign, 0u);
        // A rectangle lock names the whole surface too.
        platform::SetChipRegister(HelvarBackDescriptor, 0);
        // The whole-surface lock above has already written a descriptor. Clearing both registers
        // makes sure that what is read below comes from the rectangle lock.
        platform::SetChipRegister(HelvarDepthDescriptor, 0);
        RECT r{1, 1, 2, 2};
        DDSURFACEDESC part = Desc();
        ASSERT_EQ(s->Lock(&r, &part, DDLOCK_WAIT, nullptr), DD_OK);
        // The low bits hold the surface's offset, bits 24 to 29 the pitch in 128-byte units, and
        // bit 30 marks 32-bit elements. For z32 that is 1,280 / 128 = 10, so 0x0A000000 |
        // 0x40000000 | offset. The offset is that of the surface's start, although part.lpSurface
        // points at pixel 1,1.
        EXPECT_EQ(platform::ChipRegister(c.descriptor), offset | (c.pitch / 128) << 24 | (c.wide ? 1u << 30 : 0));
        EXPECT_EQ(platform::ChipRegister(c.other), 0u);
        EXPECT_EQ(s->Unlock(part.lpSurface), DD_OK);
        s->Release();
    }

    // The primary and system memory are not the chip's buffers to point at.
    platform::SetChipRegister(HelvarBackDescriptor, 0);
    // The loop's last case left a descriptor set, so both are cleared again before the locks that
    // must write neither.
    platform::SetChipRegister(HelvarDepthDescriptor, 0);
    IDirectDrawSurface* others[] = {Make(DDSCAPS_PRIMARYSURFACE, 0, 0),
                                    Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 64, 8),
                                    Make(DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY, 64, 8, 16)};
    for (IDirectDrawSurface* s : others) {
        ASSERT_NE(s, nullptr);
        DDSURFACEDESC whole = Desc();
        ASSERT_EQ(s->Lock(nullptr, &whole, DDLOCK_WAIT, nullptr), DD_OK);
        s->Unlock(nullptr);
        s->Release();
    }
    // Both registers still hold the zeros written before the loop, so none of the three locks
    // touched them.
    EXPECT_EQ(platform::ChipRegister(HelvarBackDescriptor), 0u);
    EXPECT_EQ(platform::ChipRegister(HelvarDepthDescriptor), 0u);
}

// The chip still has words queued: a blit, or a lock of video memory,
// waits until it has taken them all; a lock of system memory does not.
TEST_F(DirectDrawTest, BlitsAndVideoMemoryLocksWaitForTheChipsQueuedWords) {
    IDirectDrawSurface* video = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 64, 16);
    IDirectDrawSurface* system = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 64, 16);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(system, nullptr);
    // Port writes take a 32-bit address, formed from the aperture base plus the port's offset.
    const uint32_t port = Address(platform::ChipApertureBase()) + HelvarCommandPort;
    const uint32_t sync = 0x40000000;
    // Slows the chip so that part of a ten-word batch is still queued when the next call is made.
    // Without the backlog the system memory check could not tell waiting from not waiting.
    platform::SetChipDrainRate(1);
    // Counts words over the whole test, to match the chip's running total of syncs: 10 after the
    // first batch, 20 after the second.
    uint32_t sent = 0;
    auto queue = [&] {
        for (int i = 0; i < 10; ++i) HelvarWrite32(port, sync);
        sent += 10;
    };
    DDSURFACEDESC d = Desc();
    queue();
    ASSERT_EQ(system->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    system->Unlock(nullptr);
    EXPECT_LT(platform::ChipPipelineSyncs(), sent) << "system memory does not wait";
    // The same ten words are still draining here. The lock may return only once the chip has taken
    // the last of them, hence the exact match.
    ASSERT_EQ(video->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(platform::ChipPipelineSyncs(), sent);
    video->Unlock(nullptr);
    queue();
    DDBLTFX fx = Fill(0);
    // The target is a system memory surface, whose lock did not wait above, so this shows that a
    // blit waits whatever memory it writes to.
    ASSERT_EQ(system->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(platform::ChipPipelineSyncs(), sent);
    platform::SetChipDrainRate(0);
    system->Release();
    video->Release();
}

TEST_F(DirectDrawTest, RowsWiderThanTheDescriptorsHoldStayOutOfVideoMemory) {
    // 4,033 16-bit pixels need 8,192 bytes of 128-byte units: one unit more than the pitch field holds.
    HRESULT result = 0;
    // 4,033 * 2 = 8,066 bytes, which rounds up to 64 units; 4,032 pixels, at 63 units, still fit.
    EXPECT_EQ(Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 4033, 2, 0, &result), nullptr);
    EXPECT_EQ(result, DDERR_OUTOFVIDEOMEMORY);
    // The limit is in bytes, not pixels: 2,017 * 4 = 8,068 bytes also needs 64 units, so 32-bit
    // rows stop at 2,016 elements.
    EXPECT_EQ(Make(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 2017, 2, 32, &result), nullptr);
    EXPECT_EQ(result, DDERR_OUTOFVIDEOMEMORY);
    // The caller named no memory, so the surface goes to system memory instead of failing.
    IDirectDrawSurface* s = Make(DDSCAPS_OFFSCREENPLAIN, 4033, 2);
    ASSERT_NE(s, nullptr);
    DDSURFACEDESC d = Desc();
    ASSERT_EQ(s->GetSurfaceDesc(&d), DD_OK);
    EXPECT_EQ(d.ddsCaps.dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY), DDSCAPS_SYSTEMMEMORY);
    // 8,066 bytes rounded up to a multiple of 4, the rule for system memory rows.
    EXPECT_EQ(d.lPitch, 8068);
    // The refused requests must not leave a block allocated behind them.
    EXPECT_EQ(platform::VideoMemoryInUse(0), 0u);
}

TEST_F(DirectDrawTest, PrimaryIsTheScreenImageAtTheStartOfVideoMemory) {
    IDirectDrawSurface* primary = Make(DDSCAPS_PRIMARYSURFACE, 0, 0);
    ASSERT_NE(primary, nullptr);
    HRESULT second = 0;
    // Only one primary may exist at a time; the first is still held here.
    EXPECT_EQ(Make(DDSCAPS_PRIMARYSURFACE, 0, 0, 0, &second), nullptr);
    EXPECT_EQ(second, DDERR_PRIMARYSURFACEALREADYEXISTS);

    RECT r{10, 20, 11, 21};
    DDSURFACEDESC d = Desc();
    ASSERT_EQ(primary->Lock(&r, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Row 20 starts at 20 * 8,192 = 163,840 bytes and column 10 adds 20, so the pixel lies 163,860
    // bytes into the aperture.
    EXPECT_EQ(static_cast<uint8_t*>(d.lpSurface), platform::ChipApertureBase() + 20 * 8192 + 10 * 2);
    EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 16u);
    *static_cast<uint16_t*>(d.lpSurface) = 0xF800;  // 5:6:5 red
    ASSERT_EQ(primary->Unlock(d.lpSurface), DD_OK);
    platform::ScreenImage screen = platform::ReadScreen();
    // The 5-bit red of 31 widens to a full 0xFF, not to 0xF8, when the screen is read as 8 bits a
    // channel.
    EXPECT_EQ(screen.At(10, 20), 0xFF0000u);
    EXPECT_EQ(screen.At(11, 20), 0u);
    primary->Release();
}

TEST_F(DirectDrawTest, SurfacesNeedACooperativeLevelAndAKnownShape) {
    // A second object is needed because the fixture's own already has its cooperative level.
    IDirectDraw* fresh = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &fresh, nullptr), DD_OK);
    // The description is valid in itself, so the missing cooperative level is the only reason left
    // to refuse it.
    DDSURFACEDESC d = Desc();
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(fresh->CreateSurface(&d, &s, nullptr), DDERR_NOCOOPERATIVELEVELSET);
    fresh->Release();

    struct {
        const char* name;
        DWORD caps, width, height, zbits;
        HRESULT expected;
    } cases[] = {
        {"no size", DDSCAPS_OFFSCREENPLAIN, 0, 0, 0, DDERR_INVALIDPARAMS},
        {"both memories", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY, 8, 8, 0,
         DDERR_INVALIDCAPS},
        {"z-buffer of 24 bits", DDSCAPS_ZBUFFER, 8, 8, 24, DDERR_INVALIDPIXELFORMAT},
        {"z-buffer without depth", DDSCAPS_ZBUFFER, 8, 8, 0, DDERR_INVALIDPIXELFORMAT},
        {"overlay", 0x80, 8, 8, 0, DDERR_INVALIDCAPS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 0 is DD_OK, so the check below fails if Make does not report an error.
        HRESULT result = 0;
        EXPECT_EQ(Make(c.caps, c.width, c.height, c.zbits, &result), nullptr);
        EXPECT_EQ(result, c.expected);
    }
    // A refused creation must not leave a half-made surface in the count.
    EXPECT_EQ(platform::LiveDirectDrawSurfaces(), 0);
}

TEST_F(DirectDrawTest, ReleasingTheObjectEndsItsSurfacesAndGivesBackVideoMemory) {
    // The pointers are not kept, because the point is that the object's own release ends surfaces
    // nobody released.
    ASSERT_NE(Make(DDSCAPS_PRIMARYSURFACE, 0, 0), nullptr);
    ASSERT_NE(Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 256, 256), nullptr);
    // 256 pixels of 2 bytes make a 512-byte row, and there are 256 rows: 131,072 bytes. The
    // primary adds nothing, as it is not taken from the heap.
    EXPECT_EQ(platform::VideoMemoryInUse(0), 256u * 512u);
    EXPECT_EQ(platform::LiveDirectDrawSurfaces(), 2);
    EXPECT_EQ(dd->Release(), 0u);
    // Keeps TearDown from releasing the object a second time.
    dd = nullptr;
    EXPECT_EQ(platform::LiveDirectDrawSurfaces(), 0);
    EXPECT_EQ(platform::LiveDirectDrawObjects(), 0);
    EXPECT_EQ(platform::VideoMemoryInUse(0), 0u);
}

TEST(DirectDrawCreation, FailsWhenToldAndForAnotherDevice) {
    // Starts from a pointer that is not null, so the null seen below must have been written by the
    // failing call.
    IDirectDraw* dd = reinterpret_cast<IDirectDraw*>(1);
    platform::FailDirectDrawCreate(true);
    EXPECT_NE(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    EXPECT_EQ(dd, nullptr);
    // The failure switch stays on until it is cleared, and the creations below depend on its being
    // off.
    platform::FailDirectDrawCreate(false);
    // A null GUID asks for the display driver; this one matches no device.
    GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DirectDrawCreate(&other, &dd, nullptr), DDERR_INVALIDDIRECTDRAWGUID);
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    EXPECT_EQ(dd->Release(), 0u);
}

// --- Video memory -------------------------------------------------------------------------

TEST_F(DirectDrawTest, VideoMemoryBudgetRunsOutAndComesBack) {
    // The budget of 1,048,576 bytes is exactly 512 * 1,024 * 2, so the first surface uses it up
    // and even a small one must fail afterwards.
    platform::SetVideoMemoryBudget(0, 1u << 20);
    IDirectDrawSurface* big = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 512, 1024);  // 1 MB at 16 bits
    ASSERT_NE(big, nullptr);
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_EQ(caps.dwVidMemFree, 0u);

    HRESULT result = 0;
    EXPECT_EQ(Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 64, 64, 0, &result), nullptr);
    EXPECT_EQ(result, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(Make(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 64, 64, 16, &result), nullptr);
    EXPECT_EQ(result, DDERR_OUTOFVIDEOMEMORY);
    // The driver's direct allocations draw on the same budget as surfaces.
    EXPECT_EQ(DDHAL32_VidMemAlloc(DriverData(), 0, 2048, 1), 0u);
    // Asked for in no particular memory, a surface moves to system memory.
    IDirectDrawSurface* anywhere = Make(DDSCAPS_OFFSCREENPLAIN, 64, 64);
    ASSERT_NE(anywhere, nullptr);
    DDSCAPS placed{};
    ASSERT_EQ(anywhere->GetCaps(&placed), DD_OK);
    EXPECT_EQ(placed.dwCaps & DDSCAPS_SYSTEMMEMORY, DDSCAPS_SYSTEMMEMORY);

    // big is still alive, so the room comes from lifting the budget and not from freeing a
    // surface.
    platform::RestoreVideoMemory();
    IDirectDrawSurface* now = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 64, 64);
    EXPECT_NE(now, nullptr);

    platform::ExhaustVideoMemory();
    EXPECT_EQ(Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 8, 8, 0, &result), nullptr);
    EXPECT_EQ(result, DDERR_OUTOFVIDEOMEMORY);
    // Exhaustion covers heap 1 as well, whereas the budget set at the start was for heap 0 alone.
    EXPECT_EQ(DDHAL32_VidMemAlloc(DriverData(), 1, 512, 1), 0u);
    platform::RestoreVideoMemory();
}

TEST_F(DirectDrawTest, HeapBlocksLieInTheirHeapsApartAndReturnWhenFreed) {
    DDRAWI_DIRECTDRAW_GBL* data = DriverData();
    const VIDMEM* heaps = data->vmiData.pvmList;
    for (int heap = 0; heap < 2; ++heap) {
        SCOPED_TRACE(heap);
        // 5,000 is deliberately no multiple of the 2,048-byte alignment: the block after it has to
        // be pushed to the next boundary.
        const FLATPTR a = DDHAL32_VidMemAlloc(data, heap, 5000, 1);
        const FLATPTR b = DDHAL32_VidMemAlloc(data, heap, 512, 1);
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        for (FLATPTR block : {a, b}) {
            EXPECT_GE(block, heaps[heap].fpStart);
            EXPECT_LE(block, heaps[heap].fpEnd);
            EXPECT_EQ(block % HelvarBlockAlign, 0u);
        }
        // Either order is accepted. The blocks must not overlap, but the heap may place the second
        // one below the first.
        EXPECT_TRUE(b >= a + 5000 || a >= b + 512);
        std::memset(reinterpret_cast<void*>(a), 0xAB, 5000);  // the memory is there
        DDHAL32_VidMemFree(data, heap, a);
        // The freed hole is big enough for 4,096 bytes, and the allocator must reuse it at the
        // same address while b still holds its place.
        EXPECT_EQ(DDHAL32_VidMemAlloc(data, heap, 4096, 1), a);
        DDHAL32_VidMemFree(data, heap, a);
        DDHAL32_VidMemFree(data, heap, b);
        // Reaches 0 only if both frees found their blocks and nothing else is live in this heap.
        EXPECT_EQ(platform::VideoMemoryInUse(heap), 0u);
    }
    // Indexes past the last heap and below zero return 0 and must not read outside the heap list.
    EXPECT_EQ(DDHAL32_VidMemAlloc(data, 2, 16, 1), 0u);
    EXPECT_EQ(DDHAL32_VidMemAlloc(data, -1, 16, 1), 0u);
    // A record that is not the display's own is refused, even though heap 0 is a valid index for
    // the real one.
    DDRAWI_DIRECTDRAW_GBL stranger{};
    EXPECT_EQ(DDHAL32_VidMemAlloc(&stranger, 0, 16, 1), 0u);
}

// --- Blits -------------------------------------------------------------------------------

class BlitTest : public DirectDrawTest {
   protected:
    // The base SetUp has to run first, because Make needs dd and its cooperative level. The
    // surface is never released here; it ends with the object in TearDown.
    void SetUp() override {
        DirectDrawTest::SetUp();
        surface = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 64, 32);
        ASSERT_NE(surface, nullptr);
    }
    // Reads one pixel through a lock of its own, so the surface must not be lost. The x * 2 step
    // makes it fit for 16-bit surfaces only, and x and y are not checked against the size.
    uint16_t At(IDirectDrawSurface* s, int x, int y) {
        DDSURFACEDESC d = Desc();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        uint16_t v = *reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * 2);
        s->Unlock(d.lpSurface);
        return v;
    }
    IDirectDrawSurface* surface = nullptr;
};

TEST_F(BlitTest, FillsCoverTheirRectangleAndNothingElse) {
    // Right and bottom are exclusive: the fill covers 8 to 15 both ways, so 15,15 is its last
    // pixel and 16 is already outside.
    RECT r{8, 8, 16, 16};
    DDBLTFX fx = Fill(0x1234);
    ASSERT_EQ(surface->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_EQ(At(surface, 8, 8), 0x1234);
    EXPECT_EQ(At(surface, 15, 15), 0x1234);
    for (auto [x, y] : {std::pair{7, 8}, {16, 8}, {8, 7}, {8, 16}}) EXPECT_EQ(At(surface, x, y), 0) << x << "," << y;

    struct {
        DWORD zbits;
        DWORD value;
    } depths[] = {{16, 0xFFFF}, {32, 0x12345678}};
    for (const auto& c : depths) {
        IDirectDrawSurface* z = Make(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 16, 4, c.zbits);
        ASSERT_NE(z, nullptr);
        DDBLTFX depth = Fill(c.value);
        ASSERT_EQ(z->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &depth), DD_OK);
        DDSURFACEDESC d = Desc();
        ASSERT_EQ(z->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        // Starts at zero because a 16-bit depth overwrites only the low two bytes of the
        // little-endian value.
        uint32_t last = 0;
        // The last element, row 3 and column 15. Both depths have a 128-byte pitch here, so the
        // 32-bit one lies at 3 * 128 + 15 * 4 = 444.
        std::memcpy(&last, static_cast<uint8_t*>(d.lpSurface) + 3 * d.lPitch + 15 * (c.zbits / 8), c.zbits / 8);
        EXPECT_EQ(last, c.value);
        z->Unlock(d.lpSurface);
        z->Release();
    }
    DDBLTFX depth = Fill(0);
    // surface holds colour, and a depth fill is only valid on a z-buffer.
    EXPECT_EQ(surface->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &depth), DDERR_INVALIDPARAMS);
}

// Fills of every element width, at odd columns and odd widths and with
// values whose bytes are alike or not: each element inside takes the low
// bytes of the value, low byte first, and no byte outside changes.
TEST_F(BlitTest, FillsOfEveryElementWidthStoreTheLowBytesOfEachElementOnly) {
    // flags also picks the kind of surface: depth fills run on a z-buffer of the given bits,
    // colour fills on a plain surface.
    struct Case {
        DWORD bits;
        DWORD flags;
        DWORD value;
    } cases[] = {{8, DDBLT_COLORFILL, 0x5A},          {8, DDBLT_COLORFILL, 0xABCDEF12},
                 {16, DDBLT_COLORFILL, 0x1234},        {16, DDBLT_COLORFILL, 0xFFFF7777},
                 {24, DDBLT_COLORFILL, 0x00563412},    {24, DDBLT_COLORFILL, 0x99C0C0C0},
                 {32, DDBLT_COLORFILL, 0x89ABCDEF},    {32, DDBLT_COLORFILL, 0},
                 {16, DDBLT_DEPTHFILL, 0xFFFF},        {16, DDBLT_DEPTHFILL, 0x12FE},
                 {32, DDBLT_DEPTHFILL, 0x00FFFFFF},    {32, DDBLT_DEPTHFILL, 0x01020304}};
    // In turn: an odd start with an odd width of 13 over several rows, a single element, one row
    // of 33 from an odd column, and the whole 40 by 7 surface.
    const RECT rects[] = {{3, 1, 16, 6}, {0, 0, 1, 1}, {5, 2, 38, 3}, {0, 0, 40, 7}};
    for (const Case& c : cases) {
        for (const RECT& r : rects) {
            DDSURFACEDESC d = Desc();
            d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
            d.dwWidth = 40;
            d.dwHeight = 7;
            if (c.flags == DDBLT_DEPTHFILL) {
                d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
                d.dwFlags |= DDSD_ZBUFFERBITDEPTH;
                d.dwZBufferBitDepth = c.bits;
            } else {
                d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
                d.dwFlags |= DDSD_PIXELFORMAT;
                d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
                d.ddpfPixelFormat.dwFlags = DDPF_RGB;
                d.ddpfPixelFormat.dwRGBBitCount = c.bits;
            }
            IDirectDrawSurface* s = nullptr;
            ASSERT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK) << c.bits;
            DDSURFACEDESC locked = Desc();
            ASSERT_EQ(s->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
            auto* base = static_cast<uint8_t*>(locked.lpSurface);
            const int pitch = locked.lPitch, bytes = int(c.bits / 8);
            // 0xEE occurs as a byte in none of the fill values, so a stray write shows up wherever
            // it lands. Whole rows are marked, up to the pitch.
            std::memset(base, 0xEE, size_t(pitch) * 7);
            s->Unlock(base);

            // Blt takes a pointer to a rectangle it could modify, while r is const and still
            // needed for the check below.
            RECT dest = r;
            DDBLTFX fx = Fill(c.value);
            ASSERT_EQ(s->Blt(&dest, nullptr, nullptr, c.flags | DDBLT_WAIT, &fx), DD_OK);
            ASSERT_EQ(s->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
            // The address is taken again from the new lock instead of relying on the one from
            // before the unlock.
            base = static_cast<uint8_t*>(locked.lpSurface);
            int wrong = 0;
            for (int y = 0; y < 7; ++y)
                for (int i = 0; i < pitch; ++i) {
                    // Counting goes byte by byte, so the element is found by division; in a 24-bit
                    // row, bytes 3 to 5 belong to element 1.
                    const int x = i / bytes;
                    const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                    // For 24 bits and 0x00563412, the bytes with i % 3 of 0, 1 and 2 must be 0x12,
                    // 0x34 and 0x56; the top byte of the value is not stored.
                    const uint8_t want = inside ? uint8_t(c.value >> (8 * (i % bytes))) : 0xEE;
                    // Mismatches are counted so that a bad fill gives one failure message, not one
                    // for each wrong byte.
                    if (base[y * pitch + i] != want) ++wrong;
                }
            s->Unlock(base);
            EXPECT_EQ(wrong, 0) << c.bits << " bits, value " << std::hex << c.value << std::dec << ", rect "
                                << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
            s->Release();
        }
    }
}

TEST_F(BlitTest, RectanglesOutsideTheSurfaceOrInsideOutAreRefused) {
    IDirectDrawSurface* other = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 64, 32);
    ASSERT_NE(other, nullptr);
    // The first four cross one edge each of the 64 by 32 surface. The last two stay within its
    // bounds but have left beyond right or top beyond bottom.
    const RECT bad[] = {{-1, 0, 10, 10}, {0, -1, 10, 10}, {0, 0, 65, 10},
                        {0, 0, 10, 33},  {10, 0, 5, 10},  {0, 10, 10, 5}};
    DDBLTFX fx = Fill(1);
    for (RECT r : bad) {
        SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
        DDSURFACEDESC d = Desc();
        EXPECT_EQ(surface->Lock(&r, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
        EXPECT_EQ(surface->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDRECT);
        // The destination is valid and other has the same format, so only the source rectangle can
        // cause the refusal.
        RECT inside{0, 0, 4, 4};
        EXPECT_EQ(surface->Blt(&inside, other, &r, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    }
    // An empty rectangle is well formed.
    RECT empty{5, 5, 5, 5};
    DDSURFACEDESC d = Desc();
    // A lock of no pixels still counts as a lock and has to be undone like any other.
    ASSERT_EQ(surface->Lock(&empty, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(surface->Unlock(d.lpSurface), DD_OK);
}

TEST_F(BlitTest, CopiesMoveTheSourceRectangleAndStretchByNearestPixels) {
    IDirectDrawSurface* source = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 4, 2);
    ASSERT_NE(source, nullptr);
    DDSURFACEDESC d = Desc();
    ASSERT_EQ(source->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Each value names its own place: the row in the high byte, the column plus 1 in the low one.
    // The plus 1 keeps pixel 0,0 distinct from the blank background; column 3 of row 1 is 0x104.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch)[x] = 0x100 * y + x + 1;
    source->Unlock(d.lpSurface);

    // Same size as the source, so pixels map one to one: 13,6 is 3 right and 1 down from the
    // corner and receives 0x104.
    RECT to{10, 5, 14, 7};
    ASSERT_EQ(surface->Blt(&to, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(At(surface, 10, 5), 0x001);
    EXPECT_EQ(At(surface, 13, 6), 0x104);
    EXPECT_EQ(At(surface, 14, 6), 0);

    // Twice the size both ways, so halving the offset gives the source pixel: 21,1 comes from 0,0,
    // while 22,2 comes from 1,1 and 27,3 from 3,1.
    RECT twice{20, 0, 28, 4};
    ASSERT_EQ(surface->Blt(&twice, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(At(surface, 21, 1), 0x001);
    EXPECT_EQ(At(surface, 22, 2), 0x102);
    EXPECT_EQ(At(surface, 27, 3), 0x104);

    // Within one surface the copy reads the source as it was.
    RECT from{10, 5, 14, 7}, over{11, 5, 15, 7};
    // Source and destination overlap in three columns. A plain left-to-right copy would read
    // pixels it had just written and smear the first column across the row; instead 14,6 must get
    // 0x104, the old value of 13,6.
    ASSERT_EQ(surface->Blt(&over, surface, &from, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(At(surface, 11, 5), 0x001);
    EXPECT_EQ(At(surface, 14, 6), 0x104);

    IDirectDrawSurface* deep = Make(DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY, 4, 2, 32);
    ASSERT_NE(deep, nullptr);
    // A 32-bit z-buffer cannot be copied to a 16-bit colour surface: the formats differ and are
    // not converted.
    EXPECT_EQ(surface->Blt(&to, deep, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPIXELFORMAT);
}

// --- Clippers -------------------------------------------------------------------------------

class ClipperTest : public DirectDrawTest {
   protected:
    void SetUp() override {
        DirectDrawTest::SetUp();
        // below spans 100,100-300,200 and above 150,120-200,170, so the upper window lies wholly
        // inside the lower one and cuts a hole in its visible area.
        below = MakeWindow(100, 100, 200, 100);
        above = MakeWindow(150, 120, 50, 50);  // newer windows start on top
        ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
        ASSERT_EQ(clipper->SetHWnd(0, below), DD_OK);
    }
    void TearDown() override {
        // The clipper is released before the windows it follows are destroyed, and before the
        // object that created it.
        if (clipper) clipper->Release();
        DestroyWindow(above);
        DestroyWindow(below);
        DirectDrawTest::TearDown();
    }
    // Fetches in two calls: the first, with no buffer, gets the size, and the second fills a
    // buffer of that size. The fetch also clears the clipper's change report, which some tests
    // rely on. A null limit leaves the list uncut.
    std::vector<uint8_t> ClipList(RECT* limit = nullptr) {
        DWORD size = 0;
        EXPECT_EQ(clipper->GetClipList(limit, nullptr, &size), DD_OK);
        std::vector<uint8_t> buffer(size);
        EXPECT_EQ(clipper->GetClipList(limit, reinterpret_cast<RGNDATA*>(buffer.data()), &size), DD_OK);
        return buffer;
    }
    HWND below = nullptr, above = nullptr;
    IDirectDrawClipper* clipper = nullptr;
};

TEST_F(ClipperTest, ClipListIsTheVisibleClientAreaBelowTheWindowsAbove) {
    std::vector<uint8_t> buffer = ClipList();
    const auto* data = reinterpret_cast<const RGNDATA*>(buffer.data());
    EXPECT_EQ(data->rdh.dwSize, sizeof(RGNDATAHEADER));
    EXPECT_EQ(data->rdh.iType, static_cast<DWORD>(RDH_RECTANGLES));
    // nRgnSize counts the rectangles only, not the header in front of them.
    EXPECT_EQ(data->rdh.nRgnSize, data->rdh.nCount * sizeof(RECT));
    EXPECT_TRUE(Same(data->rdh.rcBound, RECT{100, 100, 300, 200}));
    // The window less the one above it, in bands from top to bottom.
    const RECT expected[] = {{100, 100, 300, 120}, {100, 120, 150, 170}, {200, 120, 300, 170}, {100, 170, 300, 200}};
    std::vector<RECT> rects = Rects(buffer);
    ASSERT_EQ(rects.size(), std::size(expected));
    for (size_t i = 0; i < rects.size(); ++i) EXPECT_TRUE(Same(rects[i], expected[i])) << i;

    // Cuts the list to the limit: the first band shrinks to 100-160 across, the second to the ten
    // rows left of the upper window, and the parts from column 200 or row 170 on drop out.
    RECT limit{0, 0, 160, 130};
    std::vector<RECT> limited = Rects(ClipList(&limit));
    ASSERT_EQ(limited.size(), 2u);
    EXPECT_TRUE(Same(limited[0], RECT{100, 100, 160, 120}));
    EXPECT_TRUE(Same(limited[1], RECT{100, 120, 150, 130}));

    // Room for the header alone. The call must fail and replace small with the size really needed,
    // here 32 + 4 * 16 = 96 bytes.
    DWORD small = sizeof(RGNDATAHEADER);
    std::vector<uint8_t> tooSmall(small);
    EXPECT_EQ(clipper->GetClipList(nullptr, reinterpret_cast<RGNDATA*>(tooSmall.data()), &small), DDERR_REGIONTOOSMALL);
    EXPECT_EQ(small, buffer.size());

    ASSERT_TRUE(platform::SetWindowVisible(below, false));
    // A hidden window gives a valid list with no rectangles; the header is still returned, and
    // Rects depends on it.
    EXPECT_EQ(Rects(ClipList()).size(), 0u);
}

TEST_F(ClipperTest, ChangeIsReportedUntilTheNewListIsFetched) {
    BOOL changed = FALSE;
    ASSERT_EQ(clipper->IsClipListChanged(&changed), DD_OK);
    EXPECT_TRUE(changed);  // nothing fetched yet
    // Called only for its effect: fetching the list is what settles the pending change.
    ClipList();
    ASSERT_EQ(clipper->IsClipListChanged(&changed), DD_OK);
    EXPECT_FALSE(changed);

    // Raising the window uncovers the part that was hidden, so its list goes from four rectangles
    // to one without the window moving.
    ASSERT_TRUE(platform::SetWindowZOrder(below, PLATFORM_HWND_TOP));
    ASSERT_EQ(clipper->IsClipListChanged(&changed), DD_OK);
    EXPECT_TRUE(changed);
    ASSERT_EQ(clipper->IsClipListChanged(&changed), DD_OK);
    EXPECT_TRUE(changed);  // asking again does not fetch
    std::vector<RECT> rects = Rects(ClipList());
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(Same(rects[0], RECT{100, 100, 300, 200}));
    ASSERT_EQ(clipper->IsClipListChanged(&changed), DD_OK);
    EXPECT_FALSE(changed);

    ASSERT_TRUE(MoveWindow(below, 0, 0, 200, 100, FALSE));
    ASSERT_EQ(clipper->IsClipListChanged(&changed), DD_OK);
    EXPECT_TRUE(changed);
}

TEST_F(ClipperTest, BlitsToTheScreenStayInsideTheClipList) {
    IDirectDrawSurface* primary = Make(DDSCAPS_PRIMARYSURFACE, 0, 0);
    ASSERT_NE(primary, nullptr);
    ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
    // With a clipper tied to a window, the blit's rectangle is in screen coordinates, not relative
    // to the window.
    RECT client{100, 100, 300, 200};
    DDBLTFX fx = Fill(0x07E0);  // 5:6:5 green
    ASSERT_EQ(primary->Blt(&client, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    platform::ScreenImage screen = platform::ReadScreen();
    EXPECT_EQ(screen.At(100, 100), 0x00FF00u);
    EXPECT_EQ(screen.At(299, 199), 0x00FF00u);
    EXPECT_EQ(screen.At(160, 130), 0u);  // under the window above
    EXPECT_EQ(screen.At(99, 100), 0u);
    EXPECT_EQ(screen.At(300, 150), 0u);

    // A copy is clipped the same way, source pixels following their destination.
    IDirectDrawSurface* back = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 256, 128);
    ASSERT_NE(back, nullptr);
    DDBLTFX blue = Fill(0x001F);
    ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &blue), DD_OK);
    // The same 200 by 100 size as client, so nothing is stretched and a clipped pixel cannot shift
    // its neighbours.
    RECT source{0, 0, 200, 100};
    ASSERT_EQ(primary->Blt(&client, back, &source, DDBLT_WAIT, nullptr), DD_OK);
    screen = platform::ReadScreen();
    // This pixel was green before, so blue shows that the copy reached the screen.
    EXPECT_EQ(screen.At(120, 110), 0x0000FFu);
    EXPECT_EQ(screen.At(160, 130), 0u);

    // Partly off the screen: clipped with a clipper, refused without one.
    ASSERT_TRUE(MoveWindow(below, 900, 700, 200, 100, FALSE));
    // The screen is 1,024 by 768, so the rectangle runs 76 columns and 32 rows past its edges.
    // Pixel 1023,767 is the last one that can be painted.
    RECT off{900, 700, 1100, 800};
    EXPECT_EQ(primary->Blt(&off, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(platform::ReadScreen().At(1023, 767), 0x00FF00u);
    // From here the bounds check applies again, and the same rectangle is an error.
    ASSERT_EQ(primary->SetClipper(nullptr), DD_OK);
    EXPECT_EQ(primary->Blt(&off, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDRECT);
}

// --- Loss and restore -----------------------------------------------------------------------

std::vector<std::pair<WPARAM, LPARAM>> displayChanges;

// Window procedure that notes the parameters of display changes and passes every message on, so
// the window otherwise behaves as usual.
LRESULT WINAPI RecordDisplayChange(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DISPLAYCHANGE) displayChanges.emplace_back(wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(DirectDrawTest, ModeChangeLosesEverySurfaceAndRestoreWantsTheOldMode) {
    HWND window = MakeWindow(0, 0, 100, 100);
    // SetWindowLongA takes a 32-bit LONG, so the procedure's address has to fit in 32 bits.
    SetWindowLongA(window, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(&RecordDisplayChange)));
    IDirectDrawSurface* surfaces[] = {
        Make(DDSCAPS_PRIMARYSURFACE, 0, 0),
        Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 128, 64),
        Make(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 128, 64, 16),
        Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 128, 64),
    };
    for (IDirectDrawSurface* s : surfaces) ASSERT_NE(s, nullptr);
    // Two video surfaces of 128 * 2 = 256 bytes by 64 rows, 32,768 bytes in all. The primary and
    // the system memory surface take nothing from the heap.
    EXPECT_EQ(platform::VideoMemoryInUse(0), 2u * 256u * 64u);

    ASSERT_TRUE(platform::SetDisplayMode(800, 600, 32));
    // The message must have been delivered by the time SetDisplayMode returns. The list is global
    // and is not cleared here, so the count relies on no earlier change having been recorded.
    ASSERT_EQ(displayChanges.size(), 1u);
    EXPECT_EQ(displayChanges[0].first, 32u);
    // WM_DISPLAYCHANGE carries the colour depth in wParam and the size in lParam, width in the low
    // word and height in the high word.
    EXPECT_EQ(displayChanges[0].second, MAKELPARAM(800, 600));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    // Loss gives the video memory back at once, although the surface objects are still alive.
    EXPECT_EQ(platform::VideoMemoryInUse(0), 0u);

    DDBLTFX fx = Fill(0);
    // The system memory surface is in the list too: a mode change loses it like the others,
    // although it never held video memory.
    for (IDirectDrawSurface* s : surfaces) {
        DDSURFACEDESC d = Desc();
        EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
        EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
        EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACELOST);
        EXPECT_EQ(s->Restore(), DDERR_WRONGMODE);
        EXPECT_EQ(s->GetSurfaceDesc(&d), DD_OK);  // still describable
    }
    DDSURFACEDESC mode = Desc();
    ASSERT_EQ(dd->GetDisplayMode(&mode), DD_OK);
    EXPECT_EQ(mode.dwWidth, 800u);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRBitMask, 0xFF0000u);
    EXPECT_EQ(mode.ddpfPixelFormat.dwGBitMask, 0x00FF00u);
    EXPECT_EQ(mode.ddpfPixelFormat.dwBBitMask, 0x0000FFu);

    // Back in the old mode the old surfaces come back, with video memory again.
    ASSERT_TRUE(platform::SetDisplayMode(1024, 768, 16));
    ASSERT_EQ(displayChanges.size(), 2u);
    for (IDirectDrawSurface* s : surfaces) {
        // Only the surface and its memory are expected back; the test makes no claim about the old
        // pixels.
        EXPECT_EQ(s->Restore(), DD_OK);
        DDSURFACEDESC d = Desc();
        ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        s->Unlock(d.lpSurface);
    }
    // The same total as before the change, so Restore took new blocks for both video surfaces and
    // counted neither twice.
    EXPECT_EQ(platform::VideoMemoryInUse(0), 2u * 256u * 64u);
    for (IDirectDrawSurface* s : surfaces) s->Release();
    DestroyWindow(window);
}

TEST_F(DirectDrawTest, LossWithoutModeChangeRestoresUnlessVideoMemoryIsGone) {
    IDirectDrawSurface* video = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 64, 64);
    IDirectDrawSurface* primary = Make(DDSCAPS_PRIMARYSURFACE, 0, 0);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(primary, nullptr);
    // The mode stays as it was, so Restore cannot fail with DDERR_WRONGMODE and any failure must
    // come from memory.
    platform::LoseDirectDrawSurfaces();
    platform::ExhaustVideoMemory();
    EXPECT_EQ(video->Restore(), DDERR_OUTOFVIDEOMEMORY);
    // A failed Restore leaves the surface lost, so the caller can try again later, as happens
    // below.
    EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
    // The primary's memory is the screen itself, not a heap block, so it comes back even with the
    // heaps exhausted.
    EXPECT_EQ(primary->Restore(), DD_OK);
    platform::RestoreVideoMemory();
    EXPECT_EQ(video->Restore(), DD_OK);
    EXPECT_EQ(video->IsLost(), DD_OK);
}

}  // namespace
