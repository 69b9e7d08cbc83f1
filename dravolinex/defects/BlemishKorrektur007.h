#pragma once

#include "dravolinex/defects/BlemishKorrektur003.h"

// BlemishKorrektur003 with a least-squares direction estimate: along nine samples of a line it fits a colour ratio
// a and the missing value x; where the nine samples do not fit inside the image (or the fit is singular) the
// 003 estimate is taken.
class DLX_API BlemishKorrektur007 : public BlemishKorrektur003 {
public:
    BlemishKorrektur007() = default;
    ~BlemishKorrektur007() override = default;

    int RichtungsKorrektur(unsigned short* p, int step) override;
};
