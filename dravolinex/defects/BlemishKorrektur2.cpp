/*
 * Repairs defective pixels in place, replacing each with an estimate from neighbours on its own
 * row or column. Korrektur binds an image and a defect list, then works through points, columns
 * and rows by index; BinningKorrektur binds only a column list and maps it onto a smaller image.
 * Each per-defect method subtracts the stored offsets, drops or clips what falls outside the
 * image, and writes a limited value. The bound image and vectors are held as plain pointers, so
 * they must stay alive while single-defect methods are called.
 */
#include "dravolinex/defects/BlemishKorrektur2.h"

#include "dravolinex/defects/DefectCorrectionKernels.h"
#include "dravolinex/defects/DefectParameterIndex.h"

#include <algorithm>

using namespace dlx::defects;
using kern::colourDifference;
using kern::limitPixel;

// The array must reach both index constants. A null array leaves the offsets as they are, and the
// second argument is ignored.
int BlemishKorrektur2::SetParameter(int* ints, double*) {
    if (ints) {
        rowOffset_ = ints[kCorrRowOffset];
        columnOffset_ = ints[kCorrColumnOffset];
    }
    return 1;
}

int BlemishKorrektur2::GetParameter(int* ints, double*) {
    if (ints) {
        ints[kCorrRowOffset] = rowOffset_;
        ints[kCorrColumnOffset] = columnOffset_;
    }
    return 1;
}

// Takes sizes and pixel pointer of the image; false (nothing bound) for a missing or empty plane.
bool BlemishKorrektur2::bindImage(CI2Matrix* image) noexcept {
    image_ = image;
    rowMargin_ = 3;
    columnMargin_ = 3;
    if (!image || image->empty()) {
        // A null pixel pointer is the mark for "nothing bound" that the per-defect methods test
        // before they touch memory.
        pixels_ = nullptr;
        rows_ = columns_ = 0;
        return false;
    }
    rows_ = image->rows;
    columns_ = image->columns;
    lastRow_ = rows_ - 1;
    lastColumn_ = columns_ - 1;
    twoRows_ = 2 * columns_;
    threeRows_ = 3 * columns_;
    pixels_ = image->data;
    return true;
}

int BlemishKorrektur2::Korrektur(CI2Matrix* image, CBlemishPixel* list) {
    list_ = list;
    pointCount_ = columnCount_ = rowCount_ = 0;
    // Returns 1 here too, so the result does not tell whether anything was corrected.
    if (!bindImage(image) || !list)
        return 1;
    // The count fields of the list, not the vectors' own counts, decide how many indices are
    // visited.
    pointCount_ = list->AnzPunktDefekte;
    columnCount_ = list->AnzSpaltenDefekte;
    rowCount_ = list->AnzZeilenDefekte;
    pointList_ = list->PunktDefektListe;
    columnList_ = list->SpaltenDefektListe;
    rowList_ = list->ZeilenDefektListe;
    // Corrections are written straight into the image, so the column pass can read points already
    // repaired, and the row pass both points and columns.
    for (int i = 0; i < pointCount_; ++i)
        PunktdefektKorrektur(i);
    for (int i = 0; i < columnCount_; ++i)
        SpaltendefektKorrektur(i);
    for (int i = 0; i < rowCount_; ++i)
        ZeilendefektKorrektur(i);
    return 1;
}

// The estimate with the smaller variation; a tie takes the column estimate.
int BlemishKorrektur2::PunktdefektKorrektur(int i) {
    if (!pixels_ || !pointList_)
        return 0;
    const PunktDefekt& d = (*pointList_)[i];
    // Widened before subtracting so that extreme coordinates cannot overflow int. With offset 100,
    // list row 120 is image row 20.
    const long long r = (long long)d.row - rowOffset_, c = (long long)d.col - columnOffset_;
    if (r < 0 || r >= rows_ || c < 0 || c >= columns_)
        return 0;
    uint16_t* p = pixels_ + r * columns_ + c;
    // The third and fourth arguments are the position along the line and the line's length: column
    // and width for step 1, row and height for step columns_.
    const auto h = colourDifference(p, 1, int(c), columns_);
    const auto v = colourDifference(p, columns_, int(r), rows_);
    if (h.valid && (!v.valid || h.variation < v.variation))
        *p = limitPixel(h.value, MinGrauwert, MaxGrauwert);
    else if (v.valid)
        *p = limitPixel(v.value, MinGrauwert, MaxGrauwert);
    // Also reached when neither direction gave a valid estimate; the pixel then keeps its value.
    return 1;
}

// Rows firstRow..lastRow (already inside the image) of one column, each from its own row.
void BlemishKorrektur2::correctColumnRun(int c, long long firstRow, long long lastRow) noexcept {
    uint16_t* p = pixels_ + firstRow * columns_ + c;
    for (long long r = firstRow; r <= lastRow; ++r, p += columns_) {
        kern::prefetchAhead(p, r, rows_, columns_, 3);
        // Step 1 stays within the row, so the defective pixels above and below in the same column
        // are not used.
        const auto e = colourDifference(p, 1, c, columns_);
        if (e.valid)
            *p = limitPixel(e.value, MinGrauwert, MaxGrauwert);
    }
}

int BlemishKorrektur2::SpaltendefektKorrektur(int i) {
    if (!pixels_ || !columnList_)
        return 0;
    const SpaltenDefekt& d = (*columnList_)[i];
    const long long c = (long long)d.col - columnOffset_;
    const long long r0 = (long long)d.firstRow - rowOffset_, r1 = (long long)d.lastRow - rowOffset_;
    if (c < 0 || c >= columns_ || r1 < 0 || r0 >= rows_)
        return 0;
    // A run partly outside is clipped: rows -5..3 become 0..3. The check above has already dropped
    // runs wholly outside, which keeps the start pointer inside the image.
    correctColumnRun(int(c), std::max(r0, 0LL), std::min(r1, (long long)rows_ - 1));
    return 1;
}

int BlemishKorrektur2::ZeilendefektKorrektur(int i) {
    if (!pixels_ || !rowList_)
        return 0;
    const ZeilenDefekt& d = (*rowList_)[i];
    const long long r = (long long)d.row - rowOffset_;
    const long long c0 = (long long)d.firstCol - columnOffset_, c1 = (long long)d.lastCol - columnOffset_;
    if (r < 0 || r >= rows_ || c1 < 0 || c0 >= columns_)
        return 0;
    const long long first = std::max(c0, 0LL), last = std::min(c1, (long long)columns_ - 1);
    uint16_t* p = pixels_ + r * columns_ + first;
    for (long long c = first; c <= last; ++c, ++p) {
        // Estimated down the column, because the neighbours within the row belong to the same
        // defect.
        const auto e = colourDifference(p, columns_, int(r), rows_);
        if (e.valid)
            *p = limitPixel(e.value, MinGrauwert, MaxGrauwert);
    }
    return 1;
}

int BlemishKorrektur2::BinningKorrektur(CI2Matrix* image, SpaltenDefektVektor* columns, int factor) {
    return BinningKorrektur(image, columns, factor, factor);
}

// A factor below 1 binds nothing to correct (it would divide by zero).
int BlemishKorrektur2::BinningKorrektur(CI2Matrix* image, SpaltenDefektVektor* columns, int columnFactor,
                                        int rowFactor) {
    list_ = nullptr;
    pointCount_ = rowCount_ = 0;
    columnList_ = columns;
    columnCount_ = columns ? columns->count() : 0;
    // Both outcomes return 0, so the caller cannot read success from the result.
    if (!bindImage(image) || !columns || columnFactor < 1 || rowFactor < 1)
        return 0;
    for (int i = 0; i < columnCount_; ++i)
        SpaltendefektKorrektur2(i, columnFactor, rowFactor);
    return 0;
}

int BlemishKorrektur2::SpaltendefektKorrektur2(int i, int factor) {
    return SpaltendefektKorrektur2(i, factor, factor);
}

// Column c of the full image lies on binned column c / f when f divides it; the run grows by one binned row at each
// end, since a binned row mixes the defective rows with their neighbours.
int BlemishKorrektur2::SpaltendefektKorrektur2(int i, int columnFactor, int rowFactor) {
    if (!pixels_ || !columnList_ || columnFactor < 1 || rowFactor < 1)
        return 0;
    const SpaltenDefekt& d = (*columnList_)[i];
    const long long c = (long long)d.col - columnOffset_;
    // With offset 0 and factor 4, column 12 goes to binned column 3, while column 13 is skipped.
    if (c % columnFactor != 0)
        return 0;
    const long long cb = c / columnFactor;
    // With factor 4, rows 10..21 give 10 / 4 - 1 = 1 and 21 / 4 + 1 = 6, so binned rows 1..6 are
    // corrected. The widening can step outside the image, hence the clipping below.
    const long long r0 = ((long long)d.firstRow - rowOffset_) / rowFactor - 1;
    const long long r1 = ((long long)d.lastRow - rowOffset_) / rowFactor + 1;
    if (cb < 0 || cb >= columns_ || r1 < 0 || r0 >= rows_)
        return 0;
    correctColumnRun(int(cb), std::max(r0, 0LL), std::min(r1, (long long)rows_ - 1));
    return 1;
}
