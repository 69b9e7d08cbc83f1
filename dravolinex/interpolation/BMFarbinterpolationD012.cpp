/*
 * Runs a hue variant whose topology change reads the red plane, with walkers stepping mosaic and
 * green plane together by row pairs.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD012.h"

int BMFarbinterpolationD012::ChangeTopologieBMtoGruen() {
    ChangeTopologie(red_->data);
    return 1;
}

void BMFarbinterpolationD012::UpdatePassCount() {
    ClampIterations();
    // Two smoothing passes per iteration; the clamp to 0..10 keeps this within 8 to 28.
    passCount_ = 2 * iterationCount_ + 8;
}

void BMFarbinterpolationD012::RunPasses() {
    RunD012Sequence<BMFarbinterpolationD012>();
}

int BMFarbinterpolationD012::InitPointerBereich1_1() {
    UpdateArbeitsbereich();
    PlaceWalkers1_1(rawPixels_, green_->data);
    return 1;
}

int BMFarbinterpolationD012::UpdatePointerUndWerteZeilenanfang1_1() {
    rawZelle11_ = rawZeile11_;
    rawZeilenende11_ = rawZeile11_ + width_;
    gruenZelle11_ = gruenZeile11_;
    return 1;
}

int BMFarbinterpolationD012::UpdatePointerZeilenende1_1() {
    // Row starts advance only while pairs remain, so they stay on the last pair.
    if (--zeilen11_ > 0) {
        rawZeile11_ += 2 * ptrdiff_t(rawColumns_);
        gruenZeile11_ += outTwoRows_;
    }
    return 1;
}
