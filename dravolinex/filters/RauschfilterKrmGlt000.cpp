/*
 * Smooths colour images, single planes and Bayer mosaics by running a curvature filter repeatedly
 * over each plane. Each Filterung form checks the shapes, calls Start to set the region and the
 * progress steps, and leaves the smoothing to Passes. Passes calls the virtual Glaettung, so a
 * derived class changes the filter without touching the run. Region, monitor and step state are
 * members shared by these methods, and a thrown integer becomes the return value.
 */
#include "dravolinex/filters/RauschfilterKrmGlt000.h"

#include "dravolinex/filters/CKrmGltFilter000.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FarbEbenen.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <algorithm>

// A null block leaves the counts as they are; any other block must reach at least index 33.
int RauschfilterKrmGlt000::SetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    AnzGlaettungGruen = ints[31];
    AnzGlaettungRot = ints[32];
    AnzGlaettungBlau = ints[33];
    return 1;
}

int RauschfilterKrmGlt000::GetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    ints[31] = AnzGlaettungGruen;
    ints[32] = AnzGlaettungRot;
    ints[33] = AnzGlaettungBlau;
    return 1;
}

int RauschfilterKrmGlt001::SetParameter(int* ints, double* doubles) {
    RauschfilterKrmGlt000::SetParameter(ints, doubles);
    if (ints)
        KrmOffset = ints[34];
    return 1;
}

int RauschfilterKrmGlt001::GetParameter(int* ints, double* doubles) {
    RauschfilterKrmGlt000::GetParameter(ints, doubles);
    if (ints)
        ints[34] = KrmOffset;
    return 1;
}

int RauschfilterKrmGlt000::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    monitor_ = monitor;
    return 1;
}

int RauschfilterKrmGlt000::SetZeitTabelle(CTimeTable* table) {
    timeTable_ = table;
    return 1;
}

int RauschfilterKrmGlt000::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    return 2 + std::max(AnzGlaettungGruen, 1) + std::max(AnzGlaettungRot, 1) + std::max(AnzGlaettungBlau, 1);
}

int RauschfilterKrmGlt000::GetMaxSendCount0(CBereich_Offset*, CI2Matrix*) {
    return std::max(AnzGlaettungRot, 1);
}

int RauschfilterKrmGlt000::Glaettung(CBereich* region, CI2Matrix* from, CI2Matrix* to) {
    CKrmGltFilter002().Glaettung(region, from, to);
    return 0;
}

int RauschfilterKrmGlt000::Glaettung(CI2Matrix* from, CI2Matrix* to) {
    CKrmGltFilter002().Glaettung(from, to);
    return 0;
}

int RauschfilterKrmGlt001::Glaettung(CBereich* region, CI2Matrix* from, CI2Matrix* to) {
    // The filter is built anew for each pass, so a changed KrmOffset takes effect with the next
    // pass.
    CKrmGltFilter006(KrmOffset).Glaettung(region, from, to);
    return 0;
}

int RauschfilterKrmGlt001::Glaettung(CI2Matrix* from, CI2Matrix* to) {
    CKrmGltFilter006(KrmOffset).Glaettung(from, to);
    return 0;
}

int RauschfilterKrmGlt002::Glaettung(CBereich* region, CI2Matrix* from, CI2Matrix* to) {
    CKrmGltFilter008(KrmOffset).Glaettung(region, from, to);
    return 0;
}

int RauschfilterKrmGlt002::Glaettung(CI2Matrix* from, CI2Matrix* to) {
    CKrmGltFilter008(KrmOffset).Glaettung(from, to);
    return 0;
}

int RauschfilterKrmGlt000::UpdateZeitTabelle(const char* text) {
    // The last row is inclusive and the region starts at row 0, so adding 1 gives the row count.
    // The region must therefore be set before the first entry.
    const int rows = region_.lastRow + 1;
    steps_.Entry(text, rows, rows);
    return 1;
}

int RauschfilterKrmGlt000::UpdateUeberwachung(const char* text, int a, int b) {
    if (timeTable_) {
        char label[dlx::FilterSteps::kLabelLength];
        UpdateZeitTabelle(dlx::FilterSteps::Label(label, text, a, b));
    }
    // Runs with or without a timing table. It comes last because a cancel throws here, and the
    // finished step is then already in the table.
    steps_.Progress();
    return 0;
}

void RauschfilterKrmGlt000::SetRegion(const CI2Matrix* plane) noexcept {
    region_.firstRow = 0;
    region_.firstColumn = 0;
    region_.lastRow = plane->rows - 1;
    region_.lastColumn = plane->columns - 1;
}

int RauschfilterKrmGlt000::ParameterInitUndCheck() {
    // Reads the stored input plane, so Start has to assign it before this call.
    SetRegion(input_[0]);
    return 0;
}

int RauschfilterKrmGlt000::ParameterExit() {
    return 0;
}

void RauschfilterKrmGlt000::ReleaseWorkPlanes() noexcept {
    work1_.Release();
    work2_.Release();
}

void RauschfilterKrmGlt000::PrepareWorkPlanes(int rows, int columns) {
    work1_.Ensure(rows, columns);
    work2_.Ensure(rows, columns);
}

bool RauschfilterKrmGlt000::SameShapes(std::initializer_list<const CI2Matrix*> planes) noexcept {
    // The list must not be empty. A null first plane is still caught, because the loop tests that
    // same pointer before sameSize dereferences it.
    const CI2Matrix* first = *planes.begin();
    for (const CI2Matrix* p : planes)
        if (!p || !p->data || p->rows <= 0 || p->columns <= 0 || !p->sameSize(*first))
            return false;
    return true;
}

void RauschfilterKrmGlt000::Start(CI2Matrix* in1) {
    input_[0] = in1;
    steps_.Begin(monitor_, timeTable_);
    // The region is taken first so that the start entry names this run's rows.
    ParameterInitUndCheck();
    if (timeTable_)
        UpdateZeitTabelle("Start Filterung");
}

// Each pair of passes goes there and back and leaves its result in from. For n = 3 the leftover
// pass carries it into to; for n = 2 nothing is left over, so the copy does. A zero or negative n
// skips the loop and only copies. Both planes must be distinct, and from loses its content from
// the second pass on.
void RauschfilterKrmGlt000::Passes(int n, CI2Matrix* from, CI2Matrix* to, const char* label, const char* copyLabel) {
    const int pairs = n / 2;
    for (int k = 0; k < pairs; ++k) {
        Glaettung(&region_, from, to);
        UpdateUeberwachung(label, 0, 0);
        Glaettung(&region_, to, from);
        UpdateUeberwachung(label, 0, 0);
    }
    if (n - 2 * pairs > 0) {
        Glaettung(&region_, from, to);
        UpdateUeberwachung(label, 0, 0);
    } else {
        SchnelleBildCopy(from, to);
        UpdateUeberwachung(copyLabel, 0, 0);
    }
}

int RauschfilterKrmGlt000::Filterung(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR, CI2Matrix* outG,
                                     CI2Matrix* outB) {
    if (!SameShapes({inR, inG, inB, outR, outG, outB}))
        return dlx::kErrSizeMismatch;
    try {
        Start(inR);
        input_[1] = inG;
        input_[2] = inB;
        output_[0] = outR;
        output_[1] = outG;
        output_[2] = outB;
        // Works on the input planes themselves, so the red and blue passes below smooth
        // differences instead of colours.
        FarbDifferenzenPur(&region_, inR, inG, inB, maximum_);
        UpdateUeberwachung("FarbDifferenzenPur", maximum_, 0);
        Passes(AnzGlaettungGruen, inG, outG, "KrmGltFilter_Gruen", "SchnelleBildCopy");
        Passes(AnzGlaettungRot, inR, outR, "KrmGltFilter_Rot", "SchnelleBildCopy_Rot");
        Passes(AnzGlaettungBlau, inB, outB, "KrmGltFilter_Blau", "SchnelleBildCopy_Blau");
        // Needs all three smoothed planes, because red and blue are rebuilt from their differences
        // and the smoothed green in outG.
        FarbSummenPurMitGrenze(&region_, outR, outG, outB, maximum_);
        UpdateUeberwachung("FarbSummenPurMitGrenze", maximum_, 0);
        ParameterExit();
        return 0;
    } catch (int e) {
        // Frees the quarter planes even if this form did not use them. ParameterExit is not run on
        // this path, and exceptions other than int pass through to the caller.
        ReleaseWorkPlanes();
        return e;
    }
}

int RauschfilterKrmGlt000::Filterung(CI2Matrix* in, CI2Matrix* out) {
    if (!SameShapes({in, out}))
        return dlx::kErrSizeMismatch;
    try {
        Start(in);
        output_[0] = out;
        Passes(AnzGlaettungRot, in, out, "KrmGltFilter_Rot", "SchnelleBildCopy_Rot");
        ParameterExit();
        return 0;
    } catch (int e) {
        ReleaseWorkPlanes();
        return e;
    }
}

int RauschfilterKrmGlt000::FilterungBayermask(CI2Matrix* in, CI2Matrix* out) {
    if (!SameShapes({in, out}))
        return dlx::kErrSizeMismatch;
    try {
        Start(in);
        output_[0] = out;
        // Integer halves drop an odd last row or column: a 5 x 7 mosaic gives quarter planes of 2
        // x 3.
        const int rows = in->rows / 2, columns = in->columns / 2;
        if (rows > 0 && columns > 0) { // otherwise the mosaic holds no whole cell
            PrepareWorkPlanes(rows, columns);
            // Start set the region to the whole mosaic. Passes hands region_ to the filter, so it
            // must shrink to the quarter plane before the first pass.
            SetRegion(work1_.get());
            for (int k = 0; k < 4; ++k) {
                // Refills the first quarter plane for every cell position, so the passes may use
                // it as work space while the mosaic itself stays unchanged.
                ExtractFarbeAusBayermatrix(k, in, work1_.get());
                Passes(AnzGlaettungRot, work1_.get(), work2_.get(), "KrmGltFilter_Rot", "SchnelleBildCopy_Rot");
                CopyFarbeInBayermatrix(k, work2_.get(), out);
            }
        }
        ParameterExit();
        return 0;
    } catch (int e) {
        ReleaseWorkPlanes();
        return e;
    }
}
