#pragma once

#include "dravolinex/defects/BlemishBlinkerSucheA001.h"

// The contrast search with the tolerant filter BlinkerFilter4BM (NachbarR2 = entry 12 failing neighbours reject
// a pixel): a candidate with fewer than entry 11 candidates among its adjacent pixels becomes a point.
class DLX_API BlemishBlinkerSucheA002 : public BlemishBlinkerSucheA001 {
public:
    explicit BlemishBlinkerSucheA002(int maxGrauwert);

    int BlemishExtraktion() override;
    // Entries 11 and 12, then 9 and 10. 1.
    int SetParameter(int* ints, double* doubles) override;
    int GetParameter(int* ints, double* doubles) override;

protected:
    void KontrastFilter() override;

    int adjacentLimit_;
    int nachbarR2_;
};
