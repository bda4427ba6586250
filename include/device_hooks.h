// The static table through which the window-system layer reaches the device.
#pragma once

#include "include/context_services.h"
#include "include/pixel_mode_record.h"

struct DrawableRecord;
struct TexelFormat;

struct DeviceHooks {
    uint32_t VideoMemoryBuffers;  // buffer mask placed in video memory
    // The texel layout and base format for a requested internal format.
    const TexelFormat* (*ChooseTexelFormat)(GLenum internalFormat, GLenum* baseFormat);
    BOOL (*ProcessAttach)(DWORD threadId);
    BOOL (*ProcessDetach)(DWORD threadId);
    BOOL (*ThreadAttach)(DWORD threadId);
    BOOL (*ThreadDetach)(DWORD threadId);
    int32_t (*DescribePixelFormat)(PIXELFORMATDESCRIPTOR* out, int32_t index);
    void (*InvalidatePixelFormats)();
    void (*InitTextures)(GLContext* gc);
    GLContext* (*CreateContext)(const ContextServices* services, const PixelModeRecord* visual);
    BOOL (*BuildWindowBuffers)(DrawableRecord* drawable, const PixelModeRecord* visual);
    BOOL (*BuildMemoryDCBuffers)(DrawableRecord* drawable, const PixelModeRecord* visual);
    int32_t (*QueryDisplayFormat)(uint32_t* redMask, uint32_t* greenMask, uint32_t* blueMask);
    void (*DestroyBuffers)(DrawableRecord* drawable);
    void (*GeometryChanged)(DrawableRecord* drawable);
};

extern DeviceHooks* CurrentDeviceHooks;
