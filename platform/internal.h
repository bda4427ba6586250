// What the stand-in files share among themselves: the kernel handle table and
// the loader's per-thread notifications. Not part of the library's interface.
#pragma once

#include "platform/win32.h"

#include <memory>

#pragma GCC visibility push(hidden)

namespace platform::detail {

enum class HandleKind { Mutex, Thread };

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

}  // namespace platform::detail

#pragma GCC visibility pop
