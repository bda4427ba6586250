// The subset of the Win32 interface the driver calls, declared under the
// system's own names. The platform library provides the implementations.
#pragma once

#include <cstddef>
#include <cstdint>

// With stdcall on 32-bit x86 the called function removes its own arguments from the stack. Caller
// and callee must therefore agree on it, callbacks included; a procedure declared without WINAPI
// would leave the stack pointer off by the size of its arguments.
#define WINAPI __attribute__((stdcall))
// C linkage keeps the plain function name as the symbol, and default visibility exports it even
// when the library is built with hidden symbols. Because the macro starts with extern "C", it fits
// declarations at namespace scope, not class members.
#define PLATFORM_API extern "C" __attribute__((visibility("default")))

// A 32-bit integer, not the C++ bool: its size is part of argument lists and structures. Test a
// result for zero or nonzero rather than comparing it with TRUE, as the loader does with DllMain's
// answer.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits. The system headers spell it unsigned long, which is 64 bits wide on 64-bit
// Linux and would break the layouts asserted below.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef void* HANDLE;
typedef void* HINSTANCE;
// The same type as HINSTANCE, which lets the loader hand one dlopen handle to DllMain and to the
// caller of LoadLibraryA.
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
// A plain data pointer here, so callers must cast it to the exact function type, WINAPI included,
// before calling through it.
typedef void* FARPROC;

// The tag structs are never defined. They make each handle a distinct pointer type, so passing an
// HDC for an HWND fails to compile, while the void* handles above convert into one another without
// complaint.
struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
struct HWND__;
typedef HWND__* HWND;
struct HDC__;
typedef HDC__* HDC;
struct HGLRC__;
typedef HGLRC__* HGLRC;

struct POINT {
    LONG x, y;
};
// By Win32 convention right and bottom lie just outside the rectangle: {10, 20, 110, 70} is 100
// wide and 50 high, and equal edges mean it is empty.
struct RECT {
    LONG left, top, right, bottom;
};

struct PIXELFORMATDESCRIPTOR {
    // Size and version come first so that a callee can tell which layout it was given. A shift
    // counts from bit 0: eight red bits in bits 16 to 23 give cRedBits 8 and cRedShift 16.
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
// Two WORDs and a DWORD take 8 bytes, the twenty BYTE fields 20 and the last three DWORDs 12, with
// no padding between them. Adding or dropping a byte field would shift the masks.
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR layout");

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// --- Processes and threads ---------------------------------------------------

#define DLL_PROCESS_DETACH 0
// Sent under the loader lock after the module is listed. When DllMain answers FALSE, LoadLibraryA
// calls it once more with DLL_PROCESS_DETACH, unlists the module and returns null.
#define DLL_PROCESS_ATTACH 1
// Goes to modules whose process attach has finished, in load order. A library still inside its own
// process attach is passed over, since its attached flag is not yet set.
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// The loader looks this up under the name DllMain among the library's own symbols; having none is
// fine. The result counts for process attach and is ignored for the other reasons.
typedef BOOL(WINAPI* DllEntryProc)(HINSTANCE, DWORD, LPVOID);
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);

// GetExitCodeThread's answer while the thread runs.
#define STILL_ACTIVE 259u

// An id is a number, not a handle: nothing has to be closed, and WaitForSingleObject cannot take
// it.
PLATFORM_API DWORD WINAPI GetCurrentThreadId(void);
PLATFORM_API DWORD WINAPI GetCurrentProcessId(void);
#define PROCESS_QUERY_INFORMATION 0x0400u
// Null when no process has the id.
PLATFORM_API HANDLE WINAPI OpenProcess(DWORD access, BOOL inherit, DWORD processId);
// STILL_ACTIVE while the process runs.
PLATFORM_API BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
PLATFORM_API void WINAPI Sleep(DWORD milliseconds);
PLATFORM_API BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);

// Starts a thread; every loaded library sees its thread attach before the
// start routine runs and its thread detach after it returns.
PLATFORM_API HANDLE WINAPI CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start,
                                        LPVOID parameter, DWORD flags, LPDWORD threadId);
// A thread that itself returns 259 looks the same as a running one. Waiting on the handle tells
// the two apart.
PLATFORM_API BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// --- Thread-local storage ------------------------------------------------------

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
// Sets the length of TlsSlots below, so changing it changes the size of the block that every
// thread carries.
#define TLS_MINIMUM_AVAILABLE 64

// Gives TLS_OUT_OF_INDEXES when no index is left. Index 0 is a valid answer, so do not test the
// result for zero.
PLATFORM_API DWORD WINAPI TlsAlloc(void);
PLATFORM_API BOOL WINAPI TlsFree(DWORD index);
// Null may be a stored value as well as an unset slot; the result alone does not tell them apart.
PLATFORM_API LPVOID WINAPI TlsGetValue(DWORD index);
PLATFORM_API BOOL WINAPI TlsSetValue(DWORD index, LPVOID value);

// The thread information block as far as the driver reads it: the slot
// values of the thread-local indexes start at byte 0x88.
struct ThreadInformationBlock {
    // Keeps the slots at their place; no code in this header gives these bytes a meaning.
    BYTE Reserved[0x88];
    LPVOID TlsSlots[TLS_MINIMUM_AVAILABLE];
};
// Offsets are plain numbers at the places that use them. If the array moved, ReadTebWord would
// still compile and would read the wrong word.
static_assert(offsetof(ThreadInformationBlock, TlsSlots) == 0x88, "slot array position");

// The calling thread's block, null until its first look-up. Read inline, as
// the system reads its own off a segment register: one load off the thread
// pointer, with no call into this library on every GL call.
extern "C" __attribute__((visibility("default"), tls_model("initial-exec"))) __thread ThreadInformationBlock*
    WinplatCurrentTeb;
// The slow path of NtCurrentTeb, taken while the thread's pointer is still null. It stays out of
// line so that the inline part is a load and a test.
PLATFORM_API ThreadInformationBlock* WINAPI WinplatMakeCurrentTeb(void);
// The pointer is read once into a local, and the branch hint favours a block that already exists.
// Every later access on the same thread then avoids the call.
inline ThreadInformationBlock* NtCurrentTeb(void) {
    ThreadInformationBlock* teb = WinplatCurrentTeb;
    return __builtin_expect(teb != nullptr, 1) ? teb : WinplatMakeCurrentTeb();
}

// Reads the word at a byte offset of the calling thread's information block,
// the same storage TlsGetValue reads.
inline LPVOID ReadTebWord(DWORD offset) {
    // The offset counts bytes, not slots: with 4-byte pointers, index 3 lies at 0x88 + 3 * 4 =
    // 0x94. It is used unchecked, so it must be a multiple of 4 no greater than 0x184, the last
    // word of the 0x188-byte block.
    return *reinterpret_cast<LPVOID*>(reinterpret_cast<BYTE*>(NtCurrentTeb()) + offset);
}
// Follows the same offset rule as ReadTebWord. The write reaches the calling thread's block alone,
// so no lock is needed.
inline void WriteTebWord(DWORD offset, LPVOID value) {
    *reinterpret_cast<LPVOID*>(reinterpret_cast<BYTE*>(NtCurrentTeb()) + offset) = value;
}

// --- Synchronisation -----------------------------------------------------------

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
// For a process handle, a timeout of 0 asks once and returns at once: WAIT_OBJECT_0 if the process
// has ended, this value if it still runs.
#define WAIT_TIMEOUT 258u
// Has the same bits as INFINITE, but one is a result and the other an argument.
#define WAIT_FAILED 0xFFFFFFFFu

// With initialOwner set, the creating thread starts out holding the mutex and owes a ReleaseMutex.
// A mutex is recursive for its owner, so each successful wait needs its own release.
PLATFORM_API HANDLE WINAPI CreateMutexA(void* security, BOOL initialOwner, LPCSTR name);
PLATFORM_API BOOL WINAPI ReleaseMutex(HANDLE mutex);
PLATFORM_API DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Ends one handle, not the object behind it: closing a thread or process handle does not stop the
// thread or process.
PLATFORM_API BOOL WINAPI CloseHandle(HANDLE handle);

// --- Global memory ---------------------------------------------------------------

#define GMEM_FIXED 0x0000u
// GMEM_FIXED is 0 and cannot be tested with a mask. GPTR therefore equals this flag, 0x0040: a
// fixed block filled with zeros, whose handle is its address.
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

PLATFORM_API HGLOBAL WINAPI GlobalAlloc(UINT flags, size_t bytes);
PLATFORM_API size_t WINAPI GlobalSize(HGLOBAL block);
// By the Win32 contract null means success here, and a failed call hands the block back. Do not
// read the result as a BOOL.
PLATFORM_API HGLOBAL WINAPI GlobalFree(HGLOBAL block);

// --- Loader ------------------------------------------------------------------------

PLATFORM_API HMODULE WINAPI LoadLibraryA(LPCSTR name);
// The module must be one that LoadLibraryA returned and that is still listed; a handle from a
// direct dlopen is answered with null. The pointer holds no reference, so it goes stale once the
// library is unloaded.
PLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
// Undoes one successful LoadLibraryA. After two loads of the same file the first call just lowers
// the count, and the second runs the detach and unloads.
PLATFORM_API BOOL WINAPI FreeLibrary(HMODULE module);

// --- Registry ----------------------------------------------------------------------

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))
// The numbering skips 0x80000004, which IsRootHandle in the registry rejects. Handles from opened
// keys come from a counter that starts far below this range, at 0x104.
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000005u)))

#define ERROR_SUCCESS 0
// Registry calls return such codes directly rather than through a last-error value. This one
// stands for a missing key in an open and for a missing value in a query.
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_INVALID_HANDLE 6
#define ERROR_OUTOFMEMORY 14
#define ERROR_INVALID_PARAMETER 87
#define ERROR_MORE_DATA 234
#define ERROR_KEY_DELETED 1018

#define REG_NONE 0u
// The byte count of a string includes its final zero: "abc" is stored as 4 bytes, and a query
// reports 4.
#define REG_SZ 1u
#define REG_BINARY 3u
// Four bytes, lowest first: 0x00000102 is stored as 02 01 00 00. The x86 byte order lets a caller
// read it straight into a DWORD.
#define REG_DWORD 4u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
// KEY_READ and KEY_WRITE are sums of single rights: 0x20006 holds KEY_SET_VALUE and
// KEY_CREATE_SUB_KEY. The registry does not look at the mask, so a key opened with KEY_READ can
// still be written.
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0u
// Reported when any part of the path had to be made: creating A\B where A exists but B does not
// gives this value. The disposition is left untouched when the call fails.
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

// A null or empty subKey opens the key itself under a new handle. A null result pointer is
// refused; otherwise *result is set to null before any other check.
PLATFORM_API LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
PLATFORM_API LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                         REGSAM access, void* security, PHKEY result, LPDWORD disposition);
// Pass null data to learn the size, then call again with a buffer. A 2-byte buffer for a DWORD
// value gives ERROR_MORE_DATA with *dataSize set to 4 and no bytes copied, though *type is filled
// in. reserved must be null, and data needs dataSize.
PLATFORM_API LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                          LPDWORD dataSize);
// Replaces both type and bytes of an existing value. A null or empty valueName names the key's
// unnamed default value. Null data is accepted when dataSize is 0.
PLATFORM_API LONG WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                        DWORD dataSize);
// Closing the same opened handle twice gives ERROR_INVALID_HANDLE the second time, since the
// number is not handed out again.
PLATFORM_API LONG WINAPI RegCloseKey(HKEY key);
PLATFORM_API LONG WINAPI RegFlushKey(HKEY key);

// --- Processor ----------------------------------------------------------------------

// CPUID leaf 1 (EAX, EBX, ECX, EDX), the one way the driver asks the processor.
PLATFORM_API void WINAPI CpuidLeaf1(DWORD regs[4]);

// --- Windows ---------------------------------------------------------------------------
// A window has a class name, a place on the screen, an owner thread, a place
// in the Z-order, a visibility and a window procedure. Its client area fills
// it: there is no frame, caption or menu.

typedef uintptr_t WPARAM;
// As wide as a pointer, because some messages carry the address of a structure in it. The
// WINDOWPOS pointer of WM_WINDOWPOSCHANGED is an example.
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
// When a procedure is replaced, keep the old one and pass unhandled messages on through
// CallWindowProcA, or the window loses its earlier behaviour.
typedef LRESULT(WINAPI* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// The result is unsigned. A coordinate of -1 packed by MAKELPARAM comes out as 65535 and must be
// cast to a signed 16-bit type.
#define LOWORD(l) (static_cast<WORD>(static_cast<uintptr_t>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<uintptr_t>(l) >> 16) & 0xFFFF))
// Each half is cut to 16 bits before joining, so a negative low part cannot spill into the high
// one: (-1, 2) gives 0x0002FFFF.
#define MAKELPARAM(low, high)                                  \
    (static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(low)) | \
                         (static_cast<DWORD>(static_cast<WORD>(high)) << 16)))

// A child window's position is relative to its parent's client area.
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u

#define WM_DESTROY 0x0002u
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_WINDOWPOSCHANGED 0x0047u
#define WM_DISPLAYCHANGE 0x007Eu

// WINDOWPOS.flags: what did not change, and a change of visibility.
#define SWP_NOSIZE 0x0001u
// The SWP_NO flags state what stayed the same, so a clear bit announces a change. Flags of 0x0005
// have SWP_NOSIZE and SWP_NOZORDER set and SWP_NOMOVE clear: the window moved but kept its size
// and Z-order.
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u

// WM_WINDOWPOSCHANGED's lParam points at one of these; x, y are the window's
// position as MoveWindow takes it, cx, cy its size.
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x, y, cx, cy;
    UINT flags;
};
// Seven 4-byte members, which holds for 32-bit pointers; with 8-byte handles the assertion would
// stop the build.
static_assert(sizeof(WINDOWPOS) == 28, "WINDOWPOS layout");

// SetWindowLongA passes the procedure as a 32-bit LONG, which can hold a code address just because
// pointers are 32 bits in this build.
#define GWL_WNDPROC (-4)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

// The style is made of fields, not independent bits: the lowest hex digit picks the buttons, the
// next the icon, the third the default button. MB_YESNO, MB_ICONQUESTION and MB_DEFBUTTON2 join to
// 0x124. Compare a whole digit, since MB_ICONEXCLAMATION (0x30) contains the bits of MB_ICONHAND
// and MB_ICONQUESTION.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

// Button answers start at 1, which leaves 0 for a message box that could not be shown.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

PLATFORM_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                         int width, int height, HWND parent, void* menu, HINSTANCE instance,
                                         LPVOID parameter);
PLATFORM_API BOOL WINAPI DestroyWindow(HWND window);
PLATFORM_API BOOL WINAPI IsWindow(HWND window);
PLATFORM_API BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Client coordinates start at (0, 0), so right and bottom are the width and height. GetWindowRect
// answers in screen coordinates instead.
PLATFORM_API BOOL WINAPI GetClientRect(HWND window, RECT* rect);
PLATFORM_API BOOL WINAPI GetWindowRect(HWND window, RECT* rect);
// Converts the point in place; keep a copy if the client position is needed afterwards.
PLATFORM_API BOOL WINAPI ClientToScreen(HWND window, POINT* point);
// Copies at most maxCount - 1 characters and a zero; returns the characters copied.
PLATFORM_API int WINAPI GetClassNameA(HWND window, LPSTR name, int maxCount);
PLATFORM_API LONG WINAPI GetWindowLongA(HWND window, int index);
// Returns the previous value.
PLATFORM_API LONG WINAPI SetWindowLongA(HWND window, int index, LONG value);
PLATFORM_API LRESULT WINAPI CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
PLATFORM_API LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
PLATFORM_API HWND WINAPI GetForegroundWindow(void);
PLATFORM_API int WINAPI GetSystemMetrics(int index);
PLATFORM_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// --- GDI -------------------------------------------------------------------------------
// Device contexts, bitmaps, brushes and regions share one handle space.

typedef void* HGDIOBJ;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HRGN__;
typedef HRGN__* HRGN;
struct HPEN__;
typedef HPEN__* HPEN;
struct HFONT__;
typedef HFONT__* HFONT;
struct HPALETTE__;
typedef HPALETTE__* HPALETTE;
typedef DWORD COLORREF;

// Red sits in the lowest byte: RGB(255, 128, 0) is 0x000080FF. The casts to BYTE cut each part to
// 8 bits, so 256 becomes 0 rather than leaking into the next colour. An RGBQUAD in memory has the
// reverse order, blue first.
#define RGB(r, g, b) \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c) & 0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))

// These are kinds of object, as GetObjectType returns and GetCurrentObject takes. The stock
// indexes below are a separate numbering: 5 is OBJ_PAL here but NULL_BRUSH there.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Bytes from one row to the next, padding included. DIB rows are padded to 4 bytes: 5 pixels
    // of 24 bits need 15 bytes and take 16.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
static_assert(sizeof(BITMAP) == 24, "BITMAP layout");

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: rows stored top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER layout");

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// The header, then the colour table or, for BI_BITFIELDS, three DWORD masks.
struct BITMAPINFO {
    // The one-element array stands for a table of varying length, so allocate by hand: an 8-bit
    // image with 256 colours needs 40 + 256 * 4 = 1064 bytes, while sizeof gives 44.
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    // Red, green and blue masks in that order. A 5-6-5 format has 0xF800, 0x07E0 and 0x001F.
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};
static_assert(sizeof(DIBSECTION) == 84, "DIBSECTION layout");

#define BI_RGB 0u
#define BI_BITFIELDS 3u
// The colour table holds RGBQUADs, or 16-bit indexes into the device context's palette.
#define DIB_RGB_COLORS 0u
#define DIB_PAL_COLORS 1u

// The operand order matters for RGN_DIFF, which keeps what is in the first region and not in the
// second. RGN_COPY takes the first and ignores the second.
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Region kinds, as CombineRgn returns them; ERROR is 0.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

#define RDH_RECTANGLES 1

struct RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    // Two rectangles make nRgnSize 2 * 16 = 32 and the whole block 64 bytes with the 32-byte
    // header; dwSize covers the header alone.
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
};
static_assert(sizeof(RGNDATAHEADER) == 32, "RGNDATAHEADER layout");

// The header, then nCount RECTs.
struct RGNDATA {
    RGNDATAHEADER rdh;
    // Rectangles begin at byte 32. Compute sizes from the header, because sizeof(RGNDATA) is 36
    // once this single byte is padded.
    char Buffer[1];
};

struct XFORM {
    // A point maps to x * eM11 + y * eM21 + eDx and x * eM12 + y * eM22 + eDy, so eM12 feeds x
    // into the new y.
    float eM11, eM12, eM21, eM22, eDx, eDy;
};

PLATFORM_API HDC WINAPI GetDC(HWND window);
// Pairs with GetDC; a context from CreateCompatibleDC goes to DeleteDC instead.
PLATFORM_API int WINAPI ReleaseDC(HWND window, HDC dc);
PLATFORM_API HWND WINAPI WindowFromDC(HDC dc);
PLATFORM_API DWORD WINAPI GetObjectType(HGDIOBJ object);
PLATFORM_API HDC WINAPI CreateCompatibleDC(HDC dc);
PLATFORM_API BOOL WINAPI DeleteDC(HDC dc);
// Returns the object that was selected before. Put it back before deleting the new one, since an
// object still selected in a device context must not be deleted.
PLATFORM_API HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
PLATFORM_API BOOL WINAPI DeleteObject(HGDIOBJ object);
PLATFORM_API HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT type);
PLATFORM_API HGDIOBJ WINAPI GetStockObject(int index);
// bytes limits what is written. For a DIB section, 84 bytes ask for the full DIBSECTION and 24 for
// its BITMAP part.
PLATFORM_API int WINAPI GetObjectA(HGDIOBJ object, int bytes, LPVOID out);
PLATFORM_API HBRUSH WINAPI CreateSolidBrush(COLORREF color);
// With no section given, the pixel memory behind *bits belongs to the bitmap and goes away with
// DeleteObject.
PLATFORM_API HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                             HANDLE section, DWORD offset);
PLATFORM_API int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);
PLATFORM_API HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
PLATFORM_API HRGN WINAPI ExtCreateRegion(const XFORM* transform, DWORD bytes, const RGNDATA* data);
// destination must already be a region; its old shape is replaced. It may be the same handle as a
// source, which lets a region be built up step by step.
PLATFORM_API int WINAPI CombineRgn(HRGN destination, HRGN first, HRGN second, int mode);
// Without a buffer: the bytes needed. With one: the bytes given, or 0 when too few.
PLATFORM_API DWORD WINAPI GetRegionData(HRGN region, DWORD bytes, RGNDATA* data);
PLATFORM_API BOOL WINAPI FillRgn(HDC dc, HRGN region, HBRUSH brush);
// Drawing may be batched. Flush before touching DIB section pixels directly, or earlier drawing
// may land on top of them.
PLATFORM_API BOOL WINAPI GdiFlush(void);
PLATFORM_API int WINAPI ExtEscape(HDC dc, int escape, int inBytes, LPCSTR in, int outBytes, LPSTR out);

// --- Pixel formats (gdi32) ---------------------------------------------------------------
// As on Windows, these forward to the OpenGL front library (opengl32), which
// asks the installable driver. They answer 0 or FALSE when it cannot be loaded.

#define PFD_TYPE_RGBA 0
#define PFD_TYPE_COLORINDEX 1
#define PFD_MAIN_PLANE 0

#define PFD_DOUBLEBUFFER 0x00000001u
#define PFD_STEREO 0x00000002u
#define PFD_DRAW_TO_WINDOW 0x00000004u
#define PFD_DRAW_TO_BITMAP 0x00000008u
#define PFD_SUPPORT_GDI 0x00000010u
#define PFD_SUPPORT_OPENGL 0x00000020u
#define PFD_GENERIC_FORMAT 0x00000040u
#define PFD_NEED_PALETTE 0x00000080u
#define PFD_NEED_SYSTEM_PALETTE 0x00000100u
#define PFD_SWAP_EXCHANGE 0x00000200u
#define PFD_SWAP_COPY 0x00000400u
#define PFD_SWAP_LAYER_BUFFERS 0x00000800u
#define PFD_GENERIC_ACCELERATED 0x00001000u
#define PFD_DEPTH_DONTCARE 0x20000000u
#define PFD_DOUBLEBUFFER_DONTCARE 0x40000000u
#define PFD_STEREO_DONTCARE 0x80000000u

// Pixel format numbers start at 1, so 0 is free to mean failure.
PLATFORM_API int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor);
PLATFORM_API BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
PLATFORM_API int WINAPI GetPixelFormat(HDC dc);
// The return value is the highest format number, not just success: calling with format 1 tells a
// caller how far to loop.
PLATFORM_API int WINAPI DescribePixelFormat(HDC dc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor);
PLATFORM_API BOOL WINAPI SwapBuffers(HDC dc);

// --- Files and devices -----------------------------------------------------------------
// CreateFileA opens devices only (no file system is modelled).

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define OPEN_EXISTING 3u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u

struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

// Failure is INVALID_HANDLE_VALUE, all bits set, while OpenProcess fails with null. A null test
// would take a failed open for a handle.
PLATFORM_API HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                                       DWORD flags, HANDLE templateFile);
PLATFORM_API BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inBytes, LPVOID out,
                                         DWORD outBytes, LPDWORD returned, LPOVERLAPPED overlapped);

// --- COM -------------------------------------------------------------------------------

typedef LONG HRESULT;
typedef uint32_t ULONG;
typedef uintptr_t FLATPTR;
typedef RECT* LPRECT;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
// An interface is identified by comparing all 16 bytes, 4 + 2 + 2 + 8, so the structure must stay
// free of padding.
typedef GUID IID;
typedef const IID& REFIID;

#define S_OK 0
// The cast makes the top bit a sign: failures are negative and S_OK is 0, which is why callers can
// test for less than zero.
#define E_NOTIMPL static_cast<HRESULT>(0x80004001u)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)

// COM interfaces are structs whose only member is the pointer to a table of
// stdcall methods taking the object first: the methods in declared order.
struct IUnknown {
    // Keep these three first and in this order, with no virtual destructor: it would add table
    // entries and shift each derived method. A successful QueryInterface adds a reference that the
    // caller must Release.
    virtual HRESULT WINAPI QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG WINAPI AddRef() = 0;
    virtual ULONG WINAPI Release() = 0;
};

// --- DirectDraw --------------------------------------------------------------------------

struct IDirectDraw;
struct IDirectDrawSurface;
struct IDirectDrawClipper;
struct IDirectDrawPalette;
typedef IDirectDraw* LPDIRECTDRAW;
typedef IDirectDrawSurface* LPDIRECTDRAWSURFACE;
typedef IDirectDrawClipper* LPDIRECTDRAWCLIPPER;
typedef IDirectDrawPalette* LPDIRECTDRAWPALETTE;

// Joins the DirectDraw error prefix and a decimal code: 430 is 0x1AE, so DDERR_WASSTILLDRAWING is
// 0x887601AE, negative as an HRESULT.
#define MAKE_DDHRESULT(code) static_cast<HRESULT>(0x88760000u | (code))

#define DD_OK 0
#define DDERR_ALREADYINITIALIZED MAKE_DDHRESULT(5)
// Some names share general COM values. A switch with both DDERR_GENERIC and E_FAIL as cases would
// not compile.
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDCAPS MAKE_DDHRESULT(100)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(145)
#define DDERR_INVALIDRECT MAKE_DDHRESULT(150)
#define DDERR_NOCLIPLIST MAKE_DDHRESULT(205)
#define DDERR_NOCOOPERATIVELEVELSET MAKE_DDHRESULT(212)
#define DDERR_NOSTRETCHHW MAKE_DDHRESULT(310)
#define DDERR_NOZBUFFERHW MAKE_DDHRESULT(340)
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_OUTOFVIDEOMEMORY MAKE_DDHRESULT(380)
// A surface still being drawn by the chip; the driver locks again on it.
#define DDERR_WASSTILLDRAWING MAKE_DDHRESULT(430)
#define DDERR_SURFACELOST MAKE_DDHRESULT(450)
#define DDERR_TOOBIGSIZE MAKE_DDHRESULT(480)
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_INVALIDDIRECTDRAWGUID MAKE_DDHRESULT(561)
#define DDERR_PRIMARYSURFACEALREADYEXISTS MAKE_DDHRESULT(564)
#define DDERR_REGIONTOOSMALL MAKE_DDHRESULT(566)
#define DDERR_CLIPPERISUSINGHWND MAKE_DDHRESULT(567)
#define DDERR_NOCLIPPERATTACHED MAKE_DDHRESULT(568)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(584)
#define DDERR_WRONGMODE MAKE_DDHRESULT(587)

// SetCooperativeLevel
#define DDSCL_FULLSCREEN 0x00000001u
#define DDSCL_ALLOWREBOOT 0x00000002u
#define DDSCL_NOWINDOWCHANGES 0x00000004u
#define DDSCL_NORMAL 0x00000008u
#define DDSCL_EXCLUSIVE 0x00000010u

// DDSCAPS.dwCaps
#define DDSCAPS_3DDEVICE 0x00002000u
#define DDSCAPS_FRONTBUFFER 0x00000020u
#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u
#define DDSCAPS_TEXTURE 0x00001000u
#define DDSCAPS_VIDEOMEMORY 0x00004000u
#define DDSCAPS_VISIBLE 0x00008000u
#define DDSCAPS_ZBUFFER 0x00020000u
#define DDSCAPS_LOCALVIDMEM 0x10000000u
#define DDSCAPS_NONLOCALVIDMEM 0x20000000u

// DDSURFACEDESC.dwFlags
#define DDSD_CAPS 0x00000001u
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_BACKBUFFERCOUNT 0x00000020u
#define DDSD_ZBUFFERBITDEPTH 0x00000040u
#define DDSD_ALPHABITDEPTH 0x00000080u
#define DDSD_LPSURFACE 0x00000800u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_REFRESHRATE 0x00040000u

// DDPIXELFORMAT.dwFlags
#define DDPF_ALPHAPIXELS 0x00000001u
#define DDPF_PALETTEINDEXED8 0x00000020u
#define DDPF_RGB 0x00000040u
#define DDPF_ZBUFFER 0x00000400u

// Lock
#define DDLOCK_SURFACEMEMORYPTR 0x00000000u
// Not interchangeable with DDBLT_WAIT, which has the value 0x01000000. DDLOCK_SURFACEMEMORYPTR is
// 0 and cannot be tested with a mask.
#define DDLOCK_WAIT 0x00000001u
#define DDLOCK_READONLY 0x00000010u
#define DDLOCK_WRITEONLY 0x00000020u

// Blt
#define DDBLT_ASYNC 0x00000200u
#define DDBLT_COLORFILL 0x00000400u
#define DDBLT_WAIT 0x01000000u
#define DDBLT_DEPTHFILL 0x02000000u

// DDCAPS.dwCaps, dwCaps2
#define DDCAPS_3D 0x00000001u
#define DDCAPS_BLT 0x00000040u
#define DDCAPS_BLTCOLORFILL 0x04000000u
#define DDCAPS_BLTDEPTHFILL 0x10000000u
#define DDCAPS_ZBLTS 0x00800000u
#define DDCAPS2_NONLOCALVIDMEM 0x00000200u

// Depths in DDCAPS.dwZBufferBitDepths
#define DDBD_16 0x00000400u
// The bits fall as depth grows: 16 is 0x400, 24 is 0x200, 32 is 0x100. A display offering 16 and
// 32 reports 0x500; do not compare the values as if they were depths.
#define DDBD_24 0x00000200u
#define DDBD_32 0x00000100u

struct DDSCAPS {
    DWORD dwCaps;
};
static_assert(sizeof(DDSCAPS) == 4, "DDSCAPS layout");
typedef DDSCAPS* LPDDSCAPS;

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};
typedef DDCOLORKEY* LPDDCOLORKEY;

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    // dwFlags decides the reading: DDPF_RGB makes this the bits per pixel and gives the masks
    // meaning, DDPF_ZBUFFER makes it the depth of a Z-buffer.
    union {
        DWORD dwRGBBitCount;
        DWORD dwZBufferBitDepth;
    };
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT layout");
typedef DDPIXELFORMAT* LPDDPIXELFORMAT;

struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    // Height comes before width, unlike most argument lists in this header.
    DWORD dwHeight;
    DWORD dwWidth;
    // Step rows by this, not by width times pixel size. At 16 bits with a pitch of 1536, pixel (3,
    // 2) is at 2 * 1536 + 3 * 2 = 3078 bytes from lpSurface.
    LONG lPitch;
    DWORD dwBackBufferCount;
    union {
        DWORD dwMipMapCount;
        DWORD dwZBufferBitDepth;
        DWORD dwRefreshRate;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
static_assert(sizeof(DDSURFACEDESC) == 108, "DDSURFACEDESC layout");
// Nine 4-byte fields precede it. The four colour keys after it fill bytes 40 to 71, which puts the
// pixel format at 72.
static_assert(offsetof(DDSURFACEDESC, lpSurface) == 36, "DDSURFACEDESC layout");
static_assert(offsetof(DDSURFACEDESC, ddpfPixelFormat) == 72, "DDSURFACEDESC layout");
typedef DDSURFACEDESC* LPDDSURFACEDESC;

// The capabilities block as DirectX 5 lays it out (364 bytes).
struct DDCAPS {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCKeyCaps;
    DWORD dwFXCaps;
    DWORD dwFXAlphaCaps;
    DWORD dwPalCaps;
    DWORD dwSVCaps;
    DWORD dwAlphaBltConstBitDepths;
    DWORD dwAlphaBltPixelBitDepths;
    DWORD dwAlphaBltSurfaceBitDepths;
    DWORD dwAlphaOverlayConstBitDepths;
    DWORD dwAlphaOverlayPixelBitDepths;
    DWORD dwAlphaOverlaySurfaceBitDepths;
    DWORD dwZBufferBitDepths;
    DWORD dwVidMemTotal;
    DWORD dwVidMemFree;
    DWORD dwMaxVisibleOverlays;
    DWORD dwCurrVisibleOverlays;
    DWORD dwNumFourCCCodes;
    DWORD dwAlignBoundarySrc;
    DWORD dwAlignSizeSrc;
    DWORD dwAlignBoundaryDest;
    DWORD dwAlignSizeDest;
    DWORD dwAlignStrideAlign;
    // One bit for each of 256 raster operations. Operation 0xCC is 204, which is word 6, bit 12.
    DWORD dwRops[8];
    DDSCAPS ddsCaps;
    DWORD dwMinOverlayStretch;
    DWORD dwMaxOverlayStretch;
    DWORD dwMinLiveVideoStretch;
    DWORD dwMaxLiveVideoStretch;
    DWORD dwMinHwCodecStretch;
    DWORD dwMaxHwCodecStretch;
    DWORD dwReserved1;
    DWORD dwReserved2;
    DWORD dwReserved3;
    DWORD dwSVBCaps;
    DWORD dwSVBCKeyCaps;
    DWORD dwSVBFXCaps;
    DWORD dwSVBRops[8];
    DWORD dwVSBCaps;
    DWORD dwVSBCKeyCaps;
    DWORD dwVSBFXCaps;
    DWORD dwVSBRops[8];
    DWORD dwSSBCaps;
    DWORD dwSSBCKeyCaps;
    DWORD dwSSBFXCaps;
    DWORD dwSSBRops[8];
    DWORD dwMaxVideoPorts;
    DWORD dwCurrVideoPorts;
    DWORD dwSVBCaps2;
    DWORD dwNLVBCaps;
    DWORD dwNLVBCaps2;
    DWORD dwNLVBCKeyCaps;
    DWORD dwNLVBFXCaps;
    DWORD dwNLVBRops[8];
};
static_assert(sizeof(DDCAPS) == 364, "DDCAPS layout");
static_assert(offsetof(DDCAPS, dwCaps2) == 8, "DDCAPS layout");
static_assert(offsetof(DDCAPS, ddsCaps) == 132, "DDCAPS layout");
typedef DDCAPS* LPDDCAPS;

struct DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    DWORD dwZDestConst;
    DWORD dwZSrcConstBitDepth;
    DWORD dwZSrcConst;
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    DWORD dwAlphaDestConst;
    DWORD dwAlphaSrcConstBitDepth;
    DWORD dwAlphaSrcConst;
    // One word under three names: DDBLT_COLORFILL reads it as a raw pixel in the surface's format,
    // not a COLORREF, and DDBLT_DEPTHFILL as a depth.
    union {
        DWORD dwFillColor;
        DWORD dwFillDepth;
        DWORD dwFillPixel;
    };
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};
static_assert(sizeof(DDBLTFX) == 100, "DDBLTFX layout");
static_assert(offsetof(DDBLTFX, dwFillColor) == 80, "DDBLTFX layout");
typedef DDBLTFX* LPDDBLTFX;

struct PALETTEENTRY {
    // Red comes first, the reverse of RGBQUAD, so a palette cannot be copied byte for byte into a
    // DIB colour table.
    BYTE peRed, peGreen, peBlue, peFlags;
};
typedef PALETTEENTRY* LPPALETTEENTRY;
// Left undefined: these types appear just as pointers in methods that must exist to hold their
// place in the tables.
struct DDBLTBATCH;
struct DDOVERLAYFX;
typedef DDBLTBATCH* LPDDBLTBATCH;
typedef DDOVERLAYFX* LPDDOVERLAYFX;
typedef HRESULT(WINAPI* LPDDENUMMODESCALLBACK)(LPDDSURFACEDESC, LPVOID);
typedef HRESULT(WINAPI* LPDDENUMSURFACESCALLBACK)(LPDIRECTDRAWSURFACE, LPDDSURFACEDESC, LPVOID);

struct IDirectDraw : IUnknown {
    // The first slot after IUnknown's three. The order from here is the binary contract:
    // CreateSurface is slot 6, byte 24 of the table.
    virtual HRESULT WINAPI Compact() = 0;
    virtual HRESULT WINAPI CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) = 0;
    virtual HRESULT WINAPI CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE* palette,
                                         IUnknown* outer) = 0;
    virtual HRESULT WINAPI CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface, IUnknown* outer) = 0;
    virtual HRESULT WINAPI DuplicateSurface(LPDIRECTDRAWSURFACE surface, LPDIRECTDRAWSURFACE* duplicate) = 0;
    virtual HRESULT WINAPI EnumDisplayModes(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                                            LPDDENUMMODESCALLBACK callback) = 0;
    virtual HRESULT WINAPI EnumSurfaces(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                                        LPDDENUMSURFACESCALLBACK callback) = 0;
    virtual HRESULT WINAPI FlipToGDISurface() = 0;
    // Either block may be null; each given one needs dwSize = sizeof(DDCAPS).
    virtual HRESULT WINAPI GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) = 0;
    virtual HRESULT WINAPI GetDisplayMode(LPDDSURFACEDESC desc) = 0;
    virtual HRESULT WINAPI GetFourCCCodes(LPDWORD count, LPDWORD codes) = 0;
    virtual HRESULT WINAPI GetGDISurface(LPDIRECTDRAWSURFACE* surface) = 0;
    virtual HRESULT WINAPI GetMonitorFrequency(LPDWORD frequency) = 0;
    virtual HRESULT WINAPI GetScanLine(LPDWORD line) = 0;
    virtual HRESULT WINAPI GetVerticalBlankStatus(LPBOOL inBlank) = 0;
    virtual HRESULT WINAPI Initialize(GUID* device) = 0;
    virtual HRESULT WINAPI RestoreDisplayMode() = 0;
    virtual HRESULT WINAPI SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT WINAPI SetDisplayMode(DWORD width, DWORD height, DWORD bits) = 0;
    virtual HRESULT WINAPI WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
};

struct IDirectDrawSurface : IUnknown {
    virtual HRESULT WINAPI AddAttachedSurface(LPDIRECTDRAWSURFACE surface) = 0;
    virtual HRESULT WINAPI AddOverlayDirtyRect(LPRECT rect) = 0;
    // Null rectangles mean the whole surface. With a clipper attached the
    // destination is clipped to its clip list (screen coordinates).
    virtual HRESULT WINAPI Blt(LPRECT destRect, LPDIRECTDRAWSURFACE source, LPRECT sourceRect, DWORD flags,
                               LPDDBLTFX fx) = 0;
    virtual HRESULT WINAPI BltBatch(LPDDBLTBATCH batch, DWORD count, DWORD flags) = 0;
    virtual HRESULT WINAPI BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE source, LPRECT sourceRect,
                                   DWORD flags) = 0;
    virtual HRESULT WINAPI DeleteAttachedSurface(DWORD flags, LPDIRECTDRAWSURFACE surface) = 0;
    virtual HRESULT WINAPI EnumAttachedSurfaces(LPVOID context, LPDDENUMSURFACESCALLBACK callback) = 0;
    virtual HRESULT WINAPI EnumOverlayZOrders(DWORD flags, LPVOID context, LPDDENUMSURFACESCALLBACK callback) = 0;
    virtual HRESULT WINAPI Flip(LPDIRECTDRAWSURFACE target, DWORD flags) = 0;
    // The surface handed back carries a new reference, which the caller must Release.
    virtual HRESULT WINAPI GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* surface) = 0;
    virtual HRESULT WINAPI GetBltStatus(DWORD flags) = 0;
    virtual HRESULT WINAPI GetCaps(LPDDSCAPS caps) = 0;
    virtual HRESULT WINAPI GetClipper(LPDIRECTDRAWCLIPPER* clipper) = 0;
    virtual HRESULT WINAPI GetColorKey(DWORD flags, LPDDCOLORKEY key) = 0;
    // Pairs with this interface's ReleaseDC, not the GDI function of that name.
    virtual HRESULT WINAPI GetDC(HDC* dc) = 0;
    virtual HRESULT WINAPI GetFlipStatus(DWORD flags) = 0;
    virtual HRESULT WINAPI GetOverlayPosition(LPLONG x, LPLONG y) = 0;
    virtual HRESULT WINAPI GetPalette(LPDIRECTDRAWPALETTE* palette) = 0;
    virtual HRESULT WINAPI GetPixelFormat(LPDDPIXELFORMAT format) = 0;
    virtual HRESULT WINAPI GetSurfaceDesc(LPDDSURFACEDESC desc) = 0;
    virtual HRESULT WINAPI Initialize(LPDIRECTDRAW directDraw, LPDDSURFACEDESC desc) = 0;
    virtual HRESULT WINAPI IsLost() = 0;
    // Null rectangle: the whole surface. lpSurface is the rectangle's first byte.
    virtual HRESULT WINAPI Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT WINAPI ReleaseDC(HDC dc) = 0;
    // Gives a lost surface its memory back but not its picture; the contents must be drawn again.
    virtual HRESULT WINAPI Restore() = 0;
    virtual HRESULT WINAPI SetClipper(LPDIRECTDRAWCLIPPER clipper) = 0;
    virtual HRESULT WINAPI SetColorKey(DWORD flags, LPDDCOLORKEY key) = 0;
    virtual HRESULT WINAPI SetOverlayPosition(LONG x, LONG y) = 0;
    virtual HRESULT WINAPI SetPalette(LPDIRECTDRAWPALETTE palette) = 0;
    // Takes the address a Lock returned (null: a lock of the whole surface).
    virtual HRESULT WINAPI Unlock(LPVOID surfaceData) = 0;
    virtual HRESULT WINAPI UpdateOverlay(LPRECT sourceRect, LPDIRECTDRAWSURFACE dest, LPRECT destRect, DWORD flags,
                                         LPDDOVERLAYFX fx) = 0;
    virtual HRESULT WINAPI UpdateOverlayDisplay(DWORD flags) = 0;
    virtual HRESULT WINAPI UpdateOverlayZOrder(DWORD flags, LPDIRECTDRAWSURFACE reference) = 0;
};

struct IDirectDrawClipper : IUnknown {
    // rect (screen coordinates) or null limits the list. Without a buffer the
    // size needed goes to *size; a buffer smaller than that gives
    // DDERR_REGIONTOOSMALL.
    virtual HRESULT WINAPI GetClipList(LPRECT rect, RGNDATA* data, LPDWORD size) = 0;
    virtual HRESULT WINAPI GetHWnd(HWND* window) = 0;
    virtual HRESULT WINAPI Initialize(LPDIRECTDRAW directDraw, DWORD flags) = 0;
    virtual HRESULT WINAPI IsClipListChanged(BOOL* changed) = 0;
    virtual HRESULT WINAPI SetClipList(RGNDATA* data, DWORD flags) = 0;
    // Ties the list to a window's visible area, in place of a list given through SetClipList.
    virtual HRESULT WINAPI SetHWnd(DWORD flags, HWND window) = 0;
};

// The records behind a DirectDraw interface pointer: the interface record
// (the object the pointer names: its method table, then its local record),
// the object's local record, and the driver-global record of the display,
// one for all objects, whose heap list the video-memory allocator serves.
struct VIDMEM {
    DWORD dwFlags;
    // Both ends belong to the heap, so its size is fpEnd - fpStart + 1: 0x1000 to 0x1FFF is 4096
    // bytes.
    FLATPTR fpStart;  // first byte
    FLATPTR fpEnd;    // last byte
    DDSCAPS ddsCaps;  // uses the heap is closed to
    DDSCAPS ddsCapsAlt;
    void* lpHeap;
};
#define VIDMEM_ISLINEAR 0x00000001u
#define VIDMEM_ISNONLOCAL 0x00000008u

struct VIDMEMINFO {
    FLATPTR fpPrimary;
    DWORD dwFlags;
    DWORD dwDisplayWidth;
    DWORD dwDisplayHeight;
    LONG lDisplayPitch;
    DDPIXELFORMAT ddpfDisplay;
    DWORD dwOffscreenAlign;
    DWORD dwOverlayAlign;
    DWORD dwTextureAlign;
    DWORD dwZBufferAlign;
    DWORD dwAlphaAlign;
    // The length of pvmList. Heap numbers passed to DDHAL32_VidMemAlloc index that array, so they
    // run from 0 to this minus 1.
    DWORD dwNumHeaps;
    VIDMEM* pvmList;
};

struct DDRAWI_DIRECTDRAW_GBL {
    DWORD dwRefCnt;
    DWORD dwFlags;
    VIDMEMINFO vmiData;
};

struct DDRAWI_DIRECTDRAW_LCL {
    DWORD lpDDMore;
    // The middle of the chain from an interface pointer to the heaps: lpLcl, then lpGbl, then
    // vmiData.pvmList.
    DDRAWI_DIRECTDRAW_GBL* lpGbl;
    DWORD dwUnused0;
    DWORD dwLocalFlags;
    DWORD dwLocalRefCnt;
    DWORD dwProcessId;
};

// What an IDirectDraw pointer points at.
struct DDRAWI_DIRECTDRAW_INT {
    // Must stay first: a C++ object with virtual methods and no other base keeps its table pointer
    // at byte 0, which is what makes the cast from IDirectDraw work.
    void* lpVtbl;
    DDRAWI_DIRECTDRAW_LCL* lpLcl;
    DDRAWI_DIRECTDRAW_INT* lpLink;
    DWORD dwIntRefCnt;
};

// device: null for the primary display.
PLATFORM_API HRESULT WINAPI DirectDrawCreate(GUID* device, LPDIRECTDRAW* directDraw, IUnknown* outer);

// The video-memory heaps of a display: a block of width x height bytes from
// heap number heap of the driver-global record's list, its linear address,
// or 0 when the heap has no room (or the heap or record is unknown).
PLATFORM_API FLATPTR WINAPI DDHAL32_VidMemAlloc(DDRAWI_DIRECTDRAW_GBL* driverData, int heap, DWORD width,
                                                DWORD height);
// Takes the number of the heap that the block came from along with the address DDHAL32_VidMemAlloc
// returned, so callers must keep both.
PLATFORM_API void WINAPI DDHAL32_VidMemFree(DDRAWI_DIRECTDRAW_GBL* driverData, int heap, FLATPTR address);
