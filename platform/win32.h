// The subset of the Win32 interface the driver calls, declared under the
// system's own names. The platform library provides the implementations.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI __attribute__((stdcall))
#define PLATFORM_API extern "C" __attribute__((visibility("default")))

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef void* HANDLE;
typedef void* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef void* HGLOBAL;
typedef void* HHOOK;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef uint32_t REGSAM;
typedef LONG LSTATUS;
typedef void* FARPROC;

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
struct HWND__;
typedef HWND__* HWND;
struct HDC__;
typedef HDC__* HDC;

struct POINT {
    LONG x, y;
};
struct RECT {
    LONG left, top, right, bottom;
};

struct PIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR layout");

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// --- Processes and threads ---------------------------------------------------

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

typedef BOOL(WINAPI* DllEntryProc)(HINSTANCE, DWORD, LPVOID);
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);

// GetExitCodeThread's answer while the thread runs.
#define STILL_ACTIVE 259u

PLATFORM_API DWORD WINAPI GetCurrentThreadId(void);
PLATFORM_API DWORD WINAPI GetCurrentProcessId(void);
PLATFORM_API void WINAPI Sleep(DWORD milliseconds);
PLATFORM_API BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);

// Starts a thread; every loaded library sees its thread attach before the
// start routine runs and its thread detach after it returns.
PLATFORM_API HANDLE WINAPI CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start,
                                        LPVOID parameter, DWORD flags, LPDWORD threadId);
PLATFORM_API BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// --- Thread-local storage ------------------------------------------------------

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
#define TLS_MINIMUM_AVAILABLE 64

PLATFORM_API DWORD WINAPI TlsAlloc(void);
PLATFORM_API BOOL WINAPI TlsFree(DWORD index);
PLATFORM_API LPVOID WINAPI TlsGetValue(DWORD index);
PLATFORM_API BOOL WINAPI TlsSetValue(DWORD index, LPVOID value);

// The thread information block as far as the driver reads it: the slot
// values of the thread-local indexes start at byte 0x88.
struct ThreadInformationBlock {
    BYTE Reserved[0x88];
    LPVOID TlsSlots[TLS_MINIMUM_AVAILABLE];
};
static_assert(offsetof(ThreadInformationBlock, TlsSlots) == 0x88, "slot array position");

PLATFORM_API ThreadInformationBlock* WINAPI NtCurrentTeb(void);

// Reads the word at a byte offset of the calling thread's information block,
// the same storage TlsGetValue reads.
inline LPVOID ReadTebWord(DWORD offset) {
    return *reinterpret_cast<LPVOID*>(reinterpret_cast<BYTE*>(NtCurrentTeb()) + offset);
}
inline void WriteTebWord(DWORD offset, LPVOID value) {
    *reinterpret_cast<LPVOID*>(reinterpret_cast<BYTE*>(NtCurrentTeb()) + offset) = value;
}

// --- Synchronisation -----------------------------------------------------------

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

PLATFORM_API HANDLE WINAPI CreateMutexA(void* security, BOOL initialOwner, LPCSTR name);
PLATFORM_API BOOL WINAPI ReleaseMutex(HANDLE mutex);
PLATFORM_API DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
PLATFORM_API BOOL WINAPI CloseHandle(HANDLE handle);

// --- Global memory ---------------------------------------------------------------

#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

PLATFORM_API HGLOBAL WINAPI GlobalAlloc(UINT flags, size_t bytes);
PLATFORM_API size_t WINAPI GlobalSize(HGLOBAL block);
PLATFORM_API HGLOBAL WINAPI GlobalFree(HGLOBAL block);

// --- Loader ------------------------------------------------------------------------

PLATFORM_API HMODULE WINAPI LoadLibraryA(LPCSTR name);
PLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
PLATFORM_API BOOL WINAPI FreeLibrary(HMODULE module);

// --- Registry ----------------------------------------------------------------------

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000005u)))

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_INVALID_HANDLE 6
#define ERROR_OUTOFMEMORY 14
#define ERROR_INVALID_PARAMETER 87
#define ERROR_MORE_DATA 234
#define ERROR_KEY_DELETED 1018

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_BINARY 3u
#define REG_DWORD 4u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

PLATFORM_API LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
PLATFORM_API LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                         REGSAM access, void* security, PHKEY result, LPDWORD disposition);
PLATFORM_API LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                          LPDWORD dataSize);
PLATFORM_API LONG WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                        DWORD dataSize);
PLATFORM_API LONG WINAPI RegCloseKey(HKEY key);
PLATFORM_API LONG WINAPI RegFlushKey(HKEY key);

// --- Processor ----------------------------------------------------------------------

// CPUID leaf 1 (EAX, EBX, ECX, EDX), the one way the driver asks the processor.
PLATFORM_API void WINAPI CpuidLeaf1(DWORD regs[4]);

// --- Windows ---------------------------------------------------------------------------
// Until the window manager grows, a window is a rectangle on the screen whose
// client area fills it.

// A child window's position is relative to its parent's client area.
#define WS_CHILD 0x40000000u

PLATFORM_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                         int width, int height, HWND parent, void* menu, HINSTANCE instance,
                                         LPVOID parameter);
PLATFORM_API BOOL WINAPI DestroyWindow(HWND window);
PLATFORM_API BOOL WINAPI IsWindow(HWND window);
PLATFORM_API BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
PLATFORM_API BOOL WINAPI GetClientRect(HWND window, RECT* rect);
PLATFORM_API BOOL WINAPI ClientToScreen(HWND window, POINT* point);
