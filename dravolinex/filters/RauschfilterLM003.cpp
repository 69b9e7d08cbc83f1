/*
 * Smooths noise in 16-bit images while keeping edges, in two row passes. A pass low-passes the
 * input, turns its smoothed local differences W into weights C, takes the weighted mean, blends
 * that with the input and writes the result transposed. The first result is loaded back as input,
 * so the second pass runs along the original columns and its transposition turns the picture
 * upright again. In colour, green goes first because its W is also the first weight of both colour
 * differences.
 */
#include "dravolinex/filters/RauschfilterLM003.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FarbEbenen.h"
#include "dravolinex/foundation/ImageFunctions.h"

// Names RauschfilterLM000 rather than the direct base, so anything RauschfilterLM002 might do in
// its own version is passed over.
int RauschfilterLM003::ParameterExit() {
    return RauschfilterLM000::ParameterExit();
}

void RauschfilterLM003::ReleaseWorkPlanes() noexcept {
    work6_.Release();
    work7_.Release();
    RauschfilterLM002::ReleaseWorkPlanes();
}

// Reports of a three-plane run: a pass has 10 for green, 1 for the copy and 10 for each colour
// difference, which makes 31. Two passes give 62; colour split, hand-over and colour sum add 3.
int RauschfilterLM003::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    return 65;
}

// One plane: 10 reports per pass and 1 for the hand-over between them.
int RauschfilterLM003::GetMaxSendCount0(CBereich_Offset*, CI2Matrix*) {
    return 21;
}

// A weight is at most T, so a window of 2r + 1 weights sums to at most T (2r + 1). With T = 1000,
// r = 32 gives 65000 and fits, while r = 33 gives 67000 and does not. The product is formed in
// long long because it can exceed int.
bool RauschfilterLM003::NormaliserFits(int T, int r) noexcept {
    // A threshold at or below 0 blends nothing, so its normaliser is never used.
    return T <= 0 || r <= 0 || static_cast<long long>(T) * (2LL * r + 1) <= 65535;
}

void RauschfilterLM003::CheckNormaliser(int T, int r) {
    if (!NormaliserFits(T, r))
        throw dlx::kErrRefusedRadius;
}

int RauschfilterLM003::SpiegelungHinR() {
    CopySpiegelung(outputPlane1_, inputPlane1_);
    // The work planes only need the new shape; a pass writes each of them before reading it.
    for (dlx::Plane16* p : {&work1_, &work4_, &work6_, &work7_})
        SpiegelungP(p->get());
    UpdateUeberwachung("SpiegelungHin", 0, 0);
    return 0;
}

int RauschfilterLM003::SpiegelungHinRGB() {
    CopySpiegelung(outputPlane1_, inputPlane1_);
    CopySpiegelung(outputPlane2_, inputPlane2_);
    CopySpiegelung(outputPlane3_, inputPlane3_);
    // work1_ is left out because the three-plane run borrows colour planes for W and does not
    // prepare it.
    for (dlx::Plane16* p : {&work4_, &work6_, &work7_})
        SpiegelungP(p->get());
    UpdateUeberwachung("SpiegelungHin", 0, 0);
    return 0;
}

int RauschfilterLM003::TPFilter2Z(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* C, CI2Matrix* N) {
    if (r <= 0) {
        // Without a window there is no mean to form, so C and N are neither read nor checked.
        if (!SameShapes({in, out}))
            throw dlx::kErrSizeMismatch;
        SchnelleBildCopy(in, out);
        return 0;
    }
    weightedMean_.ZeilenMittelung(r, in, out, N, C);
    return 0;
}

int RauschfilterLM003::TPFilter2S(int r, CI2Matrix* in, CI2Matrix* out, CI2Matrix* C, CI2Matrix* N) {
    if (r <= 0) {
        if (!SameShapes({in, out}))
            throw dlx::kErrSizeMismatch;
        SchnelleBildCopy(in, out);
        return 0;
    }
    weightedMean_.SpaltenMittelung(r, in, out, N, C);
    return 0;
}

int RauschfilterLM003::FilterA3Z(CI2Matrix* in, CI2Matrix* out, CI2Matrix* W, CI2Matrix* C, CI2Matrix* N,
                                 CI2Matrix* S, int T, int m1, int r1, int m2, int r2) {
    // Tested before the first write, since this method is public and can be called without the
    // test made by the Filterung forms.
    CheckNormaliser(T, r2);
    TPFilterZ(m1, r1, in, S);
    UpdateUeberwachung("TP1", m1, r1);
    TPFilterZ(m2, r2, S, out);
    UpdateUeberwachung("TP2", m2, r2);
    // Until the weighted mean, out is scratch: it holds the second low-pass of S, then its
    // absolute difference from S, which is smoothed once more into W.
    BildDifferenzAbsolut(S, out);
    UpdateUeberwachung("BildDifferenzAbsolut", 0, 0);
    TPFilterZ(m2, r2, out, W);
    UpdateUeberwachung("TP2W", m2, r2);
    // The blend still needs W, so the complement is taken on a copy. With T = 100, W = 30 gives
    // weight 70 and W = 120 gives 0.
    SchnelleBildCopy(W, C);
    GrauwertKomplement(T, C);
    UpdateUeberwachung("Komplement", T, T);
    // N must come from the same C and the same radius as the weighted mean that follows, or the
    // mean would be divided by the wrong sum.
    TPFilterZ(2, r2, C, N);
    UpdateUeberwachung("FilterNormierung", 2, r2);
    TPFilter2Z(r2, S, out, C, N);
    UpdateUeberwachung("FilterNormierung", r2, r2);
    // C is finished as a weight and now becomes the plane blended in place, which frees out for
    // the transposed result.
    SchnelleBildCopy(out, C);
    UpdateUeberwachung("SchnelleBildCopy", T, 0);
    WichtungsFilterA(in, C, W, T);
    UpdateUeberwachung("WichtungsFilterAT", T, 0);
    Spiegelung(C, out);
    UpdateUeberwachung("BildSpiegelung", T, 0);
    return 0;
}

// Follows FilterA3Z, but the weights come from T2 alone; T1 enters only the final blend, together
// with weightA_. The caller must therefore have pointed weightA_ at a plane lying the same way
// round as in.
int RauschfilterLM003::FilterB3Z(CI2Matrix* in, CI2Matrix* out, CI2Matrix* W, CI2Matrix* C, CI2Matrix* N,
                                 CI2Matrix* S, int T1, int T2, int m3, int r3, int m4, int r4) {
    CheckNormaliser(T2, r4);
    TPFilterZ(m3, r3, in, S);
    UpdateUeberwachung("TP3", m3, r3);
    TPFilterZ(m4, r4, S, out);
    UpdateUeberwachung("TP4", m4, r4);
    BildDifferenzAbsolut(S, out);
    UpdateUeberwachung("BildDifferenzAbsolut", 0, 0);
    TPFilterZ(m4, r4, out, W);
    UpdateUeberwachung("TP4W", m4, r4);
    SchnelleBildCopy(W, C);
    GrauwertKomplement(T2, C);
    UpdateUeberwachung("Komplement", T2, T2);
    TPFilterZ(2, r4, C, N);
    UpdateUeberwachung("FilterNormierung", 2, r4);
    TPFilter2Z(r4, S, out, C, N);
    UpdateUeberwachung("FilterNormierung", r4, r4);
    SchnelleBildCopy(out, C);
    UpdateUeberwachung("SchnelleBildCopy", T1, 0);
    WichtungsFilterB(in, C, weightA_, T1, W, T2);
    UpdateUeberwachung("WichtungsFilterBT", T1, T2);
    Spiegelung(C, out);
    UpdateUeberwachung("BildSpiegelung", T1, 0);
    return 0;
}

int RauschfilterLM003::Filterung(CI2Matrix* in, CI2Matrix* out) {
    if (!SameShapes({in, out}))
        return dlx::kErrSizeMismatch;
    if (!NormaliserFits(threshold_, lowPass_[3]))
        return dlx::kErrRefusedRadius;
    // Declared outside the try block, so it lives on until the catch block has finished.
    ShapeKeeper keep{in, out};
    try {
        Start(in);
        outputPlane1_ = out;
        for (dlx::Plane16* p : {&work1_, &work4_, &work6_, &work7_})
            PrepareWorkPlane(*p, in->rows, in->columns);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1)
                SpiegelungHinR();
            FilterA3Z(in, out, work1_.get(), work4_.get(), work6_.get(), work7_.get(), threshold_, lowPass_[0],
                      lowPass_[1], lowPass_[2], lowPass_[3]);
        }
        ParameterExit();
        return 0;
    } catch (int e) {
        return Fail(e);
    }
}

int RauschfilterLM003::Filterung(CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* oR, CI2Matrix* oG,
                                 CI2Matrix* oB) {
    if (!SameShapes({R, G, B, oR, oG, oB}))
        return dlx::kErrSizeMismatch;
    const int t2r = SecondThreshold(threshold_, extraRed_), t2b = SecondThreshold(threshold_, extraBlue_);
    if (!NormaliserFits(threshold_, lowPass_[3]) || !NormaliserFits(t2r, lowPass_[7]) ||
        !NormaliserFits(t2b, lowPass_[11]))
        return dlx::kErrRefusedRadius;
    ShapeKeeper keep{R, G, B, oR, oG, oB};
    try {
        Start(R);
        inputPlane2_ = G, inputPlane3_ = B, outputPlane1_ = oR, outputPlane2_ = oG, outputPlane3_ = oB;
        // The work planes come first, so that a failed allocation leaves the inputs untouched.
        for (dlx::Plane16* p : {&work4_, &work6_, &work7_})
            PrepareWorkPlane(*p, R->rows, R->columns);
        FarbDifferenzenPur(&area_, R, G, B, maximum_);
        UpdateUeberwachung("FarbDifferenzenPur", maximum_, 0);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1)
                SpiegelungHinRGB();
            FilterA3Z(G, oG, oR, work4_.get(), work6_.get(), work7_.get(), threshold_, lowPass_[0], lowPass_[1],
                      lowPass_[2], lowPass_[3]);
            // oR lent itself as W for green and is about to take the red result. The weights move
            // to G, whose samples are spent once oG is written, and stay there for both FilterB3Z
            // calls.
            SchnelleBildCopy(oR, G);
            weightA_ = G;
            UpdateUeberwachung("SchnelleBildCopy", 0, 0);
            FilterB3Z(R, oR, oB, work4_.get(), work6_.get(), work7_.get(), threshold_, t2r, lowPass_[4], lowPass_[5],
                      lowPass_[6], lowPass_[7]);
            // R is spent by now and serves as W; before the second pass the hand-over refills all
            // three inputs from the outputs.
            FilterB3Z(B, oB, R, work4_.get(), work6_.get(), work7_.get(), threshold_, t2b, lowPass_[8], lowPass_[9],
                      lowPass_[10], lowPass_[11]);
        }
        FarbSummenPurMitGrenze(&area_, oR, oG, oB, maximum_);
        UpdateUeberwachung("FarbSummenPur", maximum_, 0);
        ParameterExit();
        return 0;
    } catch (int e) {
        return Fail(e);
    }
}

int RauschfilterLM003::FilterungBayermask(CI2Matrix* in, CI2Matrix* out) {
    if (!SameShapes({in, out}))
        return dlx::kErrSizeMismatch;
    // All four cells are tested before any is filtered, so a refusal cannot leave out partly
    // written.
    for (int k = 0; k < 4; ++k)
        if (!NormaliserFits(CellThreshold(k), lowPass_[3]))
            return dlx::kErrRefusedRadius;
    try {
        Start(in);
        outputPlane1_ = out;
        const int rows = in->rows / 2, cols = in->columns / 2;
        for (int k = 0; k < 4; ++k) {
            // Prepared anew for each cell, because the hand-over of the previous cell left rows
            // and columns exchanged.
            for (dlx::Plane16* p : {&work1_, &work4_, &work6_, &work7_, &work2_, &work3_})
                PrepareWorkPlane(*p, rows, cols);
            ExtractFarbeAusBayermatrix(k, in, work2_.get());
            FilterA3Z(work2_.get(), work3_.get(), work1_.get(), work4_.get(), work6_.get(), work7_.get(),
                      CellThreshold(k), lowPass_[0], lowPass_[1], lowPass_[2], lowPass_[3]);
            CopySpiegelung(work3_.get(), work2_.get());
            for (dlx::Plane16* p : {&work1_, &work4_, &work6_, &work7_})
                SpiegelungP(p->get());
            FilterA3Z(work2_.get(), work3_.get(), work1_.get(), work4_.get(), work6_.get(), work7_.get(),
                      CellThreshold(k), lowPass_[0], lowPass_[1], lowPass_[2], lowPass_[3]);
            CopyFarbeInBayermatrix(k, work3_.get(), out);
        }
        ParameterExit();
        return 0;
    } catch (int e) {
        return Fail(e);
    }
}
