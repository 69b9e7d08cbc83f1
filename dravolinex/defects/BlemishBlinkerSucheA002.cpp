/*
 * Narrows the base contrast search by supplying its own filter step and by handing its own
 * adjacency limit to the inherited extraction.
 */
#include "dravolinex/defects/BlemishBlinkerSucheA002.h"

#include "dravolinex/defects/BlinkerFilter4BM.h"
#include "dravolinex/defects/BlinkerParameterIndex.h"

using namespace dlx::defects;

BlemishBlinkerSucheA002::BlemishBlinkerSucheA002(int maxGrauwert)
    : BlemishBlinkerSucheA001(maxGrauwert), adjacentLimit_(kBlkAdjacentLimitDefault), nachbarR2_(kBlkNachbarR2Default) {
}

void BlemishBlinkerSucheA002::KontrastFilter() {
    // Any result other than 1 clears the filter plane, so extraction meets no candidates instead
    // of values left from an earlier search.
    if (BlinkerFilter4BM(swl_, offset_, nachbarR2_, source_, filter_.get()) != 1)
        filter_.Fill(0);
}

int BlemishBlinkerSucheA002::BlemishExtraktion() {
    if (list_)
        extract(adjacentLimit_);
    return 0;
}

int BlemishBlinkerSucheA002::SetParameter(int* ints, double* doubles) {
    if (ints) {
        // Both entries are read together, so a non-null array must reach the higher of the two
        // indices.
        adjacentLimit_ = ints[kBlkAdjacentLimit];
        nachbarR2_ = ints[kBlkNachbarR2];
    }
    return BlemishBlinkerSucheA001::SetParameter(ints, doubles);
}

int BlemishBlinkerSucheA002::GetParameter(int* ints, double* doubles) {
    if (ints) {
        ints[kBlkAdjacentLimit] = adjacentLimit_;
        ints[kBlkNachbarR2] = nachbarR2_;
    }
    return BlemishBlinkerSucheA001::GetParameter(ints, doubles);
}
