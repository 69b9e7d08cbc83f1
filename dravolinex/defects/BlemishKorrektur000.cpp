/*
 * Repairs point, column and row defects of an image in place, replacing each pixel with a value
 * estimated from its surroundings. A run binds image and list, copies their sizes, counts and
 * pointers into members, and then visits the list entries by index. Each entry passes through a
 * position helper that removes the offsets and tests it against the image before a pixel is
 * touched. Since results go straight into the image, later defects can read values written by
 * earlier ones. Image and list are borrowed, and their pointers stay bound after the call.
 */
#include "dravolinex/defects/BlemishKorrektur000.h"

#include "dravolinex/defects/DefectCorrectionKernels.h"
#include "dravolinex/defects/DefectParameterIndex.h"

#include <algorithm>

using namespace dlx::defects;
using kern::limitPixel;

int BlemishKorrektur000::SetParameter(int* ints, double*) {
    // A null array leaves the offsets as they are and still returns 1. New offsets apply from the
    // next defect on, because positions are computed per call.
    if (ints) {
        rowOffset_ = ints[kCorrRowOffset];
        columnOffset_ = ints[kCorrColumnOffset];
    }
    return 1;
}

int BlemishKorrektur000::GetParameter(int* ints, double*) {
    if (ints) {
        ints[kCorrRowOffset] = rowOffset_;
        ints[kCorrColumnOffset] = columnOffset_;
    }
    return 1;
}

// A missing or empty plane binds no pixels, so every step then returns 0.
int BlemishKorrektur000::ParameterInitUndCheck() {
    rowMargin_ = 3;
    columnMargin_ = 3;
    if (image_ && !image_->empty()) {
        rows_ = image_->rows;
        columns_ = image_->columns;
        pixels_ = image_->data;
        end_ = pixels_ + image_->pixelCount();
    } else {
        rows_ = columns_ = 0;
        pixels_ = end_ = nullptr;
    }
    // Without an image this gives -1, so the last index lies below the first.
    lastRow_ = rows_ - 1;
    lastColumn_ = columns_ - 1;
    twoRows_ = 2 * columns_;
    threeRows_ = 3 * columns_;
    if (list_) {
        // The loops run to these counts, not to the size of the vectors, so each list must hold at
        // least that many entries.
        pointCount_ = list_->AnzPunktDefekte;
        columnCount_ = list_->AnzSpaltenDefekte;
        rowCount_ = list_->AnzZeilenDefekte;
        pointList_ = list_->PunktDefektListe;
        columnList_ = list_->SpaltenDefektListe;
        rowList_ = list_->ZeilenDefektListe;
    } else {
        pointCount_ = columnCount_ = rowCount_ = 0;
        pointList_ = nullptr;
        columnList_ = nullptr;
        rowList_ = nullptr;
    }
    return 1;
}

int BlemishKorrektur000::InitPointer() {
    pointer_ = pixels_;
    return 1;
}

int BlemishKorrektur000::Korrektur(CI2Matrix* image, CBlemishPixel* list) {
    image_ = image;
    list_ = list;
    ParameterInitUndCheck();
    InitPointer();
    for (int i = 0; i < pointCount_; ++i)
        PunktdefektKorrektur(i);
    InitPointer();
    for (int i = 0; i < columnCount_; ++i)
        SpaltendefektKorrektur(i);
    InitPointer();
    for (int i = 0; i < rowCount_; ++i)
        ZeilendefektKorrektur(i);
    return 1;
}

int BlemishKorrektur000::KorrekturBildInit(CI2Matrix* image) {
    image_ = image;
    // With no list all counts become 0 and the defect steps that take a list index return 0.
    list_ = nullptr;
    ParameterInitUndCheck();
    InitPointer();
    return 0;
}

bool BlemishKorrektur000::pointPosition(int i, long long& r, long long& c) const noexcept {
    if (!pixels_ || !pointList_)
        return false;
    const PunktDefekt& d = (*pointList_)[i];
    // Widened before the subtraction so that extreme coordinates cannot overflow int. Row 105 with
    // offset 100 gives image row 5.
    r = (long long)d.row - rowOffset_;
    c = (long long)d.col - columnOffset_;
    return r >= 0 && r < rows_ && c >= 0 && c < columns_;
}

bool BlemishKorrektur000::columnRun(int i, long long& c, long long& r0, long long& r1) const noexcept {
    if (!pixels_ || !columnList_)
        return false;
    const SpaltenDefekt& d = (*columnList_)[i];
    c = (long long)d.col - columnOffset_;
    r0 = (long long)d.firstRow - rowOffset_;
    r1 = (long long)d.lastRow - rowOffset_;
    // Only a run wholly outside is refused; one that overlaps is cut to the image. With 100 rows,
    // -5..120 becomes 0..99.
    if (c < 0 || c >= columns_ || r1 < 0 || r0 >= rows_)
        return false;
    r0 = std::max(r0, 0LL);
    r1 = std::min(r1, (long long)rows_ - 1);
    return true;
}

bool BlemishKorrektur000::rowRun(int i, long long& r, long long& c0, long long& c1) const noexcept {
    if (!pixels_ || !rowList_)
        return false;
    const ZeilenDefekt& d = (*rowList_)[i];
    r = (long long)d.row - rowOffset_;
    c0 = (long long)d.firstCol - columnOffset_;
    c1 = (long long)d.lastCol - columnOffset_;
    if (r < 0 || r >= rows_ || c1 < 0 || c0 >= columns_)
        return false;
    c0 = std::max(c0, 0LL);
    c1 = std::min(c1, (long long)columns_ - 1);
    return true;
}

// The estimate with the smaller variation; a tie takes the column estimate.
int BlemishKorrektur000::PunktdefektKorrektur(int i) {
    long long r, c;
    if (!pointPosition(i, r, c))
        return 0;
    uint16_t* p = at(r, c);
    const auto h = kern::colourDifference(p, 1, int(c), columns_);
    const auto v = kern::colourDifference(p, columns_, int(r), rows_);
    // The row estimate needs a strictly smaller variation or an invalid column estimate. If
    // neither is valid the pixel keeps its value, yet the result is 1.
    if (h.valid && (!v.valid || h.variation < v.variation))
        *p = limitPixel(h.value, kLow, kHigh);
    else if (v.valid)
        *p = limitPixel(v.value, kLow, kHigh);
    return 1;
}

int BlemishKorrektur000::SpaltendefektKorrektur(int i) {
    long long c, r0, r1;
    if (!columnRun(i, c, r0, r1))
        return 0;
    uint16_t* p = at(r0, c);
    for (long long r = r0; r <= r1; ++r, p += columns_) {
        kern::prefetchAhead(p, r, rows_, columns_, 3);
        // Step 1 estimates across the column, since the vertical neighbours belong to the same
        // defect.
        const auto e = kern::gradientWeighted(p, 1, int(c), columns_);
        if (e.valid)
            *p = limitPixel(e.value, kLow, kHigh);
    }
    return 1;
}

int BlemishKorrektur000::ZeilendefektKorrektur(int i) {
    long long r, c0, c1;
    if (!rowRun(i, r, c0, c1))
        return 0;
    uint16_t* p = at(r, c0);
    for (long long c = c0; c <= c1; ++c, ++p) {
        // Here the step is a whole row, so the estimate comes from above and below the defective
        // run.
        const auto e = kern::gradientWeighted(p, columns_, int(r), rows_);
        if (e.valid)
            *p = limitPixel(e.value, kLow, kHigh);
    }
    return 1;
}
