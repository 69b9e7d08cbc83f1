#include "dravolinex/filters/BPMoireFilter.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FastFilter.h"
#include "dravolinex/foundation/GaussFilter000.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/KastenFilter000.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool Usable(const CI2Matrix* p) noexcept { return p && !p->empty(); }

void Ensure(dlx::Plane16& p, int rows, int cols) {
    if (p && p->rows == rows && p->columns == cols)
        return;
    if (p.Allocate(rows, cols) != 0)
        throw dlx::kErrNoMemory;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// 000

BPMoireFilter000::BPMoireFilter000() : ZeitTabelle(std::make_unique<CTimeTable>()) {}
BPMoireFilter000::~BPMoireFilter000() = default;

void BPMoireFilter000::ReleaseWorkPlanes() noexcept {
    rot_.Release();
    blau_.Release();
    summe_.Release();
}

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
int BPMoireFilter000::GetMaxSendCount(CBereich_Offset*, CI2Matrix*) { return 25; }

int BPMoireFilter000::ParameterInitUndCheck() {
    if (!region_ || !Usable(inR_) || !Usable(inG_) || !Usable(inB_) || !Usable(outR_) || !Usable(outG_) ||
        !Usable(outB_))
        return dlx::kErrSizeMismatch;
    if (!inG_->sameSize(*inR_) || !inB_->sameSize(*inR_) || !outG_->sameSize(*outR_) || !outB_->sameSize(*outR_))
        return dlx::kErrSizeMismatch;
    const CBereich_Offset& g = *region_;
    if (g.isEmpty() || g.firstRow < 0 || g.firstColumn < 0 || g.lastRow >= inR_->rows ||
        g.lastColumn >= inR_->columns || outR_->rows != g.height() || outR_->columns != g.width())
        return dlx::kErrSizeMismatch;
    outRows_ = outR_->rows;
    outCols_ = outR_->columns;
    Ensure(rot_, outRows_, outCols_);
    Ensure(blau_, outRows_, outCols_);
    Ensure(summe_, outRows_, outCols_);
    return 0;
}

int BPMoireFilter000::ParameterExit() { return 1; }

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
            oR[x] = S > 0 ? uint16_t(std::min<long long>(R * M / S, 65535)) : 0;
            oB[x] = S > 0 ? uint16_t(std::min<long long>(B * M / S, 65535)) : 0;
            s[x] = uint16_t(std::min(S, 65535));
        }
    }
    return 1;
}

int BPMoireFilter000::FarbErzeugung() {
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

int BPMoireFilter000::FarbUebernahme() {
    SchnelleBildCopy(rot_.get(), outR_);
    SchnelleBildCopy(blau_.get(), outB_);
    return 1;
}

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
// 001: the entry of the band-pass correction

void BPMoireFilter001::FensterCheck() {}

int BPMoireFilter001::Korrektur(CBereich_Offset* region, CI2Matrix* inR, CI2Matrix* inG, CI2Matrix* inB,
                                CI2Matrix* outR, CI2Matrix* outG, CI2Matrix* outB) {
    Store(region, inR, inG, inB, outR, outG, outB);
    Begin();
    Entry("Start BP");
    try {
        const int r = ParameterInitUndCheck();
        if (r != 0)
            return r;
        FensterCheck();
        BVA_CopyMatrix(region_, inG_, outG_);
        FarbtonErzeugung();
        Step("FarbtonErzeugung");
        BandpassFilter();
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
// 009, 010

BPMoireFilter009::BPMoireFilter009() { MittelLaenge = KastenLaenge / 2; }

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

int BPMoireFilter010::BandPassReduktion(CI2Matrix* P, CI2Matrix* D, CI2Matrix* F, CI2Matrix* G, CI2Matrix* H,
                                        CI2Matrix* N, CI2Matrix* out) {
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

// ---------------------------------------------------------------------------------------------------------------
// 011, 013

BPMoireFilter011::BPMoireFilter011() {
    GaussLaenge = 1;
    KastenLaenge = 20;
    Schwelle1 = 50;
    Schwelle2 = 400;
}

int BPMoireFilter011::ParameterInitUndCheck() {
    const int r = BPMoireFilter010::ParameterInitUndCheck();
    if (r != 0)
        return r;
    for (auto& p : w_)
        Ensure(p, outRows_, outCols_);
    return 0;
}

void BPMoireFilter011::ReleaseWorkPlanes() noexcept {
    BPMoireFilter010::ReleaseWorkPlanes();
    for (auto& p : w_)
        p.Release();
}

bool BPMoireFilter011::HoldsWorkPlanes() const noexcept {
    if (BPMoireFilter010::HoldsWorkPlanes())
        return true;
    for (auto& p : w_)
        if (p)
            return true;
    return false;
}

int BPMoireFilter011::MoireMarkierung(CI2Matrix* B, CI2Matrix* A, CI2Matrix* N) {
    const size_t n = B->pixelCount();
    const uint16_t *b = B->data, *a = A->data;
    uint16_t* o = N->data;
    const int t1 = Schwelle1;
    const uint16_t mark = uint16_t(std::clamp(t1 + 1, 0, 65535));
    for (size_t i = 0; i < n; ++i)
        o[i] = (b[i] > a[i] && b[i] > t1) ? mark : 0;
    return 1;
}

namespace {

// The windows of one band filter run: Gauss g; boxes g, 2g, 1, m, k.
struct Windows {
    int g, m, k;
};
Windows WindowsOf(int g, int k) { return {g, int(g + ((long long)k - g + 1) / 2), k}; }

} // namespace

void BPMoireFilter011::FensterCheck() {
    // The whole-image functions: Gauss 1 ... 1000 with 2r + 1 samples per row and column; box 2r + 1 samples.
    const Windows w = WindowsOf(GaussLaenge, KastenLaenge);
    const long long n = std::min(outRows_, outCols_);
    auto gaussFits = [&](long long r) { return r >= 1 && r <= 1000 && 2 * r + 1 <= n; };
    auto boxFits = [&](long long r) { return r >= 1 && r <= 32767 && 2 * r + 1 <= n; };
    if (!gaussFits(w.g) || !boxFits(w.g) || !boxFits(2LL * w.g) || !boxFits(1) || !boxFits(w.m) || !boxFits(w.k))
        throw dlx::kErrRefusedRadius;
}

void BPMoireFilter013::FensterCheck() {
    // The ring-buffer objects: Gauss r <= columns - 2 and r + 1 rows; box 2r + 1 <= columns - 2 and rows - 2.
    const Windows w = WindowsOf(GaussLaenge, KastenLaenge);
    const long long rows = outRows_, cols = outCols_;
    auto gaussFits = [&](long long r) { return r >= 1 && r <= cols - 2 && r + 1 <= rows; };
    auto boxFits = [&](long long r) { return r >= 1 && r <= 32767 && 2 * r + 1 <= cols - 2 && 2 * r + 1 <= rows - 2; };
    if (!gaussFits(w.g) || !boxFits(w.g) || !boxFits(2LL * w.g) || !boxFits(1) || !boxFits(w.m) || !boxFits(w.k))
        throw dlx::kErrRefusedRadius;
}

void BPMoireFilter011::Gauss(int r, CI2Matrix* in, CI2Matrix* out) {
    if (SchnelleGaussMittelung(r, in, out) != 0)
        throw dlx::kErrRefusedRadius;
}

void BPMoireFilter011::Kasten(int r, CI2Matrix* in, CI2Matrix* out) {
    if (SchnelleKastenMittelung(r, in, out) != 0)
        throw dlx::kErrRefusedRadius;
}

void BPMoireFilter013::Gauss(int r, CI2Matrix* in, CI2Matrix* out) {
    GaussFilter000 f;
    if (f.GaussMittelung(r, in, out) != 1)
        throw dlx::kErrRefusedRadius;
}

void BPMoireFilter013::Kasten(int r, CI2Matrix* in, CI2Matrix* out) {
    KastenFilter000 f;
    f.KastenMittelung(r, in, out);
}

int BPMoireFilter011::BandpassFilter() {
    for (auto& p : w_)
        Ensure(p, outRows_, outCols_);
    CI2Matrix *A = w_[0].get(), *B = w_[1].get(), *C = w_[2].get(), *D = w_[3].get(), *E = w_[4].get(),
              *F = w_[5].get(), *G = w_[6].get(), *H = w_[7].get(), *I = w_[8].get(), *J = w_[9].get(),
              *K = w_[10].get(), *L = w_[11].get(), *M = w_[12].get(), *N = w_[13].get();
    const int g = GaussLaenge, k = KastenLaenge;
    char t[CTimeTable::kTextLength];
    auto label = [&](const char* fmt, int v) {
        std::snprintf(t, sizeof(t), fmt, v);
        return t;
    };
    Entry("Speicherallokierungen");
    Gauss(g, outG_, A);
    Step(label("Gauss Len = %d ", g));
    Kasten(g, A, B);
    Step(label("Kasten Len = %d ", g));
    Kasten(2 * g, B, C);
    Step(label("Kasten Len = %d ", 2 * g));
    BildDifferenzBetrag(B, C);
    Step("Differenz Betrag = ");
    BildDifferenzBetrag(B, A);
    Step("Differenz Betrag ");
    Kasten(1, A, B);
    Step(label("Kasten Len = %d ", 1));
    Kasten(1, C, A);
    Step(label("Kasten Len = %d ", 1));
    MoireMarkierung(B, A, N);
    Step("MoireMarkierung ");
    MittelLaenge = WindowsOf(g, k).m;
    const int m = MittelLaenge;
    Gauss(g, outR_, A);
    Step(label("Rot Kasten Len = %d ", g));
    Kasten(g, A, D);
    Step(label("Rot Kasten Len = %d ", g));
    Kasten(m, A, E);
    Step(label("Rot Kasten Len = %d ", m));
    Kasten(k, A, F);
    Step(label("Rot Kasten Len = %d ", k));
    Gauss(g, outB_, A);
    Step(label("Blau Kasten Len = %d ", g));
    Kasten(g, A, I);
    Step(label("Blau Kasten Len = %d ", g));
    Kasten(m, A, J);
    Step(label("Blau Kasten Len = %d ", m));
    Kasten(k, A, K);
    Step(label("Blau Kasten Len = %d ", k));
    BildDifferenzBetrag(D, E, G);
    Step("Differenz Betrag ");
    BildDifferenzBetrag(E, F, H);
    Step("Differenz Betrag ");
    BandPassReduktion(outR_, D, F, G, H, N, rot_.get());
    Step("BandPassReduktion ");
    BildDifferenzBetrag(I, J, L);
    Step("Differenz Betrag ");
    BildDifferenzBetrag(J, K, M);
    Step("Differenz Betrag ");
    BandPassReduktion(outB_, I, K, L, M, N, blau_.get());
    Step("BandPassReduktion ");
    return 1;
}
