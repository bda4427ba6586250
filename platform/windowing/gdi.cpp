// GDI: device contexts, DIB sections, stock and solid brushes, regions as
// exact rectangle lists, rectangle fills and the escape to the display driver.
//
// Device contexts: GetDC of a window gives a window DC (OBJ_DC, WindowFromDC
// gives the window), GetDC(NULL) the screen DC (OBJ_DC without a window);
// platform::CreatePrinterDC a printer DC (OBJ_DC without a window, which draws
// nothing); platform::CreateMetafileDC and CreateEnhMetafileDC metafile DCs
// (OBJ_METADC, OBJ_ENHMETADC, which record nothing); CreateCompatibleDC a
// memory DC (OBJ_MEMDC) with the stock 1 x 1 monochrome bitmap selected.
// ReleaseDC ends a DC from GetDC, DeleteDC every other kind; destroying a
// window ends its DCs. An ended DC's handle is unknown from then on
// (GetObjectType gives 0): handles come from a counter and are never reused.
//
// Drawing: FillRect and FillRgn with a brush. There is no mapping mode and no
// clip region: logical coordinates are device coordinates. A memory DC draws
// into its selected bitmap (clipped to it); a window DC into the screen image
// over the visible part of the client area; the screen DC into the screen
// image. The screen image belongs to the display stand-in (ScreenFillRect).
// Colours become pixels by the bitmap's format: channel masks take the top
// bits of each 8-bit channel (channels wider than 8 bits are scaled), and
// bitmaps of 8 bits or fewer take the nearest colour of their colour table
// (the lowest index on a tie).
//
// Where this differs from Windows:
// - DIB sections live in ordinary memory (page aligned, zeroed); file
//   mapping sections are refused. DIB_PAL_COLORS tables index the default
//   palette (SelectPalette is not modelled; an index past its 20 colours is
//   black). Only BITMAPINFOHEADER and the larger headers are read (no
//   BITMAPCOREHEADER), and no compression but BI_RGB and BI_BITFIELDS.
// - GetObjectA knows bitmaps only; asked for the size (no buffer) of a DIB
//   section it answers sizeof(DIBSECTION). dsBitfields of a BI_RGB DIB holds
//   the implied masks at 16 bits (5:5:5) and 32 bits (8:8:8), 0 otherwise.
// - SelectObject takes bitmaps (into memory DCs only, one DC at a time),
//   brushes, pens and fonts; palettes and regions are refused.
// - DeleteObject refuses an object selected into a DC and does nothing to a
//   stock object. DeleteDC refuses a DC from GetDC.
// - ExtCreateRegion takes no transform but the identity. Regions have no
//   coordinate limits.
// - FillRect takes brush handles only (no system colour numbers). Nothing is
//   batched, so GdiFlush has nothing to do.

#include "platform/control.h"
#include "platform/internal.h"
#include "platform/win32/win32.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::detail {

// The display stand-ins replace these.
__attribute__((weak)) bool ScreenFillRect(const RECT& screenRect, uint32_t rgb) {
    (void)screenRect;
    (void)rgb;
    // FillRects ignores this result, so with this default in place a fill of a window or the
    // screen draws nothing and still returns TRUE.
    return false;
}

__attribute__((weak)) int DisplayDriverEscape(HDC dc, int escape, int inSize, const char* in, int outSize, char* out) {
    (void)dc;
    (void)escape;
    (void)inSize;
    (void)in;
    (void)outSize;
    (void)out;
    // 0 is how ExtEscape reports an escape that is not supported.
    return 0;
}

namespace {

// The x-spans of a band: sorted, disjoint, non-touching [left, right) pairs.
using Spans = std::vector<std::pair<LONG, LONG>>;

// Right and bottom edges are exclusive, so equal edges already mean no pixels; inverted rectangles
// count as empty too.
bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Gives the x-spans that the rectangles cover in the band [top, bottom). A rectangle counts only
// if it covers the full height of the band. That loses nothing, because CombineRectLists cuts its
// bands at the top and bottom of each non-empty rectangle, so none of them covers a band only in
// part.
Spans SpansOf(const std::vector<RECT>& rects, LONG top, LONG bottom) {
    Spans raw;
    for (const RECT& r : rects)
        if (!Empty(r) && r.top <= top && r.bottom >= bottom) raw.emplace_back(r.left, r.right);
    // The merge below compares a span with the last merged one only, which needs them in order of
    // their left edge.
    std::sort(raw.begin(), raw.end());
    Spans merged;
    for (const auto& s : raw) {
        // The test is <= so that touching spans join: [0,5) and [5,9) become [0,9). The max
        // matters for nested spans: [2,4) after [0,10) must not shorten it.
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

bool Inside(const Spans& spans, LONG x) {
    for (const auto& s : spans)
        if (x >= s.first && x < s.second) return true;
    return false;
}

// Decides whether a point belongs to the result, given its membership in both operands. RGN_COPY
// falls to the default, where the second operand does not matter.
bool Keep(bool inA, bool inB, int mode) {
    switch (mode) {
        case RGN_AND:
            return inA && inB;
        case RGN_OR:
            return inA || inB;
        case RGN_XOR:
            return inA != inB;
        case RGN_DIFF:
            return inA && !inB;
        default:
            return inA;
    }
}

// Cuts the x axis at each edge of both lists. Between two neighbouring cuts membership cannot
// change, so testing the left end settles the whole piece. For [0,10) XOR [5,15) the cuts are 0,
// 5, 10, 15: [0,5) and [10,15) are kept, and [5,10), inside both, is dropped.
Spans CombineSpans(const Spans& a, const Spans& b, int mode) {
    std::vector<LONG> xs;
    for (const Spans* list : {&a, &b})
        for (const auto& s : *list) {
            xs.push_back(s.first);
            xs.push_back(s.second);
        }
    std::sort(xs.begin(), xs.end());
    // Repeated cuts would produce pieces of zero width.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    Spans out;
    // Written as i + 1 < size, because size() - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        if (!Keep(Inside(a, xs[i]), Inside(b, xs[i]), mode)) continue;
        // Kept pieces that touch are joined, which keeps the result in the form that Spans
        // promises and lets bands be compared with ==.
        if (!out.empty() && out.back().second == xs[i])
            out.back().second = xs[i + 1];
        else
            out.emplace_back(xs[i], xs[i + 1]);
    }
    return out;
}

}  // namespace

// Combines two rectangle lists, which may overlap and be in any order, into a normal form:
// disjoint rectangles sorted by top, then left, with equal neighbouring bands joined. {0,0,10,10}
// OR {5,5,15,15} has cuts at y = 0, 5, 10, 15 and gives {0,0,10,5}, {0,5,15,10}, {5,10,15,15}. An
// empty second list with RGN_COPY simply normalises the first. RegionKind and the region data
// depend on this form.
std::vector<RECT> CombineRectLists(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
    std::vector<LONG> ys;
    for (const std::vector<RECT>* list : {&a, &b})
        for (const RECT& r : *list)
            if (!Empty(r)) {
                ys.push_back(r.top);
                ys.push_back(r.bottom);
            }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<RECT> out;
    Spans last;
    size_t lastStart = 0;
    LONG lastBottom = 0;
    bool haveLast = false;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        const LONG top = ys[i], bottom = ys[i + 1];
        Spans spans = CombineSpans(SpansOf(a, top, bottom), SpansOf(b, top, bottom), mode);
        // A gap ends the run, so equal spans above and below it stay separate rectangles.
        if (spans.empty()) {
            haveLast = false;
            continue;
        }
        // A band with the same spans as the one directly above grows those rectangles downwards:
        // {0,0,10,5} OR {0,5,10,9} gives the single {0,0,10,9}. lastStart stays at the first
        // rectangle of the run, so a third equal band extends the same ones.
        if (haveLast && lastBottom == top && spans == last) {
            for (size_t k = lastStart; k < out.size(); ++k) out[k].bottom = bottom;
        } else {
            lastStart = out.size();
            for (const auto& s : spans) out.push_back(RECT{s.first, top, s.second, bottom});
            last = std::move(spans);
        }
        lastBottom = bottom;
        haveLast = true;
    }
    return out;
}

}  // namespace platform::detail

using platform::detail::CombineRectLists;

namespace {

// What a DC draws into. The object type cannot tell this, since window, screen and printer DCs are
// all OBJ_DC, so drawing and the rules for ending a DC go by this value.
enum class Target { Window, Screen, Printer, Memory, Metafile };

// The selected objects are held as handle values, not pointers, and are looked up in the table
// when needed. NewDc fills all five slots with stock objects, so none is ever 0.
struct Dc {
    Target target;
    // 0 for a DC that does not belong to a window.
    uintptr_t window;
    uintptr_t bitmap, brush, pen, font, palette;
};

// Format and storage of a bitmap. The enclosing GdiObject owns the pixels and frees them.
struct Bitmap {
    LONG width, height;  // height positive
    // True if the first row in memory is the top row; otherwise the bottom row comes first.
    bool topDown;
    WORD bits;
    // Bytes from one row to the next, padding included.
    LONG stride;
    BYTE* pixels;
    bool dib;
    BITMAPINFOHEADER header;  // as given, for GetObjectA
    // Red, green and blue, in that order.
    DWORD masks[3];           // 16 and 32 bits
    std::vector<RGBQUAD> colors;  // 8 bits and fewer
    // Key of the memory DC holding this bitmap, 0 if none. It is not kept for the stock bitmap,
    // which many DCs hold at the same time.
    uintptr_t selectedInto;
};

// One structure serves all kinds of object; type says which of the fields mean anything. Copying
// is disabled because two copies would free the same pixels.
struct GdiObject {
    explicit GdiObject(DWORD t) : type(t) {}
    // For anything but a bitmap the pointer is null and free does nothing. Memory from calloc and
    // from aligned_alloc may both be released this way.
    ~GdiObject() { std::free(bitmap.pixels); }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    DWORD type;
    bool stock = false;
    Dc dc{};
    Bitmap bitmap{};
    COLORREF color = 0;  // brushes and pens
    // Set for the null brush and null pen: a fill with such a brush succeeds without drawing.
    bool hollow = false;
    // Kept in the normal form that CombineRectLists returns, so the number of rectangles reveals
    // the kind of region.
    std::vector<RECT> rects;  // regions
};

// All GDI state of the process. The helpers that take a GdiTable& expect the lock to be held
// already. The mutex is not recursive, so a function that takes it must not be called by one that
// holds it.
struct GdiTable {
    std::mutex lock;
    std::map<uintptr_t, std::unique_ptr<GdiObject>> objects;
    // Last handle given out. Insert adds 4 first, so the first object gets 0x20000004.
    uintptr_t next = 0x20000000;
    // Indexed by stock object number. Index 9 is assigned to nothing and stays 0.
    uintptr_t stock[20] = {};
    // Kept apart because no GetStockObject index leads to it.
    uintptr_t stockBitmap = 0;
};

// Takes ownership of the object and returns its key, which is the handle value. The lock must be
// held, except while Gdi is still building the table.
uintptr_t Insert(GdiTable& table, std::unique_ptr<GdiObject> object) {
    table.next += 4;
    table.objects.emplace(table.next, std::move(object));
    return table.next;
}

uintptr_t InsertStock(GdiTable& table, DWORD type, COLORREF color, bool hollow) {
    auto object = std::make_unique<GdiObject>(type);
    object->stock = true;
    object->color = color;
    object->hollow = hollow;
    return Insert(table, std::move(object));
}

// Builds the table on first use. The language runs the initialiser of a local static once, even
// when several threads arrive together. The table is never deleted, so GDI calls made from
// destructors at process exit still find it.
GdiTable& Gdi() {
    static GdiTable* table = [] {
        auto* t = new GdiTable;
        const struct {
            int index;
            DWORD type;
            COLORREF color;
            bool hollow;
        } stock[] = {
            {WHITE_BRUSH, OBJ_BRUSH, RGB(255, 255, 255), false},
            {LTGRAY_BRUSH, OBJ_BRUSH, RGB(192, 192, 192), false},
            {GRAY_BRUSH, OBJ_BRUSH, RGB(128, 128, 128), false},
            {DKGRAY_BRUSH, OBJ_BRUSH, RGB(64, 64, 64), false},
            {BLACK_BRUSH, OBJ_BRUSH, RGB(0, 0, 0), false},
            {NULL_BRUSH, OBJ_BRUSH, 0, true},
            {WHITE_PEN, OBJ_PEN, RGB(255, 255, 255), false},
            {BLACK_PEN, OBJ_PEN, RGB(0, 0, 0), false},
            {NULL_PEN, OBJ_PEN, 0, true},
            {10, OBJ_FONT, 0, false},  // OEM_FIXED_FONT
            {11, OBJ_FONT, 0, false},  // ANSI_FIXED_FONT
            {12, OBJ_FONT, 0, false},  // ANSI_VAR_FONT
            {SYSTEM_FONT, OBJ_FONT, 0, false},
            {14, OBJ_FONT, 0, false},  // DEVICE_DEFAULT_FONT
            {DEFAULT_PALETTE, OBJ_PAL, 0, false},
            {16, OBJ_FONT, 0, false},  // SYSTEM_FIXED_FONT
            {17, OBJ_FONT, 0, false},  // DEFAULT_GUI_FONT
            {18, OBJ_BRUSH, RGB(255, 255, 255), false},  // DC_BRUSH
            {19, OBJ_PEN, RGB(0, 0, 0), false},          // DC_PEN
        };
        for (const auto& s : stock) t->stock[s.index] = InsertStock(*t, s.type, s.color, s.hollow);
        // The bitmap every new memory DC starts with: 1 x 1, monochrome.
        auto bitmap = std::make_unique<GdiObject>(OBJ_BITMAP);
        bitmap->stock = true;
        Bitmap& b = bitmap->bitmap;
        b.width = b.height = 1;
        b.topDown = true;
        b.bits = 1;
        // One pixel needs a single bit, but rows of such a bitmap are padded to 2 bytes, which is
        // also the whole allocation.
        b.stride = 2;
        b.pixels = static_cast<BYTE*>(std::calloc(1, 2));
        // The zeroed pixel has index 0 and is therefore black.
        b.colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
        t->stockBitmap = Insert(*t, std::move(bitmap));
        return t;
    }();
    return *table;
}

uintptr_t Key(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

// Returns a borrowed pointer, or null for an unknown handle. It may be used only while the lock is
// held and until the object is erased; inserting other objects does not move it.
GdiObject* Find(GdiTable& table, const void* handle) {
    auto it = table.objects.find(Key(handle));
    return it == table.objects.end() ? nullptr : it->second.get();
}

// A handle of another kind is treated like an unknown one.
GdiObject* FindOfType(GdiTable& table, const void* handle, DWORD type) {
    GdiObject* object = Find(table, handle);
    return object && object->type == type ? object : nullptr;
}

bool IsDcType(DWORD type) {
    return type == OBJ_DC || type == OBJ_MEMDC || type == OBJ_METADC || type == OBJ_ENHMETADC;
}

GdiObject* FindDc(GdiTable& table, const void* handle) {
    GdiObject* object = Find(table, handle);
    return object && IsDcType(object->type) ? object : nullptr;
}

// Takes the lock itself, so callers must not hold it. The stock objects placed in the slots give
// SelectObject a previous handle to return from the very first call.
HDC NewDc(DWORD type, Target target, uintptr_t window) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    auto object = std::make_unique<GdiObject>(type);
    object->dc = Dc{target,
                    window,
                    table.stockBitmap,
                    table.stock[WHITE_BRUSH],
                    table.stock[BLACK_PEN],
                    table.stock[SYSTEM_FONT],
                    table.stock[DEFAULT_PALETTE]};
    return reinterpret_cast<HDC>(Insert(table, std::move(object)));
}

// The default palette's twenty static colours, in palette order.
const RGBQUAD DefaultPalette[20] = {
    {0x00, 0x00, 0x00, 0}, {0x00, 0x00, 0x80, 0}, {0x00, 0x80, 0x00, 0}, {0x00, 0x80, 0x80, 0},
    {0x80, 0x00, 0x00, 0}, {0x80, 0x00, 0x80, 0}, {0x80, 0x80, 0x00, 0}, {0xC0, 0xC0, 0xC0, 0},
    {0xC0, 0xDC, 0xC0, 0}, {0xF0, 0xCA, 0xA6, 0}, {0xF0, 0xFB, 0xFF, 0}, {0xA4, 0xA0, 0xA0, 0},
    {0x80, 0x80, 0x80, 0}, {0x00, 0x00, 0xFF, 0}, {0x00, 0xFF, 0x00, 0}, {0x00, 0xFF, 0xFF, 0},
    {0xFF, 0x00, 0x00, 0}, {0xFF, 0x00, 0xFF, 0}, {0xFF, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0xFF, 0},
};

// The position of the lowest set bit: 0x03E0 gives 5. __builtin_ctz is undefined for 0, hence the
// test.
int MaskShift(DWORD mask) { return mask ? __builtin_ctz(mask) : 0; }

// Counts the unbroken run of ones from the lowest set bit upwards: 0x7C00 shifted down is 0x1F, so
// 5. Ones above a gap are not counted.
int MaskWidth(DWORD mask) {
    if (!mask) return 0;
    const DWORD run = mask >> MaskShift(mask);
    // With all 32 bits set, ~run would be 0, for which __builtin_ctz is undefined.
    return run == 0xFFFFFFFFu ? 32 : __builtin_ctz(~run);
}

// Fits an 8-bit channel into its mask. For 200 and 0x7C00 the width is 5, 200 >> 3 is 25, and
// shifting by 10 gives 0x6400. A wider channel is scaled with rounding so that 255 reaches the
// maximum: in 10 bits 255 becomes 1023 and 128 becomes 514. The product is taken in 64 bits
// because a 32-bit channel would overflow 32.
DWORD ScaleChannel(BYTE value, DWORD mask) {
    const int width = MaskWidth(mask);
    if (!width) return 0;
    uint64_t v;
    if (width <= 8)
        v = value >> (8 - width);
    else
        v = (uint64_t(value) * ((uint64_t(1) << width) - 1) + 127) / 255;
    return static_cast<DWORD>((v << MaskShift(mask)) & mask);
}

// Returns what FillBitmap stores for a pixel: a colour table index up to 8 bits, otherwise the
// packed channels. The index stays below the size of the table, which may be shorter than the
// depth allows.
DWORD PixelValue(const Bitmap& bitmap, COLORREF color) {
    const BYTE r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    if (bitmap.bits <= 8) {
        DWORD best = 0;
        int bestDistance = 0x7FFFFFFF;
        for (size_t i = 0; i < bitmap.colors.size(); ++i) {
            const RGBQUAD& c = bitmap.colors[i];
            const int dr = c.rgbRed - r, dg = c.rgbGreen - g, db = c.rgbBlue - b;
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<DWORD>(i);
            }
        }
        return best;
    }
    // Blue is lowest because FillBitmap writes the low byte first, giving the blue, green, red
    // byte order of 24-bit DIBs.
    if (bitmap.bits == 24) return (DWORD(r) << 16) | (DWORD(g) << 8) | b;
    return ScaleChannel(r, bitmap.masks[0]) | ScaleChannel(g, bitmap.masks[1]) | ScaleChannel(b, bitmap.masks[2]);
}

// Fills the part of rect that lies inside the bitmap. The clipping here is what keeps the writes
// below within the pixel memory, so it must come before them. The caller holds the lock. The pixel
// value is worked out once, since the colour table search would be costly per pixel.
void FillBitmap(Bitmap& bitmap, const RECT& rect, COLORREF color) {
    const LONG left = std::max<LONG>(rect.left, 0), top = std::max<LONG>(rect.top, 0);
    const LONG right = std::min(rect.right, bitmap.width), bottom = std::min(rect.bottom, bitmap.height);
    if (left >= right || top >= bottom) return;
    const DWORD value = PixelValue(bitmap, color);
    for (LONG y = top; y < bottom; ++y) {
        // In a bottom-up bitmap of height 10, y = 0 is the tenth row in memory and y = 9 the
        // first.
        BYTE* row = bitmap.pixels + static_cast<size_t>(bitmap.topDown ? y : bitmap.height - 1 - y) * bitmap.stride;
        for (LONG x = left; x < right; ++x) {
            switch (bitmap.bits) {
                case 32: {
                    const uint32_t v = value;
                    std::memcpy(row + 4 * x, &v, 4);
                    break;
                }
                case 24:
                    row[3 * x] = static_cast<BYTE>(value);
                    row[3 * x + 1] = static_cast<BYTE>(value >> 8);
                    row[3 * x + 2] = static_cast<BYTE>(value >> 16);
                    break;
                case 16: {
                    const uint16_t v = static_cast<uint16_t>(value);
                    std::memcpy(row + 2 * x, &v, 2);
                    break;
                }
                case 8:
                    row[x] = static_cast<BYTE>(value);
                    break;
                case 4: {
                    // Two pixels share a byte, the even x in the high half. For x = 5 that is the
                    // low half of byte 2; the other half is preserved.
                    const int shift = (x & 1) ? 0 : 4;
                    row[x / 2] = static_cast<BYTE>((row[x / 2] & ~(0xF << shift)) | ((value & 0xF) << shift));
                    break;
                }
                case 1: {
                    // The leftmost of eight pixels is the highest bit. x = 10 is bit 0x20 of byte
                    // 1, and the other seven bits keep their values.
                    const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
                    row[x / 8] = static_cast<BYTE>((value & 1) ? (row[x / 8] | bit) : (row[x / 8] & ~bit));
                    break;
                }
            }
        }
    }
}

// A COLORREF has red in its lowest byte; ScreenFillRect gets red in bits 16 to 23. RGB(255, 0, 0)
// is 0x0000FF and becomes 0xFF0000.
uint32_t ScreenRgb(COLORREF color) {
    return (uint32_t(GetRValue(color)) << 16) | (uint32_t(GetGValue(color)) << 8) | GetBValue(color);
}

// Rectangles that do not overlap give an inverted or zero-sized result, so callers test it with
// IsEmpty before use.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// FillRect and FillRgn: the rectangles are in the DC's coordinates.
BOOL FillRects(HDC dc, const std::vector<RECT>& rects, HBRUSH brush) {
    // The handles are resolved under the lock, and the values needed later are copied out, because
    // the DC and brush may be gone once it is released. A memory DC is drawn under the lock, which
    // keeps its bitmap from being deleted during the fill.
    GdiTable& table = Gdi();
    COLORREF color;
    Target target;
    uintptr_t window;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        GdiObject* d = FindDc(table, dc);
        GdiObject* b = FindOfType(table, brush, OBJ_BRUSH);
        if (!d || !b) return FALSE;
        // Tested after the handles, so a null brush with an unknown DC still fails.
        if (b->hollow) return TRUE;
        color = b->color;
        target = d->dc.target;
        window = d->dc.window;
        if (target == Target::Memory) {
            // at() finds the bitmap because DeleteObject refuses one that is selected.
            Bitmap& bitmap = table.objects.at(d->dc.bitmap)->bitmap;
            for (const RECT& r : rects) FillBitmap(bitmap, r, color);
            return TRUE;
        }
        // Printer and metafile DCs accept the fill and draw nothing.
        if (target != Target::Window && target != Target::Screen) return TRUE;
    }
    // The screen's owner is called without the GDI lock held.
    const uint32_t rgb = ScreenRgb(color);
    if (target == Target::Screen) {
        const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        for (const RECT& r : rects) {
            RECT clipped = Intersect(r, screen);
            if (!IsEmpty(clipped)) platform::detail::ScreenFillRect(clipped, rgb);
        }
        return TRUE;
    }
    HWND hwnd = reinterpret_cast<HWND>(window);
    std::vector<RECT> visible;
    POINT origin{0, 0};
    // The visible rectangles are used as screen coordinates, so the fill is moved by the client
    // origin before clipping. With the origin at (100, 50), {1,2,3,4} becomes {101,52,103,54}. An
    // empty visible list draws nothing and still returns TRUE.
    if (!platform::VisibleClientRects(hwnd, &visible) || !ClientToScreen(hwnd, &origin)) return FALSE;
    for (const RECT& r : rects) {
        const RECT onScreen{r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y};
        for (const RECT& v : visible) {
            RECT clipped = Intersect(onScreen, v);
            if (!IsEmpty(clipped)) platform::detail::ScreenFillRect(clipped, rgb);
        }
    }
    return TRUE;
}

// Counting is enough because the list is in normal form: an area that is one rectangle is never
// stored in pieces.
int RegionKind(const std::vector<RECT>& rects) {
    return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Takes the lock itself and stores the list as given, so callers normalise it with
// CombineRectLists first.
HRGN NewRegion(std::vector<RECT> rects) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    auto object = std::make_unique<GdiObject>(OBJ_REGION);
    object->rects = std::move(rects);
    return reinterpret_cast<HRGN>(Insert(table, std::move(object)));
}

// Walks the whole table. Handle values are unique across kinds, so comparing one key with all five
// slots cannot confuse a brush with a bitmap.
bool SelectedAnywhere(GdiTable& table, uintptr_t key) {
    for (const auto& entry : table.objects) {
        const GdiObject& o = *entry.second;
        if (!IsDcType(o.type)) continue;
        const Dc& d = o.dc;
        if (d.bitmap == key || d.brush == key || d.pen == key || d.font == key || d.palette == key) return true;
    }
    return false;
}

}  // namespace

namespace platform::detail {

// Ends the DCs that GetDC made for this window and takes the lock itself. erase returns the next
// entry, which keeps the loop valid while it removes the current one.
void ReleaseWindowDCs(HWND window) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    for (auto it = table.objects.begin(); it != table.objects.end();) {
        const GdiObject& o = *it->second;
        if (o.type == OBJ_DC && o.dc.target == Target::Window && o.dc.window == Key(window))
            it = table.objects.erase(it);
        else
            ++it;
    }
}

}  // namespace platform::detail

// --- Device contexts ---------------------------------------------------------------

PLATFORM_API HDC WINAPI GetDC(HWND window) {
    // Null is the screen, so it must be handled before IsWindow, which would reject it.
    if (!window) return NewDc(OBJ_DC, Target::Screen, 0);
    if (!IsWindow(window)) return nullptr;
    HDC dc = NewDc(OBJ_DC, Target::Window, Key(window));
    // A window destroyed meanwhile may have missed this DC when its DCs ended.
    if (!IsWindow(window)) {
        platform::detail::ReleaseWindowDCs(window);
        return nullptr;
    }
    return dc;
}

// The window must be the one given to GetDC; for a screen DC that is null, whose key matches the
// stored 0. Memory, printer and metafile DCs are refused and end through DeleteDC.
PLATFORM_API int WINAPI ReleaseDC(HWND window, HDC dc) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    GdiObject* d = FindDc(table, dc);
    if (!d || (d->dc.target != Target::Window && d->dc.target != Target::Screen) || d->dc.window != Key(window))
        return 0;
    table.objects.erase(Key(dc));
    return 1;
}

PLATFORM_API HWND WINAPI WindowFromDC(HDC dc) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    GdiObject* d = FindDc(table, dc);
    return d && d->dc.target == Target::Window ? reinterpret_cast<HWND>(d->dc.window) : nullptr;
}

PLATFORM_API DWORD WINAPI GetObjectType(HGDIOBJ object) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    GdiObject* o = Find(table, object);
    return o ? o->type : 0;
}

// The DC passed in is only checked for existence; the new one takes nothing from it. The check has
// its own scope because NewDc takes the lock again.
PLATFORM_API HDC WINAPI CreateCompatibleDC(HDC dc) {
    if (dc) {
        GdiTable& table = Gdi();
        std::lock_guard<std::mutex> guard(table.lock);
        if (!FindDc(table, dc)) return nullptr;
    }
    return NewDc(OBJ_MEMDC, Target::Memory, 0);
}

PLATFORM_API BOOL WINAPI DeleteDC(HDC dc) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    GdiObject* d = FindDc(table, dc);
    if (!d || d->dc.target == Target::Window || d->dc.target == Target::Screen) return FALSE;
    // Frees the bitmap for selection into another DC. Brushes, pens and fonts need no such step,
    // since SelectedAnywhere looks at the DCs that still exist.
    if (GdiObject* bitmap = Find(table, reinterpret_cast<void*>(d->dc.bitmap)))
        if (!bitmap->stock) bitmap->bitmap.selectedInto = 0;
    table.objects.erase(Key(dc));
    return TRUE;
}

// Puts the object into the slot for its kind and returns the handle it replaces, so the caller can
// restore it later. A refused call returns null and leaves the DC as it was.
PLATFORM_API HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    GdiObject* d = FindDc(table, dc);
    GdiObject* o = Find(table, object);
    if (!d || !o) return nullptr;
    uintptr_t* slot;
    switch (o->type) {
        case OBJ_BITMAP: {
            if (d->type != OBJ_MEMDC) return nullptr;
            // Selecting a bitmap again into the DC that already holds it is allowed.
            if (!o->stock && o->bitmap.selectedInto && o->bitmap.selectedInto != Key(dc)) return nullptr;
            GdiObject* previous = table.objects.at(d->dc.bitmap).get();
            // Clearing must come before setting. When the same bitmap is selected again, previous
            // and o are one object, and the reverse order would leave it marked as free.
            if (!previous->stock) previous->bitmap.selectedInto = 0;
            if (!o->stock) o->bitmap.selectedInto = Key(dc);
            slot = &d->dc.bitmap;
            break;
        }
        case OBJ_BRUSH:
            slot = &d->dc.brush;
            break;
        case OBJ_PEN:
            slot = &d->dc.pen;
            break;
        case OBJ_FONT:
            slot = &d->dc.font;
            break;
        default:
            return nullptr;
    }
    const uintptr_t previous = *slot;
    *slot = Key(object);
    return reinterpret_cast<HGDIOBJ>(previous);
}

// Reads a slot without changing it. A DC that is not a memory DC reports the stock bitmap, as no
// other can be selected into it.
PLATFORM_API HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT type) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    GdiObject* d = FindDc(table, dc);
    if (!d) return nullptr;
    switch (type) {
        case OBJ_BITMAP:
            return reinterpret_cast<HGDIOBJ>(d->dc.bitmap);
        case OBJ_BRUSH:
            return reinterpret_cast<HGDIOBJ>(d->dc.brush);
        case OBJ_PEN:
            return reinterpret_cast<HGDIOBJ>(d->dc.pen);
        case OBJ_FONT:
            return reinterpret_cast<HGDIOBJ>(d->dc.font);
        case OBJ_PAL:
            return reinterpret_cast<HGDIOBJ>(d->dc.palette);
        default:
            return nullptr;
    }
}

PLATFORM_API BOOL WINAPI GdiFlush(void) { return TRUE; }

// The DC is checked under the lock, which is released before the driver is called, so a driver may
// itself use GDI functions. Printer and metafile DCs get 0 without reaching it.
PLATFORM_API int WINAPI ExtEscape(HDC dc, int escape, int inBytes, LPCSTR in, int outBytes, LPSTR out) {
    {
        GdiTable& table = Gdi();
        std::lock_guard<std::mutex> guard(table.lock);
        GdiObject* d = FindDc(table, dc);
        if (!d || (d->dc.target != Target::Window && d->dc.target != Target::Screen && d->dc.target != Target::Memory))
            return 0;
    }
    return platform::detail::DisplayDriverEscape(dc, escape, inBytes, in, outBytes, out);
}

// --- Objects ------------------------------------------------------------------------

PLATFORM_API HGDIOBJ WINAPI GetStockObject(int index) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    // An index in range but unassigned, such as 9, also gives null, because its table entry is 0.
    if (index < 0 || index >= 20) return nullptr;
    return reinterpret_cast<HGDIOBJ>(table.stock[index]);
}

PLATFORM_API BOOL WINAPI DeleteObject(HGDIOBJ object) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    GdiObject* o = Find(table, object);
    if (!o || IsDcType(o->type)) return FALSE;
    // Comes before the selection test, so a stock object gives TRUE even while DCs hold it.
    if (o->stock) return TRUE;
    if (SelectedAnywhere(table, Key(object))) return FALSE;
    // For a DIB section this also frees the pixels, so the pointer handed out at creation is dead
    // from here on.
    table.objects.erase(Key(object));
    return TRUE;
}

PLATFORM_API HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    auto object = std::make_unique<GdiObject>(OBJ_BRUSH);
    // Keeps the three colour bytes and drops the high byte, which in a COLORREF marks the palette
    // forms.
    object->color = color & 0x00FFFFFFu;
    return reinterpret_cast<HBRUSH>(Insert(table, std::move(object)));
}

PLATFORM_API int WINAPI GetObjectA(HGDIOBJ object, int bytes, LPVOID out) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    GdiObject* o = FindOfType(table, object, OBJ_BITMAP);
    if (!o) return 0;
    const Bitmap& b = o->bitmap;
    // Size query: bytes is not looked at.
    if (!out) return b.dib ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
    // The pixel pointer is given for DIB sections only.
    BITMAP bm{0, b.width, b.height, b.stride, 1, b.bits, b.dib ? b.pixels : nullptr};
    // A DIB section with a buffer too small for DIBSECTION but large enough for BITMAP gets the
    // plain BITMAP below; anything smaller gets 0 and nothing is written.
    if (b.dib && bytes >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih = b.header;
        if (b.bits == 16 || b.bits == 32) std::memcpy(ds.dsBitfields, b.masks, sizeof ds.dsBitfields);
        std::memcpy(out, &ds, sizeof ds);
        return static_cast<int>(sizeof ds);
    }
    if (bytes >= static_cast<int>(sizeof(BITMAP))) {
        std::memcpy(out, &bm, sizeof bm);
        return static_cast<int>(sizeof bm);
    }
    return 0;
}

PLATFORM_API HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                             HANDLE section, DWORD offset) {
    (void)offset;
    // Cleared first, so every failure below leaves the caller with null.
    if (bits) *bits = nullptr;
    if (!info || section || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) return nullptr;
    BITMAPINFOHEADER header;
    std::memcpy(&header, &info->bmiHeader, sizeof header);
    const WORD depth = header.biBitCount;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biPlanes != 1)
        return nullptr;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return nullptr;
    if (header.biCompression != BI_RGB && !(header.biCompression == BI_BITFIELDS && (depth == 16 || depth == 32)))
        return nullptr;
    // The sign only gives the row order. The most negative biHeight has no positive counterpart in
    // 32 bits, hence the 64-bit negation.
    const int64_t height = header.biHeight < 0 ? -int64_t(header.biHeight) : int64_t(header.biHeight);
    // Rows are padded to 4 bytes. A width of 5 at 24 bits is 120 bits: (120 + 31) / 32 is 4, so 16
    // bytes.
    const int64_t stride = (int64_t(header.biWidth) * depth + 31) / 32 * 4;
    const int64_t size = stride * height;
    if (size > (int64_t(1) << 29)) return nullptr;

    // The colour table follows the header, whose length biSize gives, so larger headers work as
    // well.
    const BYTE* after = reinterpret_cast<const BYTE*>(info) + header.biSize;
    std::vector<RGBQUAD> colors;
    if (depth <= 8) {
        size_t count = size_t(1) << depth;
        // biClrUsed can shorten the table but not lengthen it: at 8 bits, 16 gives 16 entries,
        // while 0 and 300 both give 256.
        if (header.biClrUsed && header.biClrUsed < count) count = header.biClrUsed;
        colors.resize(count);
        if (usage == DIB_RGB_COLORS) {
            std::memcpy(colors.data(), after, count * sizeof(RGBQUAD));
        } else {
            GdiTable& table = Gdi();
            std::lock_guard<std::mutex> guard(table.lock);
            // Only a palette-indexed table needs the DC, and just its existence is checked; with
            // DIB_RGB_COLORS the dc argument is not used.
            if (!FindDc(table, dc)) return nullptr;
            for (size_t i = 0; i < count; ++i) {
                WORD index;
                // Here the table holds 16-bit indices, so entries are 2 bytes apart instead of 4.
                std::memcpy(&index, after + 2 * i, 2);
                colors[i] = index < 20 ? DefaultPalette[index] : RGBQUAD{0, 0, 0, 0};
            }
        }
        for (RGBQUAD& c : colors) c.rgbReserved = 0;
    }

    auto object = std::make_unique<GdiObject>(OBJ_BITMAP);
    Bitmap& b = object->bitmap;
    const size_t page = 4096;
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to
    // whole pages: 5000 bytes become 8192.
    const size_t allocated = (static_cast<size_t>(size) + page - 1) / page * page;
    b.pixels = static_cast<BYTE*>(std::aligned_alloc(page, allocated));
    if (!b.pixels) return nullptr;
    std::memset(b.pixels, 0, allocated);
    b.width = header.biWidth;
    b.height = static_cast<LONG>(height);
    b.topDown = header.biHeight < 0;
    b.bits = depth;
    b.stride = static_cast<LONG>(stride);
    b.dib = true;
    b.colors = std::move(colors);
    if (header.biCompression == BI_BITFIELDS) {
        // Inside a larger header the masks sit at the same offset.
        std::memcpy(b.masks, reinterpret_cast<const BYTE*>(info) + sizeof(BITMAPINFOHEADER), sizeof b.masks);
    } else if (depth == 16) {
        b.masks[0] = 0x7C00, b.masks[1] = 0x03E0, b.masks[2] = 0x001F;
    } else if (depth == 32) {
        b.masks[0] = 0xFF0000, b.masks[1] = 0x00FF00, b.masks[2] = 0x0000FF;
    }
    b.header = header;
    // Only the basic header is kept, so its size is set to match even if a larger one came in.
    // biHeight keeps its sign, which lets GetObjectA show the row order.
    b.header.biSize = sizeof(BITMAPINFOHEADER);
    b.header.biSizeImage = static_cast<DWORD>(size);
    // Read before the object moves into the table. The bitmap keeps ownership; the caller only
    // borrows the pointer.
    BYTE* pixels = b.pixels;

    // Taken only now, so other threads are not held up while a large section is allocated and
    // cleared.
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    HBITMAP handle = reinterpret_cast<HBITMAP>(Insert(table, std::move(object)));
    if (bits) *bits = pixels;
    return handle;
}

// --- Drawing ------------------------------------------------------------------------

PLATFORM_API int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!rect) return 0;
    return FillRects(dc, {*rect}, brush);
}

PLATFORM_API BOOL WINAPI FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    // The list is copied so that the lock can be released before FillRects takes it again. Since
    // the rectangles are disjoint, no pixel is filled twice.
    std::vector<RECT> rects;
    {
        GdiTable& table = Gdi();
        std::lock_guard<std::mutex> guard(table.lock);
        GdiObject* r = FindOfType(table, region, OBJ_REGION);
        if (!r) return FALSE;
        rects = r->rects;
    }
    return FillRects(dc, rects, brush);
}

// --- Regions ------------------------------------------------------------------------

PLATFORM_API HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
    // Corners may come in either order: (10, 10, 0, 0) gives {0,0,10,10}.
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    // Normalising drops a rectangle without area, so equal edges give a valid region with no
    // rectangles.
    return NewRegion(CombineRectLists({r}, {}, RGN_COPY));
}

PLATFORM_API HRGN WINAPI ExtCreateRegion(const XFORM* transform, DWORD bytes, const RGNDATA* data) {
    if (transform && !(transform->eM11 == 1 && transform->eM12 == 0 && transform->eM21 == 0 &&
                       transform->eM22 == 1 && transform->eDx == 0 && transform->eDy == 0))
        return nullptr;
    if (!data || bytes < sizeof(RGNDATAHEADER)) return nullptr;
    RGNDATAHEADER header;
    std::memcpy(&header, &data->rdh, sizeof header);
    if (header.dwSize != sizeof(RGNDATAHEADER) || header.iType != RDH_RECTANGLES) return nullptr;
    // Dividing avoids the overflow that nCount * sizeof(RECT) could have. With 64 bytes, 32 remain
    // after the header, which is room for 2 rectangles, so a count of 3 is refused.
    if (header.nCount > (bytes - sizeof(RGNDATAHEADER)) / sizeof(RECT)) return nullptr;
    std::vector<RECT> rects(header.nCount);
    if (header.nCount) std::memcpy(rects.data(), data->Buffer, header.nCount * sizeof(RECT));
    // The caller's rectangles may overlap or be unsorted; this brings them into the normal form.
    return NewRegion(CombineRectLists(rects, {}, RGN_COPY));
}

PLATFORM_API int WINAPI CombineRgn(HRGN destination, HRGN first, HRGN second, int mode) {
    if (mode < RGN_AND || mode > RGN_COPY) return 0;
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    GdiObject* d = FindOfType(table, destination, OBJ_REGION);
    GdiObject* a = FindOfType(table, first, OBJ_REGION);
    // RGN_COPY ignores the second handle, which may therefore be null or invalid.
    GdiObject* b = mode == RGN_COPY ? nullptr : FindOfType(table, second, OBJ_REGION);
    if (!d || !a || (mode != RGN_COPY && !b)) return 0;
    // The new list is complete before it is assigned, so the destination may also be one of the
    // sources. On the failures above the destination is unchanged.
    d->rects = CombineRectLists(a->rects, b ? b->rects : std::vector<RECT>{}, mode);
    return RegionKind(d->rects);
}

PLATFORM_API DWORD WINAPI GetRegionData(HRGN region, DWORD bytes, RGNDATA* data) {
    GdiTable& table = Gdi();
    std::lock_guard<std::mutex> guard(table.lock);
    GdiObject* r = FindOfType(table, region, OBJ_REGION);
    if (!r) return 0;
    const DWORD count = static_cast<DWORD>(r->rects.size());
    const DWORD needed = sizeof(RGNDATAHEADER) + count * sizeof(RECT);
    // Size query: the caller allocates this much and calls again.
    if (!data) return needed;
    if (bytes < needed) return 0;
    RGNDATAHEADER header{sizeof(RGNDATAHEADER), RDH_RECTANGLES, count, count * sizeof(RECT), RECT{0, 0, 0, 0}};
    for (DWORD i = 0; i < count; ++i) {
        const RECT& rect = r->rects[i];
        if (i == 0) {
            // The first rectangle starts the bound. Starting from zeros would stretch
            // {10,10,20,20} to the origin. A region without rectangles keeps the zero bound.
            header.rcBound = rect;
        } else {
            header.rcBound.left = std::min(header.rcBound.left, rect.left);
            header.rcBound.top = std::min(header.rcBound.top, rect.top);
            header.rcBound.right = std::max(header.rcBound.right, rect.right);
            header.rcBound.bottom = std::max(header.rcBound.bottom, rect.bottom);
        }
    }
    std::memcpy(&data->rdh, &header, sizeof header);
    if (count) std::memcpy(data->Buffer, r->rects.data(), count * sizeof(RECT));
    // Success returns the buffer size passed in, which can be larger than the number of bytes
    // written.
    return bytes;
}

// --- Control --------------------------------------------------------------------------

namespace platform {

// The type is OBJ_DC as for a window, but by its target this DC ends through DeleteDC, not
// ReleaseDC.
HDC CreatePrinterDC() { return NewDc(OBJ_DC, Target::Printer, 0); }
HDC CreateMetafileDC() { return NewDc(OBJ_METADC, Target::Metafile, 0); }
HDC CreateEnhMetafileDC() { return NewDc(OBJ_ENHMETADC, Target::Metafile, 0); }

}  // namespace platform
