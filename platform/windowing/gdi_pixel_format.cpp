// The GDI pixel-format functions. As on Windows, GDI holds no pixel formats
// itself: each call goes on to the OpenGL front library's wgl* export of the
// same name, which asks the installable driver.

#include "platform/win32/win32.h"

#include <atomic>

namespace {

typedef int(WINAPI* ChooseProc)(HDC, const PIXELFORMATDESCRIPTOR*);
typedef BOOL(WINAPI* SetProc)(HDC, int, const PIXELFORMATDESCRIPTOR*);
typedef int(WINAPI* GetProc)(HDC);
typedef int(WINAPI* DescribeProc)(HDC, int, UINT, PIXELFORMATDESCRIPTOR*);
typedef BOOL(WINAPI* SwapProc)(HDC);

struct FrontLibrary {
    ChooseProc choose;
    SetProc set;
    GetProc get;
    DescribeProc describe;
    SwapProc swap;
};

std::atomic<const FrontLibrary*> front{nullptr};

// Loaded at the first call, without a lock of our own: the front library may
// be loading the driver on another thread under the loader lock, and that
// driver calls back in here. A thread that loses the race drops its reference.
const FrontLibrary* Front() {
    if (const FrontLibrary* loaded = front.load(std::memory_order_acquire)) return loaded;
    HMODULE module = LoadLibraryA("opengl32");
    if (!module) return nullptr;
    FrontLibrary found{reinterpret_cast<ChooseProc>(GetProcAddress(module, "wglChoosePixelFormat")),
                       reinterpret_cast<SetProc>(GetProcAddress(module, "wglSetPixelFormat")),
                       reinterpret_cast<GetProc>(GetProcAddress(module, "wglGetPixelFormat")),
                       reinterpret_cast<DescribeProc>(GetProcAddress(module, "wglDescribePixelFormat")),
                       reinterpret_cast<SwapProc>(GetProcAddress(module, "wglSwapBuffers"))};
    if (!found.choose || !found.set || !found.get || !found.describe || !found.swap) {
        FreeLibrary(module);
        return nullptr;
    }
    const FrontLibrary* mine = new FrontLibrary(found);
    const FrontLibrary* expected = nullptr;
    if (front.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return mine;
    delete mine;
    FreeLibrary(module);
    return expected;
}

}  // namespace

PLATFORM_API int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
    const FrontLibrary* f = Front();
    return f ? f->choose(dc, descriptor) : 0;
}

PLATFORM_API BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor) {
    const FrontLibrary* f = Front();
    return f ? f->set(dc, format, descriptor) : FALSE;
}

PLATFORM_API int WINAPI GetPixelFormat(HDC dc) {
    const FrontLibrary* f = Front();
    return f ? f->get(dc) : 0;
}

PLATFORM_API int WINAPI DescribePixelFormat(HDC dc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor) {
    const FrontLibrary* f = Front();
    return f ? f->describe(dc, format, bytes, descriptor) : 0;
}

PLATFORM_API BOOL WINAPI SwapBuffers(HDC dc) {
    const FrontLibrary* f = Front();
    return f ? f->swap(dc) : FALSE;
}
