/*
 * Sorts marked pixels into points, row runs, columns, double columns and clusters by rewriting one
 * byte per pixel in a bordered mark matrix. run() sets up the matrix, has the caller's step fill
 * it with marks and then calls Sortierung(), which fixes the order of the passes. A direction pass
 * turns marks into neighbour codes, later passes claim pixels for a defect by adding 128, and the
 * cluster pass takes what is left. The order matters because the passes read the byte values left
 * by earlier ones. columnFlags_ carries the columns worth walking from the direction passes to the
 * column passes.
 */
#include "dravolinex/defects/BlemishClusterSuche4.h"

#include "dravolinex/defects/BlemishClusterSucheKernels.h"
#include "dravolinex/foundation/Errors.h"

#include <algorithm>
#include <climits>
#include <typeinfo>

using namespace dlx::defects::cluster;

namespace {

// Border of the mark matrix: the correlation length, at least the one row and column the column walks look
// beyond the image, and never more than that needs (the direction tests stop at the image edge).
constexpr int kMaxPadding = 64;

// Added to a pixel's byte when a defect claims it. The codes defined below stay under 128, so the
// sum still fits a byte and the old code can be recognised: 27 becomes 155, 29 becomes 157, 31
// becomes 159.
constexpr uint8_t kConsumed = 128;
// Sums from the direction pass. 31 = 1+2+4+8+16 has no neighbour in the four directions; 29 lacks
// the 2, so its neighbours are horizontal only; 27 lacks the 4, so they are vertical only.
constexpr uint8_t kPoint = 31, kRowPiece = 29, kColumnPiece = 27;
// Both lie above 31, so a half cannot be confused with a direction code.
constexpr uint8_t kLeftHalf = 33, kRightHalf = 65;

// An interval below 1 counts as 1, which avoids a division by zero. The quotient is capped before
// the cast, so a huge image cannot wrap to a negative count.
int suche4UnitsOf(long long n, int interval) {
    const long long q = n / (interval < 1 ? 1 : interval);
    return q > INT_MAX ? INT_MAX : static_cast<int>(q);
}

} // namespace

// The 8 is a starting value; ParameterInitUndCheck() replaces it with the list's
// KorrelationsLaenge on a run.
BlemishClusterSuche4::BlemishClusterSuche4(AblaufUeberwachung* m) : BlemishClusterSuche3(m) {
    correlationLength = 8;
    SetClusterKrlLen();
}

// The factor 2 stands for two passes sharing one interval. With a = 1000, b = 2000 and intervals
// of 10000, the sorting passes give 400 + 200 + 400 + 200 = 1200 units, and the marking units come
// on top. A pass added to Sortierung() has to be added here too.
int BlemishClusterSuche4::GetMaxSendCount(int a, int b) {
    const long long n = (long long)a * b;
    const long long u = (long long)suche4UnitsOf(n, markingInterval) + 2LL * suche4UnitsOf(n, directionInterval) +
                        suche4UnitsOf(n, pointRowInterval) + 2LL * suche4UnitsOf(n, columnInterval) +
                        suche4UnitsOf(n, sortClusterInterval);
    return u > INT_MAX ? INT_MAX : static_cast<int>(u);
}

int BlemishClusterSuche4::ParameterInitUndCheck() {
    // An image without data or with a size of zero or less is treated as 0 x 0, so the passes find
    // nothing to walk, while the list still receives the image's own dimensions.
    const bool usable = image_->data && image_->rows > 0 && image_->columns > 0;
    rows_ = usable ? image_->rows : 0;
    columns_ = usable ? image_->columns : 0;
    firstRow_ = firstColumn_ = 0;
    processedRows_ = rows_;
    processedColumns_ = columns_;
    // A negative length counts as 0. The border stays within 1 to 64: length 0 gives 1, 8 gives 8,
    // 100 gives 64. The column walk reads row rows_ and the double-column walk may read column -1,
    // which this border provides.
    correlationLength = std::max(list_->KorrelationsLaenge, 0);
    const int pad = std::clamp(correlationLength, 1, kMaxPadding);
    rowOffset_ = columnOffset_ = pad;
    paddedRows_ = rows_ + 2 * pad;
    paddedColumns_ = columns_ + 2 * pad;
    markStride_ = paddedColumns_;
    regionCount_ = 0;
    list_->Reset();
    list_->Zeilenanzahl = image_->rows;
    list_->Spaltenanzahl = image_->columns;
    if (columns_ > INT_MAX - 2 * pad || rows_ > INT_MAX - 2 * pad)
        throw dlx::kErrNoMemory;
    marks_ = dlx::Plane8::Zeroed(paddedRows_, paddedColumns_);
    // The passes set flags but do not clear them, so those of the previous image have to be wiped
    // here.
    columnFlags_.assign(static_cast<size_t>(columns_) + 1, 0);
    return 1;
}

void BlemishClusterSuche4::milestone(const char* name) {
    timeTable_->AddMilestone(timeEntries_++, name, rows_, columns_, monitor ? monitor->pixelRemainder : 0,
                             monitor ? monitor->count : 0);
}

// Common frame of both entry points. mark() runs after the setup because it fills marks_, and
// before Sortierung(), which needs the marks complete. A null image or list returns -1 before the
// members are touched.
template <class Mark> int BlemishClusterSuche4::run(CI2Matrix* image, CBlemishPixel2* list, Mark mark) {
    if (!image || !list)
        return -1;
    timeTable_->Reset();
    timeEntries_ = 0;
    image_ = image;
    list_ = list;
    ParameterInitUndCheck();
    try {
        milestone("ParameterInitUndCheck");
        mark();
        Sortierung();
    } catch (...) {
        // A failure during marking or sorting also goes through ParameterExit() before the
        // exception reaches the caller.
        ParameterExit();
        throw;
    }
    ParameterExit();
    return 1;
}

int BlemishClusterSuche4::Suchen(CI2Matrix* image, CBlemishPixel2* list) {
    return run(image, list, [&] {
        markingPass(true, true);
        milestone("BlemishMarkierung");
    });
}

// Takes the marks from the given matrix instead of judging brightness; the classification
// afterwards is the same as in Suchen().
int BlemishClusterSuche4::Erzeugen(CI2Matrix* markImage, CBlemishPixel2* list) {
    return run(markImage, list, [&] {
        copyMarks(markImage, true);
        milestone("Markierung");
    });
}

// Halves are sought after points, rows and columns are claimed, because that pass skips the
// claimed codes. Clustering comes last, because it erases claimed pixels and treats the remaining
// marks as cluster material.
int BlemishClusterSuche4::Sortierung() {
    dlx::SetPixelsPerUnit(monitor, directionInterval);
    BlemishMarkierungRtgAll();
    milestone("BlemishMarkierungRtgAll");
    dlx::SetPixelsPerUnit(monitor, pointRowInterval);
    PunktZeilenSortierung();
    milestone("Punkt-Zeilen-Sort");
    dlx::SetPixelsPerUnit(monitor, columnInterval);
    SpaltenSortierung();
    milestone("Spalten-Sort");
    dlx::SetPixelsPerUnit(monitor, directionInterval);
    BlemishMarkierungRtgHalb();
    milestone("BlemishMarkierungRtgHalb");
    dlx::SetPixelsPerUnit(monitor, columnInterval);
    DoppelSpaltenSortierung();
    milestone("Doppelspalten-Sort");
    dlx::SetPixelsPerUnit(monitor, sortClusterInterval);
    ClusterSortierung();
    milestone("Cluster-Sort");
    // The row loop closes a region only once it lies far enough above the current row. With 100
    // rows and length 8, regions ending in rows 91 to 99 are still open here and have to be handed
    // over now.
    for (int i = 0; i < regionCount_; ++i)
        list_->ClusterDefektListe->AddClusterDefekt(&regions_[static_cast<size_t>(i)], marks_->data, paddedColumns_,
                                                    rowOffset_, columnOffset_);
    regionCount_ = 0;
    setListCounts();
    return 1;
}

// Length counts the pixel itself: length 3 tests k = 1 and 2, and a length of 1 or less tests
// nothing and returns 0.
int BlemishClusterSuche4::RtgTest(const unsigned char* p, ptrdiff_t step, int length, int plus, int minus) noexcept {
    const int up = std::min(length - 1, plus), down = std::min(length - 1, minus);
    for (int k = 1; k <= up; ++k)
        if (p[k * step])
            return 1;
    for (int k = 1; k <= down; ++k)
        if (p[-k * step])
            return 1;
    return 0;
}

// Farther marks are tested first, so 2 wins over a direct neighbour. The direct neighbour is
// tested whatever the length, as long as reach allows one step.
int BlemishClusterSuche4::RtgTest1(const unsigned char* p, ptrdiff_t step, int length, int reach) noexcept {
    const int far = std::min(length - 1, reach);
    for (int k = 2; k <= far; ++k)
        if (p[k * step])
            return 2;
    return reach >= 1 && p[step] ? 1 : 0;
}

// Compares the exact type, so a derived class gets false and its overrides of the virtual tests
// are called, unless it overrides this method as well.
bool BlemishClusterSuche4::ownDirectionTests() const noexcept {
    return typeid(*this) == typeid(BlemishClusterSuche4);
}

// Recovers row and column from the pointer, so p must be an image pixel of marks_. The step is
// split by comparing it with half the padded width: at width 100, step 99 gives dr = 1 and dc = 99
// - 100 = -1, which is down and to the left. A diagonal ends at the nearer of its two edges, hence
// the minimum.
void BlemishClusterSuche4::reachOf(const unsigned char* p, int step, int& forward, int& backward) const noexcept {
    const ptrdiff_t pc = paddedColumns_;
    const ptrdiff_t at = p - marks_->data;
    const int r = static_cast<int>(at / pc) - rowOffset_, c = static_cast<int>(at % pc) - columnOffset_;
    // step = dr x padded columns + dc with dr, dc in -1 .. 1
    const int dr = step > pc / 2 ? 1 : (step < -pc / 2 ? -1 : 0);
    const int dc = static_cast<int>(step - dr * pc);
    const int down = rows_ - 1 - r, up = r, right = columns_ - 1 - c, left = c;
    forward = backward = INT_MAX;
    if (dr > 0)
        forward = down, backward = up;
    else if (dr < 0)
        forward = up, backward = down;
    if (dc > 0)
        forward = std::min(forward, right), backward = std::min(backward, left);
    else if (dc < 0)
        forward = std::min(forward, left), backward = std::min(backward, right);
}

int BlemishClusterSuche4::RtgTest(unsigned char* p, int step, int length) {
    int forward, backward;
    reachOf(p, step, forward, backward);
    return RtgTest(p, step, length, forward, backward);
}

int BlemishClusterSuche4::RtgTest1(unsigned char* p, int step, int length) {
    int forward, backward;
    reachOf(p, step, forward, backward);
    return RtgTest1(p, step, length, forward);
}

int BlemishClusterSuche4::InitPointerMM() {
    passStart_ = markRow(0);
    passRows_ = rows_;
    return 1;
}

int BlemishClusterSuche4::InitPointerMM1() {
    passStart_ = markRow(0);
    // Leaves out the last correlationLength columns: 100 columns and length 8 cover columns 0 to
    // 91. Column pieces further right stay unclaimed and reach the cluster pass. If the length is
    // not below the column count, the column walks do nothing.
    passColumns_ = columns_ - correlationLength;
    return 1;
}

// Codes: 1 + 2 (no horizontal neighbour) + 4 (no vertical) + 8 (no anti-diagonal) + 16 (no diagonal).
int BlemishClusterSuche4::BlemishMarkierungRtgAll() {
    // The code overwrites the mark in place. Pixels tested later are not disturbed, since a coded
    // pixel stays non-zero and still counts as a neighbour. The sums match the constants only if a
    // mark starts as 1.
    const DirectionLengths len = directionLengths;
    const ptrdiff_t pc = paddedColumns_;
    const bool own = ownDirectionTests();
    const int ipc = static_cast<int>(pc);
    InitPointerMM();
    for (int r = 0; r < std::min(passRows_, rows_); ++r) {
        uint8_t* row = passStart_ + r * pc;
        const int up = r, down = rows_ - 1 - r;
        for (int c = nextNonZero(row, 0, columns_); c < columns_; c = nextNonZero(row, c + 1, columns_)) {
            uint8_t* p = row + c;
            const int left = c, right = columns_ - 1 - c;
            int code = *p;
            // The class itself uses the static tests with reaches known from the loop; a subclass
            // goes through the virtual ones, which derive the same reaches from the pointer.
            if (own) {
                if (!RtgTest(p, 1, len.horizontal, right, left))
                    code += 2;
                if (!RtgTest(p, pc, len.vertical, down, up))
                    code += 4;
                if (!RtgTest(p, pc - 1, len.antiDiagonal, std::min(down, left), std::min(up, right)))
                    code += 8;
                if (!RtgTest(p, pc + 1, len.diagonal, std::min(down, right), std::min(up, left)))
                    code += 16;
            } else {
                code += RtgTest(p, 1, len.horizontal) ? 0 : 2;
                code += RtgTest(p, ipc, len.vertical) ? 0 : 4;
                code += RtgTest(p, ipc - 1, len.antiDiagonal) ? 0 : 8;
                code += RtgTest(p, ipc + 1, len.diagonal) ? 0 : 16;
            }
            *p = static_cast<uint8_t>(code);
            // Lets SpaltenSortierung() skip columns in which no walk could start.
            if (code == kColumnPiece)
                columnFlags_[static_cast<size_t>(c)] = 1;
        }
        dlx::ReportPixels(monitor, columns_);
    }
    return 1;
}

int BlemishClusterSuche4::PunktZeilenSortierung() {
    PunktDefektVektor& points = *list_->PunktDefektListe;
    ZeilenDefektVektor& rowRuns = *list_->ZeilenDefektListe;
    InitPointerMM();
    for (int r = 0; r < std::min(passRows_, rows_); ++r) {
        uint8_t* row = passStart_ + r * static_cast<ptrdiff_t>(paddedColumns_);
        for (int c = nextNonZero(row, 0, columns_); c < columns_; c = nextNonZero(row, c + 1, columns_)) {
            if (row[c] == kPoint) {
                points.AddPunktDefekt(r, c);
                row[c] += kConsumed;
            } else if (row[c] == kRowPiece) {
                const int first = c;
                // Only directly adjacent row pieces join. Pieces at columns 5, 6 and 7 leave c at
                // 8 and are listed as 5 to 7.
                while (c < columns_ && row[c] == kRowPiece)
                    row[c++] += kConsumed;
                rowRuns.AddZeilenDefekt(r, first, c - 1);
                // Steps back because the loop resumes at c + 1; otherwise the pixel that ended the
                // run would be skipped.
                --c;
            }
        }
        dlx::ReportPixels(monitor, columns_);
    }
    return 1;
}

// Columns in order, rows top to bottom; a run of column pieces is walked two rows at a time, so one empty pixel
// between two pieces is bridged (and consumed as 128). Columns without a column piece are passed over: the walk
// starts only at one and touches only its own column.
int BlemishClusterSuche4::SpaltenSortierung() {
    SpaltenDefektVektor& runs = *list_->SpaltenDefektListe;
    const ptrdiff_t pc = paddedColumns_;
    InitPointerMM1();
    const int lastColumn = std::min(passColumns_, columns_); // exclusive
    for (int c = 0; c < lastColumn; ++c) {
        if (columnFlags_[static_cast<size_t>(c)]) {
            uint8_t* top = passStart_ + c; // row r is top[r * pc]; row rows_ is the border
            auto at = [&](int r) -> uint8_t& { return top[r * pc]; };
            for (int r = 0; r < rows_; ++r) {
                if (at(r) != kColumnPiece)
                    continue;
                const int r0 = r;
                // Pieces in rows 5 and 6 show the walk: 5 is claimed, 6 and 7 merge to 27, so 6 is
                // claimed and p moves to 7. Row 7 is empty and becomes 128, rows 8 and 9 merge to
                // 0, and the walk ends with q = 9.
                int p = r, q;
                for (;;) {
                    if (p > rows_ - 1) {
                        q = p;
                        break;
                    }
                    at(p) += kConsumed;
                    const int p1 = p + 1;
                    if (p1 > rows_ - 1) {
                        q = p1;
                        break;
                    }
                    // Merged before p1 is claimed, since the added 128 would spoil the comparison.
                    // A piece next to an empty pixel, in either order, gives 27. For the last
                    // image row, p1 + 1 is the empty border row.
                    const int both = at(p1) | at(p1 + 1);
                    at(p1) += kConsumed;
                    if (both == kColumnPiece) {
                        p = p1 + 1;
                        continue;
                    }
                    q = p1 + 1;
                    break;
                }
                const int b = q - 1;
                int last;
                // The last pixel was claimed on trial. If it was a column piece it belongs to the
                // run; otherwise its old value is restored, so a pixel with another code stays
                // available to later passes. In the example row 8 returns to 0 and row 7 is then
                // dropped, leaving 5 to 6.
                if (at(b) == kConsumed + kColumnPiece) {
                    last = b;
                } else {
                    at(b) -= kConsumed;
                    last = b - 1;
                }
                // A walk that stepped onto an empty pixel and ended after it would list that good pixel.
                if (last > r0 && at(last) == kConsumed) {
                    at(last) = 0;
                    --last;
                }
                runs.AddSpaltenDefekt(c, r0, last);
                r = last; // the scan goes on at the row after the run
            }
        }
        dlx::ReportPixels(monitor, rows_);
    }
    return 1;
}

// A half: a direct neighbour on one side (same row, upper or lower diagonal) and no other mark within the lengths
// on either side. 33 is a left half, 65 a right half.
int BlemishClusterSuche4::BlemishMarkierungRtgHalb() {
    const DirectionLengths len = directionLengths;
    const ptrdiff_t pc = paddedColumns_;
    const bool own = ownDirectionTests();
    const int ipc = static_cast<int>(pc);
    InitPointerMM();
    for (int r = 0; r < std::min(passRows_, rows_); ++r) {
        uint8_t* row = passStart_ + r * pc;
        const int up = r, down = rows_ - 1 - r;
        for (int c = nextNonZero(row, 0, columns_); c < columns_; c = nextNonZero(row, c + 1, columns_)) {
            uint8_t* p = row + c;
            // Claimed column pieces, row pieces and points keep their values, so they are not
            // assigned a second time.
            if (*p == 155 || *p == 157 || *p == 159)
                continue;
            const int left = c, right = columns_ - 1 - c;
            int l, rt;
            if (own) {
                // OR keeps the strongest finding: the result is 1 only if there is a direct
                // neighbour and no farther mark in the three directions of that side. Vertical
                // neighbours are not tested, as a half normally has them above and below.
                l = RtgTest1(p, -1, len.horizontal, left) | RtgTest1(p, pc - 1, len.antiDiagonal, std::min(down, left)) |
                    RtgTest1(p, -pc - 1, len.diagonal, std::min(up, left));
                rt = RtgTest1(p, 1, len.horizontal, right) |
                     RtgTest1(p, 1 - pc, len.antiDiagonal, std::min(up, right)) |
                     RtgTest1(p, pc + 1, len.diagonal, std::min(down, right));
            } else {
                l = RtgTest1(p, -1, len.horizontal) | RtgTest1(p, ipc - 1, len.antiDiagonal) |
                    RtgTest1(p, -ipc - 1, len.diagonal);
                rt = RtgTest1(p, 1, len.horizontal) | RtgTest1(p, 1 - ipc, len.antiDiagonal) |
                     RtgTest1(p, ipc + 1, len.diagonal);
            }
            // In a clean pair of adjacent columns, the left pixel has l = 0 and rt = 1 and becomes
            // 33, and the right pixel becomes 65.
            if (l == 0 && rt == 1)
                *p = kLeftHalf;
            else if (l == 1 && rt == 0)
                *p = kRightHalf;
            else
                continue;
            // Replaces a 1 from the first direction pass, and DoppelSpaltenSortierung() visits
            // only columns holding a 2.
            columnFlags_[static_cast<size_t>(c)] = 2;
        }
        dlx::ReportPixels(monitor, columns_);
    }
    return 1;
}

int BlemishClusterSuche4::DoppelSpaltenSortierung() {
    DoppelSpaltenDefektVektor& doubles = *list_->DoppelSpaltenDefektListe;
    const ptrdiff_t pc = paddedColumns_;
    InitPointerMM1();
    const int lastColumn = std::min(passColumns_, columns_);
    for (int c = 0; c < lastColumn; ++c) {
        if (columnFlags_[static_cast<size_t>(c)] == 2) {
            uint8_t* top = passStart_ + c;
            auto at = [&](int r, int dx) -> uint8_t& { return top[r * pc + dx]; };
            for (int r = 0; r < rows_;) {
                const uint8_t v = at(r, 0);
                int dl; // the pair is (c + dl, c + dl + 1)
                // A run may start with one half missing, but not next to a pixel with another code
                // or a claimed one. Claimed halves read 161 or 193, so a pair found from its left
                // column is not found again from its right one.
                if (v == kLeftHalf && (at(r, 1) == 0 || at(r, 1) == kRightHalf))
                    dl = 0;
                else if (v == kRightHalf && (at(r, -1) == 0 || at(r, -1) == kLeftHalf))
                    dl = -1;
                else {
                    ++r;
                    continue;
                }
                const int r0 = r;
                at(r, dl) += kConsumed;
                at(r, dl + 1) += kConsumed;
                for (++r; r < rows_; ++r) {
                    uint8_t& a = at(r, dl);
                    uint8_t& b = at(r, dl + 1);
                    // The run goes on while at least one half is present. Rows holding 33|65, 33|0
                    // and 0|0 give a run of two rows. The row that ends it is left unclaimed and
                    // is examined again by the outer loop.
                    if (!((a == kLeftHalf || a == 0) && (b == kRightHalf || b == 0) && (a | b)))
                        break;
                    a += kConsumed;
                    b += kConsumed;
                }
                doubles.AddSpaltenDefekt(c + dl, r0, r - 1);
            }
        }
        dlx::ReportPixels(monitor, rows_);
    }
    return 1;
}

int BlemishClusterSuche4::BlemishClusterung(int r) {
    const int L = correlationLength;
    const uint8_t* m = marks_->data;
    const ptrdiff_t stride = markStride_;
    const int y = r + rowOffset_;
    uint8_t* row = marks_->data + y * stride + columnOffset_;
    for (int c = nextNonZero(row, 0, columns_); c < columns_; c = nextNonZero(row, c + 1, columns_)) {
        // Pixels claimed by earlier passes are erased before they can start or extend a region.
        // This row is cleaned before regions ending above it are handed over with the matrix.
        if (row[c] >= kConsumed) {
            row[c] = 0;
            continue;
        }
        const int x = c + columnOffset_;
        growRegions(regions_.data(), regionCount_, matches_.data(), y, x,
                    [&](const CBereich& g) { return regionTest(g, y, x, L, m, stride) != 0; });
    }
    return 1;
}

int BlemishClusterSuche4::ClusterungBereichAussortierung(int r) {
    // lastRow counts rows of the bordered matrix, hence the offset. With offset 8, length 8 and r
    // = 20 the limit is 20, so regions ending before image row 12 are closed.
    const long long limit = (long long)r + rowOffset_ - correlationLength;
    for (int i = 0; i < regionCount_;) {
        const CBereich& g = regions_[static_cast<size_t>(i)];
        if (g.lastRow < limit) {
            list_->ClusterDefektListe->AddClusterDefekt(&g, marks_->data, paddedColumns_, rowOffset_, columnOffset_);
            // i does not advance: the loop relies on this call to shorten the list and leave an
            // untested region at i. g refers to that slot, so it has to be handed over first.
            ClusterungBereichReinigung(i);
        } else {
            ++i;
        }
    }
    return 1;
}

int BlemishClusterSuche4::ClusterSortierung() {
    for (int r = 0; r < rows_; ++r) {
        // The row's marks go in first, so a region they extend is not closed in the same step.
        BlemishClusterung(r);
        ClusterungBereichAussortierung(r);
        dlx::ReportPixels(monitor, columns_);
    }
    return 1;
}
