// Qarn encoding rates: the chip encoder (24-bit RGB levels, as the Qarn
// texture stores hand them over) and GLemu's encoder (32-bit RGBA levels, as
// its texture compression hands them over), in megatexels per second.
//
//   qarn-bench [Google Benchmark flags]
//
// Each row encodes one level of the given size per iteration. The image is
// smooth colour with a little noise, so blocks take the general path rather
// than the single-colour one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "chip/qarn_encoder.h"
#include "glemu/src/glemu_qarn_encoder.h"
#include "include/gl_context.h"

namespace {

std::vector<uint8_t> Image(int size, int bytes) {
    std::vector<uint8_t> out(size_t(size) * size * bytes);
    uint32_t seed = 1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = &out[(size_t(y) * size + x) * bytes];
            p[0] = uint8_t(x * 255 / size + (seed >> 28));
            p[1] = uint8_t(y * 255 / size + (seed >> 24 & 15));
            p[2] = uint8_t((x + y) * 127 / size + (seed >> 20 & 15));
            if (bytes == 4) p[3] = 255;
        }
    return out;
}

void* Alloc(GLContext*, size_t size) { return std::malloc(size); }

void SetRate(benchmark::State& state, int size) {
    state.counters["megatexels/s"] =
        benchmark::Counter(double(size) * size / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void QarnChipEncode(benchmark::State& state) {
    const int size = int(state.range(0));
    const std::vector<uint8_t> pixels = Image(size, 3);
    GLContext* gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
    gc->Services.Alloc = Alloc;
    for (auto _ : state) {
        uint32_t bytes = 0;
        uint8_t* blocks = CompressQarnLevelHw(gc, size, size, 24, pixels.data(), &bytes, 0);
        benchmark::DoNotOptimize(blocks);
        std::free(blocks);
    }
    std::free(gc);
    SetRate(state, size);
}

void QarnGLemuEncode(benchmark::State& state) {
    const int size = int(state.range(0));
    std::vector<uint8_t> pixels = Image(size, 4);
    std::vector<uint8_t> blocks(QarnImageBytes(size, size, 0));
    QarnSurfaceDesc source{}, output;
    source.dwSize = sizeof source;
    source.dwFlags = QarnSourceDescFlags;
    source.dwWidth = source.dwHeight = uint32_t(size);
    source.lPitch = size * 4;
    source.lpSurface = pixels.data();
    source.ddpfPixelFormat = {32, DDPF_RGB | DDPF_ALPHAPIXELS, 0, {32}, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u};
    for (auto _ : state) {
        if (!QarnEncodeImage(&source, nullptr, &output, blocks.data(), 0, QarnGLemuWeights)) {
            state.SkipWithError("the encoder failed a check");
            break;
        }
        benchmark::DoNotOptimize(blocks.data());
    }
    SetRate(state, size);
}

BENCHMARK(QarnChipEncode)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(QarnGLemuEncode)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
