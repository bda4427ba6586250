// The executors of the opcode table: generic forwarders to the entry points
// through the block in force, and the executors of their own.
#pragma once

#include "context/gl_error.h"
#include "dlist/display_list.h"
#include "dlist/list_payloads.h"

// Plays recorded ops back. An executor receives a pointer to its op's payload, calls the entry
// point found through DispatchEntry or does the work itself, and returns the pointer moved past
// the payload. That step must equal the size used when the op was recorded, which is why both
// sides take it from the same layout type. Vector arguments are passed as pointers into the list
// memory itself, without a copy.
template <uint32_t Slot, typename T, uint32_t Count>
const uint8_t* ExecVector(const uint8_t* p) {
    DispatchEntry<void(STDCALL*)(const T*)>(Slot)(reinterpret_cast<const T*>(p));
    return p + VectorLayout<T, Count>::Size;
}

template <uint32_t Slot, typename T, uint32_t Count>
const uint8_t* ExecVertex(const uint8_t* p) {
    DispatchEntry<void(STDCALL*)(const T*)>(Slot)(reinterpret_cast<const T*>(p));
    // The step also covers the flags word that RecordVertex stored; the entry point is given the
    // coordinates only.
    return p + VertexLayout<T, Count>::Size;
}

template <uint32_t Slot, typename T>
const uint8_t* ExecRect(const uint8_t* p) {
    const T* v = reinterpret_cast<const T*>(p);
    DispatchEntry<void(STDCALL*)(const T*, const T*)>(Slot)(v, v + 2);
    return p + VectorLayout<T, 4>::Size;
}

template <uint32_t Slot, typename F>
const uint8_t* ExecArgs(const uint8_t* p) {
    using L = EntryLayout<F>;
    // The index sequence has one index per parameter of F, which lets L::Call take each argument
    // from the payload and pass them all in a single call.
    L::Call(DispatchEntry<F>(Slot), p, std::make_index_sequence<L::N>{});
    return p + L::Size;
}

// The first direct run's vertices go into the primitive's own buffer.
template <uint32_t Slot, typename T, uint32_t Count>
const uint8_t* ExecVertexDirect(const uint8_t* p) {
    float v[Count];
    // The cache takes floats whatever type was recorded, so double coordinates lose precision here
    // and integers are converted.
    for (uint32_t i = 0; i < Count; ++i) v[i] = static_cast<float>(LoadPayload<T>(p + i * sizeof(T)));
    StoreCachedVertex(v, Count, LoadPayload<uint32_t>(p + VertexLayout<T, Count>::FlagsOffset));
    return p + VertexLayout<T, Count>::Size;
}

// Counted parameters: (first argument,) parameter name, the values.
template <typename T, bool First>
struct CountedLayout {
    static constexpr uint32_t ValuesOffset = First ? 8 : 4;
    static constexpr bool HasDouble = std::is_same_v<T, double>;
    // Size in bytes, rounded up to 4, or to 8 for doubles. Four floats after a first argument need
    // 8 + 16 = 24 bytes; three shorts without one would need 4 + 6 = 10, rounded to 12.
    static constexpr uint64_t Size(int32_t count) {
        return RoundUp(static_cast<uint32_t>(ValuesOffset + count * sizeof(T)), HasDouble ? 8 : 4);
    }
};

template <uint32_t Slot, typename T, int32_t (*Count)(GLenum), bool First>
const uint8_t* ExecCounted(const uint8_t* p) {
    using L = CountedLayout<T, First>;
    const GLenum pname = LoadPayload<GLenum>(p + L::ValuesOffset - 4);
    // The count is not stored in the op but worked out again from pname, so Count must give the
    // same answer as it did during recording.
    int32_t count = Count(pname);
    // Keeps the step sensible for a name that Count rejects: the executor then moves past the
    // header only. RecordCounted makes no op for such a name.
    if (count < 0) count = 0;
    const T* values = reinterpret_cast<const T*>(p + L::ValuesOffset);
    if constexpr (First)
        DispatchEntry<void(STDCALL*)(GLenum, GLenum, const T*)>(Slot)(LoadPayload<GLenum>(p), pname, values);
    else
        DispatchEntry<void(STDCALL*)(GLenum, const T*)>(Slot)(pname, values);
    return p + L::Size(count);
}

// Executors of their own.
const uint8_t* ExecEnd(const uint8_t* p);
const uint8_t* ExecBitmap(const uint8_t* p);
const uint8_t* ExecPolygonStipple(const uint8_t* p);
const uint8_t* ExecDrawPixels(const uint8_t* p);
const uint8_t* ExecTexImage1D(const uint8_t* p);
const uint8_t* ExecTexImage2D(const uint8_t* p);
const uint8_t* ExecTexSubImage1D(const uint8_t* p);
const uint8_t* ExecTexSubImage2D(const uint8_t* p);
const uint8_t* ExecColorTable(const uint8_t* p);
const uint8_t* ExecColorSubTable(const uint8_t* p);
const uint8_t* ExecClipPlane(const uint8_t* p);
const uint8_t* ExecEnable(const uint8_t* p);
const uint8_t* ExecDisable(const uint8_t* p);
const uint8_t* ExecMap1(const uint8_t* p);
const uint8_t* ExecMap2(const uint8_t* p);
const uint8_t* ExecPixelMapfv(const uint8_t* p);
const uint8_t* ExecPixelMapuiv(const uint8_t* p);
const uint8_t* ExecPixelMapusv(const uint8_t* p);
const uint8_t* ExecPrioritizeTextures(const uint8_t* p);
const uint8_t* ExecMergedMaterial(const uint8_t* p);

// glBegin with the mode of Begin op 1000 + index.
const uint8_t* ExecBeginMode(const uint8_t* p, GLenum mode);
// Makes one function per mode, all with the plain executor signature, so that the mode can be
// chosen by table lookup.
template <GLenum Mode>
const uint8_t* ExecBeginWith(const uint8_t* p) {
    return ExecBeginMode(p, Mode);
}

template <GLenum Code>
const uint8_t* ExecRecordedError(const uint8_t* p) {
    SetGLError(Code);
    // An error op has no payload, so the pointer comes back unmoved.
    return p;
}
// The executor that raises the error of a recorded error opcode.
ListExecutor RecordedErrorExecutor(uint16_t opcode);
