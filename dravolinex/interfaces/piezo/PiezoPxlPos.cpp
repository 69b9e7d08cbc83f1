/*
 * Fills and rescales the piezo and pixel coordinates of one shot in place, without checking
 * pointers or divisors.
 */
#include "dravolinex/interfaces/piezo/PiezoPxlPos.h"

int PiezoPxlPos::Init(double qx, double qy, double px, double py) noexcept {
    piezoX = qx;
    piezoY = qy;
    pixelX = px;
    pixelY = py;
    return 0;
}

int PiezoPxlPos::InitDifferenz(const PiezoPxlPos* a, const PiezoPxlPos* b) noexcept {
    piezoX = a->piezoX - b->piezoX;
    piezoY = a->piezoY - b->piezoY;
    pixelX = a->pixelX - b->pixelX;
    pixelY = a->pixelY - b->pixelY;
    return 0;
}

int PiezoPxlPos::InitSumme(const PiezoPxlPos* a, const PiezoPxlPos* b) noexcept {
    return InitDifferenz(a, b);
}

// Pixel fields stay unchanged: piezo x 100 at pixel x 50 with fx 40 becomes 125.
int PiezoPxlPos::UpdatePiezoPos(double fx, double fy) noexcept {
    piezoX = piezoX * pixelX / fx;
    piezoY = piezoY * pixelY / fy;
    return 0;
}
