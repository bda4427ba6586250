// The emulation's exports, entry table, extension names, pixel format and
// context creation.
#include "glemu/glemu_frame.h"

#include <cstdlib>
#include <cstring>

#include "context/dispatch.h"
#include "glemu/glemu_device.h"
#include "glemu/glemu_entries.h"
#include "glemu/glemu_options.h"
#include "glemu/glemu_state_entries.h"
#include "glemu/glemu_textures.h"
#include "include/gl_enums.h"

// Starts and stops the emulation around one shared state, GLemuState, and hands out its
// procedures. GLemuCreateContext reads the options, measures the window and opens the hardware
// before it sets any state, and leaves a scene begun; GLemuDeleteContext ends that scene, frees
// the textures and closes the device. Handles carry no information: creation returns 1 and the
// other calls ignore what they are given. Entries are reached by slot through GLemuDispatchTable
// or by name through GLemuGetProcAddress.
GLemuGlobals GLemuState;

#define GLEMU_SLOT(stem, slot, bytes, passThrough, ret, params) reinterpret_cast<DispatchProc>(&GLemu_gl##stem),
const DispatchBlock GLemuDispatchTable = {DispatchCoreCount, {PONTREL_ENTRIES(GLEMU_SLOT)}, {0, 0, 0}};
#undef GLEMU_SLOT

namespace {

struct ExtensionProc {
    FARPROC Proc;
    const char* Name;
};

// Singular and plural spellings of the point parameter names lead to the same procedures. The
// search also visits the last row, whose null procedure equals the answer for an unknown name.
const ExtensionProc GLemuExtensionProcTable[] = {
    {reinterpret_cast<FARPROC>(&GLemuColorTableEXT), "glColorTableEXT"},
    {reinterpret_cast<FARPROC>(&GLemuSet3dfxGlobalPalette), "3DFX_set_global_palette"},
    {reinterpret_cast<FARPROC>(&GLemu_glPointParameterfEXT), "glPointParameterfEXT"},
    {reinterpret_cast<FARPROC>(&GLemu_glPointParameterfvEXT), "glPointParameterfvEXT"},
    {reinterpret_cast<FARPROC>(&GLemu_glPointParameterfEXT), "glPointParametersfEXT"},
    {reinterpret_cast<FARPROC>(&GLemu_glPointParameterfvEXT), "glPointParametersfvEXT"},
    {nullptr, "XXX"},
};

const PIXELFORMATDESCRIPTOR GLemuPixelFormat = [] {
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY;
    pfd.iPixelType = PFD_TYPE_RGBA;
    // 5 + 6 + 5 = 16 bits, with blue in the lowest five; its shift of 0 and all other fields come
    // from the zeroed structure.
    pfd.cColorBits = 16;
    pfd.cRedBits = 5;
    pfd.cRedShift = 11;
    pfd.cGreenBits = 6;
    pfd.cGreenShift = 5;
    pfd.cBlueBits = 5;
    pfd.cDepthBits = 16;
    pfd.iLayerType = PFD_MAIN_PLANE;
    return pfd;
}();

// Takes the window's size: a window covering the screen runs full-screen.
void MeasureWindow(HDC dc) {
    GLemuGlobals& s = GLemuState;
    s.Dc = dc;
    s.Window = WindowFromDC(dc);
    RECT outer = {};
    GetWindowRect(s.Window, &outer);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Only the size is compared, not the position, and both sides must match exactly.
    if (outer.right - outer.left == screenWidth && outer.bottom - outer.top == screenHeight) {
        s.FullScreen = 1;
        s.Width = screenWidth;
        s.Height = screenHeight;
    } else {
        RECT client = {};
        // A client rectangle starts at 0, 0, so right and bottom are its width and height.
        GetClientRect(s.Window, &client);
        s.FullScreen = 0;
        s.Width = client.right;
        s.Height = client.bottom;
    }
}

}  // namespace

// Sizes past a gigabyte (from a damaged file, say) are refused before the
// heap sees them.
void* GLemuAlloc(uint32_t bytes) { return bytes <= 0x40000000u ? std::malloc(bytes ? bytes : 1) : nullptr; }

void GLemuFree(void* memory) { std::free(memory); }

uint32_t GLemuCreateContext(HDC dc) {
    GLemuGlobals& s = GLemuState;
    GLemuReadOptions();
    // Has to precede the message box and the viewport call, which use the window and size it
    // stores.
    MeasureWindow(dc);
    if (!GLemuOpenHardware()) {
        MessageBoxA(s.Window, "Unable to Init hardware", "GLemu error", MB_ICONHAND);
        return 0;
    }
    GLemu_glViewport(0, 0, s.Width, s.Height);
    GLemuInitTextures();
    s.CullMode = GL_BACK;
    s.CullEnabled = 0;
    s.BlendSource = 1;
    s.BlendDest = 0;
    s.BlendEnabled = 0;
    s.CurrentTexture = 0;
    s.BoundTexture[0] = 0;
    // Makes the first glBegin send the texture state whatever the device held before.
    s.TextureStateSent = 0;
    for (GLemuTexState& tex : s.TexStates) GLemuResetTexState(&tex);
    GLemu_glMatrixMode(GL_PROJECTION);
    GLemu_glLoadIdentity();
    GLemu_glMatrixMode(GL_MODELVIEW);
    GLemu_glLoadIdentity();
    GLemuSetState(51, 1);
    GLemuSetState(28, 0);
    GLemuSetState(49, 1);
    GLemuBeginScene();
    s.VertexCount = 0;
    s.WritePosition = s.Vertices;
    return 1;
}

// The scene is ended before its textures go, and the device is closed last.
BOOL GLemuDeleteContext(uint32_t) {
    GLemuEndScene();
    GLemuFreeAllTextures();
    CoravelClose();
    return TRUE;
}

BOOL GLemuSetContext(HDC, uint32_t) { return TRUE; }

// The result is the highest format index, 1, and is returned even without a descriptor, so a
// caller can ask for the count first.
int32_t GLemuDescribePixelFormat(HDC, int32_t, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor) {
    // Written only where the caller said the whole description fits.
    if (descriptor && bytes >= sizeof(PIXELFORMATDESCRIPTOR)) *descriptor = GLemuPixelFormat;
    return 1;
}

BOOL GLemuSetPixelFormat(HDC, int32_t, const PIXELFORMATDESCRIPTOR*) { return TRUE; }

FARPROC GLemuGetProcAddress(LPCSTR name) {
    if (!name) return nullptr;
    for (const ExtensionProc& entry : GLemuExtensionProcTable)
        if (std::strcmp(entry.Name, name) == 0) return entry.Proc;
    return nullptr;
}

const DispatchBlock* GetGLemuProcTable() { return &GLemuDispatchTable; }
