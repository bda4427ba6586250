// The visible rectangles of a window: its clip list, limited to the scissor
// bounds, kept as window-relative rectangles and as a one-bit mask (white
// where the window may be drawn).

#include <cstring>

#include "frame/context_services.h"
#include "frame/drawable_list.h"
#include "frame/surface_internal.h"

namespace {

// Turns the clip list of a window into the rectangles and mask that say where it may be drawn.
// RefreshClipList asks the front buffer's clipper through FetchClipList and hands the list to
// BuildVisibilityMask, which replaces the set's VisibleRects and repaints the mask. The list comes
// in screen coordinates; CutClipList moves it to the window's origin and cuts it to VisibleLimit.
// A window without a clip list counts as visible over that whole limit.
const int32_t ClipListFetchTries = 4;

// Private is used as a PrimaryPrivate only when the front is a DirectDraw buffer, as other
// variants keep other data there.
IDirectDrawClipper* ClipperOf(DrawableRecord* record) {
    auto* block = static_cast<PrimaryPrivate*>(record->Buffers.Front.Private);
    return IsDirectDrawBuffer(&record->Buffers.Front) && block ? block->Clipper : nullptr;
}

// Where visible rectangles may lie: the client area, the scissor bounds and
// every buffer a copy reads or writes.
RECT VisibleLimit(DrawableRecord* record) {
    BufferSet* set = &record->Buffers;
    const int32_t* s = record->ScissorBounds;
    // The scissor corners may come in either order: 300, 200, 100, 50 gives the rectangle from
    // 100, 50 to 300, 200.
    RECT scissor = {s[0] < s[2] ? s[0] : s[2], s[1] < s[3] ? s[1] : s[3], s[0] < s[2] ? s[2] : s[0],
                    s[1] < s[3] ? s[3] : s[1]};
    RECT limit = IntersectRect(scissor, RECT{0, 0, record->Width, record->Height});
    // A back buffer without a surface, or a mask before its first resize, sets no bound; otherwise
    // its size would wrongly empty the limit.
    if (set->Back.Surface) limit = IntersectRect(limit, RECT{0, 0, set->Back.Width, set->Back.Height});
    if (DibMemoryDC(&set->VisibilityMask))
        limit = IntersectRect(limit, RECT{0, 0, set->VisibilityMask.Width, set->VisibilityMask.Height});
    return limit;
}

// The rectangles of the list, moved to the window and cut to the limit.
int32_t CutClipList(DrawableRecord* record, const RGNDATA* list, const RECT& limit, RECT** out) {
    *out = nullptr;
    if (RectEmpty(limit)) return 0;
    const DWORD count = list->rdh.nCount;
    if (count == 0) return 0;
    const auto* given = reinterpret_cast<const RECT*>(list->Buffer);
    const LONG dx = record->ScreenOrigin.x, dy = record->ScreenOrigin.y;
    // A single rectangle needs no region. With the origin at 100, 200, a screen rectangle from
    // 150, 250 to 400, 500 becomes 50, 50 to 300, 300 before the cut.
    if (count == 1) {
        RECT r = given[0];
        r = IntersectRect(RECT{r.left - dx, r.top - dy, r.right - dx, r.bottom - dy}, limit);
        if (RectEmpty(r)) return 0;
        *out = static_cast<RECT*>(DrvAlloc(sizeof(RECT)));
        if (!*out) return 0;
        **out = r;
        return 1;
    }
    // Several: intersect the list's region with the limit, so overlapping
    // rectangles come back merged.
    const size_t bytes = sizeof(RGNDATAHEADER) + size_t(count) * sizeof(RECT);
    // The shift is done on a copy, so the caller's list stays as it was.
    auto* moved = static_cast<RGNDATA*>(DrvAlloc(bytes));
    if (!moved) return 0;
    std::memcpy(moved, list, bytes);
    auto* rects = reinterpret_cast<RECT*>(moved->Buffer);
    for (DWORD i = 0; i < count; ++i) {
        rects[i].left -= dx;
        rects[i].right -= dx;
        rects[i].top -= dy;
        rects[i].bottom -= dy;
    }
    RECT& bound = moved->rdh.rcBound;
    bound = RECT{bound.left - dx, bound.top - dy, bound.right - dx, bound.bottom - dy};
    HRGN region = ExtCreateRegion(nullptr, static_cast<DWORD>(bytes), moved);
    HRGN clip = CreateRectRgn(limit.left, limit.top, limit.right, limit.bottom);
    DrvFree(moved);
    int32_t result = 0;
    // CombineRgn returns 0 only on error. An empty intersection passes, yields no rectangles and
    // ends with a count of 0.
    if (region && clip && CombineRgn(region, region, clip, RGN_AND) != 0) {
        const DWORD needed = GetRegionData(region, 0, nullptr);
        auto* data = needed ? static_cast<RGNDATA*>(DrvAlloc(needed)) : nullptr;
        if (data && GetRegionData(region, needed, data) == needed) {
            const auto* cut = reinterpret_cast<const RECT*>(data->Buffer);
            RECT* kept = data->rdh.nCount ? static_cast<RECT*>(DrvAlloc(data->rdh.nCount * sizeof(RECT))) : nullptr;
            for (DWORD i = 0; kept && i < data->rdh.nCount; ++i) {
                const RECT r = IntersectRect(cut[i], limit);
                if (!RectEmpty(r)) kept[result++] = r;
            }
            *out = kept;
        }
        DrvFree(data);
    }
    if (region) DeleteObject(region);
    if (clip) DeleteObject(clip);
    // Keeps the rule that a count of 0 goes with a null pointer, so the caller has nothing to
    // free.
    if (result == 0) {
        DrvFree(*out);
        *out = nullptr;
    }
    return result;
}

}  // namespace

RGNDATA* FetchClipList(DrawableRecord* record) {
    IDirectDrawClipper* clipper = ClipperOf(record);
    if (!clipper) return nullptr;
    RECT client = record->ClientRect;
    DWORD size = 0;
    // Called without a buffer, GetClipList only reports the bytes needed.
    if (clipper->GetClipList(&client, nullptr, &size) != DD_OK || size < sizeof(RGNDATAHEADER)) return nullptr;
    // The list may grow between the size query and the fetch.
    for (int32_t attempt = 0; attempt < ClipListFetchTries; ++attempt) {
        auto* list = static_cast<RGNDATA*>(DrvAlloc(size));
        if (!list) return nullptr;
        DWORD given = size;
        const HRESULT result = clipper->GetClipList(&client, list, &given);
        // The count is checked against what the block can hold before the list is accepted: 64
        // bytes less the 32 byte header leave room for 2 rectangles.
        if (result == DD_OK && list->rdh.nCount <= (size - sizeof(RGNDATAHEADER)) / sizeof(RECT)) return list;
        DrvFree(list);
        // Trying again makes sense only if the list outgrew the block and a larger size was
        // reported. Otherwise the next round would fail in the same way.
        if (result != DDERR_REGIONTOOSMALL || given <= size) return nullptr;
        size = given;
    }
    return nullptr;
}

void RefreshClipList(BufferSet* set) {
    DrawableRecord* record = DrawableOfBufferSet(set);
    IDirectDrawClipper* clipper = ClipperOf(record);
    DWORD size = 0;
    RECT client = record->ClientRect;
    // The size is queried here too, since FetchClipList returns null both for no list and for a
    // failed read. No list makes the whole limit visible; a failed read keeps the old rectangles.
    if (!clipper || clipper->GetClipList(&client, nullptr, &size) != DD_OK) {
        BuildVisibilityMask(record, nullptr);
        return;
    }
    RGNDATA* list = FetchClipList(record);
    if (!list) {
        // Unreadable now: the next lock of the front buffer tries again.
        record->ScissorValid = 1;
        return;
    }
    BuildVisibilityMask(record, list);
    DrvFree(list);
}

// The list stays the caller's; the new rectangles pass to the set, which frees them at the next
// build. If memory runs out the count is 0, so nothing counts as visible.
void BuildVisibilityMask(DrawableRecord* record, const RGNDATA* clipList) {
    BufferSet* set = &record->Buffers;
    DrvFree(set->VisibleRects);
    set->VisibleRects = nullptr;
    set->VisibleRectCount = 0;
    const RECT limit = VisibleLimit(record);
    RECT* rects = nullptr;
    int32_t count = 0;
    if (!clipList) {
        if (!RectEmpty(limit) && (rects = static_cast<RECT*>(DrvAlloc(sizeof(RECT))))) {
            rects[0] = limit;
            count = 1;
        }
    } else {
        count = CutClipList(record, clipList, limit, &rects);
    }
    set->VisibleRects = rects;
    set->VisibleRectCount = count;
    if (HDC mask = DibMemoryDC(&set->VisibilityMask)) {
        const RECT client = {0, 0, record->Width, record->Height};
        // The whole client area is blackened first, so parts visible before but covered now do not
        // stay white.
        FillRect(mask, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        for (int32_t i = 0; i < count; ++i)
            FillRect(mask, &rects[i], static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // GDI may batch drawing calls; the flush makes sure the mask's bits are written before
        // they are read directly from memory.
        GdiFlush();
    }
}
