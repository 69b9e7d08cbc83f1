#pragma once

#include "dravolinex/defects/BlemishBlinkerSuche003.h"

// As 003 with graded marks: a candidate gets 9 - (same-colour neighbours deviating the same way), and the
// extraction tolerates deviating neighbours (entry 8), marked adjacent pixels (entry 7) and their sum (entry 6).
// With the tolerances 0 it finds what 003 finds.
class DLX_API BlemishBlinkerSuche005 : public BlemishBlinkerSuche003 {
public:
    explicit BlemishBlinkerSuche005(int maxGrauwert);

    int BlinkerMarkierung() override;
    int BlemishExtraktion() override;
    // Entries 0 and 3 to 8. 1.
    int SetParameter(int* ints, double* doubles) override;
    int GetParameter(int* ints, double* doubles) override;

protected:
    int tolSum_ = 0;
    int tolAdjacent_ = 0;
    int tolNeighbours_ = 0;
};
