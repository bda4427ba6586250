// Test images for the Qarn encoders and the error bound their decoded blocks
// must meet. The bound comes from the format: each endpoint channel lies on a
// 5:6:5 grid whose expanded steps are at most 9 (5 bits) and 5 (6 bits) apart,
// so the nearest grid value is within 4 and 2; the interpolated entries add at
// most 1 more by their integer thirds and halves. For a block whose colours
// lie on at most four evenly spaced points of a line (flat, two colours,
// gradients), some palette within those distances exists, and the encoder's
// weighted squared error per texel may not exceed it. For noise, a flat
// colour at the block mean is such a palette, so the encoder may do no worse
// than the spread about the mean plus that bound; so too in blocks with
// transparent texels, which have three entries only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "chip/qarn_block.h"

namespace qarntest {

struct Image {
    std::string name;
    uint32_t w, h;
    std::vector<uint8_t> rgba;  // red, green, blue, alpha per texel
    bool onLine;                // every block's colours on <= 4 evenly spaced points of a line
};

inline uint32_t Lcg(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

inline Image Make(const std::string& name, uint32_t w, uint32_t h, bool onLine,
                  void (*texel)(uint32_t x, uint32_t y, uint32_t& seed, uint8_t out[4]), uint32_t seed = 1) {
    Image im{name, w, h, std::vector<uint8_t>(size_t(w) * h * 4), onLine};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) texel(x, y, seed, &im.rgba[(size_t(y) * w + x) * 4]);
    return im;
}

inline void Set(uint8_t out[4], uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
    out[0] = uint8_t(r);
    out[1] = uint8_t(g);
    out[2] = uint8_t(b);
    out[3] = uint8_t(a);
}

inline std::vector<Image> Images() {
    return {
        Make("flat grid red", 8, 8, true, [](uint32_t, uint32_t, uint32_t&, uint8_t o[4]) { Set(o, 255, 0, 0); }),
        Make("flat off-grid 5x5", 5, 5, true, [](uint32_t, uint32_t, uint32_t&, uint8_t o[4]) { Set(o, 100, 150, 201); }),
        Make("flat white 1x1", 1, 1, true, [](uint32_t, uint32_t, uint32_t&, uint8_t o[4]) { Set(o, 255, 255, 255); }),
        Make("grey ramp across", 16, 4, true,
             [](uint32_t x, uint32_t, uint32_t&, uint8_t o[4]) { Set(o, 17 * x, 17 * x, 17 * x); }),
        Make("colour ramp down", 4, 16, true,
             [](uint32_t, uint32_t y, uint32_t&, uint8_t o[4]) {
                 const uint32_t t = y % 4;
                 Set(o, 40 + 50 * t, 200 - 30 * t, 10 + 60 * t);
             }),
        Make("two-colour checks", 8, 8, true,
             [](uint32_t x, uint32_t y, uint32_t&, uint8_t o[4]) {
                 if ((x + y) % 2) Set(o, 30, 60, 90); else Set(o, 220, 180, 20);
             }),
        Make("one texel against fifteen", 4, 4, true,
             [](uint32_t x, uint32_t y, uint32_t&, uint8_t o[4]) {
                 if (x == 1 && y == 2) Set(o, 250, 10, 10); else Set(o, 10, 10, 250);
             }),
        Make("2x2 corners", 2, 2, true,
             [](uint32_t x, uint32_t y, uint32_t&, uint8_t o[4]) { Set(o, 85 * (x + 2 * y), 85 * (x + 2 * y), 0); }),
        Make("soft noise 13x11", 13, 11, false,
             [](uint32_t, uint32_t, uint32_t& s, uint8_t o[4]) {
                 Set(o, 120 + Lcg(s) % 9, 60 + Lcg(s) % 9, 200 + Lcg(s) % 9);
             }),
        Make("noise 16x16", 16, 16, false,
             [](uint32_t, uint32_t, uint32_t& s, uint8_t o[4]) { Set(o, Lcg(s) & 255, Lcg(s) & 255, Lcg(s) & 255); }, 7),
        Make("noise 7x9", 7, 9, false,
             [](uint32_t, uint32_t, uint32_t& s, uint8_t o[4]) { Set(o, Lcg(s) & 255, Lcg(s) & 255, Lcg(s) & 255); }, 99),
        Make("one-bit alpha cut-out", 8, 8, true,
             [](uint32_t x, uint32_t y, uint32_t&, uint8_t o[4]) { Set(o, 200, 100, 50, (x < 3 || y > 5) ? 0 : 255); }),
    };
}

// Weighted squared distance of two colours on the 8-bit scale.
inline double Weighted(const double w[3], const uint8_t* a, uint32_t argb) {
    const double d[3] = {double(a[0]) - ((argb >> 16) & 255), double(a[1]) - ((argb >> 8) & 255),
                         double(a[2]) - (argb & 255)};
    return w[0] * w[0] * d[0] * d[0] + w[1] * w[1] * d[1] * d[1] + w[2] * w[2] * d[2] * d[2];
}

// The per-texel bound of a palette within the grid distances plus one.
inline double GridBound(const double w[3]) { return w[0] * w[0] * 25 + w[1] * w[1] * 9 + w[2] * w[2] * 25; }

// Checks every block of the decoded image against the bound; member(x, y)
// says whether a texel took part (transparent ones do not and must decode
// as transparent). Returns an empty string or what failed.
template <typename Member>
std::string CheckBlocks(const Image& im, const std::vector<uint32_t>& decoded, const double w[3], Member member) {
    const uint32_t bw = QarnBlocksAcross(im.w), bh = QarnBlocksAcross(im.h);
    for (uint32_t by = 0; by < bh; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx) {
            double error = 0, spread = 0, mean[3] = {0, 0, 0};
            int n = 0;
            for (uint32_t y = by * 4; y < std::min(im.h, by * 4 + 4); ++y)
                for (uint32_t x = bx * 4; x < std::min(im.w, bx * 4 + 4); ++x) {
                    const uint8_t* src = &im.rgba[(size_t(y) * im.w + x) * 4];
                    const uint32_t got = decoded[size_t(y) * im.w + x];
                    if (!member(x, y)) {
                        if (got >> 24 != 0)
                            return im.name + ": transparent texel not transparent at " + std::to_string(x) + "," +
                                   std::to_string(y);
                        continue;
                    }
                    if (got >> 24 != 255) return im.name + ": member decoded transparent";
                    error += Weighted(w, src, got);
                    for (int c = 0; c < 3; ++c) mean[c] += src[c];
                    ++n;
                }
            if (n == 0) continue;
            for (double& m : mean) m /= n;
            for (uint32_t y = by * 4; y < std::min(im.h, by * 4 + 4); ++y)
                for (uint32_t x = bx * 4; x < std::min(im.w, bx * 4 + 4); ++x) {
                    if (!member(x, y)) continue;
                    const uint8_t* src = &im.rgba[(size_t(y) * im.w + x) * 4];
                    for (int c = 0; c < 3; ++c) spread += w[c] * w[c] * (src[c] - mean[c]) * (src[c] - mean[c]);
                }
            // A block with transparent texels has three entries only, too few
            // for four points of a line: there the mean colour bounds it.
            const bool threeEntries = n < int(std::min(im.h, by * 4 + 4) - by * 4) * int(std::min(im.w, bx * 4 + 4) - bx * 4);
            const double limit = n * GridBound(w) + (im.onLine && !threeEntries ? 0 : spread);
            if (error > limit)
                return im.name + ": block " + std::to_string(bx) + "," + std::to_string(by) + " error " +
                       std::to_string(error) + " above " + std::to_string(limit);
        }
    return {};
}

}  // namespace qarntest
