// The chip model's protocol check: what the chip refuses in the stream is
// reported on stderr, counted and not drawn.

#include "platform/helvar/model_internal.h"

#include <cstdarg>
#include <cstdio>

namespace platform::helvar {

namespace {

// What lies past the buffer or the scissor is clipped as it is drawn.
bool Outside(const Corner& v) {
    const double limit = HelvarCoordinateLimit;
    // Comparisons with NaN are false, so negating the in-range test catches it; testing for x <
    // -limit or x > limit instead would let NaN through. A coordinate exactly at the limit is
    // still inside.
    return !(v.x >= -limit && v.x <= limit && v.y >= -limit && v.y <= limit);  // NaN too
}

// Corners must come in order around the square; the two alternatives cover a first edge that runs
// horizontally or vertically. (0,0), (4,0), (4,4), (0,4) meets the first. Equality is exact, and a
// square of zero size passes.
bool IsRectangle(const Corner* v) {
    return (v[0].y == v[1].y && v[1].x == v[2].x && v[2].y == v[3].y && v[3].x == v[0].x) ||
           (v[0].x == v[1].x && v[1].y == v[2].y && v[2].x == v[3].x && v[3].y == v[0].y);
}

}  // namespace

void ProtocolError(ChipState& m, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 255 characters and stay terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "helvar: protocol error: %s\n", text);
    ++m.protocolErrors;
}

// The word at offset 0 belongs before the first vertex of a strip pair.
void CheckPairWord(ChipState& m, uint8_t marks) {
    const VertexCommand& v = m.vertices;
    if (marks & MarkNonZero) ProtocolError(m, "strip pair word is not 0");
    if (marks & MarkRepeated) ProtocolError(m, "two strip pair words before one port word");
    // The pair needs two vertices still to come, so with a count of 5 the word fits at taken 0 and
    // 2, but at 4 the test 5 < 5 fails. One word can raise several errors, each counted.
    const bool placed = m.owed && m.taking == Taking::Vertices && v.kind == 2 && v.word == 0 && v.taken % 2 == 0 &&
                        v.taken + 1 < v.count;
    if (!placed) ProtocolError(m, "strip pair word not before the first vertex of a strip's pair");
}

bool CheckVertexCommand(ChipState& m, const VertexCommand& v) {
    const uint32_t word = v.header;
    // The chain stops at the first failure, so a command counts as one error at most. For kind 0
    // only a remainder of 2 is refused: 4 vertices pass, 5 do not.
    if (v.kind != 0 && v.kind != 2 && v.kind != 4)
        ProtocolError(m, "vertex command 0x%08x of unknown kind %u", word, v.kind);
    else if (v.count == 0)
        ProtocolError(m, "vertex command 0x%08x without vertices", word);
    else if (v.kind == 0 && v.count % 3 == 2)
        ProtocolError(m, "triangle command 0x%08x: %u vertices are no whole triangles", word, v.count);
    else if (v.kind == 4 && v.count % 4 != 0)
        ProtocolError(m, "point command 0x%08x: %u vertices are no whole squares", word, v.count);
    else
        return true;
    return false;
}

bool CheckKeptWords(ChipState& m, const VertexCommand& v) {
    const uint32_t word = v.header;
    const DrawState& s = v.state;
    // Set header bits mark words left out; for 0x32 any one of its three bits is enough under
    // texturing.
    if (word & 0x4)
        ProtocolError(m, "vertex command 0x%08x leaves out the colour", word);
    else if ((word & 0x1) && (s.depthTest || s.tableFog))
        ProtocolError(m, "vertex command 0x%08x leaves out z under the %s", word,
                      s.depthTest ? "depth test" : "table fog");
    else if ((word & 0x8) && s.vertexFog)
        ProtocolError(m, "vertex command 0x%08x leaves out the fog factor under per-vertex fog", word);
    else if ((word & 0x32) && s.texture.on)
        ProtocolError(m, "vertex command 0x%08x leaves out rhw, s or t under texturing", word);
    else
        return true;
    return false;
}

bool CheckCoordinates(ChipState& m, const VertexCommand& v, uint32_t index, const Corner& corner) {
    if (!Outside(corner)) return false;
    ProtocolError(m, "vertex %u of command 0x%08x at (%g, %g) lies outside the chip's coordinate range", index,
                  v.header, corner.x, corner.y);
    return true;
}

bool CheckSquare(ChipState& m, const VertexCommand& v) {
    // Reads all four held corners, so they must be filled before the call.
    if (IsRectangle(v.held)) return true;
    ProtocolError(m, "point square of command 0x%08x is no axis-aligned rectangle", v.header);
    return false;
}

}  // namespace platform::helvar
