// Chip lines. Both kinds widen the line along its minor axis (x for a
// y-major line, a tie counting as y-major), which is how the software
// rasteriser widens aliased lines, and both are drawn once per visible
// rectangle of a covered window.
#include "chip/hw_lines.h"

#include <cmath>
#include <cstring>

#include "chip/command_fifo.h"
#include "chip/helvar_regs.h"
#include "chip/hw_immediate.h"
#include "chip/hw_visible_rects.h"
#include "chip/state_emit.h"
#include "context/float_int.h"
#include "raster/lines.h"

namespace {

enum : uint32_t {
    VertexWords = sizeof(HwVertex) / 4,
    QuadCommand = VertexData(VertexKindStrip, 4, 0),
    ClosingCommand = VertexData(VertexKindTriangles, 3, 0),
    QuadWords = 1 + 4 * VertexWords,
    ClosingWords = 1 + 3 * VertexWords,
    StripVertices = 6,
};
static_assert(QuadCommand == 0x82040000u && ClosingCommand == 0x80030000u);

// The endpoints in chip coordinates and the axis the line is widened along.
struct LineAxes {
    float X1, Y1, X2, Y2;
    bool YMajor;
};

LineAxes AxesOf(const GLContext* gc, const VertexRecord* a, const VertexRecord* b) {
    const HwState& hw = gc->Hw;
    LineAxes l;
    l.X1 = a->Window[0] - hw.HwBiasX;
    l.Y1 = a->Window[1] - hw.HwBiasY;
    l.X2 = b->Window[0] - hw.HwBiasX;
    l.Y2 = b->Window[1] - hw.HwBiasY;
    l.YMajor = std::fabs(l.Y2 - l.Y1) >= std::fabs(l.X2 - l.X1);
    return l;
}

// What a corner carries besides its position: an end's z, colour and fog
// factor.
struct EndWords {
    float Z;
    uint32_t Color;
    float Fog;
};

template <uint32_t State>
HwVertex Corner(float x, float y, const EndWords& e) {
    HwVertex v;
    v.X = x;
    v.Y = y;
    v.Z = (State & HwLineDepth) ? e.Z : 1.0f;
    v.Rhw = 1.0f;
    v.Color = e.Color;
    v.Specular = (State & HwLineFog) ? HwFogWord(e.Fog) : 0;
    v.S = v.T = 1.0f;
    return v;
}

// The words of an endpoint; flat lines take the second vertex's colour.
template <uint32_t State>
EndWords WordsOf(const VertexRecord* end, const VertexRecord* second) {
    return {end->Window[2], (State & HwLineSmooth) ? end->PackedColor : second->PackedColor, end->Fog};
}

// The quad and the zero-area triangle whose last two corners lie on the
// quad's last: the chip needs every line closed by it.
void SendQuad(GLContext* gc, const HwVertex* q) {
    HwSendWholeVertices(gc, QuadCommand, q, 4);
    if (!ReserveFifo(gc, ClosingWords)) return;
    HwVertex closing[3] = {q[0], q[1], q[2]};
    for (int i = 1; i < 3; ++i) {
        closing[i].X = q[3].X;
        closing[i].Y = q[3].Y;
    }
    HwSendWholeVertices(gc, ClosingCommand, closing, 3);
}

uint32_t LerpColor(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const float ca = float((a >> shift) & 0xff), cb = float((b >> shift) & 0xff);
        out |= NearestByte(ca + (cb - ca) * t) << shift;
    }
    return out;
}

// The quad covers the pixels the software rasteriser draws by the
// diamond-exit rule: the chip covers the centres past the lower end up to
// the higher, so the higher end lies on the centre of the highest pixel and
// the lower a hair before the lowest's. Strips so draw each shared end
// once. z and the fog factor at the ends are the line's there; colours
// follow the software path's, which starts the first vertex's colour at the
// first pixel and steps it by the colour change per pixel along the major
// axis.
constexpr double EndBeforeCentre = 1.0 / 128;

template <uint32_t State>
void EmitAliased(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    const HwState& hw = gc->Hw;
    AliasedLineExtent e;
    if (!AliasedLinePixels(a->Window[0] + 0.5f, a->Window[1] + 0.5f, b->Window[0] + 0.5f, b->Window[1] + 0.5f, &e) ||
        e.Length == 0)
        return;
    const LineAxes l = AxesOf(gc, a, b);
    const int32_t width = gc->Attrib.Line.LineWidthInt < 1 ? 1 : gc->Attrib.Line.LineWidthInt;
    const float h = float(width) * 0.5f;
    const int32_t last = e.Forward ? e.First + e.Length - 1 : e.First - e.Length + 1;
    const float bias = e.YMajor ? hw.HwBiasY : hw.HwBiasX;
    const float m1 = e.YMajor ? l.Y1 : l.X1, m2 = e.YMajor ? l.Y2 : l.X2;
    const float n1 = e.YMajor ? l.X1 : l.Y1, n2 = e.YMajor ? l.X2 : l.Y2;
    float major[2], minor[2];
    EndWords words[2];
    const int32_t ends[2] = {e.First, last};
    // Pixels along the walk from the first to each end.
    const double steps[2] = {e.Forward ? -EndBeforeCentre : 0.0,
                             e.Length - 1 + (e.Forward ? 0.0 : EndBeforeCentre)};
    const float perPixel = 1.0f / std::fabs(m2 - m1);
    for (int i = 0; i < 2; ++i) {
        // The first pixel is the lower one of a forward line, the last of a backward one.
        const bool lower = (i == 0) == e.Forward;
        major[i] = static_cast<float>(double(ends[i]) + 0.5 - double(bias) - (lower ? EndBeforeCentre : 0.0));
        const float t = (major[i] - m1) / (m2 - m1);
        minor[i] = n1 + (n2 - n1) * t;
        words[i].Z = a->Window[2] + (b->Window[2] - a->Window[2]) * t;
        words[i].Color = (State & HwLineSmooth)
                             ? LerpColor(a->PackedColor, b->PackedColor, static_cast<float>(steps[i]) * perPixel)
                             : b->PackedColor;
        words[i].Fog = a->Fog + (b->Fog - a->Fog) * t;
    }
    // V0, V1 on the side of +h in x (y-major) or -h in y (x-major).
    HwVertex q[4];
    for (int side = 0; side < 2; ++side) {
        const float d = side ? -h : h;
        for (int i = 0; i < 2; ++i) {
            const float n = e.YMajor ? minor[i] + d : minor[i] - d;
            q[2 * side + i] = e.YMajor ? Corner<State>(n, major[i], words[i]) : Corner<State>(major[i], n, words[i]);
        }
    }
    if constexpr (!(State & HwLineRects)) {
        if (ReserveFifo(gc, QuadWords)) SendQuad(gc, q);
    } else {
        HwForEachVisibleRect(gc, uint32_t(HwRectRegisterWords) + QuadWords, q, 4, [&](const HwRectReach&) {
            SendQuad(gc, q);
            return true;
        });
        HwScissorLeftToRects(gc);
    }
}

// Words of each vertex a command keeps: x and y, and those its mask does
// not leave out.
uint32_t KeptPerVertex(uint32_t command) {
    uint32_t n = 2;
    for (uint32_t bit = 0; bit < 6; ++bit)
        if (!(command & (1u << bit))) ++n;
    return n;
}

// The command and the kept words of the six vertices, in HwVertex order.
void SendStrip(GLContext* gc, uint32_t command, const HwVertex* s) {
    uint32_t out[1 + StripVertices * VertexWords];
    out[0] = command;
    uint32_t n = 1;
    for (uint32_t i = 0; i < StripVertices; ++i) {
        uint32_t words[VertexWords];
        std::memcpy(words, &s[i], sizeof words);
        out[n++] = words[0];
        out[n++] = words[1];
        for (uint32_t bit = 0; bit < 6; ++bit)
            if (!(command & (1u << bit))) out[n++] = words[bit + 2];
    }
    SendCommandWords(gc, out, n);
}

template <uint32_t State>
void EmitAntialiased(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    const LineAxes l = AxesOf(gc, a, b);
    const float w = gc->Attrib.Line.LineWidthClamped;
    const EndWords ends[2] = {WordsOf<State>(a, b), WordsOf<State>(b, b)};
    // Pairs of vertices at +w, 0 and -w across the line along the minor
    // axis: x for a y-major line, -y for an x-major one.
    HwVertex s[StripVertices];
    for (int k = 0; k < 3; ++k) {
        const float d = w * float(1 - k);
        const float dx = l.YMajor ? d : 0.0f, dy = l.YMajor ? 0.0f : -d;
        s[2 * k] = Corner<State>(l.X1 + dx, l.Y1 + dy, ends[0]);
        s[2 * k + 1] = Corner<State>(l.X2 + dx, l.Y2 + dy, ends[1]);
    }
    // The edges fade out to alpha 0.
    for (int i : {0, 1, 4, 5}) s[i].Color &= 0x00ffffffu;
    const uint32_t command = gc->Hw.HwLineCommand;
    const uint32_t words = 1 + StripVertices * KeptPerVertex(command);
    if constexpr (!(State & HwLineRects)) {
        if (ReserveFifo(gc, words)) SendStrip(gc, command, s);
    } else {
        HwForEachVisibleRect(gc, HwRectRegisterWords + words, s, StripVertices, [&](const HwRectReach&) {
            SendStrip(gc, command, s);
            return true;
        });
        HwScissorLeftToRects(gc);
    }
}

}  // namespace

template <uint32_t State>
void HwLineEmitter(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    // A line the clipper let through with no numbers for a position is
    // dropped, as the software rasteriser drops it.
    if (!HwWindowFinite(a) || !HwWindowFinite(b)) return;
    HwBeforeImmediatePrimitive(gc);
    if constexpr ((State & HwLineAntialiased) != 0)
        EmitAntialiased<State>(gc, a, b);
    else
        EmitAliased<State>(gc, a, b);
}

#define PONTREL_HW_LINE_MEMBER(State) \
    template void HwLineEmitter<State>(GLContext*, VertexRecord*, VertexRecord*);
PONTREL_HW_LINE_MEMBERS_8(0)
PONTREL_HW_LINE_MEMBERS_8(8)
PONTREL_HW_LINE_MEMBERS_8(16)
PONTREL_HW_LINE_MEMBERS_8(24)
#undef PONTREL_HW_LINE_MEMBER
#undef PONTREL_HW_LINE_MEMBERS_8
