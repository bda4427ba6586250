// The Helvar chip as the driver programs it: aperture offsets, command
// words, the registers with their fields, the status bits and the dirty
// bits that select which register groups go out again.
#pragma once

#include <cstdint>

// Byte offsets from ApertureBase.
enum : uint32_t {
    ChipStripPairWord = 0x0,  // a zero word goes here before each strip vertex pair
    ChipAgpSetupReg = 0x1008088,
    ChipCommandPortOffset = 0x1010000,
    ChipTriangleListHeader = 0x101f000,
    ChipStripHeader = 0x101ffe0,
    ChipVertexPortOffset = 0x1020000,
    ChipVertexPairPort = 0x1027fe0,
    ChipStatusRegister = 0x1048c00,
    ChipAgpSaveReg = 0x1048c18,
    ChipTiledViewDescriptor = 0x1048c4c,
    ChipDepthDescriptor = 0x1048c50,
    ChipBackDescriptor = 0x1048c54,
    ChipLinearView0 = 0x5000000,
    ChipLinearView1 = 0x6000000,
    ChipLinearView2 = 0x7000000,
    ChipVideoMemoryEnd = 0x1000000,  // video memory lies below the register window
};

// Command words.
enum : uint32_t {
    RegisterWriteCommand = 0x96000000,
    PipelineSyncCommand = 0x40000000,
    ShadowTagCommand = 0x98000000,
    VertexDataCommand = 0x80000000,
};

constexpr uint32_t RegisterWrite(uint32_t firstRegister, uint32_t count) {
    return RegisterWriteCommand | (count & 0xff) << 16 | (firstRegister & 0xff);
}
constexpr uint32_t ShadowTag(uint32_t tag) { return ShadowTagCommand | (tag & 0xffff); }

// Vertex command kinds and the HwVertex words a vertex may leave out.
enum : uint32_t {
    VertexKindTriangles = 0,
    VertexKindStrip = 2,
    VertexKindPointSquare = 4,
    OmitZ = 0x1,
    OmitRhw = 0x2,
    OmitColor = 0x4,
    OmitSpecular = 0x8,
    OmitS = 0x10,
    OmitT = 0x20,
};
constexpr uint32_t VertexData(uint32_t kind, uint32_t count, uint32_t omitMask) {
    return VertexDataCommand | (kind & 0x7f) << 24 | (count & 0xff) << 16 | (omitMask & 0xffff);
}

// Register numbers.
enum : uint32_t {
    RegPaletteAddress = 0x18,
    RegTextureConstant = 0x19,
    RegTextureAddress = 0x1a,
    RegTextureFormat = 0x1b,
    RegTextureFilter = 0x1c,
    RegFogTable = 0x20,  // 0x20..0x2f
    RegFog = 0x30,
    RegDrawControl = 0x31,
    RegDepthControl = 0x32,
    RegDepthBuffer = 0x33,
    RegColorBuffer = 0x34,
    RegScissorMin = 0x35,
    RegScissorMax = 0x36,
};

// The prebuilt headers of the three shadow groups.
enum : uint32_t {
    TextureRegsHeader = 0x96050018,
    FogTableRegsHeader = 0x96100020,
    DrawRegsHeader = 0x96070030,
};
static_assert(TextureRegsHeader == RegisterWrite(RegPaletteAddress, 5));
static_assert(FogTableRegsHeader == RegisterWrite(RegFogTable, 16));
static_assert(DrawRegsHeader == RegisterWrite(RegFog, 7));

// Index of a register's shadow word in its group (word 0 is the header).
constexpr uint32_t TextureSlot(uint32_t reg) { return reg - RegPaletteAddress + 1; }
constexpr uint32_t DrawSlot(uint32_t reg) { return reg - RegFog + 1; }

// Register 0x1b, texture format.
enum : uint32_t {
    TexFormatWidthShift = 0,
    TexFormatHeightShift = 8,
    TexFormatCodeShift = 16,
    TexFormatCodeMask = 0x7u << 16,
    TexFormatFixedBits = 0x180000,
    TexFormatReloadPalette = 0x80000000,
};
// Register 0x1c, texture filter.
enum : uint32_t {
    TexFilterMask = 0x7,
    TexFilterNearest = 4,
    TexFilterLinear = 5,
    TexFilterNearestMipNearest = 0,
    TexFilterLinearMipNearest = 1,
    TexFilterLinearMipLinear = 3,
    TexFilterFixedBit6 = 0x40,
    TexFilterClamp = 0x4000,
    TexFilterTextureOn = 0x10000,
    TexFilterFixedBits = 0x180000,
};
// Register 0x30, fog.
enum : uint32_t {
    FogColorMask = 0xffffff,
    FogTableExponentShift = 24,
    FogTableExponentMask = 0x7u << 24,
    FogOn = 0x10000000,
    FogPerVertex = 0x20000000,
};
// Register 0x31, draw control.
enum : uint32_t {
    DrawDither = 0x1,
    DrawFlatShading = 0x20,
    DrawBlendDstShift = 7,
    DrawBlendSrcShift = 10,
    DrawAlphaFuncShift = 14,
    DrawAlphaTest = 0x20000,
    DrawAlphaRefShift = 18,
    DrawTexEnvShift = 26,
    DrawBlend = 0x20000000,
    DrawBlendValidated = 0x40000000,
};
// Register 0x32, depth control.
enum : uint32_t {
    DepthFuncMask = 0x7,
    DepthWrite = 0x10,
    DepthTest = 0x20,
    DepthControlBit16 = 0x10000,
};
// Register 0x33, depth buffer.
enum : uint32_t {
    DepthBufferOffsetMask = 0x1fff,
    DepthBufferPitchShift = 25,
    DepthBufferPitchMask = 0x3fu << 25,
    DepthBuffer32Bit = 0x80000000,
};
// Register 0x34, colour buffer.
enum : uint32_t {
    ColorBufferPitchMask = 0x7f,
    ColorBufferOffsetShift = 8,
    ColorBufferOffsetMask = 0x1fffu << 8,
    ColorBufferFormatShift = 28,
    ColorBufferFormatMask = 0x3u << 28,
    ColorBufferFormat16 = 0,
    ColorBufferFormat32 = 2,
};
// Registers 0x35/0x36, scissor (maximum inclusive).
enum : uint32_t {
    ScissorFieldMask = 0xfff,
    ScissorYShift = 16,
};
constexpr uint32_t ScissorWord(uint32_t x, uint32_t y) {
    return (x & ScissorFieldMask) | (y & ScissorFieldMask) << ScissorYShift;
}

// Buffer offsets and pitches are in these units.
enum : uint32_t {
    ChipOffsetShift = 11,  // 2,048-byte blocks
    ChipTileRowBytes = 128,
    ChipTileRows = 16,
    ChipScreenRowShift = 13,  // rows of 8,192 bytes
};

// Status register and status shadow word 0.
enum : uint32_t {
    ChipStatusFifoMask = 0x1ffff,
    ChipStatusIdleBits = 0x7e0000,
};
// Command FIFO entries the accounting allows in use.
enum : uint32_t { ChipFifoLimit = 0x80c0 };

// Dirty bytes.
enum : uint8_t {
    Dirty0TextureFilter = 0x10,  // register 0x1c
    Dirty0TextureRegs = 0x01 | 0x02 | 0x08 | Dirty0TextureFilter,
    Dirty0TextureChanged = 0x01 | 0x02 | Dirty0TextureFilter,  // what a new texture marks
    Dirty0TexturePalette = 0x04,
    Dirty0TextureAny = 0x1f,
    Dirty0FogTable = 0x20,
    Dirty0FogReg = 0x40,
    Dirty0DrawControl = 0x80,
    Dirty1DepthControl = 0x01,
    Dirty1BufferRegs = 0x04,
    Dirty1ClipChanged = 0x08,
    Dirty1VisibilityChanged = 0x10,
    Dirty2SyncBeforeDepth = 0x02,
    Dirty2SyncBeforeDraw = 0x04,
    // Everything resent after a make-current: all of HwDirty0 but 0x08
    // (which keeps its value), all of HwDirty1 but 0x20, the three bits of
    // HwDirty2.
    Dirty0MarkAll = 0xf7,
    Dirty1MarkAll = 0xdf,
    Dirty2MarkAll = 0x07,
};

// Words of each group as sent.
enum : uint32_t {
    TextureGroupWords = 6,
    FogTableGroupWords = 18,  // sync, header, 16 words
    ScissorGroupWords = 3,
    BufferGroupWords = 4,
};
