/*
 * Carries red and blue as colour differences against green until the last step of a run.
 * Schaerfung checks shapes and radii, stores the plane pointers, forms the differences in the
 * inputs and calls the variant's Run. Run leaves the green mean in out_[1], where Finish picks it
 * up for the per-pixel rule before green is added back. RadiiFit and Run are overridden in pairs
 * and must name the same means, since the check comes before anything is written.
 */
#include "dravolinex/filters/SchaerfeFilter.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FarbEbenen.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Moves x towards the target by e without passing it.
template <class T> inline T Pull(T x, T e, T target) noexcept {
    // Needs e >= 0. With target 16383 and e = 10, x = 16380 stops at 16383 instead of 16390, and x
    // = 16390 stops there too instead of at 16380.
    return x <= target ? std::min<T>(x + e, target) : std::max<T>(x - e, target);
}

// The per-pixel rule in T: int32_t where no product can leave 32 bits, else int64_t (same results).
template <class T>
void SharpenAndPull(int64_t n, const uint16_t* __restrict inR, const uint16_t* __restrict inG,
                    const uint16_t* __restrict inB, uint16_t* __restrict outR, uint16_t* __restrict outG,
                    uint16_t* __restrict outB, T sf, int ss, T ef, int es, T hi) noexcept {
    for (int64_t i = 0; i < n; ++i) {
        const T g = inG[i];
        // outG still holds the green mean here and is overwritten below, so this read comes first.
        // With g = 100, a mean of 90, sf = 3 and ss = 1, d is 10, s is 15 and green becomes 115.
        const T d = g - T(outG[i]);
        const T s = (d * sf) >> ss;
        const T p = d * ef;
        // The magnitude is shifted, not the signed product, so detail of either sign pulls
        // equally: p = -3 and es = 1 give e = 1, whereas a signed shift, as used for s, rounds
        // down to -2.
        const T e = (p < 0 ? -p : p) >> es;
        const T v = g + s;
        outG[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > hi ? hi : v));
        outR[i] = static_cast<uint16_t>(Pull<T>(inR[i], e, hi));
        outB[i] = static_cast<uint16_t>(Pull<T>(inB[i], e, hi));
    }
}

} // namespace

// A null block changes nothing and still returns 1. Otherwise the array must reach index 7; slots
// 5 and 6 belong to the derived variants.
int SchaerfeFilter000::SetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    FilterLaenge = std::max(ints[0], 1);
    SchaerfungFaktor = ints[1];
    SchaerfungShift = std::max(ints[2], 0);
    EntsaettigungFaktor = ints[3];
    EntsaettigungShift = std::max(ints[4], 0);
    MittelungsArt = ints[7];
    return 1;
}

int SchaerfeFilter000::GetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    ints[0] = FilterLaenge;
    ints[1] = SchaerfungFaktor;
    ints[2] = SchaerfungShift;
    ints[3] = EntsaettigungFaktor;
    ints[4] = EntsaettigungShift;
    ints[7] = MittelungsArt;
    return 1;
}

int SchaerfeFilter002::SetParameter(int* ints, double* doubles) {
    SchaerfeFilter000::SetParameter(ints, doubles);
    if (ints) {
        GruenVorglaettung = ints[5];
        GruenVorglaettungArt = ints[8];
    }
    return 1;
}

int SchaerfeFilter002::GetParameter(int* ints, double* doubles) {
    SchaerfeFilter000::GetParameter(ints, doubles);
    if (ints) {
        ints[5] = GruenVorglaettung;
        ints[8] = GruenVorglaettungArt;
    }
    return 1;
}

int SchaerfeFilter003::SetParameter(int* ints, double* doubles) {
    SchaerfeFilter002::SetParameter(ints, doubles);
    if (ints) {
        DifferenzVorglaettung = ints[6];
        DifferenzVorglaettungArt = ints[9];
    }
    return 1;
}

int SchaerfeFilter003::GetParameter(int* ints, double* doubles) {
    SchaerfeFilter002::GetParameter(ints, doubles);
    if (ints) {
        ints[6] = DifferenzVorglaettung;
        ints[9] = DifferenzVorglaettungArt;
    }
    return 1;
}

int SchaerfeFilter000::SetParameterQUBR(int* ints, double*) {
    if (ints)
        GwMax = ints[0];
    return 1;
}

int SchaerfeFilter000::GetParameterQUBR(int* ints, double*) {
    if (ints)
        ints[0] = GwMax;
    return 1;
}

// The pointer is borrowed and reaches steps_ only when the next run begins, so it must stay valid
// until that run ends.
int SchaerfeFilter000::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    monitor_ = monitor;
    return 0;
}

int SchaerfeFilter000::SetZeitTabelle(CTimeTable* table) {
    timeTable_ = table;
    return 0;
}

int SchaerfeFilter000::SetAblaufUeberwachungUndZeitTabelle(AblaufUeberwachung* monitor, CTimeTable* table) {
    monitor_ = monitor;
    timeTable_ = table;
    return 0;
}

int SchaerfeFilter000::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    return 4;
}

// Two more than the base: the green pre-smoothing and its copy-back, both reported even when the
// pre-smoothing is switched off.
int SchaerfeFilter002::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    return 6;
}

int SchaerfeFilter003::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    // Green alone gives 4 + 1 = 5, raised to 6; the differences alone 6, raised to 7; both 7,
    // raised to 8; neither leaves 4.
    const int n = 4 + (GruenVorglaettung > 0 ? 1 : 0) + (DifferenzVorglaettung >= 1 ? 2 : 0);
    return n >= 5 ? n + 1 : n;
}

int SchaerfeFilter000::ParameterInitUndCheck() {
    region_.firstRow = 0;
    region_.firstColumn = 0;
    region_.lastRow = in_[0]->rows - 1;
    region_.lastColumn = in_[0]->columns - 1;
    return 0;
}

int SchaerfeFilter000::ParameterExit() {
    return 0;
}

int SchaerfeFilter000::InitZeitTabelleUndUeberwachung(const char* text) {
    steps_.Begin(monitor_, timeTable_, true);
    UpdateZeitTabelle(text);
    return 0;
}

int SchaerfeFilter000::UpdateZeitTabelle(const char* text) {
    if (timeTable_) {
        const int rows = region_.lastRow + 1;
        steps_.Entry(text, rows, rows);
    }
    return 0;
}

// The entry is written before the progress call, which may throw on a cancel, so the table still
// shows the step just finished.
int SchaerfeFilter000::UpdateZeitTabelleUndUeberwachung(const char* text) {
    UpdateZeitTabelle(text);
    steps_.Progress();
    return 1;
}

void SchaerfeFilter000::Step(const char* format, int a) {
    char text[dlx::FilterSteps::kLabelLength];
    std::snprintf(text, sizeof text, format, a);
    UpdateZeitTabelleUndUeberwachung(text);
}

int SchaerfeFilter000::SchaerfungPlusEntsaettigung() {
    const int64_t n = static_cast<int64_t>(out_[0]->rows) * out_[0]->columns;
    const int64_t sf = SchaerfungFaktor, ef = EntsaettigungFaktor;
    // The 32-bit path holds because |d| <= 65535: 65535 * 32767 = 2147385345, and adding a 16-bit
    // sample gives at most 2147450880, still below 2^31. Shifts above 31 are undefined for int32_t
    // and take the wide path; limiting them to 63 there changes no result, as the product is
    // already down to 0 or -1.
    if (sf >= -32767 && sf <= 32767 && ef >= -32767 && ef <= 32767 && SchaerfungShift <= 31 && EntsaettigungShift <= 31)
        SharpenAndPull<int32_t>(n, in_[0]->data, in_[1]->data, in_[2]->data, out_[0]->data, out_[1]->data,
                                out_[2]->data, int32_t(sf), SchaerfungShift, int32_t(ef), EntsaettigungShift, GwMax);
    else
        SharpenAndPull<int64_t>(n, in_[0]->data, in_[1]->data, in_[2]->data, out_[0]->data, out_[1]->data,
                                out_[2]->data, sf, std::min(SchaerfungShift, 63), ef, std::min(EntsaettigungShift, 63),
                                GwMax);
    return 0;
}

bool SchaerfeFilter000::RadiiFit(const CI2Matrix& p) const noexcept {
    return dlx::EnhancementMeans::BoxFits(FilterLaenge, p);
}

bool SchaerfeFilter001::RadiiFit(const CI2Matrix& p) const noexcept {
    return dlx::EnhancementMeans::GaussFits(FilterLaenge, p);
}

bool SchaerfeFilter002::GreenPreSmoothingFits(const CI2Matrix& p) const noexcept {
    // Mirrors the test in PreSmoothGreen: a pre-smoothing that will not run must not refuse the
    // planes for its radius.
    if (GruenVorglaettung <= 0 || (GruenVorglaettungArt != 0 && GruenVorglaettungArt != 1))
        return true;
    return dlx::EnhancementMeans::Fits(GruenVorglaettungArt == 1, GruenVorglaettung, p);
}

bool SchaerfeFilter002::RadiiFit(const CI2Matrix& p) const noexcept {
    return GreenPreSmoothingFits(p) && dlx::EnhancementMeans::Fits(MittelungsArt != 0, FilterLaenge, p);
}

bool SchaerfeFilter003::RadiiFit(const CI2Matrix& p) const noexcept {
    // The same condition, negated, decides in Run whether the differences are smoothed, so both
    // have to change together.
    const bool differences = DifferenzVorglaettung <= 0 ||
                             (DifferenzVorglaettungArt != 0 && DifferenzVorglaettungArt != 1) ||
                             dlx::EnhancementMeans::Fits(DifferenzVorglaettungArt == 1, DifferenzVorglaettung, p);
    return differences && SchaerfeFilter002::RadiiFit(p);
}

int SchaerfeFilter000::Schaerfung(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR, CI2Matrix* outG,
                                  CI2Matrix* outB) {
    if (!dlx::EnhancementMeans::SameShapes({inR, inG, inB, outR, outG, outB}))
        return dlx::kErrSizeMismatch;
    // Checked before the colour differences are formed, so a refusal leaves the inputs as they were.
    if (!RadiiFit(*inR))
        return dlx::kErrRefusedRadius;
    // Run and the steps it calls take no planes and read these members, so they are set before the
    // first of them.
    in_[0] = inR, in_[1] = inG, in_[2] = inB;
    out_[0] = outR, out_[1] = outG, out_[2] = outB;
    try {
        // The start entry names no rows yet, as on a fresh object.
        region_ = CBereich();
        InitZeitTabelleUndUeberwachung("Start Schaerfung");
        ParameterInitUndCheck();
        FarbDifferenzenPur(&region_, inR, inG, inB, GwMax);
        Step("FarbDifferenzen = %d ", GwMax);
        Run();
        ParameterExit();
        return 0;
    } catch (int e) {
        // The mean buffers are given up after a thrown int, while a normal end keeps them for the
        // next call.
        means_.Release();
        return e;
    }
}

void SchaerfeFilter000::Finish() {
    // Leaves outR and outB as colour differences; FarbSummenPurMitGrenze below turns them back
    // into colours, using the sharpened green.
    SchaerfungPlusEntsaettigung();
    // Only for the text: the shift is shown as a divisor, so factor 3 with shift 2 reads 3/4. 1LL
    // << 63 would run into the sign bit, hence the limit 62.
    const int ss = std::min(SchaerfungShift, 62), es = std::min(EntsaettigungShift, 62);
    char text[dlx::FilterSteps::kLabelLength];
    std::snprintf(text, sizeof text, "SchaerfungPlusEntsaettigung S %d/%lld E %d/%lld ", SchaerfungFaktor, 1LL << ss,
                  EntsaettigungFaktor, 1LL << es);
    UpdateZeitTabelleUndUeberwachung(text);
    FarbSummenPurMitGrenze(&region_, out_[0], out_[1], out_[2], GwMax);
    Step("FarbSummenMitGrenze GwMax= %d ", GwMax);
}

void SchaerfeFilter000::Run() {
    means_.Box(FilterLaenge, in_[1], out_[1]);
    Step("KastenMittelung FilterLen = %d ", FilterLaenge);
    Finish();
}

void SchaerfeFilter001::Run() {
    means_.Gauss(FilterLaenge, in_[1], out_[1]);
    Step("KastenMittelung FilterLen = %d ", FilterLaenge);
    Finish();
}

bool SchaerfeFilter002::PreSmoothGreen() {
    const bool ran = GruenVorglaettung > 0 && (GruenVorglaettungArt == 0 || GruenVorglaettungArt == 1);
    if (ran)
        means_.Mean(GruenVorglaettungArt == 1, GruenVorglaettung, in_[1], out_[1]);
    Step("KastenMittelung FilterLen = %d ", FilterLaenge);
    return ran;
}

void SchaerfeFilter002::Mean() {
    means_.Mean(MittelungsArt != 0, FilterLaenge, in_[1], out_[1]);
    Step("KastenMittelung FilterLen = %d ", FilterLaenge);
}

// A pre-smoothing of another kind writes nothing, so nothing is copied back: the output planes' earlier
// contents never reach the result.
void SchaerfeFilter002::Run() {
    // The copy has to precede Mean, which reads in_[1] and overwrites out_[1]. Finish also reads
    // in_[1], so the detail is added to the pre-smoothed green, not to the original one.
    if (PreSmoothGreen())
        SchnelleBildCopy(out_[1], in_[1]);
    UpdateZeitTabelleUndUeberwachung("SchnelleBildCopy Gruen");
    Mean();
    Finish();
}

void SchaerfeFilter003::Run() {
    const bool green = PreSmoothGreen();
    const bool differences =
        DifferenzVorglaettung > 0 && (DifferenzVorglaettungArt == 0 || DifferenzVorglaettungArt == 1);
    // Planes 0 and 2 are red and blue. Each smoothing writes to its own output plane, so green,
    // red and blue can all be smoothed before the inputs are replaced.
    for (int k : {0, 2}) {
        if (differences)
            means_.Mean(DifferenzVorglaettungArt == 1, DifferenzVorglaettung, in_[k], out_[k]);
        Step("KastenMittelung FilterLen = %d ", FilterLaenge);
    }
    if (differences)
        SchnelleBildCopy(out_[0], in_[0]);
    if (green)
        SchnelleBildCopy(out_[1], in_[1]);
    if (differences)
        SchnelleBildCopy(out_[2], in_[2]);
    UpdateZeitTabelleUndUeberwachung("SchnelleBildCopy ");
    Mean();
    Finish();
}
