// Windows, for now only as rectangles: CreateWindowExA, DestroyWindow,
// IsWindow, MoveWindow, GetClientRect, ClientToScreen.
//
// Where this differs from Windows:
// - There are no window classes to register: any class name is accepted
//   (an atom is kept as "#<number>"). No messages are sent, no window
//   procedure runs, styles other than WS_CHILD have no effect, and windows
//   belong to no thread.
// - The client area is the whole window (no frame, caption or menu).
// - x, y are screen coordinates, except for a WS_CHILD window with a parent,
//   where they are relative to the parent's client area. CW_USEDEFAULT is not
//   modelled. A negative width or height is kept as 0.
// - A parent that is not a window makes CreateWindowExA fail. DestroyWindow
//   destroys the window's children (and theirs) with it.
// - Window handles come from a counter and are never reused.

#include "platform/win32.h"

#include <cstdio>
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
};

struct WindowTable {
    std::mutex lock;
    std::map<uintptr_t, Window> windows;
    uintptr_t next = 0x10000;
};

WindowTable& Windows() {
    static WindowTable* table = new WindowTable;
    return *table;
}

Window* Find(WindowTable& table, HWND handle) {
    auto it = table.windows.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.windows.end() ? nullptr : &it->second;
}

LONG NonNegative(int value) { return value < 0 ? 0 : value; }

// Screen position of a window's client origin. Call with the table lock held.
POINT ClientOrigin(WindowTable& table, const Window& window) {
    POINT origin{window.x, window.y};
    if ((window.style & WS_CHILD) && window.parent) {
        auto it = table.windows.find(window.parent);
        if (it != table.windows.end()) {
            POINT parent = ClientOrigin(table, it->second);
            origin.x += parent.x;
            origin.y += parent.y;
        }
    }
    return origin;
}

void DestroyTree(WindowTable& table, uintptr_t handle) {
    std::vector<uintptr_t> children;
    for (const auto& entry : table.windows)
        if (entry.second.parent == handle) children.push_back(entry.first);
    for (uintptr_t child : children) DestroyTree(table, child);
    table.windows.erase(handle);
}

}  // namespace

PLATFORM_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                         int width, int height, HWND parent, void* menu, HINSTANCE instance,
                                         LPVOID parameter) {
    (void)menu;
    (void)instance;
    (void)parameter;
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
    window.style = style;
    window.exStyle = exStyle;
    window.parent = reinterpret_cast<uintptr_t>(parent);
    window.x = x;
    window.y = y;
    window.width = NonNegative(width);
    window.height = NonNegative(height);
    table.next += 4;
    table.windows.emplace(table.next, std::move(window));
    return reinterpret_cast<HWND>(table.next);
}

PLATFORM_API BOOL WINAPI DestroyWindow(HWND handle) {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> guard(table.lock);
    if (!Find(table, handle)) return FALSE;
    DestroyTree(table, reinterpret_cast<uintptr_t>(handle));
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
    std::lock_guard<std::mutex> guard(table.lock);
    Window* window = Find(table, handle);
    if (!window) return FALSE;
    window->x = x;
    window->y = y;
    window->width = NonNegative(width);
    window->height = NonNegative(height);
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
