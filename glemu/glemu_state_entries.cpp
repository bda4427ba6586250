// The emulation's state entries: most send the matching device state at
// once; texture filtering and environment wait in the texture's record for
// the next primitive.
#include "glemu/glemu_state_entries.h"

#include <cmath>
#include <cstring>

#include "glemu/glemu_device.h"
#include "glemu/glemu_entries.h"
#include "glemu/glemu_geometry.h"
#include "glemu/glemu_tex_images.h"
#include "glemu/glemu_textures.h"
#include "include/gl_enums.h"
#include "raster/color_pixels.h"

namespace {

GLemuGlobals& S() { return GLemuState; }

// Truncation toward zero; values no 32-bit integer holds (NaN included) give 0.
int32_t TruncToInt(float v) { return v > -2147483648.0f && v < 2147483648.0f ? static_cast<int32_t>(v) : 0; }

uint32_t ColorByte(float v) { return color_pixels::RoundChannel(v * 255.0f, 0.0f, 255); }

// Each channel must already fit in 8 bits, or it spills into its neighbour. 255, 128, 0 with alpha
// 255 gives 0xFFFF8000.
uint32_t PackColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | r << 16 | g << 8 | b; }

// Functions from GL_NEVER to GL_ALWAYS as the device numbers them, or -1.
int32_t CompareFunction(GLenum func) {
    // The eight GL values are consecutive, so GL_LEQUAL (0x0203) becomes 3.
    return func >= GL_NEVER && func <= GL_ALWAYS ? static_cast<int32_t>(func - GL_NEVER) : -1;
}

// The device code of a blend factor in its list, or -1.
int32_t FactorCode(GLenum factor, const GLenum (&list)[6]) {
    for (int32_t i = 0; i < 6; ++i)
        if (list[i] == factor) return i;
    return -1;
}

// Any mode other than GL_MODELVIEW, GL_TEXTURE included, works on the projection matrix and its
// stack.
bool ModelviewSelected() { return S().MatrixMode == GL_MODELVIEW; }

float* SelectedMatrix() { return ModelviewSelected() ? S().Modelview : S().Projection; }

// Every change of a matrix must mark the combined one stale, or vertices go through the old
// transform. Translation passes keepsIdentity, so ModelviewIdentity does not promise an exact
// identity: it still holds after glLoadIdentity followed by glTranslatef.
void MatrixChanged(bool keepsIdentity) {
    if (ModelviewSelected() && !keepsIdentity) S().ModelviewIdentity = 0;
    S().CombinedStale = 1;
}

// The new matrix goes on the right, so the transform given last is applied to a vertex first, as
// in GL.
void MultiplySelected(const float* m, bool keepsIdentity = false) {
    MatrixMultiplyInto(SelectedMatrix(), m);
    MatrixChanged(keepsIdentity);
}

void Identity(float* m) {
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

GLemuMatrixStack& SelectedStack() { return S().Stacks[ModelviewSelected() ? 0 : 1]; }

// glBindTexture admits only handles below 600 and deletion falls back to 0, which keeps this index
// in range.
GLemuTexState& CurrentTex() { return S().TexStates[S().CurrentTexture]; }

}  // namespace

// Any mode other than GL_BACK culls front faces, GL_FRONT_AND_BACK included.
uint32_t GLemuCullState() { return S().CullMode == GL_BACK ? CoravelCullBack : CoravelCullFront; }

// The stored factors are kept while blending is off, when one and zero are sent instead.
// GLemuDrawPoints also relies on this to undo the factors it sets for its sprites.
void GLemuSendBlendFactors() {
    GLemuSetState(18, S().BlendEnabled ? S().BlendSource : 1);
    GLemuSetState(19, S().BlendEnabled ? S().BlendDest : 0);
}

// Has to run after each change of EnvMode or HasAlpha, from which both results are derived.
// GL_REPLACE gives word 0 without alpha and 0x18000000 with it; for GL_MODULATE the word stays the
// same and only TextureAlpha changes. A mode in no row leaves the earlier results standing.
void GLemuDeriveTexEnvState(GLemuTexState* tex) {
    struct EnvRow {
        GLenum Mode;
        uint32_t BlendWord, Alpha, BlendWordWithAlpha, AlphaWithAlpha;
    };
    static const EnvRow Rows[] = {
        {GL_REPLACE, 0, 1, 0x18000000u, 1},
        {GL_MODULATE, 0x0C000000u, 0, 0x0C000000u, 1},
        {GL_DECAL, 0, 1, 0x08000000u, 1},
    };
    for (const EnvRow& row : Rows)
        if (row.Mode == tex->EnvMode) {
            tex->BlendWord = tex->HasAlpha ? row.BlendWordWithAlpha : row.BlendWord;
            tex->TextureAlpha = tex->HasAlpha ? row.AlphaWithAlpha : row.Alpha;
        }
}

// Sets mode and alpha before deriving, which gives word 0x0C000000 and TextureAlpha 0.
// TextureStateSent is not cleared, so a caller that resets the bound texture must do that itself.
void GLemuResetTexState(GLemuTexState* tex) {
    tex->Filter = S().Options.NoBilinear ? 0 : 1;
    tex->MipmapOff = 1;
    tex->HasAlpha = 0;
    tex->EnvMode = GL_MODULATE;
    GLemuDeriveTexEnvState(tex);
}

extern "C" {

void STDCALL GLemu_glAlphaFunc(GLenum func, GLclampf ref) {
    const int32_t code = CompareFunction(func);
    if (code >= 0) GLemuSetState(20, static_cast<uint32_t>(code));
    // Written so that NaN fails the first test and becomes 0. The scaled value is truncated: 0.5
    // gives 127.
    const float clamped = ref > 0.0f ? (ref < 1.0f ? ref : 1.0f) : 0.0f;
    GLemuSetState(22, static_cast<uint32_t>(clamped * 255.0f));
}

void STDCALL GLemu_glBlendFunc(GLenum sfactor, GLenum dfactor) {
    // The position in a list is the device code, so the order must not change: GL_SRC_ALPHA is 4
    // in both. The lists differ at 2 and 3, where a source factor names the destination colour and
    // a destination factor the source colour.
    static const GLenum Sources[6] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
                                      GL_ONE_MINUS_SRC_ALPHA};
    static const GLenum Dests[6] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                    GL_ONE_MINUS_SRC_ALPHA};
    const int32_t source = FactorCode(sfactor, Sources), dest = FactorCode(dfactor, Dests);
    // An unknown factor leaves the stored one. Factors set while blending is off are kept and go
    // out with glEnable.
    if (source >= 0) S().BlendSource = static_cast<uint32_t>(source);
    if (dest >= 0) S().BlendDest = static_cast<uint32_t>(dest);
    if (S().BlendEnabled) GLemuSendBlendFactors();
}

// The clear is issued between two scenes, and a new scene is begun even when the mask holds
// neither colour nor depth and nothing is cleared.
void STDCALL GLemu_glClear(GLbitfield mask) {
    GLemuEndScene();
    const uint32_t device = ((mask & GL_COLOR_BUFFER_BIT) ? uint32_t(CoravelClearColor) : 0u) |
                            ((mask & GL_DEPTH_BUFFER_BIT) ? uint32_t(CoravelClearDepth) : 0u);
    if (device) GLemuDeviceCallReported<&CoravelOps::Clear>(device);
    GLemuBeginScene();
}

void STDCALL GLemu_glColor3f(GLfloat red, GLfloat green, GLfloat blue) {
    S().Color = PackColor(ColorByte(red), ColorByte(green), ColorByte(blue), 255);
}

void STDCALL GLemu_glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    S().Color = PackColor(ColorByte(red), ColorByte(green), ColorByte(blue), ColorByte(alpha));
}

void STDCALL GLemu_glColor4fv(const GLfloat* v) {
    if (v) GLemu_glColor4f(v[0], v[1], v[2], v[3]);
}

void STDCALL GLemu_glColor3ubv(const GLubyte* v) {
    if (v) S().Color = PackColor(v[0], v[1], v[2], 255);
}

void STDCALL GLemu_glColor4ubv(const GLubyte* v) {
    if (v) S().Color = PackColor(v[0], v[1], v[2], v[3]);
}

void STDCALL GLemu_glCullFace(GLenum mode) {
    // Stored even while culling is off; glEnable then sends the state derived from it.
    S().CullMode = mode;
    if (S().CullEnabled) GLemuSetState(50, GLemuCullState());
}

void STDCALL GLemu_glDepthFunc(GLenum func) {
    const int32_t code = CompareFunction(func);
    if (code >= 0) GLemuSetState(37, static_cast<uint32_t>(code));
}

void STDCALL GLemu_glDepthMask(GLboolean flag) { GLemuSetState(38, flag ? 1 : 0); }

void STDCALL GLemu_glDepthRange(GLclampd zNear, GLclampd zFar) {
    // Clamped to [0, 1] as for any GL depth range.
    const double n = zNear > 0.0 ? (zNear < 1.0 ? zNear : 1.0) : 0.0;
    const double f = zFar > 0.0 ? (zFar < 1.0 ? zFar : 1.0) : 0.0;
    // Maps device depth -1..1 onto n..f. (0, 1) gives scale 0.5 and offset 0.5, (0, 0.5) gives
    // 0.25 and 0.25, and the reversed (1, 0) gives -0.5 and 0.5.
    S().ZScale = static_cast<float>((f - n) / 2);
    S().ZOffset = static_cast<float>(n + (f - n) / 2);
}

void STDCALL GLemu_glEnable(GLenum cap) {
    switch (cap) {
    case GL_CULL_FACE:
        S().CullEnabled = 1;
        GLemuSetState(50, GLemuCullState());
        break;
    case GL_DEPTH_TEST: GLemuSetState(39, 1); break;
    case GL_ALPHA_TEST: GLemuSetState(21, 1); break;
    case GL_BLEND:
        S().BlendEnabled = 1;
        GLemuSendBlendFactors();
        break;
    case GL_TEXTURE_2D:
        S().TexturingEnabled[0] = 1;
        // Nothing goes to the device yet: clearing the flag makes the next primitive send the
        // texture state, here and in glDisable.
        S().TextureStateSent = 0;
        break;
    default: break;
    }
}

void STDCALL GLemu_glDisable(GLenum cap) {
    switch (cap) {
    case GL_CULL_FACE:
        S().CullEnabled = 0;
        GLemuSetState(50, 4);
        break;
    case GL_DEPTH_TEST: GLemuSetState(39, 0); break;
    case GL_ALPHA_TEST: GLemuSetState(21, 0); break;
    case GL_BLEND:
        // Blending off is the factors one and zero.
        S().BlendEnabled = 0;
        GLemuSendBlendFactors();
        break;
    case GL_TEXTURE_2D:
        S().TexturingEnabled[0] = 0;
        S().TextureStateSent = 0;
        break;
    default: break;
    }
}

void STDCALL GLemu_glPointSize(GLfloat size) { S().PointSize = size; }

// Any mode other than GL_SMOOTH is sent as 32.
void STDCALL GLemu_glShadeModel(GLenum mode) { GLemuSetState(27, mode == GL_SMOOTH ? 16 : 32); }

void STDCALL GLemu_glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLemuGlobals& s = S();
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // Scale and offset take -1..1 to window positions with pixel centres on whole numbers. A 640
    // wide viewport at 0 gives scale 320 and offset 319.5, so the edges fall at -0.5 and 639.5.
    // The vertical scale is negative because GL counts rows upwards.
    s.XScale = w / 2;
    s.XOffset = static_cast<float>(x) + w / 2 - 0.5f;
    s.YScale = -h / 2;
    // Rows counted from the top of the window.
    const int64_t top = int64_t(s.Height) - y - height;
    s.YOffset = static_cast<float>(top) + h / 2 - 0.5f;
    // Left, top, right and bottom of the viewport, the last two inclusive. In a 480 high window, y
    // = 100 and height 200 give top 180 and bottom 379. The rows depend on the window height held
    // now, so a change of height needs a new call.
    GLemuSetState(45, static_cast<uint32_t>(x));
    GLemuSetState(46, static_cast<uint32_t>(top));
    GLemuSetState(47, static_cast<uint32_t>(int64_t(x) + width - 1));
    GLemuSetState(48, static_cast<uint32_t>(int64_t(s.Height) - y - 1));
}

void STDCALL GLemu_glBindTexture(GLenum, GLuint texture) {
    // The lookup gives a new name its handle, so binding is what creates a texture. The target is
    // ignored.
    const int32_t handle = GLemuLookupTexture(texture);
    // With every handle in use the binding fails and the old one stays.
    if (handle < 0 || handle >= static_cast<int32_t>(GLemuTextureHandles)) return;
    S().CurrentTexture = static_cast<uint32_t>(handle);
    S().BoundTexture[0] = static_cast<uint32_t>(handle);
    S().TextureStateSent = 0;
}

void STDCALL GLemu_glDeleteTextures(GLsizei n, const GLuint* textures) { GLemuDeleteTextures(n, textures); }

void STDCALL GLemu_glTexEnvf(GLenum, GLenum pname, GLfloat param) {
    if (pname == GL_TEXTURE_ENV_MODE) {
        GLemuTexState& tex = CurrentTex();
        // A mode without a table row is stored too, but the derived words stay those of the mode
        // before.
        tex.EnvMode = static_cast<uint32_t>(TruncToInt(param));
        GLemuDeriveTexEnvState(&tex);
    }
    S().TextureStateSent = 0;
}

void STDCALL GLemu_glTexParameterf(GLenum, GLenum pname, GLfloat param) {
    GLemuTexState& tex = CurrentTex();
    if (pname == GL_TEXTURE_MAG_FILTER) {
        if (S().Options.NoBilinear) return;
        // A linear filter only raises 0 to 1, so the 3 set by GL_LINEAR_MIPMAP_LINEAR survives.
        // GL_NEAREST replaces either.
        if (param == static_cast<float>(GL_NEAREST))
            tex.Filter = 0;
        else if (tex.Filter == 0)
            tex.Filter = 1;
    } else if (pname == GL_TEXTURE_MIN_FILTER) {
        if (S().Options.NoBilinear) return;
        // Judged by the levels loaded so far: a mipmap filter set before the chain is complete
        // gets MipmapOff 1 here.
        const bool mipmapped = GLemuTextureIsMipmapped(S().CurrentTexture);
        switch (static_cast<GLenum>(TruncToInt(param))) {
        case GL_NEAREST_MIPMAP_NEAREST:
        case GL_LINEAR_MIPMAP_NEAREST:
        // These three choose only whether mipmaps are used; the filter itself stays as it was.
        case GL_NEAREST_MIPMAP_LINEAR: tex.MipmapOff = mipmapped ? 0 : 1; break;
        case GL_NEAREST:
        case GL_LINEAR:
            tex.MipmapOff = 1;
            // Trilinear filtering needs mipmaps, so it drops to bilinear. Even GL_NEAREST does not
            // bring the filter to 0 here, as only the magnification filter does that.
            if (tex.Filter == 3) tex.Filter = 1;
            break;
        case GL_LINEAR_MIPMAP_LINEAR:
            tex.MipmapOff = mipmapped ? 0 : 1;
            if (mipmapped) tex.Filter = 3;
            break;
        default: break;
        }
    }
    S().TextureStateSent = 0;
}

void STDCALL GLemu_glTexImage2D(GLenum, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint,
                                GLenum format, GLenum type, const GLvoid* pixels) {
    const uint32_t handle = S().CurrentTexture;
    if (GLemuTexImage2D(level, internalformat, width, height, format, type, pixels, handle)) S().TextureStateSent = 0;
    GLemuTexState& tex = CurrentTex();
    // Set before the derivation below, which picks the alpha columns by it. This call never clears
    // it; GLemuResetTexState does.
    if (GLemuInternalClass(internalformat) == 4) tex.HasAlpha = 1;
    GLemuDeriveTexEnvState(&tex);
}

void STDCALL GLemu_glTexSubImage2D(GLenum, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                                   GLenum format, GLenum type, const GLvoid* pixels) {
    if (GLemuTexSubImage2D(level, xoffset, yoffset, width, height, format, type, pixels, S().CurrentTexture))
        S().TextureStateSent = 0;
}

const GLubyte* STDCALL GLemu_glGetString(GLenum name) {
    static char extensions[96];
    const char* text = "";
    switch (name) {
    case GL_VENDOR: text = "Orvane"; break;
    case GL_RENDERER: text = "Orvane Helvar"; break;
    case GL_VERSION: text = "1.1"; break;
    case GL_EXTENSIONS:
        // Copying first starts the text afresh, so repeated calls do not make it grow. The whole
        // string takes 79 of the 96 bytes with its terminator, which leaves 17 for another name.
        // The caller gets a pointer into this static buffer.
        std::strcpy(extensions, "GL_EXT_paletted_texture GL_EXT_shared_texture_palette ");
        std::strcat(extensions, "GL_EXT_point_parameters ");
        text = extensions;
        break;
    default: break;
    }
    return reinterpret_cast<const GLubyte*>(text);
}

void STDCALL GLemu_glGetFloatv(GLenum pname, GLfloat* params) {
    if (!params) return;
    // Only these two queries are answered; for any other name params keeps what it held.
    if (pname == GL_MODELVIEW_MATRIX) std::memcpy(params, S().Modelview, sizeof S().Modelview);
    if (pname == GL_PROJECTION_MATRIX) std::memcpy(params, S().Projection, sizeof S().Projection);
}

void STDCALL GLemu_glMatrixMode(GLenum mode) { S().MatrixMode = mode; }

void STDCALL GLemu_glLoadIdentity() {
    Identity(SelectedMatrix());
    // Set here directly, since MatrixChanged can only clear the flag.
    if (ModelviewSelected()) S().ModelviewIdentity = 1;
    S().CombinedStale = 1;
}

void STDCALL GLemu_glLoadMatrixf(const GLfloat* m) {
    if (!m) return;
    std::memcpy(SelectedMatrix(), m, 16 * sizeof(float));
    MatrixChanged(false);
}

void STDCALL GLemu_glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
                             GLdouble zFar) {
    const float l = float(left), r = float(right), b = float(bottom), t = float(top), n = float(zNear),
                f = float(zFar);
    // A degenerate volume has no matrix.
    if (n <= 0.0f || f <= 0.0f || l == r || b == t || n == f) return;
    // Stored by columns, so the -1 in the third column makes clip w equal to -z. With near 1 and
    // far 3 the depth terms are -2 and -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
    const float m[16] = {2 * n / (r - l), 0, 0, 0, 0, 2 * n / (t - b), 0, 0,
                         (r + l) / (r - l), (t + b) / (t - b), -(f + n) / (f - n), -1,
                         0, 0, -2 * f * n / (f - n), 0};
    MultiplySelected(m);
}

void STDCALL GLemu_glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
                           GLdouble zFar) {
    const float l = float(left), r = float(right), b = float(bottom), t = float(top), n = float(zNear),
                f = float(zFar);
    // Unlike in glFrustum, near and far may be zero or negative; only equal bounds, which would
    // divide by zero, are refused.
    if (l == r || b == t || n == f) return;
    // The translation sits in the last column. For left 0 and right 640 it is -1 with a scale of 2
    // / 640, so x = 640 lands on 1.
    const float m[16] = {2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -2 / (f - n), 0,
                         -(r + l) / (r - l), -(t + b) / (t - b), -(f + n) / (f - n), 1};
    MultiplySelected(m);
}

void STDCALL GLemu_glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    const double radians = double(angle) * 3.141592653589 * (1.0 / 180.0);
    const float c = float(std::cos(radians)), s = float(std::sin(radians));
    float m[16];
    Identity(m);
    // Only rotations about a coordinate axis: the first component that is 1.
    int a, b;
    if (x == 1.0f) {
        a = 1, b = 2;
    } else if (y == 1.0f) {
        a = 2, b = 0;
    } else if (z == 1.0f) {
        a = 0, b = 1;
    } else {
        return;
    }
    // Turns axis a towards axis b and leaves the third as Identity set it. About z, a = 0 and b =
    // 1, so 90 degrees takes x to y; about y the pair is 2 and 0, which gives the sine its
    // opposite sign in that matrix.
    m[a * 4 + a] = c;
    m[a * 4 + b] = s;
    m[b * 4 + a] = -s;
    m[b * 4 + b] = c;
    MultiplySelected(m);
}

void STDCALL GLemu_glScalef(GLfloat x, GLfloat y, GLfloat z) {
    const float m[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
    MultiplySelected(m);
}

void STDCALL GLemu_glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    MultiplySelected(m, true);
}

void STDCALL GLemu_glPushMatrix() {
    GLemuMatrixStack& stack = SelectedStack();
    // Depth is both the count and the next free entry. A 33rd push stores nothing, and a pop from
    // an empty stack leaves the matrix alone.
    if (stack.Depth >= GLemuMatrixStackDepth) return;
    std::memcpy(stack.Entries[stack.Depth], SelectedMatrix(), 16 * sizeof(float));
    ++stack.Depth;
}

void STDCALL GLemu_glPopMatrix() {
    GLemuMatrixStack& stack = SelectedStack();
    if (stack.Depth == 0) return;
    --stack.Depth;
    std::memcpy(SelectedMatrix(), stack.Entries[stack.Depth], 16 * sizeof(float));
    // The stack does not store ModelviewIdentity, so the flag is cleared even when the matrix that
    // comes back is an identity.
    MatrixChanged(false);
}

// The table is read by its format and type: entries of red, green, blue and
// a fourth byte without meaning.
void STDCALL GLemuColorTableEXT(GLenum target, GLenum, GLsizei width, GLenum format, GLenum type,
                                const GLvoid* table) {
    if (target != GL_SHARED_TEXTURE_PALETTE_EXT || !table || width <= 0 || format == GL_COLOR_INDEX) return;
    const int32_t count = width < 256 ? width : 256;
    // The table is converted as an image of count x 1 texels. The result belongs to this function
    // and can be freed right after the call below, which copies the entries. A failed conversion
    // keeps the old palette.
    uint8_t* entries = GLemuConvertImage(format, type, count, 1, table, GLemuTarget32);
    if (!entries) return;
    GLemuSetSharedPalette(entries, static_cast<uint32_t>(count));
    GLemuFree(entries);
}

// Reads 256 words, so the caller must supply that many. A word 0x00102030 becomes the bytes 0x10,
// 0x20, 0x30; the top byte is dropped.
void STDCALL GLemuSet3dfxGlobalPalette(const GLuint* words) {
    if (!words) return;
    uint8_t entries[256 * 4] = {};
    for (uint32_t i = 0; i < 256; ++i) {
        entries[i * 4 + 0] = static_cast<uint8_t>(words[i] >> 16);
        entries[i * 4 + 1] = static_cast<uint8_t>(words[i] >> 8);
        entries[i * 4 + 2] = static_cast<uint8_t>(words[i]);
    }
    GLemuSetSharedPalette(entries, 256);
}

}  // extern "C"
