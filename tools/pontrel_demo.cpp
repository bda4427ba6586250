// The main job: loads the driver the way the system does and shows what the
// attach set up on this thread.
#include <cstdio>

#include "include/gl_context.h"
#include "platform/win32.h"

namespace {

// The driver's current-context index is the first one it allocates, so in a
// fresh process the lowest index with a value holds this thread's context.
const GLContext* FindCurrentContext() {
    for (DWORD i = 0; i < TLS_MINIMUM_AVAILABLE; ++i)
        if (void* value = TlsGetValue(i)) return static_cast<const GLContext*>(value);
    return nullptr;
}

// A call made through the table in force, as an application's would be.
GLenum CallGetError(const DispatchBlock& block) {
    typedef GLenum(STDCALL * GetErrorProc)();
    return reinterpret_cast<GetErrorProc>(block.Slots[SlotGetError])();
}

}  // namespace

int main() {
    HMODULE driver = LoadLibraryA("Pontrel");
    if (!driver) {
        fprintf(stderr, "pontrel-demo: the driver did not load\n");
        return 1;
    }
    const GLContext* gc = FindCurrentContext();
    if (!gc) {
        printf("driver loaded; the mode word selects the emulation driver, so the attach set up nothing\n");
        FreeLibrary(driver);
        return 0;
    }
    printf("mode word              0x%08X\n", gc->Hw.ModeWordCopy);
    printf("current context        the default shell, %s\n",
           gc->MakeCurrentState == 0 ? "never made current" : "made current");
    printf("dispatch entry count   %u\n", gc->Dispatch.Count);
    printf("glGetError through it  %u (calls on a thread without a context do nothing)\n", CallGetError(gc->Dispatch));
    printf("limits                 %d lights, %d clip planes, viewport %dx%d, window bias %d\n",
           gc->Constants.MaxLights, gc->Constants.MaxClipPlanes, gc->Constants.MaxViewportWidth,
           gc->Constants.MaxViewportHeight, gc->Constants.WindowBiasX);
    printf("stack depths           modelview %d, projection %d, texture %d, attributes %d\n",
           gc->Constants.MaxModelviewStackDepth, gc->Constants.MaxProjectionStackDepth,
           gc->Constants.MaxTextureStackDepth, gc->Constants.MaxAttribStackDepth);
    FreeLibrary(driver);
    return 0;
}
