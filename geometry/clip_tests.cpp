#include "geometry/clip_tests.h"

#include <cmath>

#include "context/nop_proc.h"

namespace {

enum : uint32_t { UserClipPlanes = 6 };

// A coordinate equal to +-w is inside. Each compare is written so that a
// NaN fails it: a NaN coordinate is outside both planes, a NaN w all six.
uint32_t SideCode(const float* clip) {
    const float w = clip[3];
    uint32_t code = 0;
    if (!(clip[0] >= -w)) code |= VertexClipXNeg;
    if (!(clip[0] <= w)) code |= VertexClipXPos;
    if (!(clip[1] >= -w)) code |= VertexClipYNeg;
    if (!(clip[1] <= w)) code |= VertexClipYPos;
    return code;
}

uint32_t FrustumCode(const float* clip) {
    const float w = clip[3];
    uint32_t code = SideCode(clip);
    if (!(clip[2] >= -w)) code |= VertexClipZNeg;
    if (!(clip[2] <= w)) code |= VertexClipZPos;
    return code;
}

constexpr uint32_t FrustumCodes = VertexClipXNeg | VertexClipXPos | VertexClipYNeg | VertexClipYPos |
                                  VertexClipZNeg | VertexClipZPos;

// The window transform already holds the window bias and the y flip. A
// vertex inside whose window coordinates are no numbers (w 0, denormal or
// infinite) goes to the clipper, which drops it: the frustum codes.
uint32_t StoreWindow(const GLContext* gc, VertexRecord* v, float invw) {
    const WindowTransform& xf = gc->Attrib.Viewport.WindowXform;
    const float x = v->Clip[0] * invw * xf.XScale + xf.XCentre;
    const float y = v->Clip[1] * invw * xf.YScale + xf.YCentre;
    const float z = v->Clip[2] * invw * xf.ZScale + xf.ZCentre;
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) return FrustumCodes;
    v->Window[0] = x;
    v->Window[1] = y;
    v->Window[2] = z;
    return 0;
}

}  // namespace

uint32_t ClipCheckFrustum(GLContext* gc, VertexRecord* v) {
    const float invw = 1.0f / v->Clip[3];
    const uint32_t code = FrustumCode(v->Clip);
    v->InvW = invw;
    v->Flags |= VertexClipTested;
    return code ? code : StoreWindow(gc, v, invw);
}

uint32_t ClipCheckAffine2D(GLContext* gc, VertexRecord* v) {
    const uint32_t code = SideCode(v->Clip);
    // The matrices that select this test leave w at 1, so w stands in for
    // 1/w and the window coordinates need no division (a product with 1.0
    // is exact).
    v->InvW = v->Clip[3];
    v->Flags |= VertexClipTested;
    return code ? code : StoreWindow(gc, v, 1.0f);
}

uint32_t ClipCheckUserPlanes(GLContext* gc, VertexRecord* v) {
    // Completion computes only what Flags lacks, so eye coordinates already
    // there cost nothing.
    const uint32_t size = (v->Flags & VertexSizeMask) >> VertexSizeShift;
    const CompleteVertexProcType complete = gc->Procs.CompleteVertexProc[size];
    if (Present(complete)) complete(gc, v, VertexEyeValid);

    const float invw = 1.0f / v->Clip[3];
    uint32_t code = FrustumCode(v->Clip);
    v->InvW = invw;

    const uint32_t enabled = gc->Attrib.Enable.ClipPlaneEnableFlags;
    const float(*planes)[4] = gc->Attrib.Transform.ClipPlanes;
    const float* e = v->Eye;
    for (uint32_t i = 0; i < UserClipPlanes; ++i) {
        if (!(enabled & (1u << i))) continue;
        const float* p = planes[i];
        const float distance = p[0] * e[0] + p[1] * e[1] + p[2] * e[2] + p[3] * e[3];
        if (!(distance >= 0.0f)) code |= VertexClipUserPlane0 << i;  // NaN too
    }

    v->Flags |= VertexClipTested;
    return code ? code : StoreWindow(gc, v, invw);
}

uint32_t ClipCheckUserPlanes3(GLContext* gc, VertexRecord* v) {
    v->Obj[3] = 1.0f;
    return ClipCheckUserPlanes(gc, v);
}

uint32_t ClipCheckUserPlanes2(GLContext* gc, VertexRecord* v) {
    v->Obj[2] = 0.0f;
    v->Obj[3] = 1.0f;
    return ClipCheckUserPlanes(gc, v);
}
