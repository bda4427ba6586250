// The registry: an in-memory tree below the predefined roots.
//
// Where this differs from Windows 9x:
// - Nothing is stored on disk; RegFlushKey only checks the handle. The tree
//   starts empty; tests and tools fill it through the control.
// - The roots are HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
//   HKEY_USERS and HKEY_CURRENT_CONFIG, each an independent tree (no links
//   between them, e.g. HKEY_CLASSES_ROOT is not a view of HKLM\Software).
// - Key and value names compare without regard to ASCII case only. Empty path
//   components ("A\\\\B", a leading or trailing backslash) are skipped.
// - Access rights, options, classes and security attributes are accepted and
//   ignored; there are no volatile keys and no size limits.
// - Closing a predefined root succeeds and does nothing. Every open of a key
//   (also of a root with an empty subkey) gives a new handle that must be
//   closed. Handles are numbers from a counter, never reused.
// - RegistryClear removes every key and value; handles still open to removed
//   keys answer ERROR_KEY_DELETED until they are closed.
// - RegSetValueExA with REG_SZ data that does not end in a zero stores a zero
//   after it. RegQueryValueExA returns the stored bytes as they are.
// - Failed opens and creates set the result handle to NULL.

#include "platform/control.h"
#include "platform/win32/win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Value {
    DWORD type;
    std::vector<BYTE> data;
};

struct Key {
    std::map<std::string, std::shared_ptr<Key>> subkeys;  // by folded name
    std::map<std::string, Value> values;                  // by folded name
    std::string name;                                     // as first created
    bool deleted = false;
};

constexpr uintptr_t kFirstRoot = 0x80000000u;
constexpr int kRootCount = 6;  // 0x80000000 .. 0x80000005; 0x80000004 is not a tree

bool IsRootHandle(uintptr_t value) {
    return value >= kFirstRoot && value < kFirstRoot + kRootCount && value != 0x80000004u;
}

struct Registry {
    std::mutex lock;
    std::shared_ptr<Key> roots[kRootCount];
    std::unordered_map<uintptr_t, std::shared_ptr<Key>> open;
    uintptr_t nextHandle = 0x100;
};

Registry& TheRegistry() {
    static Registry* registry = [] {
        auto* r = new Registry;
        for (int i = 0; i < kRootCount; ++i)
            if (IsRootHandle(kFirstRoot + i)) r->roots[i] = std::make_shared<Key>();
        return r;
    }();
    return *registry;
}

std::string Fold(const char* name) {
    std::string folded(name ? name : "");
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::vector<std::string> SplitPath(const char* path) {
    std::vector<std::string> parts;
    if (!path) return parts;
    const char* start = path;
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (p > start) parts.emplace_back(start, p);
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return parts;
}

// The key a handle names, or null. Call with the registry lock held.
std::shared_ptr<Key> Resolve(Registry& registry, HKEY handle) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    if (IsRootHandle(value)) return registry.roots[value - kFirstRoot];
    auto it = registry.open.find(value);
    return it == registry.open.end() ? nullptr : it->second;
}

// Walks (and with create, extends) a path below a key; null when a key is missing.
std::shared_ptr<Key> Walk(std::shared_ptr<Key> key, const char* path, bool create, bool* created) {
    if (created) *created = false;
    for (const std::string& part : SplitPath(path)) {
        std::string folded = Fold(part.c_str());
        auto it = key->subkeys.find(folded);
        if (it != key->subkeys.end()) {
            key = it->second;
            continue;
        }
        if (!create) return nullptr;
        auto child = std::make_shared<Key>();
        child->name = part;
        key->subkeys.emplace(folded, child);
        key = std::move(child);
        if (created) *created = true;
    }
    return key;
}

HKEY OpenHandle(Registry& registry, std::shared_ptr<Key> key) {
    registry.nextHandle += 4;
    registry.open.emplace(registry.nextHandle, std::move(key));
    return reinterpret_cast<HKEY>(registry.nextHandle);
}

void MarkDeleted(Key& key) {
    key.deleted = true;
    for (auto& entry : key.subkeys) MarkDeleted(*entry.second);
}

Value& StoreValue(Key& key, const char* name, DWORD type, const BYTE* data, DWORD size) {
    Value& value = key.values[Fold(name)];
    value.type = type;
    value.data.assign(data, data + size);
    return value;
}

// The control's writes: the path is created below a root or an open key.
std::shared_ptr<Key> ControlKey(Registry& registry, HKEY root, const std::string& path) {
    std::shared_ptr<Key> base = Resolve(registry, root);
    if (!base || base->deleted) {
        std::fprintf(stderr, "winplat: registry control used with a bad key %p\n", static_cast<void*>(root));
        std::abort();
    }
    return Walk(base, path.c_str(), true, nullptr);
}

}  // namespace

namespace {

// Opens subKey below key, creating the missing keys along the path when asked.
LONG OpenOrCreate(HKEY key, LPCSTR subKey, bool create, PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::shared_ptr<Key> base = Resolve(registry, key);
    if (!base) return ERROR_INVALID_HANDLE;
    if (base->deleted) return ERROR_KEY_DELETED;
    bool created = false;
    std::shared_ptr<Key> found = Walk(base, subKey, create, &created);
    if (!found) return ERROR_FILE_NOT_FOUND;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = OpenHandle(registry, std::move(found));
    return ERROR_SUCCESS;
}

}  // namespace

PLATFORM_API LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    return OpenOrCreate(key, subKey, false, result, nullptr);
}

PLATFORM_API LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, PHKEY result,
                                         LPDWORD disposition) {
    return OpenOrCreate(key, subKey, true, result, disposition);
}

PLATFORM_API LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                          LPDWORD dataSize) {
    if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::shared_ptr<Key> found = Resolve(registry, key);
    if (!found) return ERROR_INVALID_HANDLE;
    if (found->deleted) return ERROR_KEY_DELETED;
    auto it = found->values.find(Fold(valueName));
    if (it == found->values.end()) return ERROR_FILE_NOT_FOUND;
    const Value& value = it->second;
    auto needed = static_cast<DWORD>(value.data.size());
    if (type) *type = value.type;
    if (!data) {
        if (dataSize) *dataSize = needed;
        return ERROR_SUCCESS;
    }
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, value.data.data(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

PLATFORM_API LONG WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                        DWORD dataSize) {
    (void)reserved;
    if (!data && dataSize) return ERROR_INVALID_PARAMETER;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::shared_ptr<Key> found = Resolve(registry, key);
    if (!found) return ERROR_INVALID_HANDLE;
    if (found->deleted) return ERROR_KEY_DELETED;
    Value& value = StoreValue(*found, valueName, type, data, dataSize);
    if (type == REG_SZ && (value.data.empty() || value.data.back() != 0)) value.data.push_back(0);
    return ERROR_SUCCESS;
}

PLATFORM_API LONG WINAPI RegCloseKey(HKEY key) {
    std::shared_ptr<Key> closed;  // released outside the lock
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (IsRootHandle(reinterpret_cast<uintptr_t>(key))) return ERROR_SUCCESS;
    auto it = registry.open.find(reinterpret_cast<uintptr_t>(key));
    if (it == registry.open.end()) return ERROR_INVALID_HANDLE;
    closed = std::move(it->second);
    registry.open.erase(it);
    return ERROR_SUCCESS;
}

PLATFORM_API LONG WINAPI RegFlushKey(HKEY key) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::shared_ptr<Key> found = Resolve(registry, key);
    if (!found) return ERROR_INVALID_HANDLE;
    return found->deleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

namespace platform {

void RegistryClear() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Roots stay (handles opened on a root itself see it emptied); every key
    // below them is gone.
    for (auto& root : registry.roots) {
        if (!root) continue;
        for (auto& entry : root->subkeys) MarkDeleted(*entry.second);
        root->subkeys.clear();
        root->values.clear();
    }
}

void RegistrySetString(HKEY root, const std::string& path, const std::string& name, const std::string& value) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::shared_ptr<Key> key = ControlKey(registry, root, path);
    StoreValue(*key, name.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
               static_cast<DWORD>(value.size() + 1));
}

void RegistrySetDword(HKEY root, const std::string& path, const std::string& name, uint32_t value) {
    BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                     static_cast<BYTE>(value >> 24)};
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    StoreValue(*ControlKey(registry, root, path), name.c_str(), REG_DWORD, bytes, 4);
}

void RegistrySetBinary(HKEY root, const std::string& path, const std::string& name, uint32_t type, const void* data,
                       uint32_t size) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    StoreValue(*ControlKey(registry, root, path), name.c_str(), type, static_cast<const BYTE*>(data), size);
}

void RegistryCreateKey(HKEY root, const std::string& path) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    ControlKey(registry, root, path);
}

int RegistryOpenKeyCount() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return static_cast<int>(registry.open.size());
}

}  // namespace platform
