// Defect correction of the processing interface: the raw-image corrections by id, the correction of the whole
// frame with its four border strips on mirrored work images, and the column corrections of binned images.

#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <climits>

using namespace dlx::ifc;
namespace ids = dlx::ids;

using I1 = TolunInterpolationsInterface1;

namespace {

// Every correction object takes its defect list's coordinates minus these offsets as image coordinates.
constexpr int kRowOffset = 0, kColumnOffset = 1;
// The correction's strips: width 20 whatever the method, so the margin is 2 x 20 + 2.
constexpr int kCorrectionBorder = 20;
// The block id through which the strips read and write the offsets.
constexpr int kStripBlock = 503;

// Shifts the row and column offsets of the correction block for one strip and puts them back on every way out,
// so no correction object keeps a strip's offsets after a thrown int.
class CorrectionOffsetShift {
public:
    CorrectionOffsetShift(TolunInterpolationsInterface1& iface, int rows, int columns) : iface_(iface) {
        iface_.GetParameter(kStripBlock, ints_, doubles_);
        savedRow_ = ints_[kRowOffset];
        savedColumn_ = ints_[kColumnOffset];
        ints_[kRowOffset] = Shifted(savedRow_, rows);
        ints_[kColumnOffset] = Shifted(savedColumn_, columns);
        iface_.SetParameter(kStripBlock, ints_, doubles_);
    }
    ~CorrectionOffsetShift() {
        ints_[kRowOffset] = savedRow_;
        ints_[kColumnOffset] = savedColumn_;
        iface_.SetParameter(kStripBlock, ints_, doubles_);
    }
    CorrectionOffsetShift(const CorrectionOffsetShift&) = delete;
    CorrectionOffsetShift& operator=(const CorrectionOffsetShift&) = delete;

private:
    // Offsets stay ints; a shift past their range saturates (such a strip lies outside every list anyway).
    static int Shifted(int offset, int by) noexcept {
        const long long v = static_cast<long long>(offset) + by;
        return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
    }
    TolunInterpolationsInterface1& iface_;
    int ints_[kBlockInts] = {};
    double doubles_[kBlockDoubles] = {};
    int savedRow_ = 0, savedColumn_ = 0;
};

// The double columns, clusters and cluster smoothing that follow the points, columns and rows.
template <class DoubleColumns>
void CorrectTheRest(DoubleColumns& ds, BlemishClusterKorrektur3& clusters, BlemishClusterGlaettung2& smoothing,
                    CI2Matrix* image, CBlemishPixel2* list) {
    ds.Korrektur(image, list);
    clusters.Korrektur(image, list);
    smoothing.Glaettung(image, list);
}

} // namespace

// clang-format off
const I1::CorrectionRow I1::kCorrectionRows[] = {
    {503, "BlemishKorrektur2",
     [](I1& s, CI2Matrix* image, CBlemishPixel2* list) { return s.korrektur2_.Korrektur(image, list); }},
    {505, "BlemishKorrektur003, BlemishDSKorrektur000, BlemishClusterKorrektur3, BlemishClusterGlaettung2",
     [](I1& s, CI2Matrix* image, CBlemishPixel2* list) {
         s.korrektur003_.Korrektur(image, list);
         CorrectTheRest(s.dsKorrektur000_, s.clusterKorrektur3_, s.clusterGlaettung2_, image, list);
         return 0; }},
    {509, "BlemishKorrektur007, BlemishDSKorrektur004, BlemishClusterKorrektur3, BlemishClusterGlaettung2",
     [](I1& s, CI2Matrix* image, CBlemishPixel2* list) {
         s.korrektur007_.Korrektur(image, list);
         CorrectTheRest(s.dsKorrektur004_, s.clusterKorrektur3_, s.clusterGlaettung2_, image, list);
         return 0; }},
    {0, nullptr, nullptr},
};
const I1::CorrectionRow I1::kCorrectionDefault = {
    0, "BlemishKorrektur2, BlemishDSKorrektur000, BlemishClusterKorrektur3, BlemishClusterGlaettung2",
    [](I1& s, CI2Matrix* image, CBlemishPixel2* list) {
        s.korrektur2_.Korrektur(image, list);
        CorrectTheRest(s.dsKorrektur000_, s.clusterKorrektur3_, s.clusterGlaettung2_, image, list);
        return 0; }};
// clang-format on

// Points, columns and rows only; the id is not used. Returns 0.
int I1::BlemishKorrektur(int, CI2Matrix* image, CBlemishPixel* list) {
    if (!image || !list)
        return 0;
    lastRan_ = "BlemishKorrektur2";
    korrektur2_.Korrektur(image, list);
    return 0;
}

// The older list with clusters: 504, 505 and 509 correct points, columns, rows, then clusters and their smoothing;
// other ids points, columns and rows alone. Returns 0.
int I1::BlemishKorrektur(int id, CI2Matrix* image, CBlemishPixel1* list) {
    if (!image || !list)
        return 0;
    switch (id) {
    case ids::kDefectCorrect:
        lastRan_ = "BlemishKorrektur2, BlemishClusterKorrektur3, BlemishClusterGlaettung2";
        korrektur2_.Korrektur(image, list);
        break;
    case 505:
        lastRan_ = "BlemishKorrektur003, BlemishClusterKorrektur3, BlemishClusterGlaettung2";
        korrektur003_.Korrektur(image, list);
        break;
    case ids::kDefectCorrectFine:
        lastRan_ = "BlemishKorrektur007, BlemishClusterKorrektur3, BlemishClusterGlaettung2";
        korrektur007_.Korrektur(image, list);
        break;
    default:
        lastRan_ = "BlemishKorrektur2";
        korrektur2_.Korrektur(image, list);
        return 0;
    }
    clusterKorrektur3_.Korrektur(image, list);
    clusterGlaettung2_.Glaettung(image, list);
    return 0;
}

// The correction of every frame with a defect list: the whole image, then its four border strips. Returns 0,
// or the int thrown inside (the image is then partly corrected).
int I1::BlemishKorrektur(int id, CI2Matrix* image, CBlemishPixel2* list) {
    return CatchInt([&] {
        stepTable_->Reset();
        stepTable_->AddEintrag(0, "Start");
        BlemishKorrekturMitRand(id, image, list);
        return 0;
    });
}

// The core correction of the table, in place. Returns 0; thrown ints pass.
int I1::BlemishKorrekturOhneRand(int id, CI2Matrix* image, CBlemishPixel2* list) {
    if (!image || !list)
        return 0;
    const CorrectionRow* row = &kCorrectionDefault;
    for (const CorrectionRow* r = kCorrectionRows; r->run; ++r)
        if (r->id == id) {
            row = r;
            break;
        }
    lastRan_ = row->ran;
    row->run(*this, image, list);
    return 0;
}

// Core correction, then always the four strips. Returns the bottom strip's result; thrown ints pass.
int I1::BlemishKorrekturMitRand(int id, CI2Matrix* image, CBlemishPixel2* list) {
    BlemishKorrekturOhneRand(id, image, list);
    stepTable_->AddEintrag(1, "Kernbereich");
    BlemishKorrekturRand(kSideLeft, id, image, list);
    stepTable_->AddEintrag(2, "Linker Rand");
    BlemishKorrekturRand(kSideRight, id, image, list);
    stepTable_->AddEintrag(3, "Rechter Rand");
    BlemishKorrekturRand(kSideTop, id, image, list);
    stepTable_->AddEintrag(4, "Oberer Rand");
    const int result = BlemishKorrekturRand(kSideBottom, id, image, list);
    stepTable_->AddEintrag(5, "Unterer Rand");
    return result;
}

// One strip of width 20, corrected on a mirrored work image with the correction block's offsets shifted onto it,
// and copied back into the image. Returns the core correction's result (0); 8 for an empty image; thrown ints
// (2 when the work image cannot be had) pass, with the offsets put back.
int I1::BlemishKorrekturRand(int side, int id, CI2Matrix* image, CBlemishPixel2* list) {
    if (!image || !list || image->empty())
        return dlx::kErrSizeMismatch;
    CBereich_Offset whole;
    whole.Init(0, 0, image->columns - 1, image->rows - 1);
    whole.phase = 1;
    RandBereiche000 split(image, &whole);
    split.SetRand(kCorrectionBorder);
    CBereich_Offset source, target, work;
    StripRects(split, side, source, target);
    if (!StripWorkArea(source, work))
        return dlx::kErrSizeMismatch;
    CI2Matrix* plane = defectStripWork_.Plane(side, 0, work.lastRow + 1, work.lastColumn + 1);
    if (split.CreateBrcAlgRandCopy(&source, image, plane) != 1)
        return dlx::kErrSizeMismatch;
    int result = 0;
    {
        const CorrectionOffsetShift shift(*this, source.firstRow, source.firstColumn);
        result = BlemishKorrekturOhneRand(id, plane, list);
        split.CopyBrc(&target, plane, image);
    }
    return result;
}

// Column defects of a binned image with BlemishKorrektur2 (every id alike); with the binning shift, a column mode
// of 1 raises its column offset by a - 1 for the call. Returns 0, or the int thrown inside.
int I1::ColumnCorrection(int, int a, int b, CI2Matrix* image, CBlemishPixel2* list, bool binningShift) {
    return CatchInt([&] {
        stepTable_->Reset();
        stepTable_->AddEintrag(0, "Start");
        if (image && list) {
            int ints[kBlockInts] = {};
            double doubles[kBlockDoubles] = {};
            korrektur2_.GetParameter(ints, doubles);
            const int saved[2] = {ints[kRowOffset], ints[kColumnOffset]};
            const bool shift = binningShift && BinningInts()[kBinningColumnMode - kBinningSettingsFirst] == 1;
            if (shift) {
                const long long raised = static_cast<long long>(saved[1]) + a - 1;
                ints[kColumnOffset] = raised > INT_MAX ? INT_MAX : (raised < INT_MIN ? INT_MIN : int(raised));
                korrektur2_.SetParameter(ints, doubles);
            }
            struct Restore {
                BlemishKorrektur2& k;
                int* ints;
                double* doubles;
                const int* saved;
                bool active;
                ~Restore() {
                    if (!active)
                        return;
                    ints[kRowOffset] = saved[0];
                    ints[kColumnOffset] = saved[1];
                    k.SetParameter(ints, doubles);
                }
            } restore{korrektur2_, ints, doubles, saved, binningShift};
            lastRan_ = "BlemishKorrektur2";
            korrektur2_.BinningKorrektur(image, list->SpaltenDefektListe, a, b);
        }
        stepTable_->AddEintrag(1, "Spaltenkorrektur");
        return 0;
    });
}

int I1::BlemishKorrekturSpalte(int id, int a, int b, CI2Matrix* image, CBlemishPixel2* list) {
    return ColumnCorrection(id, a, b, image, list, false);
}

int I1::BlemishKorrekturSpalte2(int id, int a, int b, CI2Matrix* image, CBlemishPixel2* list) {
    return ColumnCorrection(id, a, b, image, list, true);
}
