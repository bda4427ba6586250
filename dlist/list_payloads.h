// Payload layouts, each used both by the compile entry that writes an op and
// by the executor that reads it back, so the two cannot disagree.
#pragma once

#include <array>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "dlist/list_ops.h"
#include "frame/thread_state.h"
#include "include/dispatch_block.h"
#include "include/entry_points.h"

// The parameter types of an entry's pointer type.
template <typename F>
struct EntryTraits;
template <typename R, typename... A>
struct EntryTraits<R(STDCALL*)(A...)> {
    using Args = std::tuple<A...>;
    static constexpr size_t Count = sizeof...(A);
};
template <typename F, size_t I>
using EntryArg = std::tuple_element_t<I, typename EntryTraits<F>::Args>;

constexpr uint32_t RoundUp(uint32_t n, uint32_t to) { return (n + to - 1) & ~(to - 1); }

template <typename T>
inline T LoadPayload(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
inline void StorePayload(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Arguments in call order, each in its own width and naturally aligned,
// with the doubles first when doubles and 32-bit values are mixed.
template <typename... A>
struct ArgLayout {
    static constexpr size_t N = sizeof...(A);
    static constexpr bool HasDouble = (false || ... || std::is_same_v<A, double>);
    struct Computed {
        std::array<uint32_t, N + 1> offsets{};  // one past, to allow N = 0
        uint32_t size = 0;
    };
    static constexpr Computed Compute() {
        Computed c{};
        constexpr std::array<uint32_t, N + 1> sizes{static_cast<uint32_t>(sizeof(A))..., 0};
        constexpr std::array<bool, N + 1> doubles{std::is_same_v<A, double>..., false};
        uint32_t at = 0;
        for (size_t pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < N; ++i) {
                if (doubles[i] != (pass == 0)) continue;
                at = RoundUp(at, sizes[i]);
                c.offsets[i] = at;
                at += sizes[i];
            }
        c.size = RoundUp(at, HasDouble ? 8 : 4);
        return c;
    }
    static constexpr Computed Layout = Compute();
    static constexpr uint32_t Size = Layout.size;

    static void Write([[maybe_unused]] uint8_t* p, A... a) {
        size_t i = 0;
        (StorePayload<A>(p + Layout.offsets[i++], a), ...);
    }
    template <typename F, size_t... I>
    static void Call(F f, [[maybe_unused]] const uint8_t* p, std::index_sequence<I...>) {
        f(LoadPayload<A>(p + Layout.offsets[I])...);
    }
};

template <typename F>
struct EntryLayout;
template <typename R, typename... A>
struct EntryLayout<R(STDCALL*)(A...)> : ArgLayout<A...> {};

// Vector payloads: count values of T, rounded up to 4 bytes (8 for doubles).
template <typename T, uint32_t Count>
struct VectorLayout {
    static constexpr bool HasDouble = std::is_same_v<T, double>;
    static constexpr uint32_t ValueBytes = Count * sizeof(T);
    static constexpr uint32_t Size = RoundUp(ValueBytes, HasDouble ? 8 : 4);
};

// Vertices: the coordinates, then the list's content word, rounded to 8.
template <typename T, uint32_t Count>
struct VertexLayout {
    static constexpr bool HasDouble = std::is_same_v<T, double>;
    static constexpr uint32_t FlagsOffset = RoundUp(Count * sizeof(T), 4);
    static constexpr uint32_t Size = RoundUp(FlagsOffset + 4, 8);
};

// The executors forward through the Dispatch block of the thread's context.
template <typename F>
inline F DispatchEntry(uint32_t slot) {
    return reinterpret_cast<F>(CurrentContext()->Dispatch.Slots[slot]);
}

// Allocates an op of the opcode and size; null when nothing is recorded.
inline ListOp* NewOp(GLContext* gc, uint16_t opcode, uint64_t size, bool doubles) {
    ListOp* op = AllocListOp(gc, size);
    if (op) {
        op->opcode = opcode;
        op->align8 = doubles ? 1 : 0;
    }
    return op;
}
