// The effect catalogue (the table itself is EFFECT_CATALOGUE in effects.h),
// the effect play list and the dispatch by id.
#include "platform/win32.h"
#include "saver/core/viewinfo.h"
#include "saver/effects/effects.h"

namespace {

#define EFFECT_CATALOGUE_ENTRY(nId, ident, szName, proc, nTraits) {nId, #ident, szName, proc, nTraits},
constexpr EFFECTENTRY g_EffectCatalogue[] = {EFFECT_CATALOGUE(EFFECT_CATALOGUE_ENTRY)};
#undef EFFECT_CATALOGUE_ENTRY

constexpr bool RowsInIdOrder() {
    for (int i = 0; i < EFFECT_COUNT; i++)
        if (g_EffectCatalogue[i].nId != i) return false;
    return true;
}
static_assert(RowsInIdOrder(), "the catalogue rows are in id order, from 0, without gaps");

}  // namespace

const EFFECTENTRY* GetEffectEntry(int nId) {
    if (nId < 0 || nId >= EFFECT_COUNT) return nullptr;
    return &g_EffectCatalogue[nId];
}

int HasEffectTrait(int nId, int nTraits) {
    const EFFECTENTRY* lpEntry = GetEffectEntry(nId);
    return lpEntry && (lpEntry->nTraits & nTraits) == nTraits ? 1 : 0;
}

const char* GetEffectName(int nId) {
    const EFFECTENTRY* lpEntry = GetEffectEntry(nId);
    return lpEntry ? lpEntry->szName : nullptr;
}

void BuildEffectList(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    // Appends to the list as it stands: the record starts zero-filled.
    for (int nId = 0; nId < EFFECT_COUNT; nId++) {
        if (lpVInfo->bEffectEnable[nId] != 1) continue;
        if (lpVInfo->nEffectCount < 0 || lpVInfo->nEffectCount >= EFFECT_COUNT) break;
        lpVInfo->nEffectList[lpVInfo->nEffectCount] = nId;
        lpVInfo->nEffectCount++;
    }
    if (lpVInfo->bRandomEffect == 1) ShuffleEffectList();
}

void ShuffleEffectList(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    crt_srand((unsigned int)crt_time(nullptr));
    const int nCount = lpVInfo->nEffectCount;
    for (int i = 0; i < nCount; i++) {
        int j = crt_rand() % nCount;
        int t = lpVInfo->nEffectList[i];
        lpVInfo->nEffectList[i] = lpVInfo->nEffectList[j];
        lpVInfo->nEffectList[j] = t;
    }
}

void NextEffect(void) {
    LPVIEWINFO lpVInfo = GetViewInfo();
    lpVInfo->nEffectCursor++;
    if (lpVInfo->nEffectCursor >= lpVInfo->nEffectCount || lpVInfo->nEffectCursor < 0)
        lpVInfo->nEffectCursor = 0;
    lpVInfo->nEffect = lpVInfo->nEffectList[lpVInfo->nEffectCursor];
    lpVInfo->bNextEffect = 0;
    // A new transition: no routine goes on from where one was left.
    ResetTransitionStates();
}

void DispatchEffect(LPVIEWINFO lpVInfo) {
    const EFFECTENTRY* lpEntry = GetEffectEntry(lpVInfo->nEffect);
    // The play list holds catalogue ids only; anything else shows a plain slide.
    EFFECTPROC lpProc = lpEntry ? lpEntry->lpProc : Slide;
    lpProc(lpVInfo);
}
