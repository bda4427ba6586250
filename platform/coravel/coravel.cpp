// The Coravel device model: crvOpen, the operations by slot, the rasteriser
// and the controls of platform/control.h. Assumptions: coravel_model.h.

#include "platform/coravel/coravel_model.h"
#include "platform/control.h"
#include "chip/qarn_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

// As the controls show it.
using Texture = platform::CoravelTextureView;

// One device's whole state. crvOpen makes it and Controls owns it; closing sets a flag and empties
// the textures and palettes, but the object stays, so a late call on a closed device is refused by
// name instead of reading freed memory.
struct Model : CoravelDevice {
    bool opened = false;
    bool closed = false;
    bool fullScreen = false;
    // Draws need this true, while Flip and Clear need it false. BeginScene sets it; EndScene and
    // Close reset it.
    bool inScene = false;
    // Copied from the controls when crvOpen runs, so changing the control later does not alter a
    // device already made.
    bool hostile = false;
    int32_t mode = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Stays 0 until OpCreateBuffers has sized the three pixel vectors; WithBuffers relies on that
    // before anything indexes them.
    int32_t buffers = 0;
    uint32_t flips = 0;
    uint32_t state[CoravelStateCount] = {};
    // Row-major, width x height, one colour word a pixel. Blend leaves the top byte 0, so no
    // destination alpha is kept.
    std::vector<uint32_t> back;
    std::vector<uint32_t> presented;
    std::vector<float> depth;
    std::map<uint32_t, std::vector<uint32_t>> palettes;
    std::map<uint32_t, Texture> textures;
    // Palettes and textures draw from the same counter, so one number does not name both. It
    // starts at 1 because handle 0 in the state means nothing is bound.
    uint32_t nextHandle = 1;
    // Must equal the sum of the texel sizes in textures; create, free and close each adjust it,
    // and the memory limit is checked against it.
    uint32_t textureBytes = 0;
    // Holds the latest refusal. A later call that succeeds does not clear it.
    std::string lastError;
};

struct Controls {
    std::vector<platform::CoravelCall> calls;
    // Held through unique_ptr so that the addresses handed to callers stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<Model>> devices;
    // A countdown for each slot; 0 means no failure is waiting. Call::Start does the counting.
    uint32_t failAfter[CoravelSlotCount] = {};
    int32_t openResult = 0;
    uint32_t textureMemory = CoravelModelDefaultTextureMemory;
    uint32_t indexLimit = CoravelModelDefaultIndexLimit;
    bool hostile = false;
    // One ramp for the process, not one for each device; a colour word an entry.
    uint32_t ramp[256];
    Controls() {
        // The identity ramp: multiplying by 0x010101 copies i into red, green and blue, so entry
        // 0x80 is 0x808080.
        for (uint32_t i = 0; i < 256; ++i) ramp[i] = i * 0x010101u;
    }
};

// Built on first use, so a caller that runs during static initialisation still finds it
// constructed.
Controls& Ctl() {
    static Controls controls;
    return controls;
}

// Indexed by slot number. The order must match the Ops table and the numbers the operations pass
// to Call, or the log names the wrong operation.
constexpr const char* SlotNames[CoravelSlotCount] = {
    "Close", "ReportError", "OpenWindowed", "Slot3", "Slot4", "OpenFullScreen", "Slot6", "CreateBuffers",
    "ConfigureBuffers", "Flip", "Slot10", "Clear", "Slot12", "Slot13", "Slot14", "Slot15", "Slot16",
    "CreatePalette", "Slot18", "LoadPalette", "FreePalette", "CreateTexture", "Slot22", "LoadTexture",
    "CopyTexture", "Slot25", "FreeTexture", "BeginScene", "EndScene", "DrawPrimitive", "DrawIndexedPrimitive",
    "Slot31", "Slot32", "SetState", "Slot34", "Slot35", "Slot36", "Slot37", "Slot38", "Slot39", "Slot40",
    "Slot41", "SetGamma"};

// Keeps the low 32 bits of a pointer, which is all a logged argument has room for.
uint32_t Word(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }
uint32_t Word(int32_t value) { return static_cast<uint32_t>(value); }

// One logged call: finds the device among those handed out, applies an
// injected failure, and records the result.
class Call {
public:
    // The entry goes into the log with result 0 before anything is checked, so refused calls show
    // up too. The device is found by comparing addresses, without reading through the caller's
    // pointer.
    Call(CoravelDevice* device, int slot, std::vector<uint32_t> args) : slot_(slot) {
        Controls& c = Ctl();
        // An index rather than a reference, because growth of the log would leave a reference
        // dangling.
        index_ = c.calls.size();
        c.calls.push_back({slot, SlotNames[slot], std::move(args), 0, ""});
        for (auto& d : c.devices)
            if (d.get() == device) model_ = d.get();
    }
    // The device, or null when the call is refused before it starts.
    Model* Start(bool closedAllowed = false) {
        // A refusal is recorded here and null returned, so an operation that gets null only has to
        // return 0 itself.
        if (!model_) return Refuse("unknown device"), nullptr;
        if (model_->closed && !closedAllowed) return Refuse("device closed"), nullptr;
        // With 2 set, the first start leaves 1 and goes on, the second reaches 0 and is refused,
        // and later ones pass since 0 means off. Calls refused above for an unknown or closed
        // device do not count.
        uint32_t& nth = Ctl().failAfter[slot_];
        if (nth != 0 && --nth == 0) return Refuse("injected failure"), nullptr;
        return model_;
    }
    // The logged result keeps its initial 0. Returning 0 lets an operation refuse and return in
    // one statement; the reason also goes to the device, if known, for OpReportError.
    int32_t Refuse(const char* why) {
        Record().refusal = why;
        if (model_) model_->lastError = std::string(SlotNames[slot_]) + ": " + why;
        return 0;
    }
    int32_t Done(int32_t result = 1) { return Record().result = result; }

private:
    platform::CoravelCall& Record() { return Ctl().calls[index_]; }
    int slot_;
    size_t index_;
    Model* model_ = nullptr;
};

// --- State ---------------------------------------------------------------------------

void SetDefaults(Model& m) {
    // Clears every state first, so those not named below start at 0, among them the bound texture
    // and palette. Open must store width and height before calling this, because the view
    // rectangle is taken from them.
    std::fill(std::begin(m.state), std::end(m.state), 0u);
    uint32_t* s = m.state;
    bool h = m.hostile;
    s[CoravelStateDepthTest] = h ? 1 : 0;
    // Function 1 passes a nearer depth; the hostile 0 passes nothing, and with the depth test also
    // on, no pixel is drawn until the caller sets its own value.
    s[CoravelStateDepthFunc] = h ? 0 : 1;
    s[CoravelStateDepthWrite] = h ? 0 : 1;
    s[CoravelStateAlphaTest] = h ? 1 : 0;
    s[CoravelStateAlphaFunc] = h ? 0 : 7;
    s[CoravelStateCull] = h ? CoravelCullFront : CoravelCullNone;
    s[CoravelStateShading] = h ? CoravelShadeFlat : CoravelShadeSmooth;
    // Factors 1 and 0 store the source colour unchanged. The hostile pair 2 and 2 multiplies
    // source and destination together instead.
    s[CoravelStateSourceBlend] = h ? 2 : 1;
    s[CoravelStateDestBlend] = h ? 2 : 0;
    s[CoravelStateTexturing] = h ? 1 : 0;
    s[CoravelStateMipmapOff] = 1;
    // The hostile rectangle runs from 1 to 0, which is empty, so DrawTriangle returns early until
    // a caller sets the view.
    s[CoravelStateViewLeft] = h ? 1 : 0;
    s[CoravelStateViewTop] = 0;
    s[CoravelStateViewRight] = h ? 0 : static_cast<uint32_t>(m.width - 1);
    s[CoravelStateViewBottom] = static_cast<uint32_t>(m.height - 1);
}

// Limits each state to the values the rasteriser has a meaning for: blend codes 0 to 5 match
// Factor and functions 0 to 7 match Compare. States not listed pass here; OpSetState checks the
// texture and palette handles itself.
bool StateValueValid(uint32_t number, uint32_t value) {
    switch (number) {
    case CoravelStateTextureFilter: return value == 0 || value == 1 || value == 3;
    case CoravelStateMipmapOff:
    case CoravelStateTexturing:
    case CoravelStateAlphaTest:
    case CoravelStateDepthWrite:
    case CoravelStateDepthTest: return value <= 1;
    case CoravelStateSourceBlend:
    case CoravelStateDestBlend: return value <= 5;
    case CoravelStateAlphaFunc:
    case CoravelStateDepthFunc: return value <= 7;
    case CoravelStateAlphaRef: return value <= 255;
    case CoravelStateShading: return value == CoravelShadeSmooth || value == CoravelShadeFlat;
    case CoravelStateCull: return value == CoravelCullNone || value == CoravelCullBack || value == CoravelCullFront;
    case CoravelStateViewLeft:
    case CoravelStateViewTop:
    case CoravelStateViewRight:
    case CoravelStateViewBottom: return value < static_cast<uint32_t>(CoravelModelMaxSize);
    default: return true;
    }
}

// --- Rasteriser ------------------------------------------------------------------------

bool Compare(uint32_t function, double a, double b) {
    // Function 7 falls to the default and always passes. For depth, a is the new value and b the
    // stored one, so with function 1 a pixel at equal depth leaves the first one standing.
    switch (function) {
    case 0: return false;
    case 1: return a < b;
    case 2: return a == b;
    case 3: return a <= b;
    case 4: return a > b;
    case 5: return a != b;
    case 6: return a >= b;
    default: return true;
    }
}

uint32_t Channel(uint32_t color, int shift) { return (color >> shift) & 0xFF; }

// Gives a weight from 0 to 255 for one channel. Codes 2 and 3 take the other side's channel: the
// destination's when weighting the source, the source's when weighting the destination. Codes 4
// and 5 use the source alpha.
uint32_t Factor(uint32_t code, bool source, uint32_t src, uint32_t dst, uint32_t srcAlpha) {
    switch (code) {
    case 0: return 0;
    case 1: return 255;
    case 2: return source ? dst : src;
    case 3: return 255 - (source ? dst : src);
    case 4: return srcAlpha;
    default: return 255 - srcAlpha;
    }
}

// Works on blue, green and red; the loop ends before alpha, so the top byte of the result is 0.
// With factors 4 and 5, alpha 128, source 200 and destination 100, the sum is 200 * 128 + 100 *
// 127 + 127 = 38427, and dividing by 255 gives 150.
uint32_t Blend(const Model& m, uint32_t src, uint32_t dst) {
    uint32_t sf = m.state[CoravelStateSourceBlend], df = m.state[CoravelStateDestBlend];
    uint32_t a = src >> 24, out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t s = Channel(src, shift), d = Channel(dst, shift);
        // Adding 127 rounds to nearest. Two full weights can bring the sum to 510, hence the clamp
        // before the value is shifted into its byte.
        uint32_t v = (s * Factor(sf, true, s, d, a) + d * Factor(df, false, s, d, a) + 127) / 255;
        out |= std::min(v, 255u) << shift;
    }
    return out;
}

// --- Texturing -----------------------------------------------------------------------

// Each level halves the one before, rounding up, down to 1 x 1.
int32_t LevelSide(int32_t size, int32_t level) {
    // A side of 5 gives 5, 3, 2, 1 for levels 0 to 3 and stays 1 for any level beyond.
    for (; level > 0 && size > 1; --level) size = (size + 1) / 2;
    return size;
}

// Declared ahead because Texel needs TextureBytes to find where a level starts.
uint32_t LevelBytes(uint32_t format, uint32_t kind, int32_t width, int32_t height);
uint32_t TextureBytes(uint32_t format, uint32_t kind, int32_t width, int32_t height, int32_t levels);

// The block form of a Qarn texture by its format code: colour blocks alone,
// or 16-byte blocks with the explicit or the interpolated alpha block first.
uint32_t QarnFlags(uint32_t format) {
    // The placement bit says nothing about how texels are encoded, so it is masked off before the
    // format is compared.
    switch (format & ~CoravelPlacementDirect) {
    case CoravelModelQarnExplicitAlpha: return QarnAlphaExplicit;
    case CoravelModelQarnInterpolatedAlpha: return QarnAlphaInterpolated;
    default: return QarnInputAll;
    }
}

// A texel of a level as a colour word (alpha 24-31, red 16-23, green 8-15, blue 0-7).
uint32_t Texel(const Model& m, const Texture& t, int32_t level, int32_t x, int32_t y) {
    // Coordinates may lie outside the level, as bilinear filtering asks for neighbours past an
    // edge; they wrap.
    const int32_t w = LevelSide(t.width, level), h = LevelSide(t.height, level);
    // The remainder of a negative number is negative, so the side is added and the remainder taken
    // again: x = -1 with w = 4 gives -1, then 3, the last column.
    x = ((x % w) + w) % w;
    y = ((y % h) + h) % h;
    size_t at = static_cast<size_t>(y) * w + x;
    // Levels lie back to back with no padding, so the size of the levels before this one is its
    // offset.
    const uint8_t* p = t.texels.data() + TextureBytes(t.format, t.kind, t.width, t.height, level);
    switch (t.kind) {
    case CoravelTexel32: {
        const uint8_t* q = p + at * 4;
        // Format 2 ignores the fourth byte and counts as opaque. The bytes are stored red, green,
        // blue, alpha.
        uint32_t alpha = (t.format & ~CoravelPlacementDirect) == 2 ? 255u : q[3];
        return alpha << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
    }
    // One byte becomes an opaque grey: 0x40 gives 0xFF404040.
    case CoravelTexel8: return 0xFF000000u | p[at] * 0x010101u;
    case CoravelTexelIndex8: {
        // The palette is looked up when the texel is read, so loading or binding another one
        // changes how existing textures look. No palette, or an index past its end, gives opaque
        // white.
        auto found = m.palettes.find(m.state[CoravelStatePalette]);
        if (found == m.palettes.end() || p[at] >= found->second.size()) return 0xFFFFFFFFu;
        return 0xFF000000u | (found->second[p[at]] & 0xFFFFFFu);
    }
    case CoravelTexelSprite: {
        // A little-endian 16-bit texel with four bits each of alpha, red, green and blue from the
        // top. Multiplying by 0x11 widens four bits to eight, so 0xF becomes 0xFF and 0x8 becomes
        // 0x88.
        uint32_t v = uint32_t(p[at * 2]) | uint32_t(p[at * 2 + 1]) << 8;
        return ((v >> 12) & 15) * 0x11000000u | ((v >> 8) & 15) * 0x110000u | ((v >> 4) & 15) * 0x1100u |
               (v & 15) * 0x11u;
    }
    default: return QarnDecodeTexel(p, uint32_t(w), uint32_t(x), uint32_t(y), QarnFlags(t.format));
    }
}

uint32_t Lerp(uint32_t a, uint32_t b, double f) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
        // The difference is taken in double because it is negative when b is the smaller; in
        // unsigned arithmetic it would wrap.
        double v = Channel(a, shift) + (double(Channel(b, shift)) - Channel(a, shift)) * f;
        out |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0) + 0.5) << shift;
    }
    return out;
}

// Expects s and tc already reduced by Sample. Filter 0 takes the texel the point falls in; other
// values blend the four nearest.
uint32_t SampleLevel(const Model& m, const Texture& t, int32_t level, double s, double tc) {
    double u = s * LevelSide(t.width, level), v = tc * LevelSide(t.height, level);
    if (m.state[CoravelStateTextureFilter] == 0)
        return Texel(m, t, level, static_cast<int32_t>(u), static_cast<int32_t>(v));
    // Texel centres lie at halves, so the shift makes the whole part pick the lower neighbour and
    // the fraction its weight. At s = 0 with width 4, u is -0.5: columns -1, which wraps to 3, and
    // 0 are mixed equally.
    u -= 0.5;
    v -= 0.5;
    double fu = std::floor(u), fv = std::floor(v);
    int32_t x = static_cast<int32_t>(fu), y = static_cast<int32_t>(fv);
    uint32_t top = Lerp(Texel(m, t, level, x, y), Texel(m, t, level, x + 1, y), u - fu);
    uint32_t bottom = Lerp(Texel(m, t, level, x, y + 1), Texel(m, t, level, x + 1, y + 1), u - fu);
    return Lerp(top, bottom, v - fv);
}

// lod: log2 of the texels of level 0 one pixel step covers. Mipmapped
// textures (state 5 at 0) take the nearest level, or blend the two around
// the lod with filter 3; level 0 magnifies.
uint32_t Sample(const Model& m, const Texture& t, double s, double tc, double lod) {
    // Coordinates wrap; they are brought near 0 first so no conversion overflows.
    s -= std::floor(s);
    // Subtracting the floor can round a tiny negative number up to exactly 1; Texel wraps the
    // column or row that results.
    tc -= std::floor(tc);
    // The test is written as a negation so that a lod that is not a number also ends at level 0,
    // as does minus infinity from a zero step.
    if (m.state[CoravelStateMipmapOff] != 0 || t.levels < 2 || !(lod > 0)) return SampleLevel(m, t, 0, s, tc);
    // Caps the level, so a very large or infinite lod takes the smallest one stored.
    const double last = t.levels - 1;
    if (m.state[CoravelStateTextureFilter] != 3)
        return SampleLevel(m, t, static_cast<int32_t>(std::min(std::floor(lod + 0.5), last)), s, tc);
    // A lod of 1.25 mixes levels 1 and 2 with a quarter of the second. Past the end both become
    // the last level and the mix has no effect.
    const double low = std::min(std::floor(lod), last);
    const int32_t l0 = static_cast<int32_t>(low), l1 = static_cast<int32_t>(std::min(low + 1, last));
    return Lerp(SampleLevel(m, t, l0, s, tc), SampleLevel(m, t, l1, s, tc), std::min(lod - low, 1.0));
}

// Treats 255 as one, so 255 times a channel returns that channel. The result is not shifted back;
// the caller places it.
uint32_t Multiply(uint32_t a, uint32_t b, int shift) { return (Channel(a, shift) * Channel(b, shift) + 127) / 255; }

// The texture blend word: 0 replaces colour, 0x18000000 colour and alpha,
// 0x08000000 decals by the texel's alpha; anything else modulates, alpha too
// when the texture-alpha state is 1.
uint32_t Combine(const Model& m, uint32_t fragment, uint32_t texel) {
    // OpSetState accepts any value for this state, which is why an unrecognised word needs the
    // modulating fallback.
    uint32_t word = m.state[CoravelStateTextureBlend];
    uint32_t alpha = fragment & 0xFF000000u;
    if (word == 0) return alpha | (texel & 0xFFFFFFu);
    if (word == 0x18000000u) return texel;
    if (word == 0x08000000u) return alpha | (Lerp(fragment, texel, (texel >> 24) / 255.0) & 0xFFFFFFu);
    uint32_t out = Multiply(fragment, texel, 0) | Multiply(fragment, texel, 8) << 8 | Multiply(fragment, texel, 16) << 16;
    return out | (m.state[CoravelStateTextureAlpha] ? Multiply(fragment, texel, 24) << 24 : alpha);
}

// Null means draw untextured: texturing is off, or the bound handle is 0, which no texture gets.
// The pointer leads into the map and holds for the draw, since drawing does not add or remove
// textures.
const Texture* Sampled(const Model& m) {
    if (!m.state[CoravelStateTexturing]) return nullptr;
    auto found = m.textures.find(m.state[CoravelStateTexture]);
    return found == m.textures.end() ? nullptr : &found->second;
}

// Twice the signed area of v0, v1 and the point: zero on the line, positive when the three run
// clockwise on a screen whose y grows downward. For (0,0), (4,0) and (0,4) it is 16.
double Edge(const GLemuVertex& v0, const GLemuVertex& v1, double px, double py) {
    return (double(v1.x) - v0.x) * (py - v0.y) - (double(v1.y) - v0.y) * (px - v0.x);
}

// A centre on the edge belongs to the triangle for left edges and horizontal
// top edges; the interior lies along the edge function's gradient.
bool OwnsEdge(const GLemuVertex& v0, const GLemuVertex& v1) {
    // Two triangles sharing an edge walk it in opposite directions once both are clockwise, so
    // both signs flip and exactly one owns it; its pixels are neither skipped nor blended twice.
    // In (0,0), (4,0), (0,4) the top and left edges are owned and the slanted one is not.
    double nx = -(double(v1.y) - v0.y), ny = double(v1.x) - v0.x;
    return nx > 0 || (nx == 0 && ny > 0);
}

bool Inside(double e, bool owns) { return e > 0 || (e == 0 && owns); }

// The weights follow the vertex order of c and add up to about 1; the clamp absorbs rounding at
// the ends. Colour is linear on the screen, without the 1/w correction texture coordinates get.
// The result comes back shifted into its byte.
uint32_t Interpolate(const uint32_t (&c)[3], const double (&l)[3], int shift) {
    double v = l[0] * Channel(c[0], shift) + l[1] * Channel(c[1], shift) + l[2] * Channel(c[2], shift);
    v = std::clamp(v, 0.0, 255.0);
    return static_cast<uint32_t>(v + 0.5) << shift;
}

// Perspective-correct texture coordinates at pixel centre (x, y), through 1/w.
void TexCoords(const GLemuVertex& a, const GLemuVertex& b, const GLemuVertex& c, double area, double x, double y,
               double* s, double* t) {
    // Each weight comes from the edge opposite its vertex. The point may lie outside the triangle,
    // as the neighbours used for the lod do; a weight is then negative and the coordinates are
    // extrapolated.
    const double l0 = Edge(b, c, x, y) / area, l1 = Edge(c, a, x, y) / area, l2 = Edge(a, b, x, y) / area;
    // Halfway between s = 0 with rhw 1 and s = 1 with rhw 0.5, w is 0.75 and s is 0.25 / 0.75, a
    // third instead of a half. A w of 0 gives a value that is not finite, which the caller tests
    // for.
    const double w = l0 * a.rhw + l1 * b.rhw + l2 * c.rhw;
    *s = (l0 * a.s * a.rhw + l1 * b.s * b.rhw + l2 * c.s * c.rhw) / w;
    *t = (l0 * a.t * a.rhw + l1 * b.t * b.rhw + l2 * c.t * c.rhw) / w;
}

// Culls, turns the triangle clockwise, then visits the pixels of its clipped bounding box. Each
// pixel inside gets a colour, then texture, alpha test, depth test and blend in that order.
// Callers must have made the buffers and checked that the vertices are finite.
void DrawTriangle(Model& m, const GLemuVertex* p0, const GLemuVertex* p1, const GLemuVertex* p2) {
    // Flat shading uses the first vertex passed in, which is why DrawTriangles keeps the leading
    // vertex first when it reverses the order.
    const uint32_t firstColor = p0->color;
    double area = Edge(*p0, *p1, p2->x, p2->y);
    // The weights are divided by the area, so it must not be 0; large finite coordinates can still
    // give one that is not finite.
    if (area == 0 || !std::isfinite(area)) return;
    uint32_t cull = m.state[CoravelStateCull];
    // Positive area winds clockwise on the screen: a back face.
    if ((cull == CoravelCullBack && area > 0) || (cull == CoravelCullFront && area < 0)) return;
    // Swapping two vertices makes the area positive, so one set of inside and ownership tests
    // serves both windings. It must follow the cull test, which needs the original sign.
    if (area < 0) {
        std::swap(p1, p2);
        area = -area;
    }
    const GLemuVertex& a = *p0;
    const GLemuVertex& b = *p1;
    const GLemuVertex& c = *p2;
    // Bounds are clamped while still floating point, so no conversion overflows.
    double left = std::max<double>(m.state[CoravelStateViewLeft], 0);
    double top = std::max<double>(m.state[CoravelStateViewTop], 0);
    // The view state is checked only against the model's largest size, so it may exceed this
    // device. Limiting it to the last column and row keeps the buffer index in range.
    double right = std::min<double>(m.state[CoravelStateViewRight], m.width - 1);
    double bottom = std::min<double>(m.state[CoravelStateViewBottom], m.height - 1);
    // Pixel centres sit at whole coordinates: an extent from 1.2 to 3.7 covers columns 2 and 3.
    double x0 = std::max(left, std::ceil(std::min({double(a.x), double(b.x), double(c.x)})));
    double x1 = std::min(right, std::floor(std::max({double(a.x), double(b.x), double(c.x)})));
    double y0 = std::max(top, std::ceil(std::min({double(a.y), double(b.y), double(c.y)})));
    double y1 = std::min(bottom, std::floor(std::max({double(a.y), double(b.y), double(c.y)})));
    // Covers triangles outside the view, slivers between pixel centres and an empty view
    // rectangle.
    if (x0 > x1 || y0 > y1) return;
    const bool ownsBC = OwnsEdge(b, c), ownsCA = OwnsEdge(c, a), ownsAB = OwnsEdge(a, b);
    const uint32_t colors[3] = {a.color, b.color, c.color};
    const bool flat = m.state[CoravelStateShading] == CoravelShadeFlat;
    const Texture* texture = Sampled(m);
    for (int y = static_cast<int>(y0); y <= static_cast<int>(y1); ++y) {
        for (int x = static_cast<int>(x0); x <= static_cast<int>(x1); ++x) {
            double e0 = Edge(b, c, x, y), e1 = Edge(c, a, x, y), e2 = Edge(a, b, x, y);
            if (!Inside(e0, ownsBC) || !Inside(e1, ownsCA) || !Inside(e2, ownsAB)) continue;
            // The barycentric weights of a, b and c; the three edge values add up to the area.
            const double l[3] = {e0 / area, e1 / area, e2 / area};
            uint32_t color = firstColor;
            if (!flat)
                color = Interpolate(colors, l, 0) | Interpolate(colors, l, 8) | Interpolate(colors, l, 16) |
                        Interpolate(colors, l, 24);
            if (texture) {
                double st, tt, sx, tx, sy, ty;
                // Coordinates are taken here, one pixel right and one pixel down; the differences
                // show how far the texture moves for a pixel step.
                TexCoords(a, b, c, area, x, y, &st, &tt);
                TexCoords(a, b, c, area, x + 1, y, &sx, &tx);
                TexCoords(a, b, c, area, x, y + 1, &sy, &ty);
                const double du = (sx - st) * texture->width, dv = (tx - tt) * texture->height;
                const double eu = (sy - st) * texture->width, ev = (ty - tt) * texture->height;
                // The lengths are still squared, so half the logarithm gives the lod of the longer
                // step: 4 texels give 16, whose log2 is 4, and a lod of 2.
                const double lod = 0.5 * std::log2(std::max(du * du + dv * dv, eu * eu + ev * ev));
                // Without finite coordinates the pixel keeps its untextured colour.
                if (std::isfinite(st) && std::isfinite(tt))
                    color = Combine(m, color, Sample(m, *texture, st, tt, lod));
            }
            // Runs before the depth test, so a pixel rejected by alpha leaves the depth buffer as
            // it was.
            if (m.state[CoravelStateAlphaTest] &&
                !Compare(m.state[CoravelStateAlphaFunc], color >> 24, m.state[CoravelStateAlphaRef]))
                continue;
            size_t at = static_cast<size_t>(y) * m.width + x;
            if (m.state[CoravelStateDepthTest]) {
                // Depth is linear across the screen, so the plain weights apply without rhw.
                double z = l[0] * a.z + l[1] * b.z + l[2] * c.z;
                if (!Compare(m.state[CoravelStateDepthFunc], z, m.depth[at])) continue;
                // Reached only when the depth test is on and passes; with the test off, depth is
                // not written whatever this state says.
                if (m.state[CoravelStateDepthWrite]) m.depth[at] = static_cast<float>(z);
            }
            m.back[at] = Blend(m, color, m.back[at]);
        }
    }
}

// Vertex maps a position in the primitive to a vertex pointer, so plain and indexed draws share
// the assembly. Vertices left over at the end are ignored; a count below 3 draws nothing.
template <typename Vertex>
void DrawTriangles(Model& m, uint32_t type, int32_t count, Vertex vertex) {
    if (type == CoravelTriangleList) {
        // A count of 7 draws two triangles and leaves the seventh vertex unused.
        for (int32_t t = 0; 3 * t + 2 < count; ++t) DrawTriangle(m, vertex(3 * t), vertex(3 * t + 1), vertex(3 * t + 2));
    } else if (type == CoravelTriangleStrip) {
        // Every second triangle is given in the opposite order; its first vertex leads still.
        for (int32_t k = 0; k + 2 < count; ++k) {
            // Vertices 1, 2, 3 are drawn as 1, 3, 2. Each triangle of the strip then winds the
            // same way, so culling treats them alike, and vertex 1 still gives the flat colour.
            if (k % 2 == 0) DrawTriangle(m, vertex(k), vertex(k + 1), vertex(k + 2));
            else DrawTriangle(m, vertex(k), vertex(k + 2), vertex(k + 1));
        }
    } else {
        // Both fan types land here, since ForDraw lets no other type through. Five vertices give 0
        // 1 2, 0 2 3 and 0 3 4.
        for (int32_t j = 1; j + 1 < count; ++j) DrawTriangle(m, vertex(0), vertex(j), vertex(j + 1));
    }
}

bool TypeKnown(uint32_t type) {
    return type == CoravelTriangleList || type == CoravelTriangleStrip || type == CoravelTriangleFan ||
           type == CoravelSpriteFan;
}

// Texture coordinates are not covered; DrawTriangle tests them after interpolation.
bool VertexFinite(const GLemuVertex& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.rhw);
}

// --- Textures ------------------------------------------------------------------------

// Bytes of one level, or 0 for an unknown kind.
uint32_t LevelBytes(uint32_t format, uint32_t kind, int32_t width, int32_t height) {
    // Qarn sides round up to whole 4 x 4 blocks, so a 5 x 5 level takes 2 x 2 blocks. For the
    // other kinds, a 1 x 1 level gives the bytes of one texel, which the callers use.
    uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    switch (kind) {
    case CoravelTexelQarn: return ((w + 3) / 4) * ((h + 3) / 4) * QarnBlockBytes(QarnFlags(format));
    case CoravelTexelIndex8:
    case CoravelTexel8: return w * h;
    case CoravelTexelSprite: return w * h * 2;
    case CoravelTexel32: return w * h * 4;
    default: return 0;
    }
}

// Also the offset of level number levels. A 4 x 4 texture of 8-bit texels takes 16 + 4 + 1 = 21
// bytes for three levels, and level 2 starts at 20.
uint32_t TextureBytes(uint32_t format, uint32_t kind, int32_t width, int32_t height, int32_t levels) {
    uint32_t total = 0;
    for (int32_t l = 0; l < levels; ++l)
        total += LevelBytes(format, kind, LevelSide(width, l), LevelSide(height, l));
    return total;
}

// --- Operations ------------------------------------------------------------------------

int32_t CORAVEL_CALL OpClose(CoravelDevice* device) {
    // Start refuses a closed device, so a second Close fails. The pixel vectors are left alone and
    // can still be read through the controls.
    Call call(device, 0, {});
    Model* m = call.Start();
    if (!m) return 0;
    m->closed = true;
    m->inScene = false;
    m->textures.clear();
    m->palettes.clear();
    m->textureBytes = 0;
    return call.Done();
}

int32_t CORAVEL_CALL OpReportError(CoravelDevice* device) {
    Call call(device, 1, {});
    // Allowed after Close, so the last error can still be printed.
    Model* m = call.Start(true);
    if (!m) return 0;
    std::fprintf(stderr, "coravel: %s\n", m->lastError.empty() ? "no error" : m->lastError.c_str());
    return call.Done();
}

// Shared by both ways of opening. A device opens once: the flag is not reset, not even by Close.
int32_t Open(Call& call, Model* m, bool fullScreen, int32_t mode, int32_t width, int32_t height) {
    if (m->opened) return call.Refuse("already open");
    m->opened = true;
    m->fullScreen = fullScreen;
    m->mode = mode;
    m->width = width;
    m->height = height;
    SetDefaults(*m);
    return call.Done();
}

int32_t CORAVEL_CALL OpOpenWindowed(CoravelDevice* device, HWND window, int32_t zero1, int32_t zero2, int32_t width,
                                    int32_t height) {
    Call call(device, 2, {Word(window), Word(zero1), Word(zero2), Word(width), Word(height)});
    Model* m = call.Start();
    if (!m) return 0;
    // Both words are required to be 0; they are logged and not stored.
    if (zero1 != 0 || zero2 != 0) return call.Refuse("window origin not 0");
    if (width < 1 || height < 1 || width > CoravelModelMaxSize || height > CoravelModelMaxSize)
        return call.Refuse("size out of range");
    return Open(call, m, false, 0, width, height);
}

int32_t CORAVEL_CALL OpOpenFullScreen(CoravelDevice* device, HWND window, int32_t mode) {
    Call call(device, 5, {Word(window), Word(mode)});
    Model* m = call.Start();
    if (!m) return 0;
    // Two mode numbers share each size: 3 and 8 both open 640 x 480. The number the caller gave is
    // what the device keeps.
    static const struct { int32_t mode16, mode32, width, height; } modes[] = {
        {1, 6, 512, 384}, {3, 8, 640, 480}, {4, 10, 800, 600}, {9, 15, 1024, 768}};
    for (const auto& entry : modes)
        if (entry.mode16 == mode || entry.mode32 == mode) return Open(call, m, true, mode, entry.width, entry.height);
    return call.Refuse("unknown mode");
}

int32_t CORAVEL_CALL OpCreateBuffers(CoravelDevice* device, uint32_t mask) {
    Call call(device, 7, {mask});
    Model* m = call.Start();
    if (!m) return 0;
    // The sizes of the vectors come from the open call.
    if (!m->opened) return call.Refuse("not open");
    if (mask != CoravelBuffersDouble && mask != CoravelBuffersTriple) return call.Refuse("unknown buffer mask");
    size_t pixels = static_cast<size_t>(m->width) * m->height;
    // A hostile device starts with 0xFF00FF instead of black, so pixels the caller never cleared
    // or drew stand out.
    uint32_t fill = m->hostile ? 0xFF00FFu : 0u;
    m->back.assign(pixels, fill);
    m->presented.assign(pixels, fill);
    // 1.0 is the far end: under the default function any smaller depth passes.
    m->depth.assign(pixels, 1.0f);
    // Only the number differs between double and triple; either way there is one back image and
    // one presented image.
    m->buffers = mask == CoravelBuffersTriple ? 3 : 2;
    return call.Done();
}

// Refuses a call that needs buffers; null when it may go on.
Model* WithBuffers(Call& call) {
    Model* m = call.Start();
    // A null m was already refused by Start, so no second reason overwrites the first.
    if (m && m->buffers == 0) return call.Refuse("no buffers"), nullptr;
    return m;
}

// Only checks that buffers exist; the argument is logged and changes nothing.
int32_t CORAVEL_CALL OpConfigureBuffers(CoravelDevice* device, int32_t one) {
    Call call(device, 8, {Word(one)});
    if (!WithBuffers(call)) return 0;
    return call.Done();
}

int32_t CORAVEL_CALL OpFlip(CoravelDevice* device) {
    Call call(device, 9, {});
    Model* m = WithBuffers(call);
    if (!m) return 0;
    if (m->inScene) return call.Refuse("inside a scene");
    // A copy, not a swap: the back buffer keeps its picture after a flip, except on a hostile
    // device, which overwrites it.
    m->presented = m->back;
    if (m->hostile) std::fill(m->back.begin(), m->back.end(), 0xFF00FFu);
    ++m->flips;
    return call.Done();
}

int32_t CORAVEL_CALL OpClear(CoravelDevice* device, uint32_t mask) {
    Call call(device, 11, {mask});
    Model* m = WithBuffers(call);
    if (!m) return 0;
    if (m->inScene) return call.Refuse("inside a scene");
    // Tested before either buffer is touched, so a refused clear changes nothing. A mask of 0
    // succeeds and clears nothing.
    if (mask & ~(CoravelClearColor | CoravelClearDepth)) return call.Refuse("unknown clear bits");
    // Fills the whole buffer; the view rectangle does not limit a clear.
    if (mask & CoravelClearColor) std::fill(m->back.begin(), m->back.end(), m->hostile ? 0xFF00FFu : 0u);
    if (mask & CoravelClearDepth) std::fill(m->depth.begin(), m->depth.end(), 1.0f);
    return call.Done();
}

int32_t CORAVEL_CALL OpCreatePalette(CoravelDevice* device, int32_t one, int32_t count, uint32_t* palette) {
    Call call(device, 17, {Word(one), Word(count), Word(palette)});
    Model* m = call.Start();
    if (!m) return 0;
    if (!palette) return call.Refuse("null handle pointer");
    if (count < 1 || count > 256) return call.Refuse("count out of range");
    uint32_t handle = m->nextHandle++;
    // Entries start as 0, black, until OpLoadPalette fills them.
    m->palettes[handle].assign(static_cast<size_t>(count), 0);
    *palette = handle;
    return call.Done();
}

int32_t CORAVEL_CALL OpLoadPalette(CoravelDevice* device, uint32_t palette, int32_t first, int32_t count,
                                   const uint32_t* words) {
    Call call(device, 19, {palette, Word(first), Word(count), Word(words)});
    Model* m = call.Start();
    if (!m) return 0;
    auto found = m->palettes.find(palette);
    if (found == m->palettes.end()) return call.Refuse("unknown palette");
    int64_t size = static_cast<int64_t>(found->second.size());
    // Added in 64 bits, because first + count could overflow 32 and slip past the comparison. The
    // range must fit entirely; it is not cut short.
    if (first < 0 || count < 0 || int64_t(first) + count > size) return call.Refuse("entries out of range");
    // A null pointer is fine when there is nothing to copy.
    if (count > 0 && !words) return call.Refuse("null entries");
    std::copy(words, words + count, found->second.begin() + first);
    return call.Done();
}

int32_t CORAVEL_CALL OpFreePalette(CoravelDevice* device, uint32_t palette) {
    Call call(device, 20, {palette});
    Model* m = call.Start();
    if (!m) return 0;
    if (m->palettes.erase(palette) == 0) return call.Refuse("unknown palette");
    // Unbinds the palette, so the state does not keep a dead handle; indexed textures then read as
    // white.
    if (m->state[CoravelStatePalette] == palette) m->state[CoravelStatePalette] = 0;
    return call.Done();
}

int32_t CORAVEL_CALL OpCreateTexture(CoravelDevice* device, uint32_t format, int32_t width, int32_t pitch,
                                     int32_t height, int32_t levels, uint32_t kind, const void* texels,
                                     uint32_t* texture) {
    Call call(device, 21,
              {format, Word(width), Word(pitch), Word(height), Word(levels), kind, Word(texels), Word(texture)});
    Model* m = call.Start();
    if (!m) return 0;
    if (!texture) return call.Refuse("null handle pointer");
    if (width < 1 || height < 1 || width > CoravelModelMaxSize || height > CoravelModelMaxSize)
        return call.Refuse("size out of range");
    if (levels < 1 || levels > 12) return call.Refuse("level count out of range");
    uint32_t bytes = TextureBytes(format, kind, width, height, levels);
    // LevelBytes answers 0 for a kind it does not know, which is how an unknown kind is caught
    // here.
    if (bytes == 0) return call.Refuse("unknown texel kind");
    uint32_t minPitch = kind == CoravelTexelQarn ? uint32_t(width) / 2 : uint32_t(width) * LevelBytes(format, kind, 1, 1);
    if (pitch < 0 || uint32_t(pitch) < minPitch) return call.Refuse("pitch too small");
    uint32_t budget = Ctl().textureMemory;
    // The first comparison guards the subtraction: the limit may have been lowered below what is
    // already in use, and the unsigned difference would wrap to a huge number.
    if (m->textureBytes > budget || bytes > budget - m->textureBytes) return call.Refuse("out of texture memory");
    Texture t{true, format, kind, width, height, levels, std::vector<uint8_t>(bytes, 0)};
    // The caller's data must hold that many bytes, all levels back to back. With a null pointer
    // the texels stay 0 until OpLoadTexture fills them.
    if (texels) std::memcpy(t.texels.data(), texels, bytes);
    uint32_t handle = m->nextHandle++;
    m->textures[handle] = std::move(t);
    m->textureBytes += bytes;
    *texture = handle;
    return call.Done();
}

int32_t CORAVEL_CALL OpLoadTexture(CoravelDevice* device, uint32_t texture, uint32_t kind, int32_t x, int32_t y,
                                   int32_t width, int32_t pitch, int32_t height, int32_t level, int32_t one,
                                   const void* texels) {
    Call call(device, 23,
              {texture, kind, Word(x), Word(y), Word(width), Word(pitch), Word(height), Word(level), Word(one),
               Word(texels)});
    Model* m = call.Start();
    if (!m) return 0;
    auto found = m->textures.find(texture);
    if (found == m->textures.end()) return call.Refuse("unknown texture");
    Texture& t = found->second;
    if (kind != t.kind) return call.Refuse("texel kind differs");
    if (level < 0 || level >= t.levels) return call.Refuse("level out of range");
    int32_t lw = LevelSide(t.width, level), lh = LevelSide(t.height, level);
    // Written as lw - width because x + width could overflow; a rectangle wider than the level
    // makes the difference negative and is refused too.
    if (x < 0 || y < 0 || width < 1 || height < 1 || x > lw - width || y > lh - height)
        return call.Refuse("rectangle out of range");
    if (!texels) return call.Refuse("null texels");
    uint32_t offset = TextureBytes(t.format, kind, t.width, t.height, level);
    // A side that is not a multiple of 4 is allowed only where it reaches the edge of the level.
    // In a level 10 wide, x = 8 with width 2 passes and x = 4 with width 2 does not.
    if (kind == CoravelTexelQarn) {
        // Whole blocks only: rows of 4 x 4 blocks, 8 bytes each.
        if (x % 4 || y % 4 || (width % 4 && x + width != lw) || (height % 4 && y + height != lh))
            return call.Refuse("rectangle not on blocks");
        const uint32_t block = QarnBlockBytes(QarnFlags(t.format));
        uint32_t rowBytes = ((width + 3) / 4) * block, levelRow = ((lw + 3) / 4) * block;
        if (pitch < 0 || uint32_t(pitch) < rowBytes) return call.Refuse("pitch too small");
        // The pitch counts bytes from one row of blocks to the next, not from one row of texels. A
        // height of 10 copies three rows.
        for (int32_t r = 0; r < (height + 3) / 4; ++r)
            std::memcpy(&t.texels[offset + (y / 4 + r) * levelRow + (x / 4) * block],
                        static_cast<const uint8_t*>(texels) + size_t(r) * pitch, rowBytes);
    } else {
        uint32_t bpp = LevelBytes(t.format, kind, 1, 1);
        uint32_t rowBytes = uint32_t(width) * bpp;
        if (pitch < 0 || uint32_t(pitch) < rowBytes) return call.Refuse("pitch too small");
        // The source advances by the caller's pitch, the destination by the level's own width, so
        // any padding in the source is dropped.
        for (int32_t r = 0; r < height; ++r)
            std::memcpy(&t.texels[offset + (uint32_t(y + r) * lw + x) * bpp],
                        static_cast<const uint8_t*>(texels) + size_t(r) * pitch, rowBytes);
    }
    return call.Done();
}

int32_t CORAVEL_CALL OpCopyTexture(CoravelDevice* device, uint32_t destination, uint32_t source) {
    Call call(device, 24, {destination, source});
    Model* m = call.Start();
    if (!m) return 0;
    auto d = m->textures.find(destination), s = m->textures.find(source);
    if (d == m->textures.end() || s == m->textures.end()) return call.Refuse("unknown texture");
    // Placement may differ, and that is the use of this call: a texture with source placement
    // cannot be bound, but its texels can be copied into one that can.
    const uint32_t placement = CoravelPlacementDirect;
    if (d->second.width != s->second.width || d->second.height != s->second.height ||
        d->second.kind != s->second.kind || (d->second.format & ~placement) != (s->second.format & ~placement))
        return call.Refuse("textures differ");
    // The levels both have.
    size_t bytes = std::min(d->second.texels.size(), s->second.texels.size());
    // Sizes and formats agree and level 0 comes first, so the shorter length ends on a level
    // boundary. Further levels of the destination keep their contents.
    std::copy(s->second.texels.begin(), s->second.texels.begin() + bytes, d->second.texels.begin());
    return call.Done();
}

int32_t CORAVEL_CALL OpFreeTexture(CoravelDevice* device, uint32_t texture) {
    Call call(device, 26, {texture});
    Model* m = call.Start();
    if (!m) return 0;
    auto found = m->textures.find(texture);
    if (found == m->textures.end()) return call.Refuse("unknown texture");
    // Must come before the erase, which invalidates the iterator.
    m->textureBytes -= static_cast<uint32_t>(found->second.texels.size());
    m->textures.erase(found);
    // With the handle back at 0, later draws go on untextured.
    if (m->state[CoravelStateTexture] == texture) m->state[CoravelStateTexture] = 0;
    return call.Done();
}

int32_t CORAVEL_CALL OpBeginScene(CoravelDevice* device) {
    Call call(device, 27, {});
    Model* m = WithBuffers(call);
    if (!m) return 0;
    if (m->inScene) return call.Refuse("already in a scene");
    m->inScene = true;
    return call.Done();
}

int32_t CORAVEL_CALL OpEndScene(CoravelDevice* device) {
    Call call(device, 28, {});
    Model* m = WithBuffers(call);
    if (!m) return 0;
    if (!m->inScene) return call.Refuse("not in a scene");
    m->inScene = false;
    return call.Done();
}

// Refuses a draw that cannot start; null when it may go on.
Model* ForDraw(Call& call, uint32_t type, int32_t count, const void* array) {
    // Runs the checks common to both draw calls, before any pixel changes. A null array passes
    // when the count is 0, and the draw then succeeds without effect.
    Model* m = WithBuffers(call);
    if (!m) return nullptr;
    if (!m->inScene) return call.Refuse("outside a scene"), nullptr;
    if (!TypeKnown(type)) return call.Refuse("unknown primitive type"), nullptr;
    if (count < 0 || count > CoravelModelMaxCount) return call.Refuse("count out of range"), nullptr;
    if (count > 0 && !array) return call.Refuse("null array"), nullptr;
    return m;
}

int32_t CORAVEL_CALL OpDrawPrimitive(CoravelDevice* device, uint32_t type, int32_t count,
                                     const GLemuVertex* vertices) {
    Call call(device, 29, {type, Word(count), Word(vertices)});
    Model* m = ForDraw(call, type, count, vertices);
    if (!m) return 0;
    // Looks at every vertex first, so a refused draw leaves no partly drawn triangles behind.
    if (!std::all_of(vertices, vertices + count, VertexFinite)) return call.Refuse("vertex not finite");
    DrawTriangles(*m, type, count, [vertices](int32_t i) { return &vertices[i]; });
    return call.Done();
}

int32_t CORAVEL_CALL OpDrawIndexedPrimitive(CoravelDevice* device, uint32_t type, int32_t count,
                                            const uint16_t* indices, const GLemuVertex* vertices) {
    Call call(device, 30, {type, Word(count), Word(indices), Word(vertices)});
    // The indices are the array checked here; the vertices get their own null test below.
    Model* m = ForDraw(call, type, count, indices);
    if (!m) return 0;
    if (count > 0 && !vertices) return call.Refuse("null array");
    // The call does not say how long the vertex array is, so this control bounds it: with a limit
    // of 5 the highest index accepted is 4. The test must come before the vertex is read.
    uint32_t limit = Ctl().indexLimit;
    for (int32_t i = 0; i < count; ++i) {
        if (indices[i] >= limit) return call.Refuse("index out of range");
        if (!VertexFinite(vertices[indices[i]])) return call.Refuse("vertex not finite");
    }
    DrawTriangles(*m, type, count, [indices, vertices](int32_t i) { return &vertices[indices[i]]; });
    return call.Done();
}

// Works before the device is opened, but Open resets all states to their defaults, so values set
// earlier are lost.
int32_t CORAVEL_CALL OpSetState(CoravelDevice* device, uint32_t number, uint32_t value) {
    Call call(device, 33, {number, value});
    Model* m = call.Start();
    if (!m) return 0;
    if (number >= CoravelStateCount) return call.Refuse("unknown state");
    if (!StateValueValid(number, value)) return call.Refuse("value out of range");
    // Handle 0 is accepted for palettes and textures alike and unbinds the current one.
    if (number == CoravelStatePalette && value != 0 && !m->palettes.count(value)) return call.Refuse("unknown palette");
    if (number == CoravelStateTexture && value != 0) {
        auto found = m->textures.find(value);
        if (found == m->textures.end()) return call.Refuse("unknown texture");
        // Textures with source placement serve only as the source of OpCopyTexture.
        if ((found->second.format & CoravelPlacementDirect) == CoravelPlacementSource)
            return call.Refuse("source texture never bound");
    }
    m->state[number] = value;
    return call.Done();
}

// Keeps 0 at 0 and 255 at 255 and bends what lies between. With gamma 2, entry 64 becomes 255 *
// sqrt(64 / 255), about 127.7, and rounds to 128.
uint32_t GammaChannel(uint32_t i, float gamma) {
    return static_cast<uint32_t>(std::lround(255.0 * std::pow(i / 255.0, 1.0 / gamma)));
}

int32_t CORAVEL_CALL OpSetGamma(CoravelDevice* device, const GammaRequest* request) {
    Call call(device, 42, {Word(request)});
    Model* m = call.Start();
    if (!m) return 0;
    if (!request) return call.Refuse("null request");
    uint32_t* ramp = Ctl().ramp;
    // Reading comes before writing, so a request with both pointers gets the old ramp back and
    // installs the new one. With fill alone the ramp is unchanged. Each array must hold 256 words.
    if (request->fill) std::copy(ramp, ramp + 256, request->fill);
    if (request->load) {
        std::copy(request->load, request->load + 256, ramp);
    } else if (!request->fill) {
        // The three gammas count only when neither pointer is given. All are checked before the
        // first entry is written, so a refusal leaves the ramp whole.
        for (float g : {request->red, request->green, request->blue})
            if (!std::isfinite(g) || g <= 0) return call.Refuse("gamma out of range");
        for (uint32_t i = 0; i < 256; ++i)
            ramp[i] = GammaChannel(i, request->red) << 16 | GammaChannel(i, request->green) << 8 |
                      GammaChannel(i, request->blue);
    }
    return call.Done();
}

// Gives each reserved slot its own function, so the log shows which one was called. It skips
// Start: the refusal is the same for an unknown or closed device, and an injected failure is not
// counted down.
template <int Slot>
int32_t CORAVEL_CALL OpReserved(CoravelDevice* device) {
    Call call(device, Slot, {});
    return call.Refuse("reserved slot");
}

// The position in this table is the slot number, so an entry must sit where its own Call number
// says.
const CoravelOps Ops = {
    OpClose, OpReportError, OpOpenWindowed, OpReserved<3>, OpReserved<4>, OpOpenFullScreen, OpReserved<6>,
    OpCreateBuffers, OpConfigureBuffers, OpFlip, OpReserved<10>, OpClear, OpReserved<12>, OpReserved<13>,
    OpReserved<14>, OpReserved<15>, OpReserved<16>, OpCreatePalette, OpReserved<18>, OpLoadPalette,
    OpFreePalette, OpCreateTexture, OpReserved<22>, OpLoadTexture, OpCopyTexture, OpReserved<25>, OpFreeTexture,
    OpBeginScene, OpEndScene, OpDrawPrimitive, OpDrawIndexedPrimitive, OpReserved<31>, OpReserved<32>,
    OpSetState, OpReserved<34>, OpReserved<35>, OpReserved<36>, OpReserved<37>, OpReserved<38>, OpReserved<39>,
    OpReserved<40>, OpReserved<41>, OpSetGamma};

// The device made most recently, even if it has been closed since. The controls that inspect a
// device look at this one.
Model* Last() { return Ctl().devices.empty() ? nullptr : Ctl().devices.back().get(); }

}  // namespace

// Returns 0 for success, the reverse of the operations, where 0 means refused. On failure the
// caller's pointer is not written.
extern "C" __attribute__((visibility("default"))) int32_t CORAVEL_CALL crvOpen(int32_t zero, CoravelDevice** device) {
    Controls& c = Ctl();
    // Logged under slot -1, since this is no table entry, with result 1 already in place for the
    // bad-argument case.
    c.calls.push_back({-1, "crvOpen", {Word(zero), Word(device)}, 1, ""});
    platform::CoravelCall& record = c.calls.back();
    if (zero != 0 || !device) return record.refusal = "bad arguments", 1;
    // Unlike the countdown for a slot, this result applies to each open until the control is set
    // back to 0.
    if (c.openResult != 0) return record.refusal = "injected failure", record.result = c.openResult;
    auto model = std::make_unique<Model>();
    model->ops = &Ops;
    model->hostile = c.hostile;
    *device = model.get();
    // The controls keep ownership, so the caller must not delete the device it was given.
    c.devices.push_back(std::move(model));
    return record.result = 0;
}

namespace platform {

// Refers to the live log: the next call on a device may reallocate it, so entries should be copied
// if they are kept.
const std::vector<CoravelCall>& CoravelCalls() { return Ctl().calls; }
void ClearCoravelCalls() { Ctl().calls.clear(); }
CoravelDevice* CoravelLastDevice() { return Last(); }

CoravelDeviceView CoravelView() {
    Model* m = Last();
    if (!m) return {};
    return {m->opened, m->closed, m->fullScreen, m->inScene, m->mode, m->width, m->height, m->buffers, m->flips};
}

// Answers 0 when there is no device or no such state, which looks the same as a state that holds
// 0.
uint32_t CoravelState(uint32_t number) {
    Model* m = Last();
    return m && number < CoravelStateCount ? m->state[number] : 0;
}

// A copy, empty while there is no device or no buffers have been created.
std::vector<uint32_t> CoravelPresentedImage() { return Last() ? Last()->presented : std::vector<uint32_t>(); }
std::vector<uint32_t> CoravelBackBuffer() { return Last() ? Last()->back : std::vector<uint32_t>(); }
std::vector<float> CoravelDepthBuffer() { return Last() ? Last()->depth : std::vector<float>(); }
std::vector<uint32_t> CoravelGammaRamp() { return std::vector<uint32_t>(Ctl().ramp, Ctl().ramp + 256); }

// 1 fails the next call, 3 the third from now, and 0 cancels. Slots out of range are ignored, so
// crvOpen, logged as -1, is made to fail through SetCoravelOpenResult instead.
void SetCoravelFailure(int slot, uint32_t nth) {
    if (slot >= 0 && slot < CoravelSlotCount) Ctl().failAfter[slot] = nth;
}
void SetCoravelOpenResult(int32_t result) { Ctl().openResult = result; }
// Returns a copy, texels included, or a default view when the handle is unknown.
CoravelTextureView CoravelTexture(uint32_t texture) {
    Model* m = Last();
    if (!m) return {};
    auto found = m->textures.find(texture);
    return found == m->textures.end() ? Texture{} : found->second;
}

std::vector<uint32_t> CoravelPalette(uint32_t palette) {
    Model* m = Last();
    if (!m) return {};
    auto found = m->palettes.find(palette);
    return found == m->palettes.end() ? std::vector<uint32_t>() : found->second;
}

// Textures already made stay even if they exceed the new limit; only later creations are refused.
void SetCoravelTextureMemory(uint32_t bytes) { Ctl().textureMemory = bytes; }
uint32_t CoravelTextureMemoryUsed() { return Last() ? Last()->textureBytes : 0; }
void SetCoravelIndexLimit(uint32_t limit) { Ctl().indexLimit = limit; }
// Takes effect for devices opened afterwards.
void SetCoravelHostileDefaults(bool hostile) { Ctl().hostile = hostile; }

}  // namespace platform
