// STAND-IN, to be replaced by the chip texture objects' own links: the
// texture objects call the texel-format table and the Qarn encoder through
// weak declarations (chip/hw_texture_deps.h) that nothing defined yet. These
// definitions are weak too, so the owners' definitions win once they land.
#include "chip/hw_texel_formats.h"
#include "chip/qarn_encoder.h"

#include "texture/texture_object.h"

#define PONTREL_LINK __attribute__((weak))

PONTREL_LINK const HwTexelFormat* HwTexelFormatRecord(int32_t number) {
    return number >= 0 && number < HwTexelFormatCount ? &HwTexelFormats[number] : nullptr;
}

PONTREL_LINK void CopyHwTexelRecord(const HwTexelFormat* record, MipLevelChip* chip) {
    chip->ChipStoreImage = reinterpret_cast<void*>(record->StoreImage);
    chip->ChipStoreSubImage = reinterpret_cast<void*>(record->StoreSubImage);
    chip->ChipBitsPerTexel = record->BitsPerTexel;
    chip->ChipConverter = reinterpret_cast<void*>(record->Converter);
    chip->ChipTexelAddress = reinterpret_cast<void*>(record->TexelAddress);
}

// The texture objects pass the input mode as a signed word.
PONTREL_LINK uint8_t* CompressQarnLevelHw(GLContext* gc, int32_t width, int32_t height, int32_t bitsPerPixel,
                                          const void* pixels, uint32_t* size, int32_t inputMode) {
    return CompressQarnLevelHw(gc, width, height, bitsPerPixel, pixels, size, static_cast<uint32_t>(inputMode));
}

#undef PONTREL_LINK
