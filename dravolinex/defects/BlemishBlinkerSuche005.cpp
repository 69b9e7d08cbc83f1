/*
 * Takes the ratio with offset from 003 and overrides marking and extraction as a pair, because the
 * extraction has to read the graded marks that the marking writes. A mark of 7, for example, means
 * 9 - 7 = 2 neighbours deviating the same way. The inherited search calls both through the virtual
 * steps, in one pass or per stripe.
 */
#include "dravolinex/defects/BlemishBlinkerSuche005.h"

#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/defects/BlinkerSucheKernels.h"

using namespace dlx::defects;

BlemishBlinkerSuche005::BlemishBlinkerSuche005(int maxGrauwert) : BlemishBlinkerSuche003(maxGrauwert) {}

int BlemishBlinkerSuche005::BlinkerMarkierung() {
    if (!judged_)
        return -1;
    blinker::markGraded(*difference_, *marks_, blinker::MarkLimits::make(1000, upper_, lower_));
    return 0;
}

int BlemishBlinkerSuche005::BlemishExtraktion() {
    if (!list_)
        return 0;
    blinker::extractGraded(*marks_, *points_, window_->firstRow, window_->firstColumn, tolSum_, tolAdjacent_,
                           tolNeighbours_);
    list_->AnzPunktDefekte = points_->count();
    return 0;
}

// Each class reads its own entries after its base has read the others, so the ratio limits and
// offset are set here too.
int BlemishBlinkerSuche005::SetParameter(int* ints, double* doubles) {
    BlemishBlinkerSuche003::SetParameter(ints, doubles);
    if (ints) {
        tolSum_ = ints[kBlkTolSum];
        tolAdjacent_ = ints[kBlkTolAdjacent];
        tolNeighbours_ = ints[kBlkTolNeighbours];
    }
    return 1;
}

int BlemishBlinkerSuche005::GetParameter(int* ints, double* doubles) {
    BlemishBlinkerSuche003::GetParameter(ints, doubles);
    if (ints) {
        ints[kBlkTolSum] = tolSum_;
        ints[kBlkTolAdjacent] = tolAdjacent_;
        ints[kBlkTolNeighbours] = tolNeighbours_;
    }
    return 1;
}
