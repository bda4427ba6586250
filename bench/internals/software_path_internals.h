// What the software-path benchmark takes of the driver's internals, as
// plain functions: the driver's headers declare gl* names of their own,
// which clash with the programs' header the benchmark includes, so only
// software_path_internals.cpp sees them.
#pragma once

#include <memory>

struct GLContext;

namespace software_path {

// The context behind the dispatch block the last make-current handed out,
// or null.
GLContext* CurrentContext();

// Validation as the next primitive would run it; then, unless on the chip,
// the triangle and line pickers again with the chip given up for this
// state, so that the procedures measured are the software path's whatever
// the chip could draw itself. False when no render-triangle procedure is left (or, on the
// chip, when the chip does not draw these triangles).
bool Validate(GLContext* gc, bool chip);

// A vertex in window coordinates, relative to the window's corner.
struct WindowVertex {
    float x, y;
    float rgba[4];
};
// Three vertices by index, and the one that gives a flat triangle its colour.
struct Triangle {
    int a, b, c, provoking;
};

// Complete vertices, in every respect the states ask for (lit, eye
// position and fog known), and the triangles over them.
class TriangleSet {
public:
    TriangleSet(GLContext* gc, const WindowVertex* vertices, int vertexCount, const Triangle* triangles,
                int triangleCount);
    ~TriangleSet();
    // Hands each triangle to the context's render-triangle procedure, as
    // validation left it.
    void Render();

private:
    struct Records;
    GLContext* gc_;
    std::unique_ptr<Records> records_;
};

// Lines between pairs of the vertices, kept as TriangleSet keeps its
// triangles.
struct Line {
    int a, b;
};
class LineSet {
public:
    LineSet(GLContext* gc, const WindowVertex* vertices, int vertexCount, const Line* lines, int lineCount);
    ~LineSet();
    // Hands each line to the context's render-line procedure, as validation
    // left it, each a separate line: its stipple starts afresh.
    void Render();

private:
    struct Records;
    GLContext* gc_;
    std::unique_ptr<Records> records_;
};

// Sends the chip's pending triangles.
void FlushChipTriangles(GLContext* gc);

// The render-access bracket a batch of primitives is drawn in, as the
// driver's own batches take it: false when the access was refused.
bool BeginRenderAccess(GLContext* gc);
void EndRenderAccess(GLContext* gc);

// The direct access of the drawing's buffers and the render-access
// bracket, begun once for a whole run as each triangle would begin them:
// false when the access was refused (nothing then stays begun).
bool HoldAccess(GLContext* gc);
void ReleaseAccess(GLContext* gc);

// Reads the window's clip list again, as a lock of the front buffer would.
void RevalidateDrawable(GLContext* gc);

// The visible rectangles the context draws through; 1 when it draws the
// window whole.
int VisibleRects(GLContext* gc);

}  // namespace software_path
