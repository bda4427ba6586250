// The window manager stand-in, held to the Win32 rules the driver's window
// procedure relies on: subclassing, message delivery on the owner thread,
// geometry, Z-order, focus, foreground and screen metrics.

#include "platform/control.h"
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Seen {
    DWORD thread;
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Copied inside the procedure, so a test need not follow lParam after the call that delivered
    // it has returned. Stays zeroed for other messages.
    WINDOWPOS position;  // for WM_WINDOWPOSCHANGED
    // What IsWindow said during delivery. The destroy test needs this, because by the time it
    // looks at the list the handle is already dead.
    bool stillWindow;
};

// Needed because RecordingProc also runs on a worker thread in the cross-thread test, while the
// main thread calls Take.
std::mutex seenLock;
std::vector<Seen> seen;

// Answers 0 to everything and passes nothing on to the procedure it replaced. The entry is built
// before the lock is taken, so IsWindow is not called with seenLock held.
LRESULT WINAPI RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Seen s{GetCurrentThreadId(), window, message, wParam, lParam, {}, IsWindow(window) != 0};
    if (message == WM_WINDOWPOSCHANGED) s.position = *reinterpret_cast<const WINDOWPOS*>(lParam);
    std::lock_guard<std::mutex> guard(seenLock);
    seen.push_back(s);
    return 0;
}

// Swaps under the lock, so each recorded message is handed out once and the shared list is left
// empty for the next step.
std::vector<Seen> Take() {
    std::lock_guard<std::mutex> guard(seenLock);
    std::vector<Seen> out;
    out.swap(seen);
    return out;
}

std::vector<UINT> Messages(const std::vector<Seen>& list) {
    std::vector<UINT> out;
    for (const Seen& s : list) out.push_back(s.message);
    return out;
}

// Turns a RECT into a vector because RECT has no equality operator, and gtest can print a vector
// when a comparison fails.
std::vector<LONG> Corners(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

class WindowManager : public testing::Test {
  protected:
    // The screen size outlives a test: the metrics test ends at 1600x1200. Setting it here gives
    // the display and clipping tests a known 1024x768.
    void SetUp() override {
        Take();
        platform::SetScreenSize(1024, 768);
    }
    // Windows a test has already destroyed may still be in the list; DestroyWindow just returns
    // false for them. The last Take drops the WM_DESTROY messages this loop causes.
    void TearDown() override {
        for (HWND w : made) DestroyWindow(w);
        Take();
    }
    // A window whose procedure records what reaches it.
    HWND Make(int x, int y, int w, int h, DWORD style = WS_VISIBLE, HWND parent = nullptr,
              const char* className = "PontrelTest") {
        // The procedure is hooked only after creation, so messages sent while the window is being
        // created are not recorded. The null check is an EXPECT because ASSERT macros need a
        // function that returns void.
        HWND window = CreateWindowExA(0, className, "", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(&RecordingProc));
        // Only parentless windows are listed. A child or owned window is destroyed along with its
        // parent or owner, which the destroy test checks.
        if (!parent) made.push_back(window);
        return window;
    }
    std::vector<HWND> made;
};

// --- Window procedures -------------------------------------------------------------

WNDPROC outerPrevious;
// Which procedure ran, in order. It has no lock because the one test that uses it stays on a
// single thread.
std::vector<std::string> calls;

// The 7 for message 0x400 is a marker: it shows in the final result that the call got through to
// this procedure.
LRESULT WINAPI BaseProc(HWND, UINT message, WPARAM, LPARAM) {
    calls.push_back("base");
    return message == 0x400 ? 7 : 0;
}

// Adds 100 to whatever the inner procedure returns, so one number proves both ran. outerPrevious
// must be set before the first message arrives.
LRESULT WINAPI OuterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    calls.push_back("outer");
    // Unhooks itself on WM_DESTROY, as a subclass does, before passing it on.
    if (message == WM_DESTROY) SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(outerPrevious));
    // Calls through the saved pointer and not the window's current procedure, so the inner one
    // still gets WM_DESTROY after the unhooking above.
    return CallWindowProcA(outerPrevious, window, message, wParam, lParam) + 100;
}

TEST_F(WindowManager, SubclassedProcedureCallsThroughAndCanUnhookItselfDuringDestroy) {
    // Created directly because Make would install RecordingProc and hide the default procedure
    // checked next. It is not in the fixture's list, so the test destroys it itself.
    HWND window = CreateWindowExA(0, "PontrelTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // A new window has a procedure, so a subclass has something to call through to.
    EXPECT_EQ(GetWindowLongA(window, GWL_WNDPROC), reinterpret_cast<LONG>(&DefWindowProcA));

    EXPECT_EQ(SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(&BaseProc)),
              reinterpret_cast<LONG>(&DefWindowProcA));
    // SetWindowLongA returns the procedure it replaced, which is the one OuterProc has to call.
    // Nothing is sent to the window before the result is stored.
    outerPrevious = reinterpret_cast<WNDPROC>(SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(&OuterProc)));
    EXPECT_EQ(outerPrevious, &BaseProc);
    EXPECT_EQ(GetWindowLongA(window, GWL_WNDPROC), reinterpret_cast<LONG>(&OuterProc));

    calls.clear();
    // 7 from BaseProc plus 100 from OuterProc.
    EXPECT_EQ(platform::SendWindowMessage(window, 0x400, 0, 0), 107);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "base"}));

    calls.clear();
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "base"}));
    EXPECT_FALSE(IsWindow(window));
    // On a dead handle both the read and the write report 0, the write giving no previous
    // procedure.
    EXPECT_EQ(GetWindowLongA(window, GWL_WNDPROC), 0);
    EXPECT_EQ(SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(&BaseProc)), 0);
}

TEST_F(WindowManager, WindowLongsKeepTheirValuesAndStyleShowsVisibility) {
    HWND window = Make(0, 0, 10, 10, WS_VISIBLE);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE), static_cast<LONG>(WS_VISIBLE));
    // The return value is the previous one, and user data starts at 0 in a new window.
    EXPECT_EQ(SetWindowLongA(window, GWL_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongA(window, GWL_USERDATA), 1234);
    ASSERT_TRUE(platform::SetWindowVisible(window, false));
    // The style bit follows later visibility changes and does not keep the value given at
    // creation.
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE), 0);
}

// --- Messages ----------------------------------------------------------------------

TEST_F(WindowManager, DestroySendsWmDestroyToTheWindowThenItsDescendantsWhileTheyAreWindows) {
    HWND top = Make(0, 0, 100, 100);
    HWND child = Make(1, 1, 10, 10, WS_CHILD | WS_VISIBLE, top);
    HWND grandchild = Make(1, 1, 5, 5, WS_CHILD | WS_VISIBLE, child);
    HWND owned = Make(50, 50, 10, 10, WS_VISIBLE, top);  // no WS_CHILD: owned, top-level
    HWND other = Make(0, 0, 10, 10);
    HDC dc = GetDC(child);
    ASSERT_NE(dc, nullptr);

    ASSERT_TRUE(DestroyWindow(top));
    std::vector<Seen> got = Take();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].window, top);  // the window itself first
    std::vector<HWND> order;
    for (const Seen& s : got) {
        EXPECT_EQ(s.message, WM_DESTROY);
        EXPECT_TRUE(s.stillWindow);
        order.push_back(s.window);
    }
    // A parent hears before its children; owned windows go with their owner.
    auto at = [&](HWND w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    // The lookup gives an index, or the list's size for a window that is absent. Only parent
    // before child is fixed here; the owned window may come anywhere after the first, so the full
    // set is compared sorted.
    EXPECT_LT(at(child), at(grandchild));
    std::sort(order.begin(), order.end());
    std::vector<HWND> expected{top, child, grandchild, owned};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(order, expected);
    for (HWND gone : {top, child, grandchild, owned}) EXPECT_FALSE(IsWindow(gone));
    EXPECT_TRUE(IsWindow(other));
    EXPECT_EQ(GetObjectType(dc), 0u);  // the window's DCs went with it
    // A second destroy fails and sends nothing, even though the handle once named a window.
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_TRUE(Take().empty());
}

TEST_F(WindowManager, MoveSendsWindowPosChangedOnlyWhenPositionOrSizeChanged) {
    HWND window = Make(10, 20, 300, 200);
    HWND child = Make(5, 5, 10, 10, WS_CHILD | WS_VISIBLE, window);
    const struct {
        int x, y, w, h;
        bool sent;
        UINT unchanged;  // SWP_NOMOVE / SWP_NOSIZE expected in the flags
        int cx;          // the size after a negative width is kept as 0
    } moves[] = {
        {10, 20, 300, 200, false, 0, 300},
        {15, 20, 300, 200, true, SWP_NOSIZE, 300},
        {15, 20, 320, 200, true, SWP_NOMOVE, 320},
        {0, 0, 640, 480, true, 0, 640},
        {0, 0, -5, 480, true, SWP_NOMOVE, 0},
        {0, 0, -9, 480, false, 0, 0},
    };
    // Rows build on each other. Width -5 is stored as 0, a change from 640, so a message goes out
    // with only the move flagged as absent. Width -9 is then also stored as 0, which equals the
    // current width, so nothing is sent.
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << m.x << "," << m.y << " " << m.w << "x" << m.h);
        ASSERT_TRUE(MoveWindow(window, m.x, m.y, m.w, m.h, TRUE));
        std::vector<Seen> got = Take();
        if (!m.sent) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        // Only the moved window hears; its child moves with it unasked.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].window, window);
        EXPECT_EQ(got[0].message, WM_WINDOWPOSCHANGED);
        const WINDOWPOS& p = got[0].position;
        EXPECT_EQ(p.hwnd, window);
        EXPECT_EQ((std::vector<int>{p.x, p.y, p.cx, p.cy}), (std::vector<int>{m.x, m.y, m.cx, m.h}));
        EXPECT_EQ(p.flags & (SWP_NOMOVE | SWP_NOSIZE), m.unchanged);
        EXPECT_TRUE(p.flags & SWP_NOZORDER);
    }
    // The child kept its offset of 5,5 in a parent now at 0,0. Under the parent's first position
    // of 10,20 the same point would have been 15,25.
    POINT origin{0, 0};
    ASSERT_TRUE(ClientToScreen(child, &origin));
    EXPECT_EQ(origin.x, 5);
    EXPECT_EQ(origin.y, 5);
}

TEST_F(WindowManager, FocusSendsKillFocusToTheOldWindowThenSetFocusToTheNew) {
    HWND a = Make(0, 0, 10, 10);
    HWND b = Make(0, 0, 10, 10);
    // Each message names the other party in wParam: WM_KILLFOCUS carries the window gaining focus,
    // WM_SETFOCUS the one losing it, and 0 stands for none. Focusing the window that already has
    // focus sends nothing.
    const struct {
        HWND target;
        std::vector<std::pair<HWND, UINT>> expected;
        std::vector<WPARAM> wParams;
    } steps[] = {
        {a, {{a, WM_SETFOCUS}}, {0}},
        {b, {{a, WM_KILLFOCUS}, {b, WM_SETFOCUS}}, {reinterpret_cast<WPARAM>(b), reinterpret_cast<WPARAM>(a)}},
        {b, {}, {}},
        {nullptr, {{b, WM_KILLFOCUS}}, {0}},
    };
    HWND before = nullptr;
    for (const auto& step : steps) {
        EXPECT_EQ(platform::SetFocusWindow(step.target), before);
        EXPECT_EQ(platform::FocusWindow(), step.target);
        before = step.target;
        std::vector<Seen> got = Take();
        ASSERT_EQ(got.size(), step.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].window, step.expected[i].first);
            EXPECT_EQ(got[i].message, step.expected[i].second);
            EXPECT_EQ(got[i].wParam, step.wParams[i]);
        }
    }
    // Gives the focus back to a live window, so that destroying it shows the focus being cleared
    // and not left on a dead handle.
    platform::SetFocusWindow(a);
    Take();
    ASSERT_TRUE(DestroyWindow(a));
    EXPECT_EQ(platform::FocusWindow(), nullptr);
}

TEST_F(WindowManager, DisplayChangeReachesEveryTopLevelWindowAndNoChild) {
    HWND shown = Make(0, 0, 10, 10, WS_VISIBLE);
    HWND hidden = Make(0, 0, 10, 10, 0);
    HWND owned = Make(0, 0, 10, 10, WS_VISIBLE, shown);
    Make(0, 0, 5, 5, WS_CHILD | WS_VISIBLE, shown);

    platform::BroadcastDisplayChange(16, 800, 600);
    std::vector<Seen> got = Take();
    std::vector<HWND> reached;
    for (const Seen& s : got) {
        EXPECT_EQ(s.message, WM_DISPLAYCHANGE);
        EXPECT_EQ(s.wParam, 16u);
        // Height goes in the high 16 bits and width in the low 16: 600 x 65536 + 800 = 39322400.
        EXPECT_EQ(s.lParam, (600 << 16) | 800);
        reached.push_back(s.window);
    }
    // Sorted because the order of delivery among top-level windows is not part of the rule. The
    // child records too, so a message to it would appear as an extra entry.
    std::sort(reached.begin(), reached.end());
    std::vector<HWND> expected{shown, hidden, owned};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reached, expected);
    // The screen size is the display's business, not the broadcast's.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}

TEST_F(WindowManager, MessagesForAnotherThreadsWindowWaitUntilThatThreadPumps) {
    // These hand control back and forth, which also makes the unlocked window, owner and delivered
    // variables safe to read. created publishes the window; the first release of poked lets the
    // worker pump, and pumped publishes the count; the second release lets it destroy the window.
    std::binary_semaphore created{0}, poked{0}, pumped{0};
    HWND window = nullptr;
    DWORD owner = 0;
    int delivered = 0;
    std::thread worker([&] {
        owner = GetCurrentThreadId();
        window = CreateWindowExA(0, "Worker", "", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(&RecordingProc));
        created.release();
        poked.acquire();
        delivered = platform::PumpMessages();
        pumped.release();
        poked.acquire();
        DestroyWindow(window);
    });
    created.acquire();
    EXPECT_EQ(platform::WindowThread(window), owner);

    ASSERT_TRUE(MoveWindow(window, 7, 8, 60, 70, FALSE));
    platform::BroadcastDisplayChange(32, 640, 480);
    // Must return without waiting for the owner: the worker is blocked on poked, so a send that
    // waited would hang the test. RecordingProc would answer 0 as well, so the empty list below is
    // what proves nothing was delivered yet.
    EXPECT_EQ(platform::SendWindowMessage(window, 0x400, 1, 2), 0);
    EXPECT_FALSE(DestroyWindow(window));  // only the owner may
    EXPECT_EQ(platform::PumpMessages(), 0);  // nothing is queued for this thread
    EXPECT_TRUE(Take().empty());

    poked.release();
    pumped.acquire();
    // One each for the move, the broadcast and the sent message, delivered in the order they were
    // made.
    EXPECT_EQ(delivered, 3);
    std::vector<Seen> got = Take();
    EXPECT_EQ(Messages(got), (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_DISPLAYCHANGE, 0x400}));
    for (const Seen& s : got) EXPECT_EQ(s.thread, owner);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ((std::vector<int>{got[0].position.x, got[0].position.y, got[0].position.cx, got[0].position.cy}),
              (std::vector<int>{7, 8, 60, 70}));
    // Only the owning thread can destroy the window, so the worker does it before it is joined.
    poked.release();
    worker.join();
    EXPECT_FALSE(IsWindow(window));
}

// --- Geometry, class names, metrics ------------------------------------------------------

TEST_F(WindowManager, ClassNamesCopyWhatFitsWithTheirZero) {
    HWND window = Make(0, 0, 10, 10, WS_VISIBLE, nullptr, "ScreenSaverClass");
    // The limit counts the terminating zero: 17 just holds the 16 characters, 7 leaves room for
    // "Screen", and 1 holds the zero alone, so 0 characters are reported.
    const struct {
        int maxCount;
        int copied;
        const char* text;
    } cases[] = {{256, 16, "ScreenSaverClass"}, {17, 16, "ScreenSaverClass"}, {7, 6, "Screen"}, {1, 0, ""}};
    for (const auto& c : cases) {
        char name[64];
        // Filled with a non-zero character so that a missing terminator would make the string
        // comparison fail.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(GetClassNameA(window, name, c.maxCount), c.copied);
        EXPECT_STREQ(name, c.text);
    }
    // A small integer in place of the name pointer is a class atom under Win32 rules. Its name
    // reads back as a # and the decimal number.
    HWND atom = CreateWindowExA(0, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(49)), "", 0, 0, 0, 1, 1, nullptr,
                                nullptr, nullptr, nullptr);
    made.push_back(atom);
    char name[16];
    EXPECT_EQ(GetClassNameA(atom, name, sizeof name), 3);
    EXPECT_STREQ(name, "#49");
    EXPECT_EQ(GetClassNameA(nullptr, name, sizeof name), 0);
}

TEST_F(WindowManager, WindowRectIsTheClientAreaOnTheScreen) {
    HWND top = Make(-30, 40, 64, 32);
    HWND child = Make(7, 8, 16, 16, WS_CHILD | WS_VISIBLE, top);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(top, &rect));
    // Right and bottom are position plus size: -30 + 64 = 34 and 40 + 32 = 72. No border or
    // caption is added.
    EXPECT_EQ(Corners(rect), (std::vector<LONG>{-30, 40, 34, 72}));
    ASSERT_TRUE(GetWindowRect(child, &rect));
    // The child's offset is added to its parent's position: -30 + 7 = -23 and 40 + 8 = 48, then 16
    // more each way.
    EXPECT_EQ(Corners(rect), (std::vector<LONG>{-23, 48, -7, 64}));
    ASSERT_TRUE(GetClientRect(child, &rect));
    EXPECT_EQ(Corners(rect), (std::vector<LONG>{0, 0, 16, 16}));
    EXPECT_FALSE(GetWindowRect(nullptr, &rect));
}

TEST_F(WindowManager, ScreenMetricsFollowTheDisplaySize) {
    for (auto size : {std::pair{640, 480}, std::pair{1600, 1200}}) {
        platform::SetScreenSize(size.first, size.second);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), size.first);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), size.second);
    }
    EXPECT_EQ(GetSystemMetrics(4), 0);  // SM_CYCAPTION: no captions here
}

// --- Z-order, visibility, foreground ---------------------------------------------------------

TEST_F(WindowManager, ZOrderChangesSendWindowPosChangedAndOnlyAmongSiblings) {
    HWND a = Make(0, 0, 10, 10);
    HWND b = Make(0, 0, 10, 10);
    HWND c = Make(0, 0, 10, 10);
    HWND child = Make(0, 0, 5, 5, WS_CHILD | WS_VISIBLE, a);
    // Keeps only this test's three windows, listed from the top down.
    auto order = [&] {
        std::vector<HWND> mine;
        for (HWND w : platform::TopLevelWindows())
            if (w == a || w == b || w == c) mine.push_back(w);
        return mine;
    };
    EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));  // a new window goes on top
    // Rows build on each other. The reported window is the one that ends up directly above, not
    // the constant passed in: sending c to the bottom of c, b, a reports a. Asking for the place
    // already held, or to go after itself, succeeds without a message.
    const struct {
        HWND window, insertAfter;
        std::vector<HWND> after;
        bool sent;
        HWND reportedAbove;
    } steps[] = {
        {a, PLATFORM_HWND_TOP, {a, c, b}, true, PLATFORM_HWND_TOP},
        {a, PLATFORM_HWND_TOP, {a, c, b}, false, nullptr},
        {a, b, {c, b, a}, true, b},
        {c, PLATFORM_HWND_BOTTOM, {b, a, c}, true, a},
        {b, b, {b, a, c}, false, nullptr},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(platform::SetWindowZOrder(s.window, s.insertAfter));
        EXPECT_EQ(order(), s.after);
        std::vector<Seen> got = Take();
        ASSERT_EQ(got.size(), s.sent ? 1u : 0u);
        if (!s.sent) continue;
        EXPECT_EQ(got[0].window, s.window);
        EXPECT_EQ(got[0].position.flags & (SWP_NOMOVE | SWP_NOSIZE), SWP_NOMOVE | SWP_NOSIZE);
        EXPECT_EQ(got[0].position.hwndInsertAfter, s.reportedAbove);
    }
    EXPECT_FALSE(platform::SetWindowZOrder(a, child));  // not a sibling
    EXPECT_FALSE(platform::SetWindowZOrder(child, a));
}

TEST_F(WindowManager, VisibilityChangesAreReportedOnceAndHideDescendants) {
    HWND top = Make(0, 0, 10, 10, 0);
    HWND child = Make(0, 0, 5, 5, WS_CHILD | WS_VISIBLE, top);
    EXPECT_FALSE(platform::WindowVisible(top));
    EXPECT_FALSE(platform::WindowVisible(child));  // its parent is hidden
    // The child's own style stays visible throughout; its effective visibility follows the parent.
    // Only the parent gets a message when that changes.
    const struct {
        bool visible;
        UINT flag;  // 0: nothing sent
    } steps[] = {{true, SWP_SHOWWINDOW}, {true, 0}, {false, SWP_HIDEWINDOW}, {false, 0}, {true, SWP_SHOWWINDOW}};
    for (const auto& s : steps) {
        ASSERT_TRUE(platform::SetWindowVisible(top, s.visible));
        EXPECT_EQ(platform::WindowVisible(top), s.visible);
        EXPECT_EQ(platform::WindowVisible(child), s.visible);
        std::vector<Seen> got = Take();
        ASSERT_EQ(got.size(), s.flag ? 1u : 0u);
        if (s.flag) {
            EXPECT_EQ(got[0].position.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW), s.flag);
        }
    }
}

TEST_F(WindowManager, ForegroundIsATopLevelWindowRaisedToTheTop) {
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    HWND a = Make(0, 0, 10, 10);
    HWND child = Make(0, 0, 5, 5, WS_CHILD | WS_VISIBLE, a);
    HWND b = Make(0, 0, 10, 10);
    ASSERT_TRUE(platform::SetForegroundWindowTo(child));
    EXPECT_EQ(GetForegroundWindow(), a);
    // b was made later and so lay above a; finding a in front shows that naming its child raised
    // the whole top-level window.
    EXPECT_EQ(platform::TopLevelWindows().front(), a);
    ASSERT_TRUE(platform::SetForegroundWindowTo(b));
    EXPECT_EQ(GetForegroundWindow(), b);
    ASSERT_TRUE(DestroyWindow(b));
    // Destroying the foreground window leaves none; the remaining window a is not promoted.
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(WindowManager, VisibleClientRectsLeaveOutWhatCoversTheWindowAndTheScreenEdge) {
    HWND below = Make(100, 100, 200, 100);
    HWND above = Make(150, 50, 100, 100);  // covers the top middle of the first
    HWND child = Make(10, 10, 20, 20, WS_CHILD | WS_VISIBLE, below);
    HWND offscreen = Make(-50, -50, 100, 100, 0);
    auto rects = [](HWND w) {
        std::vector<RECT> out;
        EXPECT_TRUE(platform::VisibleClientRects(w, &out));
        std::vector<std::vector<LONG>> corners;
        for (const RECT& r : out) corners.push_back(Corners(r));
        return corners;
    };
    using Rects = std::vector<std::vector<LONG>>;
    // The window spans 100,100 to 300,200 and the cover 150,50 to 250,150. That leaves a strip on
    // each side down to 150 and the full width below it. The window's own child at 110,110 is not
    // cut out. The comparison is exact, so the order of the rectangles matters too.
    EXPECT_EQ(rects(below), (Rects{{100, 100, 150, 150}, {250, 100, 300, 150}, {100, 150, 300, 200}}));
    EXPECT_EQ(rects(above), (Rects{{150, 50, 250, 150}}));
    EXPECT_EQ(rects(child), (Rects{{110, 110, 130, 130}}));
    EXPECT_EQ(rects(offscreen), Rects{});  // hidden
    ASSERT_TRUE(platform::SetWindowVisible(offscreen, true));
    // Placed at -50,-50 with size 100x100, it reaches 50,50, and the part left of and above the
    // screen is cut away.
    EXPECT_EQ(rects(offscreen), (Rects{{0, 0, 50, 50}}));
    // Hiding the cover uncovers everything; raising the lower window does too.
    ASSERT_TRUE(platform::SetWindowVisible(above, false));
    EXPECT_EQ(rects(below), (Rects{{100, 100, 300, 200}}));
    ASSERT_TRUE(platform::SetWindowVisible(above, true));
    ASSERT_TRUE(platform::SetWindowZOrder(below, PLATFORM_HWND_TOP));
    EXPECT_EQ(rects(below), (Rects{{100, 100, 300, 200}}));
    std::vector<RECT> none;
    EXPECT_FALSE(platform::VisibleClientRects(nullptr, &none));
}

// --- Message boxes -----------------------------------------------------------------------------

TEST_F(WindowManager, MessageBoxesAreRecordedAndAnswerWithTheirDefaultButton) {
    platform::ClearMessageBoxes();
    HWND window = Make(0, 0, 10, 10);
    EXPECT_EQ(MessageBoxA(window, "Unable to Init hardware", "GLemu error", MB_ICONHAND), IDOK);
    // The default-button flag picks the answer: the third button of Yes/No/Cancel is Cancel. A
    // flag pointing past the last button falls back to the first, hence OK in the last row.
    const struct {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OKCANCEL, IDOK},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_OKCANCEL | MB_DEFBUTTON3, IDOK},  // there is no third button
    };
    for (const auto& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "text", nullptr, c.type), c.answer) << c.type;
    // By default a Yes/No box answers IDYES, so getting IDNO shows that the preset answer was
    // used.
    platform::SetMessageBoxResult(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_YESNO), IDNO);
    platform::SetMessageBoxResult(0);

    std::vector<platform::MessageBoxRecord> boxes = platform::MessageBoxes();
    // One box with an owner, six from the table and one with the preset answer. Index 1 is
    // therefore the first table row, which passed a null caption.
    ASSERT_EQ(boxes.size(), 8u);
    EXPECT_EQ(boxes[0].owner, window);
    EXPECT_EQ(boxes[0].text, "Unable to Init hardware");
    EXPECT_EQ(boxes[0].caption, "GLemu error");
    EXPECT_EQ(boxes[0].type, MB_ICONHAND);
    EXPECT_EQ(boxes[0].thread, GetCurrentThreadId());
    EXPECT_EQ(boxes[1].caption, "Error");  // what a missing caption shows
    platform::ClearMessageBoxes();
    EXPECT_TRUE(platform::MessageBoxes().empty());
}

}  // namespace
