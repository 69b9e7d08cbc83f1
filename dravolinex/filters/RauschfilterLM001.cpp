/*
 * Blends like its base class but smooths the weight once more before use, so a lone outlier in the
 * difference no longer decides for its pixel by itself. FilterA2 therefore needs a weight plane
 * besides the work plane, and it must run before FilterB2, which reads the weight left in
 * weightA_. The entry points check shapes, call Start and run the steps; a thrown integer goes
 * through Fail and becomes the return value.
 */
#include "dravolinex/filters/RauschfilterLM001.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FarbEbenen.h"
#include "dravolinex/foundation/ImageFunctions.h"

int RauschfilterLM001::ParameterExit() {
    return RauschfilterLM000::ParameterExit();
}

void RauschfilterLM001::ReleaseWorkPlanes() noexcept {
    // Fail reaches this override through the virtual call, so a run that breaks off frees work4_
    // along with the base planes.
    work4_.Release();
    RauschfilterLM000::ReleaseWorkPlanes();
}

int RauschfilterLM001::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    // FilterA2 and FilterB2 take five steps each, one more than in the base: 1 + 5 + 1 + 10 + 1.
    return 18;
}

int RauschfilterLM001::GetMaxSendCount0(CBereich_Offset*, CI2Matrix*) {
    return 5;
}

int RauschfilterLM001::FilterA2(CI2Matrix* in, CI2Matrix* out, CI2Matrix* weight, CI2Matrix* work, int T, int m1,
                                int r1, int m2, int r2) {
    TPFilter(m1, r1, in, work);
    UpdateUeberwachung("TP1", m1, r1);
    TPFilter(m2, r2, work, out);
    UpdateUeberwachung("TP2", m2, r2);
    BildDifferenzAbsolut(out, work);
    UpdateUeberwachung("BildDifferenzAbsolut", 0, 0);
    // A lone weight of 90 among zeros, averaged over nine pixels, becomes 10; with T 64 that pixel
    // now moves mostly to the low-pass value instead of keeping its input.
    TPFilter(m2, r2, work, weight);
    UpdateUeberwachung("TP2W", m2, r2);
    WichtungsFilterA(in, out, weight, T);
    // FilterB2 later compares the smoothed weight, not the raw difference in work, so work may be
    // reused at once.
    weightA_ = weight;
    UpdateUeberwachung("WichtungsFilterA", T, 0);
    return 0;
}

int RauschfilterLM001::FilterB2(CI2Matrix* in, CI2Matrix* out, CI2Matrix* weightB, CI2Matrix* work, int T1, int T2,
                                int m3, int r3, int m4, int r4) {
    TPFilter(m3, r3, in, work);
    UpdateUeberwachung("TP3", m3, r3);
    TPFilter(m4, r4, work, out);
    UpdateUeberwachung("TP4", m4, r4);
    BildDifferenzAbsolut(out, work);
    UpdateUeberwachung("BildDifferenzAbsolut", 0, 0);
    TPFilter(m4, r4, work, weightB);
    UpdateUeberwachung("TP4W", m4, r4);
    WichtungsFilterB(in, out, weightA_, T1, weightB, T2);
    UpdateUeberwachung("WichtungsFilterB", T1, T2);
    return 0;
}

int RauschfilterLM001::Filterung(CI2Matrix* in, CI2Matrix* out) {
    if (!SameShapes({in, out}))
        return dlx::kErrSizeMismatch;
    try {
        Start(in);
        outputPlane1_ = out;
        PrepareWorkPlane(work1_, in->rows, in->columns);
        PrepareWorkPlane(work4_, in->rows, in->columns);
        FilterA2(in, out, work1_.get(), work4_.get(), threshold_, lowPass_[0], lowPass_[1], lowPass_[2],
                 lowPass_[3]);
        ParameterExit();
        return 0;
    } catch (int e) {
        return Fail(e);
    }
}

int RauschfilterLM001::Filterung(CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* oR, CI2Matrix* oG,
                                 CI2Matrix* oB) {
    if (!SameShapes({R, G, B, oR, oG, oB}))
        return dlx::kErrSizeMismatch;
    try {
        Start(R);
        inputPlane2_ = G, inputPlane3_ = B, outputPlane1_ = oR, outputPlane2_ = oG, outputPlane3_ = oB;
        FarbDifferenzenPur(&area_, R, G, B, maximum_);
        UpdateUeberwachung("FarbDifferenzenPur", maximum_, 0);
        PrepareWorkPlane(work1_, R->rows, R->columns);
        // Outputs still waiting for their result act as weight planes, so work1_ is the one extra
        // plane this run needs.
        FilterA2(G, oG, oR, work1_.get(), threshold_, lowPass_[0], lowPass_[1], lowPass_[2], lowPass_[3]);
        // G is already filtered and oR is about to be overwritten, so the weight is parked in G
        // for both FilterB2 calls.
        SchnelleBildCopy(oR, G);
        weightA_ = G;
        UpdateUeberwachung("SchnelleBildCopy", 0, 0);
        FilterB2(R, oR, oB, work1_.get(), threshold_, SecondThreshold(threshold_, extraRed_), lowPass_[4],
                 lowPass_[5], lowPass_[6], lowPass_[7]);
        FilterB2(B, oB, R, work1_.get(), threshold_, SecondThreshold(threshold_, extraBlue_), lowPass_[8],
                 lowPass_[9], lowPass_[10], lowPass_[11]);
        FarbSummenPurMitGrenze(&area_, oR, oG, oB, maximum_);
        UpdateUeberwachung("FarbSummenPur", maximum_, 0);
        ParameterExit();
        return 0;
    } catch (int e) {
        return Fail(e);
    }
}

int RauschfilterLM001::FilterungBayermask(CI2Matrix* in, CI2Matrix* out) {
    if (!SameShapes({in, out}))
        return dlx::kErrSizeMismatch;
    try {
        Start(in);
        outputPlane1_ = out;
        const int rows = in->rows / 2, cols = in->columns / 2;
        PrepareWorkPlane(work1_, rows, cols);
        PrepareWorkPlane(work4_, rows, cols);
        PrepareWorkPlane(work2_, rows, cols);
        PrepareWorkPlane(work3_, rows, cols);
        for (int k = 0; k < 4; ++k) {
            ExtractFarbeAusBayermatrix(k, in, work2_.get());
            // work1_ takes the weight and work4_ the intermediates; both are overwritten for the
            // next cell.
            FilterA2(work2_.get(), work3_.get(), work1_.get(), work4_.get(), CellThreshold(k), lowPass_[0],
                     lowPass_[1], lowPass_[2], lowPass_[3]);
            CopyFarbeInBayermatrix(k, work3_.get(), out);
        }
        ParameterExit();
        return 0;
    } catch (int e) {
        return Fail(e);
    }
}
