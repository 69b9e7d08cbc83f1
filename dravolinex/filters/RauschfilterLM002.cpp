/*
 * Runs the blend twice with filters that work along rows only. FilterA2Z and FilterB2Z write their
 * result transposed, it is handed back as the new input, and the second pass then covers the other
 * direction and restores the orientation. In the one- and three-plane forms the caller's planes
 * change shape on the way, which ShapeKeeper undoes, and the input pixels are overwritten; the
 * Bayer form works on its own planes. Within a three-plane pass the A step comes first, because
 * the B steps read its weight through weightA_.
 */
#include "dravolinex/filters/RauschfilterLM002.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FarbEbenen.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <utility>

// Reads the planes without a null test, so it may only be built after SameShapes has accepted
// them; entries past the sixth are ignored and would not be restored.
RauschfilterLM002::ShapeKeeper::ShapeKeeper(std::initializer_list<CI2Matrix*> planes) noexcept {
    for (CI2Matrix* p : planes) {
        if (count_ == 6)
            break;
        planes_[count_] = p;
        rows_[count_] = p->rows;
        columns_[count_] = p->columns;
        ++count_;
    }
}

// Puts back counts only; pixels overwritten during the passes stay as they are.
RauschfilterLM002::ShapeKeeper::~ShapeKeeper() {
    for (int i = 0; i < count_; ++i) {
        planes_[i]->rows = rows_[i];
        planes_[i]->columns = columns_[i];
    }
}

int RauschfilterLM002::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    // A pass has 7 + 1 + 7 + 7 = 22 steps; two passes, the hand-over, the differences and the sums
    // make 44 + 3.
    return 47;
}

int RauschfilterLM002::GetMaxSendCount0(CBereich_Offset*, CI2Matrix*) {
    return 15;
}

int RauschfilterLM002::Spiegelung(CI2Matrix* src, CI2Matrix* dst) {
    // The buffer of dst is reused, so it must hold as many pixels as src: 100 x 200 becomes 200 x
    // 100.
    dst->rows = src->columns;
    dst->columns = src->rows;
    BildSpiegelung(src, dst);
    return 0;
}

int RauschfilterLM002::SpiegelungP(CI2Matrix* plane) {
    // The pixels are not rearranged, so this suits only planes whose contents are about to be
    // overwritten.
    std::swap(plane->rows, plane->columns);
    return 0;
}

int RauschfilterLM002::CopySpiegelung(CI2Matrix* src, CI2Matrix* dst) {
    dst->rows = src->rows;
    dst->columns = src->columns;
    SchnelleBildCopy(src, dst);
    return 0;
}

int RauschfilterLM002::SpiegelungHinR() {
    // The first pass left the output transposed; the input takes over that shape and content, and
    // the work planes must follow because the low-passes and the blend need planes of one shape.
    CopySpiegelung(outputPlane1_, inputPlane1_);
    SpiegelungP(work1_.get());
    SpiegelungP(work4_.get());
    UpdateUeberwachung("SpiegelungHin", 0, 0);
    return 0;
}

int RauschfilterLM002::SpiegelungHinRGB() {
    CopySpiegelung(outputPlane1_, inputPlane1_);
    CopySpiegelung(outputPlane2_, inputPlane2_);
    CopySpiegelung(outputPlane3_, inputPlane3_);
    SpiegelungP(work4_.get());
    UpdateUeberwachung("SpiegelungHin", 0, 0);
    return 0;
}

int RauschfilterLM002::TPFilterZ(int method, int radius, CI2Matrix* src, CI2Matrix* dst) {
    if (radius <= 0) {
        if (!SameShapes({src, dst}))
            throw dlx::kErrSizeMismatch;
        SchnelleBildCopy(src, dst);
    } else if (method == 1) {
        rowGauss_.ZeilenMittelung(radius, src, dst);
    } else if (method == 2) {
        rowSum_.ZeilenMittelung(radius, src, dst);
    } else {
        rowMean_.ZeilenMittelung(radius, src, dst);
    }
    return 0;
}

int RauschfilterLM002::TPFilterS(int method, int radius, CI2Matrix* src, CI2Matrix* dst) {
    if (radius <= 0) {
        if (!SameShapes({src, dst}))
            throw dlx::kErrSizeMismatch;
        SchnelleBildCopy(src, dst);
    } else if (method == 1) {
        rowGauss_.SpaltenMittelung(radius, src, dst);
    } else if (method == 2) {
        rowSum_.SpaltenMittelung(radius, src, dst);
    } else {
        rowMean_.SpaltenMittelung(radius, src, dst);
    }
    return 0;
}

int RauschfilterLM002::FilterA2Z(CI2Matrix* in, CI2Matrix* out, CI2Matrix* weight, CI2Matrix* work, int T, int m1,
                                 int r1, int m2, int r2) {
    TPFilterZ(m1, r1, in, work);
    UpdateUeberwachung("TP1", m1, r1);
    TPFilterZ(m2, r2, work, out);
    UpdateUeberwachung("TP2", m2, r2);
    BildDifferenzAbsolut(out, work);
    UpdateUeberwachung("BildDifferenzAbsolut", 0, 0);
    TPFilterZ(m2, r2, work, weight);
    UpdateUeberwachung("TP2W", m2, r2);
    // The blend writes into its low-pass argument and the transposition needs a source apart from
    // out, so the low-pass moves to work, whose difference is no longer needed once weight is
    // filled.
    SchnelleBildCopy(out, work);
    UpdateUeberwachung("SchnelleBildCopy", T, 0);
    WichtungsFilterA(in, work, weight, T);
    UpdateUeberwachung("WichtungsFilterA", T, 0);
    Spiegelung(work, out);
    UpdateUeberwachung("BildSpiegelung", T, 0);
    return 0;
}

int RauschfilterLM002::FilterB2Z(CI2Matrix* in, CI2Matrix* out, CI2Matrix* weightB, CI2Matrix* work, int T1, int T2,
                                 int m3, int r3, int m4, int r4) {
    TPFilterZ(m3, r3, in, work);
    UpdateUeberwachung("TP3", m3, r3);
    TPFilterZ(m4, r4, work, out);
    UpdateUeberwachung("TP4", m4, r4);
    BildDifferenzAbsolut(out, work);
    UpdateUeberwachung("BildDifferenzAbsolut", 0, 0);
    TPFilterZ(m4, r4, work, weightB);
    UpdateUeberwachung("TP4W", m4, r4);
    SchnelleBildCopy(out, work);
    UpdateUeberwachung("SchnelleBildCopy", 0, 0);
    // weightA_ must have the same orientation as in, which the caller ensures by storing it anew
    // in each pass.
    WichtungsFilterB(in, work, weightA_, T1, weightB, T2);
    UpdateUeberwachung("WichtungsFilterBT", T1, T2);
    Spiegelung(work, out);
    UpdateUeberwachung("BildSpiegelung", T2, 0);
    return 0;
}

int RauschfilterLM002::Filterung(CI2Matrix* in, CI2Matrix* out) {
    if (!SameShapes({in, out}))
        return dlx::kErrSizeMismatch;
    // Declared outside the try block so the shapes are restored after a caught error as well.
    ShapeKeeper keep{in, out};
    try {
        Start(in);
        outputPlane1_ = out;
        PrepareWorkPlane(work1_, in->rows, in->columns);
        PrepareWorkPlane(work4_, in->rows, in->columns);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1)
                SpiegelungHinR();
            FilterA2Z(in, out, work1_.get(), work4_.get(), threshold_, lowPass_[0], lowPass_[1], lowPass_[2],
                      lowPass_[3]);
        }
        ParameterExit();
        return 0;
    } catch (int e) {
        return Fail(e);
    }
}

int RauschfilterLM002::Filterung(CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* oR, CI2Matrix* oG,
                                 CI2Matrix* oB) {
    if (!SameShapes({R, G, B, oR, oG, oB}))
        return dlx::kErrSizeMismatch;
    ShapeKeeper keep{R, G, B, oR, oG, oB};
    try {
        Start(R);
        inputPlane2_ = G, inputPlane3_ = B, outputPlane1_ = oR, outputPlane2_ = oG, outputPlane3_ = oB;
        FarbDifferenzenPur(&area_, R, G, B, maximum_);
        UpdateUeberwachung("FarbDifferenzenPur", maximum_, 0);
        PrepareWorkPlane(work4_, R->rows, R->columns);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1)
                SpiegelungHinRGB();
            FilterA2Z(G, oG, oR, work4_.get(), threshold_, lowPass_[0], lowPass_[1], lowPass_[2], lowPass_[3]);
            SchnelleBildCopy(oR, G);
            // FilterA2Z does not set weightA_ itself, so it has to be set here before the
            // FilterB2Z calls.
            weightA_ = G;
            UpdateUeberwachung("SchnelleBildCopy", 0, 0);
            FilterB2Z(R, oR, oB, work4_.get(), threshold_, SecondThreshold(threshold_, extraRed_), lowPass_[4],
                      lowPass_[5], lowPass_[6], lowPass_[7]);
            FilterB2Z(B, oB, R, work4_.get(), threshold_, SecondThreshold(threshold_, extraBlue_), lowPass_[8],
                      lowPass_[9], lowPass_[10], lowPass_[11]);
        }
        // After two passes the outputs are back in the input's orientation, which area_ was taken
        // from.
        FarbSummenPurMitGrenze(&area_, oR, oG, oB, maximum_);
        UpdateUeberwachung("FarbSummenPur", maximum_, 0);
        ParameterExit();
        return 0;
    } catch (int e) {
        return Fail(e);
    }
}

int RauschfilterLM002::FilterungBayermask(CI2Matrix* in, CI2Matrix* out) {
    if (!SameShapes({in, out}))
        return dlx::kErrSizeMismatch;
    try {
        Start(in);
        outputPlane1_ = out;
        const int rows = in->rows / 2, cols = in->columns / 2;
        for (int k = 0; k < 4; ++k) {
            // The previous cell left three of these planes transposed; this resets the shapes, and
            // the buffers stay because the pixel count is the same.
            for (dlx::Plane16* p : {&work1_, &work4_, &work2_, &work3_})
                PrepareWorkPlane(*p, rows, cols);
            ExtractFarbeAusBayermatrix(k, in, work2_.get());
            FilterA2Z(work2_.get(), work3_.get(), work1_.get(), work4_.get(), CellThreshold(k), lowPass_[0],
                      lowPass_[1], lowPass_[2], lowPass_[3]);
            // An 8 x 6 mosaic has 4 x 3 cell planes; work3_ is 3 x 4 after the first pass, and
            // work2_ takes that over so that the second pass returns 4 x 3.
            CopySpiegelung(work3_.get(), work2_.get());
            SpiegelungP(work1_.get());
            SpiegelungP(work4_.get());
            FilterA2Z(work2_.get(), work3_.get(), work1_.get(), work4_.get(), CellThreshold(k), lowPass_[0],
                      lowPass_[1], lowPass_[2], lowPass_[3]);
            CopyFarbeInBayermatrix(k, work3_.get(), out);
        }
        ParameterExit();
        return 0;
    } catch (int e) {
        return Fail(e);
    }
}
