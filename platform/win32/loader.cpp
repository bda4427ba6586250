// The loader: LoadLibraryA, GetProcAddress, FreeLibrary, and the thread
// notifications CreateThread asks for. One recursive lock (the loader lock)
// covers every operation and every DllMain call, as on Windows.
//
// Where this differs from Windows 9x:
// - "Name" and "Name.dll" (suffix in any case) both name lib<Name>.so in one
//   directory: the running program's, or the one set through the control.
//   There is no search path. The file name is matched exactly first, then
//   without regard to case. A name with a directory part fails.
// - The module handle is the dlopen handle. Two names that reach the same
//   file are the same module.
// - Only the library's own symbols are its exports: GetProcAddress (and the
//   DllMain lookup) ignore symbols that dlsym finds in its dependencies.
//   Ordinals are not modelled: a "name" below 0x10000 finds nothing.
// - DllMain gets a NULL reserved word on every call. Process exit does not
//   call DLL_PROCESS_DETACH: libraries still loaded then are left as they are.
// - Threads not started through CreateThread (the main thread, std::thread)
//   get no thread notifications, like threads that ran before the library
//   was loaded. A CreateThread thread gets DLL_THREAD_DETACH from every
//   library loaded when it ends, also those loaded after it started.

#include "platform/control.h"
#include "platform/internal.h"
#include "platform/win32/win32.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Module {
    void* library;
    DllEntryProc entry;  // null when the library has no DllMain
    int references;
    bool attached;  // process attach has returned TRUE
};

struct Loader {
    std::recursive_mutex lock;
    std::vector<Module> modules;  // in load order
    std::string directory;
    bool directorySet = false;
};

Loader& TheLoader() {
    static Loader* loader = new Loader;
    return *loader;
}

std::string ProgramDirectory() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string program(path, static_cast<size_t>(length));
    size_t slash = program.rfind('/');
    return slash == std::string::npos ? "." : program.substr(0, slash == 0 ? 1 : slash);
}

// The file of a library name, or empty when there is none.
std::string LibraryFile(const std::string& directory, const char* name) {
    std::string base(name);
    if (base.empty() || base.find_first_of("/\\") != std::string::npos) return {};
    if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0) base.resize(base.size() - 4);
    std::string file = "lib" + base + ".so";
    std::string exact = directory + "/" + file;
    if (access(exact.c_str(), F_OK) == 0) return exact;
    std::string found;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (strcasecmp(entry->d_name, file.c_str()) == 0) {
                found = directory + "/" + entry->d_name;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

// dlsym, limited to the symbols the library itself defines.
void* OwnSymbol(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (!symbol) return nullptr;
    link_map* map = nullptr;
    Dl_info info;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || dladdr(symbol, &info) == 0 || !info.dli_fname)
        return nullptr;
    return std::strcmp(info.dli_fname, map->l_name) == 0 ? symbol : nullptr;
}

Module* FindModule(Loader& loader, void* library) {
    for (Module& module : loader.modules)
        if (module.library == library) return &module;
    return nullptr;
}

void RemoveModule(Loader& loader, void* library) {
    for (auto it = loader.modules.begin(); it != loader.modules.end(); ++it) {
        if (it->library == library) {
            loader.modules.erase(it);
            return;
        }
    }
}

// Calls every attached library's DllMain with a thread reason, in load order.
// A DllMain may load or free libraries, so the list is walked by handle.
void NotifyThread(DWORD reason) {
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    std::vector<void*> libraries;
    for (const Module& module : loader.modules)
        if (module.attached && module.entry) libraries.push_back(module.library);
    for (void* library : libraries) {
        Module* module = FindModule(loader, library);
        if (module && module->attached) module->entry(static_cast<HINSTANCE>(library), reason, nullptr);
    }
}

}  // namespace

namespace platform::detail {

void LoaderThreadAttach() { NotifyThread(DLL_THREAD_ATTACH); }
void LoaderThreadDetach() { NotifyThread(DLL_THREAD_DETACH); }

}  // namespace platform::detail

PLATFORM_API HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    if (!name) return nullptr;
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    if (!loader.directorySet) {
        loader.directory = ProgramDirectory();
        loader.directorySet = true;
    }
    std::string file = LibraryFile(loader.directory, name);
    if (file.empty()) return nullptr;
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    if (Module* loaded = FindModule(loader, library)) {
        ++loaded->references;
        dlclose(library);  // the module keeps its own dlopen reference
        return static_cast<HMODULE>(library);
    }
    auto entry = reinterpret_cast<DllEntryProc>(OwnSymbol(library, "DllMain"));
    // Listed before the attach so a DllMain that loads itself again finds itself.
    loader.modules.push_back(Module{library, entry, 1, false});
    if (entry && !entry(static_cast<HINSTANCE>(library), DLL_PROCESS_ATTACH, nullptr)) {
        entry(static_cast<HINSTANCE>(library), DLL_PROCESS_DETACH, nullptr);
        RemoveModule(loader, library);
        dlclose(library);
        return nullptr;
    }
    if (Module* module = FindModule(loader, library)) module->attached = true;
    return static_cast<HMODULE>(library);
}

PLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    if (!module || reinterpret_cast<uintptr_t>(name) < 0x10000) return nullptr;
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    if (!FindModule(loader, module)) return nullptr;
    return OwnSymbol(module, name);
}

PLATFORM_API BOOL WINAPI FreeLibrary(HMODULE handle) {
    if (!handle) return FALSE;
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    Module* module = FindModule(loader, handle);
    if (!module || module->references == 0) return FALSE;
    if (--module->references > 0) return TRUE;
    DllEntryProc entry = module->entry;
    bool attached = module->attached;
    module->attached = false;  // no thread notifications while it detaches
    if (entry && attached) entry(static_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
    RemoveModule(loader, handle);
    dlclose(handle);
    return TRUE;
}

namespace platform {

void SetLibraryDirectory(const std::string& directory) {
    Loader& loader = TheLoader();
    std::lock_guard<std::recursive_mutex> guard(loader.lock);
    loader.directory = directory;
    loader.directorySet = true;
}

}  // namespace platform
