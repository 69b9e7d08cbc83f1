#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation035.h"

// Hue passes with progress reports (method id 2037): the three green passes of 033, then six hue passes, nine
// passes of border 4 in all:
//   4  reduced hues at red and blue: M c / (c + g)
//   5  reduced hues at the greens: mean of the two nearest red (blue) hues along the row and the column
//   6  direction averaging at the greens (results parked at the red and blue sites of the same plane)
//   7  full hues at the greens: the three chromaticities scaled to the sum M
//   8  hues at red and blue from the greens' hues, row and column weighted by the other's smoothness
//   9  every pixel's colours from its hues and its green value
// M = FarbtonSkala. Progress is counted after every row pair of every pass at the pass's cost; a cancel by the
// progress function throws kErrCancelledFullFrame (3) after ParameterExit. No border mirror: outside the last
// pass's area the planes keep what the passes wrote there, or their earlier content. Timing entries carry the
// valid area, the progress remainder and the count.
class BMFarbinterpolation036 : public BMFarbinterpolation035 {
public:
    BMFarbinterpolation036();

    // As 014's (results 0, 8, 2); a cancel throws 3.
    int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) override;

    int FarbtonSkala = 16383;

protected:
    virtual void ReduzierteToeneRotBlauZeile(); // pass 4
    virtual void ReduzierteToeneGruenZeile();   // pass 5
    virtual void RichtungsmittelungZeile();     // pass 6
    virtual void FarbtoeneGruenZeile();         // pass 7
    virtual void FarbtoeneRotBlauZeile();       // pass 8
    virtual void FarbwerteZeile();              // pass 9

    // Entry "<text> : rows columns remainder count".
    void Eintrag036(int id, const char* text);
};
