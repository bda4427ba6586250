// The window manager: windows with a class name, a place on the screen, an
// owner thread, a place in the Z-order, a visibility and a window procedure;
// focus, foreground, screen metrics and message boxes.
//
// Delivery: every message goes to the window's current procedure (the one
// GetWindowLongA(GWL_WNDPROC) reads at the moment it runs) on the window's
// owner thread, the thread that created it. When the sender is the owner
// thread the procedure runs at once, inside the call that sent it, as
// SendMessage does. Otherwise the message is queued for the owner thread and
// runs when that thread calls platform::PumpMessages(); the sender does not
// wait, and gets 0 as the result. Queued messages keep their order. A queued
// message for a window destroyed meanwhile is dropped, except WM_DESTROY
// itself, which runs through the procedure the window had when it was
// destroyed. No lock is held while a procedure runs, so procedures may call
// back into the window manager.
//
// Messages sent: WM_DESTROY by DestroyWindow (to the window, then to its
// descendants, while they are still windows); WM_WINDOWPOSCHANGED when
// MoveWindow changes the position or size, when the visibility changes, and
// when the place in the Z-order changes (never when nothing changed);
// WM_KILLFOCUS and WM_SETFOCUS when the focus moves; WM_DISPLAYCHANGE from
// platform::BroadcastDisplayChange to the top-level windows. Nothing else
// (no WM_CREATE, WM_SIZE, WM_MOVE, WM_PAINT, activation or non-client
// messages).
//
// Where this differs from Windows:
// - There are no window classes to register: any class name is accepted
//   (an atom is kept as "#<number>"), and every window starts with
//   DefWindowProcA as its procedure, which does nothing and returns 0.
// - The client area is the whole window (no frame, caption or menu): client
//   and window rectangles have the same size and the same screen origin.
// - x, y are screen coordinates, except for a WS_CHILD window with a parent,
//   where they are relative to the parent's client area. CW_USEDEFAULT is not
//   modelled. A negative width or height is kept as 0. A window without
//   WS_VISIBLE starts hidden.
// - Top-level windows are those without WS_CHILD (a window with a parent but
//   without WS_CHILD is owned, and top-level). A new window goes to the top
//   of its siblings; the Z-order changes only through the control functions.
// - One keyboard focus and one foreground window for the whole process;
//   destroying them leaves none, without messages. Focus and foreground
//   change only through the control functions.
// - A parent that is not a window makes CreateWindowExA fail. Only the owner
//   thread may destroy a window. DestroyWindow destroys the window's children
//   and owned windows (and theirs) with it, and with them every device
//   context GetDC gave for them. Windows outlive the thread that made them.
// - Window handles come from a counter and are never reused.

#include "platform/control.h"
#include "platform/internal.h"
#include "platform/win32/win32.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Window {
    std::string className;
    std::string title;
    DWORD style;
    DWORD exStyle;
    uintptr_t parent;  // 0 for none
    LONG x, y, width, height;
    DWORD thread;
    WNDPROC procedure;
    LONG userData;
    bool visible;
    bool destroying;
};

struct QueuedMessage {
    uintptr_t window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    WNDPROC fixedProcedure;  // set when the window is gone by the time it runs
    bool hasPosition;
    WINDOWPOS position;  // lParam points at this copy when it runs
};

struct WindowTable {
    std::mutex lock;
    std::map<uintptr_t, Window> windows;
    // Every window, topmost first; only the order among siblings means anything.
    std::vector<uintptr_t> zOrder;
    std::map<DWORD, std::deque<QueuedMessage>> queues;
    uintptr_t next = 0x10000;
    uintptr_t focus = 0;
    uintptr_t foreground = 0;
    std::vector<platform::MessageBoxRecord> messageBoxes;
    int messageBoxResult = 0;
};

WindowTable& Windows() {
    static WindowTable* table = new WindowTable;
    return *table;
}

std::atomic<int> screenWidth{1024};
std::atomic<int> screenHeight{768};

uintptr_t Key(HWND handle) { return reinterpret_cast<uintptr_t>(handle); }
HWND Handle(uintptr_t key) { return reinterpret_cast<HWND>(key); }

Window* Find(WindowTable& table, uintptr_t key) {
    auto it = table.windows.find(key);
    return it == table.windows.end() ? nullptr : &it->second;
}
Window* Find(WindowTable& table, HWND handle) { return Find(table, Key(handle)); }

LONG NonNegative(int value) { return value < 0 ? 0 : value; }

bool IsChild(const Window& window) { return (window.style & WS_CHILD) && window.parent; }

// The parent for a child, 0 for a top-level window: siblings share it.
uintptr_t SiblingGroup(const Window& window) { return IsChild(window) ? window.parent : 0; }

// Screen position of a window's client origin. Call with the table lock held.
POINT ClientOrigin(WindowTable& table, const Window& window) {
    POINT origin{window.x, window.y};
    if (IsChild(window)) {
        if (Window* parent = Find(table, window.parent)) {
            POINT p = ClientOrigin(table, *parent);
            origin.x += p.x;
            origin.y += p.y;
        }
    }
    return origin;
}

RECT ScreenRect(WindowTable& table, const Window& window) {
    POINT origin = ClientOrigin(table, window);
    return RECT{origin.x, origin.y, origin.x + window.width, origin.y + window.height};
}

bool ShownWithAncestors(WindowTable& table, const Window& window) {
    for (const Window* w = &window; w;) {
        if (!w->visible) return false;
        w = IsChild(*w) ? Find(table, w->parent) : nullptr;
    }
    return true;
}

uintptr_t TopLevelAncestor(WindowTable& table, uintptr_t key) {
    for (Window* w = Find(table, key); w && IsChild(*w); w = Find(table, w->parent)) key = w->parent;
    return key;
}

std::vector<uintptr_t> Siblings(WindowTable& table, uintptr_t group) {
    std::vector<uintptr_t> list;
    for (uintptr_t key : table.zOrder)
        if (SiblingGroup(table.windows.at(key)) == group) list.push_back(key);
    return list;
}

WINDOWPOS PositionOf(const Window& window, uintptr_t key, UINT flags) {
    return WINDOWPOS{Handle(key), nullptr, window.x, window.y, window.width, window.height, flags};
}

// Sends one message as the header describes: at once on the owner thread,
// queued for it otherwise.
LRESULT Deliver(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, const WINDOWPOS* position = nullptr) {
    const DWORD self = GetCurrentThreadId();
    WindowTable& table = Windows();
    WNDPROC procedure;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        Window* window = Find(table, handle);
        if (!window) return 0;
        if (window->thread != self) {
            QueuedMessage queued{Key(handle), message, wParam, lParam, nullptr, position != nullptr, {}};
            if (position) queued.position = *position;
            if (message == WM_DESTROY) queued.fixedProcedure = window->procedure;
            table.queues[window->thread].push_back(queued);
            return 0;
        }
        procedure = window->procedure;
    }
    WINDOWPOS copy;
    if (position) {
        copy = *position;
        lParam = reinterpret_cast<LPARAM>(&copy);
    }
    return procedure ? procedure(handle, message, wParam, lParam) : 0;
}

// The window, then its children and owned windows (and theirs).
void DestroyTree(WindowTable& table, uintptr_t key, std::vector<uintptr_t>* order) {
    order->push_back(key);
    std::vector<uintptr_t> below;
    for (uintptr_t other : table.zOrder)
        if (table.windows.at(other).parent == key) below.push_back(other);
    for (uintptr_t child : below) DestroyTree(table, child, order);
}

// Changes the window's place among its siblings; fills the message to send
// when the place changed. Call with the table lock held.
bool Restack(WindowTable& table, uintptr_t key, HWND insertAfter, WINDOWPOS* position, bool* changed) {
    *changed = false;
    Window* window = Find(table, key);
    if (!window) return false;
    const uintptr_t group = SiblingGroup(*window);
    std::vector<uintptr_t> before = Siblings(table, group);
    std::vector<uintptr_t> after = before;
    after.erase(std::find(after.begin(), after.end(), key));
    size_t index;
    if (insertAfter == PLATFORM_HWND_TOP) {
        index = 0;
    } else if (insertAfter == PLATFORM_HWND_BOTTOM) {
        index = after.size();
    } else {
        if (Key(insertAfter) == key) return true;
        auto it = std::find(after.begin(), after.end(), Key(insertAfter));
        if (it == after.end()) return false;  // not a sibling
        index = static_cast<size_t>(it - after.begin()) + 1;
    }
    after.insert(after.begin() + static_cast<std::ptrdiff_t>(index), key);
    if (after == before) return true;
    // The group's slots in the global order take the new sequence.
    size_t next = 0;
    for (uintptr_t& slot : table.zOrder)
        if (SiblingGroup(table.windows.at(slot)) == group) slot = after[next++];
    *position = PositionOf(*window, key, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    position->hwndInsertAfter = index == 0 ? PLATFORM_HWND_TOP : Handle(after[index - 1]);
    *changed = true;
    return true;
}

}  // namespace

namespace platform {

bool VisibleClientRects(HWND handle, std::vector<RECT>* rects) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    rects->clear();
    Window* window = Find(table, handle);
    if (!window) return false;
    if (!ShownWithAncestors(table, *window)) return true;
    RECT area = ScreenRect(table, *window);
    auto clip = [&area](const RECT& r) {
        area.left = std::max(area.left, r.left);
        area.top = std::max(area.top, r.top);
        area.right = std::min(area.right, r.right);
        area.bottom = std::min(area.bottom, r.bottom);
    };
    clip(RECT{0, 0, screenWidth.load(), screenHeight.load()});
    std::vector<RECT> covers;
    for (uintptr_t key = Key(handle);;) {
        const Window& w = table.windows.at(key);
        const uintptr_t group = SiblingGroup(w);
        for (uintptr_t sibling : Siblings(table, group)) {
            if (sibling == key) break;
            const Window& above = table.windows.at(sibling);
            if (above.visible) covers.push_back(ScreenRect(table, above));
        }
        if (!group) break;
        key = group;
        clip(ScreenRect(table, table.windows.at(key)));
    }
    if (area.left >= area.right || area.top >= area.bottom) return true;
    *rects = detail::CombineRectLists({area}, covers, RGN_DIFF);
    return true;
}

}  // namespace platform

PLATFORM_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                         int width, int height, HWND parent, void* menu, HINSTANCE instance,
                                         LPVOID parameter) {
    (void)menu;
    (void)instance;
    (void)parameter;
    const DWORD self = GetCurrentThreadId();
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    if (parent && !Find(table, parent)) return nullptr;
    Window window;
    if (reinterpret_cast<uintptr_t>(className) < 0x10000) {
        char atom[16];
        std::snprintf(atom, sizeof atom, "#%u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(className)));
        window.className = atom;
    } else {
        window.className = className;
    }
    window.title = windowName ? windowName : "";
    window.style = style & ~WS_VISIBLE;
    window.exStyle = exStyle;
    window.parent = Key(parent);
    window.x = x;
    window.y = y;
    window.width = NonNegative(width);
    window.height = NonNegative(height);
    window.thread = self;
    window.procedure = DefWindowProcA;
    window.userData = 0;
    window.visible = (style & WS_VISIBLE) != 0;
    window.destroying = false;
    table.next += 4;
    table.windows.emplace(table.next, std::move(window));
    table.zOrder.insert(table.zOrder.begin(), table.next);
    return Handle(table.next);
}

PLATFORM_API BOOL WINAPI DestroyWindow(HWND handle) {
    const DWORD self = GetCurrentThreadId();
    WindowTable& table = Windows();
    std::vector<uintptr_t> doomed;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        Window* window = Find(table, handle);
        if (!window || window->destroying || window->thread != self) return FALSE;
        DestroyTree(table, Key(handle), &doomed);
        for (uintptr_t key : doomed) table.windows.at(key).destroying = true;
    }
    for (uintptr_t key : doomed) Deliver(Handle(key), WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> guard(table.lock);
        for (uintptr_t key : doomed) {
            table.windows.erase(key);
            table.zOrder.erase(std::find(table.zOrder.begin(), table.zOrder.end(), key));
            if (table.focus == key) table.focus = 0;
            if (table.foreground == key) table.foreground = 0;
        }
        for (auto& entry : table.queues) {
            auto& queue = entry.second;
            queue.erase(std::remove_if(queue.begin(), queue.end(),
                                       [&](const QueuedMessage& m) {
                                           return !m.fixedProcedure && !table.windows.count(m.window);
                                       }),
                        queue.end());
        }
    }
    for (uintptr_t key : doomed) platform::detail::ReleaseWindowDCs(Handle(key));
    return TRUE;
}

PLATFORM_API BOOL WINAPI IsWindow(HWND handle) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    return Find(table, handle) ? TRUE : FALSE;
}

PLATFORM_API BOOL WINAPI MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
    (void)repaint;
    WindowTable& table = Windows();
    WINDOWPOS position;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        Window* window = Find(table, handle);
        if (!window) return FALSE;
        const bool moved = window->x != x || window->y != y;
        const bool sized = window->width != NonNegative(width) || window->height != NonNegative(height);
        if (!moved && !sized) return TRUE;
        window->x = x;
        window->y = y;
        window->width = NonNegative(width);
        window->height = NonNegative(height);
        position = PositionOf(*window, Key(handle),
                              SWP_NOZORDER | SWP_NOACTIVATE | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE));
    }
    Deliver(handle, WM_WINDOWPOSCHANGED, 0, 0, &position);
    return TRUE;
}

PLATFORM_API BOOL WINAPI GetClientRect(HWND handle, RECT* rect) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* window = Find(table, handle);
    if (!window || !rect) return FALSE;
    *rect = RECT{0, 0, window->width, window->height};
    return TRUE;
}

PLATFORM_API BOOL WINAPI GetWindowRect(HWND handle, RECT* rect) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* window = Find(table, handle);
    if (!window || !rect) return FALSE;
    *rect = ScreenRect(table, *window);
    return TRUE;
}

PLATFORM_API BOOL WINAPI ClientToScreen(HWND handle, POINT* point) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* window = Find(table, handle);
    if (!window || !point) return FALSE;
    POINT origin = ClientOrigin(table, *window);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

PLATFORM_API int WINAPI GetClassNameA(HWND handle, LPSTR name, int maxCount) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* window = Find(table, handle);
    if (!window || !name || maxCount <= 0) return 0;
    const size_t count = std::min(window->className.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(name, window->className.data(), count);
    name[count] = '\0';
    return static_cast<int>(count);
}

PLATFORM_API LONG WINAPI GetWindowLongA(HWND handle, int index) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* window = Find(table, handle);
    if (!window) return 0;
    switch (index) {
        case GWL_WNDPROC:
            return static_cast<LONG>(reinterpret_cast<intptr_t>(window->procedure));
        case GWL_STYLE:
            return static_cast<LONG>(window->style | (window->visible ? WS_VISIBLE : 0));
        case GWL_EXSTYLE:
            return static_cast<LONG>(window->exStyle);
        case GWL_USERDATA:
            return window->userData;
        default:
            return 0;
    }
}

PLATFORM_API LONG WINAPI SetWindowLongA(HWND handle, int index, LONG value) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* window = Find(table, handle);
    if (!window) return 0;
    LONG old;
    switch (index) {
        case GWL_WNDPROC:
            if (!value) return 0;
            old = static_cast<LONG>(reinterpret_cast<intptr_t>(window->procedure));
            window->procedure = reinterpret_cast<WNDPROC>(static_cast<intptr_t>(value));
            return old;
        case GWL_STYLE:
            old = static_cast<LONG>(window->style | (window->visible ? WS_VISIBLE : 0));
            window->style = static_cast<DWORD>(value) & ~WS_VISIBLE;
            window->visible = (static_cast<DWORD>(value) & WS_VISIBLE) != 0;
            return old;
        case GWL_EXSTYLE:
            old = static_cast<LONG>(window->exStyle);
            window->exStyle = static_cast<DWORD>(value);
            return old;
        case GWL_USERDATA:
            old = window->userData;
            window->userData = value;
            return old;
        default:
            return 0;
    }
}

PLATFORM_API LRESULT WINAPI CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

PLATFORM_API LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)window;
    (void)message;
    (void)wParam;
    (void)lParam;
    return 0;
}

PLATFORM_API HWND WINAPI GetForegroundWindow(void) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    return Handle(table.foreground);
}

PLATFORM_API int WINAPI GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return screenWidth.load();
        case SM_CYSCREEN:
            return screenHeight.load();
        default:
            return 0;
    }
}

PLATFORM_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // The buttons of each set, in order; the default button is one of them.
    static const int buttons[6][3] = {{IDOK, 0, 0},       {IDOK, IDCANCEL, 0}, {IDABORT, IDRETRY, IDIGNORE},
                                      {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, 0},    {IDRETRY, IDCANCEL, 0}};
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    table.messageBoxes.push_back(
        platform::MessageBoxRecord{owner, text ? text : "", caption ? caption : "Error", type, GetCurrentThreadId()});
    if (table.messageBoxResult) return table.messageBoxResult;
    const UINT set = type & 0xF;
    if (set > 5) return 0;
    UINT pick = (type >> 8) & 0xF;
    if (pick > 2 || !buttons[set][pick]) pick = 0;
    return buttons[set][pick];
}

namespace platform {

int PumpMessages() {
    const DWORD self = GetCurrentThreadId();
    WindowTable& table = Windows();
    int delivered = 0;
    for (;;) {
        QueuedMessage message;
        WNDPROC procedure;
        {
            std::lock_guard<std::mutex> guard(table.lock);
            auto it = table.queues.find(self);
            if (it == table.queues.end() || it->second.empty()) return delivered;
            message = it->second.front();
            it->second.pop_front();
            procedure = message.fixedProcedure;
            if (!procedure) {
                Window* window = Find(table, message.window);
                if (!window) continue;
                procedure = window->procedure;
            }
        }
        if (message.hasPosition) message.lParam = reinterpret_cast<LPARAM>(&message.position);
        if (procedure) procedure(Handle(message.window), message.message, message.wParam, message.lParam);
        ++delivered;
    }
}

LRESULT SendWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Deliver(window, message, wParam, lParam);
}

HWND SetFocusWindow(HWND handle) {
    WindowTable& table = Windows();
    uintptr_t old;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (handle && !Find(table, handle)) return nullptr;
        old = table.focus;
        if (old == Key(handle)) return Handle(old);
        table.focus = Key(handle);
    }
    if (old) Deliver(Handle(old), WM_KILLFOCUS, Key(handle), 0);
    if (handle) Deliver(handle, WM_SETFOCUS, old, 0);
    return Handle(old);
}

HWND FocusWindow() {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    return Handle(table.focus);
}

BOOL SetForegroundWindowTo(HWND handle) {
    WindowTable& table = Windows();
    WINDOWPOS position;
    bool changed = false;
    uintptr_t top = 0;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (!handle) {
            table.foreground = 0;
            return TRUE;
        }
        if (!Find(table, handle)) return FALSE;
        top = TopLevelAncestor(table, Key(handle));
        table.foreground = top;
        Restack(table, top, PLATFORM_HWND_TOP, &position, &changed);
    }
    if (changed) Deliver(Handle(top), WM_WINDOWPOSCHANGED, 0, 0, &position);
    return TRUE;
}

BOOL SetWindowVisible(HWND handle, bool visible) {
    WindowTable& table = Windows();
    WINDOWPOS position;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        Window* window = Find(table, handle);
        if (!window) return FALSE;
        if (window->visible == visible) return TRUE;
        window->visible = visible;
        position = PositionOf(*window, Key(handle),
                              SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                                  (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
    Deliver(handle, WM_WINDOWPOSCHANGED, 0, 0, &position);
    return TRUE;
}

bool WindowVisible(HWND handle) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* window = Find(table, handle);
    return window && ShownWithAncestors(table, *window);
}

BOOL SetWindowZOrder(HWND handle, HWND insertAfter) {
    WindowTable& table = Windows();
    WINDOWPOS position;
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (!Restack(table, Key(handle), insertAfter, &position, &changed)) return FALSE;
    }
    if (changed) Deliver(handle, WM_WINDOWPOSCHANGED, 0, 0, &position);
    return TRUE;
}

std::vector<HWND> TopLevelWindows() {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    std::vector<HWND> list;
    for (uintptr_t key : Siblings(table, 0)) list.push_back(Handle(key));
    return list;
}

DWORD WindowThread(HWND handle) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    Window* window = Find(table, handle);
    return window ? window->thread : 0;
}

void SetScreenSize(int width, int height) {
    screenWidth.store(width);
    screenHeight.store(height);
}

void BroadcastDisplayChange(int bits, int width, int height) {
    for (HWND window : TopLevelWindows())
        Deliver(window, WM_DISPLAYCHANGE, static_cast<WPARAM>(bits), MAKELPARAM(width, height));
}

std::vector<MessageBoxRecord> MessageBoxes() {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.messageBoxes;
}

void ClearMessageBoxes() {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    table.messageBoxes.clear();
}

void SetMessageBoxResult(int result) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    table.messageBoxResult = result;
}

}  // namespace platform
