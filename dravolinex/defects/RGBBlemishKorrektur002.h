#pragma once

#include "dravolinex/defects/RGBBlemishKorrektur000.h"

// The four-shot form: a defective sensor pixel spoils a 2 x 2 block of its own colour's plane only, so each block
// is rebuilt in that plane from its ratio to an intact plane along the lines through it. Bayer phase: position
// (column parity) + 2 x (row parity) of the red sensor pixels; 0 unless the caller sets it.
class DLX_API RGBBlemishKorrektur002 : public RGBBlemishKorrektur000 {
public:
    // All three return 0 (worked on or skipped alike).
    int PunktdefektKorrektur(int i) override;
    int SpaltendefektKorrektur(int i) override;
    int ZeilendefektKorrektur(int i) override;
    // Block steps on the block whose top left pixel is t[0] of the target plane, ref the same pixel of the
    // reference plane. 0.
    virtual int PunktdefektKorrektur(uint16_t* ref, uint16_t* t);
    virtual int SpaltendefektKorrektur(uint16_t* ref, uint16_t* t);
    virtual int ZeilendefektKorrektur(uint16_t* ref, uint16_t* t);
    // Estimates e0, e1 of the pair t[0], t[s] from their intact neighbours on the line and the reference's
    // ratios; returns the error of the completed line.
    virtual float ZweiPixelKorrelation(uint16_t* ref, uint16_t* t, int s, int& e0, int& e1);

    int Phase = 0;

protected:
    // Plane of the sensor colour at (r, c): 0 red, 1 green, 2 blue.
    int sensorColour(long long r, long long c) const noexcept;
    uint16_t* planePixels(int colour) const noexcept;
    void storeBlock(uint16_t* t, int v00, int v01, int v10, int v11);
};
