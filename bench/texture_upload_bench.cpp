// Texture upload rates in megatexels per second, per chip texel format:
// the stores that turn a level's software storage into the chip's tiled
// copy, run on their own, for a whole level and for a sub-image.
//
//   texture-upload-bench [Google Benchmark flags]
//
// A row "Store/<format>/<w>x<h>" stores every replica of a w x h level per
// iteration; "SubImage/<format>/..." stores a rectangle of a 256 x 256
// level. "Mtexels/s" counts the level's texels (the rectangle's for
// sub-images), not the replicas.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "chip/hw_texel_formats.h"
#include "texture/pixel_span.h"
#include "texture/texel_formats.h"

namespace {

struct FormatRow {
    const char* name;
    int32_t record;      // HwTexelFormats
    int32_t softRecord;  // TexelFormats: the storage it converts from
};

const FormatRow Formats[] = {
    {"luminance8888", HwTexelLuminance8888, TexelFormatL8},
    {"luminance4444", HwTexelLuminance4444, TexelFormatL8},
    {"luminance-alpha8888", HwTexelLuminanceAlpha8888, TexelFormatLA8},
    {"luminance-alpha4444", HwTexelLuminanceAlpha4444, TexelFormatLA8},
    {"rgb8888", HwTexelRgb8888, TexelFormatRGB8},
    {"rgb4444", HwTexelRgb4444, TexelFormatRGB8},
    {"rgb1555", HwTexelRgb1555, TexelFormatRGB8},
    {"rgb565", HwTexelRgb565, TexelFormatRGB8},
    {"qarn", HwTexelQarn, TexelFormatRGB8},
    {"rgba8888", HwTexelRgba8888, TexelFormatRGBA8},
    {"rgba4444", HwTexelRgba4444, TexelFormatRGBA8},
    {"rgba1555", HwTexelRgba1555, TexelFormatRGBA8},
    {"alpha8888", HwTexelAlpha8888, TexelFormatA8},
    {"alpha4444", HwTexelAlpha4444, TexelFormatA8},
    {"intensity8888", HwTexelIntensity8888, TexelFormatI8},
    {"intensity4444", HwTexelIntensity4444, TexelFormatI8},
    {"index8", HwTexelIndex8, TexelFormatCI8},
};

// One level with its software storage, its chip copy and, for Qarn, its
// block stream; sized and replicated as the hardware texture objects do.
struct BenchLevel {
    std::vector<uint8_t> storage, blocks, image;
    MipLevel level{};
    TextureObject texture{};
    int32_t stepX = 0, stepY = 0;  // replica offsets

    BenchLevel(const FormatRow& f, int32_t w, int32_t h) {
        const TexelFormat& soft = TexelFormats[f.softRecord];
        storage.resize(size_t(soft.BitsPerTexel / 8) * w * h + 8);
        for (size_t i = 0; i < storage.size(); ++i) storage[i] = uint8_t(i * 131 + (i >> 7));
        level.Data = storage.data();
        level.Width = w, level.Height = h;
        level.Format = &soft;
        SetLevelHwTexelFormat(&level, &HwTexelFormats[f.record]);
        MipLevelChip& c = level.Chip;
        const uint32_t b = c.ChipBitsPerTexel;
        const bool qarn = f.record == HwTexelQarn;
        uint32_t size;
        if (w <= 4 && h <= 4) {
            // One 4 x 4 tile; a Qarn level of one block has no replicas.
            size = 2 * b;
            c.RepeatX = uint8_t(w < 4 && !qarn ? 4 / w : 1);
            c.RepeatY = uint8_t(h < 4 && !qarn ? 4 / h : 1);
            stepX = w, stepY = h;
        } else {
            const uint32_t t = uint32_t(HwTileWidth(b)), rows = 2048 * 8 / (b * t);
            const uint32_t w8 = w < 8 ? 8 : w, h8 = h < 8 ? 8 : h, q = (w8 - 1) / t;
            size = h8 >= rows ? b * w8 * h8 / 8 : ((w8 - q * t) * h8 + q * rows * t) * b / 8;
            // Qarn replicas step by whole blocks.
            stepX = qarn && w < 4 ? 4 : w, stepY = qarn && h < 4 ? 4 : h;
            c.RepeatX = uint8_t(stepX < 8 ? 8 / stepX : 1);
            c.RepeatY = uint8_t(stepY < 8 ? 8 / stepY : 1);
            c.ChipFoldRows = stepY < 8;
        }
        c.StoredWidth = w, c.StoredHeight = h;
        image.assign(size + 8, 0);
        c.ChipImage = image.data();
        c.ChipImageSize = size;
        if (qarn) {
            blocks.resize(size_t((w + 3) / 4) * ((h + 3) / 4) * 8);
            for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = uint8_t(i * 7);
            c.QarnData = blocks.data();
            c.QarnDataSize = uint32_t(blocks.size());
        }
    }
    // Every replica, as a level store does.
    void StoreAll() {
        MipLevelChip& c = level.Chip;
        const HwStoreImageProc store = LevelStoreImage(&level);
        for (int32_t i = 0; i < c.RepeatX; ++i)
            for (int32_t j = 0; j < c.RepeatY; ++j) {
                c.ReplicaX = stepX * i;
                c.ReplicaY = stepY * j;
                store(&texture, &level);
            }
        c.ReplicaX = c.ReplicaY = 0;
    }
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Report(benchmark::State& st, double texelsPerIteration, std::chrono::steady_clock::time_point start) {
    st.counters["Mtexels/s"] = texelsPerIteration * double(st.iterations()) / Seconds(start) / 1e6;
}

void StoreLevel(benchmark::State& st, const FormatRow* f, int32_t w, int32_t h) {
    BenchLevel l(*f, w, h);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : st) {
        l.StoreAll();
        benchmark::DoNotOptimize(l.image.data());
        benchmark::ClobberMemory();
    }
    Report(st, double(w) * h, start);
}

void StoreSubImage(benchmark::State& st, const FormatRow* f, int32_t x, int32_t y, int32_t w, int32_t h) {
    BenchLevel l(*f, 256, 256);
    PixelSpanInfo span{};
    const int32_t element = TexelFormats[f->softRecord].BitsPerTexel / 8;
    span.Dst.SkipPixels = x, span.Dst.SkipRows = y;
    span.Dst.RowStride = ptrdiff_t(256) * element;
    span.Dst.GroupBytes = element;
    span.Width = w, span.Height = h;
    const HwStoreSubImageProc store = LevelStoreSubImage(&l.level);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : st) {
        store(&l.texture, &l.level, &span);
        benchmark::DoNotOptimize(l.image.data());
        benchmark::ClobberMemory();
    }
    Report(st, double(w) * h, start);
}

void RegisterAll() {
    struct Size {
        int32_t w, h;
    } sizes[] = {{256, 256}, {64, 64}, {1024, 4}, {8, 8}, {2, 2}};
    for (const FormatRow& f : Formats) {
        for (const Size& s : sizes) {
            const std::string name = std::string("Store/") + f.name + "/" + std::to_string(s.w) + "x" + std::to_string(s.h);
            benchmark::RegisterBenchmark(name.c_str(), StoreLevel, &f, s.w, s.h)->Unit(benchmark::kMicrosecond);
        }
        if (f.record == HwTexelQarn) continue;  // Qarn levels take no sub-images
        benchmark::RegisterBenchmark((std::string("SubImage/") + f.name + "/64x64_at_37,11").c_str(), StoreSubImage, &f,
                                     37, 11, 64, 64)
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
