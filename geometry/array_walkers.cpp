// Drawing the enabled arrays through the dispatch: one procedure per set of
// enabled arrays, so the element loop has no tests. Used where the batch path
// cannot draw (colour material, or no vertex array).
#include <utility>

#include "context/dispatch.h"
#include "context/nop_proc.h"
#include "frame/thread_state.h"
#include "geometry/vertex_arrays.h"

namespace {

// Everything that depends on the array state is gathered before DispatchBegin, so the loops only
// call and advance. The local arrays have at least one slot because mask 0 is instantiated too.
template <uint32_t Mask>
void DrawArraysViaDispatch(GLenum mode, int32_t first, int32_t count) {
    GLContext* gc = GetCurrentContextEnsured();
    if (!gc) return;
    constexpr int Walked = __builtin_popcount(Mask);
    const ArrayState* array[Walked > 0 ? Walked : 1];
    uint32_t index[Walked > 0 ? Walked : 1];
    uintptr_t address[Walked > 0 ? Walked : 1];
    uintptr_t stride[Walked > 0 ? Walked : 1];
    uintptr_t misaligned = 0;
    int n = 0;
    // This order is also the order of calls for each element. The vertex step must come last,
    // since a glVertex call takes the attributes current at that moment.
    for (const ArrayWalkStep& step : ArrayWalkOrder)
        if (Mask & step.MaskBit) {
            const ArrayState& a = gc->ClientArrays.Arrays[step.Array];
            array[n] = &a;
            index[n] = step.Array;
            address[n] = reinterpret_cast<uintptr_t>(ArrayElementAddress(a, first));
            // Widened as a signed value first, so a negative stride wraps and the unsigned
            // addition steps backwards.
            stride[n] = static_cast<uintptr_t>(static_cast<ptrdiff_t>(a.Stride));
            // Stride counts as well as address: with alignment 4, a stride of 6 leaves 6 & 3 = 2,
            // because the second element would be misaligned even if the first is not.
            misaligned |= (address[n] | stride[n]) & (ArrayComponentAlignment(a.Type) - 1);
            ++n;
        }
    DispatchBegin(mode);
    if (!misaligned) {
        for (int32_t e = 0; e < count; ++e)
            for (int k = 0; k < Walked; ++k) {
                array[k]->ElementEntry(reinterpret_cast<const void*>(address[k]));
                address[k] += stride[k];
            }
    } else {
        // One misaligned array sends all of them through CallElementEntry for the whole draw.
        for (int32_t e = 0; e < count; ++e)
            for (int k = 0; k < Walked; ++k) {
                CallElementEntry(*array[k], index[k], reinterpret_cast<const void*>(address[k]));
                address[k] += stride[k];
            }
    }
    DispatchEnd();
}

constexpr DrawArraysViaDispatchProc MemberFor(uint32_t mask, DrawArraysViaDispatchProc member) {
    return (mask & 0x20) || mask == 1 ? member : nullptr;
}

// Entry i of the result is the member for mask i, so the enabled mask can index it directly.
template <size_t... Mask>
constexpr std::array<DrawArraysViaDispatchProc, 64> MakeTable(std::index_sequence<Mask...>) {
    return {MemberFor(Mask, &DrawArraysViaDispatch<Mask>)...};
}

// Masks without a vertex array (the normal array alone aside) draw nothing.
std::array<DrawArraysViaDispatchProc, 64> WithNops(std::array<DrawArraysViaDispatchProc, 64> table) {
    for (DrawArraysViaDispatchProc& p : table)
        if (!p) p = NopAs<DrawArraysViaDispatchProc>();
    return table;
}

}  // namespace

const std::array<DrawArraysViaDispatchProc, 64> DrawArraysViaDispatchTable =
    WithNops(MakeTable(std::make_index_sequence<64>()));
