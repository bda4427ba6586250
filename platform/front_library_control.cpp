// Test steering of the OpenGL front library, kept here so that tests reach it
// without loading opengl32 themselves.

#include "platform/control.h"

#include <mutex>

namespace {

struct DriverName {
    std::mutex lock;
    std::string name = "Pontrel";
};

DriverName& TheDriverName() {
    static DriverName* name = new DriverName;
    return *name;
}

thread_local std::vector<const void*> tTableLog;
thread_local const void* tContextTable = nullptr;

}  // namespace

namespace platform {

void SetFrontLibraryDriverName(const std::string& name) {
    DriverName& d = TheDriverName();
    std::lock_guard<std::mutex> guard(d.lock);
    d.name = name;
}

std::string FrontLibraryDriverName() {
    DriverName& d = TheDriverName();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.name;
}

std::vector<const void*> FrontLibraryTableLog() { return tTableLog; }

void ClearFrontLibraryTableLog() { tTableLog.clear(); }

void RecordFrontLibraryTable(const void* block) { tTableLog.push_back(block); }

const void* FrontLibraryContextTable() { return tContextTable; }

void RecordFrontLibraryContextTable(const void* block) { tContextTable = block; }

}  // namespace platform
