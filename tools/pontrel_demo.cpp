// The main job: runs the driver the way an application on the system does,
// through the front library, and shows what it set up.
#include <cstdio>

#include "include/gl_context.h"
#include "platform/opengl32/opengl32.h"
#include "platform/win32.h"

namespace {

// The driver's current-context index is the first one it allocates, so in a
// fresh process index 0 holds this thread's context.
const GLContext* CurrentDriverContext() { return static_cast<const GLContext*>(TlsGetValue(0)); }

void ShowContext(const char* label, const GLContext* gc) {
    if (!gc) {
        printf("%-24s none\n", label);
        return;
    }
    printf("%-24s mode word 0x%08X, %s, dispatch count %u\n", label, gc->Hw.ModeWordCopy,
           gc->Services.WglRecord && gc->MakeCurrentState ? "made current" : "the default shell", gc->Dispatch.Count);
}

template <typename Proc>
Proc Entry(HMODULE module, const char* name) {
    return reinterpret_cast<Proc>(GetProcAddress(module, name));
}

}  // namespace

int main() {
    HMODULE gl = LoadLibraryA("opengl32");
    if (!gl) {
        fprintf(stderr, "pontrel-demo: the front library did not load\n");
        return 1;
    }
    auto choose = Entry<wglChoosePixelFormatProc>(gl, "wglChoosePixelFormat");
    auto setFormat = Entry<wglSetPixelFormatProc>(gl, "wglSetPixelFormat");
    auto describe = Entry<wglDescribePixelFormatProc>(gl, "wglDescribePixelFormat");
    auto create = Entry<wglCreateContextProc>(gl, "wglCreateContext");
    auto makeCurrent = Entry<wglMakeCurrentProc>(gl, "wglMakeCurrent");
    auto remove = Entry<wglDeleteContextProc>(gl, "wglDeleteContext");
    auto getError = Entry<GLenum(WINAPI*)()>(gl, "glGetError");
    if (!choose || !setFormat || !describe || !create || !makeCurrent || !remove || !getError) {
        fprintf(stderr, "pontrel-demo: the front library lacks an entry\n");
        return 1;
    }

    HWND window = CreateWindowExA(0, "PontrelDemo", "Pontrel", WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                                  nullptr);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR want = {};
    want.nSize = sizeof want;
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    want.cColorBits = 16;
    want.cDepthBits = 16;
    const int format = choose(dc, &want);
    PIXELFORMATDESCRIPTOR got = {};
    const int count = describe(dc, format, sizeof got, &got);
    printf("%-24s %d offered; chose %d: %d colour bits, %d depth bits, flags 0x%X\n", "pixel formats", count, format,
           got.cColorBits, got.cDepthBits, static_cast<unsigned>(got.dwFlags));
    if (format == 0 || !setFormat(dc, format, &want)) {
        fprintf(stderr, "pontrel-demo: no pixel format could be set\n");
        return 1;
    }
    ShowContext("before any context", CurrentDriverContext());

    HGLRC context = create(dc);
    if (!context || !makeCurrent(dc, context)) {
        fprintf(stderr, "pontrel-demo: no context could be made current\n");
        return 1;
    }
    ShowContext("current context", CurrentDriverContext());
    printf("%-24s %u\n", "glGetError", getError());

    makeCurrent(nullptr, nullptr);
    ShowContext("after the release", CurrentDriverContext());
    remove(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    return 0;
}
