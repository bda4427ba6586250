// Steering and observation of the platform stand-ins, for tests and tools.
// Driver code never includes this header.
#pragma once

#include "platform/win32/win32.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CoravelDevice;

namespace platform {

// --- Registry -------------------------------------------------------------------
// Paths are backslash-separated below a root key ("Display\\Settings").
void RegistryClear();
void RegistrySetString(HKEY root, const std::string& path, const std::string& name, const std::string& value);
void RegistrySetDword(HKEY root, const std::string& path, const std::string& name, uint32_t value);
// Raw data of any type, stored as given (no terminating zero added).
void RegistrySetBinary(HKEY root, const std::string& path, const std::string& name, uint32_t type, const void* data,
                       uint32_t size);
void RegistryCreateKey(HKEY root, const std::string& path);
int RegistryOpenKeyCount();

// --- Processor ------------------------------------------------------------------
// Overrides the EDX word of CPUID leaf 1; ClearCpuidEdx returns to the real one.
void SetCpuidEdx(uint32_t edx);
void ClearCpuidEdx();

// --- Global memory --------------------------------------------------------------
// The nth GlobalAlloc from now (1 = the next one) returns null; 0 disarms.
void FailGlobalAllocAfter(int nth);
int LiveGlobalBlocks();
uint64_t GlobalAllocCount();

// --- Kernel ---------------------------------------------------------------------
// Called with the requested time at every Sleep, on the sleeping thread.
void SetSleepHook(std::function<void(DWORD)> hook);
// The result UnhookWindowsHookEx gives from now on (TRUE by default).
void SetUnhookResult(BOOL result);
int UnhookCallCount();
int LiveMutexCount();
// Mutexes some thread holds right now.
int OwnedMutexCount();
int AllocatedTlsIndexCount();

// --- Loader ---------------------------------------------------------------------
// Directory LoadLibraryA searches; by default the directory of the running program.
void SetLibraryDirectory(const std::string& directory);

// --- Windows --------------------------------------------------------------------
// A message for a window owned by another thread waits in that thread's queue
// until the owner calls PumpMessages; on the owner thread it is delivered at once.

// Delivers every message waiting for the calling thread's windows, oldest
// first, including those queued meanwhile; returns how many ran.
int PumpMessages();
// Sends a message through the window's current procedure (queued when the
// caller does not own the window, and then 0 is returned).
LRESULT SendWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Moves the keyboard focus: WM_KILLFOCUS (wParam = the new window) to the old
// focus window, then WM_SETFOCUS (wParam = the old window) to the new one.
// Null takes the focus away. Returns the old focus window; nothing is sent
// when the focus does not change.
HWND SetFocusWindow(HWND window);
HWND FocusWindow();
// Makes the window the foreground window (GetForegroundWindow) and raises it
// to the top of its siblings; null leaves no foreground window.
BOOL SetForegroundWindowTo(HWND window);
// Shows or hides a window; WM_WINDOWPOSCHANGED (SWP_SHOWWINDOW or
// SWP_HIDEWINDOW) when the visibility changes.
BOOL SetWindowVisible(HWND window, bool visible);
// The window's own visibility and those of its ancestors.
bool WindowVisible(HWND window);
// Places the window among its siblings just below insertAfter (a sibling),
// or at the top (PLATFORM_HWND_TOP) or bottom (PLATFORM_HWND_BOTTOM);
// WM_WINDOWPOSCHANGED when its place changes.
#define PLATFORM_HWND_TOP (reinterpret_cast<HWND>(static_cast<uintptr_t>(0)))
#define PLATFORM_HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<uintptr_t>(1)))
BOOL SetWindowZOrder(HWND window, HWND insertAfter);
// Top-level windows (not WS_CHILD), topmost first.
std::vector<HWND> TopLevelWindows();
// The visible part of a window's client area, in screen coordinates, as a
// region's rectangles: clipped to its ancestors' client areas and the screen,
// less the visible windows above it (siblings above it and above each of its
// ancestors). Empty for a window that is hidden or has a hidden ancestor.
// False when the handle names no window.
bool VisibleClientRects(HWND window, std::vector<RECT>* rects);
// The thread that created the window; 0 for none.
DWORD WindowThread(HWND window);
// The screen size GetSystemMetrics reports (1024 x 768 at start); the display
// stand-in sets it at each mode change, before the broadcast.
void SetScreenSize(int width, int height);
// Sends WM_DISPLAYCHANGE (wParam = bits, lParam = MAKELPARAM(width, height)) to
// every top-level window, topmost first. Does not change the screen size.
// Window procedures run inside it (on their owner thread), so call it holding
// no lock they may need.
void BroadcastDisplayChange(int bits, int width, int height);

struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    DWORD thread;
};
// MessageBoxA records its arguments and returns at once, as if its default
// button were pressed, or with the result set here (0 returns to that).
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();
void SetMessageBoxResult(int result);

// --- GDI ------------------------------------------------------------------------
// Printer and metafile device contexts, which GDI would make from a device
// name or a file. They draw and record nothing; DeleteDC ends them.
HDC CreatePrinterDC();
HDC CreateMetafileDC();
HDC CreateEnhMetafileDC();

// --- OpenGL front library -----------------------------------------------------------
// The driver opengl32 loads at its first call that needs one ("Pontrel"
// unless set before then). A load that failed is tried again at the next call.
void SetFrontLibraryDriverName(const std::string& name);
std::string FrontLibraryDriverName();
// Every block the driver handed to the front library's table-change callback
// on the calling thread, oldest first. The callback records through
// RecordFrontLibraryTable.
std::vector<const void*> FrontLibraryTableLog();
void ClearFrontLibraryTableLog();
void RecordFrontLibraryTable(const void* block);
// The block DrvSetContext returned at this thread's last make-current
// through the front library (the context's own Dispatch block); null once
// the thread has nothing current.
const void* FrontLibraryContextTable();
void RecordFrontLibraryContextTable(const void* block);

// --- Display --------------------------------------------------------------------
// The screen image is the primary surface in the chip's video memory. At
// start: 1024 x 768 at 16 bits per pixel (5:6:5).
struct DisplayMode {
    int width;
    int height;
    int bits;
    uint32_t red, green, blue;  // channel masks; 0 at 8 bits per pixel
};
DisplayMode CurrentDisplayMode();
// Changes the mode (8, 16 (5:6:5), 15 (16 bits at 5:5:5), 24 or 32 bits; rows of at most 8,192 bytes and at
// most 1,024 rows; false otherwise): clears the screen, loses every
// DirectDraw surface, calls SetScreenSize and then BroadcastDisplayChange.
// The current mode again changes nothing.
bool SetDisplayMode(int width, int height, int bits);

// The screen as 0x00RRGGBB pixels, rows top-down.
struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
ScreenImage ReadScreen();
// The screen as a binary PPM file.
bool WriteScreenImage(const std::string& path);

// --- DirectDraw -----------------------------------------------------------------
// Heap 0: local video memory; heap 1: AGP memory. A budget is the most bytes
// the heap may have in use at once; new surfaces and blocks beyond it fail.
void SetVideoMemoryBudget(int heap, uint32_t bytes);
// No new block in any heap from now on; blocks in use stay.
void ExhaustVideoMemory();
// Every heap's whole size again.
void RestoreVideoMemory();
uint32_t VideoMemoryInUse(int heap);
// Whether the display has AGP memory: DDCAPS2_NONLOCALVIDMEM and heap 1
// (on by default).
void SetNonLocalVideoMemory(bool present);
void FailDirectDrawCreate(bool fail);
// Every surface is lost, as when another program takes the display; the
// mode stays, so Restore succeeds.
void LoseDirectDrawSurfaces();
int LiveDirectDrawObjects();
// Injected faults: the next count Lock (or Restore) calls of any surface
// answer the error; 0 disarms. GrowNextClipListFetch makes the next clip-list
// fetch with a buffer find one rectangle more than the size query reported
// (DDERR_REGIONTOOSMALL with the larger size), as when a window moves between
// the two calls.
void FailSurfaceLocks(HRESULT error, int count);
void FailSurfaceRestores(HRESULT error, int count);
void GrowNextClipListFetch();
int LiveDirectDrawSurfaces();

// --- Display driver ---------------------------------------------------------------
enum class EscapeFault {
    None,
    Refuse,      // ExtEscape returns 0 and writes nothing
    ZeroOutput,  // ExtEscape returns 1 with zero output words
};
void SetDisplayEscapeFault(uint32_t subFunction, EscapeFault fault);
struct DisplayEscapeCall {
    HDC dc;
    int escape;
    uint32_t subFunction;  // word 0 of the input; 0 without one
    int inBytes;
    int outBytes;
    HWND window;  // word 9 of a sub-function 102 record
    int result;
};
std::vector<DisplayEscapeCall> DisplayEscapeCalls();
void ClearDisplayEscapeCalls();
// The FIFO capacity sub-function 108 reports (HelvarFifoEntries by default).
void SetShadowFifoCapacity(uint32_t entries);
// The record sub-function 102 hands out: lock word, owner process id, the
// FIFO level word's address, the tag counter's address.
void* DisplayDriverSharedRecord();
volatile uint32_t* DisplayStatusShadow();

// --- Virtual device -----------------------------------------------------------------
struct VxdCall {
    enum Kind { Open, Request, Close } kind;
    HANDLE handle;     // INVALID_HANDLE_VALUE for a failed open
    std::string name;  // Open
    DWORD flags;       // Open
    DWORD code;        // Request
    DWORD input;       // Request: the first input word
    DWORD output;      // Request: the answer
    BOOL result;
};
std::vector<VxdCall> VxdLog();
void ClearVxdLog();
void FailVxdOpen(bool fail);
void FailVxdRequests(bool fail);
int OpenVxdHandles();

// --- The Helvar chip ------------------------------------------------------------------
// Offsets are from the aperture base (platform/helvar/helvar_model.h).
uint8_t* ChipApertureBase();
uint8_t* ChipAgpMemory();
struct ChipRegisterAccess {
    bool write;
    uint32_t offset;
    uint32_t value;
};
// Reads and writes of the register window, port windows' reads included.
std::vector<ChipRegisterAccess> ChipRegisterLog();
struct ChipPortWrite {
    uint32_t offset;
    uint32_t value;
};
// Words written to the command and vertex windows and to offset 0, in order.
std::vector<ChipPortWrite> ChipPortStream();
struct IoPortAccess {
    bool write;
    uint16_t port;
    uint32_t value;
};
std::vector<IoPortAccess> IoPortLog();
void ClearChipLogs();
// The three logs above record only from RecordChipLogs(true) until
// RecordChipLogs(false) or ResetChipModel, so that a long run keeps no
// history; what was recorded stays until cleared.
void RecordChipLogs(bool record);
// Everything back to the start: logs (not recording), registers, the bridge, the stream
// register file, the sync, protocol-error and full-FIFO write counts, the FIFO (queued words
// are dropped), drain rate and tag delay 0, no status override, status
// shadow words 0 and 1 at the idle status and 0, and every view written
// back and closed.
void ResetChipModel();
// A register's value, without a log entry (the status register: the status
// it shows now, without a tick).
uint32_t ChipRegister(uint32_t offset);
void SetChipRegister(uint32_t offset, uint32_t value);
// Forces the status register's value (and status shadow word 0) until
// ClearChipStatusOverride, which shows the FIFO's real state again.
void SetChipStatus(uint32_t value);
void ClearChipStatusOverride();
// The chip's consumption of the command stream (platform/helvar/helvar_model.h):
// the stream register file (index 0..255; 0 beyond) and the number of
// PipelineSyncCommand words consumed.
uint32_t ChipStreamRegister(uint32_t index);
uint32_t ChipPipelineSyncs();
// Protocol errors the chip found in the stream (each also reported on
// stderr): unknown command words, vertex commands whose count or state
// does not fit, misplaced strip pair words, vertices outside the chip's
// coordinate range.
uint32_t ChipProtocolErrors();
// Words written to a full FIFO, which held the writer until the chip took
// the oldest: a driver that reserves room writes none.
uint32_t ChipFullFifoWrites();
// Words the chip consumes per tick (a status read or a Sleep); 0, the
// default, consumes each word as it is written and whatever is queued now.
void SetChipDrainRate(uint32_t wordsPerTick);
// false: the chip decodes the stream as ever but draws nothing, so a
// benchmark sees the driver's cost alone; ResetChipModel turns it back on.
void SetChipDrawing(bool drawing);
// Ticks between the chip reaching a tag and the tag showing in the shadow.
void SetChipTagDelay(uint32_t ticks);
// A sync point of the linear views: the views' writes go to video memory,
// then the views show video memory again.
void SyncChipViews();
// The host bridge's configuration registers (bus 0, device 0, function 0).
uint32_t BridgeConfigRegister(uint32_t reg);
void SetBridgeConfigRegister(uint32_t reg, uint32_t value);

// --- The Coravel device (libcoravel, platform/coravel/coravel_model.h) ---------------
// Every call on every device since the start or the last clear, oldest
// first: the slot (-1 for crvOpen), the operation's name, its arguments as
// 32-bit words, its result, and why it was refused ("" when it was not).
struct CoravelCall {
    int slot;
    std::string name;
    std::vector<uint32_t> args;
    int32_t result;
    std::string refusal;
};
const std::vector<CoravelCall>& CoravelCalls();
void ClearCoravelCalls();
// The device crvOpen handed out last (null before the first), and its state.
CoravelDevice* CoravelLastDevice();
struct CoravelDeviceView {
    bool opened;      // OpenWindowed or OpenFullScreen succeeded
    bool closed;
    bool fullScreen;
    bool inScene;
    int32_t mode;     // full-screen mode number, 0 windowed
    int32_t width;
    int32_t height;
    int32_t buffers;  // 0 before CreateBuffers, else 2 or 3
    uint32_t flips;
};
CoravelDeviceView CoravelView();
// The last device's render state table (0 for numbers of 64 or more).
uint32_t CoravelState(uint32_t number);
// The last device's pixels (0x00RRGGBB, rows from the top), width x height
// words; empty before CreateBuffers.
std::vector<uint32_t> CoravelPresentedImage();
std::vector<uint32_t> CoravelBackBuffer();
std::vector<float> CoravelDepthBuffer();
// The display's gamma ramp (256 words, red 16-23, green 8-15, blue 0-7).
std::vector<uint32_t> CoravelGammaRamp();
// The nth call from now of the operation in the slot (1 = the next) fails
// without effect; 0 disarms. crvOpen returns the result set here (0 opens).
void SetCoravelFailure(int slot, uint32_t nth);
void SetCoravelOpenResult(int32_t result);
// A texture of the last device as stored: its format word, kind, size,
// levels and the bytes of every level (exists false for an unknown handle).
struct CoravelTextureView {
    bool exists;
    uint32_t format;
    uint32_t kind;
    int32_t width;
    int32_t height;
    int32_t levels;
    std::vector<uint8_t> texels;
};
CoravelTextureView CoravelTexture(uint32_t texture);
// The entries of one of the last device's palettes (empty when unknown).
std::vector<uint32_t> CoravelPalette(uint32_t palette);
// Bytes all textures of a device may take; and what they take now.
void SetCoravelTextureMemory(uint32_t bytes);
uint32_t CoravelTextureMemoryUsed();
// The highest index DrawIndexedPrimitive accepts is one below this.
void SetCoravelIndexLimit(uint32_t limit);
// Devices opened from now start with the hostile defaults.
void SetCoravelHostileDefaults(bool hostile);

}  // namespace platform
