// Display lists as a program sees them through the front library: a
// compilation that survives the context being made current again, and
// lists shared between two contexts with wglShareLists.
#include <gtest/gtest.h>

#include "include/gl_enums.h"
#include "tests/scene_window.h"

// X takes a return type, a name without its gl prefix and a parameter list. A test reaches through
// gl the entries that have a row here; the wgl calls are not listed.
#define LIST_GL_ENTRIES(X)                    \
    X(void, NewList, (GLuint, GLenum))        \
    X(void, EndList, ())                      \
    X(void, CallList, (GLuint))               \
    X(GLboolean, IsList, (GLuint))            \
    X(void, Color4f, (GLfloat, GLfloat, GLfloat, GLfloat)) \
    X(void, GetFloatv, (GLenum, GLfloat*))    \
    X(void, GetIntegerv, (GLenum, GLint*))    \
    X(GLenum, GetError, ())

DECLARE_FRONT_LIBRARY(ListGl, LIST_GL_ENTRIES)

namespace {

class ListsThroughTheFrontLibrary : public ::testing::Test, protected SceneWindow<ListGl> {
protected:
    void SetUp() override { OpenScene(40, 30, 64, 48); }
    void TearDown() override {
        // A test that deletes or moves this handle must set it to null, or the context is deleted
        // twice.
        if (second) gl.wglDeleteContext(second);
        CloseScene();
    }
    float Red() {
        GLfloat c[4] = {};
        // The tests vary the red channel alone, so it is enough to tell their colours apart.
        gl.GetFloatv(GL_CURRENT_COLOR, c);
        return c[0];
    }
    HGLRC second = nullptr;
};

TEST_F(ListsThroughTheFrontLibrary, CompilationGoesOnAfterMakeCurrent) {
    context = gl.wglCreateContext(dc);
    ASSERT_TRUE(context && gl.wglMakeCurrent(dc, context));
    gl.Color4f(0, 0, 0, 1);
    gl.NewList(1, GL_COMPILE);
    gl.Color4f(0.5f, 0, 0, 1);
    // Released while list 1 is still open. GL_LIST_INDEX reading 1 afterwards shows that the
    // compilation was neither ended nor lost.
    ASSERT_TRUE(gl.wglMakeCurrent(nullptr, nullptr));
    ASSERT_TRUE(gl.wglMakeCurrent(dc, context));
    GLint index = 0;
    gl.GetIntegerv(GL_LIST_INDEX, &index);
    EXPECT_EQ(index, 1);
    gl.Color4f(1, 0, 0, 1);  // still recorded, not run
    EXPECT_EQ(Red(), 0.0f);
    gl.EndList();
    // The list holds red 0.5 and then 1, so reading 1 shows that the colour recorded after the
    // switch is in it.
    gl.CallList(1);
    EXPECT_EQ(Red(), 1.0f);
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ListsThroughTheFrontLibrary, SharedListsServeBothContexts) {
    context = gl.wglCreateContext(dc);
    second = gl.wglCreateContext(dc);
    ASSERT_TRUE(context && second);
    ASSERT_TRUE(gl.wglShareLists(context, second));
    ASSERT_TRUE(gl.wglMakeCurrent(dc, context));
    gl.NewList(5, GL_COMPILE);
    gl.Color4f(0.75f, 0, 0, 1);
    gl.EndList();
    ASSERT_TRUE(gl.wglMakeCurrent(dc, second));
    EXPECT_TRUE(gl.IsList(5));
    gl.CallList(5);
    EXPECT_EQ(Red(), 0.75f);
    // The first context goes; its lists stay with the second.
    ASSERT_TRUE(gl.wglMakeCurrent(nullptr, nullptr));
    ASSERT_TRUE(gl.wglDeleteContext(context));
    // The surviving handle moves to context, so TearDown does not delete it as second as well.
    context = second;
    second = nullptr;
    ASSERT_TRUE(gl.wglMakeCurrent(dc, context));
    // This context still has red 0.75 from the call above; black makes the next reading depend on
    // the list.
    gl.Color4f(0, 0, 0, 1);
    gl.CallList(5);
    EXPECT_EQ(Red(), 0.75f);
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
