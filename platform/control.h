// Steering and observation of the platform stand-ins, for tests and tools.
// Driver code never includes this header.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <functional>
#include <string>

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
int AllocatedTlsIndexCount();

// --- Loader ---------------------------------------------------------------------
// Directory LoadLibraryA searches; by default the directory of the running program.
void SetLibraryDirectory(const std::string& directory);

}  // namespace platform
