/*
 * Smooths planes by a chosen number of curvature steps, swapping between source and target. Each
 * Filterung form checks the shapes, calls Start to set the area and open the step reports, and
 * hands its planes to Repeated. Colour runs split into green and two differences first and are
 * summed again from the outputs. A thrown integer ends the run, releases the work planes and
 * becomes the return value.
 */
#include "dravolinex/filters/RauschfilterLM200.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FarbEbenen.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <initializer_list>

namespace {

bool sameShapes(std::initializer_list<const CI2Matrix*> planes) noexcept {
    const CI2Matrix* first = *planes.begin();
    // The first plane is itself tested for null in the first turn, before the reference to it is
    // used. The list must not be empty.
    for (const CI2Matrix* p : planes)
        if (!p || p->empty() || !p->sameSize(*first))
            return false;
    return true;
}

} // namespace

// The array must reach at least index 13. Counts are taken unchecked, since Repeated treats zero
// and negative values as a plain copy.
int RauschfilterLM200::SetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    countGreen_ = ints[5];
    countRed_ = ints[9];
    countBlue_ = ints[13];
    return 1;
}

int RauschfilterLM200::GetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    ints[5] = countGreen_;
    ints[9] = countRed_;
    ints[13] = countBlue_;
    return 1;
}

// Only the pointer is kept and nothing here frees it, so the monitor must outlive the runs that
// use it.
int RauschfilterLM200::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    monitor_ = monitor;
    return 1;
}

int RauschfilterLM200::SetZeitTabelle(CTimeTable* table) {
    timeTable_ = table;
    return 1;
}

int RauschfilterLM200::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    return 2 + StepsOf(countGreen_) + StepsOf(countRed_) + StepsOf(countBlue_);
}

int RauschfilterLM200::GetMaxSendCount0(CBereich_Offset*, CI2Matrix*) {
    return StepsOf(countRed_);
}

int RauschfilterLM200::UpdateZeitTabelle(const char* text) {
    // The bounds are inclusive: a plane of 480 rows has lastRow 479 and gives 480 again.
    const int rows = area_.lastRow - area_.firstRow + 1;
    steps_.Entry(text, rows, rows);
    return 1;
}

int RauschfilterLM200::UpdateUeberwachung(const char* text, int a, int b) {
    if (timeTable_) {
        char label[dlx::FilterSteps::kLabelLength];
        UpdateZeitTabelle(dlx::FilterSteps::Label(label, text, a, b));
    }
    // Comes after the table entry, so a step at which the monitor cancels is still recorded.
    steps_.Progress();
    return 0;
}

int RauschfilterLM200::ParameterInitUndCheck() {
    area_.Init(0, 0, inputPlane1_->columns - 1, inputPlane1_->rows - 1);
    return 0;
}

int RauschfilterLM200::ParameterExit() {
    return 0;
}

void RauschfilterLM200::ReleaseWorkPlanes() noexcept {
    work1_.Release();
    work2_.Release();
}

// The order matters: ParameterInitUndCheck reads inputPlane1_, and the first table entry needs
// both the opened steps_ and the area.
void RauschfilterLM200::Start(CI2Matrix* in1) {
    inputPlane1_ = in1;
    steps_.Begin(monitor_, timeTable_);
    ParameterInitUndCheck();
    if (timeTable_)
        UpdateZeitTabelle("Start Filterung");
}

// With n = 3 the data goes P to Q, Q to P, P to Q. With n = 4 two round trips end in P, and a copy
// brings the result to Q. From n = 2 on, P is overwritten.
void RauschfilterLM200::Repeated(CI2Matrix* P, CI2Matrix* Q, int n, const char* text, const char* copyText) {
    for (int k = 0; k < n / 2; ++k) {
        smoothing_.Glaettung(P, Q);
        UpdateUeberwachung(text, 0, 0);
        smoothing_.Glaettung(Q, P);
        UpdateUeberwachung(text, 0, 0);
    }
    // A negative odd n leaves remainder -1, not 1, and so correctly falls to the copy.
    if (n % 2 == 1) {
        smoothing_.Glaettung(P, Q);
        UpdateUeberwachung(text, 0, 0);
    } else {
        SchnelleBildCopy(P, Q);
        UpdateUeberwachung(copyText, 0, 0);
    }
}

int RauschfilterLM200::Filterung(CI2Matrix* in, CI2Matrix* out) {
    if (!sameShapes({in, out}))
        return dlx::kErrSizeMismatch;
    try {
        Start(in);
        outputPlane1_ = out;
        Repeated(in, out, countRed_, "KrmGltFilter_Rot", "SchnelleBildCopy_Rot");
        ParameterExit();
        return 0;
    } catch (int e) {
        ReleaseWorkPlanes();
        return e;
    }
}

int RauschfilterLM200::Filterung(CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* oR, CI2Matrix* oG,
                                 CI2Matrix* oB) {
    if (!sameShapes({R, G, B, oR, oG, oB}))
        return dlx::kErrSizeMismatch;
    try {
        Start(R);
        inputPlane2_ = G, inputPlane3_ = B, outputPlane1_ = oR, outputPlane2_ = oG, outputPlane3_ = oB;
        FarbDifferenzenPur(&area_, R, G, B, maximum_);
        UpdateUeberwachung("FarbDifferenzenPur", maximum_, 0);
        Repeated(G, oG, countGreen_, "KrmGltFilter_Gruen", "SchnelleBildCopy");
        Repeated(R, oR, countRed_, "KrmGltFilter_Rot", "SchnelleBildCopy_Rot");
        Repeated(B, oB, countBlue_, "KrmGltFilter_Blau", "SchnelleBildCopy_Blau");
        // Reads the outputs only, which works for any count because Repeated fills its target even
        // when it does not smooth.
        FarbSummenPurMitGrenze(&area_, oR, oG, oB, maximum_);
        UpdateUeberwachung("FarbSummenPurMitGrenze", maximum_, 0);
        ParameterExit();
        return 0;
    } catch (int e) {
        ReleaseWorkPlanes();
        return e;
    }
}

int RauschfilterLM200::FilterungBayermask(CI2Matrix* in, CI2Matrix* out) {
    if (!sameShapes({in, out}))
        return dlx::kErrSizeMismatch;
    try {
        Start(in);
        outputPlane1_ = out;
        const int rows = in->rows / 2, cols = in->columns / 2;
        work1_.Ensure(rows, cols);
        work2_.Ensure(rows, cols);
        for (int k = 0; k < 4; ++k) {
            // Extracted afresh for each cell, since Repeated may have overwritten work1_; all four
            // cells use countRed_.
            ExtractFarbeAusBayermatrix(k, in, work1_.get());
            Repeated(work1_.get(), work2_.get(), countRed_, "KrmGltFilter_Rot", "SchnelleBildCopy_Rot");
            CopyFarbeInBayermatrix(k, work2_.get(), out);
        }
        ParameterExit();
        return 0;
    } catch (int e) {
        ReleaseWorkPlanes();
        return e;
    }
}
