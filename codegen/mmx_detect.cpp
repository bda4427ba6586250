/*
 * Decides whether MMX code may be used, from the processor's feature bit and an environment
 * setting; the first query stores the answer for the process, and the per-context check builds on
 * it.
 */
#include "codegen/mmx_detect.h"

#include <cstdlib>

#include "frame/decimal_text.h"

namespace {

const DWORD CpuidEdxMMX = 1u << 23;

bool MMXUndecided = true;
int32_t MMXDecision = 0;

}  // namespace

int32_t DecideMMX(const char* forced, uint32_t cpuidEdx) {
    // With cpuidEdx 0x00800000 and no setting, reported is 1 and is returned.
    const int32_t reported = (cpuidEdx & CpuidEdxMMX) ? 1 : 0;
    // The setting can forbid MMX, never make a processor without it use it.
    if (forced && ParseLeadingDecimal(forced) == 0) return 0;
    return reported;
}

int32_t IsMMXAvailable() {
    if (MMXUndecided) {
        MMXUndecided = false;
        DWORD regs[4] = {0, 0, 0, 0};
        CpuidLeaf1(regs);
        MMXDecision = DecideMMX(getenv("__GL_FORCE_MMX"), regs[3]);
    }
    return MMXDecision;
}

int32_t UseMMXForContext(GLContext* gc) {
    const ColorBuffer* front = gc->BufferControl.FrontColorBuffer;
    return IsMMXAvailable() != 0 && gc->Visual.RgbaMode && front && front->Base.BufferBits <= 16 ? 1 : 0;
}
