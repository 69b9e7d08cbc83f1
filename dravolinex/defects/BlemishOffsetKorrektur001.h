#pragma once

#include "dravolinex/defects/BlemishOffsetKorrektur000.h"

// As BlemishOffsetKorrektur000, but the pair marking looks at the threshold in the second image only.
class DLX_API BlemishOffsetKorrektur001 : public BlemishOffsetKorrektur000 {
public:
    BlemishOffsetKorrektur001(int threshold, int offset) : BlemishOffsetKorrektur000(threshold, offset) {}

    int Markierung2(CI2Matrix* a, CI2Matrix* b, CI4Matrix* mask) override;
};
