// The shared library as the system loads it.
#include <gtest/gtest.h>

#include "platform/control.h"

namespace {

// Index 0 is the driver's current-context slot in a fresh process.
DWORD WINAPI ReportThreadState(LPVOID) { return TlsGetValue(0) != nullptr ? 1 : 0; }

TEST(DriverLibrary, LoadsAttachesAndExportsOnlyTheDriverNames) {
    HMODULE driver = LoadLibraryA("Pontrel.dll");
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(platform::LiveMutexCount(), 1);
    EXPECT_EQ(platform::AllocatedTlsIndexCount(), 3);
    // The thread that loaded it has the default context.
    EXPECT_NE(TlsGetValue(0), nullptr);

    EXPECT_NE(GetProcAddress(driver, "DllMain"), nullptr);
    for (const char* internal : {"ReadModeWord", "CreateGLContext", "NullDispatchTable", "glBegin", "DispatchBegin"})
        EXPECT_EQ(GetProcAddress(driver, internal), nullptr) << internal;

    EXPECT_TRUE(FreeLibrary(driver));
    EXPECT_EQ(platform::LiveMutexCount(), 0);
    EXPECT_EQ(platform::AllocatedTlsIndexCount(), 0);
}

TEST(DriverLibrary, ThreadsStartedAfterTheLoadGetThreadState) {
    HMODULE driver = LoadLibraryA("Pontrel");
    ASSERT_NE(driver, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ReportThreadState, nullptr, 0, &id);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 1u);
    CloseHandle(thread);
    FreeLibrary(driver);
}

}  // namespace
