#include "chip/context_create.h"

#include <cstring>

#include "context/context_state.h"
#include "frame/context_services.h"
#include "frame/thread_state.h"

namespace {

const uint32_t ContextAlignment = 32;

void SetContextConstants(ContextConstants& c) {
    c.MaxLights = 8;
    c.MaxClipPlanes = 6;
    c.NumTextureTargets = 1;
    c.NumTexEnvUnits = 1;
    c.MaxViewportWidth = c.MaxViewportHeight = 2048;
    c.WindowBiasX = c.WindowBiasY = 6144;
    c.ColorScale = {255.0f, 255.0f, 255.0f, 255.0f};
    c.DepthMax = 1.0f;
    c.MaxTextureSize = 12;
    c.MaxTextureLevels = 12;
    c.SubpixelBits = 3;
    c.PointSizeRange[0] = c.LineWidthRange[0] = 0.5f;
    c.PointSizeRange[1] = c.LineWidthRange[1] = 10.0f;
    c.PointSizeGranularity = c.LineWidthGranularity = 0.125f;
    c.MaxEvalOrder = 30;
    c.MaxPixelMapTable = 65536;
    c.MaxAttribStackDepth = c.MaxClientAttribStackDepth = 16;
    c.MaxNameStackDepth = 128;
    c.MaxModelviewStackDepth = 32;
    c.MaxProjectionStackDepth = 2;
    c.MaxTextureStackDepth = 10;
}

void SetEntryProcs(ContextEntryProcs& e) {
    e.LoseCurrentProc = LoseCurrent;
    e.MakeCurrentProc = MakeCurrentHw;
    e.ShareListsProc = ShareContextLists;
    e.DrawableResizedProc = NotifyDrawableResized;
    e.RefreshBufferAddressesProc = RefreshColorBufferAddresses;
    e.LockBuffersProc = LockBuffersHw;
    e.UnlockBuffersProc = UnlockBuffersHw;
    e.BuffersChangedProc = UpdateDrawableBuffers;
    e.QueryBufferAddressProc = GetHwBufferAddress;
    e.SetModeBitsProc = SetModeBits;
}

}  // namespace

GLContext* CreateGLContext(const ContextServices* services, const PixelModeRecord* visual) {
    void* raw = services->Calloc(nullptr, 1, sizeof(GLContext) + ContextAlignment);
    if (!raw) return nullptr;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + ContextAlignment - 1) & ~uintptr_t(ContextAlignment - 1);
    GLContext* gc = reinterpret_cast<GLContext*>(aligned);
    gc->Hw.RawAllocation = raw;
    gc->Hw.ModeWordCopy = ReadModeWord();
    gc->Hw.ApertureBase = nullptr;
    gc->Services = *services;
    gc->Visual = *visual;
    SetContextConstants(gc->Constants);
    SetEntryProcs(gc->EntryProcs);
    // The default context is a shell: limits and entry procedures only.
    if (!services->WglRecord) return gc;
    if (!InitContextEarly(gc)) {
        services->Free(nullptr, raw);
        return nullptr;
    }
    return gc;
}

namespace {
DWORD BackendTlsIndex = TLS_OUT_OF_INDEXES;
}

BOOL AllocBackendTls(DWORD) {
    BackendTlsIndex = TlsAlloc();
    return BackendTlsIndex != TLS_OUT_OF_INDEXES;
}

BOOL FreeBackendTls(DWORD) {
    if (BackendTlsIndex == TLS_OUT_OF_INDEXES) return TRUE;
    if (!TlsFree(BackendTlsIndex)) return FALSE;
    BackendTlsIndex = TLS_OUT_OF_INDEXES;
    return TRUE;
}

PIXELFORMATDESCRIPTOR** PixelFormatList = nullptr;
int32_t PixelFormatCount = 0;
bool PixelFormatListInvalid = true;

void InvalidatePixelFormats() {
    LockWglMutex();
    DrvFree(PixelFormatList);  // the entries point into the templates
    PixelFormatList = nullptr;
    PixelFormatCount = 0;
    PixelFormatListInvalid = true;
    UnlockWglMutex();
}

static DeviceHooks HelvarDeviceHooks = {
    0x24,                    // back colour and depth buffers in video memory
    nullptr,                 // ChooseTexelFormat
    AllocBackendTls,         // ProcessAttach
    FreeBackendTls,          // ProcessDetach
    nullptr,                 // ThreadAttach
    nullptr,                 // ThreadDetach
    nullptr,                 // DescribePixelFormat
    InvalidatePixelFormats,  // InvalidatePixelFormats
    nullptr,                 // InitTextures
    CreateGLContext,         // CreateContext
    nullptr,                 // BuildWindowBuffers
    nullptr,                 // BuildMemoryDCBuffers
    nullptr,                 // QueryDisplayFormat
    nullptr,                 // DestroyBuffers
    nullptr,                 // GeometryChanged
};

DeviceHooks* CurrentDeviceHooks = &HelvarDeviceHooks;
