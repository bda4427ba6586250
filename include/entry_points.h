// The driver's GL entries, declared from the entry list.
#pragma once

#include "include/entry_list.h"

// The GL entries themselves, internal to the driver: the front library calls
// them only through the dispatch block. An entry not written yet resolves to
// the null procedure of its argument size.
#define PONTREL_DECLARE_ENTRY(stem, slot, bytes, passThrough, ret, params) \
    extern "C" __attribute__((visibility("hidden"))) ret STDCALL gl##stem params;
PONTREL_ENTRIES(PONTREL_DECLARE_ENTRY)
#undef PONTREL_DECLARE_ENTRY
