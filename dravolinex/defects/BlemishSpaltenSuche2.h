#pragma once

#include "dravolinex/defects/BlemishSpaltenSuche1.h"

// The column search with a trimmed column mean: each window's smallest and largest value stay out of the mean, so
// that a single strong pixel does not spread along its column.
class DLX_API BlemishSpaltenSuche2 : public BlemishSpaltenSuche1 {
public:
    explicit BlemishSpaltenSuche2(AblaufUeberwachung* monitor);

protected:
    int SpaltenMittelung() override;
};
