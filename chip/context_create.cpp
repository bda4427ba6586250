#include "chip/context_create.h"

#include <cstring>

#include "chip/buffer_access.h"
#include "chip/display_driver.h"
#include "chip/helvar_regs.h"
#include "chip/hw_textures.h"
#include "context/context_state.h"
#include "dlist/list_context_state.h"
#include "frame/pixel_formats.h"
#include "texture/texel_formats.h"
#include "texture/texture_context_state.h"
#include "frame/context_services.h"
#include "frame/surfaces.h"
#include "frame/thread_state.h"

namespace {

const uint32_t ContextAlignment = 32;
const uint32_t HwVertexBufferBytes = 0x81000;  // 16,384 vertices and room to align
const int32_t MaxHoldUnwind = 1 << 16;  // more levels than any caller nests

void SetContextConstants(ContextConstants& c) {
    c.MaxLights = 8;
    c.MaxClipPlanes = 6;
    c.NumTextureTargets = 1;
    c.NumTexEnvUnits = 1;
    c.MaxViewportWidth = c.MaxViewportHeight = 2048;
    c.WindowBiasX = c.WindowBiasY = 6144;
    // A linear view shows 2,048 rows of 8,192 bytes and a descriptor's pitch
    // reaches 63 x 128 bytes; an image starts up to a tile's rows and row
    // bytes into its buffer.
    c.MaxBufferRows = (ChipLinearView1 - ChipLinearView0) / (1 << ChipScreenRowShift) - ChipTileRows;
    c.MaxBufferRowBytes = (1 << ChipScreenRowShift) - ChipTileRowBytes;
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
    // Whatever becomes of it, the context's destroy releases all it owns.
    gc->EntryProcs.DestroyContextProc = DestroyContextHw;
    void* vertexBuffer = services->Alloc(gc, HwVertexBufferBytes);
    gc->Hw.HwVertexRaw = vertexBuffer;
    if (vertexBuffer) {
        uintptr_t start = (reinterpret_cast<uintptr_t>(vertexBuffer) + 4095) & ~uintptr_t(4095);
        gc->Hw.HwVertexStart = gc->Hw.HwVertexNext = reinterpret_cast<HwVertex*>(start);
    }
    InitRegisterShadows(gc);
    // Without the display driver's record no chip lock can be taken, so
    // such a context is not made at all.
    if (!vertexBuffer || !AttachDisplayDriver(services, gc)) {
        DestroyContextHw(gc);
        return nullptr;
    }
    return gc;
}

int32_t DestroyContextHw(GLContext* gc) {
    // Destroyed inside wglLockBuffers: the hold ends first, so its surfaces
    // are unlocked and the lock word is not left set by a dead context.
    BufferControl& control = gc->BufferControl;
    for (int32_t level = 0; control.HwLockDepth > 0 && level < MaxHoldUnwind; ++level) EndBufferAccess(gc, ~0u);
    control.DrawLockDepth = 0;
    FreeBuffers(gc);
    if (gc->Hw.SharedRecord) DetachDisplayDriver(gc);
    CloseChipVxd(gc->Hw.VxdHandle);
    gc->Hw.VxdHandle = nullptr;
    while (control.HwLockDepth > 0 && control.ReleaseLockProc) control.ReleaseLockProc(gc);
    FreeContextState(gc);
    const ContextServices services = gc->Services;
    void* raw = gc->Hw.RawAllocation;
    services.Free(gc, gc->Hw.HwVertexRaw);
    services.Free(nullptr, raw);
    return 1;
}

int32_t ShareContextLists(GLContext* gc, GLContext* source) {
    ShareDisplayLists(gc, source);
    ShareTextureNames(gc, source);
    return 1;
}

namespace {

// The display format the list was built for: a mode change with no GL
// window alive to hear of it must still rebuild the list.
struct DisplayFormat {
    int32_t Bits;
    uint32_t Red, Green, Blue;
    bool operator==(const DisplayFormat&) const = default;
};
DisplayFormat PixelFormatListFormat = {};

DisplayFormat CurrentDisplayFormat() {
    DisplayFormat f = {};
    f.Bits = QueryDisplayFormat(&f.Red, &f.Green, &f.Blue);
    return f;
}

}  // namespace

int32_t DescribePixelFormatHw(PIXELFORMATDESCRIPTOR* out, int32_t index) {
    LockWglMutex();
    const DisplayFormat display = CurrentDisplayFormat();
    if (!PixelFormatListInvalid && !(display == PixelFormatListFormat)) {
        DrvFree(PixelFormatList);
        PixelFormatList = nullptr;
        PixelFormatCount = 0;
        PixelFormatListInvalid = true;
    }
    if (PixelFormatListInvalid) {
        PixelFormatListFormat = display;
        PixelFormatList = static_cast<PIXELFORMATDESCRIPTOR**>(
            DrvAlloc(PixelFormatTemplateCount * sizeof(PIXELFORMATDESCRIPTOR*)));
        if (!PixelFormatList) {
            UnlockWglMutex();
            return 0;
        }
        SelectDisplayPixelFormats(PixelFormatTemplates, PixelFormatTemplateCount, PixelFormatList,
                                  &PixelFormatCount);
        PixelFormatListInvalid = false;
    }
    // Copied under the mutex: a thread attach may free the list at any time.
    int32_t result = PixelFormatCount;
    if (out) {
        if (index >= 0 && index < PixelFormatCount)
            *out = *PixelFormatList[index];
        else
            result = 0;
    }
    UnlockWglMutex();
    return result;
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
    ChooseTexelFormat,       // ChooseTexelFormat
    AllocBackendTls,         // ProcessAttach
    FreeBackendTls,          // ProcessDetach
    nullptr,                 // ThreadAttach
    nullptr,                 // ThreadDetach
    DescribePixelFormatHw,   // DescribePixelFormat
    InvalidatePixelFormats,  // InvalidatePixelFormats
    InitHwTextures,          // InitTextures
    CreateGLContext,         // CreateContext
    BuildWindowBuffers,      // BuildWindowBuffers
    BuildMemoryDCBuffers,    // BuildMemoryDCBuffers
    QueryDisplayFormat,      // QueryDisplayFormat
    DestroyDrawableBuffers,  // DestroyBuffers
    EmptyGeometryChanged,    // GeometryChanged
};

DeviceHooks* CurrentDeviceHooks = &HelvarDeviceHooks;
