// Bayer interpolation of the processing interface: the dispatch tables of the core and direct forms, the
// core-and-border scheme with its four mirrored strips, the green-only forms and the full operations that set up
// the progress count and the step tables.

#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/SafeMath.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interpolation/BMFarbinterpolation017_ZBS01.h"
#include "dravolinex/interpolation/BMFarbinterpolation017_ZBS02.h"
#include "dravolinex/interpolation/BMFarbinterpolation017_ZBS03.h"

#include <climits>
#include <cstdio>
#include <memory>

using namespace dlx::ifc;
namespace ids = dlx::ids;

using I1 = TolunInterpolationsInterface1;

namespace {

// Clears a flag of the interface on every way out of an operation.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) noexcept : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};

// A line-buffer variant made for one call, with the interface's maximum grey value.
template <class V>
int RunPerCall(int maximum, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    auto variant = std::make_unique<V>();
    variant->MaxGrauwert = maximum;
    return variant->Interpolate(area, raw, R, G, B);
}

constexpr const char* kStripTexts[4] = {"Linker Rand : %d %d %d %d", "Rechter Rand : %d %d %d %d",
                                        "Unterer Rand : %d %d %d %d", "Oberer Rand : %d %d %d %d"};
constexpr int kStripStepIds[4] = {2, 3, 5, 4};
// The strips run left, right, top, bottom: the top and bottom strips overwrite the corners.
constexpr int kStripOrder[4] = {kSideLeft, kSideRight, kSideTop, kSideBottom};

} // namespace

// clang-format off
#define DLX_RUN(member) [](I1& s, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) { \
        return s.member.Interpolate(a, raw, r, g, b); }
#define DLX_PER_CALL(V) [](I1& s, CBereich_Offset* a, CI2Matrix* raw, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) { \
        return RunPerCall<V>(s.MaxGrauwert(), a, raw, r, g, b); }

// Core form. Ids of variants not built yet are not listed and take the default row.
const I1::BayerRow I1::kBayerCoreRows[] = {
    {ids::kBayerLine1, "BMFarbinterpolation017_ZBS01", DLX_PER_CALL(BMFarbinterpolation017_ZBS01)},
    {ids::kBayerLine2, "BMFarbinterpolation017_ZBS02", DLX_PER_CALL(BMFarbinterpolation017_ZBS02)},
    {ids::kBayerLine3, "BMFarbinterpolation017_ZBS03", DLX_PER_CALL(BMFarbinterpolation017_ZBS03)},
    {ids::kBayer041, "BMFarbinterpolation041", DLX_RUN(bm041_)},
    {ids::kBayer042, "BMFarbinterpolation042", DLX_RUN(bm042_)},
    {ids::kBayer043, "BMFarbinterpolation043", DLX_RUN(bm043_)},
    {ids::kBayerD004, "BMFarbinterpolationD004", DLX_RUN(d004_)},
    {ids::kBayerD008, "BMFarbinterpolationD008", DLX_RUN(d008_)},
    {ids::kBayerD012, "BMFarbinterpolationD012", DLX_RUN(d012_)},
    {ids::kBayerD013, "BMFarbinterpolationD013", DLX_RUN(d013_)},
    {ids::kBayerD016, "BMFarbinterpolationD016", DLX_RUN(d016_)},
    {ids::kBayerD018, "BMFarbinterpolationD018", DLX_RUN(d018_)},
    {ids::kBayerD030, "BMFarbinterpolationD030", DLX_RUN(d030_)},
    {ids::kBayerD031, "BMFarbinterpolationD031", DLX_RUN(d031_)},
    {ids::kBayerD032, "BMFarbinterpolationD032", DLX_RUN(d032_)},
    // The hue periphery.
    {ids::kBayerD015, "BMFarbinterpolationD015", DLX_RUN(d015_)},
    {ids::kBayerD017, "BMFarbinterpolationD017", DLX_RUN(d017_)},
    {ids::kBayerD019, "BMFarbinterpolationD019", DLX_RUN(d019_)},
    // The curvature line.
    {ids::kBayer014, "BMFarbinterpolation014", DLX_RUN(bm014_)},
    {ids::kBayer026, "BMFarbinterpolation026", DLX_RUN(bm026_)},
    {ids::kBayer031, "BMFarbinterpolation031", DLX_RUN(bm031_)},
    {ids::kBayer033, "BMFarbinterpolation033", DLX_RUN(bm033_)},
    {ids::kBayer034, "BMFarbinterpolation034", DLX_RUN(bm034_)},
    {ids::kBayer035, "BMFarbinterpolation035", DLX_RUN(bm035_)},
    {ids::kBayer036, "BMFarbinterpolation036", DLX_RUN(bm036_)},
    {ids::kBayer037, "BMFarbinterpolation037", DLX_RUN(bm037_)},
    {ids::kBayer040, "BMFarbinterpolation040", DLX_RUN(bm040_)},
    {0, nullptr, nullptr},
};
const I1::BayerRow I1::kBayerCoreDefault = {0, "BMFarbinterpolation017", DLX_RUN(bm017_)};

// Direct form: the variant straight into R, G and B (with the sieve switch set, 2032 to 2041 through the auxiliary
// planes and their sieve object); every other id runs 014 (1015, the older 14, takes the scratch planes and is
// chosen before the table).
const I1::BayerRow I1::kBayerDirectRows[] = {
    {ids::kBayer031, "BMFarbinterpolation031", DLX_RUN(bm031_)},
    {ids::kBayer033, "BMFarbinterpolation033", DLX_RUN(bm033_)},
    {ids::kBayer034, "BMFarbinterpolation034", DLX_RUN(bm034_)},
    {ids::kBayer035, "BMFarbinterpolation035", DLX_RUN(bm035_)},
    {ids::kBayer036, "BMFarbinterpolation036", DLX_RUN(bm036_)},
    {ids::kBayer037, "BMFarbinterpolation037", DLX_RUN(bm037_)},
    {ids::kBayer040, "BMFarbinterpolation040", DLX_RUN(bm040_)},
    {ids::kBayer026, "BMFarbinterpolation026", DLX_RUN(bm026_)},
    {ids::kBayer017, "BMFarbinterpolation017", DLX_RUN(bm017_)},
    {ids::kBayer041, "BMFarbinterpolation041", DLX_RUN(bm041_)},
    {ids::kBayer042, "BMFarbinterpolation042", DLX_RUN(bm042_)},
    {ids::kBayer043, "BMFarbinterpolation043", DLX_RUN(bm043_)},
    {ids::kBayerD004, "BMFarbinterpolationD004", DLX_RUN(d004_)},
    {ids::kBayerD008, "BMFarbinterpolationD008", DLX_RUN(d008_)},
    {ids::kBayerD012, "BMFarbinterpolationD012", DLX_RUN(d012_)},
    {ids::kBayerD013, "BMFarbinterpolationD013", DLX_RUN(d013_)},
    {ids::kBayerD016, "BMFarbinterpolationD016", DLX_RUN(d016_)},
    {ids::kBayerD018, "BMFarbinterpolationD018", DLX_RUN(d018_)},
    {ids::kBayerD030, "BMFarbinterpolationD030", DLX_RUN(d030_)},
    {ids::kBayerD031, "BMFarbinterpolationD031", DLX_RUN(d031_)},
    {ids::kBayerD032, "BMFarbinterpolationD032", DLX_RUN(d032_)},
    // The hue periphery.
    {ids::kBayerD015, "BMFarbinterpolationD015", DLX_RUN(d015_)},
    {ids::kBayerD017, "BMFarbinterpolationD017", DLX_RUN(d017_)},
    {ids::kBayerD019, "BMFarbinterpolationD019", DLX_RUN(d019_)},
    {0, nullptr, nullptr},
};
#undef DLX_RUN
#undef DLX_PER_CALL
// clang-format on

void I1::AddStep(CTimeTable* table, int id, const char* format, long long a, long long b, long long c,
                 long long d) noexcept {
    char text[CTimeTable::kTextLength];
    std::snprintf(text, sizeof text, format, static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
                  static_cast<int>(d));
    table->AddEintrag(id, text);
}

// The variant of the core table on the whole area. Returns its result, or the int thrown inside (2 no memory,
// 5 cancel through the monitor, 3 from a variant counting with its own callbacks).
int I1::BayermaskenInterpolationOhneRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                         CI2Matrix* B) {
    const BayerRow* row = &kBayerCoreDefault;
    for (const BayerRow* r = kBayerCoreRows; r->run; ++r)
        if (r->id == id) {
            row = r;
            break;
        }
    lastRan_ = row->name;
    return CatchInt([&] { return row->run(*this, area, raw, R, G, B); });
}

// One border strip, interpolated on work images filled from the raw image (mirrored beyond its edges) and copied
// into the strip's target rectangle of R, G and B. Returns the core form's result; 2 when the work images cannot
// be had; 8 when the strip or the raw image is empty.
int I1::BayermaskenInterpolationRand(int side, int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R,
                                     CI2Matrix* G, CI2Matrix* B) {
    if (!area || !raw || !R || !G || !B)
        return dlx::kErrSizeMismatch;
    RandBereiche000 split(raw, area);
    split.SetRand(GetMaxBMIRand(id));
    CBereich_Offset source, target, work;
    StripRects(split, side, source, target);
    if (!StripWorkArea(source, work))
        return dlx::kErrSizeMismatch;
    const int h = work.lastRow + 1, w = work.lastColumn + 1;
    CI2Matrix* planes[StripWorkImages::kPlanes] = {};
    if (const int rc = CatchInt([&] {
            for (int k = 0; k < StripWorkImages::kPlanes; ++k)
                planes[k] = stripWork_.Plane(side, k, h, w);
            return 0;
        });
        rc != 0)
        return rc;
    if (split.CreateBrcAlgRandCopy(&source, raw, planes[0]) != 1)
        return dlx::kErrSizeMismatch;
    const int result = BayermaskenInterpolationOhneRand(id, &work, planes[0], planes[1], planes[2], planes[3]);
    split.CopyBrc(&target, planes[1], R);
    split.CopyBrc(&target, planes[2], G);
    split.CopyBrc(&target, planes[3], B);
    lastStripRows_ = h;
    lastStripColumns_ = w;
    return result;
}

// Core pass, then the border: zeros outside the core with the border switch at 0, else the four strips. Returns
// the first non-zero result (core or strip), else 0.
int I1::BayermaskenInterpolationMitRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    if (const int r = BayermaskenInterpolationOhneRand(id, area, raw, R, G, B); r != 0)
        return r;
    int remainder = 0, start = 0, count = 0;
    GetZeitManagement(id, remainder, start, count);
    AddStep(stepTable_.get(), 1, "Kernbereich : %d %d %d %d", area->height(), area->width(), remainder, count);
    algorithmTable_->AddTimeTable(GetZeittabelle(id));
    if (borderSwitch_ == 0) {
        RandBereiche000 split(raw, area);
        split.SetRand(GetMaxBMIRand(id));
        CBereich core;
        split.SetKernBrc(&core);
        SetMatrixRand(&core, 0, R, G, B);
        return 0;
    }
    for (const int side : kStripOrder) {
        if (const int r = BayermaskenInterpolationRand(side, id, area, raw, R, G, B); r != 0)
            return r;
        GetZeitManagement(id, remainder, start, count);
        AddStep(stepTable_.get(), kStripStepIds[side], kStripTexts[side], lastStripRows_, lastStripColumns_, remainder,
                count);
    }
    return 0;
}

RGBMoireFilter002* I1::DirectSieve(int id) noexcept {
    switch (id) {
    case ids::kBayer031:
    case ids::kBayer033:
        return &sieve002_;
    case ids::kBayer034:
    case ids::kBayer035:
    case ids::kBayer036:
    case ids::kBayer037:
    case ids::kBayer040:
        return &sieve003_;
    default:
        return nullptr;
    }
}

namespace {

constexpr int kLastSieveId = 2104; // the ids above it never run the sieve step

// Frees the auxiliary planes on every way out of a sieve step.
struct AuxRelease {
    TolunInterpolationsInterface1& self;
    ~AuxRelease() { self.DeleteAntiMoireBildStrukturen(); }
};

} // namespace

// The full operation of every colour frame: progress set-up over core and strips, step tables, core and border;
// with the sieve switch set (ids up to 2104 but 2018) the interpolation goes into the auxiliary planes and the
// sieve filter (4008 with the sieve variant, else 4007) writes R, G and B, continuing the count. Returns 0, the
// first non-zero result of a step, or the int thrown inside (a cancel gives the monitor's 5, or 3 from a filter
// with its own counter).
int I1::BayermaskenInterpolation(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                 CI2Matrix* B) {
    if (!area || !raw || !R || !G || !B)
        return dlx::kErrSizeMismatch;
    FlagGuard running(runningFlag_);
    return CatchInt([&] {
        algorithmTable_->Reset();
        stepTable_->Reset();
        AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", area->height(), area->width(), 0, 0);
        const int n = GetMaxSendCountMitRand(id, area, raw);
        if (sieveSwitch_ && id != ids::kBayer017 && id <= kLastSieveId)
            return SieveAfterInterpolation(id, n, area, raw, R, G, B);
        InitZeitManagement(id, 0, 0, 0, n);
        const int result = BayermaskenInterpolationMitRand(id, area, raw, R, G, B);
        // Only a finished run is reported complete: after a failure or a cancel a final report would claim the
        // frame done, and a second cancel in it would hide the variant's own code.
        if (result == 0)
            monitor_.CompleteMonitoring();
        return result;
    });
}

int I1::SieveAfterInterpolation(int id, int n, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                CI2Matrix* B) {
    const int sieve = sieveVariant_ ? ids::kSieve007 : ids::kSieve006;
    AuxRelease release{*this};
    if (const int rc = CreateAntiMoireBildStrukturen(area, R); rc != 0)
        return rc;
    CI2Matrix* aux[3] = {aux_[0].get(), aux_[1].get(), aux_[2].get()};
    const int m =
        dlx::ClampTo<int>(static_cast<long long>(GetMaxSendCount(sieve, &auxArea_, aux[0])) + n, INT_MIN, INT_MAX);
    InitZeitManagement(id, 0, 0, 0, m);
    if (const int rc = BayermaskenInterpolationMitRand(id, area, raw, aux[0], aux[1], aux[2]); rc != 0)
        return rc;
    int remainder = 0, start = 0, count = 0;
    GetZeitManagement(id, remainder, start, count);
    InitZeitManagement(sieve, remainder, start, count, m);
    if (const int rc = SiebMoireFilter(sieve, &auxArea_, aux[0], aux[1], aux[2], R, G, B); rc != 0)
        return rc;
    GetZeitManagement(sieve, remainder, start, count);
    AddStep(stepTable_.get(), 6, "Siebmoire : %d %d %d %d", auxArea_.height(), auxArea_.width(), remainder, count);
    AddStep(stepTable_.get(), 7, "SendCounter : %d %d %d %d", 1, 1, count, m);
    monitor_.CompleteMonitoring();
    return 0;
}

// With the sieve switch set and an id of a sieve row: the variant into the auxiliary planes and the row's sieve
// object from them into R, G and B. Returns the first non-zero result or the int thrown inside.
int I1::DirectWithSieve(const BayerRow& row, RGBMoireFilter002& sieve, CBereich_Offset* area, CI2Matrix* raw,
                        CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
    if (!area || !R || !G || !B)
        return dlx::kErrSizeMismatch;
    AuxRelease release{*this};
    if (const int rc = CreateAntiMoireBildStrukturen(area, R); rc != 0)
        return rc;
    CI2Matrix* aux[3] = {aux_[0].get(), aux_[1].get(), aux_[2].get()};
    return CatchInt([&] {
        if (const int rc = row.run(*this, area, raw, aux[0], aux[1], aux[2]); rc != 0)
            return rc;
        return sieve.Korrektur(&auxArea_, aux[0], aux[1], aux[2], R, G, B);
    });
}

// One variant on the whole area, no strips, no progress set-up. Returns the variant's result or the int thrown
// inside; 1015 runs the older 14 with the scratch planes X1, X2 and the mapping (its result: 1 done, 0 area too
// small, 8 planes refused); every id not listed runs 014.
int I1::BayermaskenInterpolation(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                 CI2Matrix* B, CI2Matrix* X1, CI2Matrix* X2, CBereichsAbbildung* map) {
    if (id == ids::kBayer14) {
        lastRan_ = "BMFarbinterpolation14";
        // It is made at construction like the others but has no member row: the usable maximum reaches it here.
        if (MaxGrauwert() >= 1)
            bm14_.MaxGrauwert = MaxGrauwert();
        return CatchInt([&] { return bm14_.Interpolate(area, raw, R, G, B, X1, X2, map); });
    }
    for (const BayerRow* r = kBayerDirectRows; r->run; ++r)
        if (r->id == id) {
            lastRan_ = r->name;
            if (RGBMoireFilter002* sieve = sieveSwitch_ ? DirectSieve(id) : nullptr)
                return DirectWithSieve(*r, *sieve, area, raw, R, G, B);
            return CatchInt([&] { return r->run(*this, area, raw, R, G, B); });
        }
    lastRan_ = "BMFarbinterpolation014";
    return CatchInt([&] { return bm014_.Interpolate(area, raw, R, G, B); });
}

// ---- Green plane alone ----

// D018's green pass whatever the id. Returns its result or the int thrown inside.
int I1::BayermaskenInterpolationGruenOhneRand(int, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* G) {
    lastRan_ = "BMFarbinterpolationD018";
    return CatchInt([&] { return d018_.InterpolateGruen(area, raw, G); });
}

// One green strip; results as the colour strip form.
int I1::BayermaskenInterpolationGruenRand(int side, int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* G) {
    if (!area || !raw || !G)
        return dlx::kErrSizeMismatch;
    RandBereiche000 split(raw, area);
    split.SetRand(GetMaxBMIRand(id));
    CBereich_Offset source, target, work;
    StripRects(split, side, source, target);
    if (!StripWorkArea(source, work))
        return dlx::kErrSizeMismatch;
    const int h = work.lastRow + 1, w = work.lastColumn + 1;
    CI2Matrix* planes[2] = {};
    if (const int rc = CatchInt([&] {
            for (int k = 0; k < 2; ++k)
                planes[k] = stripWork_.Plane(side, k, h, w);
            return 0;
        });
        rc != 0)
        return rc;
    if (split.CreateBrcAlgRandCopy(&source, raw, planes[0]) != 1)
        return dlx::kErrSizeMismatch;
    const int result = BayermaskenInterpolationGruenOhneRand(id, &work, planes[0], planes[1]);
    split.CopyBrc(&target, planes[1], G);
    lastStripRows_ = h;
    lastStripColumns_ = w;
    return result;
}

// Green core pass, then always the four strips. Returns the first non-zero result, else 0.
int I1::BayermaskenInterpolationGruenMitRand(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* G) {
    if (const int r = BayermaskenInterpolationGruenOhneRand(id, area, raw, G); r != 0)
        return r;
    int remainder = 0, start = 0, count = 0;
    GetZeitManagement(id, remainder, start, count);
    AddStep(stepTable_.get(), 1, "Kernbereich : %d %d %d %d", area->height(), area->width(), remainder, count);
    algorithmTable_->AddTimeTable(GetZeittabelle(id));
    for (const int side : kStripOrder) {
        if (const int r = BayermaskenInterpolationGruenRand(side, id, area, raw, G); r != 0)
            return r;
        GetZeitManagement(id, remainder, start, count);
        AddStep(stepTable_.get(), kStripStepIds[side], kStripTexts[side], lastStripRows_, lastStripColumns_, remainder,
                count);
    }
    return 0;
}

// The green plane with progress set-up and step tables. Returns 0, the first non-zero result, or the int thrown
// inside.
int I1::BayermaskenInterpolationGruen(int id, CBereich_Offset* area, CI2Matrix* raw, CI2Matrix* G) {
    if (!area || !raw || !G)
        return dlx::kErrSizeMismatch;
    FlagGuard running(runningFlag_);
    FlagGuard green(greenFlag_);
    return CatchInt([&] {
        algorithmTable_->Reset();
        stepTable_->Reset();
        AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", area->height(), area->width(), 0, 0);
        const int n = GetMaxSendCountMitRand(id, area, raw);
        InitZeitManagement(id, 0, 0, 0, n);
        const int result = BayermaskenInterpolationGruenMitRand(id, area, raw, G);
        if (result == 0) // as the colour operation: only a finished run is counted complete
            monitor_.UpdatePixelCounter(n);
        return result;
    });
}
