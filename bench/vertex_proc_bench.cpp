// Vertices per second through the generated vertex procedures beside the
// procedure-path reference procedures of the same contract, on a 32-bit
// display (compiled lighting needs 8-bit channels), for the common states:
// unlit 2D and 3D, one and two directional lights, fog, texture generation,
// user clip planes, and vertex arrays of each type. Each row transforms 64
// records per call; "Generated/<state>" and "Reference/<state>" run the two
// procedures on the same records, and the table after the run gives the
// generated/reference ratio of their rates. Where the generated procedure
// lights the vertices itself, the reference row adds the vertex completion
// that lights them on the procedure path. A state the generator leaves to
// the reference reports an error instead of a rate.
//
//   vertex-proc-bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/internals/software_path_internals.h"
#include "bench/internals/vertex_proc_internals.h"
#include "platform/control.h"
#include "platform/opengl32/gl.h"
#include "platform/win32/win32.h"

namespace {

constexpr int Records = 64;

struct Session {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
    GLContext* gc = nullptr;

    bool Open() {
        if (!platform::SetDisplayMode(640, 480, 32)) return false;
        window = CreateWindowExA(0, "PontrelBench", "bench", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                 nullptr);
        dc = GetDC(window);
        PIXELFORMATDESCRIPTOR want = DoubleBufferedFormatRequest(32, 16);
        const int format = wglChoosePixelFormat(dc, &want);
        context = format && wglSetPixelFormat(dc, format, &want) ? wglCreateContext(dc) : nullptr;
        if (!context || !wglMakeCurrent(dc, context)) return false;
        gc = software_path::CurrentContext();
        if (!gc) return false;
        // The batch form's reference, as feedback mode installs it.
        static GLfloat feedback[16];
        glFeedbackBuffer(16, GL_3D, feedback);
        glRenderMode(GL_FEEDBACK);
        const bool captured = vertex_proc_bench::CaptureBatchReference(gc);
        glRenderMode(GL_RENDER);
        glViewport(0, 0, 640, 480);
        return captured;
    }
};

Session& TheSession() {
    static Session s;
    static const bool open = s.Open();
    if (!open) s.gc = nullptr;
    return s;
}

// Client arrays of every kind, kept for the process.
struct ArrayData {
    std::vector<float> floats;
    std::vector<int16_t> shorts;
    std::vector<int32_t> ints;
    std::vector<double> doubles;
    std::vector<int8_t> bytes;
    std::vector<uint8_t> ubytes;
    ArrayData() {
        for (int i = 0; i < Records * 4; ++i) {
            const float t = static_cast<float>(i % 97) / 97.0f;
            floats.push_back(t * 1.6f - 0.8f);
            shorts.push_back(static_cast<int16_t>(i % 5 - 2));
            ints.push_back(i % 5 - 2);
            doubles.push_back(t * 1.6 - 0.8);
            bytes.push_back(static_cast<int8_t>(i * 37 % 255 - 127));
            ubytes.push_back(static_cast<uint8_t>(i * 53));
        }
    }
};
ArrayData& Data() {
    static ArrayData d;
    return d;
}

void ResetState() {
    for (GLenum cap : {GLenum(GL_LIGHTING), GLenum(GL_LIGHT0), GLenum(GL_LIGHT1), GLenum(GL_FOG),
                       GLenum(GL_TEXTURE_GEN_S), GLenum(GL_TEXTURE_GEN_T), GLenum(GL_CLIP_PLANE0),
                       GLenum(GL_CLIP_PLANE1), GLenum(GL_DEPTH_TEST)})
        glDisable(cap);
    for (GLenum array : {GLenum(GL_VERTEX_ARRAY), GLenum(GL_NORMAL_ARRAY), GLenum(GL_COLOR_ARRAY),
                         GLenum(GL_TEXTURE_COORD_ARRAY)})
        glDisableClientState(array);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void Perspective() {
    glMatrixMode(GL_PROJECTION);
    glFrustum(-1, 1, -0.75, 0.75, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0, 0, -3);
    glRotatef(20, 1, 1, 0);
}

struct Row {
    const char* name;
    int size;
    void (*set)();
};

// The client array of a type from the process's data.
const void* Elements(GLenum type) {
    ArrayData& d = Data();
    switch (type) {
    case GL_SHORT: return d.shorts.data();
    case GL_INT: return d.ints.data();
    case GL_DOUBLE: return d.doubles.data();
    case GL_BYTE: return d.bytes.data();
    case GL_UNSIGNED_BYTE: return d.ubytes.data();
    default: return d.floats.data();
    }
}

// Array rows: a vertex array and at most one more (0: none), in perspective
// but for 2D, the normals lit by one light.
struct ArrayRow {
    const char* name;
    GLenum vertexType;
    int size;
    GLenum normalType, colorType, texCoordType;
};
const ArrayRow ArrayRows[] = {
    {"ArrayFloat3", GL_FLOAT, 3, 0, 0, 0},
    {"ArrayShort2", GL_SHORT, 2, 0, 0, 0},
    {"ArrayInt3", GL_INT, 3, 0, 0, 0},
    {"ArrayDouble4", GL_DOUBLE, 4, 0, 0, 0},
    {"ArrayUbyteColor", GL_FLOAT, 3, 0, GL_UNSIGNED_BYTE, 0},
    {"ArrayFloatColor", GL_FLOAT, 3, 0, GL_FLOAT, 0},
    {"ArrayByteNormalLit", GL_FLOAT, 3, GL_BYTE, 0, 0},
    {"ArrayFloatNormalLit", GL_FLOAT, 3, GL_FLOAT, 0, 0},
    {"ArrayFloatTexCoord", GL_FLOAT, 3, 0, 0, GL_FLOAT},
};

void SetArrays(const ArrayRow& r) {
    if (r.size > 2) Perspective();
    glVertexPointer(r.size, r.vertexType, 0, Elements(r.vertexType));
    glEnableClientState(GL_VERTEX_ARRAY);
    if (r.normalType) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glNormalPointer(r.normalType, 0, Elements(r.normalType));
        glEnableClientState(GL_NORMAL_ARRAY);
    }
    if (r.colorType) {
        glColorPointer(4, r.colorType, 0, Elements(r.colorType));
        glEnableClientState(GL_COLOR_ARRAY);
    }
    if (r.texCoordType) {
        glTexCoordPointer(2, r.texCoordType, 0, Elements(r.texCoordType));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

const Row Rows[] = {
    {"Unlit2D", 2,
     [] {
         glMatrixMode(GL_PROJECTION);
         glOrtho(-1.5, 1.5, -1, 1, -1, 1);
         glMatrixMode(GL_MODELVIEW);
     }},
    {"Unlit3D", 3, Perspective},
    {"Unlit4D", 4, Perspective},
    {"OneLight", 3,
     [] {
         Perspective();
         glEnable(GL_LIGHTING);
         glEnable(GL_LIGHT0);
     }},
    {"TwoLights", 3,
     [] {
         Perspective();
         glEnable(GL_LIGHTING);
         glEnable(GL_LIGHT0);
         glEnable(GL_LIGHT1);
     }},
    {"Fog", 3,
     [] {
         Perspective();
         glEnable(GL_FOG);
     }},
    {"TexGen", 3,
     [] {
         Perspective();
         glEnable(GL_TEXTURE_GEN_S);
         glEnable(GL_TEXTURE_GEN_T);
     }},
    {"UserClipPlanes", 3,
     [] {
         Perspective();
         const GLdouble p0[4] = {1, 0, 0, 0.5}, p1[4] = {0, -1, 0.5, 0.5};
         glClipPlane(GL_CLIP_PLANE0, p0);
         glClipPlane(GL_CLIP_PLANE1, p1);
         glEnable(GL_CLIP_PLANE0);
         glEnable(GL_CLIP_PLANE1);
     }},
};

std::map<std::string, double> Rates[2];  // generated, reference

// A row of either table: its state is set by set, or by the array row.
void Measure(benchmark::State& state, const Row* row, const ArrayRow* arrays, bool generated) {
    Session& s = TheSession();
    if (!s.gc) {
        state.SkipWithError("no context");
        return;
    }
    ResetState();
    if (arrays) SetArrays(*arrays);
    else row->set();
    vertex_proc_bench::Run run(s.gc, arrays != nullptr, arrays ? arrays->size : row->size, Records);
    if (!run.Ready() || !run.Generated()) {
        state.SkipWithError("no generated procedure for this state");
        return;
    }
    double sum = 0;
    for (auto _ : state) {
        if (generated) run.RunGenerated();
        else run.RunReference();
        sum += run.Checksum();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * Records);
    state.counters["vertices_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * Records), benchmark::Counter::kIsRate);
}

// Rates kept for the ratio table: a reporter beside the console's.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string name = r.benchmark_name();
            const size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            const auto it = r.counters.find("vertices_per_second");
            if (it == r.counters.end()) continue;
            const bool generated = name.compare(0, slash, "Generated") == 0;
            Rates[generated ? 0 : 1][name.substr(slash + 1)] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::vector<const char*> names;
    for (const Row& row : Rows) names.push_back(row.name);
    for (const ArrayRow& row : ArrayRows) names.push_back(row.name);
    for (const bool generated : {true, false}) {
        const std::string kind = generated ? "Generated/" : "Reference/";
        for (const Row& row : Rows)
            benchmark::RegisterBenchmark((kind + row.name).c_str(), Measure, &row, nullptr, generated);
        for (const ArrayRow& row : ArrayRows)
            benchmark::RegisterBenchmark((kind + row.name).c_str(), Measure, nullptr, &row, generated);
    }
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n%-22s %16s %16s %8s\n", "state", "generated v/s", "reference v/s", "ratio");
    for (const char* name : names) {
        const auto g = Rates[0].find(name), r = Rates[1].find(name);
        if (g == Rates[0].end() || r == Rates[1].end() || r->second <= 0) continue;
        std::printf("%-22s %16.0f %16.0f %8.2f\n", name, g->second, r->second, g->second / r->second);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
