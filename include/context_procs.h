// The replaceable procedures of the pipeline. Pickers refill most slots at
// every validation; the make-current installs the rest. A slot holding
// NopProc (compared by address) means the stage is absent.
#pragma once

#include <cstdint>

#include "include/buffers.h"
#include "include/gl_types.h"
#include "include/lighting.h"
#include "include/matrix.h"
#include "include/raster_state.h"
#include "include/span_state.h"
#include "include/vertex_record.h"

struct GLContext;
struct BitmapRecord;
struct CompileArena;
struct PixelSpanInfo;
struct TextureObject;

// Length of both line stage arrays below, so LineStageCount may be at most 16 and valid indices
// run from 0 to 15.
enum : uint32_t { LineStageSlots = 16 };

// Such a procedure takes its input from the context and returns nothing, so a failure has to be
// recorded in the context rather than handed to the caller.
typedef void (*ContextProc)(GLContext* gc);

// Frame-buffer readers and renderers at the two ends of a pixel span chain.
typedef void (*PixelSpanReadProc)(GLContext* gc, PixelSpanInfo* span, void* out);
// The element type is untyped here as in the reader. Both ends of a chain must agree on the
// layout, because the compiler cannot catch a mismatch.
typedef void (*PixelSpanWriteProc)(GLContext* gc, PixelSpanInfo* span, const void* in);

// Builds out = b + t (a - b).
typedef void (*ClipInterpProcType)(VertexRecord* out, const VertexRecord* a, const VertexRecord* b, float t);

// No context is passed; an implementation that needs one can use the buffer's BufferOwner, valid
// while the buffer is attached. The fragment lives on the caller's stack, so its pointer must not
// be kept after the return.
typedef void (*FragmentProcType)(ColorBuffer* buffer, Fragment* fragment);
typedef void (*TextureProcType)(GLContext* gc, float* color, float s, float t, float lod);
// The result leaves through out, while src and dst stay untouched. The whole blend and the two
// factor slots share this type, so a procedure put in the wrong one of them still compiles.
typedef void (*BlendFactorProcType)(GLContext* gc, const float* src, const float* dst, float* out);
// No rectangle is among the arguments, so a sub-level store has to find its region through the
// span or the other records.
typedef void (*TexLevelStoreProc)(GLContext* gc, PixelSpanInfo* span, TextureObject* texture, int32_t level);

// Replays client arrays through the dispatch; indexed by EnabledArrayMask.
typedef void (*DrawArraysViaDispatchProc)(GLenum mode, int32_t first, int32_t count);

struct ContextProcs {
    ContextProc HwFlushTrianglesProc;
    ContextProc HwFlushStripProc;
    ContextProc FlushProc;
    ContextProc FinishProc;
    ContextProc WaitIdleProc;
    ContextProc ValidateProc;
    // Pickers receive just the context: they choose by its state and write their choice into slots
    // of this table. A slot set by hand therefore lasts only until the picker that fills it runs
    // again.
    ContextProc BlendPicker;
    ContextProc ColorMaterialPicker;
    ContextProc TexturePicker;
    ContextProc TexGenPicker;
    ContextProc FogPicker;
    ContextProc MatrixModePicker;
    ContextProc PointPicker;
    ContextProc LinePicker;
    ContextProc TrianglePicker;
    ContextProc BitmapPicker;
    ContextProc PixelPicker;
    ContextProc ShadeModelPicker;
    ContextProc ClipInterpPicker;
    ContextProc DrawBufferPicker;
    ContextProc FragmentPicker;
    ContextProc SpanPicker;
    ContextProc VertexProcPicker;
    ContextProc VertexArrayPicker;
    void (*PickMatrixXformProc)(GLContext* gc, MatrixRecord* m);
    void (*PickInverseXformProc)(GLContext* gc, MatrixRecord* m);
    void (*CombinedMatrixChangedProc)(GLContext* gc, MatrixRecord* combined);
    void (*UpdateCullEyeProc)(GLContext* gc, MatrixStackEntry* entry);
    ContextProc DepthPicker;
    ContextProc ValidateStateProc;
    // Matrix arithmetic takes no context.
    void (*CopyMatrixProc)(MatrixRecord* dst, const MatrixRecord* src);
    // Nothing is returned, so a caller cannot learn from the call itself that a matrix had no
    // inverse.
    void (*InvertMatrixProc)(MatrixRecord* out, const MatrixRecord* in);
    void (*IdentityMatrixProc)(MatrixRecord* m);
    void (*MultiplyMatrixProc)(MatrixRecord* out, const MatrixRecord* a, const MatrixRecord* b);
    ContextProc PushMatrixProc;
    ContextProc PopMatrixProc;
    ContextProc LoadIdentityProc;
    void (*UpdateInverseProc)(GLContext* gc, MatrixStackEntry* entry);
    void (*NormalizeProc)(float* out, const float* in);
    // This slot and the next return a value, so a do-nothing substitute must still return a
    // defined result; a plain ContextProc does not fit.
    int32_t (*ScissorChangedProc)(GLContext* gc);
    int32_t (*ViewportChangedProc)(GLContext* gc);
    ContextProc ComputeClipBoxProc;
    // The index is the coordinate count minus 2, so three coordinates use slot 1.
    ClipTestProcType ClipTestProc[3];                // 2, 3, 4 coordinates
    // The mask keeps bits 10 and 11, which gives an index from 0 to 3: Flags 0x9ff masks to 0x800
    // and selects slot 2. Without the mask, a higher bit would index past the array, as 0x1800 >>
    // 10 is 6. With both bits clear the call lands on NopProc, so callers need no test of their
    // own.
    CompleteVertexProcType CompleteVertexProc[4];  // by (Flags & 0xc00) >> 10; slot 0 NopProc
    void (*Evaluate1Proc)(GLContext* gc, float u);
    void (*Evaluate2Proc)(GLContext* gc, float u, float v);
    void (*TexGenProc)(GLContext* gc, VertexRecord* v);
    ContextProc TexGenInnerProc;  // no contract given yet
    void (*RasterTexGenProc)(GLContext* gc, VertexRecord* v);
    ContextProc ColorChangedProc;
    // One call handles one face, so a vertex lit on both sides takes two calls.
    void (*LightVertexProc)(GLContext* gc, int32_t face, VertexRecord* v);  // face 0 front, 1 back
    void (*RasterLightProc)(GLContext* gc, int32_t face, VertexRecord* v);
    void (*ColorMaterialProc)(GLContext* gc, MaterialState* material, MaterialDerived* derived);
    ContextProc FlushPendingProc;
    // The element pointer is untyped and not const: the installed procedure must match the depth
    // buffer's element size, and it is able to store the new depth as well as compare.
    uint8_t (*SpanDepthTestProc)(uint32_t z, void* depthElement);
    // This slot and the two fill slots share one type, so an outer slot can hold an inner
    // procedure directly when nothing has to be done in between.
    RenderTriangleProcType RenderTriangleProc;
    RenderTriangleProcType FillTriangleProc;
    RenderTriangleProcType FillTriangleInnerProc;
    void (*ClipTriangleProc)(GLContext* gc, VertexRecord* a, VertexRecord* b, VertexRecord* c, uint32_t clipCodes);
    // Same contract as ClipInterpProc: t = 1 gives a and t = 0 gives b. With a = 10, b = 2 and t =
    // 0.25 the result is 2 + 0.25 * 8 = 4. Swapping a and b without also using 1 - t moves the new
    // vertex.
    ClipInterpProcType ClipInterpTwoSidedProc;
    // No context is passed, so an implementation has to find the current one itself.
    void (*RectProc)(float x1, float y1, float x2, float y2);
    SpanStageList SpanList;  // SpanStages, SpanStagesStippled, split, count, ProcessSpanProc
    SpanStageProc LineStages[LineStageSlots];
    // The two lists share one count and one pair of split positions, so a stage added to one list
    // needs a counterpart at the same index in the other.
    SpanStageProc LineStagesStippled[LineStageSlots];
    int32_t LineStageSplitFirst;
    int32_t LineStageSplitSecond;
    int32_t LineStageCount;
    SpanStageProc ProcessLineProc;
    SpanStageProc LineContinueProc;
    SpanStageProc LineContinueStippledProc;
    SpanStageProc WideLineContinueProc;
    SpanStageProc WideLineContinueStippledProc;
    PixelSpanReadProc ReadIndexSpanStepProc;
    PixelSpanReadProc ReadIndexSpanProc;
    PixelSpanReadProc ReadRGBASpanStepProc;
    PixelSpanReadProc ReadRGBASpanProc;
    PixelSpanReadProc ReadDepthSpanStepProc;
    PixelSpanReadProc ReadDepthSpanProc;
    PixelSpanReadProc ReadStencilSpanStepProc;
    PixelSpanReadProc ReadStencilSpanProc;
    PixelSpanWriteProc WriteIndexSpanStepProc;
    PixelSpanWriteProc WriteIndexSpanProc;
    PixelSpanWriteProc WriteRGBASpanStepProc;
    PixelSpanWriteProc WriteRGBASpanProc;
    PixelSpanWriteProc WriteDepthSpanStepProc;
    PixelSpanWriteProc WriteDepthSpanProc;
    PixelSpanWriteProc WriteStencilSpanStepProc;
    PixelSpanWriteProc WriteStencilSpanProc;
    RenderLineProcType RenderLineProc;
    RenderLineProcType RenderLineInnerProc;
    ContextProc HwLineStripProc;  // no contract given yet
    ClipInterpProcType ClipInterpProc;
    RenderPointProcType RenderPointProc;
    RenderPointProcType RenderPointInnerProc;
    void (*BitmapEntryProc)(GLContext* gc, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig,
                            GLfloat xmove, GLfloat ymove, const GLubyte* bitmap);
    // The bits come through their own pointer, so they need not be stored next to the record.
    void (*RenderBitmapProc)(GLContext* gc, const BitmapRecord* bitmap, const uint8_t* packedBits);
    float (*LineLodProc)(GLContext* gc, float s, float t, float q);
    float (*PolygonLodProc)(GLContext* gc, EdgeWalker* walker, float s, float t, float q);
    TextureProcType TextureProc;
    TextureProcType TextureNormalizedProc;
    // Works on the fragment in place, whereas FogVertexColorProc has a separate output and leaves
    // the colour it reads intact.
    void (*FogFragmentProc)(GLContext* gc, Fragment* fragment, float fog);
    void (*FogVertexColorProc)(GLContext* gc, float* colorOut, const float* colorIn, float factor);
    float (*VertexFogProc)(GLContext* gc, VertexRecord* v);
    void (*BlendFragmentProc)(GLContext* gc, ColorBuffer* buffer, Fragment* fragment, float* colorOut);
    BlendFactorProcType BlendColorsProc;
    BlendFactorProcType BlendSrcFactorProc;
    BlendFactorProcType BlendDstFactorProc;
    // The first operand is const and nothing is returned, so the sum replaces b. The order of the
    // arguments matters, and the old b is lost.
    void (*BlendAddProc)(const float* a, float* b);
    void (*DrawPixelsProc)(GLContext* gc, GLsizei width, GLsizei height, GLenum format, GLenum type,
                           const void* pixels, uint8_t preUnpacked);
    void (*CopyPixelsProc)(GLContext* gc, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format);
    void (*ReadPixelsProc)(GLContext* gc, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                           GLenum type, void* pixels);
    void (*ConvertImageProc)(GLContext* gc, PixelSpanInfo* span, uint8_t transfer);
    void (*StoreLevelImageProc)(GLContext* gc, TextureObject* texture, PixelSpanInfo* span, uint8_t transfer);
    void (*FetchLevelImageProc)(GLContext* gc, TextureObject* texture, PixelSpanInfo* span, uint8_t transfer);
    void (*ReadFramebufferImageProc)(GLContext* gc, TextureObject* texture, PixelSpanInfo* span);
    FragmentProcType PixelFragmentProc;
    TexLevelStoreProc PalettedLevelStoreProc;
    TexLevelStoreProc PalettedSubLevelStoreProc;
    TexLevelStoreProc QarnLevelStoreProc;
    TexLevelStoreProc QarnSubLevelStoreProc;
    FragmentProcType FragmentProc;
    FragmentProcType StoreFragmentProc;
    // Indexed by coordinate count minus 2. The pointer carries no length, so the caller must
    // supply as many floats as the slot expects, four for slot 2.
    void (*RasterPosProc[3])(GLContext* gc, const float* coords);  // 2, 3, 4 coordinates
    CompileArena* (*ArenaCreateProc)(GLContext* gc);
    void (*ArenaDestroyProc)(CompileArena* arena);
    // There is no slot to free a single block; memory is given back for the arena as a whole, so
    // pointers obtained here must not be used after a reset or destroy.
    void* (*ArenaAllocProc)(CompileArena* arena, uint32_t bytes);
    void (*ArenaResetProc)(CompileArena* arena);
    ContextProc ConvertStippleProc;
    // 64 entries cover a six-bit mask, so the index must stay below 64; mask 0x5 selects entry 5.
    // The entries are const through this pointer: replace the table pointer, not an entry.
    const DrawArraysViaDispatchProc* DrawArraysEmuTable;  // 64 entries
    void (*ColorTableProc)(GLContext* gc, GLenum target, GLenum internalFormat, GLsizei width, GLenum format,
                           GLenum type, const void* table, uint8_t unpacked);
    void (*ColorSubTableProc)(GLContext* gc, GLenum target, GLsizei start, GLsizei count, GLenum format,
                              GLenum type, const void* table, uint8_t unpacked);
    // The matching end call receives neither the flags nor the selector, so whatever it needs to
    // undo this call must be kept in the context.
    void (*BeginDirectAccessProc)(GLContext* gc, uint32_t rasterModeFlags, int32_t selector);
    ContextProc EndDirectAccessProc;
};
