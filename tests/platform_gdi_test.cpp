// The GDI stand-in, held to the Win32 rules the driver's drawables rely on:
// device-context kinds and lifetimes, memory DCs and their bitmaps, DIB
// section layout, fills into DIB pixels, and regions as rectangle lists.

#include "platform/control.h"
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

namespace {

using Rects = std::vector<std::vector<LONG>>;

// RECT has no equality operator, while a vector of its four edges can be compared and printed by
// the test macros.
std::vector<LONG> Corners(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

HBRUSH Stock(int index) { return static_cast<HBRUSH>(GetStockObject(index)); }

// --- Device contexts -------------------------------------------------------------------

TEST(DeviceContexts, EveryKindHasItsTypeAndEndsInvalid) {
    HWND window = CreateWindowExA(0, "PontrelTest", "", WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Pairs the call that makes a DC with the call that must end it. Window and screen DCs go back
    // through ReleaseDC, the others through DeleteDC, and both results are brought to BOOL so that
    // one loop can run them.
    const struct {
        const char* kind;
        std::function<HDC()> make;
        std::function<BOOL(HDC)> end;
        DWORD type;
        HWND window;
    } kinds[] = {
        {"window", [&] { return GetDC(window); }, [&](HDC dc) { return BOOL(ReleaseDC(window, dc)); }, OBJ_DC, window},
        {"screen", [] { return GetDC(nullptr); }, [](HDC dc) { return BOOL(ReleaseDC(nullptr, dc)); }, OBJ_DC, nullptr},
        {"printer", [] { return platform::CreatePrinterDC(); }, [](HDC dc) { return DeleteDC(dc); }, OBJ_DC, nullptr},
        {"memory", [] { return CreateCompatibleDC(nullptr); }, [](HDC dc) { return DeleteDC(dc); }, OBJ_MEMDC,
         nullptr},
        {"metafile", [] { return platform::CreateMetafileDC(); }, [](HDC dc) { return DeleteDC(dc); }, OBJ_METADC,
         nullptr},
        {"enhanced metafile", [] { return platform::CreateEnhMetafileDC(); }, [](HDC dc) { return DeleteDC(dc); },
         OBJ_ENHMETADC, nullptr},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        HDC dc = k.make();
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetObjectType(dc), k.type);
        EXPECT_EQ(WindowFromDC(dc), k.window);
        EXPECT_TRUE(k.end(dc));
        EXPECT_EQ(GetObjectType(dc), 0u);
        EXPECT_EQ(WindowFromDC(dc), nullptr);
        // Ending a DC twice fails cleanly: the handle is already unknown, just as the two queries
        // above report no type and no window for it.
        EXPECT_FALSE(k.end(dc));
    }
    EXPECT_EQ(GetObjectType(nullptr), 0u);
    EXPECT_EQ(GetObjectType(window), 0u);  // a window is no GDI object
    DestroyWindow(window);
}

TEST(DeviceContexts, WindowDcsEndOnlyByReleaseToTheirWindowOrWithTheWindow) {
    HWND window = CreateWindowExA(0, "PontrelTest", "", WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    HWND other = CreateWindowExA(0, "PontrelTest", "", WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    // Two GetDC calls on one window give two separate DCs, and releasing one must not end the
    // other.
    HDC first = GetDC(window);
    HDC second = GetDC(window);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(ReleaseDC(other, first), 0);  // the wrong window
    EXPECT_FALSE(DeleteDC(first));          // DCs from GetDC are released, not deleted
    // Both failed attempts above must leave the DC alive, otherwise the proper release that
    // follows would have nothing to end.
    EXPECT_EQ(GetObjectType(first), static_cast<DWORD>(OBJ_DC));
    EXPECT_EQ(ReleaseDC(window, first), 1);
    EXPECT_EQ(GetObjectType(first), 0u);
    EXPECT_EQ(WindowFromDC(second), window);  // the other DC stays

    HDC memory = CreateCompatibleDC(second);
    ASSERT_NE(memory, nullptr);
    // A memory DC was never handed out by GetDC, so ReleaseDC refuses it and it stays valid until
    // DeleteDC below.
    EXPECT_EQ(ReleaseDC(nullptr, memory), 0);
    // A handle that names no window yields no DC. It is not treated like null, which stands for
    // the whole screen.
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FFF0000))), nullptr);

    ASSERT_TRUE(DestroyWindow(window));
    // Destroying the window ends the DC that was still out on it, without a ReleaseDC.
    EXPECT_EQ(GetObjectType(second), 0u);
    EXPECT_EQ(GetObjectType(memory), static_cast<DWORD>(OBJ_MEMDC));  // not the window's
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_EQ(CreateCompatibleDC(first), nullptr);  // from a DC that is gone
    DestroyWindow(other);
}

TEST(DeviceContexts, StockObjectsHaveTheirTypesAndSurviveDeletion) {
    const struct {
        int index;
        DWORD type;
    } stock[] = {{WHITE_BRUSH, OBJ_BRUSH}, {BLACK_BRUSH, OBJ_BRUSH}, {NULL_BRUSH, OBJ_BRUSH},
                 {WHITE_PEN, OBJ_PEN},     {NULL_PEN, OBJ_PEN},     {SYSTEM_FONT, OBJ_FONT},
                 {DEFAULT_PALETTE, OBJ_PAL}};
    for (const auto& s : stock) {
        HGDIOBJ object = GetStockObject(s.index);
        EXPECT_EQ(GetObjectType(object), s.type) << s.index;
        // DeleteObject reports success for a stock object yet leaves it in place, so code that
        // deletes whatever it holds does no harm to these shared handles.
        EXPECT_TRUE(DeleteObject(object));
        EXPECT_EQ(GetObjectType(object), s.type) << s.index;
        EXPECT_EQ(GetStockObject(s.index), object);
    }
    EXPECT_EQ(GetStockObject(9), nullptr);  // no stock object has this number
    HDC dc = CreateCompatibleDC(nullptr);
    // A fresh DC starts with these stock objects selected. The default palette matters further
    // down, where DIB_PAL_COLORS tables are resolved through it.
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), GetStockObject(DEFAULT_PALETTE));
    DeleteDC(dc);
}

// --- Memory DCs and DIB sections ---------------------------------------------------------

BITMAPINFO* Info(std::vector<BYTE>& storage, LONG width, LONG height, WORD bits, DWORD compression = BI_RGB,
                 std::vector<DWORD> tail = {}) {
    // The returned pointer points into storage, so it is good only while the caller keeps that
    // vector alive and unchanged. The size leaves room for 256 four-byte entries after the header,
    // which is also the most that tail may hold.
    storage.assign(sizeof(BITMAPINFOHEADER) + 4 * 256, 0);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = compression;
    std::memcpy(storage.data(), &header, sizeof header);
    // What tail means depends on the header: channel masks for BI_BITFIELDS, colours for an
    // indexed format, or packed palette indexes for DIB_PAL_COLORS. It is copied as plain DWORDs
    // in each case.
    if (!tail.empty()) std::memcpy(storage.data() + sizeof header, tail.data(), tail.size() * sizeof(DWORD));
    return reinterpret_cast<BITMAPINFO*>(storage.data());
}

TEST(MemoryDCs, StartWithAOneByOneMonochromeBitmapAndHoldOneSelectionAtATime) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ initial = GetCurrentObject(dc, OBJ_BITMAP);
    ASSERT_EQ(GetObjectType(initial), static_cast<DWORD>(OBJ_BITMAP));
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(initial, sizeof bm, &bm), static_cast<int>(sizeof(BITMAP)));
    // A device bitmap's rows are padded to 16 bits.
    EXPECT_EQ((std::vector<LONG>{bm.bmType, bm.bmWidth, bm.bmHeight, bm.bmWidthBytes}),
              (std::vector<LONG>{0, 1, 1, 2}));
    EXPECT_EQ(bm.bmPlanes, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmBits, nullptr);

    std::vector<BYTE> storage;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, Info(storage, 8, 8, 32), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    // SelectObject returns the object it displaces. The caller has to keep that handle, because
    // selecting it again is how the DIB gets free of this DC.
    EXPECT_EQ(SelectObject(dc, dib), initial);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), dib);
    EXPECT_FALSE(DeleteObject(dib));  // still selected

    HDC second = CreateCompatibleDC(dc);
    EXPECT_EQ(SelectObject(second, dib), nullptr);  // already in the first DC
    HDC window = GetDC(nullptr);
    EXPECT_EQ(SelectObject(window, dib), nullptr);  // bitmaps go only into memory DCs
    ReleaseDC(nullptr, window);

    // With the first DC back on its initial bitmap, the DIB may enter the second one. That call
    // returns the same initial handle, so both DCs started out with one shared default bitmap.
    EXPECT_EQ(SelectObject(dc, initial), dib);
    EXPECT_EQ(SelectObject(second, dib), initial);
    EXPECT_TRUE(DeleteDC(second));  // deleting the DC lets go of its bitmap
    EXPECT_TRUE(DeleteObject(dib));
    EXPECT_EQ(GetObjectType(dib), 0u);
    // The handle is dead after the first deletion, so a second one reports failure.
    EXPECT_FALSE(DeleteObject(dib));
    EXPECT_TRUE(DeleteDC(dc));
}

// A format to ask for and the layout CreateDIBSection must give it. A negative height asks for a
// top-down bitmap.
struct DibCase {
    const char* name;
    LONG width, height;
    WORD bits;
    DWORD compression;
    std::vector<DWORD> masks;     // after the header for BI_BITFIELDS
    LONG rowBytes;                // rows padded to 32 bits
    std::vector<DWORD> bitfields;  // what GetObjectA reports
};

// Found by GoogleTest through the argument's type, so a failing case is shown by its name and not
// as a dump of bytes.
void PrintTo(const DibCase& c, std::ostream* os) { *os << c.name; }

class DibSections : public testing::TestWithParam<DibCase> {};

TEST_P(DibSections, DescribeThemselvesAsWin32Does) {
    const DibCase& c = GetParam();
    std::vector<BYTE> storage;
    void* bits = reinterpret_cast<void*>(1);
    HBITMAP dib = CreateDIBSection(nullptr, Info(storage, c.width, c.height, c.bits, c.compression, c.masks),
                                   DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    ASSERT_NE(bits, nullptr);
    // Only the header keeps the sign of the height; the BITMAP part and the byte counts use the
    // plain number of rows.
    const LONG rows = c.height < 0 ? -c.height : c.height;
    const BYTE* bytes = static_cast<const BYTE*>(bits);
    // A new section starts out black: the whole of its memory, row padding included, reads as
    // zero.
    for (LONG i = 0; i < c.rowBytes * rows; ++i) ASSERT_EQ(bytes[i], 0) << i;

    DIBSECTION ds;
    // Filling the struct with 0xCD first means that the zeros expected below, such as dshSection
    // and dsOffset, must have been written by GetObjectA.
    std::memset(&ds, 0xCD, sizeof ds);
    ASSERT_EQ(GetObjectA(dib, sizeof ds, &ds), static_cast<int>(sizeof(DIBSECTION)));
    EXPECT_EQ((std::vector<LONG>{ds.dsBm.bmType, ds.dsBm.bmWidth, ds.dsBm.bmHeight, ds.dsBm.bmWidthBytes}),
              (std::vector<LONG>{0, c.width, rows, c.rowBytes}));
    EXPECT_EQ(ds.dsBm.bmPlanes, 1);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bits);
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(ds.dsBmih.biWidth, c.width);
    EXPECT_EQ(ds.dsBmih.biHeight, c.height);  // the sign tells top-down from bottom-up
    EXPECT_EQ(ds.dsBmih.biBitCount, c.bits);
    EXPECT_EQ(ds.dsBmih.biCompression, c.compression);
    // Info leaves biSizeImage at zero, so this value is worked out by the call: for Index13 it is
    // 16 * 5 = 80 bytes.
    EXPECT_EQ(ds.dsBmih.biSizeImage, static_cast<DWORD>(c.rowBytes * rows));
    // Masks are reported even where none were passed in: 16-bit BI_RGB means 5:5:5 and 32-bit
    // BI_RGB means 8:8:8. The 24-bit and indexed formats report zeros.
    EXPECT_EQ((std::vector<DWORD>(ds.dsBitfields, ds.dsBitfields + 3)), c.bitfields);
    EXPECT_EQ(ds.dshSection, nullptr);
    EXPECT_EQ(ds.dsOffset, 0u);

    // Room for a BITMAP only: the rest of the buffer is left alone.
    BYTE buffer[sizeof(DIBSECTION)];
    std::memset(buffer, 0xCD, sizeof buffer);
    ASSERT_EQ(GetObjectA(dib, sizeof(BITMAP), buffer), static_cast<int>(sizeof(BITMAP)));
    BITMAP bm;
    std::memcpy(&bm, buffer, sizeof bm);
    EXPECT_EQ(bm.bmWidthBytes, c.rowBytes);
    EXPECT_EQ(bm.bmBits, bits);
    for (size_t i = sizeof(BITMAP); i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xCD) << i;
    // One byte short of a BITMAP is refused outright; there is no partial copy.
    EXPECT_EQ(GetObjectA(dib, sizeof(BITMAP) - 1, buffer), 0);
    EXPECT_TRUE(DeleteObject(dib));
}

// Row sizes follow from rounding up to 32 bits: Mono33 has 33 bits, rounded to 64 or 8 bytes;
// Index13 has 104, rounded to 128 or 16 bytes; Bgr24 has 5 * 24 = 120, also 16 bytes. TopDown32
// needs no padding at 7 * 4 = 28. The names end up in the test names, so they must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Formats, DibSections,
    testing::Values(DibCase{"Mono33", 33, 2, 1, BI_RGB, {}, 8, {0, 0, 0}},
                    DibCase{"Index13", 13, 5, 8, BI_RGB, {}, 16, {0, 0, 0}},
                    DibCase{"Rgb565", 3, 4, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 8, {0xF800, 0x07E0, 0x001F}},
                    DibCase{"Rgb555", 3, 4, 16, BI_RGB, {}, 8, {0x7C00, 0x03E0, 0x001F}},
                    DibCase{"Bgr24", 5, 3, 24, BI_RGB, {}, 16, {0, 0, 0}},
                    DibCase{"TopDown32", 7, -6, 32, BI_RGB, {}, 28, {0xFF0000, 0x00FF00, 0x0000FF}},
                    DibCase{"Fields32", 2, -2, 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}, 8,
                            {0xFF, 0xFF00, 0xFF0000}}),
    [](const testing::TestParamInfo<DibCase>& info) { return info.param.name; });

// Each row departs from a valid header in one respect, so a refusal can be put down to that one
// field.
TEST(DibSectionsRefused, HeadersOutsideTheRulesGiveNoBitmap) {
    const struct {
        const char* why;
        LONG width, height;
        WORD bits, planes;
        DWORD compression;
    } cases[] = {
        {"zero width", 0, 4, 32, 1, BI_RGB},         {"zero height", 4, 0, 32, 1, BI_RGB},
        {"two planes", 4, 4, 32, 2, BI_RGB},         {"bit fields at 24 bits", 4, 4, 24, 1, BI_BITFIELDS},
        {"run-length compression", 4, 4, 8, 1, 1u},  {"odd depth", 4, 4, 12, 1, BI_RGB},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> storage;
        // The masks are passed for each row, so bit fields at 24 bits fail because of the depth
        // and not for want of masks.
        BITMAPINFO* info = Info(storage, c.width, c.height, c.bits, c.compression, {0xF800, 0x07E0, 0x001F});
        // Info always writes one plane, so the count under test has to be put in afterwards.
        info->bmiHeader.biPlanes = c.planes;
        // Starts out non-null so that the null expected below proves the failing call cleared it.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << c.why;
        EXPECT_EQ(bits, nullptr) << c.why;
    }
}

// --- Fills ----------------------------------------------------------------------------

// A memory DC with a DIB selected, and its pixels read by (x, y) from the top.
struct DibTarget {
    DibTarget(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB, std::vector<DWORD> tail = {},
              UINT usage = DIB_RGB_COLORS) {
        dc = CreateCompatibleDC(nullptr);
        std::vector<BYTE> storage;
        // For indexed formats the table length must go into biClrUsed, since zero there stands for
        // a full table. One DWORD 0x00130000 gives two palette indexes, low word first: 0 and then
        // 0x13, which is 19.
        BITMAPINFO* info = Info(storage, width, height, bits, compression, tail);
        // For DIB_PAL_COLORS each DWORD given carries two 16-bit palette indexes.
        if (usage == DIB_PAL_COLORS)
            info->bmiHeader.biClrUsed = static_cast<DWORD>(tail.size() * 2);
        else if (bits <= 8 && !tail.empty())
            info->bmiHeader.biClrUsed = static_cast<DWORD>(tail.size());
        // The DC is passed because DIB_PAL_COLORS indexes are looked up in the palette selected
        // into it, here the default one.
        dib = CreateDIBSection(dc, info, usage, &bits_, nullptr, 0);
        EXPECT_NE(dib, nullptr);
        previous = SelectObject(dc, dib);
        // The row size is taken from the bitmap and not computed again. bmHeight comes back
        // positive for both directions, which is why topDown is set from the sign of the argument.
        DIBSECTION ds;
        GetObjectA(dib, sizeof ds, &ds);
        rowBytes = ds.dsBm.bmWidthBytes;
        rows = ds.dsBm.bmHeight;
        topDown = height < 0;
        depth = bits;
    }
    // The order matters: a bitmap that is still selected cannot be deleted, so the former one goes
    // back in first.
    ~DibTarget() {
        SelectObject(dc, previous);
        DeleteObject(dib);
        DeleteDC(dc);
    }
    // Turns a row counted from the top into an address. In a bottom-up DIB of 3 rows, y = 0 gives
    // 3 - 1 - 0 = 2, the last row in memory. The caller must keep y within the bitmap.
    const BYTE* Row(LONG y) const {
        return static_cast<const BYTE*>(bits_) + (topDown ? y : rows - 1 - y) * rowBytes;
    }
    // Returns the stored value as it is, a table index at 1 and 8 bits, with no conversion to RGB.
    // Neither x nor y is checked.
    DWORD Pixel(LONG x, LONG y) const {
        const BYTE* row = Row(y);
        switch (depth) {
            case 32: {
                DWORD v;
                std::memcpy(&v, row + 4 * x, 4);
                return v;
            }
            case 24:
                // The bytes lie in the order blue, green, red, so putting them together from the
                // low end gives 0xRRGGBB, the same form as at 32 bits.
                return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
            case 16:
                return row[2 * x] | (row[2 * x + 1] << 8);
            case 8:
                return row[x];
            case 1:
                // The leftmost pixel is the highest bit of its byte: x = 9 reads byte 1, shifted
                // right by 7 - 1 = 6.
                return (row[x / 8] >> (7 - x % 8)) & 1;
        }
        return 0xDEAD;
    }
    HDC dc;
    HBITMAP dib;
    HGDIOBJ previous;
    void* bits_ = nullptr;
    LONG rowBytes = 0, rows = 0;
    bool topDown;
    WORD depth;
};

TEST(Fills, FillRectWritesTheTopRowAtTheEndOfABottomUpDibAndAtTheStartOfATopDownOne) {
    for (LONG height : {3, -3}) {
        SCOPED_TRACE(height);
        DibTarget target(4, height, 32);
        const RECT topRow{1, 0, 3, 1};
        ASSERT_TRUE(FillRect(target.dc, &topRow, Stock(WHITE_BRUSH)));
        // Reads the raw memory on purpose. Going through Pixel would hide the row order, since Row
        // already turns it round.
        const BYTE* memory = static_cast<const BYTE*>(target.bits_);
        const LONG filledRow = height > 0 ? 2 : 0;  // in memory order
        for (LONG row = 0; row < 3; ++row)
            for (LONG x = 0; x < 4; ++x) {
                DWORD v;
                std::memcpy(&v, memory + row * target.rowBytes + 4 * x, 4);
                // Columns 1 and 2 of one row are filled; the right edge 3 and the bottom edge 1
                // are exclusive.
                EXPECT_EQ(v, (row == filledRow && x >= 1 && x < 3) ? 0x00FFFFFFu : 0u) << row << "," << x;
            }
    }
}

TEST(Fills, StockBrushesBecomeThePixelsOfEachFormat) {
    // Marks an expectation to skip. No pixel value in the table below equals it.
    const DWORD Unchecked = 0xFFFFFFFFu;
    // The 16-bit values keep the top bits of each channel. Light grey has 192 in each: in 5:6:5
    // that is 24, 48 and 24, or 0xC000 + 0x0600 + 0x18 = 0xC618; in 5:5:5 it is 24 three times, or
    // 0x6000 + 0x0300 + 0x18 = 0x6318.
    const struct {
        const char* format;
        WORD bits;
        DWORD compression;
        std::vector<DWORD> tail;
        UINT usage;
        DWORD white, ltgray, gray, dkgray, black;
    } formats[] = {
        {"32 bits", 32, BI_RGB, {}, DIB_RGB_COLORS, 0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0},
        {"24 bits", 24, BI_RGB, {}, DIB_RGB_COLORS, 0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0},
        {"5:6:5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, DIB_RGB_COLORS, 0xFFFF, 0xC618, 0x8410, 0x4208, 0},
        {"5:5:5", 16, BI_RGB, {}, DIB_RGB_COLORS, 0x7FFF, 0x6318, 0x4210, 0x2108, 0},
        // Colour table black, white, grey: the nearest entry wins.
        {"8-bit table", 8, BI_RGB, {0x000000, 0xFFFFFF, 0x7F7F7F}, DIB_RGB_COLORS, 1, 1, 2, 2, 0},
        // Indexes 0 and 19 of the default palette are black and white.
        {"1-bit palette", 1, BI_RGB, {0x00130000}, DIB_PAL_COLORS, 1, 1, 1, 0, 0},
        // Indexes 0 and 1 are black and dark red: white is nearer the red
        // (dark grey lies as near to both and is left out).
        {"1-bit black and dark red", 1, BI_RGB, {0x00010000}, DIB_PAL_COLORS, 1, 1, 1, Unchecked, 0},
    };
    const int brushes[] = {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        DibTarget target(5, 2, f.bits, f.compression, f.tail, f.usage);
        // In the 8-bit table light grey, 192, is 63 away from white and 65 from the 0x7F grey, so
        // it becomes index 1. Dark grey, 64, is 64 away from black but 63 from that grey, so it
        // becomes index 2.
        const DWORD expected[] = {f.white, f.ltgray, f.gray, f.dkgray, f.black};
        for (int i = 0; i < 5; ++i) {
            const RECT column{i, 0, i + 1, 2};
            ASSERT_TRUE(FillRect(target.dc, &column, Stock(brushes[i])));
        }
        // Reading starts once the five columns are filled, so a fill that spilled into an earlier
        // column shows up here. At 1 bit the columns share a byte, which makes that a real test of
        // the bit masking.
        for (int i = 0; i < 5; ++i) {
            if (expected[i] == Unchecked) continue;
            EXPECT_EQ(target.Pixel(i, 0), expected[i]) << "brush " << brushes[i];
            EXPECT_EQ(target.Pixel(i, 1), expected[i]) << "brush " << brushes[i];
        }
    }
}

TEST(Fills, FillsClipToTheBitmapAndHollowBrushesDrawNothing) {
    DibTarget target(4, -4, 32);
    // Starts outside the bitmap on two sides; after clipping, the 2 by 2 block at the top left
    // remains.
    const RECT big{-10, -10, 2, 2};
    ASSERT_TRUE(FillRect(target.dc, &big, Stock(WHITE_BRUSH)));
    HBRUSH hollow = Stock(NULL_BRUSH);
    const RECT all{0, 0, 4, 4};
    // A hollow brush counts as success but must leave both the white block and the black rest as
    // they are.
    EXPECT_TRUE(FillRect(target.dc, &all, hollow));
    // Left equals right, so there is nothing to fill, and that too is reported as success.
    const RECT empty{3, 3, 3, 4};
    EXPECT_TRUE(FillRect(target.dc, &empty, Stock(WHITE_BRUSH)));
    // A COLORREF holds red in its low byte, so this one is 0x563412, while the 32-bit pixel has
    // red on top. The expected 0x123456 shows that the fill swaps the order.
    HBRUSH solid = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    const RECT corner{3, 3, 9, 9};
    ASSERT_TRUE(FillRect(target.dc, &corner, solid));
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 4; ++x) {
            const DWORD expected = (x < 2 && y < 2) ? 0xFFFFFFu : (x == 3 && y == 3) ? 0x123456u : 0u;
            EXPECT_EQ(target.Pixel(x, y), expected) << x << "," << y;
        }
    EXPECT_FALSE(FillRect(target.dc, &all, reinterpret_cast<HBRUSH>(target.dib)));  // not a brush
    // FillRect takes the brush as an argument and leaves none selected, so it can be deleted while
    // the DC lives on.
    EXPECT_TRUE(DeleteObject(solid));
}

TEST(Fills, FillRgnFillsEveryRectangleOfTheRegion) {
    // Index 0 is black and index 1 white, so a filled pixel reads as 1.
    DibTarget target(6, 4, 8, BI_RGB, {0x000000, 0xFFFFFF});
    HRGN a = CreateRectRgn(0, 0, 2, 2);
    HRGN b = CreateRectRgn(4, 1, 6, 4);
    // The region is both source and destination here. The two blocks do not touch, so the result
    // keeps two rectangles and is complex.
    ASSERT_EQ(CombineRgn(a, a, b, RGN_OR), COMPLEXREGION);
    ASSERT_TRUE(FillRgn(target.dc, a, Stock(WHITE_BRUSH)));
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 6; ++x) {
            // The pixels between the blocks, such as (3, 1), lie within the region's bounds but in
            // neither rectangle, so they must stay 0.
            const bool inside = (x < 2 && y < 2) || (x >= 4 && y >= 1);
            EXPECT_EQ(target.Pixel(x, y), inside ? 1u : 0u) << x << "," << y;
        }
    EXPECT_FALSE(FillRgn(target.dc, reinterpret_cast<HRGN>(target.dib), Stock(WHITE_BRUSH)));
    DeleteObject(a);
    DeleteObject(b);
}

// --- Regions --------------------------------------------------------------------------

std::vector<BYTE> RegionBytes(const std::vector<RECT>& rects) {
    std::vector<BYTE> bytes(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    // The bounds are left at zero here. Region creation has to work them out from the rectangles,
    // which the region data test below confirms.
    RGNDATAHEADER header{sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(rects.size()),
                         static_cast<DWORD>(rects.size() * sizeof(RECT)), RECT{0, 0, 0, 0}};
    std::memcpy(bytes.data(), &header, sizeof header);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!rects.empty()) std::memcpy(bytes.data() + sizeof header, rects.data(), rects.size() * sizeof(RECT));
    return bytes;
}

HRGN Region(const std::vector<RECT>& rects) {
    std::vector<BYTE> bytes = RegionBytes(rects);
    return ExtCreateRegion(nullptr, static_cast<DWORD>(bytes.size()), reinterpret_cast<const RGNDATA*>(bytes.data()));
}

// Asks for the size first, then fetches the data, and returns the rectangles in the order the
// region stores them. The region must be alive, as the header is read from whatever came back.
Rects RectsOf(HRGN region) {
    const DWORD size = GetRegionData(region, 0, nullptr);
    std::vector<BYTE> bytes(size);
    EXPECT_EQ(GetRegionData(region, size, reinterpret_cast<RGNDATA*>(bytes.data())), size);
    RGNDATAHEADER header;
    std::memcpy(&header, bytes.data(), sizeof header);
    Rects out;
    for (DWORD i = 0; i < header.nCount; ++i) {
        RECT r;
        std::memcpy(&r, bytes.data() + sizeof header + i * sizeof(RECT), sizeof r);
        out.push_back(Corners(r));
    }
    return out;
}

TEST(Regions, CombineGivesExactBandedRectanglesAndTheRegionKind) {
    // Expected lists are compared in order: bands run from top to bottom, and within a band
    // rectangles run from left to right. In the hole case, taking the middle out of a 30 by 30
    // square leaves three bands, and the middle one holds the two pieces on either side of the
    // hole. Rectangles that share just an edge have an empty intersection, hence NULLREGION for
    // the second case.
    const struct {
        const char* what;
        std::vector<RECT> a, b;
        int mode;
        int kind;
        Rects expected;
    } cases[] = {
        {"overlap", {{0, 0, 10, 10}}, {{5, 5, 20, 20}}, RGN_AND, SIMPLEREGION, {{5, 5, 10, 10}}},
        {"apart", {{0, 0, 10, 10}}, {{10, 0, 20, 10}}, RGN_AND, NULLREGION, {}},
        {"clip list and scissor",
         {{0, 0, 100, 40}, {0, 40, 30, 100}, {70, 40, 100, 100}},
         {{20, 20, 80, 80}},
         RGN_AND,
         COMPLEXREGION,
         {{20, 20, 80, 40}, {20, 40, 30, 80}, {70, 40, 80, 80}}},
        {"union of neighbours", {{0, 0, 10, 10}}, {{10, 0, 20, 10}}, RGN_OR, SIMPLEREGION, {{0, 0, 20, 10}}},
        {"union of a cross",
         {{10, 0, 20, 30}},
         {{0, 10, 30, 20}},
         RGN_OR,
         COMPLEXREGION,
         {{10, 0, 20, 10}, {0, 10, 30, 20}, {10, 20, 20, 30}}},
        {"hole",
         {{0, 0, 30, 30}},
         {{10, 10, 20, 20}},
         RGN_DIFF,
         COMPLEXREGION,
         {{0, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 30, 30}}},
        {"exclusive or",
         {{0, 0, 20, 10}},
         {{10, 0, 30, 10}},
         RGN_XOR,
         COMPLEXREGION,
         {{0, 0, 10, 10}, {20, 0, 30, 10}}},
        {"copy", {{0, 0, 4, 4}}, {}, RGN_COPY, SIMPLEREGION, {{0, 0, 4, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HRGN a = Region(c.a);
        // The copy case passes no rectangles for its second source. That still gives a real, empty
        // region, which is why it can be deleted below like the others.
        HRGN b = Region(c.b);
        // CombineRgn needs an existing region to write to, so an empty one is made first.
        HRGN result = CreateRectRgn(0, 0, 0, 0);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(CombineRgn(result, a, b, c.mode), c.kind);
        EXPECT_EQ(RectsOf(result), c.expected);
        // The destination may be one of the sources.
        EXPECT_EQ(CombineRgn(a, a, b, c.mode), c.kind);
        // Writing over a source must give the same list as the separate destination did, so the
        // input may not be overwritten before it has been read in full.
        EXPECT_EQ(RectsOf(a), c.expected);
        for (HRGN r : {a, b, result}) EXPECT_TRUE(DeleteObject(r));
    }
}

TEST(Regions, CreatedRegionsAreNormalised) {
    // In the overlapping case the edges at 5 and 10 cut the shape into three bands: 0 to 10 wide,
    // then 0 to 15 where both squares lie, then 5 to 15. Stacked bands with equal spans are joined
    // into one.
    const struct {
        const char* what;
        std::vector<RECT> given;
        Rects expected;
    } cases[] = {
        {"overlapping", {{0, 0, 10, 10}, {5, 5, 15, 15}}, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
        {"stacked with equal spans", {{0, 5, 10, 10}, {0, 0, 10, 5}}, {{0, 0, 10, 10}}},
        {"empty rectangles dropped", {{3, 3, 3, 9}, {0, 0, 2, 2}, {5, 5, 1, 1}}, {{0, 0, 2, 2}}},
        {"unsorted", {{20, 0, 30, 10}, {0, 0, 10, 10}}, {{0, 0, 10, 10}, {20, 0, 30, 10}}},
    };
    for (const auto& c : cases) {
        HRGN region = Region(c.given);
        ASSERT_NE(region, nullptr) << c.what;
        EXPECT_EQ(RectsOf(region), c.expected) << c.what;
        DeleteObject(region);
    }
    // CreateRectRgn puts reversed corners in order, whereas a reversed rectangle in region data,
    // such as {5, 5, 1, 1} above, counts as empty and is dropped.
    HRGN swapped = CreateRectRgn(10, 20, 0, 5);
    EXPECT_EQ(RectsOf(swapped), (Rects{{0, 5, 10, 20}}));
    DeleteObject(swapped);
}

TEST(Regions, RegionDataIsAskedForItsSizeThenFilled) {
    // Three rectangles in two bands, already in stored order, so they must come back unchanged.
    HRGN region = Region({{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 10, 25, 15}});
    const DWORD size = GetRegionData(region, 0, nullptr);
    ASSERT_EQ(size, sizeof(RGNDATAHEADER) + 3 * sizeof(RECT));
    // The 16 spare bytes serve the oversized request below, and the fill value shows whether a
    // refused call wrote anything.
    std::vector<BYTE> bytes(size + 16, 0xCD);
    auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
    EXPECT_EQ(GetRegionData(region, size - 1, data), 0u);
    EXPECT_EQ(bytes[0], 0xCD);  // too small: nothing written
    // A buffer larger than needed is accepted, and the result is the count passed in: the data
    // takes 32 + 3 * 16 = 80 bytes, yet the call returns 96.
    EXPECT_EQ(GetRegionData(region, size + 16, data), size + 16);
    RGNDATAHEADER header;
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.dwSize, 32u);
    EXPECT_EQ(header.iType, static_cast<DWORD>(RDH_RECTANGLES));
    EXPECT_EQ(header.nCount, 3u);
    EXPECT_EQ(header.nRgnSize, 3 * sizeof(RECT));
    // The input carried zero bounds, so these were computed: the widest band sets 0 and 30, the
    // lowest one sets 15.
    EXPECT_EQ(Corners(header.rcBound), (std::vector<LONG>{0, 0, 30, 15}));
    EXPECT_EQ(RectsOf(region), (Rects{{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 10, 25, 15}}));
    DeleteObject(region);

    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    // An empty region still has data, the 32-byte header alone, so a size of zero can be kept for
    // failure.
    ASSERT_EQ(GetRegionData(empty, 0, nullptr), sizeof(RGNDATAHEADER));
    // The buffer is used again and still holds the earlier region, so the zero count and bounds
    // below must come from this call.
    ASSERT_EQ(GetRegionData(empty, sizeof(RGNDATAHEADER), data), sizeof(RGNDATAHEADER));
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.nCount, 0u);
    EXPECT_EQ(Corners(header.rcBound), (std::vector<LONG>{0, 0, 0, 0}));
    DeleteObject(empty);
}

TEST(Regions, MalformedRegionDataAndNonRegionsAreRefused) {
    std::vector<BYTE> bytes = RegionBytes({{0, 0, 1, 1}, {2, 2, 3, 3}});
    auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
    const DWORD size = static_cast<DWORD>(bytes.size());
    EXPECT_EQ(ExtCreateRegion(nullptr, size - 1, data), nullptr);  // the count overruns the bytes
    // Any type but RDH_RECTANGLES is refused. The right one is restored straight after, so that
    // the next refusal rests on the transform alone.
    data->rdh.iType = 2;
    EXPECT_EQ(ExtCreateRegion(nullptr, size, data), nullptr);
    data->rdh.iType = RDH_RECTANGLES;
    // An identity matrix with a shift of 5 to the right. Even this simple transform is refused;
    // the accepted call below passes null.
    const XFORM shift{1, 0, 0, 1, 5, 0};
    EXPECT_EQ(ExtCreateRegion(&shift, size, data), nullptr);
    // The same bytes now succeed, so the three refusals came from the size, the type and the
    // transform and not from the rectangles.
    HRGN region = ExtCreateRegion(nullptr, size, data);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(GetObjectType(region), static_cast<DWORD>(OBJ_REGION));
    HGDIOBJ brush = GetStockObject(WHITE_BRUSH);
    // Zero here means an error and differs from NULLREGION, which reports a valid but empty
    // result. A live handle of the wrong kind is refused just as an unknown combine mode is.
    EXPECT_EQ(CombineRgn(region, region, static_cast<HRGN>(brush), RGN_AND), 0);
    EXPECT_EQ(CombineRgn(region, region, region, 9), 0);
    EXPECT_EQ(GetRegionData(static_cast<HRGN>(brush), 0, nullptr), 0u);
    // The failed combines named this region as their destination, and it must still be a live
    // object afterwards.
    EXPECT_TRUE(DeleteObject(region));
    EXPECT_EQ(GetObjectType(region), 0u);
}

}  // namespace
