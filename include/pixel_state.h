// Pixel store, transfer and map state, and the pixel-transfer flags and
// tables derived from it at validation.
#pragma once

#include <cstdint>

struct PixelStoreAttribs {
    uint8_t SwapBytes;
    uint8_t LsbFirst;
    int32_t RowLength;  // 0: the image width
    int32_t SkipRows;
    int32_t SkipPixels;
    int32_t Alignment;  // 1, 2, 4 or 8
};

struct PixelTransferAttribs {
    float RedScale, GreenScale, BlueScale, AlphaScale, DepthScale;
    float RedBias, GreenBias, BlueBias, AlphaBias, DepthBias;
    float ZoomX, ZoomY;
    int32_t IndexShift;
    int32_t IndexOffset;
    uint8_t MapColor;
    uint8_t MapStencil;
};

// Indexed by the map enum minus GL_PIXEL_MAP_I_TO_I (0x0C70): I_TO_I, S_TO_S,
// I_TO_R, I_TO_G, I_TO_B, I_TO_A, R_TO_R, G_TO_G, B_TO_B, A_TO_A.
enum : uint32_t { PixelMapCount = 10 };
enum : uint32_t {
    PixelMapIToI = 0,
    PixelMapSToS = 1,
    PixelMapIToR = 2,  // .. PixelMapIToR + 3: I_TO_G, I_TO_B, I_TO_A
    PixelMapRToR = 6,  // .. PixelMapRToR + 3: G_TO_G, B_TO_B, A_TO_A
};

struct PixelMapTable {
    int32_t Size;
    void* Data;  // int32 entries for I_TO_I and S_TO_S, floats in [0, 1] otherwise
};

// A map left without data by a failed allocation reads as the one-entry map
// of value 0, so a lookup clamped to [0, size - 1] never leaves the table.
inline constexpr int32_t PixelMapZeroInt[1] = {0};
inline constexpr float PixelMapZeroFloat[1] = {0.0f};
inline int32_t PixelMapSize(const PixelMapTable& map) { return map.Data && map.Size > 0 ? map.Size : 1; }
inline const int32_t* PixelMapInts(const PixelMapTable& map) {
    return map.Data && map.Size > 0 ? static_cast<const int32_t*>(map.Data) : PixelMapZeroInt;
}
inline const float* PixelMapFloats(const PixelMapTable& map) {
    return map.Data && map.Size > 0 ? static_cast<const float*>(map.Data) : PixelMapZeroFloat;
}

struct PixelPath {
    uint8_t RgbaTransferOn;
    uint8_t IndexTransferOn;
    uint8_t DepthTransferOn;
    uint8_t StencilTransferOn;
    float TransferredDefaults[4];  // (0, 0, 0, 1) after transfer, buffer units
    float* ColorRangeTables[4];    // 256 entries each: i x channel maximum / 255
    float* IndexRangeTable;        // 256 entries: i AND index mask
    float* FastIndexTable;
    float* FastColorTables[4];
    uint8_t RgbaTransferTablesValid;
    float* RgbaTransferTables[4];
    uint8_t IndexToIndexTableValid;
    float* IndexToIndexTable;
    uint8_t IndexToRgbaTablesValid;
    float* IndexToRgbaTables[4];
};
