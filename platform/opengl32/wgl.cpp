// The front library's window-system side: it loads the installable driver at
// the first call that needs one, names the driver's contexts by handles of
// its own, keeps each thread's current context and table, and remembers the
// pixel format set on each window.
//
// Where this differs from Windows:
// - The driver is found by the name the control sets ("Pontrel" by default),
//   not through the registry, and stays loaded once it has been accepted.
// - wglMakeCurrent with the context that is already current releases it and
//   binds it again, so the driver sees both steps.
// - A window's pixel format is not forgotten when the window is destroyed
//   (window handles are never reused, so no other window inherits it).
// - wglChoosePixelFormat weighs only the flags, colour and depth bits.
// - Only threads started by CreateThread release their context when they
//   end (the loader tells no others).
// - SetLastError is not modelled.

#include "platform/opengl32/front_library.h"
#include "platform/opengl32/opengl32.h"

#include "platform/control.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

struct HGLRC__ {
    DHGLRC driver;
    HDC dc;        // the one it was created for
    DWORD thread;  // the thread it is current on, or that is deleting it; 0 for none
};

namespace {

// The interface version this front library speaks to the driver.
constexpr DWORD kIcdVersion = 1;

struct Driver {
    HMODULE module;
#define OPENGL32_DRIVER_FIELD(ret, name, params) name##Proc name;
    PONTREL_ICD_EXPORTS(OPENGL32_DRIVER_FIELD)
#undef OPENGL32_DRIVER_FIELD
};

std::mutex driverLock;
Driver driver;
std::atomic<bool> driverReady{false};

// The driver when it has been loaded and accepted, else null.
const Driver* LoadedDriver() { return driverReady.load(std::memory_order_acquire) ? &driver : nullptr; }

// Loads the driver and looks up all its exports. A driver that is missing
// or refuses the interface version is unloaded, and tried again next time.
const Driver* TheDriver() {
    if (const Driver* loaded = LoadedDriver()) return loaded;
    std::lock_guard<std::mutex> guard(driverLock);
    if (const Driver* loaded = LoadedDriver()) return loaded;
    std::string name = platform::FrontLibraryDriverName();
    HMODULE module = LoadLibraryA(name.c_str());
    if (!module) return nullptr;
    Driver found{};
    found.module = module;
#define OPENGL32_DRIVER_LOOKUP(ret, name, params) \
    found.name = reinterpret_cast<name##Proc>(GetProcAddress(module, #name));
    PONTREL_ICD_EXPORTS(OPENGL32_DRIVER_LOOKUP)
#undef OPENGL32_DRIVER_LOOKUP
    if (!found.DrvValidateVersion || !found.DrvValidateVersion(kIcdVersion)) {
        FreeLibrary(module);
        return nullptr;
    }
    driver = found;
    driverReady.store(true, std::memory_order_release);
    return &driver;
}

// --- Contexts -------------------------------------------------------------------

struct ContextTable {
    std::mutex lock;
    std::unordered_set<HGLRC> live;
};

ContextTable& Contexts() {
    static ContextTable* table = new ContextTable;
    return *table;
}

thread_local HGLRC tContext;
thread_local HDC tDC;

void ClearThreadState() {
    tContext = nullptr;
    tDC = nullptr;
    opengl32::SetThreadTable(nullptr);
    platform::RecordFrontLibraryContextTable(nullptr);
}

// Marks a live context as held by the calling thread. Fails for an unknown
// handle and for one another thread holds. claimedNow tells whether the
// thread held it already.
bool Claim(HGLRC context, bool* claimedNow, DHGLRC* handle) {
    ContextTable& table = Contexts();
    std::lock_guard<std::mutex> guard(table.lock);
    if (!context || !table.live.count(context)) return false;
    DWORD self = GetCurrentThreadId();
    if (context->thread != 0 && context->thread != self) return false;
    *claimedNow = context->thread == 0;
    context->thread = self;
    *handle = context->driver;
    return true;
}

void Unclaim(HGLRC context) {
    ContextTable& table = Contexts();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.live.count(context)) context->thread = 0;
}

bool DriverHandle(HGLRC context, DHGLRC* handle) {
    ContextTable& table = Contexts();
    std::lock_guard<std::mutex> guard(table.lock);
    if (!context || !table.live.count(context)) return false;
    *handle = context->driver;
    return true;
}

HGLRC WrapHandle(DHGLRC handle, HDC dc) {
    if (handle == 0) return nullptr;
    HGLRC context = new HGLRC__{handle, dc, 0};
    ContextTable& table = Contexts();
    std::lock_guard<std::mutex> guard(table.lock);
    table.live.insert(context);
    return context;
}

// Told of every block the driver puts in force on this thread after
// DrvSetContext; later calls go through it.
void WINAPI SetProcTable(const DispatchBlock* block) {
    platform::RecordFrontLibraryTable(block);
    opengl32::SetThreadTable(block);
}

// Leaves the thread with nothing current. The driver's refusal is reported,
// but the thread's state is cleared only when it agrees.
bool ReleaseCurrent() {
    HGLRC current = tContext;
    if (!current) return true;
    const Driver* d = LoadedDriver();
    if (d && d->DrvReleaseContext && !d->DrvReleaseContext(current->driver)) return false;
    Unclaim(current);
    ClearThreadState();
    return true;
}

// --- Pixel formats -----------------------------------------------------------------

// A window's format, or a device context's when it has no window.
typedef std::pair<bool, uintptr_t> FormatKey;

struct FormatTable {
    std::mutex lock;
    std::map<FormatKey, int> formats;
};

FormatTable& Formats() {
    static FormatTable* table = new FormatTable;
    return *table;
}

FormatKey KeyOf(HDC dc) {
    if (HWND window = WindowFromDC(dc)) return {true, reinterpret_cast<uintptr_t>(window)};
    return {false, reinterpret_cast<uintptr_t>(dc)};
}

int RecordedFormat(const FormatKey& key) {
    FormatTable& table = Formats();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.formats.find(key);
    return it == table.formats.end() ? 0 : it->second;
}

constexpr DWORD kRequiredFlags = PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;

// How far a format is from the request; smaller is better, compared in order.
struct Distance {
    int colorMismatch;  // 0 when the colour bits equal the request
    int depthShort;     // 0 when the depth bits reach the request
    int depthGap;       // the depth bits beyond the request, or missing from it
};

Distance DistanceOf(const PIXELFORMATDESCRIPTOR& offered, const PIXELFORMATDESCRIPTOR& wanted) {
    int depth = offered.cDepthBits, want = wanted.cDepthBits;
    return Distance{offered.cColorBits == wanted.cColorBits ? 0 : 1, depth >= want ? 0 : 1,
                    depth >= want ? depth - want : want - depth};
}

bool Closer(const Distance& a, const Distance& b) {
    if (a.colorMismatch != b.colorMismatch) return a.colorMismatch < b.colorMismatch;
    if (a.depthShort != b.depthShort) return a.depthShort < b.depthShort;
    return a.depthGap < b.depthGap;
}

}  // namespace

// --- Contexts ---------------------------------------------------------------------

PLATFORM_API HGLRC WINAPI wglCreateContext(HDC dc) {
    const Driver* d = TheDriver();
    if (!d) return nullptr;
    if (d->DrvCreateContext) return WrapHandle(d->DrvCreateContext(dc), dc);
    if (d->DrvCreateLayerContext) return WrapHandle(d->DrvCreateLayerContext(dc, PFD_MAIN_PLANE), dc);
    return nullptr;
}

PLATFORM_API HGLRC WINAPI wglCreateLayerContext(HDC dc, int layerPlane) {
    const Driver* d = TheDriver();
    if (!d || !d->DrvCreateLayerContext) return nullptr;
    return WrapHandle(d->DrvCreateLayerContext(dc, layerPlane), dc);
}

PLATFORM_API BOOL WINAPI wglDeleteContext(HGLRC context) {
    bool claimedNow = false;
    DHGLRC handle = 0;
    // Held through the delete, so no other thread binds it meanwhile.
    if (!Claim(context, &claimedNow, &handle)) return FALSE;
    const Driver* d = LoadedDriver();
    if (context == tContext) {
        // A release the driver refuses leaves the context current, so it stays.
        if (d && d->DrvReleaseContext && !d->DrvReleaseContext(handle)) return FALSE;
        ClearThreadState();
    }
    if (!d || !d->DrvDeleteContext || !d->DrvDeleteContext(handle)) {
        Unclaim(context);
        return FALSE;
    }
    {
        ContextTable& table = Contexts();
        std::lock_guard<std::mutex> guard(table.lock);
        table.live.erase(context);
    }
    delete context;
    return TRUE;
}

PLATFORM_API BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC context) {
    if (!context) return ReleaseCurrent() ? TRUE : FALSE;
    const Driver* d = TheDriver();
    if (!d || !d->DrvSetContext) return FALSE;
    bool claimedNow = false;
    DHGLRC handle = 0;
    if (!Claim(context, &claimedNow, &handle)) return FALSE;
    HGLRC previous = tContext;
    if (previous) {
        if (d->DrvReleaseContext && !d->DrvReleaseContext(previous->driver)) {
            if (claimedNow) Unclaim(context);
            return FALSE;
        }
        if (previous != context) Unclaim(previous);
        ClearThreadState();
    }
    const DispatchBlock* table = d->DrvSetContext(dc, handle, SetProcTable);
    if (!table) {
        Unclaim(context);
        ClearThreadState();
        return FALSE;
    }
    tContext = context;
    tDC = dc;
    opengl32::SetThreadTable(table);
    platform::RecordFrontLibraryContextTable(table);
    return TRUE;
}

PLATFORM_API HGLRC WINAPI wglGetCurrentContext() { return tContext; }

PLATFORM_API HDC WINAPI wglGetCurrentDC() { return tDC; }

PLATFORM_API FARPROC WINAPI wglGetProcAddress(LPCSTR name) {
    const Driver* d = LoadedDriver();
    if (!tContext || !d || !d->DrvGetProcAddress) return nullptr;
    return d->DrvGetProcAddress(name);
}

PLATFORM_API BOOL WINAPI wglShareLists(HGLRC first, HGLRC second) {
    DHGLRC a = 0, b = 0;
    const Driver* d = LoadedDriver();
    if (!DriverHandle(first, &a) || !DriverHandle(second, &b) || !d || !d->DrvShareLists) return FALSE;
    return d->DrvShareLists(a, b);
}

PLATFORM_API BOOL WINAPI wglCopyContext(HGLRC source, HGLRC destination, UINT mask) {
    DHGLRC a = 0, b = 0;
    const Driver* d = LoadedDriver();
    if (!DriverHandle(source, &a) || !DriverHandle(destination, &b) || !d || !d->DrvCopyContext) return FALSE;
    return d->DrvCopyContext(a, b, mask);
}

// --- Layer planes -------------------------------------------------------------------

PLATFORM_API BOOL WINAPI wglSwapLayerBuffers(HDC dc, UINT planes) {
    const Driver* d = TheDriver();
    if (!d || !d->DrvSwapLayerBuffers) return FALSE;
    return d->DrvSwapLayerBuffers(dc, planes);
}

PLATFORM_API BOOL WINAPI wglDescribeLayerPlane(HDC dc, int format, int layerPlane, UINT bytes,
                                               LAYERPLANEDESCRIPTOR* plane) {
    const Driver* d = TheDriver();
    if (!d || !d->DrvDescribeLayerPlane) return FALSE;
    return d->DrvDescribeLayerPlane(dc, format, layerPlane, bytes, plane);
}

PLATFORM_API int WINAPI wglGetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, COLORREF* colors) {
    const Driver* d = TheDriver();
    if (!d || !d->DrvGetLayerPaletteEntries) return 0;
    return d->DrvGetLayerPaletteEntries(dc, layerPlane, start, count, colors);
}

PLATFORM_API int WINAPI wglSetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count,
                                                  const COLORREF* colors) {
    const Driver* d = TheDriver();
    if (!d || !d->DrvSetLayerPaletteEntries) return 0;
    return d->DrvSetLayerPaletteEntries(dc, layerPlane, start, count, colors);
}

PLATFORM_API BOOL WINAPI wglRealizeLayerPalette(HDC dc, int layerPlane, BOOL realize) {
    const Driver* d = TheDriver();
    if (!d || !d->DrvRealizeLayerPalette) return FALSE;
    return d->DrvRealizeLayerPalette(dc, layerPlane, realize);
}

// --- Pixel formats --------------------------------------------------------------------

// Of the formats that have every draw-to, OpenGL and double-buffer flag the
// request has, picks the one whose colour bits equal the request's; then the
// one with the fewest depth bits that still reach the request (or, when none
// reaches it, the most); then the first. 0 when none has the flags.
PLATFORM_API int WINAPI wglChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
    const Driver* d = TheDriver();
    if (!d || !d->DrvDescribePixelFormat || !descriptor) return 0;
    LONG count = d->DrvDescribePixelFormat(dc, 1, sizeof(PIXELFORMATDESCRIPTOR), nullptr);
    DWORD required = descriptor->dwFlags & kRequiredFlags;
    int best = 0;
    Distance bestDistance{};
    for (LONG format = 1; format <= count; ++format) {
        PIXELFORMATDESCRIPTOR offered;
        std::memset(&offered, 0, sizeof offered);
        if (d->DrvDescribePixelFormat(dc, format, sizeof offered, &offered) == 0) continue;
        if ((offered.dwFlags & required) != required) continue;
        Distance distance = DistanceOf(offered, *descriptor);
        if (best == 0 || Closer(distance, bestDistance)) {
            best = format;
            bestDistance = distance;
        }
    }
    return best;
}

// The descriptor only matters to metafiles, which are not modelled.
PLATFORM_API BOOL WINAPI wglSetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor) {
    (void)descriptor;
    const Driver* d = TheDriver();
    if (!d || !d->DrvSetPixelFormat) return FALSE;
    FormatKey key = KeyOf(dc);
    // A window's format is set once for its lifetime.
    if (RecordedFormat(key) != 0) return FALSE;
    // Not locked across the call: the driver asks GetPixelFormat meanwhile.
    if (!d->DrvSetPixelFormat(dc, format)) return FALSE;
    FormatTable& table = Formats();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.formats.emplace(key, format).second ? TRUE : FALSE;
}

PLATFORM_API int WINAPI wglGetPixelFormat(HDC dc) { return RecordedFormat(KeyOf(dc)); }

PLATFORM_API int WINAPI wglDescribePixelFormat(HDC dc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor) {
    const Driver* d = TheDriver();
    if (!d || !d->DrvDescribePixelFormat) return 0;
    return d->DrvDescribePixelFormat(dc, format, bytes, descriptor);
}

PLATFORM_API BOOL WINAPI wglSwapBuffers(HDC dc) {
    const Driver* d = TheDriver();
    if (!d || !d->DrvSwapBuffers) return FALSE;
    return d->DrvSwapBuffers(dc);
}

// --- Threads --------------------------------------------------------------------------

// A thread that ends with a context current leaves nothing current.
PLATFORM_API BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_THREAD_DETACH && tContext) {
        const Driver* d = LoadedDriver();
        if (d && d->DrvReleaseContext) d->DrvReleaseContext(tContext->driver);
        Unclaim(tContext);
        ClearThreadState();
    }
    return TRUE;
}
