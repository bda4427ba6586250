// The state of points, lines and polygons, the shade model and the hints.
// The entries check, store and mark; validation re-picks the rasterisers.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "context/float_int.h"
#include "context/nop_proc.h"
#include "context/state_entry.h"
#include "include/gl_enums.h"
#include "texture/client_images.h"

namespace {

constexpr StateEntryRule CullFaceRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x4, 0};
constexpr StateEntryRule FrontFaceRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x4, 0};
constexpr StateEntryRule LineStippleRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x2, 0};
constexpr StateEntryRule LineWidthRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x2, 0};
constexpr StateEntryRule PointSizeRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x8, 0};
constexpr StateEntryRule PolygonModeRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x4, 0};
// Polygons drawn as points or lines go through those rasterisers too.
constexpr StateEntryRule PolygonModePointRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x8, 0};
constexpr StateEntryRule PolygonModeLineRule{FlushAt::BeforeChecks, true, 0, 0, 0, 0x2, 0};
constexpr StateEntryRule PolygonStippleRule{FlushAt::AfterChecks, true, 0, 0, 0, 0x4, 0};
constexpr StateEntryRule ShadeModelRule{FlushAt::AfterChecks, true, 0x80, 0, 0, 0x1, 0};

// Each hint is read by the stage it tunes, so each marks its own.
struct HintTarget {
    uint32_t HintAttribs::*Word;
    StateEntryRule Rule;
};
constexpr HintTarget HintTargets[] = {
    {&HintAttribs::PerspectiveCorrectionHint, {FlushAt::AfterFirstCheck, true, 0, 0, 0, 0x1, 0}},
    {&HintAttribs::PointSmoothHint, {FlushAt::AfterFirstCheck, true, 0, 0, 0, 0x8, 0}},
    {&HintAttribs::LineSmoothHint, {FlushAt::AfterFirstCheck, true, 0, 0, 0, 0x2, 0}},
    {&HintAttribs::PolygonSmoothHint, {FlushAt::AfterFirstCheck, true, 0, 0, 0, 0x4, 0}},
    {&HintAttribs::FogHint, {FlushAt::AfterFirstCheck, true, 0, 0, 0, 0x1, 0}},
};
// Until the target is known, any of them says where the flush goes.
constexpr const StateEntryRule& HintRule = HintTargets[0].Rule;

// The largest size a rasteriser is handed: a wider point or line still
// covers any window, and the loops and coordinates stay small.
constexpr int32_t MaxRasterSize = 2048;

// Above zero by bit pattern, so both zeros fail, and not a NaN.
bool IsRasterSize(float value) {
    const int32_t bits = std::bit_cast<int32_t>(value);
    return bits > 0 && bits <= 0x7F800000;
}

// The rounded size the rasterisers use and the size reported to the
// application, a step of the supported range.
void SetRasterSize(float value, const float range[2], float granularity, int32_t* sizeInt, float* clamped) {
    if (std::bit_cast<int32_t>(value) < 0x3F800000) {
        *sizeInt = 1;
    } else {
        const double rounded = static_cast<double>(value) + 0.5;
        *sizeInt = rounded >= MaxRasterSize ? MaxRasterSize : TruncToInt32(rounded);
    }
    const float min = range[0], max = range[1];
    if (value <= min) {
        *clamped = min;
    } else if (value >= max) {
        *clamped = max;
    } else {
        const long double steps = std::floor((static_cast<long double>(value) - min) / granularity + 0.5L);
        *clamped = static_cast<float>(min + steps * granularity);
    }
}

}  // namespace

extern "C" void STDCALL glCullFace(GLenum mode) {
    GLContext* gc = EnterStateEntry(CullFaceRule);
    if (!gc) return;
    if (!IsFace(mode)) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, CullFaceRule);
    gc->Attrib.Polygon.CullFaceMode = mode;
    CommitStateEntry(gc, CullFaceRule);
}

extern "C" void STDCALL glFrontFace(GLenum mode) {
    GLContext* gc = EnterStateEntry(FrontFaceRule);
    if (!gc) return;
    if (mode != GL_CW && mode != GL_CCW) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, FrontFaceRule);
    gc->Attrib.Polygon.FrontFace = mode;
    CommitStateEntry(gc, FrontFaceRule);
}

extern "C" void STDCALL glHint(GLenum target, GLenum mode) {
    GLContext* gc = EnterStateEntry(HintRule);
    if (!gc) return;
    if (mode != GL_DONT_CARE && mode != GL_FASTEST && mode != GL_NICEST) return RefuseStateEntry(GL_INVALID_ENUM);
    PassFirstStateEntryCheck(gc, HintRule);
    const uint32_t index = target - GL_PERSPECTIVE_CORRECTION_HINT;
    if (index >= sizeof HintTargets / sizeof HintTargets[0]) return RefuseStateEntry(GL_INVALID_ENUM);
    const HintTarget& hint = HintTargets[index];
    PassStateEntryChecks(gc, hint.Rule);
    gc->Attrib.Hints.*hint.Word = mode;
    CommitStateEntry(gc, hint.Rule);
}

extern "C" void STDCALL glLineStipple(GLint factor, GLushort pattern) {
    GLContext* gc = EnterStateEntry(LineStippleRule);
    if (!gc) return;
    PassStateEntryChecks(gc, LineStippleRule);
    int32_t repeat = factor;
    if (repeat < 1) repeat = 1;
    if (repeat > 256) repeat = 256;
    gc->Attrib.Line.LineStipplePattern = pattern;
    gc->Attrib.Line.LineStippleRepeat = static_cast<uint16_t>(repeat);
    CommitStateEntry(gc, LineStippleRule);
}

extern "C" void STDCALL glLineWidth(GLfloat width) {
    GLContext* gc = EnterStateEntry(LineWidthRule);
    if (!gc) return;
    if (!IsRasterSize(width)) return RefuseStateEntry(GL_INVALID_VALUE);
    PassStateEntryChecks(gc, LineWidthRule);
    LineAttribs& line = gc->Attrib.Line;
    line.LineWidth = width;
    SetRasterSize(width, gc->Constants.LineWidthRange, gc->Constants.LineWidthGranularity, &line.LineWidthInt,
                  &line.LineWidthClamped);
    // Aliased lines too are no wider than the advertised range allows.
    const int32_t widest = std::max(1, TruncToInt32(double(gc->Constants.LineWidthRange[1]) + 0.5));
    if (line.LineWidthInt > widest) line.LineWidthInt = widest;
    CommitStateEntry(gc, LineWidthRule);
}

extern "C" void STDCALL glPointSize(GLfloat size) {
    GLContext* gc = EnterStateEntry(PointSizeRule);
    if (!gc) return;
    if (!IsRasterSize(size)) return RefuseStateEntry(GL_INVALID_VALUE);
    PassStateEntryChecks(gc, PointSizeRule);
    PointAttribs& point = gc->Attrib.Point;
    point.PointSize = size;
    SetRasterSize(size, gc->Constants.PointSizeRange, gc->Constants.PointSizeGranularity, &point.PointSizeInt,
                  &point.PointSizeClamped);
    CommitStateEntry(gc, PointSizeRule);
}

extern "C" void STDCALL glPolygonMode(GLenum face, GLenum mode) {
    GLContext* gc = EnterStateEntry(PolygonModeRule);
    if (!gc) return;
    if (mode != GL_POINT && mode != GL_LINE && mode != GL_FILL) return RefuseStateEntry(GL_INVALID_ENUM);
    // Marked before the face is checked: a refused face costs one needless
    // validation of the point or line rasteriser and changes no state.
    if (mode == GL_POINT) CommitStateEntry(gc, PolygonModePointRule);
    if (mode == GL_LINE) CommitStateEntry(gc, PolygonModeLineRule);
    if (!IsFace(face)) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, PolygonModeRule);
    PolygonAttribs& polygon = gc->Attrib.Polygon;
    if (face != GL_BACK) polygon.PolygonModeFront = mode;
    if (face != GL_FRONT) polygon.PolygonModeBack = mode;
    CommitStateEntry(gc, PolygonModeRule);
}

extern "C" void STDCALL glPolygonStipple(const GLubyte* mask) {
    GLContext* gc = EnterStateEntry(PolygonStippleRule);
    if (!gc) return;
    PassStateEntryChecks(gc, PolygonStippleRule);
    PackImageFromClient2D(gc, 32, 32, GL_COLOR_INDEX, GL_BITMAP, mask, gc->Attrib.PolygonStipple);
    const ContextProc convert = gc->Procs.ConvertStippleProc;
    if (Present(convert)) convert(gc);
    CommitStateEntry(gc, PolygonStippleRule);
}

extern "C" void STDCALL glShadeModel(GLenum mode) {
    GLContext* gc = EnterStateEntry(ShadeModelRule);
    if (!gc) return;
    if (mode != GL_FLAT && mode != GL_SMOOTH) return RefuseStateEntry(GL_INVALID_ENUM);
    PassStateEntryChecks(gc, ShadeModelRule);
    gc->Attrib.Lighting.ShadeModel = mode;
    CommitStateEntry(gc, ShadeModelRule);
}
