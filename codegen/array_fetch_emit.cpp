// The element conversions follow the procedure-path fetchers step for step
// (the unit rules of the attribute entries, then the colour scale), so a
// vertex comes out of generated code with the same bits.
#include "codegen/array_fetch_emit.h"

#include <bit>
#include <cstddef>

#include "codegen/x86_encoder.h"
#include "context/context_state.h"
#include "include/gl_enums.h"

namespace {

// Emits x86 code that reads one element of a client vertex array, converts it and stores it as
// floats. Emitting functions append instructions at out and return the new end, so calls must pass
// that pointer on in order. In the generated code EAX points at the element, EBX is scratch that
// nearly every step overwrites, and converted numbers pass over the x87 stack. Colours go through
// load, type factor, channel scale, clamp where needed, and packing into bytes. A type or size
// that a fetch does not handle marks the generation as failed in the context.
constexpr uint32_t OneBits = 0x3F800000;
constexpr uint32_t SignBit = 0x80000000;
constexpr uint32_t InfinityBits = 0x7F800000;
// From 2^23 to 2^24 a float's last bit is worth 1, so adding this to a small value leaves the
// value, rounded to an integer, in the low mantissa bits.
constexpr double RoundingBias = 12582912.0;  // 1.5 x 2^23

inline IRNode* Bx() { return Reg32Node(Ebx); }
inline IRNode* Imm(GLContext* gc, uint32_t v) { return NewImmNode(gc, v); }
// The element's component at a byte offset from EAX.
inline IRNode* Element(GLContext* gc, uint32_t offset) { return BaseMem(gc, Eax, static_cast<int32_t>(offset)); }

// The scale is passed on as its bit pattern because the generated clamps compare floats as
// integers.
uint32_t ChannelScaleBits(const GLContext* gc, int channel) {
    const ContextConstants::ChannelScales& s = gc->Constants.ColorScale;
    const float scale[4] = {s.Red, s.Green, s.Blue, s.Alpha};
    return std::bit_cast<uint32_t>(scale[channel]);
}

uint32_t FrontColorOffset(int channel) {
    return static_cast<uint32_t>(offsetof(VertexRecord, FrontColor)) + 4u * static_cast<uint32_t>(channel);
}

// A float word through EBX.
uint8_t* CopyWord(GLContext* gc, uint8_t* out, IRNode* to, IRNode* from) {
    // A mov cannot go from memory to memory. Using an integer register also keeps the exact bits,
    // NaNs included, which an x87 load and store could change.
    out = Emit(gc, out, IrMov, Bx(), from);
    return Emit(gc, out, IrMov, to, Bx());
}

uint8_t* Fail(GLContext* gc, uint8_t* out) {
    // The output pointer comes back unchanged, so callers can return this result directly; the
    // failure is recorded only in the context.
    FailCodeGeneration(gc);
    return out;
}

// EBX := the integer at source widened (sign- or zero-extended), then
// pushed through the temporary.
uint8_t* PushWidened(GLContext* gc, uint8_t* out, uint32_t widen, IRNode* source, IRNode* temporary) {
    // FILD reads only memory and takes it as signed, so the value is first widened to 32 bits and
    // stored. An unsigned byte 200 becomes 0x000000C8 and loads as 200, not -56.
    out = Emit(gc, out, widen, Bx(), source);
    out = Emit(gc, out, IrMov, temporary, Bx());
    return Emit(gc, out, IrFild, temporary);
}

// A pushed unit value (before its factor) times the type's factor, rounded
// to a float as the unit rules round it.
uint8_t* ApplyFactor(GLContext* gc, uint8_t* out, GLenum type) {
    // Floating-point types have the factor 1, so no multiplication is emitted for them.
    if (type == GL_FLOAT || type == GL_DOUBLE) return out;
    return Emit(gc, out, IrFmul, NewFloatConstNode(gc, ComponentTypeInfo(gc, type).Factor));
}

}  // namespace

IRNode* OffsetMem(GLContext* gc, const IRNode* mem, int32_t delta) {
    if (!mem || mem->Kind != IrMem) {
        FailCodeGeneration(gc);
        return nullptr;
    }
    // A missing displacement counts as 0, and the unsigned sum wraps, so negative deltas work too.
    // The result is a new node; the given one stays as it was.
    const IRNode* d = WordNode(mem->Words[0]);
    IRNode* moved = NewImmNode(gc, (d ? d->Words[0] : 0) + static_cast<uint32_t>(delta));
    return moved ? NewMemNode(gc, moved, WordNode(mem->Words[2]), WordNode(mem->Words[3]), mem->Words[1]) : nullptr;
}

IRNode* BaseMem(GLContext* gc, uint32_t base, int32_t displacement) {
    IRNode* d = NewImmNode(gc, static_cast<uint32_t>(displacement));
    return d ? NewBaseDispMemNode(gc, d, Reg32Node(base)) : nullptr;
}

uint8_t* Emit(GLContext* gc, uint8_t* out, uint32_t opcode, IRNode* first, IRNode* second) {
    return EmitInsn(gc, out, NewInsnNode(gc, opcode, first, second));
}

bool FetchIntoRecord(const GLContext* gc, uint32_t array) {
    constexpr uint32_t GenS = 0x4, GenT = 0x8, GenAll = 0x3C;
    const ClientArrayState& a = gc->ClientArrays;
    // Types other than float need converting, so they go through the record whatever the texture
    // state is.
    if (array > ClientArrayNormal || a.Arrays[array].Type != GL_FLOAT) return true;
    const uint32_t gen = gc->TextureBindings.Texturing ? gc->Attrib.Enable.TexEnableFlags & GenAll : 0;
    // Any enabled coordinate generation sends float vertices through the record. For the remaining
    // arrays only sphere mapping matters, which GL permits for S and T alone.
    if (array == ClientArrayVertex) return gen != 0;
    const TexGenState* g = gc->Attrib.Texture.TexGen;
    return ((gen & GenS) && g[0].Mode == GL_SPHERE_MAP) || ((gen & GenT) && g[1].Mode == GL_SPHERE_MAP);
}

ComponentType ComponentTypeInfo(const GLContext* gc, GLenum type) {
    switch (type) {
        // Signed and unsigned types share a factor because GenLoadColorComponent turns signed c
        // into 2c + 1: the bytes -128 and 127 become -255 and 255, the same magnitude as the
        // largest unsigned byte.
        case GL_BYTE:
        case GL_UNSIGNED_BYTE: return {1, gc->NumericConstants[NumericUbyteRecip]};
        case GL_SHORT:
        case GL_UNSIGNED_SHORT: return {2, gc->NumericConstants[NumericUshortRecip]};
        case GL_INT:
        case GL_UNSIGNED_INT: return {4, gc->NumericConstants[NumericUintMaxRecip]};
        case GL_FLOAT: return {4, 1.0f};
        case GL_DOUBLE: return {8, 1.0f};
        // Size 0 marks a type that is not supported; GenColorFetch tests for it.
        default: return {0, 0.0f};
    }
}

uint8_t* GenLoadComponent(GLContext* gc, uint8_t* out, IRNode* source, GLenum type, IRNode* temporary) {
    // The value is left unscaled on top of the x87 stack, and the caller must pop it. The
    // temporary is written only for the types that need widening.
    switch (type) {
        case GL_UNSIGNED_BYTE: return PushWidened(gc, out, IrMovzx8, source, temporary);
        case GL_SHORT: return PushWidened(gc, out, IrMovsx16, source, temporary);
        case GL_INT: return Emit(gc, out, IrFild, source);
        case GL_FLOAT: return Emit(gc, out, IrFld, source);
        case GL_DOUBLE: return Emit(gc, out, IrFld64, source);
        default: return Fail(gc, out);
    }
}

uint8_t* GenArrayFetch(GLContext* gc, uint8_t* out, GLenum type, int32_t size, IRNode* const places[4]) {
    const uint32_t s = ComponentTypeInfo(gc, type).Size;
    if (size < 1 || size > 4 || (type != GL_SHORT && type != GL_INT && type != GL_FLOAT && type != GL_DOUBLE))
        return Fail(gc, out);
    // GL's defaults for components an array leaves out: a two-component element (3, 4) is stored
    // as 3, 4, 0, 1.
    static constexpr uint32_t Missing[4] = {0, 0, 0, OneBits};
    for (int32_t i = 0; i < 4; ++i) {
        if (i >= size) {
            out = Emit(gc, out, IrMov, places[i], Imm(gc, Missing[i]));
        } else if (type == GL_FLOAT) {
            out = CopyWord(gc, out, places[i], Element(gc, s * uint32_t(i)));
        } else {
            // The place is the short's temporary: the value overwrites it.
            out = GenLoadComponent(gc, out, Element(gc, s * uint32_t(i)), type, places[i]);
            out = Emit(gc, out, IrFstp, places[i]);
        }
    }
    return out;
}

uint8_t* GenLoadColorComponent(GLContext* gc, uint8_t* out, IRNode* source, GLenum type, IRNode* temporary) {
    switch (type) {
        case GL_BYTE:
        case GL_SHORT: {
            // 2c + 1 as an integer, exact in the word.
            out = Emit(gc, out, type == GL_BYTE ? IrMovsx8 : IrMovsx16, Bx(), source);
            // EBX + EBX + 1 in one instruction. The extremes of a short, -32768 and 32767, give
            // -65535 and 65535.
            out = Emit(gc, out, IrLea, Bx(), NewMemNode(gc, Imm(gc, 1), Bx(), Bx(), 1));
            out = Emit(gc, out, IrMov, temporary, Bx());
            return Emit(gc, out, IrFild, temporary);
        }
        case GL_UNSIGNED_BYTE: return PushWidened(gc, out, IrMovzx8, source, temporary);
        case GL_UNSIGNED_SHORT: return PushWidened(gc, out, IrMovzx16, source, temporary);
        case GL_INT:
            // 2c + 1 needs 33 bits: built as a 64-bit integer, so the one
            // rounding is that of the product with the factor.
            out = Emit(gc, out, IrMov, Bx(), source);
            // The sign fill of c is the high word of 2c + 1. For c = 0x40000000 the words are 0
            // and 0x80000001, which load as 2147483649 instead of a negative number. The source is
            // read again afterwards because EBX held the sign, and the temporary needs 8 bytes.
            out = Emit(gc, out, IrSar, Bx(), Imm(gc, 31));
            out = Emit(gc, out, IrMov, OffsetMem(gc, temporary, 4), Bx());
            out = Emit(gc, out, IrMov, Bx(), source);
            out = Emit(gc, out, IrAdd, Bx(), Bx());
            out = Emit(gc, out, IrInc, Bx());
            out = Emit(gc, out, IrMov, temporary, Bx());
            return Emit(gc, out, IrFild64, temporary);
        case GL_UNSIGNED_INT:
            out = Emit(gc, out, IrMov, Bx(), source);
            out = Emit(gc, out, IrMov, temporary, Bx());
            // The zero high word keeps values from 2^31 upwards positive; a 32-bit FILD would read
            // 0xFFFFFFFF as -1.
            out = Emit(gc, out, IrMov, OffsetMem(gc, temporary, 4), Imm(gc, 0));
            return Emit(gc, out, IrFild64, temporary);
        case GL_FLOAT: return Emit(gc, out, IrFld, source);
        case GL_DOUBLE:
            // The unit rule rounds a double to a float before anything else.
            out = Emit(gc, out, IrFld64, source);
            out = Emit(gc, out, IrFstp, temporary);
            return Emit(gc, out, IrFld, temporary);
        default: return Fail(gc, out);
    }
}

uint8_t* GenNormalFetch(GLContext* gc, uint8_t* out, GLenum type, IRNode* temporary) {
    const uint32_t s = ComponentTypeInfo(gc, type).Size;
    // GL defines normal arrays for signed and floating-point types only, so unsigned ones are
    // refused.
    if (type != GL_BYTE && type != GL_SHORT && type != GL_INT && type != GL_FLOAT && type != GL_DOUBLE)
        return Fail(gc, out);
    for (uint32_t i = 0; i < 3; ++i) {
        IRNode* place = RecordMem(gc, static_cast<uint32_t>(offsetof(VertexRecord, Normal)) + 4 * i);
        // Float normals are copied as they are, with no limit to the unit range.
        if (type == GL_FLOAT) {
            out = CopyWord(gc, out, place, Element(gc, s * i));
            continue;
        }
        out = GenLoadColorComponent(gc, out, Element(gc, s * i), type, temporary);
        out = ApplyFactor(gc, out, type);
        out = Emit(gc, out, IrFstp, place);
        if (type == GL_INT) {
            // The unit rule holds the largest ints to [-1, 1]; the factor
            // takes them just past it.
            IRNode* inside = NewShortLabelNode(gc);
            out = Emit(gc, out, IrMov, Bx(), place);
            // Without its sign bit a float orders like an integer, so one compare checks both
            // ends. 0xBF800001, just past -1, has the magnitude 0x3F800001, which is above
            // 0x3F800000; its sign is then put back on 1.0 and 0xBF800000 is stored.
            out = Emit(gc, out, IrAnd, Bx(), Imm(gc, ~SignBit));
            out = Emit(gc, out, IrCmp, Bx(), Imm(gc, OneBits));
            out = Emit(gc, out, IrJle, inside);
            out = Emit(gc, out, IrMov, Bx(), place);
            out = Emit(gc, out, IrAnd, Bx(), Imm(gc, SignBit));
            out = Emit(gc, out, IrOr, Bx(), Imm(gc, OneBits));
            out = Emit(gc, out, IrMov, place, Bx());
            PlaceLabel(gc, inside, out);
        }
    }
    return out;
}

uint8_t* GenColorFetch(GLContext* gc, uint8_t* out, GLenum type, int32_t size, IRNode* const[4],
                       IRNode* packing) {
    IRNode* temporaries = ScratchWordNode(gc, ScratchLoad);
    if (!gc->Visual.RgbaMode) {
        // The index array's element, unscaled.
        IRNode* index = RecordMem(gc, FrontColorOffset(0));
        // In colour-index mode the value goes to the first front-colour word with no scale, clamp
        // or packing.
        if (type == GL_FLOAT) return CopyWord(gc, out, index, Element(gc, 0));
        out = GenLoadComponent(gc, out, Element(gc, 0), type, temporaries);
        return Emit(gc, out, IrFstp, index);
    }
    const uint32_t s = ComponentTypeInfo(gc, type).Size;
    if (s == 0 || (size != 3 && size != 4)) return Fail(gc, out);
    // The packing reads the channels as bytes.
    for (int c = 0; c < 4; ++c)
        if (!(std::bit_cast<float>(ChannelScaleBits(gc, c)) <= 255.0f)) return Fail(gc, out);
    // Unsigned bytes and shorts stay within [0, 1] after their factor;
    // the unsigned ints' factor takes the largest just past 1.
    const bool clamp = type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT;
    for (int c = 0; c < size; ++c) {
        IRNode* place = RecordMem(gc, FrontColorOffset(c));
        out = GenLoadColorComponent(gc, out, Element(gc, s * uint32_t(c)), type, temporaries);
        out = ApplyFactor(gc, out, type);
        const uint32_t scaleBits = ChannelScaleBits(gc, c);
        out = Emit(gc, out, IrFmul, NewFloatConstNode(gc, std::bit_cast<float>(scaleBits)));
        // The product is stored before the clamp, because GenClampWord works on the bits of the
        // float in memory.
        out = Emit(gc, out, IrFstp, place);
        if (clamp) out = GenClampWord(gc, out, place, scaleBits, ClampFetched);
    }
    // An absent alpha is 1.0, which after scaling is the scale itself. It has to be in the record
    // before the packing, which reads all four channels.
    if (size == 3) out = Emit(gc, out, IrMov, RecordMem(gc, FrontColorOffset(3)), Imm(gc, ChannelScaleBits(gc, 3)));
    return GenPackColor(gc, out, packing);
}

uint8_t* GenClampIdiom(GLContext* gc, uint8_t* out, IRNode* reg, uint32_t limitBits) {
    IRNode* below = NewLabelNode(gc);
    // A signed compare of the bits orders a float correctly against a non-negative limit. With the
    // limit 255.0, 0x437F0000, the value 256.0, 0x43800000, is replaced. Negative floats have the
    // top bit set, compare as less and pass unchanged, so the lower end needs its own test.
    out = Emit(gc, out, IrCmp, reg, Imm(gc, limitBits));
    out = Emit(gc, out, IrJl, below);
    out = Emit(gc, out, IrMov, reg, Imm(gc, limitBits));
    PlaceLabel(gc, below, out);
    return out;
}

uint8_t* GenClampWord(GLContext* gc, uint8_t* out, IRNode* place, uint32_t limitBits, ClampRule rule) {
    IRNode* keep = NewShortLabelNode(gc);
    out = Emit(gc, out, IrMov, Bx(), place);
    // The upper limit comes first here, so a NaN with a clear sign bit becomes the limit. The
    // unsigned compare then sends every pattern above 0x80000000 to 0: -0.5, 0xBF000000, becomes
    // 0, while -0.0 stays.
    if (rule == ClampFetched) {
        out = GenClampIdiom(gc, out, Bx(), limitBits);
        out = Emit(gc, out, IrCmp, Bx(), Imm(gc, SignBit));
        out = Emit(gc, out, IrJbe, keep);  // positive or -0.0
        out = Emit(gc, out, IrMov, Bx(), Imm(gc, 0));
        PlaceLabel(gc, keep, out);
    } else {
        // Here the unsigned compare comes first and turns negatives, -0.0 and NaNs of either sign
        // into 0. Positive infinity passes it and is then cut to the limit.
        out = Emit(gc, out, IrCmp, Bx(), Imm(gc, InfinityBits));
        out = Emit(gc, out, IrJbe, keep);  // not negative, not a NaN
        out = Emit(gc, out, IrMov, Bx(), Imm(gc, 0));
        PlaceLabel(gc, keep, out);
        out = GenClampIdiom(gc, out, Bx(), limitBits);
    }
    return Emit(gc, out, IrMov, place, Bx());
}

uint8_t* GenPackColor(GLContext* gc, uint8_t* out, IRNode* packing) {
    // Red, green, blue and alpha go to bytes 2, 1, 0 and 3 of the word.
    static constexpr uint32_t ByteOf[4] = {2, 1, 0, 3};
    // The channels (255, 128, 0, 255) make the little-endian word 0xFFFF8000.
    IRNode* bias = NewFloatConstNode(gc, RoundingBias);
    for (int c = 0; c < 4; ++c) {
        out = Emit(gc, out, IrFld, RecordMem(gc, FrontColorOffset(c)));
        out = Emit(gc, out, IrFadd, bias);
        out = Emit(gc, out, IrFstp, packing);
        // The low byte of the stored sum is the rounded channel: 127.6 plus the bias is stored as
        // 12583040, 0x4B400080, and gives 128. This holds only for channels from 0 to 255, since
        // 256 would give 0, so they must be limited beforehand.
        out = Emit(gc, out, IrMov, Reg8Node(Ebx), packing);
        out = Emit(gc, out, IrMov, RecordMem(gc, static_cast<uint32_t>(offsetof(VertexRecord, PackedColor)) + ByteOf[c]),
                   Reg8Node(Ebx));
    }
    return out;
}
