/*
 * Turns points, lines and triangles into numbers in the application's memory instead of pixels,
 * and holds the GL entries that set up, switch and read back those modes. Feedback output goes
 * through FeedbackWrite and selection output through RecordSelectHit; both keep a write position
 * and a sticky overflow flag in the context. glRenderMode reports what the mode being left has
 * collected and rewinds the mode being entered, so a buffer has to be supplied before its mode is
 * entered. Entries that change names or write a marker flush first, so earlier primitives are
 * recorded under the state they were drawn with.
 */
#include "raster/feedback_select.h"

#include "context/gl_error.h"
#include "context/nop_proc.h"
#include "context/state_entry.h"
#include "geometry/vertex_completion.h"
#include "geometry/viewport.h"
#include "include/enable_bits.h"
#include "include/gl_enums.h"
#include "raster/triangles.h"

namespace {

// The tokens are small whole numbers, so they survive the conversion to float exactly:
// PolygonToken, 0x703, goes out as 1795.0f.
enum : uint32_t {
    PassThroughToken = 0x700,
    PointToken = 0x701,
    LineToken = 0x702,
    PolygonToken = 0x703,
    BitmapToken = 0x704,
    DrawPixelToken = 0x705,
    CopyPixelToken = 0x706,
    LineResetToken = 0x707,
};

void WriteToken(GLContext* gc, uint32_t token) { FeedbackWrite(gc, static_cast<float>(token)); }

void Flush(GLContext* gc) { RunSlot(gc, gc->Procs.FlushProc); }

// A new strip or a stipple restart begins with the reset token.
void WriteLineToken(GLContext* gc) {
    // A reference, so the store below is remembered by the context: at 0 the first line writes
    // 0x707, and the next one, finding 1, writes 0x702.
    uint8_t& next = gc->LineRasterState.LineStippleContinue;
    WriteToken(gc, next ? LineToken : LineResetToken);
    next = 1;
}

// Passed to DrawTriangleByMode as the fill step; the unused last parameter fits that signature.
// The vertex count follows the token, so a GL_2D triangle takes 1 + 1 + 3 * 2 = 8 values.
void FeedbackFill(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c, float) {
    WriteToken(gc, PolygonToken);
    FeedbackWrite(gc, 3.0f);
    FeedbackVertex(gc, a);
    FeedbackVertex(gc, b);
    FeedbackVertex(gc, c);
}

// Refused inside glBegin/glEnd; each entry flushes where it needs to.
constexpr StateEntryRule ModeEntryRule{FlushAt::Never, false, 0, 0, 0, 0, 0};

// The name-stack entries: the context when the entry goes on; selection
// mode only, and what was drawn under the old names is recorded first.
GLContext* EnterNameEntry() {
    GLContext* gc = EnterStateEntry(ModeEntryRule);
    // Outside selection mode a name call is ignored without raising an error.
    if (!gc || gc->RenderMode != GL_SELECT) return nullptr;
    Flush(gc);
    return gc;
}

// The checks both buffer entries make after the glBegin one.
bool RefuseBuffer(GLContext* gc, GLsizei size, GLenum mode) {
    GLenum error = 0;
    // The size is tested first, so a negative size given while the mode is active reports
    // GL_INVALID_VALUE.
    if (size < 0)
        error = GL_INVALID_VALUE;
    else if (gc->RenderMode == mode)
        error = GL_INVALID_OPERATION;
    if (error) RefuseStateEntry(error);
    return error != 0;
}

// The top points one past the last name, so the difference is the number of names; two null
// pointers give 0.
int32_t NameDepth(const SelectState& s) { return static_cast<int32_t>(s.NameStackTop - s.NameStackBase); }

// One word of a hit record; false once the buffer is full.
bool WriteSelectWord(SelectState& s, uint32_t word) {
    // A word that does not fit sets the sticky flag. With a size of 3, a record with one name
    // stores its count and two depths, then overflows on the name.
    if (s.SelectNext - s.SelectBuffer >= s.SelectSize) {
        s.SelectNext = s.SelectBuffer + s.SelectSize;
        s.SelectOverflow = 1;
        return false;
    }
    *s.SelectNext++ = word;
    return true;
}

}  // namespace

void FeedbackWrite(GLContext* gc, float value) {
    FeedbackState& f = gc->Feedback;
    // Once one value has been dropped no later one may be written, or the buffer would hold a
    // sequence with a hole in it.
    if (f.FeedbackOverflow) return;
    // Counted, not compared with an end pointer, so a huge size cannot wrap.
    if (!f.FeedbackBuffer || f.FeedbackNext - f.FeedbackBuffer >= f.FeedbackSize) {
        // A null buffer counts as full, so it is never written through.
        f.FeedbackOverflow = 1;
        return;
    }
    *f.FeedbackNext++ = value;
}

// Returns as soon as the type's layout is complete, so the order of the writes is the layout.
// GL_3D_COLOR in RGBA mode gives x, y, z and four colours, 7 values; in index mode it gives 4.
void FeedbackVertex(GLContext* gc, VertexRecord* v) {
    const GLenum type = gc->Feedback.FeedbackType;
    FeedbackWrite(gc, UnbiasWindowX(gc, v->Window[0]));
    FeedbackWrite(gc, UnbiasWindowY(gc, v->Window[1]));
    if (type == GL_2D) return;
    FeedbackWrite(gc, v->Window[2] * gc->Constants.DepthMaxRecip);
    // Clip w has to come straight after z, before the colour, to keep x, y, z, w together.
    if (type == GL_4D_COLOR_TEXTURE) FeedbackWrite(gc, v->Clip[3]);
    if (type == GL_3D) return;
    const float* color = v->ColorPtr ? v->ColorPtr : v->FrontColor;
    if (gc->Visual.RgbaMode) {
        const ContextConstants::ChannelScales& s = gc->Constants.ColorScaleRecip;
        FeedbackWrite(gc, color[0] * s.Red);
        FeedbackWrite(gc, color[1] * s.Green);
        FeedbackWrite(gc, color[2] * s.Blue);
        FeedbackWrite(gc, color[3] * s.Alpha);
    } else {
        FeedbackWrite(gc, color[0]);
    }
    if (type == GL_3D_COLOR) return;
    // Texture coordinates are completed on demand; without this step a vertex not yet finished
    // would write whatever Tex held.
    if (!(v->Flags & VertexTexDone)) CompleteVertexBySize(gc, v, gc->Needs.NeedsUnlit | VertexTexDone);
    for (float t : v->Tex) FeedbackWrite(gc, t);
}

void FeedbackPoint(GLContext* gc, VertexRecord* v) {
    WriteToken(gc, PointToken);
    FeedbackVertex(gc, v);
}

void FeedbackLine(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    // Kept because the vertex belongs to the caller: the flat colour is borrowed for this line and
    // the pointer put back at the end.
    float* const own = a->ColorPtr;
    // The second vertex gives a flat line its colour.
    if (!(gc->Span.RasterModeFlags & RasterSmoothHw)) a->ColorPtr = b->ColorPtr;
    WriteLineToken(gc);
    FeedbackVertex(gc, a);
    FeedbackVertex(gc, b);
    a->ColorPtr = own;
}

void FeedbackPolygon(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    DrawTriangleByMode(gc, a, b, c, FeedbackFill);
}

void FeedbackBitmap(GLContext* gc, VertexRecord* v) {
    WriteToken(gc, BitmapToken);
    FeedbackVertex(gc, v);
}

void FeedbackDrawPixel(GLContext* gc, VertexRecord* v) {
    WriteToken(gc, DrawPixelToken);
    FeedbackVertex(gc, v);
}

void FeedbackCopyPixel(GLContext* gc, VertexRecord* v) {
    WriteToken(gc, CopyPixelToken);
    FeedbackVertex(gc, v);
}

// Scales a window depth to the unsigned range of a hit record. The first test is negated so that
// NaN, which fails any comparison, ends at 0 together with zero and negative depths.
uint32_t SelectHitDepth(const GLContext* gc, float windowZ) {
    const float d = windowZ * gc->Constants.DepthMaxRecip * gc->NumericConstants[6];
    // Out of range (or NaN) would make the conversion undefined.
    if (!(d > 0.0f)) return 0;
    // As a float this constant rounds to 2^32. The next float below it is 4294967040, which still
    // fits the conversion.
    if (d >= 4294967295.0f) return 0xffffffffu;
    return static_cast<uint32_t>(d);
}

// A record is the name count, the minimum depth, the maximum depth, then the names. The first hit
// after a name change writes the same depth twice and later hits widen the pair: depths 500 then
// 200 leave 200 and 500.
void RecordSelectHit(GLContext* gc, float windowZ) {
    SelectState& s = gc->Select;
    if (s.SelectOverflow) return;
    const uint32_t d = SelectHitDepth(gc, windowZ);
    if (s.SelectHitOpen) {
        if (!s.SelectOpenHit) return;  // the record was cut off at the buffer's end
        if (d < s.SelectOpenHit[0]) s.SelectOpenHit[0] = d;
        if (d > s.SelectOpenHit[1]) s.SelectOpenHit[1] = d;
        return;
    }
    s.SelectHitOpen = 1;
    // Counted before any word is stored, so a record that is cut off has been counted too;
    // glRenderMode then returns -1 instead of the count.
    ++s.SelectHitCount;
    s.SelectOpenHit = nullptr;
    if (!s.SelectBuffer) {
        s.SelectOverflow = 1;
        return;
    }
    if (!WriteSelectWord(s, static_cast<uint32_t>(NameDepth(s)))) return;
    uint32_t* const minimum = s.SelectNext;
    if (!WriteSelectWord(s, d) || !WriteSelectWord(s, d)) return;
    // Set once both depths are in the buffer, so later hits can update the two words through it.
    s.SelectOpenHit = minimum;
    // Names go out from the bottom of the stack up; two names make a record of 3 + 2 = 5 words.
    for (const uint32_t* n = s.NameStackBase; n != s.NameStackTop; ++n)
        if (!WriteSelectWord(s, *n)) return;
}

void SelectPoint(GLContext* gc, VertexRecord* v) { RecordSelectHit(gc, v->Window[2]); }

void SelectLine(GLContext* gc, VertexRecord* a, VertexRecord* b) {
    RecordSelectHit(gc, a->Window[2]);
    RecordSelectHit(gc, b->Window[2]);
}

void SelectTriangle(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
    // A culled triangle leaves no hit, just as it would leave no pixels.
    if (TriangleCulled(gc, a, b, c)) return;
    RecordSelectHit(gc, a->Window[2]);
    RecordSelectHit(gc, b->Window[2]);
    RecordSelectHit(gc, c->Window[2]);
}

extern "C" GLint STDCALL glRenderMode(GLenum mode) {
    GLContext* gc = EnterStateEntry(ModeEntryRule);
    if (!gc) return 0;
    if (mode != GL_RENDER && mode != GL_FEEDBACK && mode != GL_SELECT) {
        SetGLError(GL_INVALID_ENUM);
        return 0;
    }
    FeedbackState& f = gc->Feedback;
    SelectState& s = gc->Select;
    // Refused before the flush and before any state changes, so the current mode carries on.
    if ((mode == GL_FEEDBACK && !f.FeedbackBuffer) || (mode == GL_SELECT && !s.SelectBuffer)) {
        SetGLError(GL_INVALID_OPERATION);
        return 0;
    }
    // Has to run while the old mode is still set: it can add output that the result below must
    // include.
    Flush(gc);
    // Leaving GL_RENDER returns 0. Feedback returns the number of floats written, selection the
    // number of records rather than words.
    GLint result = 0;
    if (gc->RenderMode == GL_FEEDBACK)
        result = f.FeedbackOverflow ? -1 : static_cast<GLint>(f.FeedbackNext - f.FeedbackBuffer);
    else if (gc->RenderMode == GL_SELECT)
        result = s.SelectOverflow ? -1 : s.SelectHitCount;
    gc->RenderMode = mode;
    gc->BeginMode = 2;
    gc->DirtyBits |= 0x1;
    // Entering the mode that is already active also rewinds it, so a repeated call returns the
    // count so far and starts again.
    if (mode == GL_FEEDBACK) {
        f.FeedbackNext = f.FeedbackBuffer;
        f.FeedbackOverflow = 0;
    } else if (mode == GL_SELECT) {
        s.SelectNext = s.SelectBuffer;
        s.SelectOverflow = 0;
        // Names from an earlier selection pass do not carry over.
        s.NameStackTop = s.NameStackBase;
        s.SelectHitOpen = 0;
        s.SelectHitCount = 0;
        s.SelectOpenHit = nullptr;
    }
    return result;
}

extern "C" void STDCALL glFeedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer) {
    GLContext* gc = EnterStateEntry(ModeEntryRule);
    if (!gc) return;
    // A range test is enough because the five feedback types have consecutive enum values.
    if (type < GL_2D || type > GL_4D_COLOR_TEXTURE) {
        RefuseStateEntry(GL_INVALID_ENUM);
        return;
    }
    if (RefuseBuffer(gc, size, GL_FEEDBACK)) return;
    FeedbackState& f = gc->Feedback;
    // A null buffer is stored without complaint here; glRenderMode refuses to enter feedback while
    // it is null.
    f.FeedbackBuffer = f.FeedbackNext = buffer;
    f.FeedbackSize = size;
    f.FeedbackOverflow = 0;
    f.FeedbackType = type;
}

extern "C" void STDCALL glPassThrough(GLfloat token) {
    GLContext* gc = EnterStateEntry(ModeEntryRule);
    if (!gc || gc->RenderMode != GL_FEEDBACK) return;
    // After the primitives drawn before it.
    Flush(gc);
    WriteToken(gc, PassThroughToken);
    FeedbackWrite(gc, token);
}

extern "C" void STDCALL glSelectBuffer(GLsizei size, GLuint* buffer) {
    GLContext* gc = EnterStateEntry(ModeEntryRule);
    if (!gc || RefuseBuffer(gc, size, GL_SELECT)) return;
    SelectState& s = gc->Select;
    s.SelectOverflow = 0;
    s.SelectBuffer = s.SelectNext = buffer;
    s.SelectSize = size;
}

extern "C" void STDCALL glInitNames() {
    GLContext* gc = EnterNameEntry();
    if (!gc) return;
    gc->Select.NameStackTop = gc->Select.NameStackBase;
    // Closes the open record, so the next hit starts a new one with the new names.
    gc->Select.SelectHitOpen = 0;
}

extern "C" void STDCALL glPushName(GLuint name) {
    GLContext* gc = EnterNameEntry();
    if (!gc) return;
    SelectState& s = gc->Select;
    // A missing stack is reported as an overflow too. A refused push returns before the record is
    // closed, so later hits still widen it.
    if (!s.NameStackBase || NameDepth(s) >= gc->Constants.MaxNameStackDepth) {
        SetGLError(GL_STACK_OVERFLOW);
        return;
    }
    *s.NameStackTop++ = name;
    s.SelectHitOpen = 0;
}

extern "C" void STDCALL glPopName() {
    GLContext* gc = EnterNameEntry();
    if (!gc) return;
    SelectState& s = gc->Select;
    if (NameDepth(s) <= 0) {
        SetGLError(GL_STACK_UNDERFLOW);
        return;
    }
    --s.NameStackTop;
    s.SelectHitOpen = 0;
}

extern "C" void STDCALL glLoadName(GLuint name) {
    GLContext* gc = EnterNameEntry();
    if (!gc) return;
    SelectState& s = gc->Select;
    // An empty stack has no top name to replace.
    if (NameDepth(s) <= 0) {
        SetGLError(GL_INVALID_OPERATION);
        return;
    }
    s.NameStackTop[-1] = name;
    // Closed even when the same name is loaded again, so that too splits the hits into two
    // records.
    s.SelectHitOpen = 0;
}
