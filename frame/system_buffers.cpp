// The variants in ordinary memory: DIB sections (the visibility mask, and the
// depth and stencil buffers of a memory device context), the bitmap selected
// into a memory device context, and plain blocks (accumulation, fallback).

#include <cstring>

#include "frame/context_services.h"
#include "frame/direct_draw.h"
#include "frame/drawable_list.h"
#include "frame/surface_internal.h"
#include "raster/fill_rect.h"

namespace {

// Supplies the buffer variants that live in ordinary memory by filling a SurfaceBuffer with
// procedures. The Init functions clear the record and install these; DIB and plain buffers get
// their pixels only at the first Resize, while the bitmap variant describes pixels the device
// context already has. A DIB keeps its GDI objects in a DibPrivate behind Private; a plain block
// keeps its raw pointer in Surface and an aligned one in Base. Both grow when needed and are
// reused when the window shrinks. The helpers at the end also serve the DirectDraw code.
const int64_t LargestBlock = 0x7FFFFFFF;

// Allocated zeroed at the first resize and owned by the buffer's Private. A non-null Bitmap means
// the whole set of objects exists. PreviousBitmap is what the memory context held at first, kept
// so that it can be selected back.
struct DibPrivate {
    HBITMAP Bitmap;
    HGDIOBJ PreviousBitmap;
    BITMAPINFO* Header;
    void* Bits;
    int32_t RowBytes;
    HDC MemoryDC;
};

// Ordinary memory cannot be lost as a display surface can, so locking and unlocking have nothing
// to do and report success.
int32_t ReturnTrueBuffer(SurfaceBuffer*, BufferSet*) { return 1; }
uint32_t ResizeReturnTrue(SurfaceBuffer*, BufferSet*, uint32_t) { return 1; }

void RefreshIfWindow(DrawableRecord* record) {
    if (record->Window) RefreshWindowGeometry(record);
}

// The order matters: GDI does not delete a bitmap that is still selected into a device context, so
// the first bitmap goes back in before ours is deleted. The block itself stays, with its pointers
// nulled, ready for another resize.
void DeleteDib(DibPrivate* block) {
    if (block->MemoryDC) {
        if (block->PreviousBitmap) SelectObject(block->MemoryDC, block->PreviousBitmap);
        DeleteDC(block->MemoryDC);
    }
    if (block->Bitmap) DeleteObject(block->Bitmap);
    DrvFree(block->Header);
    block->Bitmap = nullptr;
    block->PreviousBitmap = nullptr;
    block->Header = nullptr;
    block->Bits = nullptr;
    block->MemoryDC = nullptr;
}

// If building the new DIB fails after the old one was deleted, Base and Bitmap are null, so the
// next call builds again regardless of the old Width and Height.
uint32_t ResizeDibBuffer(SurfaceBuffer* buffer, BufferSet* set, uint32_t) {
    DrawableRecord* record = DrawableOfBufferSet(set);
    RefreshIfWindow(record);
    if (!buffer->Private) buffer->Private = DrvCalloc(1, sizeof(DibPrivate));
    auto* block = static_cast<DibPrivate*>(buffer->Private);
    if (!block) return SurfaceResizeFailed;
    const int32_t width = record->Width > 0 ? record->Width : 1;
    const int32_t height = record->Height > 0 ? record->Height : 1;
    if (block->Bitmap) {
        // A DIB of 800 by 600 serves a 640 by 480 window and keeps its recorded size. Growing in
        // either direction replaces it with one of exactly the new window size.
        if (buffer->Width >= width && buffer->Height >= height) return SurfaceResized;
        DeleteDib(block);
        buffer->Base = nullptr;
    }
    const int64_t bits = buffer->Bits > 0 ? buffer->Bits : 1;
    // Rows are rounded up to 16 bytes: 100 pixels at 16 bits are 1600 bits, which gives 13 units,
    // or 208 bytes.
    const int64_t rowBytes = (bits * width + 127) / 128 * 16;
    const int64_t rows = int64_t(height) + 1;  // one row more than the window
    // Sizes are computed in 64 bits and checked here, so the narrower casts below cannot overflow.
    if (rowBytes > LargestBlock || rowBytes * rows > LargestBlock) return SurfaceResizeFailed;

    const size_t headerBytes = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
    auto* info = static_cast<BITMAPINFO*>(DrvCalloc(1, headerBytes));
    if (!info) return SurfaceResizeFailed;
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biSize = sizeof h;
    // The width is widened to fill the padded row, so GDI's row length agrees with the pitch: 208
    // bytes at 16 bits make 104 pixels for a window of 100.
    h.biWidth = static_cast<LONG>(rowBytes * 8 / bits);
    // A negative height asks for a top-down DIB, so the first row in memory is the top one.
    h.biHeight = -static_cast<LONG>(rows);
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    UINT usage = DIB_RGB_COLORS;
    if (bits == 1 || bits == 8) {
        usage = DIB_PAL_COLORS;
        const int count = bits == 1 ? 2 : 256;
        h.biClrUsed = count;
        auto* indexes = reinterpret_cast<WORD*>(info->bmiColors);
        // With DIB_PAL_COLORS the colour table holds 16-bit indexes into the device context's
        // palette, not colours. Here each entry maps to itself.
        for (int i = 0; i < count; ++i) indexes[i] = static_cast<WORD>(i);
    } else if (bits == 16) {
        h.biCompression = BI_BITFIELDS;
        h.biSizeImage = static_cast<DWORD>(rowBytes * rows);
        auto* masks = reinterpret_cast<DWORD*>(info->bmiColors);
        // BI_BITFIELDS expects the three channel masks where the colour table would start.
        masks[0] = set->Visual->RedMask;
        masks[1] = set->Visual->GreenMask;
        masks[2] = set->Visual->BlueMask;
    }
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(record->DC, info, usage, &pixels, nullptr, 0);
    HDC memory = bitmap ? CreateCompatibleDC(record->DC) : nullptr;
    HGDIOBJ previous = memory ? SelectObject(memory, bitmap) : nullptr;
    // The memory context is deleted before the bitmap, which may be selected into it. Nothing has
    // been stored in the block yet, so it stays empty.
    if (!bitmap || !memory || !previous || !pixels) {
        if (memory) DeleteDC(memory);
        if (bitmap) DeleteObject(bitmap);
        DrvFree(info);
        return SurfaceResizeFailed;
    }
    block->Bitmap = bitmap;
    block->PreviousBitmap = previous;
    block->Header = info;
    block->Bits = pixels;
    block->RowBytes = static_cast<int32_t>(rowBytes);
    block->MemoryDC = memory;
    buffer->Base = static_cast<uint8_t*>(pixels);
    buffer->Pitch = static_cast<int32_t>(rowBytes);
    // The window's size is recorded, without the padding pixels or the extra row, since the reuse
    // test above compares against it.
    buffer->Width = width;
    buffer->Height = height;
    return SurfaceResized;
}

// Fills with black whatever value is passed, and does nothing before the first resize. GDI clips
// the rectangle to the bitmap.
void ClearDibBuffer(SurfaceBuffer* buffer, BufferSet*, uint32_t, int32_t x, int32_t y, int32_t width,
                    int32_t height) {
    auto* block = static_cast<DibPrivate*>(buffer->Private);
    if (!block || !block->MemoryDC) return;
    RECT rect = {x, y, static_cast<LONG>(int64_t(x) + width), static_cast<LONG>(int64_t(y) + height)};
    FillRect(block->MemoryDC, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void FreeDibBuffer(SurfaceBuffer* buffer, BufferSet*) {
    if (auto* block = static_cast<DibPrivate*>(buffer->Private)) {
        DeleteDib(block);
        DrvFree(block);
    }
    buffer->Private = nullptr;
    buffer->Base = nullptr;
}

// A window of no size gives a pitch of 0 but still a block of 31 bytes, so Surface and Base are
// set even then. When the old block is large enough, only pitch and dimensions change.
uint32_t ResizeMemoryBuffer(SurfaceBuffer* buffer, BufferSet* set, uint32_t) {
    DrawableRecord* record = DrawableOfBufferSet(set);
    RefreshIfWindow(record);
    const int64_t pitch = int64_t(record->Width > 0 ? record->Width : 0) * buffer->ElementBytes;
    const int64_t bytes = pitch * (record->Height > 0 ? record->Height : 0);
    if (pitch > LargestBlock || bytes + 31 > LargestBlock) return SurfaceResizeFailed;
    if (!buffer->Surface || buffer->Size < bytes) {
        // Nothing in the old block needs keeping: a resized buffer is redrawn.
        SetFree(set, buffer->Surface);
        buffer->Surface = nullptr;
        buffer->Base = nullptr;
        buffer->Size = 0;
        void* block = SetAlloc(set, static_cast<size_t>(bytes + 31));
        if (!block) return SurfaceResizeFailed;
        buffer->Surface = block;
        buffer->Size = static_cast<uint32_t>(bytes);
        // Base is rounded up to 32 bytes, which the 31 spare bytes allow: a block at 0x1004 gives
        // 0x1020. Surface keeps the raw pointer, the one that must be freed.
        buffer->Base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 31) & ~uintptr_t(31));
    }
    buffer->Pitch = static_cast<int32_t>(pitch);
    buffer->Width = record->Width;
    buffer->Height = record->Height;
    return SurfaceResized;
}

void ClearMemoryBuffer(SurfaceBuffer* buffer, BufferSet*, uint32_t value, int32_t x, int32_t y, int32_t width,
                       int32_t height) {
    if (!buffer->Base) return;
    // Only the part inside the block is written.
    const RECT rect = IntersectRect(RECT{x, y, static_cast<LONG>(int64_t(x) + width),
                                         static_cast<LONG>(int64_t(y) + height)},
                                    RECT{0, 0, buffer->Width, buffer->Height});
    if (RectEmpty(rect)) return;
    const int32_t bytes = buffer->ElementBytes;
    if (bytes != 1 && bytes != 2 && bytes != 4) return;
    uint8_t* at = buffer->Base + int64_t(rect.top) * buffer->Pitch + int64_t(rect.left) * bytes;
    const int32_t columns = rect.right - rect.left, rows = rect.bottom - rect.top;
    // The bytes from the end of one filled row to the start of the next: with a pitch of 2560, 100
    // columns of 4 bytes leave 2160.
    const int32_t extra = buffer->Pitch - columns * bytes;
    if (bytes == 1)
        FillRect8(nullptr, at, columns, rows, extra, value);
    else if (bytes == 2)
        FillRect16(nullptr, at, columns, rows, extra, value);
    else
        FillRect32(nullptr, at, columns, rows, extra, value);
}

void FreeMemoryBuffer(SurfaceBuffer* buffer, BufferSet* set) {
    SetFree(set, buffer->Surface);
    buffer->Surface = nullptr;
    buffer->Base = nullptr;
    buffer->Size = 0;
}

// Wipes the procedures too, so it must run before they are installed. Only DepthState survives;
// nothing is freed, so a buffer that still owns memory must be freed first.
void ZeroBuffer(SurfaceBuffer* buffer, int32_t bits) {
    void* depthState = buffer->DepthState;
    std::memset(buffer, 0, sizeof *buffer);
    buffer->DepthState = depthState;
    buffer->Bits = bits;
    buffer->ElementBytes = ElementBytesOf(bits);
}

}  // namespace

void InitDibBuffer(SurfaceBuffer* buffer, int32_t bits) {
    ZeroBuffer(buffer, bits);
    buffer->Resize = ResizeDibBuffer;
    buffer->Lock = ReturnTrueBuffer;
    buffer->Unlock = ReturnTrueBuffer;
    buffer->Clear = ClearDibBuffer;
    buffer->Free = FreeDibBuffer;
}

// The pixels belong to the bitmap selected into the device context, so no Free or Clear is
// installed and Resize changes nothing. The drawable takes its size from the bitmap.
BOOL InitBitmapBuffer(SurfaceBuffer* buffer, BufferSet* set, int32_t bits) {
    DrawableRecord* record = DrawableOfBufferSet(set);
    ZeroBuffer(buffer, bits);
    buffer->Resize = ResizeReturnTrue;
    buffer->Lock = ReturnTrueBuffer;
    buffer->Unlock = ReturnTrueBuffer;
    HGDIOBJ bitmap = GetCurrentObject(record->DC, OBJ_BITMAP);
    DIBSECTION dib;
    // For a plain bitmap GetObjectA fills only the BITMAP part. The zeroed rest then leaves
    // biHeight at 0, hence YInverted at 0.
    std::memset(&dib, 0, sizeof dib);
    if (!bitmap || GetObjectA(bitmap, sizeof dib, &dib) < static_cast<int>(sizeof(BITMAP))) return FALSE;
    buffer->Width = dib.dsBm.bmWidth;
    buffer->Height = dib.dsBm.bmHeight;
    buffer->Base = static_cast<uint8_t*>(dib.dsBm.bmBits);
    // Rows are taken as multiples of 4 bytes: 150 becomes 152.
    buffer->Pitch = (dib.dsBm.bmWidthBytes + 3) & ~3;
    set->YInverted = dib.dsBmih.biHeight < 0 ? 1 : 0;
    record->Width = dib.dsBm.bmWidth;
    record->Height = dib.dsBm.bmHeight;
    return TRUE;
}

void InitMemoryBuffer(SurfaceBuffer* buffer, int32_t bits) {
    ZeroBuffer(buffer, bits);
    buffer->Resize = ResizeMemoryBuffer;
    buffer->Lock = ReturnTrueBuffer;
    buffer->Unlock = ReturnTrueBuffer;
    buffer->Clear = ClearMemoryBuffer;
    buffer->Free = FreeMemoryBuffer;
}

// --- Shared helpers -------------------------------------------------------------------------

bool QueryDisplayMode(DDSURFACEDESC* desc) {
    if (!SharedDirectDraw) return false;
    std::memset(desc, 0, sizeof *desc);
    desc->dwSize = sizeof *desc;
    desc->dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    return SharedDirectDraw->GetDisplayMode(desc) == DD_OK;
}

bool IsScreenSaverDrawable(const DrawableRecord* record) { return (record->Flags & DrawableScreenSaver) != 0; }

// A block from here must go back through SetFree while the same services are set, or it would
// reach the wrong allocator.
void* SetAlloc(BufferSet* set, size_t size) {
    return set->Services.Alloc ? set->Services.Alloc(size) : DrvAlloc(size);
}

void SetFree(BufferSet* set, void* block) {
    if (!block) return;
    if (set->Services.Free)
        set->Services.Free(block);
    else
        DrvFree(block);
}

// Attempts 0 to 7 only yield, so a full run of 200 lock tries sleeps at least 192 times for a
// millisecond.
void RetryPause(int32_t attempt) { Sleep(attempt < 8 ? 0 : 1); }

HDC DibMemoryDC(const SurfaceBuffer* buffer) {
    // The Resize pointer identifies the variant; only then may Private be read as a DibPrivate.
    if (buffer->Resize != ResizeDibBuffer || !buffer->Private) return nullptr;
    return static_cast<const DibPrivate*>(buffer->Private)->MemoryDC;
}
