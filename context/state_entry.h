// The one protocol of the state-setting entries: refuse inside glBegin/glEnd,
// check, flush, store, mark. What differs between entries (where the flush
// goes, which marks) is a StateEntryRule, not code.
#pragma once

#include <cstdint>

#include "include/gl_context.h"
#include "include/gl_enums.h"
#include "include/gl_types.h"

enum class FlushAt : uint8_t {
    AfterChecks,   // the usual place
    BeforeChecks,  // entries whose checks read state a pending primitive still uses
    Never,
    AfterFirstCheck,  // between the first check and the rest (glHint: mode, then target)
    // Allowed between glBegin and glEnd (the material entries): there the
    // vertices already given are completed first (FlushPendingProc, when
    // NeedsFlush says some are pending); outside, as BeforeChecks.
    CompletePendingInBegin,
};

struct StateEntryRule {
    FlushAt Flush;
    bool Validate;  // false: the entry leaves BeginMode and the dirty words alone
    uint8_t HwDirty0, HwDirty1, HwDirty2;
    uint32_t DirtyBits;
    uint32_t TableDirtyBits;
};

// The face names of glCullFace, glPolygonMode and the material entries.
inline bool IsFace(GLenum face) { return face == GL_FRONT || face == GL_BACK || face == GL_FRONT_AND_BACK; }

// The current context when the entry may go on, or null once
// GL_INVALID_OPERATION is recorded (inside glBegin/glEnd, unless the rule
// allows it there). Flushes here when the rule puts the flush before the
// checks.
GLContext* EnterStateEntry(const StateEntryRule& rule);
// Records the first failed check; nothing has changed.
void RefuseStateEntry(GLenum error);

// The start of the entries that work with the state in force: refused
// inside glBegin/glEnd (false), a pending validation run first.
bool RefuseInBeginOrValidate(GLContext* gc);
// The same for the current context: null when there is none or when refused.
GLContext* EnterValidatedEntry();
// After the first of the checks: the flush, when the rule puts it there.
void PassFirstStateEntryCheck(GLContext* gc, const StateEntryRule& rule);
// After the checks: the flush, when the rule puts it there.
void PassStateEntryChecks(GLContext* gc, const StateEntryRule& rule);
// After the store: the chip's dirty bytes, then the validation marks.
void CommitStateEntry(GLContext* gc, const StateEntryRule& rule);
