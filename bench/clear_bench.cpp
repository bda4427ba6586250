// Clears of a full-screen 640 x 480 window against a memset of the frame in
// the same process, and a memory check over many frames.
//
//   clear-bench [Google Benchmark flags]      the clear rows
//   clear-bench --memory-frames=N             N frames per path, memory read back,
//                                             then a few frames of each triangle
//                                             workload of bench/workloads.h
//   --bits=16|32 and --path=chip|fallback|nochip keep to one depth or path.
//
// Each display depth (16, 32) and path runs in a process of its own: the
// display mode changes once per process, and the path without a chip
// refuses the chip (bench/without_chip.h) before the driver loads. Paths:
// chip (a window context that draws on the chip), fallback (the same with a
// logic op on, so drawing goes to software on the chip context; clears are
// the same as on the chip and are not timed again), nochip (a context
// without a chip).
//
// A clear row times glClear of the given buffers and a glFinish per
// iteration; "of_memset" is its rate over the rate of a memset of the frame
// (640 x 480 x bytes per pixel) timed just before it.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/without_chip.h"
#include "platform/control.h"
#include "platform/opengl32/gl.h"
#include "platform/win32/win32.h"

#define SCENE_GL_CALL WINAPI
#include "bench/workloads.h"

namespace {

constexpr int ScreenWidth = 640, ScreenHeight = 480;

enum class Path { Chip, Fallback, NoChip };
const char* PathName(Path p) { return p == Path::Chip ? "chip" : p == Path::Fallback ? "fallback" : "nochip"; }

// The process's one window and context.
struct Session {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;

    bool Open(int bits, Path path, std::string* why) {
        if (path == Path::NoChip) without_chip::RefuseTheChip();
        if (!platform::SetDisplayMode(ScreenWidth, ScreenHeight, bits)) {
            *why = "the display refused the mode";
            return false;
        }
        window = CreateWindowExA(0, "PontrelBench", "bench", WS_VISIBLE, 0, 0, ScreenWidth, ScreenHeight, nullptr,
                                 nullptr, nullptr, nullptr);
        dc = GetDC(window);
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(static_cast<BYTE>(bits), 16);
        const int format = wglChoosePixelFormat(dc, &want);
        context = format && wglSetPixelFormat(dc, format, &want) ? wglCreateContext(dc) : nullptr;
        if (!context || !wglMakeCurrent(dc, context)) {
            *why = "no context could be made current";
            return false;
        }
        if ((platform::OpenVxdHandles() > 0) != (path != Path::NoChip)) {
            *why = path == Path::NoChip ? "the chip's device is open" : "the driver opened no chip device";
            return false;
        }
        if (path == Path::Fallback) {
            glEnable(GL_COLOR_LOGIC_OP);
            glLogicOp(GL_XOR);
        }
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        glClearDepth(1.0);
        if (path == Path::NoChip) {
            platform::RecordChipLogs(true);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glFinish();
            platform::RecordChipLogs(false);
            if (!without_chip::ChipUntouched()) {
                *why = "the context without a chip reached the chip";
                return false;
            }
        }
        return true;
    }
};

Session& TheSession() {
    static Session session;
    return session;
}

double FrameBytes(int bits) { return double(ScreenWidth) * ScreenHeight * (bits / 8); }

double MemsetRate = 0;  // frames per second, from the row just run

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void MemsetFrame(benchmark::State& st, int bits) {
    std::vector<uint8_t> frame(size_t(FrameBytes(bits)));
    int value = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : st) {
        std::memset(frame.data(), ++value & 0xFF, frame.size());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    MemsetRate = double(st.iterations()) / Seconds(start);
    st.counters["frames/s"] = MemsetRate;
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(frame.size()));
}

void ClearFrame(benchmark::State& st, int bits, GLbitfield mask) {
    glClear(mask);
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : st) {
        glClear(mask);
        glFinish();
    }
    const double rate = double(st.iterations()) / Seconds(start);
    st.counters["frames/s"] = rate;
    if (MemsetRate > 0) st.counters["of_memset"] = rate / MemsetRate;
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(FrameBytes(bits)));
}

void RegisterAll(int bits, Path path) {
    const std::string prefix = std::to_string(bits) + "bit/" + PathName(path) + "/";
    struct Row {
        const char* name;
        GLbitfield mask;
    };
    const Row rows[] = {{"color", GL_COLOR_BUFFER_BIT},
                        {"depth", GL_DEPTH_BUFFER_BIT},
                        {"color+depth", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}};
    for (const Row& row : rows) {
        // A memset just before each clear row, so the ratio compares rates
        // taken under the same load on the machine.
        benchmark::RegisterBenchmark(("Memset/" + prefix + row.name).c_str(), MemsetFrame, bits)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Clear/" + prefix + row.name).c_str(), ClearFrame, bits, row.mask)
            ->Unit(benchmark::kMicrosecond);
    }
}

long ResidentKilobytes() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = 0;
    const int got = fscanf(f, "%ld %ld", &size, &resident);
    fclose(f);
    return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// What the process holds after a frame.
struct Sample {
    int frame;
    long resident;
    int globalBlocks, surfaces;
    uint32_t video;
};

Sample TakeSample(int frame) {
    return {frame, ResidentKilobytes(), platform::LiveGlobalBlocks(), platform::LiveDirectDrawSurfaces(),
            platform::VideoMemoryInUse(0)};
}

// The samples, kept without allocating while frames run: the check must
// not see its own memory. Read it on a build without the sanitizers, whose
// quarantine of freed blocks makes resident memory grow with any block
// allocated and freed per frame.
class Samples {
public:
    explicit Samples(int count) {
        taken_.reserve(size_t(count));
        // The first read of the process's figures brings in stdio's buffer
        // and, by fault-around, 64 KB of the C library's code at once; a
        // read before the frames keeps that out of the first sample.
        TakeSample(0);
    }
    void Take(int frame) { taken_.push_back(TakeSample(frame)); }
    // Nothing differs from the first sample. Reports one line and gives
    // the exit code.
    int Report(int bits, Path path, const char* what) const {
        if (taken_.empty()) return 0;
        const Sample& first = taken_.front();
        const Sample& last = taken_.back();
        bool flat = true;
        for (const Sample& x : taken_)
            if (x.resident != first.resident || x.globalBlocks != first.globalBlocks || x.surfaces != first.surfaces ||
                x.video != first.video)
                flat = false;
        printf("%2dbit %-8s %-10s", bits, PathName(path), what);
        if (taken_.size() <= 10) {
            for (const Sample& x : taken_) printf(" %ld", x.resident);
        } else {
            long low = first.resident, high = first.resident;
            for (const Sample& x : taken_) low = std::min(low, x.resident), high = std::max(high, x.resident);
            printf(" %ld..%ld", low, high);
        }
        printf(" KB resident (frames %d..%d); global blocks %d..%d, surfaces %d..%d, video %u..%u: %s\n",
               first.frame, last.frame, first.globalBlocks, last.globalBlocks, first.surfaces, last.surfaces,
               first.video, last.video, flat ? "flat" : "GROWS");
        return flat ? 0 : 3;
    }

private:
    std::vector<Sample> taken_;
};

// Frames of a clear, a few triangles and a swap; what the process holds is
// read back every tenth of the run. Flat: nothing grows after the first
// tenth, which leaves the driver its one-off allocations.
int ClearFrames(int bits, Path path, int frames) {
    const Session& s = TheSession();
    const int step = frames >= 10 ? frames / 10 : 1;
    Samples samples(frames / step);
    for (int frame = 1; frame <= frames; ++frame) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 16; ++i) {
            const float x = -0.9f + 0.11f * float(i), y = 0.5f * float((frame + i) % 3) - 0.5f;
            glColor3f(1.0f, 0.5f, float(i) / 16);
            glVertex3f(x, y, 0.0f);
            glVertex3f(x + 0.1f, y, 0.5f);
            glVertex3f(x, y + 0.2f, -0.5f);
        }
        glEnd();
        wglSwapBuffers(s.dc);
        if (frame % step == 0) samples.Take(frame);
    }
    return samples.Report(bits, path, "clears");
}

// The side-by-side benchmark's triangle workloads, a few frames of each
// (a run and a swap per frame), read back after every frame from the
// second on: the first leaves the workload's state its one-off
// allocations.
int WorkloadFrames(int bits, Path path, int frames) {
    const Session& s = TheSession();
    SceneGl gl = LinkedSceneGl();
    const bool locks = LookUpExtensions(gl, wglGetProcAddress);
    workloads::PixelSpace(gl);
    int result = 0;
    for (const workloads::Workload& w : workloads::Table) {
        if (std::strcmp(w.unit, "tri") || (workloads::NeedsLock(w) && !locks)) continue;
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        w.setup(gl);
        Samples samples(frames);
        for (int frame = 1; frame <= frames; ++frame) {
            w.draw(gl);
            wglSwapBuffers(s.dc);
            if (frame > 1) samples.Take(frame);
        }
        glPopAttrib();
        result = std::max(result, samples.Report(bits, path, w.name));
    }
    return result;
}

int MemoryRun(int bits, Path path, int frames) {
    const int clears = ClearFrames(bits, path, frames);
    const int triangles = WorkloadFrames(bits, path, std::max(10, frames / 500));
    return std::max(clears, triangles);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 0, onlyBits = 0;
    const char* onlyPath = nullptr;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--memory-frames=", 16))
            frames = std::atoi(argv[i] + 16);
        else if (!std::strncmp(argv[i], "--bits=", 7))
            onlyBits = std::atoi(argv[i] + 7);
        else if (!std::strncmp(argv[i], "--path=", 7))
            onlyPath = argv[i] + 7;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    int failed = 0;
    for (const int bits : {16, 32})
        for (const Path path : {Path::Chip, Path::Fallback, Path::NoChip}) {
            if (!frames && path == Path::Fallback) continue;
            if ((onlyBits && bits != onlyBits) || (onlyPath && std::strcmp(onlyPath, PathName(path)))) continue;
            fflush(stdout);
            const pid_t child = fork();
            if (child < 0) return 1;
            if (child == 0) {
                std::string why;
                if (!TheSession().Open(bits, path, &why)) {
                    fprintf(stderr, "clear-bench: %d bits, %s: %s\n", bits, PathName(path), why.c_str());
                    _exit(1);
                }
                int result = 0;
                if (frames > 0) {
                    result = MemoryRun(bits, path, frames);
                } else {
                    benchmark::Initialize(&argc, argv);
                    if (benchmark::ReportUnrecognizedArguments(argc, argv)) _exit(1);
                    RegisterAll(bits, path);
                    benchmark::RunSpecifiedBenchmarks();
                    benchmark::Shutdown();
                }
                fflush(stdout);
                _exit(result);
            }
            int status = 0;
            if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
        }
    return failed;
}
