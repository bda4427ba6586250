#include "codegen/mmx_detect.h"

#include <cstdlib>

#include "frame/decimal_text.h"

namespace {

const DWORD CpuidEdxMMX = 1u << 23;

bool MMXUndecided = true;
int32_t MMXDecision = 0;

}  // namespace

int32_t IsMMXAvailable() {
    if (MMXUndecided) {
        MMXUndecided = false;
        if (const char* forced = getenv("__GL_FORCE_MMX")) {
            MMXDecision = ParseLeadingDecimal(forced);
        } else {
            DWORD regs[4] = {0, 0, 0, 0};
            CpuidLeaf1(regs);
            MMXDecision = (regs[3] & CpuidEdxMMX) ? 1 : 0;
        }
    }
    return MMXDecision;
}

int32_t UseMMXForContext(GLContext* gc) {
    const ColorBuffer* front = gc->BufferControl.FrontColorBuffer;
    return IsMMXAvailable() != 0 && gc->Visual.RgbaMode && front && front->Base.BufferBits <= 16 ? 1 : 0;
}
