// Software creation, GL defaults and teardown of a context.
#pragma once

#include "include/gl_context.h"

// Creation of the software state; false when memory ran out, with every
// block it took given back.
bool InitContextEarly(GLContext* gc);
void ResetContextState(GLContext* gc);
void ApplyColorScales(GLContext* gc);
int32_t FreeContextState(GLContext* gc);

enum : uint32_t {
    NumericHalf = 0,
    NumericOne = 1,
    Numeric255 = 2,
    NumericUbyteRecip = 3,
    Numeric65535 = 4,
    NumericUshortRecip = 5,
    NumericUintMax = 6,
    NumericUintMaxRecip = 7,
};

extern const char* const SoftwareVendor;
extern const char* const SoftwareRenderer;
extern const char* const SoftwareRendererMMX;
extern const char* const SoftwareVersion;
extern const char* const SoftwareExtensions;
