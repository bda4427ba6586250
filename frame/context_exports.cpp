// The context exports: records behind handles, binding to threads and
// drawables, sharing, extension look-up and buffer locking.
#include <cstring>

#include "context/dispatch.h"
#include "frame/context_records.h"
#include "frame/context_services.h"
#include "frame/drawable_list.h"
#include "frame/thread_state.h"
#include "glemu/glemu_frame.h"
#include "include/device_hooks.h"
#include "include/icd_interface.h"

uint32_t NextContextHandle = 1;

namespace {

const uint32_t NoOwner = 0xFFFFFFFFu;


uint32_t ChannelMask(uint32_t bits, uint32_t shift) {
    if (bits == 0 || shift >= 32) return 0;
    uint64_t mask = ((uint64_t(1) << (bits > 32 ? 32 : bits)) - 1) << shift;
    return static_cast<uint32_t>(mask);
}

void FreeRecord(WglContextRecord* record) {
    DrvFree(record->Visual);
    DrvFree(record);
}

void EnsureThreadState() {
    if (!CurrentContext()) InitThreadState();
}

// Lets go of the context current on this thread (nothing to do for the
// default one): its record is no longer current and gives back its use of
// the drawable. False when the context refuses.
bool ReleaseThreadContext(GLContext* current) {
    if (!current || current == DefaultContext) return true;
    if (!current->EntryProcs.LoseCurrentProc(current)) return false;
    WglContextRecord* own = current->Services.WglRecord;
    DrawableRecord* drawable = own->Drawable;
    own->Drawable = nullptr;
    own->Current = 0;
    own->OwnerThread = NoOwner;
    if (drawable) ReleaseDrawableUse(drawable);
    SetCurrentContext(DefaultContext);
    return true;
}

}  // namespace

void LinkContextRecord(WglContextRecord* record) {
    WglLock lock;
    WglContextRecord* head = &DefaultContextRecord;
    record->Prev = head;
    record->Next = head->Next;
    if (head->Next) head->Next->Prev = record;
    head->Next = record;
}

void UnlinkContextRecord(WglContextRecord* record) {
    WglLock lock;
    if (record->Prev) record->Prev->Next = record->Next;
    if (record->Next) record->Next->Prev = record->Prev;
    record->Prev = record->Next = nullptr;
}

WglContextRecord* FindContextRecord(uint32_t handle) {
    WglLock lock;
    for (WglContextRecord* r = &DefaultContextRecord; r; r = r->Next)
        if (r->Handle == handle) return r;
    return nullptr;
}

WglContextRecord* FindContextRecordByWindow(HWND window, WglContextRecord* after) {
    WglLock lock;
    for (WglContextRecord* r = (after ? after : &DefaultContextRecord)->Next; r; r = r->Next)
        if (r->Window == window) return r;
    return nullptr;
}

WglContextRecord* BoundContextRecord(const DrawableRecord* drawable) {
    if (!drawable) return nullptr;
    WglLock lock;
    WglContextRecord* found = nullptr;
    for (WglContextRecord* r = DefaultContextRecord.Next; r; r = r->Next) {
        if (r->Drawable != drawable) continue;
        if (r->OwnerThread == GetCurrentThreadId()) return r;
        if (!found) found = r;
    }
    return found;
}

bool PfdToModeRecord(PixelModeRecord* out, const PIXELFORMATDESCRIPTOR* d) {
    *out = {};
    if (d->iLayerType != 0) return false;
    out->RgbaMode = d->iPixelType == 0;
    out->IndexMode = d->iPixelType == 1;
    out->DoubleBuffered = (d->dwFlags & 0x1) != 0;
    out->Stereo = static_cast<uint8_t>(d->dwFlags & 0x2);
    out->HasAccum = d->cAccumBits != 0;
    out->HasDepth = d->cDepthBits != 0;
    out->HasStencil = d->cStencilBits != 0;
    out->RedBits = d->cRedBits;
    out->GreenBits = d->cGreenBits;
    out->BlueBits = d->cBlueBits;
    out->AlphaBits = d->cAlphaBits;
    out->RedMask = ChannelMask(d->cRedBits, d->cRedShift);
    out->GreenMask = ChannelMask(d->cGreenBits, d->cGreenShift);
    out->BlueMask = ChannelMask(d->cBlueBits, d->cBlueShift);
    out->AlphaMask = ChannelMask(d->cAlphaBits, d->cAlphaShift);
    out->ColorBits = d->cColorBits;
    out->IndexBits = d->cColorBits;
    out->AccumRedBits = d->cAccumRedBits;
    out->AccumGreenBits = d->cAccumGreenBits;
    out->AccumBlueBits = d->cAccumBlueBits;
    out->AccumAlphaBits = d->cAccumAlphaBits;
    out->DepthBits = d->cDepthBits;
    out->StencilBits = d->cStencilBits;
    return true;
}

bool CreateContextForRecord(WglContextRecord* record) {
    record->Visual = static_cast<PixelModeRecord*>(DrvAlloc(sizeof(PixelModeRecord)));
    if (!record->Visual || !PfdToModeRecord(record->Visual, &record->PixelFormatDesc)) return false;
    ContextServicesTable.WglRecord = record;
    record->Context = CurrentDeviceHooks->CreateContext(&ContextServicesTable, record->Visual);
    return record->Context != nullptr;
}

DRV_EXPORT DHGLRC WINAPI DrvCreateLayerContext(HDC dc, LONG layerPlane) {
    if (GLemuMode()) return GLemuCreateContext(dc);
    const int format = GetPixelFormat(dc);
    EnsureThreadState();
    // No layer planes are offered: such a context could not describe itself.
    if (format == 0 || layerPlane != 0) return 0;
    auto* record = static_cast<WglContextRecord*>(DrvAlloc(sizeof(WglContextRecord)));
    if (!record) return 0;
    if (!DescribePixelFormat(dc, format, sizeof(PIXELFORMATDESCRIPTOR), &record->PixelFormatDesc)) {
        DrvFree(record);
        return 0;
    }
    record->PixelFormatDesc.iLayerType = 0;

    WglLock lock;
    record->Current = 0;
    record->OwnerThread = NoOwner;
    record->MadeCurrent = 0;
    record->ResizePending = 1;
    record->Window = WindowFromDC(dc);
    record->DC = dc;
    record->PixelFormat = format;
    record->Handle = NextContextHandle++;
    if (!CreateContextForRecord(record)) {
        FreeRecord(record);
        return 0;
    }
    LinkContextRecord(record);
    return record->Handle;
}

DRV_EXPORT DHGLRC WINAPI DrvCreateContext(HDC dc) { return DrvCreateLayerContext(dc, 0); }

DRV_EXPORT const DispatchBlock* WINAPI DrvSetContext(HDC dc, DHGLRC handle, PFN_SETPROCTABLE callback) {
    if (GLemuMode()) {
        GLemuSetContext(dc, handle);
        // Only a created context has a table to call.
        return handle ? GetGLemuProcTable() : nullptr;
    }
    GLContext* current = GetCurrentContextEnsured();
    WglLock lock;
    WglContextRecord* record = FindContextRecord(handle);
    const DWORD kind = GetObjectType(dc);
    // Bound here already: only the block. A record that is not current
    // here has no block to hand back.
    if (record && record->DC == dc && record->Context == current &&
        (record == &DefaultContextRecord || (record->Current && record->OwnerThread == GetCurrentThreadId())))
        return GetDispatchBlock();

    HWND window = nullptr;
    void* bitmap = nullptr;
    if (kind == OBJ_DC)
        window = WindowFromDC(dc);
    else if (kind == OBJ_MEMDC)
        bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    else
        return nullptr;
    if (!record) return nullptr;

    if (handle == 0) {
        // The null table goes to the default context only: a live context
        // current here is released first.
        if (!ReleaseThreadContext(current)) return nullptr;
        record->SetProcTable = callback;
        InstallNullDispatch();
        return GetDispatchBlock();
    }

    // A refusal leaves nothing behind: no drawable is made for a device
    // context the context cannot draw to.
    if (!window && !bitmap) return nullptr;
    if (record->Current && record->OwnerThread != GetCurrentThreadId()) return nullptr;
    DrawableRecord* drawable = FindDrawableRecord(dc, window);
    if (!drawable || drawable->PixelFormat != record->PixelFormat) return nullptr;
    // A rebind without a release lets go of the context current here first.
    if (!ReleaseThreadContext(current)) return nullptr;

    const SetProcTableCallback oldCallback = record->SetProcTable;
    const HWND oldWindow = record->Window;
    const HDC oldDC = record->DC;
    DrawableRecord* leftover = record->Drawable;
    record->SetProcTable = callback;
    // The make-current reaches the display driver through these; the
    // device context of the creation may be gone by now.
    record->Window = window;
    record->DC = dc;
    drawable->UseCount++;
    record->Drawable = drawable;
    GLContext* gc = record->Context;
    if (!gc->EntryProcs.MakeCurrentProc(gc, drawable->Flags)) {
        record->Drawable = leftover;
        drawable->UseCount--;
        record->DC = oldDC;
        record->Window = oldWindow;
        record->SetProcTable = oldCallback;
        SetCurrentContext(DefaultContext);
        return nullptr;
    }
    // The use a context kept when its thread ended inside a primitive.
    if (leftover) ReleaseDrawableUse(leftover);
    SetCurrentContext(gc);
    record->Current = 1;
    record->OwnerThread = GetCurrentThreadId();
    record->MadeCurrent = 1;
    if (record->ResizePending) UpdateDrawableForContext(record);
    return GetDispatchBlock();
}

DRV_EXPORT BOOL WINAPI DrvReleaseContext(DHGLRC handle) {
    if (GLemuMode()) return TRUE;
    GLContext* current = GetCurrentContextEnsured();
    WglLock lock;
    WglContextRecord* named = FindContextRecord(handle);
    if (!current || current == DefaultContext) return TRUE;
    if (!ReleaseThreadContext(current)) return FALSE;
    if (named) named->Window = nullptr;
    return TRUE;
}

DRV_EXPORT BOOL WINAPI DrvDeleteContext(DHGLRC handle) {
    if (GLemuMode()) {
        GLemuDeleteContext(handle);
        return TRUE;
    }
    EnsureThreadState();
    WglLock lock;
    WglContextRecord* record = FindContextRecord(handle);
    if (!record || record == &DefaultContextRecord) return FALSE;
    if (record->Current && record->OwnerThread != GetCurrentThreadId()) return FALSE;
    GLContext* gc = record->Context;
    // The thread's slot must never keep a context that is gone; another
    // context current here stays current.
    if (gc == CurrentContext() && !ReleaseThreadContext(gc)) return FALSE;
    if (!gc->EntryProcs.DestroyContextProc(gc)) return FALSE;
    if (record->Drawable) ReleaseDrawableUse(record->Drawable);
    UnlinkContextRecord(record);
    FreeRecord(record);
    return TRUE;
}

void ReleaseEndingThreadContext() {
    GLContext* current = CurrentContext();
    if (!current || current == DefaultContext) return;
    WglLock lock;
    if (ReleaseThreadContext(current)) return;
    // Refused inside a primitive or a feedback: the thread is gone all the
    // same. Its buffers still address the drawable, so the use stays until
    // the context is bound again or deleted.
    WglContextRecord* own = current->Services.WglRecord;
    own->Current = 0;
    own->OwnerThread = NoOwner;
    SetCurrentContext(DefaultContext);
}

DRV_EXPORT BOOL WINAPI DrvShareLists(DHGLRC first, DHGLRC second) {
    if (GLemuMode()) return FALSE;
    // The default shell has no name tables, and a context shares with itself already.
    if (first == 0 || second == 0 || first == second) return FALSE;
    WglLock lock;
    WglContextRecord* source = FindContextRecord(first);
    WglContextRecord* receiver = FindContextRecord(second);
    if (!source || !receiver) return FALSE;
    return source->Context->EntryProcs.ShareListsProc(receiver->Context, source->Context) ? TRUE : FALSE;
}

DRV_EXPORT BOOL WINAPI DrvCopyContext(DHGLRC, DHGLRC, UINT) { return FALSE; }

DRV_EXPORT BOOL WINAPI DrvValidateVersion(DWORD version) { return version < 2 ? TRUE : FALSE; }

DRV_EXPORT BOOL WINAPI DrvDescribeLayerPlane(HDC, int, int, UINT, LAYERPLANEDESCRIPTOR*) { return TRUE; }

DRV_EXPORT int WINAPI DrvGetLayerPaletteEntries(HDC dc, int, int, int, COLORREF*) {
    return GetObjectType(dc) == OBJ_DC ? 1 : 0;
}

DRV_EXPORT int WINAPI DrvSetLayerPaletteEntries(HDC, int, int, int, const COLORREF*) { return 0; }

DRV_EXPORT BOOL WINAPI DrvRealizeLayerPalette(HDC dc, int, BOOL) { return GetObjectType(dc) == OBJ_DC ? 1 : 0; }

// wglLockBuffers and wglUnlockBuffers: through the context when it is the
// thread's own, otherwise nothing to do.
namespace {

int32_t LockOrUnlockBuffers(uint32_t handle, bool lock) {
    EnsureThreadState();
    WglLock guard;
    WglContextRecord* record = FindContextRecord(handle);
    GLContext* gc = record ? record->Context : nullptr;
    if (!gc || gc == DefaultContext || gc != CurrentContext()) return 1;
    return lock ? gc->EntryProcs.LockBuffersProc(gc) : gc->EntryProcs.UnlockBuffersProc(gc);
}

}  // namespace

extern "C" BOOL WINAPI wglLockBuffers(DHGLRC handle) { return LockOrUnlockBuffers(handle, true); }
extern "C" BOOL WINAPI wglUnlockBuffers(DHGLRC handle) { return LockOrUnlockBuffers(handle, false); }

namespace {

struct ExtensionEntry {
    const char* Name;
    FARPROC Entry;
};

#define PONTREL_EXTENSION(stem) {"gl" #stem, reinterpret_cast<FARPROC>(&Dispatch##stem)}
const ExtensionEntry ExtensionTable[] = {
    PONTREL_EXTENSION(ArrayElementEXT),
    PONTREL_EXTENSION(DrawArraysEXT),
    PONTREL_EXTENSION(VertexPointerEXT),
    PONTREL_EXTENSION(NormalPointerEXT),
    PONTREL_EXTENSION(ColorPointerEXT),
    PONTREL_EXTENSION(IndexPointerEXT),
    PONTREL_EXTENSION(TexCoordPointerEXT),
    PONTREL_EXTENSION(EdgeFlagPointerEXT),
    PONTREL_EXTENSION(GetPointervEXT),
    PONTREL_EXTENSION(ColorSubTableEXT),
    PONTREL_EXTENSION(ColorTableEXT),
    PONTREL_EXTENSION(CopyColorTableEXT),
    PONTREL_EXTENSION(GetColorTableEXT),
    PONTREL_EXTENSION(GetColorTableParameterfvEXT),
    PONTREL_EXTENSION(GetColorTableParameterivEXT),
    PONTREL_EXTENSION(LockArraysEXT),
    PONTREL_EXTENSION(UnlockArraysEXT),
    PONTREL_EXTENSION(CullParameterdvSGI),
    PONTREL_EXTENSION(CullParameterfvSGI),
    PONTREL_EXTENSION(IndexFuncSGI),
    PONTREL_EXTENSION(IndexMaterialSGI),
    PONTREL_EXTENSION(AddSwapHintRectWIN),
    {"wglLockBuffers", reinterpret_cast<FARPROC>(&wglLockBuffers)},
    {"wglUnlockBuffers", reinterpret_cast<FARPROC>(&wglUnlockBuffers)},
};
#undef PONTREL_EXTENSION
static_assert(sizeof(ExtensionTable) / sizeof(ExtensionTable[0]) == 24, "24 names");

}  // namespace

FARPROC LookupExtensionProc(LPCSTR name) {
    EnsureThreadState();
    if (!name || CurrentContext() == DefaultContext) return nullptr;
    for (const ExtensionEntry& e : ExtensionTable)
        if (strcmp(e.Name, name) == 0) return e.Entry;
    return nullptr;
}

DRV_EXPORT FARPROC WINAPI DrvGetProcAddress(LPCSTR name) {
    if (GLemuMode()) return GLemuGetProcAddress(name);
    return LookupExtensionProc(name);
}
