/*
 * Shares one counted DirectDraw object across the process and chooses between AGP and local video
 * memory for textures. AcquireDirectDraw also fetches the driver's global data, from which
 * QueryAgpCaps works out the heap indices, so the object must exist before that query can report
 * AGP.
 */
#include "frame/direct_draw.h"

#include "frame/thread_state.h"

IDirectDraw* SharedDirectDraw = nullptr;
int32_t SharedDirectDrawRefs = 0;
IDirectDrawSurface* SharedPrimarySurface = nullptr;
DDRAWI_DIRECTDRAW_GBL* VidMemDriverData = nullptr;
int32_t VidMemLastHeap = 0;
int32_t VidMemAgpHeap = 0;

namespace {

const DWORD NonLocalVideoMemory = 0x200;  // DDCAPS2_NONLOCALVIDMEM

}  // namespace

IDirectDraw* AcquireDirectDraw() {
    // The count has gone up even if creation then fails, so the null test is what makes a later
    // call try again.
    if (SharedDirectDrawRefs++ == 0 || !SharedDirectDraw) {
        IDirectDraw* object = nullptr;
        if (DirectDrawCreate(nullptr, &object, nullptr) != DD_OK || !object) return nullptr;
        SharedDirectDraw = object;
        VidMemDriverData = reinterpret_cast<DDRAWI_DIRECTDRAW_INT*>(object)->lpLcl->lpGbl;
        VidMemLastHeap = static_cast<int32_t>(VidMemDriverData->vmiData.dwNumHeaps) - 1;
    }
    return SharedDirectDraw;
}

void ReleaseDirectDraw(IDirectDraw*) {
    if (SharedDirectDrawRefs <= 0 || --SharedDirectDrawRefs > 0) return;
    if (SharedPrimarySurface) SharedPrimarySurface->Release();
    SharedPrimarySurface = nullptr;
    if (SharedDirectDraw) SharedDirectDraw->Release();
    SharedDirectDraw = nullptr;
    VidMemDriverData = nullptr;
}

uint32_t QueryAgpCaps(uint32_t modeWord) {
    VidMemAgpHeap = 0;
    if (!SharedDirectDraw) return TexturesLocal;
    // Derived afresh each time: repeated queries must not walk the index down.
    if (VidMemDriverData) VidMemLastHeap = static_cast<int32_t>(VidMemDriverData->vmiData.dwNumHeaps) - 1;
    DDCAPS driver = {}, emulation = {};
    driver.dwSize = emulation.dwSize = sizeof(DDCAPS);
    if (SharedDirectDraw->GetCaps(&driver, &emulation) != DD_OK || !(driver.dwCaps2 & NonLocalVideoMemory))
        return TexturesLocal;
    // With three heaps VidMemLastHeap starts at 2. Local textures lower it to 1 and leave
    // VidMemAgpHeap at 0; otherwise both end as 2.
    if (modeWord & ModeWordLocalTextures) {
        --VidMemLastHeap;  // the last heap is the AGP one
        return TexturesLocal;
    }
    VidMemAgpHeap = VidMemLastHeap;
    return TexturesInAgp;
}
