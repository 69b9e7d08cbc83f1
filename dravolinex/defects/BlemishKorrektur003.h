#pragma once

#include "dravolinex/defects/BlemishKorrektur000.h"

// Corrections by direction estimates: a point takes the row or the column estimate, whichever has the smaller
// measure (the row on a tie); a column pixel combines the row and both diagonals, a row pixel the column and both
// diagonals, each weighted by the inverse of its measure. A line near the image edge is estimated from its inner
// side only and never continues on the other end of a neighbouring row; a line with neither side inside the
// image has no estimate and takes no part.
class DLX_API BlemishKorrektur003 : public BlemishKorrektur000 {
public:
    BlemishKorrektur003() = default;
    ~BlemishKorrektur003() override = default;

    int PunktdefektKorrektur(int i) override;
    int ZeilendefektKorrektur(int i) override;
    int SpaltendefektKorrektur(int i) override;
    // One pixel of the image bound by KorrekturBildInit, in image coordinates: 1, or 0 when outside the image.
    virtual int PunktdefektKorrektur(int row, int column);
    // Estimate of *p along the line with buffer step `step` (1, W, W + 1 or W - 1); also left in
    // Richtungsschaetzung() and Richtungsmass(). A line without an estimate gives *p with an infinite measure.
    virtual int RichtungsKorrektur(unsigned short* p, int step);

    int Richtungsschaetzung() const noexcept { return directionEstimate_; }
    double Richtungsmass() const noexcept { return directionMeasure_; }

protected:
    // Row and column of p, from the cursor the steps set before estimating, or computed.
    bool locate(const uint16_t* p, long long& r, long long& c) const noexcept;
    void setCursor(uint16_t* p, long long r, long long c) noexcept {
        cursor_ = p;
        cursorRow_ = r;
        cursorColumn_ = c;
    }
    void correctPoint(uint16_t* p, long long r, long long c);
    // Three directions through p weighted by the inverse of their measures; false when none has an estimate.
    bool weightedDirections(uint16_t* p, long long r, long long c, const int steps[3], int& value);

    int directionEstimate_ = 0;
    double directionMeasure_ = 1.0;
    const uint16_t* cursor_ = nullptr;
    long long cursorRow_ = 0, cursorColumn_ = 0;
};
