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

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/per_depth_main.h"
#include "frame/buffer_set.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "platform/control.h"
#include "platform/opengl32/opengl32.h"
#include "platform/win32.h"
#include "raster/render_access.h"

namespace {

constexpr int ScreenWidth = 640, ScreenHeight = 480;
constexpr int WindowX = 32, WindowY = 24, WindowWidth = 512, WindowHeight = 384;

// The gl* entries the states need, from the front library.
struct Gl {
    void(WINAPI* Enable)(GLenum);
    void(WINAPI* Disable)(GLenum);
    void(WINAPI* ShadeModel)(GLenum);
    void(WINAPI* DepthFunc)(GLenum);
    void(WINAPI* BlendFunc)(GLenum, GLenum);
    void(WINAPI* Fogi)(GLenum, GLint);
    void(WINAPI* Fogf)(GLenum, GLfloat);
    void(WINAPI* Hint)(GLenum, GLenum);
    void(WINAPI* PolygonStipple)(const GLubyte*);
    void(WINAPI* LogicOp)(GLenum);
    void(WINAPI* ClearColor)(GLclampf, GLclampf, GLclampf, GLclampf);
    void(WINAPI* ClearDepth)(GLclampd);
    void(WINAPI* Clear)(GLbitfield);
    void(WINAPI* Finish)();
    void(WINAPI* Begin)(GLenum);
    void(WINAPI* End)();
    void(WINAPI* Color3f)(GLfloat, GLfloat, GLfloat);
    void(WINAPI* Normal3f)(GLfloat, GLfloat, GLfloat);
    void(WINAPI* Vertex3f)(GLfloat, GLfloat, GLfloat);
    void(WINAPI* DrawBuffer)(GLenum);
};

template <typename Proc>
bool Load(HMODULE module, const char* name, Proc* out) {
    *out = reinterpret_cast<Proc>(GetProcAddress(module, name));
    if (!*out) fprintf(stderr, "software-path-bench: the front library lacks %s\n", name);
    return *out != nullptr;
}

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
    const Gl& gl() const { return gl_; }
    GLContext* Context() const { return gc_; }
    BOOL Swap() { return swapBuffers_(dc_); }

    ~Session() { Close(); }

private:
    bool LoadLibrary(std::string* why) {
        if (module_) return true;
        module_ = LoadLibraryA("opengl32");
        bool ok = module_ && Load(module_, "wglChoosePixelFormat", &choose_) &&
                  Load(module_, "wglSetPixelFormat", &setFormat_) && Load(module_, "wglCreateContext", &create_) &&
                  Load(module_, "wglMakeCurrent", &makeCurrent_) && Load(module_, "wglDeleteContext", &delete_) &&
                  Load(module_, "wglSwapBuffers", &swapBuffers_) && Load(module_, "glEnable", &gl_.Enable) &&
                  Load(module_, "glDisable", &gl_.Disable) && Load(module_, "glShadeModel", &gl_.ShadeModel) &&
                  Load(module_, "glDepthFunc", &gl_.DepthFunc) && Load(module_, "glBlendFunc", &gl_.BlendFunc) &&
                  Load(module_, "glFogi", &gl_.Fogi) && Load(module_, "glFogf", &gl_.Fogf) &&
                  Load(module_, "glHint", &gl_.Hint) && Load(module_, "glPolygonStipple", &gl_.PolygonStipple) &&
                  Load(module_, "glLogicOp", &gl_.LogicOp) &&
                  Load(module_, "glClearColor", &gl_.ClearColor) && Load(module_, "glClearDepth", &gl_.ClearDepth) &&
                  Load(module_, "glClear", &gl_.Clear) && Load(module_, "glFinish", &gl_.Finish) && Load(module_, "glBegin", &gl_.Begin) &&
                  Load(module_, "glEnd", &gl_.End) && Load(module_, "glColor3f", &gl_.Color3f) &&
                  Load(module_, "glNormal3f", &gl_.Normal3f) && Load(module_, "glVertex3f", &gl_.Vertex3f) &&
                  Load(module_, "glDrawBuffer", &gl_.DrawBuffer);
        if (!ok) *why = "the front library or one of its entries is missing";
        return ok;
    }
    bool Open(int bits, std::string* why) {
        if (!LoadLibrary(why)) return false;
        if (!platform::SetDisplayMode(ScreenWidth, ScreenHeight, bits)) {
            *why = "the display refused " + std::to_string(bits) + " bits";
            return false;
        }
        window_ = CreateWindowExA(0, "PontrelBench", "bench", WS_VISIBLE, WindowX, WindowY, WindowWidth, WindowHeight,
                                  nullptr, nullptr, nullptr, nullptr);
        dc_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(static_cast<BYTE>(bits), 16);
        const int format = choose_(dc_, &want);
        context_ = format && setFormat_(dc_, format, &want) ? create_(dc_) : nullptr;
        if (!context_ || !makeCurrent_(dc_, context_)) {
            *why = "no context could be made current at " + std::to_string(bits) + " bits";
            return false;
        }
        // The context behind the dispatch block its make-current handed out.
        const void* block = platform::FrontLibraryContextTable();
        if (!block) {
            *why = "the make-current handed out no dispatch block";
            return false;
        }
        gc_ = reinterpret_cast<GLContext*>(const_cast<char*>(static_cast<const char*>(block)) -
                                           offsetof(GLContext, Dispatch));
        return true;
    }
    void Close() {
        if (context_) {
            makeCurrent_(nullptr, nullptr);
            delete_(context_);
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

    HMODULE module_ = nullptr;
    wglChoosePixelFormatProc choose_ = nullptr;
    wglSetPixelFormatProc setFormat_ = nullptr;
    wglCreateContextProc create_ = nullptr;
    wglMakeCurrentProc makeCurrent_ = nullptr;
    wglDeleteContextProc delete_ = nullptr;
    wglSwapBuffersProc swapBuffers_ = nullptr;
    Gl gl_ = {};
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

void ApplyState(const Gl& gl, uint32_t state) {
    gl.ShadeModel(state & StateSmooth ? GL_SMOOTH : GL_FLAT);
    if (state & StateDepth) {
        // Equal depths pass again at every iteration: each pixel is tested
        // and written.
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_LEQUAL);
    } else {
        gl.Disable(GL_DEPTH_TEST);
    }
    if (state & StateBlend) {
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        gl.Disable(GL_BLEND);
    }
    if (state & StateFog) {
        // Fog per pixel from the eye distance.
        gl.Enable(GL_FOG);
        gl.Fogi(GL_FOG_MODE, GL_LINEAR);
        gl.Fogf(GL_FOG_START, 0.0f);
        gl.Fogf(GL_FOG_END, 8.0f);
        gl.Hint(GL_FOG_HINT, GL_NICEST);
    } else {
        gl.Disable(GL_FOG);
    }
    if (state & StateStipple) {
        GLubyte pattern[128];
        for (int row = 0; row < 32; ++row) std::memset(pattern + 4 * row, row & 1 ? 0x55 : 0xAA, 4);
        gl.PolygonStipple(pattern);
        gl.Enable(GL_POLYGON_STIPPLE);
    } else {
        gl.Disable(GL_POLYGON_STIPPLE);
    }
    if (state & StateLogicOp) {
        gl.Enable(GL_COLOR_LOGIC_OP);
        gl.LogicOp(GL_OR);  // the same picture after any number of iterations
    } else {
        gl.Disable(GL_COLOR_LOGIC_OP);
    }
}

// Validation as the next primitive would run it; then, unless on the chip,
// the triangle picker again with the chip given up for this state, so that
// the procedures measured are the software path's whatever the chip could
// draw itself.
bool Validate(GLContext* gc, bool chip) {
    ContextProcs& p = gc->Procs;
    if (gc->BeginMode == 2) {
        if (p.ValidateProc) p.ValidateProc(gc);
        gc->BeginMode = 0;
    }
    if (chip) return p.RenderTriangleProc != nullptr && !gc->Hw.HwFallback && p.HwFlushTrianglesProc != nullptr;
    gc->Hw.HwFallback = 1;
    if (p.TrianglePicker) p.TrianglePicker(gc);
    return p.RenderTriangleProc != nullptr;
}

// A vertex complete in every respect the states ask for: lit, eye position
// and fog known.
void PlaceVertex(GLContext* gc, VertexRecord* v, float x, float y, const float rgba[4]) {
    std::memset(v, 0, sizeof *v);
    const ContextConstants& k = gc->Constants;
    v->Window[0] = k.WindowBiasXf + x;
    v->Window[1] = k.WindowBiasYf + y;
    v->Window[2] = 0.5f;
    v->InvW = 1.0f;
    v->Eye[2] = -4.0f;
    v->Eye[3] = 1.0f;
    v->Fog = 0.5f;
    v->Flags = VertexSizeMask | 0x107f;
    v->EdgeFlag = 1;
    const float scale[4] = {k.ColorScale.Red, k.ColorScale.Green, k.ColorScale.Blue, k.ColorScale.Alpha};
    for (int ch = 0; ch < 4; ++ch) v->FrontColor[ch] = v->BackColor[ch] = rgba[ch] * scale[ch];
    v->ColorPtr = v->FrontColor;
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
    const Gl& gl = session.gl();
    gl.ClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    gl.ClearDepth(1.0);
    gl.Disable(GL_DEPTH_TEST);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Finish();
    // The chip rows draw the front buffer: what they drew stays unswapped.
    if (!chip) session.Swap();
    *cleared = WindowChecksum();
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ApplyState(gl, state);
    if (!Validate(gc, chip)) {
        st.SkipWithError(chip ? "the chip does not draw these triangles"
                              : "validation left no render-triangle procedure");
        return nullptr;
    }
    return gc;
}

void Finish(benchmark::State& st, uint32_t cleared, bool chip = false) {
    Session& session = TheSession();
    session.gl().Finish();
    if (!chip) session.Swap();
    const uint32_t sum = WindowChecksum();
    st.counters["checksum"] = double(sum);
    if (sum == cleared) st.SkipWithError("nothing reached the window: is the software path installed?");
}

// The direct and render accesses begun once for a whole run, as the
// triangles would begin them each; false (the run skipped) when refused.
bool HoldAccess(benchmark::State& st, GLContext* gc) {
    ContextProcs& p = gc->Procs;
    if (p.BeginDirectAccessProc) p.BeginDirectAccessProc(gc, gc->Span.RasterModeFlags, 0);
    if (BeginRenderAccessBracket(gc)) return true;
    if (p.EndDirectAccessProc) p.EndDirectAccessProc(gc);
    st.SkipWithError("the render access was refused");
    return false;
}

void ReleaseAccess(GLContext* gc) {
    EndRenderAccessBracket(gc);
    if (gc->Procs.EndDirectAccessProc) gc->Procs.EndDirectAccessProc(gc);
}

// With held, the direct and render accesses are begun once around the
// timed loop, so the rate is the span pipeline's without the accesses each
// triangle would otherwise begin and end.
void Quad256(benchmark::State& st, int bits, uint32_t state, bool held) {
    uint32_t cleared = 0;
    GLContext* gc = Prepare(st, bits, state, &cleared);
    if (!gc) return;
    const float colors[4][4] = {{1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {0, 0, 1, 0.5f}, {1, 1, 1, 0.5f}};
    const float corners[4][2] = {{64, 64}, {320, 64}, {320, 320}, {64, 320}};
    VertexRecord v[4];
    for (int i = 0; i < 4; ++i) PlaceVertex(gc, &v[i], corners[i][0], corners[i][1], colors[i]);
    gc->ProvokingVertex = &v[3];
    const RenderTriangleProcType render = gc->Procs.RenderTriangleProc;
    if (held && !HoldAccess(st, gc)) return;
    for (auto _ : st) {
        render(gc, &v[0], &v[1], &v[2]);
        render(gc, &v[0], &v[2], &v[3]);
    }
    if (held) ReleaseAccess(gc);
    st.counters["pixels/s"] = benchmark::Counter(double(st.iterations()) * 256 * 256, benchmark::Counter::kIsRate);
    Finish(st, cleared);
}

// Right triangles with legs of sqrt(2 x pixels), on a 16 x 16 grid of
// cells 24 pixels apart; off the pixel grid so coverage varies.
constexpr int GridTriangles = 16 * 16;
std::vector<VertexRecord> TriangleGrid(GLContext* gc, int pixels) {
    constexpr int Grid = 16;
    float leg = 1.0f;
    while (leg * leg < 2.0f * float(pixels)) leg += 1.0f / 64;
    std::vector<VertexRecord> v(3 * GridTriangles);
    for (int i = 0; i < GridTriangles; ++i) {
        const float x = 8.0f + 24.0f * float(i % Grid) + 0.3f, y = 8.0f + 22.0f * float(i / Grid) + 0.2f;
        const float c0[4] = {1, 0.5f, 0, 1}, c1[4] = {0, 1, 0.5f, 1}, c2[4] = {0.5f, 0, 1, 1};
        PlaceVertex(gc, &v[3 * i], x, y, c0);
        PlaceVertex(gc, &v[3 * i + 1], x + leg, y, c1);
        PlaceVertex(gc, &v[3 * i + 2], x, y + leg, c2);
    }
    return v;
}

// On the chip, each grid goes out as one batch inside a glBegin and glEnd,
// which hold the chip for it.
void DrawGrid(benchmark::State& st, GLContext* gc, std::vector<VertexRecord>& v, bool chip = false) {
    const RenderTriangleProcType render = gc->Procs.RenderTriangleProc;
    const Gl& gl = TheSession().gl();
    for (auto _ : st) {
        if (chip) gl.Begin(GL_TRIANGLES);
        for (int i = 0; i < GridTriangles; ++i) {
            gc->ProvokingVertex = &v[3 * i + 2];
            render(gc, &v[3 * i], &v[3 * i + 1], &v[3 * i + 2]);
        }
        if (chip) {
            gc->Procs.HwFlushTrianglesProc(gc);
            gl.End();
        }
    }
    st.counters["triangles/s"] =
        benchmark::Counter(double(st.iterations()) * GridTriangles, benchmark::Counter::kIsRate);
}

void SmallTriangles(benchmark::State& st, int bits, int pixels, uint32_t state, bool held) {
    uint32_t cleared = 0;
    GLContext* gc = Prepare(st, bits, StateSmooth | StateDepth | state, &cleared);
    if (!gc) return;
    std::vector<VertexRecord> v = TriangleGrid(gc, pixels);
    if (held && !HoldAccess(st, gc)) return;
    DrawGrid(st, gc, v);
    if (held) ReleaseAccess(gc);
    Finish(st, cleared);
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
    const Gl& gl = session.gl();
    gl.ClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    gl.Disable(GL_DEPTH_TEST);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Finish();
    session.Swap();
    const uint32_t cleared = WindowChecksum();
    gl.Clear(GL_COLOR_BUFFER_BIT);
    ApplyState(gl, StateSmooth);
    if (work == ChipLit) {
        gl.Enable(GL_LIGHTING);
        gl.Enable(GL_LIGHT0);
    } else {
        gl.Disable(GL_LIGHTING);
    }
    constexpr int Grid = 16, Count = Grid * Grid;
    // Legs of 5 pixels in normalised units of the 512 x 384 window.
    const float dx = 10.0f / WindowWidth, dy = 10.0f / WindowHeight;
    for (auto _ : st) {
        if (work == ChipStrip) {
            for (int row = 0; row < Grid; ++row) {
                const float y = -0.9f + 0.11f * float(row);
                gl.Begin(GL_TRIANGLE_STRIP);
                for (int i = 0; i < Grid / 2 + 1; ++i) {
                    const float x = -0.9f + 2.0f * dx * float(i);
                    gl.Color3f(1.0f, 0.5f, 0.25f * float(i & 3));
                    gl.Vertex3f(x, y, 0.0f);
                    gl.Color3f(0.25f * float(i & 3), 1.0f, 0.5f);
                    gl.Vertex3f(x + dx, y + dy, 0.0f);
                }
                gl.End();
            }
            continue;
        }
        gl.Begin(GL_TRIANGLES);
        for (int i = 0; i < Count; ++i) {
            const float x = -0.9f + 0.11f * float(i % Grid) + 0.001f, y = -0.9f + 0.11f * float(i / Grid) + 0.002f;
            const float corners[3][2] = {{x, y}, {x + dx, y}, {x, y + dy}};
            for (int k = 0; k < 3; ++k) {
                if (work == ChipLit)
                    gl.Normal3f(0.3f * float(k), 0.2f, 1.0f);
                else
                    gl.Color3f(k == 0 ? 1.0f : 0.3f, k == 1 ? 1.0f : 0.3f, k == 2 ? 1.0f : 0.3f);
                gl.Vertex3f(corners[k][0], corners[k][1], 0.0f);
            }
        }
        gl.End();
    }
    st.counters["triangles/s"] = benchmark::Counter(double(st.iterations()) * Count, benchmark::Counter::kIsRate);
    gl.Disable(GL_LIGHTING);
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
    const Gl& gl = session.gl();
    gl.DrawBuffer(GL_FRONT);
    // The clip list as the windows left it, as a lock of the front buffer
    // would read it.
    if (BufferSet* set = session.Context()->DrawableBuffers)
        if (set->Services.Revalidate) set->Services.Revalidate(set);
    uint32_t cleared = 0;
    if (GLContext* gc = Prepare(st, bits, StateSmooth, &cleared, true)) {
        const BufferSet* set = gc->DrawableBuffers;
        const bool rects = set && (gc->Span.RasterModeFlags & RasterVisibleRects);
        st.counters["rects"] = rects ? set->VisibleRectCount : 1;
        if (covered && (!rects || set->VisibleRectCount < 2)) {
            st.SkipWithError("the covers left the window whole");
        } else {
            std::vector<VertexRecord> v = TriangleGrid(gc, 16);
            DrawGrid(st, gc, v, true);
            Finish(st, cleared, true);
        }
    }
    for (HWND w : above) DestroyWindow(w);
    gl.DrawBuffer(GL_BACK);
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
