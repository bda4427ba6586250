// The dual mapping of one memory file for generated code.
#include "codegen/code_memory.h"

#include <sys/mman.h>
#include <unistd.h>

bool AllocCodeMemory(CodeMemory* memory, uint32_t bytes) {
    *memory = {};
    long page = sysconf(_SC_PAGESIZE);
    // The upper bound keeps the 32-bit rounding below from wrapping.
    if (page <= 0 || bytes == 0 || bytes > 0x10000000u) return false;
    // Page sizes are powers of two, so the mask rounds up: 5000 bytes with 4096-byte pages give
    // 8192.
    uint32_t size = (bytes + uint32_t(page) - 1) & ~(uint32_t(page) - 1);
    int fd = memfd_create("generated code", MFD_CLOEXEC);
    if (fd < 0) return false;
    // Starting both as MAP_FAILED lets a failed ftruncate take the same cleanup path as a failed
    // mapping.
    void* rw = MAP_FAILED;
    void* rx = MAP_FAILED;
    if (ftruncate(fd, size) == 0) {
        rw = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // MAP_SHARED on both views makes code written through rw appear in rx.
        rx = mmap(nullptr, size, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
    }
    close(fd);  // the mappings keep the file
    if (rw == MAP_FAILED || rx == MAP_FAILED) {
        if (rw != MAP_FAILED) munmap(rw, size);
        if (rx != MAP_FAILED) munmap(rx, size);
        return false;
    }
    *memory = {static_cast<uint8_t*>(rw), static_cast<const uint8_t*>(rx), size};
    return true;
}

// A zeroed CodeMemory is skipped, so a repeated call does nothing.
void FreeCodeMemory(CodeMemory* memory) {
    if (memory->Writable) munmap(memory->Writable, memory->Bytes);
    if (memory->Executable) munmap(const_cast<uint8_t*>(memory->Executable), memory->Bytes);
    *memory = {};
}
