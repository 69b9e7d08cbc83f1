/*
 * Weakens a band of fine structure in the red and blue parts of an image. Red and blue are turned
 * into shares of the colour sum, the shares are smoothed with windows of different lengths, the
 * difference between the smoothed planes is reduced where the class at hand finds it suspicious,
 * and the shares are multiplied by the sum again. Run holds this sequence, and the classes supply
 * the window check and the filter body. During a run outR_ and outB_ hold the shares, summe_ the
 * sum, rot_ and blau_ the results, and the planes W(i) the intermediate bands. Set-up must come
 * first, because the window checks and the work planes depend on the output size.
 */
#include "dravolinex/filters/BPMoireFilter.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FastFilter.h"
#include "dravolinex/foundation/GaussFilter000.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/KastenFilter000.h"

#include <algorithm>
#include <cstdio>
#include <climits>
#include <cstring>
#include <iterator>

namespace {

// A plane that already has the right size is kept, so repeated runs on equal images allocate
// nothing. Its old content stays too, so a step must write a work plane before another reads it. A
// failed allocation is thrown, not returned.
void Ensure(dlx::Plane16& p, int rows, int cols) {
    if (p && p->rows == rows && p->columns == cols)
        return;
    if (p.Allocate(rows, cols) != 0)
        throw dlx::kErrNoMemory;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// 000

BPMoireFilter000::BPMoireFilter000() : ZeitTabelle(std::make_unique<CTimeTable>()) {
    // Starts with the unit of the first pass, which UpdateArbeitsbereich divides by when it
    // rescales the pixel rest.
    PixelProEinheit = PassPixelProEinheit[0];
}
BPMoireFilter000::~BPMoireFilter000() = default;

// Called on the way out of a throw; the next run allocates the planes again through Ensure.
void BPMoireFilter000::ReleaseWorkPlanes() noexcept {
    rot_.Release();
    blau_.Release();
    summe_.Release();
}

// Keeps only the pointers, so the planes must live as long as the run. Nothing is checked here;
// ParameterInitUndCheck does that before any pixel is read.
void BPMoireFilter000::Store(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                             CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB) noexcept {
    region_ = region;
    inR_ = inR, inG_ = inG, inB_ = inB, outR_ = outR, outG_ = outG, outB_ = outB;
}

void BPMoireFilter000::Begin() {
    // Every text carries the output size, also the first one before the set-up.
    outRows_ = outR_ ? outR_->rows : 0;
    outCols_ = outR_ ? outR_->columns : 0;
    // The monitor keeps its unit of 100 after the call.
    steps_.Begin(monitor_, ZeitTabelle.get(), true);
}

void BPMoireFilter000::Step(const char* text) { steps_.Step(text, outRows_, outCols_); }
void BPMoireFilter000::Entry(const char* text) { steps_.Entry(text, outRows_, outCols_); }

int BPMoireFilter000::UpdateZeitTabelle(char* text) {
    Entry(text);
    return 1;
}

int BPMoireFilter000::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    monitor_ = monitor;
    return 1;
}

int BPMoireFilter000::SetParameter(int*, double*) { return 1; }
int BPMoireFilter000::GetParameter(int*, double*) { return 1; }
namespace {
// Caps instead of wrapping, because the callers form their counts in 64 bits and these can pass
// the range of int.
int Saturate(long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }
} // namespace

// Moves the work region on by one pass: the margin of the pass is cut from each side and the pixel
// rest is converted to the unit of that pass. With a margin of 3, a region of 80 rows and 100
// columns at (0, 0) becomes 74 by 94 at (3, 3).
int BPMoireFilter000::UpdateArbeitsbereich() {
    const int k = std::clamp(PassIndex, 0, int(std::size(Passrand)) - 1);
    const int b = std::max(Passrand[k], 0);
    ArbeitsZeile += b;
    ArbeitsSpalte += b;
    // Held at 0, so a margin of more than half the region leaves it empty instead of giving it a
    // negative size.
    ArbeitsHoehe = std::max(ArbeitsHoehe - 2 * b, 0);
    ArbeitsBreite = std::max(ArbeitsBreite - 2 * b, 0);
    const int unit = std::max(PassPixelProEinheit[std::clamp(PassIndex, 0, kMaxPasses - 1)], 1);
    // Must come before PixelProEinheit is replaced, since it needs the old unit. The rest keeps
    // its fraction of a unit: 50 of 100 becomes 100 of 200.
    PixelRest = Saturate((long long)PixelRest * unit / std::max(PixelProEinheit, 1));
    PixelProEinheit = unit;
    ++PassIndex;
    return 1;
}

// Counts one row of the current work region. A non-zero answer from CountPixels is taken as a
// cancel, and the work planes are released before the throw.
int BPMoireFilter000::UpdatePixelCounter() {
    if (CountPixels(ArbeitsBreite) != 0) {
        ParameterExit();
        ReleaseWorkPlanes();
        throw dlx::kErrCancelledFullFrame;
    }
    return 1;
}

// One message plus the whole units of each pass, with the pixels left over carried into the next
// pass. A single pass over 80 x 100 pixels without margin and with a unit of 1000 gives 1 + 8 = 9.
// A missing or empty region, a missing plane or a pass count below 1 gives 1.
int BPMoireFilter000::GetMaxSendCount(CBereich_Offset* region, CI2Matrix* plane) {
    if (!region || !plane || region->isEmpty() || Passanzahl < 1)
        return 1;
    long long w = region->width(), h = region->height(), rest = 0, units = 0;
    const long long u0 = std::max(PassPixelProEinheit[0], 1);
    for (int k = 0; k < std::min(Passanzahl, kMaxPasses); ++k) {
        const long long b = k < int(std::size(Passrand)) ? std::max(Passrand[k], 0) : 0;
        const long long u = std::max(PassPixelProEinheit[k], 1);
        w -= 2 * b;
        h -= 2 * b;
        const long long v = std::max(w, 0LL) * std::max(h, 0LL) + rest * u / u0;
        units += v / u;
        rest = v % u;
    }
    return Saturate(1 + units);
}

// Tests everything before the work region and the work planes are touched. The inputs must share
// one size and the outputs another, and the region must lie inside the input and measure exactly
// the output size. The last row and column belong to the region, so lastRow may be at most rows -
// 1.
int BPMoireFilter000::ParameterInitUndCheck() {
    if (!region_ || !dlx::Usable(inR_) || !dlx::Usable(inG_) || !dlx::Usable(inB_) || !dlx::Usable(outR_) || !dlx::Usable(outG_) ||
        !dlx::Usable(outB_))
        return dlx::kErrSizeMismatch;
    if (!inG_->sameSize(*inR_) || !inB_->sameSize(*inR_) || !outG_->sameSize(*outR_) || !outB_->sameSize(*outR_))
        return dlx::kErrSizeMismatch;
    const CBereich_Offset& g = *region_;
    if (g.isEmpty() || g.firstRow < 0 || g.firstColumn < 0 || g.lastRow >= inR_->rows ||
        g.lastColumn >= inR_->columns || outR_->rows != g.height() || outR_->columns != g.width())
        return dlx::kErrSizeMismatch;
    outRows_ = outR_->rows;
    outCols_ = outR_->columns;
    ArbeitsZeile = g.firstRow;
    ArbeitsSpalte = g.firstColumn;
    ArbeitsHoehe = int(g.height());
    ArbeitsBreite = int(g.width());
    PassIndex = 0;
    Ensure(rot_, outRows_, outCols_);
    Ensure(blau_, outRows_, outCols_);
    Ensure(summe_, outRows_, outCols_);
    return 0;
}

int BPMoireFilter000::ParameterExit() { return 1; }

// Writes the red and blue shares of the colour sum, scaled to MaxGrauwert, into the output planes,
// which carry them until the end of the run. Red 300, green 500 and blue 200 with a maximum of
// 4000 give a sum of 1000 and shares of 1200 and 800.
int BPMoireFilter000::FarbtonErzeugung() {
    const CBereich_Offset& g = *region_;
    const long long M = MaxGrauwert;
    for (int y = 0; y < outRows_; ++y) {
        const uint16_t* r = inR_->row(g.firstRow + y) + g.firstColumn;
        const uint16_t* gr = inG_->row(g.firstRow + y) + g.firstColumn;
        const uint16_t* b = inB_->row(g.firstRow + y) + g.firstColumn;
        uint16_t* oR = outR_->row(y);
        uint16_t* oB = outB_->row(y);
        uint16_t* s = summe_->row(y);
        for (int x = 0; x < outCols_; ++x) {
            const int S = int(r[x]) + gr[x] + b[x];
            const int R = r[x], B = b[x];
            // A black pixel has the sum 0 and gets the share 0 instead of a division by zero. M is
            // 64 bits wide, so the product cannot overflow.
            oR[x] = S > 0 ? uint16_t(std::min<long long>(R * M / S, 65535)) : 0;
            oB[x] = S > 0 ? uint16_t(std::min<long long>(B * M / S, 65535)) : 0;
            s[x] = uint16_t(std::min(S, 65535));
        }
    }
    return 1;
}

// Reverses FarbtonErzeugung: a share of 1200 with the sum 1000 and the maximum 4000 gives 300
// again. Both divisions cut off the fraction, so even an unfiltered share can come back a little
// lower.
int BPMoireFilter000::FarbErzeugung() {
    // At least 1, because it is the divisor below.
    const long long M = std::max(MaxGrauwert, 1);
    for (int y = 0; y < outRows_; ++y) {
        const uint16_t* cr = rot_->row(y);
        const uint16_t* cb = blau_->row(y);
        const uint16_t* s = summe_->row(y);
        uint16_t* oR = outR_->row(y);
        uint16_t* oB = outB_->row(y);
        for (int x = 0; x < outCols_; ++x) {
            const long long S = s[x];
            oR[x] = S > 0 ? uint16_t(std::min<long long>(M, cr[x] * S / M)) : 0;
            oB[x] = S > 0 ? uint16_t(std::min<long long>(M, cb[x] * S / M)) : 0;
        }
    }
    return 1;
}

// Hands the work planes out as they are, without multiplying by the sum.
int BPMoireFilter000::FarbUebernahme() {
    SchnelleBildCopy(rot_.get(), outR_);
    SchnelleBildCopy(blau_.get(), outB_);
    return 1;
}

// The sequence without a band filter: the shares are copied to the work planes unchanged and
// turned back into colours, so red and blue differ from the input only by rounding and the caps. A
// refused set-up is returned as a code, while errors from deeper calls are thrown on after the
// work planes have been released.
int BPMoireFilter000::Korrektur(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                                CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB) {
    Store(region, inR, inG, inB, outR, outG, outB);
    Begin();
    Entry("Start BP");
    try {
        const int r = ParameterInitUndCheck();
        if (r != 0)
            return r;
        BVA_CopyMatrix(region_, inG_, outG_);
        FarbtonErzeugung();
        Step("FarbtonErzeugung");
        SchnelleBildCopy(outR_, rot_.get());
        SchnelleBildCopy(outB_, blau_.get());
        Entry("BandpassFilter");
        FarbErzeugung();
        Step("FarbErzeugung");
    } catch (...) {
        ReleaseWorkPlanes();
        throw;
    }
    ParameterExit();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Shared by the band filters

namespace {

// All planes there, of one size and either all with pixels or all without.
bool Same(std::initializer_list<const CI2Matrix*> planes) noexcept {
    // The first plane is the yardstick, so the list must not be empty. A null first plane fails in
    // the first turn of the loop.
    const CI2Matrix* f = *planes.begin();
    for (const CI2Matrix* p : planes)
        if (!p || !f || !p->sameSize(*f) || p->pixelCount() != f->pixelCount())
            return false;
    return true;
}

uint16_t Clamp16(long long v) noexcept { return uint16_t(std::clamp<long long>(v, 0, 65535)); }

// "<prefix><fmt value>" for the step texts that carry a length.
struct Text {
    // The returned text lives in this buffer and is overwritten by the next call, so it must be
    // used up before then. The format has to take exactly one int.
    char t[CTimeTable::kTextLength];
    const char* operator()(const char* prefix, const char* fmt, int v) {
        // Leaves at least one byte for snprintf, which cuts a text that is too long and still ends
        // it with a zero.
        const size_t n = std::min(std::strlen(prefix), sizeof(t) - 1);
        std::memcpy(t, prefix, n);
        std::snprintf(t + n, sizeof(t) - n, fmt, v);
        return t;
    }
};

// The windows of one run of the interface's band filter: Gauss g; boxes g, 2g, 1, m, k.
struct Windows {
    int g, m, k;
};
// The middle window is the mean of g and k, rounded up for k not below g: 1 and 20 give 1 + 20 / 2
// = 11.
Windows WindowsOf(int g, int k) { return {g, int(g + ((long long)k - g + 1) / 2), k}; }

// Turns the return code into a throw, so that a refused radius ends the run and Run releases the
// work planes.
void Dilate(int r, CI2Matrix* in, CI2Matrix* out) {
    if (SchnelleDilatation(r, 1, 10, in, out) != 0)
        throw dlx::kErrRefusedRadius;
}

// The mark planes take any value; the dilation's 16-bit row sums only need to know which are set.
void Binary(const CI2Matrix* in, CI2Matrix* out) noexcept {
    const size_t n = in->pixelCount();
    for (size_t i = 0; i < n; ++i)
        out->data[i] = in->data[i] != 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// 001: the entry of the band-pass correction, its own band filter and the views

BPMoireFilter001::BPMoireFilter001() = default;

// The base check must come first, since outRows_ and outCols_ are valid for this run only once it
// has returned 0.
int BPMoireFilter001::ParameterInitUndCheck() {
    const int r = BPMoireFilter000::ParameterInitUndCheck();
    if (r != 0)
        return r;
    for (auto& p : w_)
        Ensure(p, outRows_, outCols_);
    return 0;
}

void BPMoireFilter001::ReleaseWorkPlanes() noexcept {
    BPMoireFilter000::ReleaseWorkPlanes();
    for (auto& p : w_)
        p.Release();
}

bool BPMoireFilter001::HoldsWorkPlanes() const noexcept {
    if (BPMoireFilter000::HoldsWorkPlanes())
        return true;
    for (auto& p : w_)
        if (p)
            return true;
    return false;
}

// Frame shared by corrections and views; its order matters. Set-up precedes the window check,
// which compares radii with the output size. The window check precedes the first write to the
// outputs, so a refused radius leaves them unchanged. The shares must exist before the body runs,
// because the body reads them from outR_ and outB_ and leaves its result in rot_ and blau_.
int BPMoireFilter001::Run(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB, CI2Matrix* outR,
                          CI2Matrix* outG, CI2Matrix* outB, Check check, Body body, bool views) {
    Store(region, inR, inG, inB, outR, outG, outB);
    Begin();
    Entry("Start BP");
    try {
        const int r = ParameterInitUndCheck();
        if (r != 0)
            return r;
        (this->*check)();
        BVA_CopyMatrix(region_, inG_, outG_);
        FarbtonErzeugung();
        Step("FarbtonErzeugung");
        (this->*body)();
        Entry("BandpassFilter");
        // A view shows the planes the body left behind; a correction still has to turn its
        // filtered shares back into colours.
        if (views)
            FarbUebernahme();
        else
            FarbErzeugung();
        Step("FarbErzeugung");
    } catch (...) {
        ReleaseWorkPlanes();
        throw;
    }
    ParameterExit();
    return 0;
}

int BPMoireFilter001::Korrektur(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                                CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB) {
    return Run(region, inR, inG, inB, outR, outG, outB, &BPMoireFilter001::FensterCheck,
               &BPMoireFilter001::BandpassFilter, false);
}

int BPMoireFilter001::KorrekturFaktor(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                                      CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB) {
    return Run(region, inR, inG, inB, outR, outG, outB, &BPMoireFilter001::FensterCheck,
               &BPMoireFilter001::BandpassFilterFaktor, true);
}

// Extraktionsmodus selects one of six views. An unknown mode returns -1 before anything is stored
// or written.
int BPMoireFilter001::Bandpass(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                               CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB) {
    // The cast picks the version without arguments, because BandpassExtraktion also exists with
    // three planes.
    static constexpr Body kModes[] = {
        static_cast<Body>(&BPMoireFilter001::BandpassExtraktion), &BPMoireFilter001::BandpassExtraktion1,
        &BPMoireFilter001::BandpassExtraktion2, &BPMoireFilter001::BandpassExtraktion3,
        &BPMoireFilter001::BandpassExtraktion4, &BPMoireFilter001::BandpassExtraktion5};
    if (Extraktionsmodus < 0 || Extraktionsmodus >= int(std::size(kModes)))
        return -1;
    return Run(region, inR, inG, inB, outR, outG, outB, &BPMoireFilter001::FensterCheck, kModes[Extraktionsmodus],
               true);
}

// A radius of 5 therefore needs at least 11 rows and 11 columns.
bool BPMoireFilter001::GaussPasst(long long r) const {
    // The whole-image functions: Gauss 1 ... 1000 with 2r + 1 samples per row and column; box 2r + 1 samples.
    return r >= 1 && r <= 1000 && 2 * r + 1 <= std::min(outRows_, outCols_);
}

bool BPMoireFilter001::KastenPasst(long long r) const {
    return r >= 1 && r <= 32767 && 2 * r + 1 <= std::min(outRows_, outCols_);
}

bool BPMoireFilter013::GaussPasst(long long r) const {
    // The ring-buffer objects: Gauss r <= columns - 2 and r + 1 rows; box 2r + 1 <= columns - 2 and rows - 2.
    return r >= 1 && r <= (long long)outCols_ - 2 && r + 1 <= outRows_;
}

// With 100 x 100 pixels this allows box radii up to 48 (97 <= 98) and Gauss radii up to 98, where
// the whole-image checks stop at 49 for both.
bool BPMoireFilter013::KastenPasst(long long r) const {
    return r >= 1 && r <= 32767 && 2 * r + 1 <= (long long)outCols_ - 2 && 2 * r + 1 <= (long long)outRows_ - 2;
}

// Tests all radii of a run in advance, so the body never starts with a window that does not fit.
// They arrive as long long, so a caller can pass a doubled length without overflow.
void BPMoireFilter001::Fenster(long long gauss, std::initializer_list<long long> boxes) const {
    if (!GaussPasst(gauss))
        throw dlx::kErrRefusedRadius;
    for (long long b : boxes)
        if (!KastenPasst(b))
            throw dlx::kErrRefusedRadius;
}

// Lists the radii that Baender uses; a window added there has to be added here too.
void BPMoireFilter001::FensterCheck() { Fenster(GaussLaenge, {GaussLaenge, KastenLaenge}); }

void BPMoireFilter001::Gauss(int r, CI2Matrix* in, CI2Matrix* out) {
    if (SchnelleGaussMittelung(r, in, out) != 0)
        throw dlx::kErrRefusedRadius;
}

void BPMoireFilter001::Kasten(int r, CI2Matrix* in, CI2Matrix* out) {
    if (SchnelleKastenMittelung(r, in, out) != 0)
        throw dlx::kErrRefusedRadius;
}

// This object reports success as 1, whereas the function used by BPMoireFilter001::Gauss reports
// it as 0.
void BPMoireFilter013::Gauss(int r, CI2Matrix* in, CI2Matrix* out) {
    GaussFilter000 f;
    if (f.GaussMittelung(r, in, out) != 1)
        throw dlx::kErrRefusedRadius;
}

void BPMoireFilter013::Kasten(int r, CI2Matrix* in, CI2Matrix* out) {
    KastenFilter000 f;
    f.KastenMittelung(r, in, out);
}

// Both box means start from the same Gauss result in tmp: d takes the short window, f the long
// one, and d - f is the band between the two lengths. tmp is free again afterwards, but it must be
// a different plane from d and f, or the second box would read the wrong data.
void BPMoireFilter001::Baender(CI2Matrix* src, CI2Matrix* tmp, CI2Matrix* d, CI2Matrix* f, const char* what) {
    Text t;
    Gauss(GaussLaenge, src, tmp);
    Step(t(what, "Gauss Len = %d ", GaussLaenge));
    Kasten(GaussLaenge, tmp, d);
    Step(t(what, "Kasten Len = %d ", GaussLaenge));
    Kasten(KastenLaenge, tmp, f);
    Step(t(what, "Kasten Len = %d ", KastenLaenge));
}

// W(0) is scratch for all three colours. The short and long means go to W(1) and W(2) for green,
// W(3) and W(4) for red, W(5) and W(6) for blue. Green serves as the reference for both
// reductions.
int BPMoireFilter001::BandpassFilter() {
    Entry("Speicherallokierungen");
    Baender(outG_, W(0), W(1), W(2), "");
    Baender(outR_, W(0), W(3), W(4), "Rot ");
    Baender(outB_, W(0), W(5), W(6), "Blau ");
    // The qualified name keeps the reduction of this class, even when a derived class has one of
    // the same name.
    BPMoireFilter001::BandPassReduktion(outG_, W(1), W(2), outR_, W(3), W(4), rot_.get());
    Step("BandPassReduktion ");
    BPMoireFilter001::BandPassReduktion(outG_, W(1), W(2), outB_, W(5), W(6), blau_.get());
    Step("BandPassReduktion ");
    return 1;
}

// Forms the same bands as BandpassFilter, but rot_ and blau_ receive the strength of the reduction
// instead of the filtered shares.
int BPMoireFilter001::BandpassFilterFaktor() {
    Entry("Speicherallokierungen");
    Baender(outG_, W(0), W(1), W(2), "");
    Baender(outR_, W(0), W(3), W(4), "Rot ");
    Baender(outB_, W(0), W(5), W(6), "Blau ");
    BPMoireFilter001::BandPassReduktionFaktor(outG_, W(1), W(2), W(3), W(4), rot_.get());
    Step("BandPassReduktionFaktor ");
    BPMoireFilter001::BandPassReduktionFaktor(outG_, W(1), W(2), W(5), W(6), blau_.get());
    Step("BandPassReduktionFaktor ");
    return 1;
}

namespace {

// The relative band strengths of green (a) and of the share (b), with the floors of 1.
struct Staerken {
    long long a, b, fc;
};
// Gives each band in thousandths of its long mean, so green and a share can be compared despite
// different levels. Green with 1100 and 1000 gives 100, a share with 260 and 200 gives 300. The
// floors prevent a division by zero, and the raised fc is returned because the reduction goes on
// with it.
inline Staerken StaerkenOf(long long dg, long long fg, long long dc, long long fc) noexcept {
    fg = std::max(fg, 1LL);
    fc = std::max(fc, 1LL);
    return {std::llabs(dg - fg) * 1000 / fg, std::llabs(dc - fc) * 1000 / fc, fc};
}

} // namespace

// Cuts the band of the share down to the relative strength of green's band and never amplifies it:
// for a >= b the quotient is 1. With a = 100, b = 300, C = 250, Dc = 260 and Fc = 200 the band of
// 60 shrinks to 20, and the pixel becomes 200 + 250 - 260 + 20 = 210. The codes -1 and -2 tell
// whether the green planes or the share planes do not match.
int BPMoireFilter001::BandPassReduktion(CI2Matrix* Gref, CI2Matrix* Dg, CI2Matrix* Fg, CI2Matrix* C, CI2Matrix* Dc,
                                        CI2Matrix* Fc, CI2Matrix* out) {
    if (!Same({Gref, Dg, Fg}))
        return -1;
    if (!Same({Gref, C, Dc, Fc, out}))
        return -2;
    const size_t n = Gref->pixelCount();
    const uint16_t *dg = Dg->data, *fg = Fg->data, *c = C->data, *dc = Dc->data, *fc = Fc->data;
    uint16_t* o = out->data;
    for (size_t i = 0; i < n; ++i) {
        const Staerken s = StaerkenOf(dg[i], fg[i], dc[i], fc[i]);
        const long long v = s.fc + c[i] - dc[i] + s.a * (dc[i] - s.fc) / std::max({s.a, s.b, 1LL});
        o[i] = Clamp16(std::max(v, 1LL));
    }
    return 1;
}

// Gives the part of the band that is removed, in thousandths: a = 100 and b = 300 give 1000 - 333
// = 667. Where green's band is at least as strong and not 0, nothing is removed and the floor of 1
// remains.
int BPMoireFilter001::BandPassReduktionFaktor(CI2Matrix* Gref, CI2Matrix* Dg, CI2Matrix* Fg, CI2Matrix* Dc,
                                              CI2Matrix* Fc, CI2Matrix* out) {
    if (!Same({Gref, Dg, Fg}))
        return -1;
    if (!Same({Gref, Dc, Fc, out}))
        return -2;
    const size_t n = Gref->pixelCount();
    const uint16_t *dg = Dg->data, *fg = Fg->data, *dc = Dc->data, *fc = Fc->data;
    uint16_t* o = out->data;
    for (size_t i = 0; i < n; ++i) {
        const Staerken s = StaerkenOf(dg[i], fg[i], dc[i], fc[i]);
        o[i] = Clamp16(std::max(1LL, 1000 - s.a * 1000 / std::max({s.a, s.b, 1LL})));
    }
    return 1;
}

// Size of the difference between two means. b counts as at least 1, so two zero pixels give 1.
int BPMoireFilter001::BandpassExtraktion(CI2Matrix* a, CI2Matrix* b, CI2Matrix* c) {
    if (!Same({a, b, c}))
        return -1;
    const size_t n = a->pixelCount();
    for (size_t i = 0; i < n; ++i)
        c->data[i] = Clamp16(std::llabs((long long)a->data[i] - std::max<long long>(b->data[i], 1)));
    return 1;
}

// Here both boxes read the plane itself, without the Gauss step that Baender puts first.
int BPMoireFilter001::BandpassExtraktion() {
    Text t;
    Entry("Speicherallokierungen");
    // Green is written back onto itself. This works because both of its means are already in W(0)
    // and W(1) when the result is stored.
    CI2Matrix* planes[3][2] = {{outR_, rot_.get()}, {outG_, outG_}, {outB_, blau_.get()}};
    for (auto& p : planes) {
        Kasten(GaussLaenge, p[0], W(0));
        Step(t("", "Kasten Len = %d ", GaussLaenge));
        Kasten(KastenLaenge, p[0], W(1));
        Step(t("", "Kasten Len = %d ", KastenLaenge));
        BPMoireFilter001::BandpassExtraktion(W(0), W(1), p[1]);
        Step("BandpassExtraktion ");
    }
    return 1;
}

// In this class modes 1 to 5 show the same view as mode 0.
int BPMoireFilter001::BandpassExtraktion1() { return BandpassExtraktion(); }
int BPMoireFilter001::BandpassExtraktion2() { return BandpassExtraktion(); }
int BPMoireFilter001::BandpassExtraktion3() { return BandpassExtraktion(); }
int BPMoireFilter001::BandpassExtraktion4() { return BandpassExtraktion(); }
int BPMoireFilter001::BandpassExtraktion5() { return BandpassExtraktion(); }

// ---------------------------------------------------------------------------------------------------------------
// 009: marks of opposite share swings, kept off the edges

BPMoireFilter009::BPMoireFilter009() { MittelLaenge = KastenLaenge / 2; }

// p must hold four integers. They are taken unchecked; radii that do not fit are refused only when
// a run starts.
int BPMoireFilter009::SetParameter(int* p, double*) {
    if (p) {
        GaussLaenge = p[0];
        KastenLaenge = p[1];
        Schwelle1 = p[2];
        Schwelle2 = p[3];
    }
    return 1;
}

int BPMoireFilter009::GetParameter(int* p, double*) {
    if (p) {
        p[0] = GaussLaenge;
        p[1] = KastenLaenge;
        p[2] = Schwelle1;
        p[3] = Schwelle2;
    }
    return 1;
}

// Covers the radii that Marken uses. The two threshold views pass this method to Run directly, so
// their check stays the same even if a derived class has a FensterCheck of its own.
void BPMoireFilter009::Fenster009() {
    Fenster(GaussLaenge, {GaussLaenge, MittelLaenge, KastenLaenge});
    // The spreading is the whole-image dilation in every variant.
    if (!BPMoireFilter001::KastenPasst(MarkenRadius) || !BPMoireFilter001::KastenPasst(KantenRadius))
        throw dlx::kErrRefusedRadius;
}

void BPMoireFilter009::FensterCheck() { Fenster009(); }

// Prepares what the bodies of this class read. W(1), W(2) and W(3) are the short, middle and long
// means of red, W(4), W(5) and W(6) those of blue. W(7) and W(8) hold the raw marks and edges,
// W(9) and W(10) the same after spreading. W(0) is overwritten by blue once the red means are
// done.
void BPMoireFilter009::Marken() {
    Text t;
    const int g = GaussLaenge, m = MittelLaenge, k = KastenLaenge;
    Entry("Speicherallokierungen");
    CI2Matrix* A = W(0);
    Gauss(g, outR_, A);
    Step(t("Rot ", "Gauss Len = %d ", g));
    Kasten(g, A, W(1));
    Kasten(m, A, W(2));
    Kasten(k, A, W(3));
    Step(t("Rot ", "Kasten Len = %d ", k));
    Gauss(g, outB_, A);
    Step(t("Blau ", "Gauss Len = %d ", g));
    Kasten(g, A, W(4));
    Kasten(m, A, W(5));
    Kasten(k, A, W(6));
    Step(t("Blau ", "Kasten Len = %d ", k));
    // Marks compare a share with its short mean and so react to fine detail; edges compare the
    // middle with the long mean and so react to coarser changes.
    BPMoireFilter009::MoireMarkierung(W(1), outR_, W(4), outB_, W(7));
    Step("MoireMarkierung ");
    BPMoireFilter009::KantenMarkierung(W(2), W(3), W(5), W(6), W(8));
    Step("KantenMarkierung ");
    Binary(W(7), W(11));
    Dilate(MarkenRadius, W(11), W(9));
    Binary(W(8), W(12));
    Dilate(KantenRadius, W(12), W(10));
    Step("Dilatation ");
}

// The reduction takes the middle mean before the short one, hence W(2) ahead of W(1) and W(5)
// ahead of W(4).
int BPMoireFilter009::BandpassFilter() {
    Marken();
    BPMoireFilter009::BandPassReduktion(outR_, W(2), W(1), W(9), W(10), rot_.get());
    Step("BandPassReduktion ");
    BPMoireFilter009::BandPassReduktion(outB_, W(5), W(4), W(9), W(10), blau_.get());
    Step("BandPassReduktion ");
    return 1;
}

// Shows the spread marks in red and the spread edges in blue.
int BPMoireFilter009::BandpassFilterFaktor() {
    Marken();
    SchnelleBildCopy(W(9), rot_.get());
    SchnelleBildCopy(W(10), blau_.get());
    return 1;
}

// Shows marks and edges with their values from before the spreading.
int BPMoireFilter009::BandpassFilterSchwellen() {
    Marken();
    SchnelleBildCopy(W(7), rot_.get());
    SchnelleBildCopy(W(8), blau_.get());
    return 1;
}

// Green additionally shows the pixels that BandPassReduktion would change: marked and away from
// edges. It relies on the call above, which fills W(9) and W(10) through Marken.
int BPMoireFilter009::BandpassFilterSchwellenGruen() {
    BandpassFilterSchwellen();
    const size_t n = outG_->pixelCount();
    const uint16_t *mark = W(9)->data, *edge = W(10)->data;
    for (size_t i = 0; i < n; ++i)
        outG_->data[i] = (mark[i] >= 1 && edge[i] <= 0) ? 10 : 0;
    return 1;
}

int BPMoireFilter009::FilterSchwellen(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                                      CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB) {
    return Run(region, inR, inG, inB, outR, outG, outB, static_cast<Check>(&BPMoireFilter009::Fenster009),
               static_cast<Body>(&BPMoireFilter009::BandpassFilterSchwellen), true);
}

int BPMoireFilter009::FilterSchwellenGruen(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                                           CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB) {
    return Run(region, inR, inG, inB, outR, outG, outB, static_cast<Check>(&BPMoireFilter009::Fenster009),
               static_cast<Body>(&BPMoireFilter009::BandpassFilterSchwellenGruen), true);
}

// Marks a pixel where red and blue leave their short means in opposite directions, each by more
// than Schwelle1. The stored value is the size of blue's swing: with a threshold of 50, dR = -80
// and dB = 70 give 70, while dR = 80 and dB = 70 give 0.
int BPMoireFilter009::MoireMarkierung(CI2Matrix* Rg, CI2Matrix* R, CI2Matrix* Bg, CI2Matrix* B, CI2Matrix* mark) {
    if (!Same({Rg, R, Bg, B, mark}))
        return -1;
    const size_t n = R->pixelCount();
    const long long t1 = Schwelle1;
    for (size_t i = 0; i < n; ++i) {
        const long long dR = (long long)Rg->data[i] - R->data[i], dB = (long long)Bg->data[i] - B->data[i];
        mark->data[i] = Clamp16(dR < -t1 && dB > t1 ? dB : (dR > t1 && dB < -t1 ? -dB : 0));
    }
    return 1;
}

// Takes the larger of the red and blue differences and keeps it only strictly above Schwelle2.
// With a threshold of 400, differences of 350 and 420 store 420, while 350 and 400 store 0.
int BPMoireFilter009::KantenMarkierung(CI2Matrix* Rm, CI2Matrix* Rk, CI2Matrix* Bm, CI2Matrix* Bk, CI2Matrix* edge) {
    if (!Same({Rm, Rk, Bm, Bk, edge}))
        return -1;
    const size_t n = Rm->pixelCount();
    const long long t2 = Schwelle2;
    for (size_t i = 0; i < n; ++i) {
        const long long e = std::max(std::llabs((long long)Rm->data[i] - Rk->data[i]),
                                     std::llabs((long long)Bm->data[i] - Bk->data[i]));
        edge->data[i] = e > t2 ? Clamp16(e) : 0;
    }
    return 1;
}

// Changes only pixels that carry a spread mark and no spread edge, and takes the band between the
// short and the middle mean away from them: P = 500, Pm = 460 and Pg = 490 give 470. The other
// pixels pass unchanged.
int BPMoireFilter009::BandPassReduktion(CI2Matrix* P, CI2Matrix* Pm, CI2Matrix* Pg, CI2Matrix* mark, CI2Matrix* edge,
                                        CI2Matrix* out) {
    if (!Same({P, Pm, Pg, mark, edge, out}))
        return -1;
    const size_t n = P->pixelCount();
    for (size_t i = 0; i < n; ++i) {
        const long long p = P->data[i];
        out->data[i] = (mark->data[i] >= 1 && edge->data[i] <= 0)
                           ? Clamp16(std::max(p + Pm->data[i] - Pg->data[i], 1LL))
                           : uint16_t(p);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// 010: the green mark and the reduction the interface's pipeline keeps

void BPMoireFilter010::FensterCheck() { Fenster(GaussLaenge, {GaussLaenge, MittelLaenge, KastenLaenge, 1}); }

// Measures how far green departs from its short mean. Schwelle1 is applied later, in the
// reductions.
int BPMoireFilter010::MoireMarkierung(CI2Matrix* A, CI2Matrix* B, CI2Matrix* N) {
    if (!Same({A, B, N}))
        return -1;
    const size_t n = A->pixelCount();
    for (size_t i = 0; i < n; ++i)
        N->data[i] = Clamp16(std::llabs((long long)B->data[i] - A->data[i]));
    return 1;
}

// Leaves the smoothed green mark in W(13), the short, middle and long means of red in W(3) to W(5)
// and those of blue in W(8) to W(10). W(0) is scratch. The methods below rely on these places.
void BPMoireFilter010::Baender010() {
    Text t;
    const int g = GaussLaenge, m = MittelLaenge, k = KastenLaenge;
    Entry("Speicherallokierungen");
    Gauss(g, outG_, W(0));
    Step(t("", "Gauss Len = %d ", g));
    Kasten(g, W(0), W(1));
    Step(t("", "Kasten Len = %d ", g));
    BPMoireFilter010::MoireMarkierung(outG_, W(1), W(2));
    Kasten(1, W(2), W(13));
    Step("MoireMarkierung ");
    const struct {
        CI2Matrix* src;
        const char* what;
        int d;
    } shares[] = {{outR_, "Rot ", 3}, {outB_, "Blau ", 8}};
    for (auto& s : shares) {
        Gauss(g, s.src, W(0));
        Step(t(s.what, "Gauss Len = %d ", g));
        // i runs along with the lengths, so the means for g, m and k land in W(d), W(d + 1) and
        // W(d + 2).
        for (int i = 0; int len : {g, m, k}) {
            Kasten(len, W(0), W(s.d + i++));
            Step(t(s.what, "Kasten Len = %d ", len));
        }
    }
}

// For each share the fine band between short and middle mean is set against the coarse band
// between middle and long mean. W(6), W(7) and W(11) serve both shares, so red must be reduced
// before blue begins.
int BPMoireFilter010::BandpassFilter() {
    Baender010();
    CI2Matrix* outs[] = {rot_.get(), blau_.get()};
    CI2Matrix* srcs[] = {outR_, outB_};
    for (int c = 0; c < 2; ++c) {
        const int d = c == 0 ? 3 : 8; // bands g, m, k
        BildDifferenzBetrag(W(d + 1), W(d), W(6));
        Step("Differenz Betrag ");
        BildDifferenzBetrag(W(d + 2), W(d + 1), W(7));
        // Only the coarse band is smoothed before the comparison; the fine band in W(6) is used as
        // it is.
        Kasten(1, W(7), W(11));
        Step("Differenz Betrag ");
        BPMoireFilter010::BandPassReduktion(srcs[c], W(d), W(d + 2), W(6), W(11), W(13), outs[c]);
        Step("BandPassReduktion ");
    }
    return 1;
}

int BPMoireFilter010::BandpassFilterFaktor() {
    Baender010();
    BPMoireFilter010::BandPassReduktionFaktor(W(3), W(4), W(5), W(13), rot_.get());
    Step("BandPassReduktionFaktor ");
    BPMoireFilter010::BandPassReduktionFaktor(W(8), W(9), W(10), W(13), blau_.get());
    Step("BandPassReduktionFaktor ");
    // The view shows the green mark in place of green. The marks have been drawn from outG_ by
    // now, so it may be overwritten.
    SchnelleBildCopy(W(13), outG_);
    return 1;
}

// Removes the band D - F where three conditions meet: the green mark N exceeds Schwelle1, the fine
// band G exceeds the coarse band H, and H stays below Schwelle2. With thresholds of 50 and 400, N
// = 60, G = 120, H = 80, P = 500, D = 520 and F = 450 give 500 - 70 = 430. With H at 400 the pixel
// would stay 500.
int BPMoireFilter010::BandPassReduktion(CI2Matrix* P, CI2Matrix* D, CI2Matrix* F, CI2Matrix* G, CI2Matrix* H,
                                        CI2Matrix* N, CI2Matrix* out) {
    if (!Same({P, D, F, G, H, N, out}))
        return -1;
    const size_t n = P->pixelCount();
    const uint16_t *p = P->data, *d = D->data, *f = F->data, *g = G->data, *h = H->data, *m = N->data;
    uint16_t* o = out->data;
    const int t1 = Schwelle1, t2 = Schwelle2;
    for (size_t i = 0; i < n; ++i) {
        const int v = int(p[i]) - (int(d[i]) - int(f[i]));
        o[i] = (m[i] > t1 && g[i] > h[i] && h[i] < t2) ? uint16_t(std::clamp(v, 0, 65535)) : p[i];
    }
    return 1;
}

// The callers pass the short, middle and long mean and the green mark. A value appears where the
// fine step x goes further in its own direction than the coarse step y: means of 120, 100 and 90
// give x = 20, y = 10 and the result 10. Opposite signs count too, so x = -20 and y = 10 give 30.
int BPMoireFilter010::BandPassReduktionFaktor(CI2Matrix* a, CI2Matrix* b, CI2Matrix* c, CI2Matrix* d,
                                              CI2Matrix* out) {
    if (!Same({a, b, c, d, out}))
        return -1;
    const size_t n = a->pixelCount();
    const long long t1 = Schwelle1;
    for (size_t i = 0; i < n; ++i) {
        const long long x = (long long)a->data[i] - b->data[i], y = (long long)b->data[i] - c->data[i];
        const bool band = d->data[i] > t1 && ((x < 0 && x < y) || (x >= 0 && x > y));
        out->data[i] = band ? Clamp16(std::llabs(x - y)) : 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// 011, 013: the interface's pipeline

BPMoireFilter011::BPMoireFilter011() {
    // The box of 20 needs at least 41 rows and columns under the checks of BPMoireFilter001, and
    // 43 under those of BPMoireFilter013.
    GaussLaenge = 1;
    KastenLaenge = 20;
    Schwelle1 = 50;
    Schwelle2 = 400;
}

// Does not depend on the image size. A correction calls Step 24 times: 8 for the green mark, 4 for
// each share's means, 6 for differences and reductions, and one each for making the shares and the
// colours. Whoever adds a step has to look at this number again.
int BPMoireFilter011::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) { return 25; }

// Marks pixels where B exceeds both A and Schwelle1. The mark is the threshold plus one, for
// instance 51 for 50, so it just passes the test against Schwelle1 in the reductions.
int BPMoireFilter011::MoireMarkierung(CI2Matrix* B, CI2Matrix* A, CI2Matrix* N) {
    if (!Same({B, A, N}))
        return -1;
    const size_t n = B->pixelCount();
    const uint16_t *b = B->data, *a = A->data;
    uint16_t* o = N->data;
    const int t1 = Schwelle1;
    const uint16_t mark = uint16_t(std::clamp(t1 + 1, 0, 65535));
    for (size_t i = 0; i < n; ++i)
        o[i] = (b[i] > a[i] && b[i] > t1) ? mark : 0;
    return 1;
}

// Takes the band a - b away from marked pixels and stops at 0: P = 500, a = 520 and b = 450 give
// 430.
int BPMoireFilter011::BandPassReduktion(CI2Matrix* P, CI2Matrix* a, CI2Matrix* b, CI2Matrix* d, CI2Matrix* out) {
    if (!Same({P, a, b, d, out}))
        return -1;
    const size_t n = P->pixelCount();
    const long long t1 = Schwelle1;
    for (size_t i = 0; i < n; ++i) {
        const long long p = P->data[i];
        out->data[i] = d->data[i] > t1 ? Clamp16(std::max(p - a->data[i] + b->data[i], 0LL)) : uint16_t(p);
    }
    return 1;
}

// Works out the middle window itself, because MittelLaenge is only set later, in the body.
void BPMoireFilter011::FensterCheck() {
    const Windows w = WindowsOf(GaussLaenge, KastenLaenge);
    Fenster(w.g, {w.g, 2LL * w.g, 1, w.m, w.k});
}

// Compares two bands of green, Gauss against short box and short box against the doubled one, and
// leaves the mark in W(13). Three planes are enough because each is reused as soon as its content
// has been consumed, so the order of the calls must not change.
void BPMoireFilter011::GruenMarke() {
    Text t;
    CI2Matrix *A = W(0), *B = W(1), *C = W(2), *N = W(13);
    const int g = GaussLaenge;
    Gauss(g, outG_, A);
    Step(t("", "Gauss Len = %d ", g));
    Kasten(g, A, B);
    Step(t("", "Kasten Len = %d ", g));
    Kasten(2 * g, B, C);
    Step(t("", "Kasten Len = %d ", 2 * g));
    // Each difference ends up in the second plane, so B still holds the short mean for the next
    // call.
    BildDifferenzBetrag(B, C);
    Step("Differenz Betrag = ");
    BildDifferenzBetrag(B, A);
    Step("Differenz Betrag ");
    Kasten(1, A, B);
    Step(t("", "Kasten Len = %d ", 1));
    // A may be overwritten now, since its difference has just been smoothed into B. In the reverse
    // order that difference would be lost.
    Kasten(1, C, A);
    Step(t("", "Kasten Len = %d ", 1));
    MoireMarkierung(B, A, N);
    Step("MoireMarkierung ");
}

// Puts the short, middle and long means of one share into W(d), W(e) and W(f). MittelLaenge must
// be set beforehand. W(0) is overwritten, so GruenMarke has to be finished with it.
void BPMoireFilter011::Anteil(CI2Matrix* src, const char* what, int d, int e, int f) {
    Text t;
    const int g = GaussLaenge, m = MittelLaenge, k = KastenLaenge;
    Gauss(g, src, W(0));
    Step(t(what, "Kasten Len = %d ", g));
    Kasten(g, W(0), W(d));
    Step(t(what, "Kasten Len = %d ", g));
    Kasten(m, W(0), W(e));
    Step(t(what, "Kasten Len = %d ", m));
    Kasten(k, W(0), W(f));
    Step(t(what, "Kasten Len = %d ", k));
}

// D, E and F are the short, middle and long means of red, with G and H as their fine and coarse
// differences; I, J, K, L and M are the same for blue. N holds the green mark, which decides for
// both shares.
int BPMoireFilter011::BandpassFilter() {
    // The band planes A ... N are the work planes 0 ... 13.
    CI2Matrix *D = W(3), *E = W(4), *F = W(5), *G = W(6), *H = W(7), *I = W(8), *J = W(9), *K = W(10), *L = W(11),
              *M = W(12), *N = W(13);
    Entry("Speicherallokierungen");
    GruenMarke();
    // Derived anew in each run, so it follows the current window lengths.
    MittelLaenge = WindowsOf(GaussLaenge, KastenLaenge).m;
    Anteil(outR_, "Rot ", 3, 4, 5);
    Anteil(outB_, "Blau ", 8, 9, 10);
    BildDifferenzBetrag(D, E, G);
    Step("Differenz Betrag ");
    BildDifferenzBetrag(E, F, H);
    Step("Differenz Betrag ");
    // Named explicitly, because the reduction of this class takes other planes and does not
    // compare the fine band with the coarse one.
    BPMoireFilter010::BandPassReduktion(outR_, D, F, G, H, N, rot_.get());
    Step("BandPassReduktion ");
    BildDifferenzBetrag(I, J, L);
    Step("Differenz Betrag ");
    BildDifferenzBetrag(J, K, M);
    Step("Differenz Betrag ");
    BPMoireFilter010::BandPassReduktion(outB_, I, K, L, M, N, blau_.get());
    Step("BandPassReduktion ");
    return 1;
}

// Shows what the green mark is made from: the smoothed fine band in red, the coarser one in blue
// and the mark itself in green.
int BPMoireFilter011::BandpassFilterFaktor() {
    Entry("Speicherallokierungen");
    GruenMarke();
    SchnelleBildCopy(W(1), rot_.get());
    SchnelleBildCopy(W(0), blau_.get());
    SchnelleBildCopy(W(13), outG_);
    return 1;
}

int BPMoireFilter011::BandpassExtraktion() { return BPMoireFilter011::BandpassFilterFaktor(); }

// View of the red share: the fine band goes to red, the coarse band to blue. Green keeps the copy
// of the input that Run made.
int BPMoireFilter011::BandpassExtraktion1() {
    Entry("Speicherallokierungen");
    MittelLaenge = WindowsOf(GaussLaenge, KastenLaenge).m;
    Anteil(outR_, "Rot ", 3, 4, 5);
    BildDifferenzBetrag(W(3), W(4), rot_.get());
    Step("Differenz Betrag ");
    BildDifferenzBetrag(W(4), W(5), blau_.get());
    Step("Differenz Betrag ");
    return 1;
}

// The same view for the blue share, whose means lie in W(8) to W(10).
int BPMoireFilter011::BandpassExtraktion2() {
    Entry("Speicherallokierungen");
    MittelLaenge = WindowsOf(GaussLaenge, KastenLaenge).m;
    Anteil(outB_, "Blau ", 8, 9, 10);
    BildDifferenzBetrag(W(8), W(9), rot_.get());
    Step("Differenz Betrag ");
    BildDifferenzBetrag(W(9), W(10), blau_.get());
    Step("Differenz Betrag ");
    return 1;
}
