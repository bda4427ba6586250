// Texture residency as a program sees it through the front library: the
// first textured draw uploads the texture, a display-mode change gives every
// texture's video memory back, and the next validation uploads it again.
#include <gtest/gtest.h>

#include <vector>

#include "include/gl_enums.h"
#include "tests/front_library_context.h"
#include "tests/scene_window.h"
#include "texture/texture_object.h"

namespace {

// Drives one textured triangle through the front library's GL entries and reads the texture object
// directly to see when its video memory image exists. The fixture opens a 64 x 64 scene window.
// The test then makes a context current, defines texture 3, draws, changes the display mode and
// draws again, checking Chip.VramImage and ImageState between those steps. The context has to be
// current before the first GL call, and the object is reached through that context's binding, so
// it is fetched after BindTexture.
#define GL_ENTRIES(X)                                                                                   \
    X(void, Clear, (GLbitfield))                                                                        \
    X(GLenum, GetError, ())                                                                             \
    X(void, Enable, (GLenum))                                                                           \
    X(void, BindTexture, (GLenum, GLuint))                                                              \
    X(void, Begin, (GLenum))                                                                            \
    X(void, End, ())                                                                                    \
    X(void, Vertex2f, (GLfloat, GLfloat))                                                               \
    X(void, TexCoord2f, (GLfloat, GLfloat))                                                             \
    X(void, TexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)) \
    X(void, TexParameteri, (GLenum, GLenum, GLint))

DECLARE_FRONT_LIBRARY(ResidencyGl, GL_ENTRIES)

class TextureResidency : public ::testing::Test, protected SceneWindow<ResidencyGl> {
protected:
    void SetUp() override { OpenScene(0, 0, 64, 64); }
    void TearDown() override { CloseScene(); }

    // Each TexCoord2f comes before its Vertex2f because a vertex takes the texture coordinate
    // current at the time it is issued.
    void DrawTexturedTriangle() {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.Begin(GL_TRIANGLES);
        gl.TexCoord2f(0, 0), gl.Vertex2f(-1, -1);
        gl.TexCoord2f(1, 0), gl.Vertex2f(1, -1);
        gl.TexCoord2f(0, 1), gl.Vertex2f(-1, 1);
        gl.End();
    }
};

TEST_F(TextureResidency, ADisplayModeChangeEvictsTexturesAndTheNextDrawUploadsThemAgain) {
    context = gl.wglCreateContext(dc);
    ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
    GLContext* gc = FrontLibraryCurrentGc();
    ASSERT_NE(gc, nullptr);
    const std::vector<GLubyte> texels(16 * 16 * 4, 0x80);
    gl.BindTexture(GL_TEXTURE_2D, 3);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The default minification filter needs a full mipmap chain. With level 0 alone the texture
    // would be incomplete and OpenGL would draw as if texturing were off, so a filter without
    // mipmaps is set.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.Enable(GL_TEXTURE_2D);
    const TextureObject* t = gc->TextureBindings.BoundTextures[TextureTarget2D];
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Chip.VramImage, nullptr);  // stores only mark the texture
    DrawTexturedTriangle();
    ASSERT_NE(t->Chip.VramImage, nullptr);
    EXPECT_EQ(t->ImageState, TextureImageResident);

    // The drawable learns of its new surfaces as the mode changes.
    ASSERT_TRUE(platform::SetDisplayMode(640, 480, 32));
    // Read before any further GL call, so the memory must have been given back during the mode
    // change itself and not by the next draw.
    EXPECT_EQ(t->Chip.VramImage, nullptr);
    EXPECT_EQ(t->ImageState, TextureImageUpload);
    DrawTexturedTriangle();
    EXPECT_NE(t->Chip.VramImage, nullptr);
    EXPECT_EQ(t->ImageState, TextureImageResident);
    // An error flag stays set until it is read, so this one check covers the calls above.
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
