// The current colour without lighting: internal units and the packed word
// from the application's colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "context/nop_proc.h"
#include "include/enable_bits.h"
#include "include/gl_context.h"

namespace {

// Feeds each table input through the unlit conversion on a zeroed context, then checks when the
// picker installs that conversion as the colour-changed procedure.
TEST(UnlitColor, ChannelsScaleClampAndPackByTheirBits) {
    GLContext* gc = static_cast<GLContext*>(std::calloc(1, sizeof(GLContext)));
    gc->Constants.ColorScale = {255.0f, 255.0f, 255.0f, 255.0f};
    gc->Visual.RgbaMode = 1;
    struct Case {
        float in;
        float internal;
        uint32_t byte;
    } cases[] = {
        {-0.0f, 0.0f, 0},          {-0.5f, 0.0f, 0},   {0.5f, 127.5f, 128},  // 127.5 to even
        {1.0f / 255.0f, 1.0f, 1}, {1.0f, 255.0f, 255}, {2.0f, 255.0f, 255},
        {std::numeric_limits<float>::quiet_NaN(), 255.0f, 255},
        {-std::numeric_limits<float>::quiet_NaN(), 0.0f, 0},
    };
    for (const Case& c : cases) {
        float* user = gc->Attrib.Current.CurrentUserColor;
        // Red and alpha share the input while green stays 0 and blue 1, so a swapped channel shows
        // up in the packed word. An input of 0.5 scales to 127.5, packs as 0x80 and gives
        // 0x808000FF.
        user[0] = c.in, user[1] = 0.0f, user[2] = 1.0f, user[3] = c.in;
        ApplyCurrentColorUnlit(gc);
        EXPECT_FLOAT_EQ(gc->Attrib.Current.CurrentColor[0], c.internal) << c.in;
        EXPECT_EQ(gc->Attrib.Current.CurrentPackedColor, c.byte << 24 | c.byte << 16 | 0x00u << 8 | 0xffu) << c.in;
    }

    PickColorMaterialProcs(gc);
    EXPECT_EQ(gc->Procs.ColorChangedProc, ApplyCurrentColorUnlit);
    // Lighting on, or colour index mode below, must each replace the conversion with a no-op. The
    // flags go back to 0 before the second check so that only RgbaMode differs.
    gc->Attrib.Enable.EnableFlags = EnableLighting;
    PickColorMaterialProcs(gc);
    EXPECT_TRUE(IsNopProc(gc->Procs.ColorChangedProc));
    gc->Attrib.Enable.EnableFlags = 0;
    gc->Visual.RgbaMode = 0;
    PickColorMaterialProcs(gc);
    EXPECT_TRUE(IsNopProc(gc->Procs.ColorChangedProc));
    std::free(gc);
}

}  // namespace
