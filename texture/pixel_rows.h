// What the pixel-rectangle runners share: the saturating conversions of
// positions, the row buffers a chain alternates between, the chain itself
// run over one row, and the processor's hold on the buffers of one
// operation.
#pragma once

#include <cmath>
#include <cstdint>

#include "context/float_int.h"
#include "include/gl_context.h"
#include "texture/pixel_span.h"

inline int32_t SaturateInt32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The first error stays until read.
inline void RecordPixelError(GLContext* gc, GLenum code) {
    if (gc->ErrorCode == 0) gc->ErrorCode = code;
}

// Rows of up to PixelSpanMaxGroups groups live on the stack; a longer row
// (a window wider than the buffers, a copy read along a long run table)
// takes blocks from the context's services for the length of the call.
class PixelRowBuffers {
public:
    // groups: the widest row any stage writes; runs: the run-table entries.
    PixelRowBuffers(GLContext* gc, int64_t groups, int64_t runs, int32_t count);
    ~PixelRowBuffers();
    PixelRowBuffers(const PixelRowBuffers&) = delete;
    PixelRowBuffers& operator=(const PixelRowBuffers&) = delete;

    // False when a block could not be had: GL_OUT_OF_MEMORY is recorded.
    bool Ready() const { return ready_; }
    void* Row(int32_t i) { return rows_[i]; }
    int16_t* Runs() { return runs_; }
    int64_t RunCapacity() const { return runCapacity_; }

private:
    enum { MaxRows = 3 };
    GLContext* gc_;
    void* rows_[MaxRows] = {};
    int16_t* runs_ = nullptr;
    int64_t runCapacity_ = 0;
    bool heap_ = false;
    bool ready_ = false;
    alignas(16) float stackRows_[MaxRows][PixelSpanMaxGroups * 4];
    int16_t stackRuns_[PixelSpanMaxGroups];
};

// A request that applies pixel transfer, from source to destination.
inline PixelOpRequest TransferRequest(int32_t source, int32_t destination, int32_t operation) {
    PixelOpRequest request = {};
    request.SourceKind = source;
    request.DestKind = destination;
    request.Operation = operation;
    request.Transfer = 1;
    return request;
}

// The member of a four-member family (modifier counts 0, 1, 2, 3 or more)
// for the span's ModifierCount.
using PixelLoopMember = void (*)(GLContext* gc, PixelSpanInfo* span);
inline void RunLoopMember(GLContext* gc, PixelSpanInfo* span, const PixelLoopMember (&members)[4]) {
    const int32_t n = span->ModifierCount;
    members[n <= 0 ? 0 : n >= 3 ? 3 : n](gc, span);
}

// Runs Modifiers[first .. first + n) on one row: the first stage reads in,
// the last writes last (or, when last is null, a row buffer), the others
// alternate between the two buffers that are neither. The first stage works
// on firstWidth groups and the rest on laterWidth (a decimating first stage
// leaves fewer). Returns the row the chain ended in (in when n is 0).
const void* RunChainRow(GLContext* gc, PixelSpanInfo* span, int32_t first, int32_t n, const void* in, void* last,
                        void* bufferA, void* bufferB, int32_t firstWidth, int32_t laterWidth);

// The processor's hold on the buffers of one pixel operation: the access of
// the mask, the direct access (depth when the mask holds it) and the chip
// drained. A refused access leaves Granted false and the destructor undoes
// only what was done.
class PixelAccess {
public:
    PixelAccess(GLContext* gc, uint32_t mask, int32_t which);
    ~PixelAccess();
    PixelAccess(const PixelAccess&) = delete;
    PixelAccess& operator=(const PixelAccess&) = delete;
    bool Granted() const { return granted_; }

private:
    GLContext* gc_;
    uint32_t mask_;
    bool granted_ = false;
    bool direct_ = false;
};

// Direct writes and reads in debug builds: the clip box lies inside the
// buffer the writes address.
void CheckClipBoxInside(const GLContext* gc, const BufferBase* buffer);
