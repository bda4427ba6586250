// Throughput of the software triangle path on a simulated window: a context
// made current through the front library on a 640 x 480 display of 16 or
// 32 bits, state set through the gl* entries, then triangles in window
// coordinates handed straight to the context's render-triangle procedure,
// so that neither transform nor clipping is measured.
//
//   software-path-bench [--bits=16|32] [--benchmark_filter=REGEX] [other Google Benchmark flags]
//
// Without --bits the program runs itself once per depth, each in a process
// of its own: the display mode changes once per process, before its first
// window.
//
// Quad256/...: a 256 x 256 quad (two triangles) per iteration under each
// state of the table; the rate is pixels per second. Quad256Held/...: the
// main states again with the buffer accesses held over the whole run.
// Triangles/...: 256 triangles of about 1, 16 or 64 pixels per iteration,
// smooth and depth-tested; the rate is triangles per second; the logicop
// row adds an OR logic op. TrianglesHeld/...: the same with the buffer
// accesses held over the whole run.
// Lines/...: 256 lines per iteration, flat or smooth, 1 or 3 pixels wide,
// short (12 pixels, in eight directions on a grid) or long (300 pixels,
// through the window's middle at 256 angles); the rate is lines per second.
// LinesHeld/...: the same with the buffer accesses held over the whole run.
// Chip/...: 256 triangles of about 12 pixels per iteration on the chip,
// through the gl* entries; the rate is triangles per second.
// Reference/...: memset of a frame, the row the others are read against.
// ChipTriangles/...: the same 256 triangles of 16 pixels on the chip, drawn
// into the front buffer of the window uncovered and with small windows over
// it that leave it several visible rectangles (counted in "rects").
// Every run ends with a checksum of the window's pixels after a swap, so
// the drawing is seen to happen; a run whose picture equals the cleared
// window is reported as an error instead of a rate.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/internals/software_path_internals.h"
#include "bench/per_depth_main.h"
#include "platform/control.h"
#include "platform/opengl32/gl.h"
#include "platform/win32/win32.h"

namespace {

constexpr int ScreenWidth = 640, ScreenHeight = 480;
constexpr int WindowX = 32, WindowY = 24, WindowWidth = 512, WindowHeight = 384;

// One window and context at a time; a change of depth changes the display
// mode, which takes every surface away, so the old pair goes first.
class Session {
public:
    // The context on a display of the given bits, or null with why.
    GLContext* Get(int bits, std::string* why) {
        if (gc_ && bits_ == bits) return gc_;
        Close();
        if (!Open(bits, why)) {
            Close();
            return nullptr;
        }
        bits_ = bits;
        return gc_;
    }
    GLContext* Context() const { return gc_; }
    BOOL Swap() { return wglSwapBuffers(dc_); }

    ~Session() { Close(); }

private:
    bool Open(int bits, std::string* why) {
        if (!platform::SetDisplayMode(ScreenWidth, ScreenHeight, bits)) {
            *why = "the display refused " + std::to_string(bits) + " bits";
            return false;
        }
        window_ = CreateWindowExA(0, "PontrelBench", "bench", WS_VISIBLE, WindowX, WindowY, WindowWidth, WindowHeight,
                                  nullptr, nullptr, nullptr, nullptr);
        dc_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(static_cast<BYTE>(bits), 16);
        const int format = wglChoosePixelFormat(dc_, &want);
        context_ = format && wglSetPixelFormat(dc_, format, &want) ? wglCreateContext(dc_) : nullptr;
        if (!context_ || !wglMakeCurrent(dc_, context_)) {
            *why = "no context could be made current at " + std::to_string(bits) + " bits";
            return false;
        }
        gc_ = software_path::CurrentContext();
        if (!gc_) {
            *why = "the make-current handed out no dispatch block";
            return false;
        }
        return true;
    }
    void Close() {
        if (context_) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context_);
        }
        if (window_) {
            ReleaseDC(window_, dc_);
            DestroyWindow(window_);
        }
        context_ = nullptr;
        window_ = nullptr;
        dc_ = nullptr;
        gc_ = nullptr;
        bits_ = 0;
    }

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    GLContext* gc_ = nullptr;
    int bits_ = 0;
};

Session& TheSession() {
    static Session session;
    return session;
}

enum : uint32_t { StateSmooth = 0x1, StateDepth = 0x2, StateBlend = 0x4, StateFog = 0x8, StateStipple = 0x10, StateLogicOp = 0x20 };

void ApplyState(uint32_t state) {
    glShadeModel(state & StateSmooth ? GL_SMOOTH : GL_FLAT);
    if (state & StateDepth) {
        // Equal depths pass again at every iteration: each pixel is tested
        // and written.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    if (state & StateBlend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    if (state & StateFog) {
        // Fog per pixel from the eye distance.
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogf(GL_FOG_START, 0.0f);
        glFogf(GL_FOG_END, 8.0f);
        glHint(GL_FOG_HINT, GL_NICEST);
    } else {
        glDisable(GL_FOG);
    }
    if (state & StateStipple) {
        GLubyte pattern[128];
        for (int row = 0; row < 32; ++row) std::memset(pattern + 4 * row, row & 1 ? 0x55 : 0xAA, 4);
        glPolygonStipple(pattern);
        glEnable(GL_POLYGON_STIPPLE);
    } else {
        glDisable(GL_POLYGON_STIPPLE);
    }
    if (state & StateLogicOp) {
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_OR);  // the same picture after any number of iterations
    } else {
        glDisable(GL_COLOR_LOGIC_OP);
    }
}

uint32_t WindowChecksum() {
    const platform::ScreenImage screen = platform::ReadScreen();
    uint32_t hash = 2166136261u;
    for (int y = WindowY; y < WindowY + WindowHeight && y < screen.height; ++y)
        for (int x = WindowX; x < WindowX + WindowWidth && x < screen.width; ++x) {
            hash ^= screen.At(x, y);
            hash *= 16777619u;
        }
    return hash;
}

// Clears, sets the state and validates; the checksum of the cleared window
// comes back in cleared.
GLContext* Prepare(benchmark::State& st, int bits, uint32_t state, uint32_t* cleared, bool chip = false) {
    std::string why;
    Session& session = TheSession();
    GLContext* gc = session.Get(bits, &why);
    if (!gc) {
        st.SkipWithError(why.c_str());
        return nullptr;
    }
    glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    glClearDepth(1.0);
    glDisable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    // The chip rows draw the front buffer: what they drew stays unswapped.
    if (!chip) session.Swap();
    *cleared = WindowChecksum();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ApplyState(state);
    if (!software_path::Validate(gc, chip)) {
        st.SkipWithError(chip ? "the chip does not draw these triangles"
                              : "validation left no render-triangle procedure");
        return nullptr;
    }
    return gc;
}

void Finish(benchmark::State& st, uint32_t cleared, bool chip = false) {
    Session& session = TheSession();
    glFinish();
    if (!chip) session.Swap();
    const uint32_t sum = WindowChecksum();
    st.counters["checksum"] = double(sum);
    if (sum == cleared) st.SkipWithError("nothing reached the window: is the software path installed?");
}

// The direct and render accesses begun once for a whole run, as the
// triangles would begin them each; false (the run skipped) when refused.
bool HoldAccess(benchmark::State& st, GLContext* gc) {
    if (software_path::HoldAccess(gc)) return true;
    st.SkipWithError("the render access was refused");
    return false;
}

// With held, the direct and render accesses are begun once around the
// timed loop, so the rate is the span pipeline's without the accesses each
// triangle would otherwise begin and end.
void Quad256(benchmark::State& st, int bits, uint32_t state, bool held) {
    uint32_t cleared = 0;
    GLContext* gc = Prepare(st, bits, state, &cleared);
    if (!gc) return;
    const software_path::WindowVertex v[4] = {{64, 64, {1, 0, 0, 0.5f}},
                                              {320, 64, {0, 1, 0, 0.5f}},
                                              {320, 320, {0, 0, 1, 0.5f}},
                                              {64, 320, {1, 1, 1, 0.5f}}};
    const software_path::Triangle halves[2] = {{0, 1, 2, 3}, {0, 2, 3, 3}};
    software_path::TriangleSet quad(gc, v, 4, halves, 2);
    if (held && !HoldAccess(st, gc)) return;
    for (auto _ : st) quad.Render();
    if (held) software_path::ReleaseAccess(gc);
    st.counters["pixels/s"] = benchmark::Counter(double(st.iterations()) * 256 * 256, benchmark::Counter::kIsRate);
    Finish(st, cleared);
}

// Right triangles with legs of sqrt(2 x pixels), on a 16 x 16 grid of
// cells 24 pixels apart; off the pixel grid so coverage varies.
constexpr int GridTriangles = 16 * 16;
software_path::TriangleSet TriangleGrid(GLContext* gc, int pixels) {
    constexpr int Grid = 16;
    float leg = 1.0f;
    while (leg * leg < 2.0f * float(pixels)) leg += 1.0f / 64;
    std::vector<software_path::WindowVertex> v;
    std::vector<software_path::Triangle> triangles;
    for (int i = 0; i < GridTriangles; ++i) {
        const float x = 8.0f + 24.0f * float(i % Grid) + 0.3f, y = 8.0f + 22.0f * float(i / Grid) + 0.2f;
        const float c0[4] = {1, 0.5f, 0, 1}, c1[4] = {0, 1, 0.5f, 1}, c2[4] = {0.5f, 0, 1, 1};
        v.push_back({x, y, {c0[0], c0[1], c0[2], c0[3]}});
        v.push_back({x + leg, y, {c1[0], c1[1], c1[2], c1[3]}});
        v.push_back({x, y + leg, {c2[0], c2[1], c2[2], c2[3]}});
        triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2, 3 * i + 2});
    }
    return software_path::TriangleSet(gc, v.data(), int(v.size()), triangles.data(), int(triangles.size()));
}

// On the chip, each grid goes out as one batch inside a glBegin and glEnd,
// which hold the chip for it.
void DrawGrid(benchmark::State& st, GLContext* gc, software_path::TriangleSet& grid, bool chip = false) {
    for (auto _ : st) {
        if (!chip) {
            grid.Render();
            continue;
        }
        glBegin(GL_TRIANGLES);
        if (software_path::BeginRenderAccess(gc)) {
            grid.Render();
            software_path::FlushChipTriangles(gc);
            software_path::EndRenderAccess(gc);
        }
        glEnd();
    }
    st.counters["triangles/s"] =
        benchmark::Counter(double(st.iterations()) * GridTriangles, benchmark::Counter::kIsRate);
}

void SmallTriangles(benchmark::State& st, int bits, int pixels, uint32_t state, bool held) {
    uint32_t cleared = 0;
    GLContext* gc = Prepare(st, bits, StateSmooth | StateDepth | state, &cleared);
    if (!gc) return;
    software_path::TriangleSet grid = TriangleGrid(gc, pixels);
    if (held && !HoldAccess(st, gc)) return;
    DrawGrid(st, gc, grid);
    if (held) software_path::ReleaseAccess(gc);
    Finish(st, cleared);
}

// Lines of the given length centred on the points of a 16 x 16 grid of
// cells 24 x 22 pixels, or all through the window's middle; off the pixel
// grid, and inside the window whatever their direction.
constexpr int LinesPerIteration = 16 * 16;
software_path::LineSet LineGrid(GLContext* gc, float length, bool throughMiddle) {
    constexpr float Pi = 3.14159265f;
    std::vector<software_path::WindowVertex> v;
    std::vector<software_path::Line> lines;
    for (int i = 0; i < LinesPerIteration; ++i) {
        const float angle = throughMiddle ? Pi * (float(i) + 0.37f) / LinesPerIteration : Pi / 4 * float(i % 8) + 0.1f;
        const float cx = throughMiddle ? 256.3f : 20.3f + 24.0f * float(i % 16);
        const float cy = throughMiddle ? 192.2f : 16.2f + 22.0f * float(i / 16);
        const float hx = 0.5f * length * std::cos(angle), hy = 0.5f * length * std::sin(angle);
        v.push_back({cx - hx, cy - hy, {1, 0.5f, 0, 1}});
        v.push_back({cx + hx, cy + hy, {0, 0.5f, 1, 1}});
        lines.push_back({2 * i, 2 * i + 1});
    }
    return software_path::LineSet(gc, v.data(), int(v.size()), lines.data(), int(lines.size()));
}

void Lines(benchmark::State& st, int bits, uint32_t state, float width, float length, bool held) {
    glLineWidth(width);
    uint32_t cleared = 0;
    GLContext* gc = Prepare(st, bits, state, &cleared);
    if (gc && (!held || HoldAccess(st, gc))) {
        software_path::LineSet lines = LineGrid(gc, length, length > 100);
        for (auto _ : st) lines.Render();
        if (held) software_path::ReleaseAccess(gc);
        st.counters["lines/s"] =
            benchmark::Counter(double(st.iterations()) * LinesPerIteration, benchmark::Counter::kIsRate);
        Finish(st, cleared);
    }
    glLineWidth(1.0f);
}

// The chip's own path through the gl* entries, so that each vertex pays
// the front library's dispatch and the driver's transform, colour and
// vertex buffer work: 256 triangles of about 12 pixels per iteration, as
// separate triangles (ChipList, colour per vertex; ChipLit, a normal per
// vertex under the default light) or as 16 strips of 16 (ChipStrip).
enum ChipWork { ChipList, ChipLit, ChipStrip };

void ChipTriangles(benchmark::State& st, int bits, ChipWork work) {
    std::string why;
    Session& session = TheSession();
    if (!session.Get(bits, &why)) {
        st.SkipWithError(why.c_str());
        return;
    }
    glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    glDisable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    session.Swap();
    const uint32_t cleared = WindowChecksum();
    glClear(GL_COLOR_BUFFER_BIT);
    ApplyState(StateSmooth);
    if (work == ChipLit) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
    } else {
        glDisable(GL_LIGHTING);
    }
    constexpr int Grid = 16, Count = Grid * Grid;
    // Legs of 5 pixels in normalised units of the 512 x 384 window.
    const float dx = 10.0f / WindowWidth, dy = 10.0f / WindowHeight;
    for (auto _ : st) {
        if (work == ChipStrip) {
            for (int row = 0; row < Grid; ++row) {
                const float y = -0.9f + 0.11f * float(row);
                glBegin(GL_TRIANGLE_STRIP);
                for (int i = 0; i < Grid / 2 + 1; ++i) {
                    const float x = -0.9f + 2.0f * dx * float(i);
                    glColor3f(1.0f, 0.5f, 0.25f * float(i & 3));
                    glVertex3f(x, y, 0.0f);
                    glColor3f(0.25f * float(i & 3), 1.0f, 0.5f);
                    glVertex3f(x + dx, y + dy, 0.0f);
                }
                glEnd();
            }
            continue;
        }
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < Count; ++i) {
            const float x = -0.9f + 0.11f * float(i % Grid) + 0.001f, y = -0.9f + 0.11f * float(i / Grid) + 0.002f;
            const float corners[3][2] = {{x, y}, {x + dx, y}, {x, y + dy}};
            for (int k = 0; k < 3; ++k) {
                if (work == ChipLit)
                    glNormal3f(0.3f * float(k), 0.2f, 1.0f);
                else
                    glColor3f(k == 0 ? 1.0f : 0.3f, k == 1 ? 1.0f : 0.3f, k == 2 ? 1.0f : 0.3f);
                glVertex3f(corners[k][0], corners[k][1], 0.0f);
            }
        }
        glEnd();
    }
    st.counters["triangles/s"] = benchmark::Counter(double(st.iterations()) * Count, benchmark::Counter::kIsRate);
    glDisable(GL_LIGHTING);
    Finish(st, cleared);
}

// The physical reference the other rows are read against: a fill of a
// frame of the display's size.
void FrameMemset(benchmark::State& st, int bits) {
    std::vector<uint8_t> frame(size_t(ScreenWidth) * ScreenHeight * size_t(bits / 8));
    uint8_t value = 0;
    for (auto _ : st) {
        std::memset(frame.data(), ++value, frame.size());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}

// Windows over the bench window, in screen coordinates: each leaves it
// more visible rectangles.
constexpr RECT Covers[] = {{150, 100, 210, 160}, {300, 200, 360, 260}, {420, 300, 460, 340}, {90, 330, 130, 350}};

void CoveredChipTriangles(benchmark::State& st, int bits, bool covered) {
    std::string why;
    Session& session = TheSession();
    if (!session.Get(bits, &why)) {
        st.SkipWithError(why.c_str());
        return;
    }
    std::vector<HWND> above;
    if (covered)
        for (const RECT& r : Covers)
            above.push_back(CreateWindowExA(0, "PontrelCover", "cover", WS_VISIBLE, r.left, r.top, r.right - r.left,
                                            r.bottom - r.top, nullptr, nullptr, nullptr, nullptr));
    glDrawBuffer(GL_FRONT);
    // The clip list as the windows left it, as a lock of the front buffer
    // would read it.
    software_path::RevalidateDrawable(session.Context());
    uint32_t cleared = 0;
    if (GLContext* gc = Prepare(st, bits, StateSmooth, &cleared, true)) {
        const int rects = software_path::VisibleRects(gc);
        st.counters["rects"] = rects;
        if (covered && rects < 2) {
            st.SkipWithError("the covers left the window whole");
        } else {
            software_path::TriangleSet grid = TriangleGrid(gc, 16);
            DrawGrid(st, gc, grid, true);
            Finish(st, cleared, true);
        }
    }
    for (HWND w : above) DestroyWindow(w);
    glDrawBuffer(GL_BACK);
}

void RegisterAll(int bits) {
    const std::string prefix = std::to_string(bits) + "bit";
    benchmark::RegisterBenchmark(("Reference/" + prefix + "/memset").c_str(), FrameMemset, bits)
        ->Unit(benchmark::kMicrosecond);
    const std::pair<const char*, ChipWork> chip[] = {{"list", ChipList}, {"lit", ChipLit}, {"strip", ChipStrip}};
    for (const auto& [name, work] : chip)
        benchmark::RegisterBenchmark(("Chip/" + prefix + "/" + name).c_str(), ChipTriangles, bits, work)
            ->Unit(benchmark::kMicrosecond);
    for (uint32_t state = 0; state < 32; ++state) {
        std::string name = "Quad256/" + std::to_string(bits) + "bit/" + (state & StateSmooth ? "smooth" : "flat");
        if (state & StateDepth) name += "/depth";
        if (state & StateBlend) name += "/blend";
        if (state & StateFog) name += "/fog";
        if (state & StateStipple) name += "/stipple";
        benchmark::RegisterBenchmark(name.c_str(), Quad256, bits, state, false)->Unit(benchmark::kMicrosecond);
    }
    for (const uint32_t state : {0u, uint32_t(StateSmooth), uint32_t(StateSmooth | StateDepth),
                                 uint32_t(StateSmooth | StateBlend), uint32_t(StateSmooth | StateFog)}) {
        std::string name = "Quad256Held/" + std::to_string(bits) + "bit/" + (state & StateSmooth ? "smooth" : "flat");
        if (state & StateDepth) name += "/depth";
        if (state & StateBlend) name += "/blend";
        if (state & StateFog) name += "/fog";
        benchmark::RegisterBenchmark(name.c_str(), Quad256, bits, state, true)->Unit(benchmark::kMicrosecond);
    }
    for (const bool held : {false, true})
        for (const int pixels : {1, 16, 64}) {
            const std::string name = std::string(held ? "TrianglesHeld/" : "Triangles/") + std::to_string(bits) +
                                     "bit/" + std::to_string(pixels) + "px";
            benchmark::RegisterBenchmark(name.c_str(), SmallTriangles, bits, pixels, 0u, held)
                ->Unit(benchmark::kMicrosecond);
        }
    for (const bool held : {false, true})
        for (const uint32_t state : {0u, uint32_t(StateSmooth)})
            for (const float width : {1.0f, 3.0f})
                for (const float length : {12.0f, 300.0f}) {
                    const std::string name = std::string(held ? "LinesHeld/" : "Lines/") + std::to_string(bits) +
                                             "bit/" + (state & StateSmooth ? "smooth/" : "flat/") +
                                             (width > 1 ? "wide3/" : "1px/") + (length > 100 ? "long" : "short");
                    benchmark::RegisterBenchmark(name.c_str(), Lines, bits, state, width, length, held)
                        ->Unit(benchmark::kMicrosecond);
                }
    // A state the chip lacks, as a chip context meets it.
    const std::string logicOp = "Triangles/" + std::to_string(bits) + "bit/16px/logicop";
    benchmark::RegisterBenchmark(logicOp.c_str(), SmallTriangles, bits, 16, uint32_t(StateLogicOp), false)
        ->Unit(benchmark::kMicrosecond);
    for (const bool covered : {false, true}) {
        const std::string name =
            "ChipTriangles/" + std::to_string(bits) + "bit/16px/" + (covered ? "covered" : "uncovered");
        benchmark::RegisterBenchmark(name.c_str(), CoveredChipTriangles, bits, covered)->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return PerDepthMain(PerDepthBench{"software-path-bench", RegisterAll, nullptr}, argc, argv);
}
