/*
 * Rebuilds red and blue of an RGB image so that colour fringes fade, while green is copied
 * through. Glaettung checks shapes and radius, stores the six plane pointers and then calls the
 * virtual Run, which fixes the order of steps for each variant. In most variants red and blue are
 * first turned into differences in place, means or gradients are parked in the output planes, a
 * per-pixel rule combines them, and Sums finishes the outputs. Because planes are reused as
 * buffers, the order of steps matters. Each step reports progress afterwards, and a thrown int
 * ends the run.
 */
#include "dravolinex/filters/KantenGlaettung.h"

#include "dravolinex/filters/KruemmungsMasse.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FarbEbenen.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// 64-bit arithmetic: the products of two 16-bit values and their sums leave 32 bits.
inline int64_t Abs(int64_t v) noexcept {
    return v < 0 ? -v : v;
}

// The difference where it changes under smoothing less than green does, its mean where it changes more.
inline int64_t Blend(int64_t a, int64_t c, int64_t detail) noexcept {
    // The weights are crosswise: a counts by its distance from c, and c by the green detail. With
    // a = 100, c = 60 and detail = 10, own is 40 and the result is (4000 + 600) / 50 = 92; detail
    // = 120 gives 70. The divisor is 0 only when a equals c, so returning a loses nothing.
    const int64_t own = Abs(a - c), den = own + detail;
    return den != 0 ? (a * own + c * detail) / den : a;
}

// a pulled towards neutral m in the ratio of the detail to its own distance from m.
inline int64_t PullToNeutral(int64_t a, int64_t m, int64_t detail) noexcept {
    const int64_t own = Abs(a - m), den = own + detail;
    // With m = 1000 and detail = 300, a = 1100 gives 1000 + 10000 / 400 = 1025 and a = 900 gives
    // 975. The division truncates towards zero, hence towards m on both sides. Zero detail returns
    // a exactly.
    return den != 0 ? m + ((a - m) * own) / den : a;
}

// f(i) over every pixel of four planes of one shape; 8 with nothing written otherwise.
template <class F> int PerPixel(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C, CI2Matrix* D, F f) {
    if (!dlx::EnhancementMeans::SameShapes({A, B, C, D}))
        return dlx::kErrSizeMismatch;
    // The pixels are visited as one flat run of rows x columns, which relies on rows lying
    // directly behind each other in memory.
    f(static_cast<int64_t>(A->rows) * A->columns, A->data, B->data, C->data, D->data);
    return 0;
}

} // namespace

int KantenGlaettung000::SetParameter(int* ints, double*) {
    if (ints) {
        // The array must reach index 7, although just entries 0 and 7 are read. The lower bound of
        // 1 applies here, not to direct writes to the public field.
        FilterLaenge = std::max(ints[0], 1);
        MittelungsArt = ints[7];
    }
    return 1;
}

int KantenGlaettung000::GetParameter(int* ints, double*) {
    if (ints) {
        ints[0] = FilterLaenge;
        ints[7] = MittelungsArt;
    }
    return 1;
}

int KantenGlaettung000::SetParameterQUBR(int* ints, double*) {
    if (ints)
        GwMax = ints[0];
    return 1;
}

int KantenGlaettung000::GetParameterQUBR(int* ints, double*) {
    if (ints)
        ints[0] = GwMax;
    return 1;
}

int KantenGlaettung000::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    monitor_ = monitor;
    return 1;
}

int KantenGlaettung000::SetZeitTabelle(CTimeTable* table) {
    timeTable_ = table;
    return 1;
}

int KantenGlaettung000::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    // Matches the labelled steps of Run after the start entry: differences, three means, two
    // blends, green copy and sums. A step added to Run changes this number.
    return 8;
}

int KantenGlaettung003::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    return 6;
}

int KantenGlaettung004::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    return 6;
}

int KantenGlaettung005::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) {
    return 10;
}

int KantenGlaettung000::ParameterInitUndCheck() {
    region_.firstRow = 0;
    region_.firstColumn = 0;
    region_.lastRow = in_[0]->rows - 1;
    region_.lastColumn = in_[0]->columns - 1;
    return 0;
}

int KantenGlaettung000::ParameterExit() {
    return 0;
}

int KantenGlaettung000::InitZeitTabelleUndUeberwachung(const char* text) {
    steps_.Begin(monitor_, timeTable_, true);
    UpdateZeitTabelleUndUeberwachung(text);
    return 0;
}

int KantenGlaettung000::UpdateZeitTabelleUndUeberwachung(const char* text) {
    if (timeTable_) {
        const int rows = region_.lastRow + 1;
        steps_.Entry(text, rows, rows);
    }
    // Progress is counted even without a time table. A cancel is thrown from here, after the step
    // just named has finished writing its plane.
    steps_.Progress();
    return 1;
}

// ---- Per-pixel rules ----

int KantenGlaettung000::Glaettung0(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C, CI2Matrix* D) {
    return PerPixel(A, B, C, D, [](int64_t n, const uint16_t* a, const uint16_t* g, uint16_t* c, const uint16_t* gm) {
        for (int64_t i = 0; i < n; ++i)
            c[i] = static_cast<uint16_t>(Blend(a[i], c[i], Abs(int64_t(g[i]) - gm[i])));
    });
}

int KantenGlaettung001::Glaettung0(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C, CI2Matrix* D) {
    const int64_t m = GwMax;
    return PerPixel(A, B, C, D, [m](int64_t n, const uint16_t* a, const uint16_t* g, uint16_t* c, const uint16_t* gm) {
        for (int64_t i = 0; i < n; ++i)
            c[i] = static_cast<uint16_t>(PullToNeutral(a[i], m, Abs(int64_t(g[i]) - gm[i])));
    });
}

int KantenGlaettung002::Glaettung0(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C, CI2Matrix* D) {
    const int64_t m = GwMax;
    return PerPixel(A, B, C, D, [m](int64_t n, const uint16_t* a, const uint16_t* g, uint16_t* c, const uint16_t* gm) {
        for (int64_t i = 0; i < n; ++i) {
            const int64_t detail = Abs(int64_t(g[i]) - gm[i]);
            // The same detail drives both stages. With m = 1000, a = 1100, c = 1020 and detail =
            // 80, the blend gives 1060 and the pull then gives 1000 + 3600 / 140 = 1025.
            c[i] = static_cast<uint16_t>(PullToNeutral(Blend(a[i], c[i], detail), m, detail));
        }
    });
}

int KantenGlaettung004::Glaettung0(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C, CI2Matrix* D) {
    const int64_t m = GwMax;
    return PerPixel(A, B, C, D, [m](int64_t n, const uint16_t*, const uint16_t* g, uint16_t* c, const uint16_t* gm) {
        for (int64_t i = 0; i < n; ++i) {
            // The green detail keeps its sign here: mean 500, green 700 and green mean 650 give
            // 550. The sum can leave the range on either side, so it is clamped to 0 ... GwMax
            // before the narrowing cast.
            const int64_t v = int64_t(c[i]) + g[i] - gm[i];
            c[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > m ? m : v));
        }
    });
}

int KantenGlaettung003::Glaettung1(CI2Matrix* A, CI2Matrix* G, CI2Matrix* C) {
    const int64_t m = GwMax;
    // C is passed twice because PerPixel takes four planes; the fourth pointer is ignored.
    return PerPixel(A, G, C, C, [m](int64_t n, const uint16_t* a, const uint16_t* grad, uint16_t* c, const uint16_t*) {
        for (int64_t i = 0; i < n; ++i)
            c[i] = static_cast<uint16_t>(PullToNeutral(a[i], m, grad[i]));
    });
}

int KantenGlaettung005::Glaettung2(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C, CI2Matrix* D) {
    return PerPixel(A, B, C, D, [](int64_t n, const uint16_t* a, uint16_t* b, const uint16_t* ga, const uint16_t* gg) {
        for (int64_t i = 0; i < n; ++i) {
            // Each value is weighted by a gradient: a = 1100, b = 1020, ga = 30 and gg = 10 give
            // (33000 + 10200) / 40 = 1080. A strong green gradient favours the mean in b.
            const int64_t den = int64_t(ga[i]) + gg[i];
            b[i] = static_cast<uint16_t>(den != 0 ? (int64_t(a[i]) * ga[i] + int64_t(b[i]) * gg[i]) / den : a[i]);
        }
    });
}

// ---- Runs ----

bool KantenGlaettung000::RadiiFit(const CI2Matrix& p) const noexcept {
    // Must use the same filter kind and length as Mean, or a radius could be refused after planes
    // were already overwritten.
    return dlx::EnhancementMeans::Fits(MittelungsArt != 0, FilterLaenge, p);
}

bool KantenGlaettung003::RadiiFit(const CI2Matrix&) const noexcept {
    return true; // no mean
}

int KantenGlaettung000::Glaettung(CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR, CI2Matrix* outG,
                                  CI2Matrix* outB) {
    if (!dlx::EnhancementMeans::SameShapes({inR, inG, inB, outR, outG, outB}))
        return dlx::kErrSizeMismatch;
    // Checked before anything is written, so a refusal leaves the inputs as they were.
    if (!RadiiFit(*inR))
        return dlx::kErrRefusedRadius;
    in_[0] = inR, in_[1] = inG, in_[2] = inB;
    out_[0] = outR, out_[1] = outG, out_[2] = outB;
    try {
        // The start entry names no rows yet, as on a fresh object.
        region_ = CBereich();
        InitZeitTabelleUndUeberwachung("Start Schaerfung");
        ParameterInitUndCheck();
        Run();
        ParameterExit();
        return 0;
    } catch (int e) {
        // ParameterExit is skipped on this path, and the mean buffers are given up instead of
        // being kept for the next call.
        means_.Release();
        return e;
    }
}

void KantenGlaettung000::Differences() {
    FarbDifferenzenPur(&region_, in_[0], in_[1], in_[2], GwMax);
    char text[dlx::FilterSteps::kLabelLength];
    std::snprintf(text, sizeof text, "FarbDifferenzen = %d ", GwMax);
    UpdateZeitTabelleUndUeberwachung(text);
}

void KantenGlaettung000::Mean(CI2Matrix* from, CI2Matrix* to) {
    const bool gauss = MittelungsArt != 0;
    means_.Mean(gauss, FilterLaenge, from, to);
    char text[dlx::FilterSteps::kLabelLength];
    std::snprintf(text, sizeof text, gauss ? "GaussMittelung FilterLen = %d " : "KastenMittelung FilterLen = %d ",
                  FilterLaenge);
    UpdateZeitTabelleUndUeberwachung(text);
}

void KantenGlaettung000::CopyGreen(const char* text) {
    // Overwrites the green mean or gradient held in this output, so it has to follow the last rule
    // that reads it and precede Sums, which takes all three outputs.
    SchnelleBildCopy(in_[1], out_[1]);
    UpdateZeitTabelleUndUeberwachung(text);
}

void KantenGlaettung000::Sums() {
    FarbSummenPurMitGrenze(&region_, out_[0], out_[1], out_[2], GwMax);
    char text[dlx::FilterSteps::kLabelLength];
    std::snprintf(text, sizeof text, "FarbSummenMitGrenze GwMax= %d ", GwMax);
    UpdateZeitTabelleUndUeberwachung(text);
}

void KantenGlaettung000::Gradient(CI2Matrix* from, CI2Matrix* to) {
    SchnellerGradient(from, to);
    const int rows = to->rows;
    const size_t rowBytes = static_cast<size_t>(to->columns) * sizeof(uint16_t);
    if (rows < 3) {
        std::memset(to->data, 0, rowBytes * static_cast<size_t>(rows)); // no row was written
        return;
    }
    // With exactly three rows, both border rows are copies of row 1.
    std::memcpy(to->row(0), to->row(1), rowBytes);
    std::memcpy(to->row(rows - 1), to->row(rows - 2), rowBytes);
}

void KantenGlaettung000::Run() {
    Differences();
    for (int k = 0; k < 3; ++k)
        Mean(in_[k], out_[k]);
    // Virtual call: 001 and 002 inherit this sequence and replace just the rule.
    Glaettung0(in_[0], in_[1], out_[0], out_[1]);
    UpdateZeitTabelleUndUeberwachung("Glaettung0 ");
    Glaettung0(in_[2], in_[1], out_[2], out_[1]);
    UpdateZeitTabelleUndUeberwachung("Glaettung0 ");
    CopyGreen("SchnelleBildCopy ");
    Sums();
}

void KantenGlaettung003::Run() {
    Differences();
    Gradient(in_[1], out_[1]);
    UpdateZeitTabelleUndUeberwachung("SchnellerGradient ");
    steps_.Progress();
    Glaettung1(in_[0], out_[1], out_[0]);
    UpdateZeitTabelleUndUeberwachung("Glaettung1");
    Glaettung1(in_[2], out_[1], out_[2]);
    UpdateZeitTabelleUndUeberwachung("Glaettung1");
    CopyGreen("SchnelleBildCopy ");
    Sums();
}

void KantenGlaettung004::Run() {
    for (int k = 0; k < 3; ++k)
        Mean(in_[k], out_[k]);
    Glaettung0(in_[0], in_[1], out_[0], out_[1]);
    UpdateZeitTabelleUndUeberwachung("Glaettung0 ");
    Glaettung0(in_[2], in_[1], out_[2], out_[1]);
    UpdateZeitTabelleUndUeberwachung("Glaettung0 ");
    // No Sums here, since red and blue never became differences and are already full colour
    // values.
    CopyGreen("SchnelleBildCopy ");
}

void KantenGlaettung005::Run() {
    Differences();
    Gradient(in_[1], out_[1]);
    UpdateZeitTabelleUndUeberwachung("SchnellerGradient Gruen");
    Mean(in_[0], out_[0]);
    // The blue output is still free, so it holds the red gradient until Glaettung2 has used it;
    // the blue mean then replaces it.
    Gradient(in_[0], out_[2]);
    UpdateZeitTabelleUndUeberwachung("SchnellerGradient Rot");
    Glaettung2(in_[0], out_[0], out_[2], out_[1]);
    UpdateZeitTabelleUndUeberwachung("Glaettung0 Rot");
    Mean(in_[2], out_[2]);
    // The red difference is finished with by now, so its input plane can take the blue gradient.
    // Moving this ahead of the red blend would destroy that blend's source.
    Gradient(in_[2], in_[0]);
    UpdateZeitTabelleUndUeberwachung("SchnellerGradient Blau");
    Glaettung2(in_[2], out_[2], in_[0], out_[1]);
    UpdateZeitTabelleUndUeberwachung("Glaettung0 Blau");
    CopyGreen("SchnelleBildCopy Gruen");
    Sums();
}
