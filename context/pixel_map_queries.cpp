// glGetPixelMapfv, glGetPixelMapuiv and glGetPixelMapusv: a pixel map's
// entries in the caller's type.
#include <cstdint>
#include <type_traits>

#include "context/context_state.h"
#include "context/state_queries.h"
#include "include/gl_enums.h"

namespace {

// Colour-map entries in [0, 1] to the unsigned forms: times the type's
// maximum (the unsigned-int maximum as a float, 4294964992), toward zero.
uint32_t ScaledEntry(float value, double maximum) {
    const double v = double(value) * maximum;
    return v > 0.0 ? static_cast<uint32_t>(v < maximum ? v : maximum) : 0u;
}

template <typename Value>
void GetPixelMap(GLenum map, Value* values) {
    GLContext* gc = EnterStateEntry(QueryEntryRule);
    if (!gc) return;
    if (map < GL_PIXEL_MAP_I_TO_I || map > GL_PIXEL_MAP_A_TO_A) return RefuseStateEntry(GL_INVALID_ENUM);
    const uint32_t slot = map - GL_PIXEL_MAP_I_TO_I;
    const PixelMapTable& table = gc->Attrib.Pixel.PixelMaps[slot];
    const int32_t size = PixelMapSize(table);
    const bool integers = slot == PixelMapIToI || slot == PixelMapSToS;
    for (int32_t i = 0; i < size; ++i) {
        if constexpr (std::is_same_v<Value, GLfloat>) {
            values[i] = integers ? static_cast<GLfloat>(PixelMapInts(table)[i]) : PixelMapFloats(table)[i];
        } else {
            const double maximum = sizeof(Value) == 2 ? 65535.0 : double(gc->NumericConstants[NumericUintMax]);
            const uint32_t v = integers ? static_cast<uint32_t>(PixelMapInts(table)[i])
                                        : ScaledEntry(PixelMapFloats(table)[i], maximum);
            values[i] = static_cast<Value>(v);  // the low 16 bits for the short form
        }
    }
}

}  // namespace

extern "C" void STDCALL glGetPixelMapfv(GLenum map, GLfloat* values) { GetPixelMap(map, values); }
extern "C" void STDCALL glGetPixelMapuiv(GLenum map, GLuint* values) { GetPixelMap(map, values); }
extern "C" void STDCALL glGetPixelMapusv(GLenum map, GLushort* values) { GetPixelMap(map, values); }
