// What the stand-in files share among themselves: the kernel handle table and
// the loader's per-thread notifications. Not part of the library's interface.
#pragma once

#include "platform/win32/win32.h"

#include <cstdint>
#include <memory>
#include <vector>

#pragma GCC visibility push(hidden)

namespace platform::detail {

enum class HandleKind { Mutex, Thread, Device, Process };

// Anything a kernel HANDLE names. Objects live while a handle or an
// operation in progress holds them, so CloseHandle during a wait is safe.
struct KernelObject {
    explicit KernelObject(HandleKind k) : kind(k) {}
    virtual ~KernelObject() = default;
    // WaitForSingleObject on this object: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    virtual DWORD Wait(DWORD milliseconds) = 0;
    const HandleKind kind;
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// Null when the handle is unknown or names an object of another kind.
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, HandleKind kind) {
    std::shared_ptr<KernelObject> object = LookupHandle(handle);
    if (!object || object->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(object);
}
int CountHandles(HandleKind kind);

// Delivered on threads started by CreateThread, under the loader lock.
void LoaderThreadAttach();
void LoaderThreadDetach();

// --- Between the window manager, GDI and the display -----------------------

// Rectangle lists as regions keep them: non-overlapping, in bands from top to
// bottom, left to right within a band, vertically adjacent bands with the same
// spans merged. The inputs may overlap. mode is RGN_AND, RGN_OR, RGN_XOR,
// RGN_DIFF or RGN_COPY (the first list alone).
std::vector<RECT> CombineRectLists(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode);

// The window manager tells GDI that a window is gone: its device contexts
// stop being valid.
void ReleaseWindowDCs(HWND window);

// Fills a rectangle of the screen image with one colour, 0x00RRGGBB (red in
// bits 16-23). The display stand-in defines it; the default draws nothing and
// returns false.
bool ScreenFillRect(const RECT& screenRect, uint32_t rgb);

// ExtEscape on a display device context (a window, screen or memory DC). The
// display driver stand-in defines it; the default knows no escape and returns 0.
int DisplayDriverEscape(HDC dc, int escape, int inSize, const char* in, int outSize, char* out);

}  // namespace platform::detail

#pragma GCC visibility pop
