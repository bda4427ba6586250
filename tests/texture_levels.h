// Texture objects and levels built directly through their fields, for the
// texel-format and sampling tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "context/floor_log2.h"
#include "include/gl_context.h"
#include "texture/texel_formats.h"
#include "texture/texture_object.h"

// Bundles a texture object with the level records, pointer table and texel bytes it refers to, so
// a test needs no allocation of its own. The constructor links the object to the records, and
// SetLevel then fills one level at a time, leaving the other levels' records alone.
struct TestTexture {
    static constexpr int Levels = 12;
    TextureObject Object{};
    MipLevel Records[Levels]{};
    MipLevel* Pointers[Levels]{};
    std::vector<std::vector<uint8_t>> Storage = std::vector<std::vector<uint8_t>>(Levels);

    explicit TestTexture(int32_t dimension = 2) {
        for (int i = 0; i < Levels; ++i) Pointers[i] = &Records[i];
        Object.Levels = Pointers;
        Object.Dimension = dimension;
        Object.WrapS = Object.WrapT = GL_REPEAT;
        Object.MinFilter = GL_NEAREST;
        Object.MagFilter = GL_NEAREST;
    }
    // Object.Levels and Pointers hold addresses inside this instance, so a copy would still refer
    // to the original's records.
    TestTexture(const TestTexture&) = delete;
    TestTexture& operator=(const TestTexture&) = delete;

    // Level `index` of the record's layout, whole sizes with the border;
    // `texels` holds the stored bytes row by row (zeros when short).
    MipLevel& SetLevel(int index, int32_t record, int32_t width, int32_t height, int32_t border,
                       const std::vector<uint8_t>& texels, GLenum baseFormat) {
        const TexelFormat& f = TexelFormats[record];
        std::vector<uint8_t>& bytes = Storage[index];
        // Refilling may move the buffer, so a Data pointer kept from an earlier call for this
        // level can dangle.
        bytes.assign(size_t(f.BitsPerTexel / 8) * width * height + 8, 0);
        std::copy_n(texels.begin(), texels.size() < bytes.size() ? texels.size() : bytes.size(), bytes.begin());
        MipLevel& l = Records[index];
        l = MipLevel{};
        l.Data = bytes.data();
        l.Width = width, l.Height = height, l.Depth = 1;
        l.TexelCount = width * height;
        // The border is counted on both sides: width 6 with border 1 leaves an inner width of 4
        // and a Log2Width of 2.
        l.InnerWidth = width - 2 * border, l.InnerHeight = height - 2 * border, l.InnerDepth = 1;
        l.InnerWidthF = float(l.InnerWidth), l.InnerHeightF = float(l.InnerHeight), l.InnerDepthF = 1.0f;
        l.Log2Width = FloorLog2(uint32_t(l.InnerWidth)), l.Log2Height = FloorLog2(uint32_t(l.InnerHeight));
        l.Border = border;
        l.BaseFormat = baseFormat;
        l.StorageFormat = f.InternalFormat;
        l.Format = &f;
        l.Extract = border ? f.ExtractBorder : f.Extract;
        // The longer side sets the chain length: 4 x 1 has logs 2 and 0, so MaxLevel is 2.
        if (index == 0) Object.MaxLevel = l.Log2Width > l.Log2Height ? l.Log2Width : l.Log2Height;
        return l;
    }
};
