/*
 * Reduces colour moire in a region of 16-bit red, green and blue planes, working on 2 x 2 cells.
 * In each cell the top-left and bottom-right pixels are the colour sites and the other two the
 * green sites. The curvature of the input green at the colour sites is turned into fuzzy classes,
 * and a rule table turns these into weights that are spread over the neighbours in a class plane.
 * Later passes use the weights to blend green and to rebuild red and blue in place in the output
 * planes. All passes share the work area fields, which the preparation sets and each pass shrinks
 * by its margin, so the preparation must come first and the passes must keep their order.
 */
#include "dravolinex/filters/RGBMoireFilter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr int kHalbeTabelle = 16384; // membership tables cover -16384 ... 16383
// Lies above any class weight: with s at most 128 a colour site collects 4 * 128 from itself and 4
// * 128 from its diagonals, 1024 in all. Weight plus marker therefore still fits 16 bits, and one
// comparison tells done from open.
constexpr int kErledigt = 8192;      // done marker of the red-blue correction

int Saturate(long long v) noexcept {
    return int(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
// Rounds towards minus infinity for negative values too: -3 becomes -4.
long long FloorEven(long long v) noexcept { return v - (v & 1); }
int ClampTabelle(int c) noexcept { return std::clamp(c, -kHalbeTabelle, kHalbeTabelle - 1); }
uint16_t Px(long long v) noexcept { return uint16_t(std::clamp<long long>(v, 0, 65535)); }
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// 000: work area, passes, progress

RGBMoireFilter000::RGBMoireFilter000() : ZeitTabelle(std::make_unique<CTimeTable>()) {}
RGBMoireFilter000::~RGBMoireFilter000() = default;

// A bare frame: it checks the planes and walks the pass margins with an empty row step, so it
// writes no pixel. Derived filters follow the same sequence of storing the planes, preparing,
// running the passes and calling the exit step.
int RGBMoireFilter000::Korrektur(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                                 CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB) {
    region_ = region;
    inR_ = inR, inG_ = inG, inB_ = inB, outR_ = outR, outG_ = outG, outB_ = outB;
    const int r = ParameterInitUndCheck();
    if (r != 0) {
        ParameterExit();
        return r;
    }
    for (int k = 0; k < Passanzahl && k < kMaxPasses; ++k)
        Pass(false, false, [](int, int) {});
    ParameterExit();
    return 0;
}

// Finds the largest area of whole cells inside the region whose first pixel has the parity given
// by phase, bit 0 for columns and bit 1 for rows. Example with columns 3 to 12 and phase 0: the
// even floor 2 lies before the region, so the start becomes 4; width 10 would end past the region
// and shrinks to 8, giving columns 4 to 11.
void RGBMoireFilter000::Arbeitsbereich() {
    const CBereich_Offset& g = *region_;
    const long long r0 = g.firstRow, c0 = g.firstColumn, h = g.height(), w = g.width();
    const int phase = g.phase & 3;
    long long sc = FloorEven(c0) + (phase & 1);
    if (sc < c0)
        sc += 2;
    long long sr = FloorEven(r0) + ((phase >> 1) & 1);
    if (sr < r0)
        sr += 2;
    long long H = FloorEven(h), W = FloorEven(w);
    while (H > 0 && sr + H > r0 + h)
        H -= 2;
    while (W > 0 && sc + W > c0 + w)
        W -= 2;
    long long lastR = sr + H - 1, lastC = sc + W - 1;
    // The preparation rejects regions outside the image, but GetMaxSendCount comes here without
    // that check. The corrections move in steps of two to keep the parity: a start of -3 becomes
    // 1, and a last row of 100 or 101 in an image of 100 rows becomes 98 or 99.
    if (sr < 0)
        sr += 2 * ((-sr + 1) / 2);
    if (sc < 0)
        sc += 2 * ((-sc + 1) / 2);
    if (lastR >= inRows_)
        lastR -= 2 * ((lastR - inRows_) / 2 + 1);
    if (lastC >= inCols_)
        lastC -= 2 * ((lastC - inCols_) / 2 + 1);
    startRow_ = Saturate(sr);
    startCol_ = Saturate(sc);
    workH_ = Saturate(std::max(lastR - sr + 1, 0LL));
    workW_ = Saturate(std::max(lastC - sc + 1, 0LL));
    // With the output flag the output planes are addressed at the input's own coordinates.
    outRowOff_ = g.flag ? startRow_ : Saturate(sr - r0);
    outColOff_ = g.flag ? startCol_ : Saturate(sc - c0);
    Bereich.firstRow = g.firstRow;
    Bereich.firstColumn = g.firstColumn;
    Bereich.lastRow = Saturate(h);
    Bereich.lastColumn = Saturate(w);
}

// Returns 0, or the size error before any field of the run is changed. The region and all six
// planes are tested first because the later checks read their sizes.
int RGBMoireFilter000::ParameterInitUndCheck() {
    if (!region_ || !dlx::Usable(inR_) || !dlx::Usable(inG_) || !dlx::Usable(inB_) || !dlx::Usable(outR_) || !dlx::Usable(outG_) ||
        !dlx::Usable(outB_))
        return dlx::kErrSizeMismatch;
    // Outputs are compared only with each other, since without the flag they may be as small as
    // the region.
    if (!inG_->sameSize(*inR_) || !inB_->sameSize(*inR_) || !outG_->sameSize(*outR_) || !outB_->sameSize(*outR_))
        return dlx::kErrSizeMismatch;
    const CBereich_Offset& g = *region_;
    if (g.isEmpty() || g.firstRow < 0 || g.firstColumn < 0 || g.lastRow >= inR_->rows || g.lastColumn >= inR_->columns)
        return dlx::kErrSizeMismatch;
    // For region rows 100 to 199 the outputs need 200 rows with the flag, where input coordinates
    // are kept, but only 100 without it, where the region starts at row 0.
    const long long needRows = g.flag ? (long long)g.lastRow + 1 : g.height();
    const long long needCols = g.flag ? (long long)g.lastColumn + 1 : g.width();
    if (outR_->rows < needRows || outR_->columns < needCols)
        return dlx::kErrSizeMismatch;
    inRows_ = inR_->rows;
    inCols_ = inR_->columns;
    outRows_ = outR_->rows;
    outCols_ = outR_->columns;
    Arbeitsbereich();
    PixelProEinheit = 1000;
    PixelRest = PixelRestStart;
    PassIndex = 0;
    return 0;
}

int RGBMoireFilter000::ParameterExit() { return 1; }

// Moves input start and output offset by the same margin, so both keep pointing at the same pixel,
// and takes the margin off both ends of the area. Rows and columns shift equally, which keeps the
// diagonal pair of sites on the diagonal. The shrinking adds up from pass to pass; only a new
// preparation restores the full area.
int RGBMoireFilter000::UpdateArbeitsbereich() {
    const int k = std::clamp(PassIndex, 0, kMaxPasses - 1);
    // The table index stays at the last entry once more passes run than the table holds.
    const int b = std::max(Passrand[k], 0);
    startRow_ += b;
    startCol_ += b;
    outRowOff_ += b;
    outColOff_ += b;
    workH_ -= 2 * b;
    workW_ -= 2 * b;
    const int unit = std::max(PassPixelProEinheit[k], 1);
    // Converts the uncounted pixels to the new unit so that the started fraction is kept: 500 of
    // 1000 becomes 1000 of 2000.
    PixelRest = Saturate((long long)PixelRest * unit / std::max(PixelProEinheit, 1));
    PixelProEinheit = unit;
    ++PassIndex;
    return 1;
}

int RGBMoireFilter000::InitPointerBereich() { return UpdateArbeitsbereich(); }

// Runs one pass: shrinks the area, then hands each cell row to rowStep as its first input row and
// first output row. The cell count has to be read after the shrinking. A reset rewinds only the
// index into the margin table; it does not bring back the area lost to earlier passes.
template <class RowStep> void RGBMoireFilter000::Pass(bool reset, bool counted, RowStep&& rowStep) {
    if (reset)
        PassIndex = 0;
    InitPointerBereich();
    const int n = CellRows();
    for (int k = 0; k < n; ++k) {
        rowStep(startRow_ + 2 * k, outRowOff_ + 2 * k);
        if (counted)
            UpdatePixelCounter();
    }
}

// Copies the whole region, including the margins the passes leave out, so those pixels hold the
// input values in the output. memmove allows source and target rows to overlap.
int RGBMoireFilter000::CopyMatrix(CI2Matrix* from, CI2Matrix* to) {
    const CBereich_Offset& g = *region_;
    const int toRow = g.flag ? g.firstRow : 0, toCol = g.flag ? g.firstColumn : 0;
    const size_t n = size_t(g.width());
    for (int y = g.firstRow; y <= g.lastRow; ++y)
        std::memmove(to->row(toRow + (y - g.firstRow)) + toCol, from->row(y) + g.firstColumn, n * sizeof(uint16_t));
    return 1;
}

// Called once per cell row, hence two pixel rows of the current width. A non-zero answer from the
// counter means cancel: the exit step runs here, before the throw, so a handler further up need
// not repeat it.
int RGBMoireFilter000::UpdatePixelCounter() {
    if (CountPixels(2LL * workW_) != 0) {
        ParameterExit();
        throw dlx::kErrCancelledFullFrame;
    }
    return 1;
}

int RGBMoireFilter000::SetCountMsg(void* fn) {
    SetPlainFunction(fn);
    return 0;
}

int RGBMoireFilter000::SetCountMsgmC(void* fn) {
    SetContextFunction(fn);
    return 0;
}

// Plays through the margins and units of the passes without touching pixels, carrying the
// remainder from pass to pass. For a 100 x 100 work area, three passes with margin 2 and unit
// 1000: 9216 pixels give 9 units and leave 216, 8464 + 216 give 8 and leave 680, 7744 + 680 give
// 8, so the result is 26. It overwrites the region, the red input and the work area fields, so it
// must not be called during a run.
int RGBMoireFilter000::GetMaxSendCount(CBereich_Offset* region, CI2Matrix* plane) {
    region_ = region;
    inR_ = plane;
    if (Passanzahl < 1 || !region || !plane)
        return 1;
    inRows_ = plane->rows;
    inCols_ = plane->columns;
    Arbeitsbereich();
    long long w = workW_, h = workH_, rest = 0, units = 0;
    const long long u0 = std::max(PassPixelProEinheit[0], 1);
    for (int k = 0; k < std::min(Passanzahl, kMaxPasses); ++k) {
        const long long b = std::max(Passrand[k], 0), u = std::max(PassPixelProEinheit[k], 1);
        w -= 2 * b;
        h -= 2 * b;
        const long long v = std::max(w, 0LL) * std::max(h, 0LL) + rest * u / u0;
        units += v / u;
        rest = v % u;
    }
    return Saturate(1 + units);
}

void RGBMoireFilter000::Entry(int id, const char* text) {
    if (ZeitTabelle)
        ZeitTabelle->AddEintrag(id, text);
}

// ---------------------------------------------------------------------------------------------------------------
// 001: classification

RGBMoireFilter001::RGBMoireFilter001()
    : AchsenMenge(std::make_unique<CFuzzySet2>(kHalbeTabelle)),
      DiagonalMenge(std::make_unique<CFuzzySet2>(kHalbeTabelle)) {
    // Classifying reads one pixel around each colour site and the votes write as far, which
    // reaches one pixel beyond the cells. The margin covers this at the image border and, being
    // even, leaves whole cells.
    Passanzahl = 1;
    Passrand[0] = 2;
}

RGBMoireFilter001::~RGBMoireFilter001() = default;

// Rebuilds both membership tables from the four limits on every run, so changed parameters take
// effect at the next preparation. The pointers from Mitte are indexed with negative curvatures
// too, and a null pointer is reported as no memory.
int RGBMoireFilter001::ParameterInitUndCheck() {
    const int r = RGBMoireFilter000::ParameterInitUndCheck();
    if (r != 0)
        return r;
    AchsenMenge->Init(AchseInnen, AchseAussen, 0, 128, 256);
    DiagonalMenge->Init(DiagonaleInnen, DiagonaleAussen, 0, 128, 256);
    achse_ = AchsenMenge->Mitte();
    diagonale_ = DiagonalMenge->Mitte();
    if (!achse_ || !diagonale_)
        return dlx::kErrNoMemory;
    classifyStride_ = inCols_;
    std::memset(Regel, 0, sizeof(Regel));
    // The first index is the axis class, the second the diagonal class. Pairs left at 0 contribute
    // to neither sum, as only the values 1 and 2 are asked for.
    Regel[2][5] = Regel[8][5] = 2;
    for (auto [a, d] : {std::pair{0, 2}, {0, 8}, {2, 0}, {2, 10}, {8, 0}, {8, 10}, {10, 2}, {10, 8}})
        Regel[a][d] = 1;
    return 0;
}

// Reads four consecutive values from parameterBase_ on; RGBMoireFilter007 sets that to 4 and so
// takes ints[4] to ints[7]. A null array changes nothing.
int RGBMoireFilter001::SetParameter(int* ints, double*) {
    if (ints) {
        const int* p = ints + parameterBase_;
        AchseInnen = p[0];
        AchseAussen = p[1];
        DiagonaleInnen = p[2];
        DiagonaleAussen = p[3];
    }
    return 1;
}

int RGBMoireFilter001::GetParameter(int* ints, double*) {
    if (ints) {
        int* p = ints + parameterBase_;
        p[0] = AchseInnen;
        p[1] = AchseAussen;
        p[2] = DiagonaleInnen;
        p[3] = DiagonaleAussen;
    }
    return 1;
}

// Curvature along one direction, positive where the centre is darker than its neighbours. For
// neighbours 100 and 120 and centre 90, Mittel gives 110 - 90 = 20, Extremum gives the distance to
// the nearer neighbour value, 10, and the relative form gives 10 * 1000 / 90 = 111. The last two
// give 0 unless both neighbours lie on the same side of the centre, so a plain slope does not
// count.
int RGBMoireFilter001::GruenKruemmung(const uint16_t* p, ptrdiff_t d) const noexcept {
    const int m = p[-d], n = p[d], c = p[0];
    if (kruemmung_ == Kruemmung::Mittel)
        return ((m + n) >> 1) - c;
    const int lo = std::min(m, n), hi = std::max(m, n);
    if (kruemmung_ == Kruemmung::Extremum)
        return lo > c ? lo - c : (hi < c ? hi - c : 0);
    if (lo > c)
        return c == 0 ? 1000 : std::min(1000, (lo - c) * 1000 / c);
    // No zero test is needed here: the centre is above a value that is at least 0.
    if (hi < c)
        return std::max(-1000, (hi - c) * 1000 / c);
    return 0;
}

// Fills the axis list from the horizontal and vertical curvature and the diagonal list from the
// two diagonals. The pointer must lie in a plane with the input's stride, at least one pixel from
// its border. Differences of 16-bit values can exceed the tables, hence the clamping before each
// lookup.
void RGBMoireFilter001::PixelKlassifizierung(const uint16_t* p) noexcept {
    const ptrdiff_t c = classifyStride_;
    AchsenListe.Clear();
    AchsenListe.InitKlassifizierung(achse_[ClampTabelle(GruenKruemmung(p, 1))]);
    AchsenListe.AddKlassifizierung(achse_[ClampTabelle(GruenKruemmung(p, c))]);
    DiagonalListe.Clear();
    DiagonalListe.InitKlassifizierung(diagonale_[ClampTabelle(GruenKruemmung(p, c + 1))]);
    DiagonalListe.AddKlassifizierung(diagonale_[ClampTabelle(GruenKruemmung(p, c - 1))]);
}

// Adds the weight products of all class pairs whose rule equals v. The shift makes 128 count as
// one: weights 128 and 64 contribute 64. Classes outside 0 to 15 are skipped because they would
// index past the rule table.
int RGBMoireFilter001::RegelSumme(int v) const noexcept {
    int s = 0;
    for (int i = 0; i < AchsenListe.Anzahl; ++i) {
        const int k1 = AchsenListe.Klasse[i];
        if (k1 < 0 || k1 > 15)
            continue;
        for (int j = 0; j < DiagonalListe.Anzahl; ++j) {
            const int k2 = DiagonalListe.Klasse[j];
            if (k2 >= 0 && k2 <= 15 && Regel[k1][k2] == v)
                s += (AchsenListe.Gewicht[i] * DiagonalListe.Gewicht[j]) >> 7;
        }
    }
    return s;
}

// Makes the classification visible instead of correcting: green is copied, blue collects the sums
// for rule 1 and red those for rule 2.
int RGBMoireFilter001::Korrektur(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                                 CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB) {
    region_ = region;
    inR_ = inR, inG_ = inG, inB_ = inB, outR_ = outR, outG_ = outG, outB_ = outB;
    // The qualified call runs this class's own preparation even if a derived class overrides it.
    const int r = RGBMoireFilter001::ParameterInitUndCheck();
    if (r != 0) {
        ParameterExit();
        return r;
    }
    CopyMatrix(inG_, outG_);
    const CBereich_Offset& g = *region_;
    const int toRow = g.flag ? g.firstRow : 0, toCol = g.flag ? g.firstColumn : 0;
    // The votes below are added to the planes, so red and blue have to start at zero over the
    // whole region.
    for (long long y = 0; y < g.height(); ++y) {
        std::fill_n(outR_->row(int(toRow + y)) + toCol, size_t(g.width()), uint16_t(0));
        std::fill_n(outB_->row(int(toRow + y)) + toCol, size_t(g.width()), uint16_t(0));
    }
    const ptrdiff_t ic = inCols_, oc = outCols_;
    // A site votes with weight 4 for itself and 1 for each diagonal neighbour; a sum of 128 adds
    // 512 and four times 128. The diagonal neighbours are colour sites as well, so the green sites
    // stay at 0.
    auto vote = [&](const uint16_t* gp, uint16_t* oR, uint16_t* oB) {
        PixelKlassifizierung(gp);
        const int v1 = RegelSumme(1), v2 = RegelSumme(2);
        oB[0] = Px(oB[0] + 4LL * v1);
        oR[0] = Px(oR[0] + 4LL * v2);
        for (ptrdiff_t d : {-oc - 1, -oc + 1, oc - 1, oc + 1}) {
            oB[d] = Px(oB[d] + (long long)v1);
            oR[d] = Px(oR[d] + (long long)v2);
        }
    };
    Pass(true, false, [&](int ir, int orow) {
        const uint16_t* gp = inG_->row(ir) + startCol_;
        uint16_t* oR = outR_->row(orow) + outColOff_;
        uint16_t* oB = outB_->row(orow) + outColOff_;
        for (int j = 0, n = Cells(); j < n; ++j, gp += 2, oR += 2, oB += 2) {
            vote(gp, oR, oB);
            vote(gp + ic + 1, oR + oc + 1, oB + oc + 1);
        }
    });
    ParameterExit();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// 002 and its variants: the sieve correction

RGBMoireFilter002::RGBMoireFilter002(int max) : ObereGrenze(max) {
    Passanzahl = 3;
    Passrand[0] = Passrand[1] = Passrand[2] = 2;
}

RGBMoireFilter002::~RGBMoireFilter002() = default;

RGBMoireFilter003::RGBMoireFilter003(int max) : RGBMoireFilter002(max) {
    kruemmung_ = Kruemmung::Extremum;
    form_ = Form::F003;
    Passrand[2] = 2;
}

RGBMoireFilter005::RGBMoireFilter005(int max) : RGBMoireFilter003(max) { form_ = Form::F005; }

RGBMoireFilter006::RGBMoireFilter006(int max) : RGBMoireFilter002(max) {
    kruemmung_ = Kruemmung::Extremum;
    form_ = Form::F006;
}

RGBMoireFilter007::RGBMoireFilter007(int max) : RGBMoireFilter006(max) {
    kruemmung_ = Kruemmung::Relativ;
    parameterBase_ = 4;
}

// The class plane has the size of the output planes, so one stride and one offset serve both. It
// is reused while that size stays the same, but cleared for every run because Classify adds to it.
int RGBMoireFilter002::ParameterInitUndCheck() {
    const int r = RGBMoireFilter001::ParameterInitUndCheck();
    if (r != 0)
        return r;
    if (!(klassen_ && klassen_->rows == outRows_ && klassen_->columns == outCols_) &&
        klassen_.Allocate(outRows_, outCols_) != 0)
        return dlx::kErrNoMemory;
    klassen_.Fill(0);
    return 0;
}

// Estimates a colour at g[0] from its two neighbours at distance d by averaging their relative
// difference from green and applying it to the centre's green. With greens 64 and 128, colours 80
// and 192 and centre green 100: 0.25 + 0.5 = 0.75, times 100 / 2 is 37.5, plus 100 gives 137.5,
// returned as 137. A neighbour with green 0 is left out to avoid the division; if both greens are
// 0 the plain mean of the colours remains.
int RGBMoireFilter002::FarbKorrelation3(const uint16_t* g, const uint16_t* x, ptrdiff_t d) const noexcept {
    const float g0 = g[0], gm = g[-d], gp = g[d], xm = x[-d], xp = x[d];
    float v = (xm + xp) * 0.5f;
    if (gp == gm) {
        if (gp > 0)
            v = ((xm + xp) - 2.0f * gp) * g0 / (2.0f * gp) + gp;
    } else {
        int n = 0;
        float sum = 0.0f;
        if (gm >= 1) {
            sum += (xm - gm) / gm;
            n += 1;
        }
        if (gp > 0) {
            sum += (xp - gp) / gp;
            n += 1;
        }
        if (n > 0)
            v = sum * (g0 / float(n)) + g0;
    }
    const int hi = std::min(ObereGrenze, 65535);
    if (v >= float(hi))
        return hi;
    // Written as a negated comparison so that a value that is not a number also ends at the lower
    // limit.
    if (!(v >= float(UntereGrenze)))
        return std::max(UntereGrenze, 0);
    return int(v);
}

template <RGBMoireFilter002::Form F>
void RGBMoireFilter002::Classify(const uint16_t* g, uint16_t* q, uint16_t* oR, uint16_t* oB, ptrdiff_t oc) {
    // The classes come from the input green, so the result does not depend on what earlier sites
    // wrote to the outputs. Only rule value 2 counts here.
    PixelKlassifizierung(g);
    const int s = RegelSumme(2);
    if (s == 0)
        return;
    if constexpr (F == Form::F002 || F == Form::F003) {
        // Each green site gets one distinct bit from each neighbouring colour site, 15 at most;
        // these forms only test the value for zero. The other forms add the weight itself, because
        // ColourSiteGreen uses it for blending.
        q[-1] += 1;
        q[1] += 2;
        q[-oc] += 4;
        q[oc] += 8;
    } else {
        q[-1] += s;
        q[1] += s;
        q[-oc] += s;
        q[oc] += s;
    }
    q[-oc - 1] += s;
    q[-oc + 1] += s;
    q[oc - 1] += s;
    q[oc + 1] += s;
    q[0] += 4 * s;
    if constexpr (F != Form::F006) {
        const int G = g[0];
        // Pulls blue and red towards green by s / 128: blue 200 and green 100 with s = 64 become
        // 150, and s = 128 replaces the colour by green.
        oB[0] = uint16_t((oB[0] * (128 - s) + G * s) >> 7);
        oR[0] = uint16_t((G * s + (128 - s) * oR[0]) >> 7);
    }
}

template <RGBMoireFilter002::Form F>
void RGBMoireFilter002::GreenSite(const uint16_t* g, ptrdiff_t ic, uint16_t* q, uint16_t* oG, uint16_t* oR,
                                  uint16_t* oB, ptrdiff_t oc) {
    // Blends green with its four neighbours, weighted by the class values of those colour sites.
    // The total 4096 is four times the 1024 a site reaches with s at 128. Example: green 100,
    // neighbours 140 and weights adding up to 1024 give (3072 * 100 + 1024 * 140) >> 12 = 110.
    // Reading the input green keeps the result independent of the visiting order.
    if (q[0] == 0)
        return;
    const long long qL = q[-1], qR = q[1], qU = q[-oc], qD = q[oc];
    const long long ng =
        ((4096 - (qL + qR + qU + qD)) * g[0] + qL * g[-1] + qR * g[1] + qU * g[-ic] + qD * g[ic]) >> 12;
    oG[0] = Px(ng);
    if constexpr (F == Form::F002 || F == Form::F003) {
        // Clearing does not disturb later green sites, as they read only the class values of
        // colour sites.
        q[0] = 0;
    } else if constexpr (F == Form::F006) {
        // Rescales red and blue so that the shares of the pixel follow the new green. The added 8
        // keeps the sum above zero for a black pixel; the green share can still round down to 0
        // next to strong colours, hence the lower bound of 1 in the division.
        const long long r = oR[0] + 8LL, gg = g[0] + 8LL, b = oB[0] + 8LL, S = r + gg + b;
        const long long cr = r * 16384 / S, cg = gg * 16384 / S, cb = b * 16384 / S;
        const long long L = ((oG[0] + 8LL) * 16384) / std::max(cg, 1LL);
        const long long hi = std::min(ObereGrenze, 65535);
        oR[0] = Px(std::min(hi, cr * L / 16384));
        oB[0] = Px(std::min(hi, cb * L / 16384));
    }
}

// Blends green at a colour site with its four green sites, whose output values must already be
// corrected, so the green pass has to run first. Each of them collects at most 4 * 128 = 512,
// which gives the total 2048. Writing in place is order-independent because only green sites are
// read as neighbours.
template <RGBMoireFilter002::Form F>
void RGBMoireFilter002::ColourSiteGreen(uint16_t* q, uint16_t* oG, uint16_t* oR, uint16_t* oB, ptrdiff_t oc) {
    if (q[0] == 0)
        return;
    const long long G0 = oG[0], g0 = std::max<long long>(G0, 1);
    const long long qL = q[-1], qR = q[1], qU = q[-oc], qD = q[oc];
    const long long ng =
        ((2048 - (qL + qR + qU + qD)) * g0 + qL * oG[-1] + qR * oG[1] + qU * oG[-oc] + qD * oG[oc]) >> 11;
    oG[0] = Px(ng);
    const long long hi = std::min(ObereGrenze, 65535);
    if constexpr (F == Form::F005) {
        // Red and blue follow the change of green: if green rises from 100 to 110, red 200 becomes
        // 220. A green of 0 enters the division as 1.
        oB[0] = Px(std::min(hi, oB[0] * ng / g0));
        oR[0] = Px(std::min(hi, oR[0] * ng / g0));
    } else if constexpr (F == Form::F006) {
        const long long R = oR[0], B = oB[0], S = R + G0 + B;
        if (S == 0)
            return;
        const long long cr = R * 16384 / S, cg = G0 * 16384 / S, cb = B * 16384 / S;
        const long long L = (Px(ng) * 16384LL) / std::max(cg, 1LL);
        oR[0] = Px(std::min(cr * L / 16384, hi));
        oB[0] = Px(std::min(cb * L / 16384, hi));
    }
}

// Rebuilds blue and red of a green site from the two colour sites on one axis. The marker stops a
// second colour site from rebuilding it again, so the first one visited decides the axis.
template <RGBMoireFilter002::Form F>
void RGBMoireFilter002::Correlate1(uint16_t* g, uint16_t* b, uint16_t* r, uint16_t* q, ptrdiff_t d) {
    if (q[0] >= kErledigt)
        return;
    b[0] = uint16_t(FarbKorrelation3(g, b, d));
    r[0] = uint16_t(FarbKorrelation3(g, r, d));
    if constexpr (F == Form::F005)
        q[0] = uint16_t(q[0] + kErledigt);
    else
        q[0] = kErledigt;
}

// Rebuilds a colour site as the mean of the estimates along both diagonals. F002 and F005 mark it
// as done; F003 leaves it open, so each further marked neighbour computes it again from the values
// present by then.
template <RGBMoireFilter002::Form F>
void RGBMoireFilter002::Correlate2(uint16_t* g, uint16_t* b, uint16_t* r, uint16_t* q, ptrdiff_t d1,
                                   ptrdiff_t d2) {
    if (q[0] >= kErledigt)
        return;
    b[0] = uint16_t((FarbKorrelation3(g, b, d1) + FarbKorrelation3(g, b, d2)) >> 1);
    r[0] = uint16_t((FarbKorrelation3(g, r, d1) + FarbKorrelation3(g, r, d2)) >> 1);
    if constexpr (F == Form::F002)
        q[0] = kErledigt;
    else if constexpr (F == Form::F005)
        q[0] = uint16_t(q[0] + kErledigt);
}

// Starting from a marked colour site, rebuilds its eight neighbours, first the diagonal ones, then
// those above, below, left and right. The estimates read up to two pixels from the centre, which
// the pass margin of 2 covers. Except in F002, a centre that already carries the done marker is
// skipped.
template <RGBMoireFilter002::Form F>
void RGBMoireFilter002::RedBlue(uint16_t* q, uint16_t* oG, uint16_t* oR, uint16_t* oB, ptrdiff_t oc) {
    if constexpr (F == Form::F002) {
        if (q[0] == 0)
            return;
    } else {
        if (q[0] < 1 || q[0] >= kErledigt)
            return;
    }
    const ptrdiff_t d1 = oc + 1, d2 = oc - 1;
    for (ptrdiff_t o : {-d1, d1})
        Correlate2<F>(oG + o, oB + o, oR + o, q + o, d1, d2);
    for (ptrdiff_t o : {-d2, d2})
        Correlate2<F>(oG + o, oB + o, oR + o, q + o, d2, d1);
    for (ptrdiff_t o : {-oc, oc})
        Correlate1<F>(oG + o, oB + o, oR + o, q + o, oc);
    for (ptrdiff_t o : {ptrdiff_t(-1), ptrdiff_t(1)})
        Correlate1<F>(oG + o, oB + o, oR + o, q + o, 1);
}

template <RGBMoireFilter002::Form F> void RGBMoireFilter002::Run() {
    const ptrdiff_t ic = inCols_, oc = outCols_;
    // Only F006 advances the pixel counter, so a cancel can interrupt only that form.
    constexpr bool counted = F == Form::F006;
    char text[CTimeTable::kTextLength];
    auto entry = [&](int id, const char* t) {
        if constexpr (counted) {
            std::snprintf(text, sizeof(text), "%s : %d %d %d %d", t, workH_, workW_, PixelRest, SendCounter);
            Entry(id, text);
        } else {
            Entry(id, t);
        }
    };
    // Pointers of the current cell row: input at (ir, start column), output and class plane at (orow, offset).
    struct Row {
        const uint16_t* g;
        uint16_t *q, *oR, *oG, *oB;
    };
    auto row = [&](int ir, int orow) {
        return Row{inG_->row(ir) + startCol_, klassen_->row(orow) + outColOff_, outR_->row(orow) + outColOff_,
                   outG_->row(orow) + outColOff_, outB_->row(orow) + outColOff_};
    };
    // Entries are written after the step they name; the copies were already made in Korrektur.
    entry(1, "erstellen der Bildcopy");
    Pass(true, counted, [&](int ir, int orow) {
        Row p = row(ir, orow);
        for (int j = 0, n = Cells(); j < n; ++j) {
            const ptrdiff_t x = 2 * j;
            Classify<F>(p.g + x, p.q + x, p.oR + x, p.oB + x, oc);
            Classify<F>(p.g + x + ic + 1, p.q + x + oc + 1, p.oR + x + oc + 1, p.oB + x + oc + 1, oc);
        }
    });
    entry(2, "Klassifikation");
    auto greenPass = [&](bool reset) {
        Pass(reset, counted, [&](int ir, int orow) {
            Row p = row(ir, orow);
            for (int j = 0, n = Cells(); j < n; ++j) {
                const ptrdiff_t x = 2 * j;
                GreenSite<F>(p.g + x + 1, ic, p.q + x + 1, p.oG + x + 1, p.oR + x + 1, p.oB + x + 1, oc);
                GreenSite<F>(p.g + x + ic, ic, p.q + x + oc, p.oG + x + oc, p.oR + x + oc, p.oB + x + oc, oc);
            }
        });
    };
    auto colourGreenPass = [&] {
        Pass(false, counted, [&](int, int orow) {
            // This pass works on the output and class planes alone, so the input pointer of the
            // row is not used and the start row merely supplies a valid one.
            Row p = row(startRow_, orow);
            for (int j = 0, n = Cells(); j < n; ++j) {
                const ptrdiff_t x = 2 * j;
                ColourSiteGreen<F>(p.q + x, p.oG + x, p.oR + x, p.oB + x, oc);
                ColourSiteGreen<F>(p.q + x + oc + 1, p.oG + x + oc + 1, p.oR + x + oc + 1, p.oB + x + oc + 1, oc);
            }
        });
    };
    auto redBluePass = [&] {
        Pass(false, counted, [&](int, int orow) {
            Row p = row(startRow_, orow);
            for (int j = 0, n = Cells(); j < n; ++j) {
                const ptrdiff_t x = 2 * j;
                RedBlue<F>(p.q + x, p.oG + x, p.oR + x, p.oB + x, oc);
                RedBlue<F>(p.q + x + oc + 1, p.oG + x + oc + 1, p.oR + x + oc + 1, p.oB + x + oc + 1, oc);
            }
        });
    };
    if constexpr (F == Form::F002 || F == Form::F003) {
        greenPass(true);
        entry(3, "Gruenkorrektur");
        redBluePass();
        entry(4, "Rot-Blau Korrektur");
    } else if constexpr (F == Form::F005) {
        greenPass(true);
        entry(3, "Gruenkorrektur Gruenpixel");
        colourGreenPass();
        entry(4, "Gruenkorrektur Farbpixel");
        redBluePass();
        entry(5, "Rot-Blau Korrektur");
    } else {
        greenPass(false);
        entry(3, "Gruenkorrektur");
        colourGreenPass();
        entry(4, "Gruenkorrektur");
    }
}

int RGBMoireFilter002::Korrektur(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                                 CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB) {
    region_ = region;
    inR_ = inR, inG_ = inG, inB_ = inB, outR_ = outR, outG_ = outG, outB_ = outB;
    ZeitTabelle->Reset();
    if (form_ == Form::F006) {
        char text[CTimeTable::kTextLength];
        std::snprintf(text, sizeof(text), "Start Antimoire : %d %d %d %d", workH_, workW_, PixelRest, SendCounter);
        Entry(0, text);
    } else {
        Entry(0, "Start Antimoire");
    }
    const int r = ParameterInitUndCheck();
    if (r != 0) {
        ParameterExit();
        Fail();
        return r;
    }
    // The copies must precede the passes, which correct the outputs in place; pixels without a
    // class weight nearby and those in the margins keep their input values.
    CopyMatrix(inG_, outG_);
    CopyMatrix(inR_, outR_);
    CopyMatrix(inB_, outB_);
    // A cancel leaves as an exception, not as a return value, after Fail has run. The exit step is
    // missing here because UpdatePixelCounter performs it before throwing.
    try {
        switch (form_) {
        case Form::F002: Run<Form::F002>(); break;
        case Form::F003: Run<Form::F003>(); break;
        case Form::F005: Run<Form::F005>(); break;
        case Form::F006: Run<Form::F006>(); break;
        }
    } catch (...) {
        Fail();
        throw;
    }
    ParameterExit();
    return 0;
}
