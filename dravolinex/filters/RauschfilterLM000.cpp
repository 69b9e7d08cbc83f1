/*
 * Reduces noise by mixing a pixel with a twice smoothed copy of itself, where the difference
 * between the two smoothings decides how much of the original survives. An entry point checks
 * shapes, calls Start and runs FilterA; in the three-plane form FilterB follows and reads the
 * weight plane that FilterA left in weightA_, so that order is fixed. Steps report through
 * UpdateUeberwachung, and an integer thrown on the way ends in the entry point's catch, where Fail
 * frees the buffers and returns it.
 */
#include "dravolinex/filters/RauschfilterLM000.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FarbEbenen.h"
#include "dravolinex/foundation/FilterKernels.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/SafeMath.h"

#include <cmath>

namespace {

bool sameShape(const CI2Matrix* a, const CI2Matrix* b) noexcept {
    return a && b && a->sameSize(*b);
}

// floor((o w + lp (T - w)) / T) where w < T, else o. The value lies between o and lp and the numerator below
// T * 65536, so the exact multiplier division applies.
void blendRow(const uint16_t* __restrict o, uint16_t* __restrict lp, const uint16_t* __restrict w, size_t n,
              uint32_t T, const dlx::kern::Divider& div) {
    if (div.fast) {
        const uint64_t m = div.m;
        const unsigned k = div.k;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t wi = w[i];
            // Where wi exceeds T the unsigned T - wi wraps and num is meaningless, but the select
            // below then takes o[i]. Example: o 1000, lp 900, w 32, T 128 gives (32000 + 86400) /
            // 128 = 925.
            const uint64_t num = uint64_t{o[i]} * wi + uint64_t{lp[i]} * (T - wi);
            lp[i] = wi < T ? static_cast<uint16_t>((num * m) >> k) : o[i];
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            const uint32_t wi = w[i];
            lp[i] = wi < T ? static_cast<uint16_t>((uint64_t{o[i]} * wi + uint64_t{lp[i]} * (T - wi)) / T) : o[i];
        }
    }
}

} // namespace

RauschfilterLM000::RauschfilterLM000() noexcept {
    box_.KeepBuffers(true);
    gauss_.KeepBuffers(true);
}

int RauschfilterLM000::SetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    // Groups of method, radius, method, radius: entries 0 to 3 serve FilterA, 4 to 7 the R plane
    // and 8 to 11 the B plane.
    for (int i = 0; i < 12; ++i)
        lowPass_[i] = ints[4 + i];
    threshold_ = ints[16];
    extraRed_ = ints[17];
    extraBlue_ = ints[18];
    return 1;
}

int RauschfilterLM000::GetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    for (int i = 0; i < 12; ++i)
        ints[4 + i] = lowPass_[i];
    ints[16] = threshold_;
    ints[17] = extraRed_;
    ints[18] = extraBlue_;
    return 1;
}

int RauschfilterLM000::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    monitor_ = monitor;
    return 1;
}

int RauschfilterLM000::SetZeitTabelle(CTimeTable* table) {
    timeTable_ = table;
    return 1;
}

int RauschfilterLM000::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    // Differences 1, FilterA 4, weight copy 1, two FilterB calls 8, sums 1. A step added to the
    // three-plane run has to be added here.
    return 15;
}

int RauschfilterLM000::GetMaxSendCount0(CBereich_Offset*, CI2Matrix*) {
    return 4;
}

int RauschfilterLM000::UpdateZeitTabelle(const char* text) {
    const int rows = area_.lastRow - area_.firstRow + 1;
    steps_.Entry(text, rows, rows);
    return 1;
}

int RauschfilterLM000::UpdateUeberwachung(const char* text, int a, int b) {
    if (timeTable_) {
        char label[dlx::FilterSteps::kLabelLength];
        UpdateZeitTabelle(dlx::FilterSteps::Label(label, text, a, b));
    }
    steps_.Progress();
    return 0;
}

int RauschfilterLM000::ParameterInitUndCheck() {
    area_.firstRow = 0;
    area_.firstColumn = 0;
    area_.lastRow = inputPlane1_->rows - 1;
    area_.lastColumn = inputPlane1_->columns - 1;
    return 0;
}

int RauschfilterLM000::ParameterExit() {
    return 0;
}

void RauschfilterLM000::ReleaseWorkPlanes() noexcept {
    box_.ReleaseBuffers();
    gauss_.ReleaseBuffers();
    work1_.Release();
    work2_.Release();
    work3_.Release();
}

int RauschfilterLM000::Fail(int code) noexcept {
    ReleaseWorkPlanes();
    return code;
}

void RauschfilterLM000::Start(CI2Matrix* in1) {
    // Must precede ParameterInitUndCheck, which takes the area from inputPlane1_.
    inputPlane1_ = in1;
    steps_.Begin(monitor_, timeTable_);
    // The area is taken first so that the start entry names this run's rows.
    ParameterInitUndCheck();
    if (timeTable_)
        UpdateZeitTabelle("Start Filterung");
}

// Thresholds come from the caller's block: their length may pass the int range, which saturates.
int RauschfilterLM000::SecondThreshold(int T, int extra) noexcept {
    // The thresholds combine as a root of summed squares, computed in double so the squares cannot
    // overflow int: 128 and 128 give about 181.
    return dlx::SaturateToInt(std::sqrt(double(T) * T + double(extra) * extra));
}

int RauschfilterLM000::CellThreshold(int k) const noexcept {
    // Cells 0 and 3 take the extra thresholds directly, not combined through SecondThreshold as in
    // the three-plane run; cells 1 and 2 take the base one.
    return k == 0 ? extraRed_ : (k == 3 ? extraBlue_ : threshold_);
}

void RauschfilterLM000::PrepareWorkPlane(dlx::Plane16& plane, int rows, int columns) {
    // A 100 x 200 buffer serves as 200 x 100 by changing the counts alone, since both hold 20000
    // pixels. Old pixels stay in place, so a work plane must be written before it is read.
    if (plane && rows > 0 && columns > 0 &&
        static_cast<long long>(plane->rows) * plane->columns == static_cast<long long>(rows) * columns) {
        plane->rows = rows;
        plane->columns = columns;
        return;
    }
    plane.Ensure(rows, columns);
}

bool RauschfilterLM000::SameShapes(std::initializer_list<const CI2Matrix*> planes) noexcept {
    // The list must not be empty. The loop tests this first plane itself before comparing others,
    // so an unusable one is rejected before it serves as reference.
    const CI2Matrix* first = *planes.begin();
    for (const CI2Matrix* p : planes)
        if (!dlx::Usable(p) || !p->sameSize(*first))
            return false;
    return true;
}

int RauschfilterLM000::TPFilter(int method, int radius, CI2Matrix* src, CI2Matrix* dst) {
    if (radius <= 0) {
        // With radius 0 in both low-passes the difference is 0 everywhere and the filter hands the
        // input through unchanged.
        if (!dlx::Usable(src) || !dlx::Usable(dst) || !src->sameSize(*dst))
            throw dlx::kErrSizeMismatch;
        SchnelleBildCopy(src, dst);
        return 0;
    }
    if (method == 1) {
        // GaussMittelung reports by return code; turning it into a throw carries the failure past
        // FilterA or FilterB to the entry point's catch.
        const int rc = gauss_.GaussMittelung(radius, src, dst);
        if (rc == -1)
            throw dlx::kErrSizeMismatch;
        if (rc < 0)
            throw dlx::kErrRefusedRadius;
        return 0;
    }
    box_.KastenMittelung(radius, src, dst);
    return 0;
}

int RauschfilterLM000::WichtungsFilterA(CI2Matrix* in, CI2Matrix* lp, CI2Matrix* w, int T) {
    if (!dlx::Usable(in) || !sameShape(in, lp))
        return 1;
    if (!sameShape(in, w) || !w->data)
        return 2;
    if (T <= 0) { // no weight lies below T
        SchnelleBildCopy(in, lp);
        return 0;
    }
    const dlx::kern::Divider div(static_cast<uint64_t>(T));
    blendRow(in->data, lp->data, w->data, in->pixelCount(), static_cast<uint32_t>(T), div);
    return 0;
}

int RauschfilterLM000::WichtungsFilterB(CI2Matrix* in, CI2Matrix* lp, CI2Matrix* wA, int T1, CI2Matrix* wB,
                                        int T2) {
    if (!dlx::Usable(in) || !sameShape(in, lp))
        return 1;
    if (!sameShape(in, wA) || !sameShape(in, wB) || !wA->data || !wB->data)
        return 2;
    const size_t n = in->pixelCount();
    const uint16_t* __restrict o = in->data;
    const uint16_t* __restrict a = wA->data;
    const uint16_t* __restrict b = wB->data;
    uint16_t* __restrict l = lp->data;
    const int64_t t1 = T1, t2 = T2;
    for (size_t i = 0; i < n; ++i) {
        const int64_t ai = a[i], bi = b[i], oi = o[i], li = l[i];
        // A negative threshold also lands here, as weights are at least 0; beyond this test both
        // thresholds are 0 or more.
        if (ai > t1 || bi > t2) {
            l[i] = o[i];
        } else if (t2 * ai < t1 * bi) {
            // Cross products compare a / t1 with b / t2 without rounding or dividing by zero. With
            // a 32, t1 128, b 90, t2 181, 5792 < 11520 picks a: o 1000 and l 900 give 925.
            l[i] = static_cast<uint16_t>((oi * ai + li * (t1 - ai)) / t1); // t1 > 0 here
        } else if (t2 > 0) {
            l[i] = static_cast<uint16_t>((oi * bi + li * (t2 - bi)) / t2);
        } else {
            l[i] = o[i]; // both thresholds 0 and both weights 0: no room to blend, and no division by zero
        }
    }
    return 0;
}

int RauschfilterLM000::FilterA(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T, int m1, int r1, int m2,
                               int r2) {
    TPFilter(m1, r1, in, work);
    UpdateUeberwachung("TP1", m1, r1);
    TPFilter(m2, r2, work, out);
    UpdateUeberwachung("TP2", m2, r2);
    BildDifferenzAbsolut(out, work);
    UpdateUeberwachung("BildDifferenzAbsolut", 0, 0);
    WichtungsFilterA(in, out, work, T);
    // The pointer is borrowed: the plane has to stay unchanged until the FilterB calls that read
    // it are done.
    weightA_ = work;
    UpdateUeberwachung("WichtungsFilterA", T, 0);
    return 0;
}

// Relies on weightA_ from an earlier FilterA, and work must be a different plane, since the first
// low-pass overwrites it.
int RauschfilterLM000::FilterB(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T1, int T2, int m3, int r3,
                               int m4, int r4) {
    TPFilter(m3, r3, in, work);
    UpdateUeberwachung("TP3", m3, r3);
    TPFilter(m4, r4, work, out);
    UpdateUeberwachung("TP4", m4, r4);
    BildDifferenzAbsolut(out, work);
    UpdateUeberwachung("BildDifferenzAbsolut", 0, 0);
    WichtungsFilterB(in, out, weightA_, T1, work, T2);
    UpdateUeberwachung("WichtungsFilterB", T1, T2);
    return 0;
}

int RauschfilterLM000::Filterung(CI2Matrix* in, CI2Matrix* out) {
    if (!SameShapes({in, out}))
        return dlx::kErrSizeMismatch;
    try {
        Start(in);
        outputPlane1_ = out;
        PrepareWorkPlane(work1_, in->rows, in->columns);
        FilterA(in, out, work1_.get(), threshold_, lowPass_[0], lowPass_[1], lowPass_[2], lowPass_[3]);
        ParameterExit();
        return 0;
    } catch (int e) {
        return Fail(e);
    }
}

int RauschfilterLM000::Filterung(CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* oR, CI2Matrix* oG,
                                 CI2Matrix* oB) {
    if (!SameShapes({R, G, B, oR, oG, oB}))
        return dlx::kErrSizeMismatch;
    try {
        Start(R);
        inputPlane2_ = G;
        inputPlane3_ = B;
        outputPlane1_ = oR;
        outputPlane2_ = oG;
        outputPlane3_ = oB;
        FarbDifferenzenPur(&area_, R, G, B, maximum_);
        UpdateUeberwachung("FarbDifferenzenPur", maximum_, 0);
        // oR does not hold a result yet, so it serves as work plane and ends up with the weight.
        FilterA(G, oG, oR, threshold_, lowPass_[0], lowPass_[1], lowPass_[2], lowPass_[3]);
        // G has been filtered into oG and is free; the weight moves there because the next FilterB
        // writes its result to oR.
        SchnelleBildCopy(oR, G);
        weightA_ = G;
        UpdateUeberwachung("SchnelleBildCopy", 0, 0);
        FilterB(R, oR, oB, threshold_, SecondThreshold(threshold_, extraRed_), lowPass_[4], lowPass_[5],
                lowPass_[6], lowPass_[7]);
        // R is finished by now, so its pixels give way to this weight; G still carries weight A.
        FilterB(B, oB, R, threshold_, SecondThreshold(threshold_, extraBlue_), lowPass_[8], lowPass_[9],
                lowPass_[10], lowPass_[11]);
        FarbSummenPurMitGrenze(&area_, oR, oG, oB, maximum_);
        UpdateUeberwachung("FarbSummenPur", maximum_, 0);
        ParameterExit();
        return 0;
    } catch (int e) {
        return Fail(e);
    }
}

int RauschfilterLM000::FilterungBayermask(CI2Matrix* in, CI2Matrix* out) {
    if (!SameShapes({in, out}))
        return dlx::kErrSizeMismatch;
    try {
        Start(in);
        outputPlane1_ = out;
        // Halving drops an odd remainder: a 101 x 75 mosaic gives cell planes of 50 x 37.
        const int rows = in->rows / 2, cols = in->columns / 2;
        PrepareWorkPlane(work1_, rows, cols);
        PrepareWorkPlane(work2_, rows, cols);
        PrepareWorkPlane(work3_, rows, cols);
        for (int k = 0; k < 4; ++k) {
            ExtractFarbeAusBayermatrix(k, in, work2_.get());
            FilterA(work2_.get(), work3_.get(), work1_.get(), CellThreshold(k), lowPass_[0], lowPass_[1],
                    lowPass_[2], lowPass_[3]);
            CopyFarbeInBayermatrix(k, work3_.get(), out);
        }
        ParameterExit();
        return 0;
    } catch (int e) {
        return Fail(e);
    }
}
