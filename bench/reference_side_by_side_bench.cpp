// The driver beside Mesa's off-screen renderer: the workloads of
// bench/workloads.h through the front library on a 640 x 480 window that
// fills a 640 x 480 display of 16 or 32 bits, interleaved with the same
// workloads drawn by Mesa (llvmpipe on one thread, and softpipe) in the
// reference program, then a table of the rates and their ratios.
//
//   reference-side-by-side-bench [--bits=16|32] [--mesa_seconds=S] [Google Benchmark flags]
//
// S is how long each row that runs in a program of its own (Mesa's and the
// no-chip rows) draws, after one untimed run.
//
// Rows per workload:
//   chip       a chip context; for the line workloads it draws in
//              software, as chip contexts draw lines;
//   chip-sw    (not for lines) a chip context forced to software: a GL_COPY logic op, or
//              for the blended workload (a logic op turns blending off) an
//              all-ones polygon stipple;
//   chip-idle  a chip context with the chip model decoding but drawing
//              nothing: the driver's own cost (triangle workloads only);
//   nochip     a context without a chip (bench/without_chip.h): the chip
//              is refused before the driver loads, so this row runs in a
//              process of its own, this program again with
//              --nochip_workload=NAME;
//   llvmpipe-1T, softpipe  the reference program under GALLIUM_DRIVER (and
//              LP_NUM_THREADS=1), which names the renderer it got.
// memset and memcpy of the frame are the physical reference row.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bench/chip_stream_replay.h"
#include "bench/per_depth_main.h"
#include "bench/without_chip.h"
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

enum class Path { Chip, ChipSoftware, ChipIdle, NoChip };
const char* PathName(Path p) {
    switch (p) {
    case Path::Chip: return "chip";
    case Path::ChipSoftware: return "chip-sw";
    case Path::ChipIdle: return "chip-idle";
    case Path::NoChip: return "nochip";
    }
    return "?";
}
bool OnChip(Path p) { return p == Path::Chip || p == Path::ChipIdle; }

struct Renderer {
    const char* name;
    const char* environment;
};
const Renderer MesaRenderers[] = {
    {"llvmpipe-1T", "GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=1"},
    {"softpipe", "GALLIUM_DRIVER=softpipe"},
};

double MesaSeconds = 0.5;
// This program, run again for the no-chip rows.
std::string Self;

// Units per second by workload and row; what each row run in a program of
// its own named itself (Mesa's renderer).
std::map<std::string, std::map<std::string, double>> Rates;
std::map<std::string, std::string> RowNames;
double MemsetPixels = 0, MemcpyPixels = 0;
// The port words one chip-idle run sent, for the replay that measures the
// model's own share of it.
std::vector<platform::ChipPortWrite> IdleStream;

using Clock = std::chrono::steady_clock;

// One window filling the screen, kept for the process; a context per run.
struct Screen {
    HWND window = nullptr;
    HDC dc = nullptr;
    std::string why;

    bool Open(int bits, Path path) {
        if (dc) return true;
        if (path == Path::NoChip) without_chip::RefuseTheChip();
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
// Pixel rectangles are read and written by the processor on every path.
bool IsPixelRectangles(const Workload& w) { return w.setup == workloads::TightRows; }
bool ChipDraws(const Workload& w) { return !IsPixelRectangles(w); }

// A current context on the screen with the workload's state, watched
// through one untimed run: the chip draws on the chip rows only. Null when
// no context could be made; fault names what the run found wrong.
HGLRC StartRun(int bits, const Workload& w, Path path, SceneGl& gl, const char** fault) {
    Screen& screen = TheScreen();
    *fault = nullptr;
    if (!screen.Open(bits, path)) {
        *fault = screen.why.c_str();
        return nullptr;
    }
    HGLRC context = wglCreateContext(screen.dc);
    if (!context || !wglMakeCurrent(screen.dc, context)) {
        *fault = "no context could be made current";
        if (context) wglDeleteContext(context);
        return nullptr;
    }
    if (!LookUpExtensions(gl, wglGetProcAddress) && workloads::NeedsLock(w)) {
        *fault = "the driver has no glLockArraysEXT";
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
        return nullptr;
    }
    if ((platform::OpenVxdHandles() > 0) != (path != Path::NoChip))
        *fault = path == Path::NoChip ? "the chip's device is open" : "the driver opened no chip device";
    workloads::PixelSpace(gl);
    w.setup(gl);
    if (path == Path::ChipSoftware) ForceSoftware(w.blends);
    if (path == Path::ChipIdle) platform::SetChipDrawing(false);
    platform::ClearChipLogs();
    platform::RecordChipLogs(true);
    w.draw(gl);
    gl.Finish();
    platform::RecordChipLogs(false);
    const uint32_t sent = VertexCommandsSent();
    if (path == Path::ChipIdle) IdleStream = platform::ChipPortStream();
    if (path == Path::NoChip && !without_chip::ChipUntouched()) *fault = "the context without a chip reached the chip";
    platform::ClearChipLogs();
    if (!IsClear(w) && ChipDraws(w) && OnChip(path) && sent == 0) *fault = "the chip drew nothing";
    if (!OnChip(path) && sent != 0) *fault = "the chip drew in the software run";
    return context;
}

// After the timed runs: the context goes; what they left wrong, or the
// fault the untimed run found.
const char* EndRun(HGLRC context, const char* fault) {
    if (glGetError() != GL_NO_ERROR) fault = "a GL error";
    if (platform::ChipProtocolErrors() != 0) fault = "the chip found protocol errors";
    platform::SetChipDrawing(true);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    return fault;
}

void RunPontrel(benchmark::State& st, int bits, const Workload* w, Path path) {
    SceneGl gl = LinkedSceneGl();
    const char* fault = nullptr;
    HGLRC context = StartRun(bits, *w, path, gl, &fault);
    if (!context) {
        st.SkipWithError(fault);
        return;
    }
    const Clock::time_point start = Clock::now();
    for (auto _ : st) {
        w->draw(gl);
        gl.Finish();
    }
    const double spent = std::chrono::duration<double>(Clock::now() - start).count();
    // The model's decoding of the same words, taken off the idle run's time.
    const double decoding = path == Path::ChipIdle ? ChipStreamReplaySeconds(IdleStream, 20) : 0;
    fault = EndRun(context, fault);
    if (fault) {
        st.SkipWithError(fault);
        return;
    }
    const double units = w->units * double(st.iterations());
    st.counters[std::string(w->unit) + "/s"] = benchmark::Counter(units, benchmark::Counter::kIsRate);
    Rates[w->name][PathName(path)] = units / spent;
    const double driver = spent / double(st.iterations()) - decoding;
    if (path == Path::ChipIdle && driver > 0) Rates[w->name]["driver"] = w->units / driver;
}

// A row drawn by a program of its own, which prints its name on one line,
// then the runs and the seconds they took.
void RunSeparately(benchmark::State& st, const Workload* w, const char* row, const std::string& command) {
    for (auto _ : st) {
        FILE* child = popen(command.c_str(), "r");
        char name[256] = {};
        long runs = 0;
        double spent = 0;
        const bool read = child && fgets(name, sizeof name, child) &&
                          fscanf(child, "%ld %lf", &runs, &spent) == 2 && runs > 0 && spent > 0;
        const int status = child ? pclose(child) : -1;
        if (!read || status != 0) {
            st.SkipWithError("the row's program failed");
            return;
        }
        name[std::strcspn(name, "\n")] = 0;
        RowNames[row] = name;
        st.SetIterationTime(spent / double(runs));
        const double rate = w->units * double(runs) / spent;
        st.counters[std::string(w->unit) + "/s"] = rate;
        Rates[w->name][row] = rate;
    }
    st.SetLabel(RowNames[row]);
}

void RunMesa(benchmark::State& st, int bits, const Workload* w, const Renderer* r) {
    RunSeparately(st, w, r->name,
                  std::string(r->environment) + " '" PONTREL_OSMESA_WORKLOADS "' " + std::to_string(bits) + " " +
                      w->name + " " + std::to_string(MesaSeconds));
}

void RunNoChip(benchmark::State& st, int bits, const Workload* w) {
    RunSeparately(st, w, PathName(Path::NoChip),
                  "'" + Self + "' --bits=" + std::to_string(bits) + " --nochip_workload=" + w->name +
                      " --mesa_seconds=" + std::to_string(MesaSeconds));
}

// The no-chip row's own process: the workload at the given depth for
// MesaSeconds, printed as RunSeparately reads it.
int NoChipRow(int bits, const char* name) {
    const Workload* w = workloads::Find(name);
    if (!w || (bits != 16 && bits != 32)) {
        fprintf(stderr, "reference-side-by-side-bench: --nochip_workload takes a workload and --bits=16|32\n");
        return 2;
    }
    SceneGl gl = LinkedSceneGl();
    const char* fault = nullptr;
    HGLRC context = StartRun(bits, *w, Path::NoChip, gl, &fault);
    long runs = 0;
    const double spent = context ? workloads::TimedRuns(gl, *w, MesaSeconds, &runs) : 0;
    if (context) fault = EndRun(context, fault);
    if (fault) {
        fprintf(stderr, "reference-side-by-side-bench: %d bits, %s, no chip: %s\n", bits, name, fault);
        return 1;
    }
    printf("no chip\n%ld %.9f\n", runs, spent);
    return fflush(stdout) == 0 ? 0 : 1;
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
        benchmark::RegisterBenchmark((base + PathName(Path::NoChip)).c_str(), RunNoChip, bits, &w)
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime()
            ->Iterations(1);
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

void PrintRatio(double a, double b) {
    if (a > 0 && b > 0)
        printf(" %9.3f", a / b);
    else
        printf(" %9s", "-");
}

// One line per workload: the rates, then the ratios the goals read.
void Report(int bits) {
    printf("\nSide by side at %d bits, 640 x 480 (M units/s; ratios of rates):\n", bits);
    for (const Renderer& r : MesaRenderers)
        printf("  %s: %s\n", r.name, RowNames.count(r.name) ? RowNames[r.name].c_str() : "(did not run)");
    printf("  frame memset %.1f Mpx/s, memcpy %.1f Mpx/s\n", MemsetPixels / 1e6, MemcpyPixels / 1e6);
    printf("  nc: nochip, sw: chip-sw, llvm: llvmpipe-1T, soft: softpipe, mset: the frame's memset (clears);\n"
           "  idle ns: time per triangle with the chip decoding only (chip-idle); drv ns: the same less the\n"
           "  chip model's decoding of the words sent (replayed), the driver's own time\n");
    printf("%-18s %4s %9s %9s %9s %9s %9s | %9s %9s %9s %9s %9s %9s %9s %9s\n", "workload", "unit", "chip", "chip-sw",
           "nochip", "llvm-1T", "softpipe", "chip/llvm", "nc/llvm", "nc/soft", "sw/nc", "chip/mset", "nc/mset",
           "idle ns", "drv ns");
    for (const Workload& w : workloads::Table) {
        const double chip = RateOf(w, "chip"), sw = RateOf(w, "chip-sw"), nc = RateOf(w, "nochip"),
                     llvm = RateOf(w, "llvmpipe-1T"), soft = RateOf(w, "softpipe"), idle = RateOf(w, "chip-idle");
        printf("%-18s %4s %9.3f %9.3f %9.3f %9.3f %9.3f |", w.name, w.unit, chip / 1e6, sw / 1e6, nc / 1e6,
               llvm / 1e6, soft / 1e6);
        PrintRatio(chip, llvm);
        PrintRatio(nc, llvm);
        PrintRatio(nc, soft);
        PrintRatio(sw, nc);
        PrintRatio(IsClear(w) ? chip : 0, MemsetPixels);
        PrintRatio(IsClear(w) ? nc : 0, MemsetPixels);
        for (const double rate : {idle, RateOf(w, "driver")}) {
            if (rate > 0)
                printf(" %9.1f", 1e9 / rate);
            else
                printf(" %9s", "-");
        }
        printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    int kept = 1, bits = 0;
    const char* noChipWorkload = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--mesa_seconds=", 15))
            MesaSeconds = std::atof(argv[i] + 15);
        else if (!std::strncmp(argv[i], "--nochip_workload=", 18))
            noChipWorkload = argv[i] + 18;
        else
            argv[kept++] = argv[i];
        if (!std::strncmp(argv[i], "--bits=", 7)) bits = std::atoi(argv[i] + 7);
    }
    argv[kept] = nullptr;
    if (!(MesaSeconds > 0)) MesaSeconds = 0.5;
    if (noChipWorkload) return NoChipRow(bits, noChipWorkload);
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    Self = length > 0 ? std::string(self, size_t(length)) : std::string(argv[0]);
    return PerDepthMain(PerDepthBench{"reference-side-by-side-bench", RegisterAll, Report}, kept, argv);
}
