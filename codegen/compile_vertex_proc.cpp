// Until code is generated, the batch form is the procedure-path transform
// itself: generated code must do at least what it does, so it stays the
// reference the generated form is checked against.
#include "codegen/compile_vertex_proc.h"

#include "geometry/vertex_batch.h"

// The array half's procedure-path fetch, once it is linked in.
__attribute__((weak)) void FASTCALL FetchArrayRun(GLContext* gc, int32_t firstRecord, int32_t firstElement,
                                                  int32_t count);

namespace {

// Without the array fetch there is nothing to fetch records with.
void FASTCALL NoArrayRun(GLContext*, int32_t, int32_t, int32_t) {}

}  // namespace

GeneratedVertexProc CompileVertexProc(GLContext*, int32_t, uint32_t flags) {
    if (flags & VertexProcBatchForm) return TransformBatchRecords;
    return FetchArrayRun ? FetchArrayRun : NoArrayRun;
}
