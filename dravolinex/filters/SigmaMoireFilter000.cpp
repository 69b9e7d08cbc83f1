/*
 * Measures how uneven each channel is, adds the three measures and smooths the red and blue shares
 * where the sum stays below a threshold. The public calls store their planes, then hand a body to
 * Run, which starts the time table, sizes the work planes and turns thrown ints into return codes.
 * Variants 003 and 004 swap the last stage of the measure through the virtual Klassifizierung. The
 * measure and the correction share scratch_, so its contents do not outlast a single helper.
 */
#include "dravolinex/filters/SigmaMoireFilter000.h"

#include "dravolinex/filters/FarbGlaettung000.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/Gradient.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/KastenFilter000.h"
#include "dravolinex/foundation/KastenFilter002.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {
// Farb_Ton1 and Farb_Ton1Invers must get the same scale, or the way back would not match the way
// out.
constexpr int kShareScale = 32767;
}

SigmaMoireFilter000::SigmaMoireFilter000() : table_(std::make_unique<CTimeTable>()) {}
SigmaMoireFilter000::~SigmaMoireFilter000() = default;

bool SigmaMoireFilter000::StorePlanes(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
                                      CI2Matrix* outG, CI2Matrix* outB) noexcept {
    inR_ = inR;
    inG_ = inG;
    inB_ = inB;
    outR_ = outR;
    outG_ = outG;
    outB_ = outB;
    for (CI2Matrix* p : {inR, inG, inB, outR, outG, outB})
        if (!p || !p->data || p->rows < 1 || p->columns < 1 || !p->sameSize(*inR))
            return false;
    return true;
}

void SigmaMoireFilter000::Begin() {
    steps_.Begin(monitor_, table_.get(), true);
    steps_.Entry("Start Sigma", rows_, columns_);
}

void SigmaMoireFilter000::Step(const char* format, int value) {
    char text[CTimeTable::kTextLength];
    std::snprintf(text, sizeof text, format, value);
    steps_.Step(text, rows_, columns_);
}

void SigmaMoireFilter000::ReleaseWorkPlanes() noexcept {
    scratch_.Release();
    sumMap_.Release();
    channelMap_.Release();
}

int SigmaMoireFilter000::ParameterInitUndCheck() {
    rows_ = inR_->rows;
    columns_ = inR_->columns;
    rows2_ = 2 * rows_;
    columns2_ = 2 * columns_;
    try {
        scratch_.Ensure(rows_, columns_);
        sumMap_.Ensure(rows_, columns_);
        channelMap_.Ensure(rows_, columns_);
    } catch (int) {
        // Some planes may already have been taken when a later one fails; all are released, so no
        // partial set is kept.
        ReleaseWorkPlanes();
        return dlx::kErrNoMemory;
    }
    return 0;
}

int SigmaMoireFilter000::ParameterExit() {
    return 1;
}

// The run frame: a thrown integer (cancel, refused window, no memory) ends the run with the work planes freed.
template <class F> int SigmaMoireFilter000::Run(F&& body) {
    try {
        Begin();
        if (int rc = ParameterInitUndCheck(); rc != 0)
            return rc;
        body();
        ParameterExit();
        return 0;
    } catch (int code) {
        ReleaseWorkPlanes();
        return code;
    } catch (const std::bad_alloc&) {
        ReleaseWorkPlanes();
        return dlx::kErrNoMemory;
    }
}

void SigmaMoireFilter000::Box(CI2Matrix* in, CI2Matrix* out) {
    KastenFilter000 box;
    box.KastenMittelung(L_, in, out);
}

void SigmaMoireFilter000::Spread(CI2Matrix* in, CI2Matrix* out) {
    KastenFilter002 spread;
    const int rc = spread.KastenMittelung(L_, in, out);
    // Its window checks are those of the box step before it; a refusal still must not pass as a result.
    if (rc == -1)
        throw dlx::kErrSizeMismatch;
    // Tested after -1, which is negative as well and has its own code. Throwing lets Run end the
    // run as it does for the other steps.
    if (rc < 0)
        throw dlx::kErrRefusedRadius;
}

// m holds in turn the local mean and |x - mean|; once w has taken the spread of that, m is free
// for the mean of w and |w - mean|. Where w equals its own mean the result is 0, which counts as
// even and so as a place to smooth.
int SigmaMoireFilter000::Klassifizierung(CI2Matrix* x, CI2Matrix* w, CI2Matrix* m) {
    Box(x, m);
    Step("Klassifizierung Kasten0 Len = %d ", L_);
    BildDifferenzAbsolut(x, m);
    steps_.Step("Klassifizierung BildDifferenzAbsolut", rows_, columns_);
    Spread(m, w);
    Step("Klassifizierung Kasten2 Len = %d ", L_);
    Box(w, m);
    Step("Klassifizierung Kasten0 Len = %d ", L_);
    BildDifferenzAbsolut(w, m);
    steps_.Step("Klassifizierung BildDifferenzAbsolut", rows_, columns_);
    return 1;
}

// Differs from the base in the last stage: one gradient over 2 * L_, so 20 for L_ = 10, reads w
// and replaces m, which saves a step per channel.
int SigmaMoireFilter003::Klassifizierung(CI2Matrix* x, CI2Matrix* w, CI2Matrix* m) {
    Box(x, m);
    Step("Klassifizierung Kasten0 Len = %d ", L_);
    BildDifferenzAbsolut(x, m);
    steps_.Step("Klassifizierung BildDifferenzAbsolut", rows_, columns_);
    Spread(m, w);
    Step("Klassifizierung Kasten2 Len = %d ", L_);
    ParallelerGradientenBetragRelativ(2 * L_, w, m);
    Step("Klassifizierung ParallelerGradientenBetragRelativ Len = %d ", 2 * L_);
    return 1;
}

int SigmaMoireFilter004::Klassifizierung(CI2Matrix* x, CI2Matrix* w, CI2Matrix* m) {
    Box(x, m);
    Step("Klassifizierung Kasten0 Len = %d ", L_);
    BildDifferenzAbsolut(x, m);
    steps_.Step("Klassifizierung BildDifferenzAbsolut", rows_, columns_);
    Spread(m, w);
    Step("Klassifizierung Kasten2 Len = %d ", L_);
    ParallelerGradientenBetragRelativ1(2 * L_, w, m);
    Step("Klassifizierung ParallelerGradientenBetragRelativ1 Len = %d ", 2 * L_);
    return 1;
}

void SigmaMoireFilter000::SumMap() {
    // Red goes straight into the sum map and so replaces the last run's contents; green and blue
    // pass through channelMap_ and are added.
    Klassifizierung(inR_, scratch_.get(), sumMap_.get());
    Klassifizierung(inG_, scratch_.get(), channelMap_.get());
    BildSumme(max_, channelMap_.get(), sumMap_.get());
    Step("Korrektur BildSumme GwMax = %d ", max_);
    Klassifizierung(inB_, scratch_.get(), channelMap_.get());
    BildSumme(max_, channelMap_.get(), sumMap_.get());
    Step("Korrektur BildSumme GwMax = %d ", max_);
}

int SigmaMoireFilter000::Korrektur(CI2Matrix* p, CI2Matrix* w, CI2Matrix* s) {
    // The mean is complete before p changes, so replaced pixels do not feed into their neighbours'
    // means.
    Box(p, w);
    Step("Korrektur Kasten0 Len = %d ", L_);
    const size_t n = p->pixelCount();
    uint16_t* __restrict pp = p->data;
    const uint16_t* __restrict pw = w->data;
    const uint16_t* __restrict ps = s->data;
    const int t = T_;
    // Strictly below: with T_ = 20, channel measures 5 + 8 + 6 = 19 take the mean, while 5 + 9 + 6
    // = 20 keep the pixel.
    for (size_t i = 0; i < n; ++i)
        pp[i] = ps[i] < t ? pw[i] : pp[i];
    Step("Korrektur Differenz Swl = %d ", T_);
    return 1;
}

int SigmaMoireFilter000::Korrektur(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
                                   CI2Matrix* outG, CI2Matrix* outB) {
    if (!StorePlanes(inR, inG, inB, outR, outG, outB))
        return dlx::kErrSizeMismatch;
    return Run([&] {
        SumMap();
        SchnelleBildCopy(inR_, outR_);
        steps_.Step("Korrektur SchnelleBildCopy", rows_, columns_);
        SchnelleBildCopy(inG_, outG_);
        steps_.Step("Korrektur SchnelleBildCopy", rows_, columns_);
        SchnelleBildCopy(inB_, outB_);
        steps_.Step("Korrektur SchnelleBildCopy", rows_, columns_);
        Farb_Ton1(outR_, outG_, outB_, kShareScale);
        Step("Farb_Ton1  GwMax = %d ", kShareScale);
        // Both corrections read the same unchanged sum map, so red and blue are replaced at the
        // same pixels.
        Korrektur(outR_, scratch_.get(), sumMap_.get());
        Korrektur(outB_, scratch_.get(), sumMap_.get());
        Farb_Ton1Invers(outR_, outG_, outB_, kShareScale);
        Step("Farb_Ton1Invers  GwMax = %d ", kShareScale);
    });
}

int SigmaMoireFilter000::Homogenitaet(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
                                      CI2Matrix* outG, CI2Matrix* outB) {
    if (!StorePlanes(inR, inG, inB, outR, outG, outB))
        return dlx::kErrSizeMismatch;
    return Run([&] {
        // Each output serves as m, so outR_ must not be the green or blue input, which are read
        // after it is written.
        Klassifizierung(inR_, scratch_.get(), outR_);
        Klassifizierung(inG_, scratch_.get(), outG_);
        Klassifizierung(inB_, scratch_.get(), outB_);
    });
}

int SigmaMoireFilter000::Homogenitaet(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* out) {
    if (!StorePlanes(inR, inG, inB, out, out, out))
        return dlx::kErrSizeMismatch;
    return Run([&] {
        SumMap();
        SchnelleBildCopy(sumMap_.get(), out);
    });
}

int SigmaMoireFilter000::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    // Three channels of 5 steps, 2 sums, 3 copies, Farb_Ton1, 2 corrections of 2 steps and
    // Farb_Ton1Invers: 15 + 2 + 3 + 1 + 4 + 1 = 26. The Homogenitaet calls take fewer.
    return 26;
}

int SigmaMoireFilter003::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    // Klassifizierung has 4 steps here instead of 5, so 26 - 3 = 23.
    return 23;
}

int SigmaMoireFilter004::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    return 23;
}

int SigmaMoireFilter000::UpdateZeitTabelle(char* text) {
    steps_.Entry(text, rows_, columns_);
    return 1;
}

int SigmaMoireFilter000::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    monitor_ = monitor;
    return 1;
}

int SigmaMoireFilter000::SetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    // Whether L_ fits the planes shows only when a box step refuses it: L_ = 10 needs at least 23
    // rows and columns, as 2 * 10 + 1 = 21 must not exceed either size less 2.
    L_ = std::max(ints[0], 1);
    // At least 1, so that a sum of 0 falls below the threshold.
    T_ = std::max(ints[1], 1);
    return 1;
}

int SigmaMoireFilter000::GetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    ints[0] = L_;
    ints[1] = T_;
    return 1;
}
