// A Windows program calls the entries with the stack aligned to 4 bytes
// only; the driver must draw whatever the alignment at the call.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/call_with_words.h"
#include "tests/scene_window.h"

namespace {

// Draws a red triangle through entries called with a skewed stack pointer and checks the pixel at
// its centre. Each drawing call goes through Call, which passes the arguments as raw words and
// also checks that the entry removed exactly its own arguments from the stack. The parameters
// choose between plain chip state and a state the chip lacks, and set the skew in bytes. Creating
// the context and making it current use ordinary calls.
const int WindowX = 64, WindowY = 48, WindowWidth = 160, WindowHeight = 120;

#define GL_ENTRIES(X)                                             \
    X(void, ClearColor, (GLclampf, GLclampf, GLclampf, GLclampf)) \
    X(void, Clear, (GLbitfield))                                  \
    X(void, Enable, (GLenum))                                     \
    X(void, LogicOp, (GLenum))                                    \
    X(void, Color3f, (GLfloat, GLfloat, GLfloat))                 \
    X(void, Begin, (GLenum))                                      \
    X(void, Vertex2f, (GLfloat, GLfloat))                         \
    X(void, End, ())                                              \
    X(void, Finish, ())                                           \
    X(GLenum, GetError, ())

DECLARE_FRONT_LIBRARY(FrontLibrary, GL_ENTRIES)

uint32_t W(float f) { return std::bit_cast<uint32_t>(f); }

class CallerStack : public ::testing::TestWithParam<std::tuple<bool, uint32_t>>, protected SceneWindow<FrontLibrary> {
protected:
    void SetUp() override { OpenScene(WindowX, WindowY, WindowWidth, WindowHeight); }
    void TearDown() override { CloseScene(); }

    // One call with its argument words, the stack skewed as the test asks.
    template <typename Proc>
    void Call(Proc proc, std::vector<uint32_t> words) {
        uint32_t eax = 0;
        // Zero means the callee popped what was pushed, for example 8 bytes for Vertex2f. The
        // address of eax is needed even for void entries, because CallWithWords stores the
        // register every time.
        EXPECT_EQ(CallWithWords(reinterpret_cast<const void*>(proc), words.data(), uint32_t(words.size()), &eax,
                                std::get<1>(GetParam())),
                  0);
    }
};

TEST_P(CallerStack, DrawsWhateverTheAlignmentAtTheCall) {
#ifdef __SANITIZE_ADDRESS__
    // The address sanitizer's shadow of the stack comes in 8-byte granules.
    if (std::get<1>(GetParam()) % 8) GTEST_SKIP() << "the sanitizer build needs 8-byte stack alignment";
#endif
    const bool software = std::get<0>(GetParam());
    context = gl.wglCreateContext(dc);
    ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
    if (software) {  // a state the chip lacks that leaves the picture as it is
        Call(gl.Enable, {GL_COLOR_LOGIC_OP});
        Call(gl.LogicOp, {GL_COPY});
    }
    // Float arguments travel as their bit patterns, so 1.0f is pushed as the word 0x3f800000.
    Call(gl.ClearColor, {W(0.0f), W(0.0f), W(0.0f), W(1.0f)});
    Call(gl.Clear, {GL_COLOR_BUFFER_BIT});
    Call(gl.Color3f, {W(1.0f), W(0.0f), W(0.0f)});
    Call(gl.Begin, {GL_TRIANGLES});
    Call(gl.Vertex2f, {W(-0.5f), W(-0.5f)});
    Call(gl.Vertex2f, {W(0.5f), W(-0.5f)});
    Call(gl.Vertex2f, {W(0.0f), W(0.5f)});
    Call(gl.End, {});
    Call(gl.Finish, {});
    const platform::ScreenImage screen = SwapAndReadScreen();
    // The window's centre, screen (144, 108), is the origin of clip space, which lies inside the
    // triangle.
    EXPECT_EQ(screen.At(WindowX + WindowWidth / 2, WindowY + WindowHeight / 2), 0xFF0000u);
}

// Two drawing paths by four skews make eight tests, named like ChipSkew4. A sanitizer build skips
// skews 4 and 12.
INSTANTIATE_TEST_SUITE_P(Skews, CallerStack,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0u, 4u, 8u, 12u)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, uint32_t>>& info) {
                             return std::string(std::get<0>(info.param) ? "Software" : "Chip") + "Skew" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
