// The driver beside Mesa's off-screen renderer: the workloads of
// bench/workloads.h through the front library on a 640 x 480 window that
// fills a 640 x 480 display of 16 or 32 bits, interleaved with the same
// workloads drawn by Mesa (llvmpipe on one thread, and softpipe) in the
// reference program, then a table of the rates and their ratios.
//
//   reference-side-by-side-bench [--bits=16|32] [--mesa_seconds=S] [Google Benchmark flags]
//
// Rows per workload:
//   chip       a chip context;
//   chip-sw    a chip context forced to software: a GL_COPY logic op, or
//              for the blended workload (a logic op turns blending off) an
//              all-ones polygon stipple;
//   chip-idle  a chip context with the chip model decoding but drawing
//              nothing: the driver's own cost (triangle workloads only);
//   llvmpipe-1T, softpipe  the reference program under GALLIUM_DRIVER (and
//              LP_NUM_THREADS=1), which names the renderer it got.
// memset and memcpy of the frame are the physical reference row.
// No row for a context without a chip: none of the driver's pixel formats
// offers PFD_DRAW_TO_BITMAP, so a memory device context takes none, and a
// window's context always finds the chip.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bench/per_depth_main.h"
#include "platform/control.h"
#include "platform/opengl32/gl.h"
#include "tests/chip_commands.h"

#define SCENE_GL_CALL WINAPI
#include "bench/workloads.h"
#include "tests/reference/scene_front_library.h"

#ifndef PONTREL_OSMESA_WORKLOADS
#define PONTREL_OSMESA_WORKLOADS "pontrel-osmesa-workloads"
#endif

namespace {

using workloads::Workload;

enum class Path { Chip, ChipSoftware, ChipIdle };
const char* PathName(Path p) { return p == Path::Chip ? "chip" : p == Path::ChipSoftware ? "chip-sw" : "chip-idle"; }

struct Renderer {
    const char* name;
    const char* environment;
};
const Renderer MesaRenderers[] = {
    {"llvmpipe-1T", "GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=1"},
    {"softpipe", "GALLIUM_DRIVER=softpipe"},
};

double MesaSeconds = 0.5;

// Units per second by workload and row; the renderer each Mesa row named.
std::map<std::string, std::map<std::string, double>> Rates;
std::map<std::string, std::string> MesaNames;
double MemsetPixels = 0, MemcpyPixels = 0;

using Clock = std::chrono::steady_clock;

// One window filling the screen, kept for the process; a context per run.
struct Screen {
    HWND window = nullptr;
    HDC dc = nullptr;
    std::string why;

    bool Open(int bits) {
        if (dc) return true;
        if (!platform::SetDisplayMode(workloads::Width, workloads::Height, bits)) {
            why = "the display refused the mode";
            return false;
        }
        window = CreateWindowExA(0, "PontrelSideBySide", "bench", WS_VISIBLE, 0, 0, workloads::Width,
                                 workloads::Height, nullptr, nullptr, nullptr, nullptr);
        dc = GetDC(window);
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(static_cast<BYTE>(bits), 16);
        const int format = wglChoosePixelFormat(dc, &want);
        if (!format || !wglSetPixelFormat(dc, format, &want)) {
            why = "no double-buffered format";
            dc = nullptr;
            return false;
        }
        return true;
    }
};

Screen& TheScreen() {
    static Screen screen;
    return screen;
}

bool IsClear(const Workload& w) { return w.setup == workloads::Nothing; }

void RunPontrel(benchmark::State& st, int bits, const Workload* w, Path path) {
    Screen& screen = TheScreen();
    if (!screen.Open(bits)) {
        st.SkipWithError(screen.why.c_str());
        return;
    }
    HGLRC context = wglCreateContext(screen.dc);
    if (!context || !wglMakeCurrent(screen.dc, context)) {
        st.SkipWithError("no context could be made current");
        if (context) wglDeleteContext(context);
        return;
    }
    const SceneGl gl = LinkedSceneGl();
    workloads::PixelSpace(gl);
    w->setup(gl);
    if (path == Path::ChipSoftware) ForceSoftware(w->blends);
    if (path == Path::ChipIdle) platform::SetChipDrawing(false);
    // One untimed run, watched: the chip draws on the chip rows only.
    platform::ClearChipLogs();
    platform::RecordChipLogs(true);
    w->draw(gl);
    gl.Finish();
    platform::RecordChipLogs(false);
    const uint32_t sent = VertexCommandsSent();
    platform::ClearChipLogs();
    const char* fault = nullptr;
    if (!IsClear(*w) && path != Path::ChipSoftware && sent == 0) fault = "the chip drew nothing";
    if (path == Path::ChipSoftware && sent != 0) fault = "the chip drew in the software run";
    const Clock::time_point start = Clock::now();
    for (auto _ : st) {
        w->draw(gl);
        gl.Finish();
    }
    const double spent = std::chrono::duration<double>(Clock::now() - start).count();
    if (glGetError() != GL_NO_ERROR) fault = "a GL error";
    if (platform::ChipProtocolErrors() != 0) fault = "the chip found protocol errors";
    platform::SetChipDrawing(true);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    if (fault) {
        st.SkipWithError(fault);
        return;
    }
    const double units = w->units * double(st.iterations());
    st.counters[std::string(w->unit) + "/s"] = benchmark::Counter(units, benchmark::Counter::kIsRate);
    Rates[w->name][PathName(path)] = units / spent;
}

void RunMesa(benchmark::State& st, int bits, const Workload* w, const Renderer* r) {
    const std::string command = std::string(r->environment) + " '" PONTREL_OSMESA_WORKLOADS "' " +
                                std::to_string(bits) + " " + w->name + " " + std::to_string(MesaSeconds);
    for (auto _ : st) {
        FILE* child = popen(command.c_str(), "r");
        char renderer[256] = {};
        long runs = 0;
        double spent = 0;
        const bool read = child && fgets(renderer, sizeof renderer, child) &&
                          fscanf(child, "%ld %lf", &runs, &spent) == 2 && runs > 0 && spent > 0;
        const int status = child ? pclose(child) : -1;
        if (!read || status != 0) {
            st.SkipWithError("the reference program failed");
            return;
        }
        renderer[std::strcspn(renderer, "\n")] = 0;
        MesaNames[r->name] = renderer;
        st.SetIterationTime(spent / double(runs));
        const double rate = w->units * double(runs) / spent;
        st.counters[std::string(w->unit) + "/s"] = rate;
        Rates[w->name][r->name] = rate;
    }
    st.SetLabel(MesaNames[r->name]);
}

std::vector<uint8_t>& Frame(int which) {
    static std::vector<uint8_t> frames[2];
    return frames[which];
}

void FrameCopy(benchmark::State& st, int bits, bool copy) {
    const size_t bytes = size_t(workloads::Width) * workloads::Height * size_t(bits / 8);
    std::vector<uint8_t>& to = Frame(0);
    std::vector<uint8_t>& from = Frame(1);
    to.assign(bytes, 0);
    from.assign(bytes, 0x5a);
    int value = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : st) {
        if (copy)
            std::memcpy(to.data(), from.data(), bytes);
        else
            std::memset(to.data(), ++value & 0xFF, bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    const double spent = std::chrono::duration<double>(Clock::now() - start).count();
    const double pixels = workloads::FramePixels * double(st.iterations());
    st.counters["px/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
    (copy ? MemcpyPixels : MemsetPixels) = pixels / spent;
}

bool TriangleWorkload(const Workload& w) { return !std::strcmp(w.unit, "tri"); }

void RegisterAll(int bits) {
    const std::string depth = std::to_string(bits) + "bit/";
    benchmark::RegisterBenchmark((depth + "frame/memset").c_str(), FrameCopy, bits, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((depth + "frame/memcpy").c_str(), FrameCopy, bits, true)->Unit(benchmark::kMicrosecond);
    for (const Workload& w : workloads::Table) {
        const std::string base = depth + w.name + "/";
        for (const Path p : {Path::Chip, Path::ChipSoftware, Path::ChipIdle}) {
            if (p == Path::ChipIdle && !TriangleWorkload(w)) continue;
            benchmark::RegisterBenchmark((base + PathName(p)).c_str(), RunPontrel, bits, &w, p)
                ->Unit(benchmark::kMicrosecond);
        }
        for (const Renderer& r : MesaRenderers)
            benchmark::RegisterBenchmark((base + r.name).c_str(), RunMesa, bits, &w, &r)
                ->Unit(benchmark::kMicrosecond)
                ->UseManualTime()
                ->Iterations(1);
    }
}

double RateOf(const Workload& w, const char* row) {
    auto it = Rates.find(w.name);
    if (it == Rates.end()) return 0;
    auto r = it->second.find(row);
    return r == it->second.end() ? 0 : r->second;
}

void PrintRatio(double a, double b, int digits = 3) {
    if (a > 0 && b > 0)
        printf(" %9.*f", digits, a / b);
    else
        printf(" %9s", "-");
}

void Report(int bits) {
    printf("\nSide by side at %d bits, 640 x 480 (M units/s; ratios of rates):\n", bits);
    for (const Renderer& r : MesaRenderers)
        printf("  %s: %s\n", r.name, MesaNames.count(r.name) ? MesaNames[r.name].c_str() : "(did not run)");
    printf("  frame memset %.1f Mpx/s, memcpy %.1f Mpx/s\n", MemsetPixels / 1e6, MemcpyPixels / 1e6);
    printf("%-19s %4s %9s %9s %9s %9s | %9s %9s %9s %9s %9s %9s\n", "workload", "unit", "chip", "chip-sw", "llvm-1T",
           "softpipe", "chip/llvm", "sw/llvm", "sw/soft", "chip/mset", "sw/mset", "idle ns");
    for (const Workload& w : workloads::Table) {
        const double chip = RateOf(w, "chip"), sw = RateOf(w, "chip-sw"), llvm = RateOf(w, "llvmpipe-1T"),
                     soft = RateOf(w, "softpipe"), idle = RateOf(w, "chip-idle");
        printf("%-19s %4s %9.3f %9.3f %9.3f %9.3f |", w.name, w.unit, chip / 1e6, sw / 1e6, llvm / 1e6, soft / 1e6);
        PrintRatio(chip, llvm);
        PrintRatio(sw, llvm);
        PrintRatio(sw, soft);
        const bool pixels = !TriangleWorkload(w);
        PrintRatio(pixels ? chip : 0, MemsetPixels, 5);
        PrintRatio(pixels ? sw : 0, MemsetPixels, 5);
        if (idle > 0)
            printf(" %9.1f", 1e9 / idle);
        else
            printf(" %9s", "-");
        printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--mesa_seconds=", 15))
            MesaSeconds = std::atof(argv[i] + 15);
        else
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    if (!(MesaSeconds > 0)) MesaSeconds = 0.5;
    return PerDepthMain(PerDepthBench{"reference-side-by-side-bench", RegisterAll, Report}, kept, argv);
}
