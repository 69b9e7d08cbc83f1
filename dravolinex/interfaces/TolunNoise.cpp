// Noise filter dispatch of the processing interface: one table of method ids over three forms (a raw Bayer
// mosaic, one plane, three colour planes), the SUSAN member, SUSAN on green between colour differences, the
// anisotropic diffusion filter and the low-pass blending filters kept between calls (the curvature-smoothing
// filters' rows run TolunCurvatureNoise.cpp).

#include "dravolinex/filters/RauschfilterLM003.h"
#include "dravolinex/filters/RauschfilterLM010.h"
#include "dravolinex/filters/RauschfilterLM013.h"
#include "dravolinex/foundation/FarbEbenen.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <algorithm>
#include <iterator>
#include <typeinfo>

using namespace dlx::ifc;
namespace ids = dlx::ids;
using I1 = TolunInterpolationsInterface1;

namespace {

// The output has the region's size.
bool HasRegionSize(const CBereich_Offset& region, const CI2Matrix* out) noexcept {
    return out && out->data && region.height() == out->rows && region.width() == out->columns;
}

// The region's window lies inside the input, so its copy fills the whole output.
bool WindowInside(const CBereich_Offset& region, const CI2Matrix* in) noexcept {
    return in && in->data && region.firstRow >= 0 && region.firstColumn >= 0 &&
           region.lastRow < static_cast<long long>(in->rows) && region.lastColumn < static_cast<long long>(in->columns);
}

template <class Filter> constexpr const char* kBlendingName = nullptr;
template <> constexpr const char* kBlendingName<RauschfilterLM000> = "RauschfilterLM000";
template <> constexpr const char* kBlendingName<RauschfilterLM001> = "RauschfilterLM001";
template <> constexpr const char* kBlendingName<RauschfilterLM002> = "RauschfilterLM002";
template <> constexpr const char* kBlendingName<RauschfilterLM003> = "RauschfilterLM003";
template <> constexpr const char* kBlendingName<RauschfilterLM010> = "RauschfilterLM010";
template <> constexpr const char* kBlendingName<RauschfilterLM013> = "RauschfilterLM013";

} // namespace

// The row's class, made when another class (or none) is kept. A failed allocation throws and becomes 2.
template <class Filter, I1::NoiseForm Form> int I1::NoiseBlendingRun(I1& self, const NoiseArgs& a) {
    self.lastRan_ = kBlendingName<Filter>;
    const RauschfilterLM000* kept = self.blending_.get();
    if (!kept || typeid(*kept) != typeid(Filter)) {
        self.blending_.reset();
        self.blending_ = std::make_unique<Filter>();
    }
    return self.NoiseBlending(Form, a);
}

#define DLX_BLENDING_ROW(id, Filter)                                                                                   \
    {                                                                                                                  \
        id, {                                                                                                          \
            &I1::NoiseBlendingRun<Filter, kNoiseBayer>, &I1::NoiseBlendingRun<Filter, kNoisePlane>,                    \
                &I1::NoiseBlendingRun<Filter, kNoiseRgb>                                                               \
        }                                                                                                              \
    }

#define DLX_CURVATURE_ROW(id)                                                                                          \
    {                                                                                                                  \
        id, {                                                                                                          \
            [](I1& s, const NoiseArgs& a) { return s.NoiseCurvature(kNoiseBayer, id, a); },                            \
                [](I1& s, const NoiseArgs& a) { return s.NoiseCurvature(kNoisePlane, id, a); },                        \
                [](I1& s, const NoiseArgs& a) { return s.NoiseCurvature(kNoiseRgb, id, a); }                           \
        }                                                                                                              \
    }

// clang-format off
// The ids 6002 to 6018; ids whose filter family is not built yet have no row and take the SUSAN member, as every
// id outside the table does.
const I1::NoiseRow I1::kNoiseRows[] = {
    {ids::kNoiseTolun,
     {[](I1& s, const NoiseArgs& a) { return s.NoiseTolun(kNoiseBayer, a); },
      [](I1& s, const NoiseArgs& a) { return s.NoiseTolun(kNoisePlane, a); },
      [](I1& s, const NoiseArgs& a) { return s.NoiseTolun(kNoiseRgb, a); }}},
    {ids::kNoiseSusan, {nullptr, nullptr, nullptr}},
    {ids::kNoiseSusanColourDifference,
     {nullptr, nullptr, [](I1& s, const NoiseArgs& a) { return s.NoiseSusanColourDifference(a); }}},
    {ids::kNoiseDiffusion,
     {[](I1& s, const NoiseArgs& a) { return s.NoiseDiffusion(kNoiseBayer, a); }, nullptr,
      [](I1& s, const NoiseArgs& a) { return s.NoiseDiffusion(kNoiseRgb, a); }}},
    {ids::kNoiseSusanAlias[0], {nullptr, nullptr, nullptr}},
    {ids::kNoiseSusanAlias[1], {nullptr, nullptr, nullptr}},
    {ids::kNoiseSusanAlias[2], {nullptr, nullptr, nullptr}},
    {ids::kNoiseSusanAlias[3], {nullptr, nullptr, nullptr}},
    DLX_BLENDING_ROW(ids::kNoiseBlending000, RauschfilterLM000),
    DLX_BLENDING_ROW(ids::kNoiseBlending001, RauschfilterLM001),
    DLX_BLENDING_ROW(ids::kNoiseBlending002, RauschfilterLM002),
    DLX_BLENDING_ROW(ids::kNoiseBlending003, RauschfilterLM003),
    DLX_BLENDING_ROW(ids::kNoiseBlending010, RauschfilterLM010),
    DLX_BLENDING_ROW(ids::kNoiseBlending013, RauschfilterLM013),
    DLX_CURVATURE_ROW(ids::kNoiseCurvature000),
    DLX_CURVATURE_ROW(ids::kNoiseCurvature001),
    DLX_CURVATURE_ROW(ids::kNoiseCurvature002),
};
// clang-format on
#undef DLX_BLENDING_ROW
#undef DLX_CURVATURE_ROW

// The frame of the three operations: start and end lines, busy flag, the filter of the id. Returns the filter's
// result or the int thrown inside it.
int I1::RunNoise(NoiseForm form, int method, const NoiseArgs& a) {
    const CBereich_Offset& g = *a.region;
    const long long dr = static_cast<long long>(g.lastRow) - g.firstRow;
    const long long dc = static_cast<long long>(g.lastColumn) - g.firstColumn;
    algorithmTable_->Reset();
    stepTable_->Reset();
    AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", dr, dc, g.firstRow, g.firstColumn);
    FlagScope busy(busyFlag_);
    const NoiseRow* row =
        std::find_if(std::begin(kNoiseRows), std::end(kNoiseRows), [&](const NoiseRow& r) { return r.id == method; });
    const NoiseRun run = row != std::end(kNoiseRows) ? row->run[form] : nullptr;
    const int result = CatchInt([&] { return run ? run(*this, a) : NoiseSusan(form, a); });
    AddStep(stepTable_.get(), 1, "Ende : %d %d %d %d", dr, dc, g.firstRow, g.firstColumn);
    return result;
}

// The member with the caller's region and images. A filter that is not set up, or an output of another size,
// leaves the output as it was; the result is 0 either way.
int I1::NoiseSusan(NoiseForm form, const NoiseArgs& a) {
    lastRan_ = "CNoisefilterSUSAN";
    if (form == kNoiseBayer)
        susan_.WorkBM(a.region, a.in[0], a.out[0]);
    else
        for (int k = 0; k < (form == kNoiseRgb ? 3 : 1); ++k)
            susan_.WorkCI(a.region, a.in[k], a.out[k]);
    return 0;
}

// Red and blue as differences to green, green filtered alone, red and blue rebuilt on the filtered green. Returns
// 0; 8 (nothing written) when an output lacks the region's size or the region leaves an input; 2 without memory
// for the green plane.
int I1::NoiseSusanColourDifference(const NoiseArgs& a) {
    lastRan_ = "CNoisefilterSUSAN colour difference";
    CBereich_Offset* g = a.region;
    for (int k = 0; k < 3; ++k)
        if (!HasRegionSize(*g, a.out[k]) || !WindowInside(*g, a.in[k]))
            return dlx::kErrSizeMismatch;
    if (const int rc = CreateGruenHilfsbild(g); rc != 0)
        return rc;
    CI2Matrix* green = aux_[1].get();
    BVA_CopyMatrix(g, a.in[0], a.out[0]);
    BVA_CopyMatrix(g, a.in[1], green);
    BVA_CopyMatrix(g, a.in[2], a.out[2]);
    const int maximum = MaxGrauwert();
    FarbDifferenzenPur(&auxArea_, a.out[0], green, a.out[2], maximum);
    // A filter that is not set up leaves the green unfiltered, so red and blue come back as they were.
    if (susan_.WorkCI(&auxArea_, green, a.out[1]) != 0)
        SchnelleBildCopy(green, a.out[1]);
    FarbSummenPurMitGrenze(&auxArea_, a.out[0], a.out[1], a.out[2], maximum);
    DeleteHilfsbilder();
    return 0;
}

// The region copied into the output(s), then diffused there in place. Returns the filter's result; 8 (nothing
// written) when an output lacks the region's size or the region leaves an input. A cancel throws the monitor's
// id and a failed allocation 2; the kept filter is dropped then, so the next call starts afresh.
int I1::NoiseDiffusion(NoiseForm form, const NoiseArgs& a) {
    lastRan_ = "ADProcessing001";
    const int planes = form == kNoiseRgb ? 3 : 1;
    for (int k = 0; k < planes; ++k)
        if (!HasRegionSize(*a.region, a.out[k]) || !WindowInside(*a.region, a.in[k]))
            return dlx::kErrSizeMismatch;
    try {
        if (!diffusion_)
            diffusion_ = std::make_unique<ADProcessing001>();
        ADProcessing001& f = *diffusion_;
        f.SetParameter(diffusionDefaults_.ints, diffusionDefaults_.doubles);
        f.SetParameter(Store(Block::Noise).ints, Store(Block::Noise).doubles);
        f.SetParameter0(a.region, MaxGrauwert());
        const int n = f.GetMaxSendCount(nullptr, form == kNoiseRgb ? a.in[0] : a.out[0]);
        monitor_.ResetCounter();
        monitor_.max = n;
        for (int k = 0; k < planes; ++k)
            BVA_CopyMatrix(a.region, a.in[k], a.out[k]);
        const int result = form == kNoiseRgb ? f.ExecuteADDenoiseFilter(a.out[0], a.out[1], a.out[2], monitor_.plainFn)
                                             : f.ExecuteADDenoiseFilterBayer(a.out[0], monitor_.plainFn);
        monitor_.CompleteMonitoring();
        return result;
    } catch (int code) {
        diffusion_.reset();
        // The filter's own cancel code is the monitor's cancel to the interface's callers.
        throw code == ADProcessing001::kCancelled ? static_cast<int>(monitor_.id) : code;
    } catch (...) {
        diffusion_.reset();
        throw;
    }
}

// The kept blending filter on the caller's images when input and output have one size, else on the region
// copied into the auxiliary planes; the block's settings, the interface's monitor and algorithm table. Returns
// the filter's result: 0, 8 (nothing written) when an output lacks the region's size on the copy path or the
// region leaves an input, 2 without memory, the monitor's 5 on a cancel, the filter's 7 or 8. After a failed
// call nothing is kept.
int I1::NoiseBlending(NoiseForm form, const NoiseArgs& a) {
    RauschfilterLM000& f = *blending_;
    const int planes = form == kNoiseRgb ? 3 : 1;
    const bool direct = a.in[0]->sameSize(*a.out[0]);
    if (!direct)
        for (int k = 0; k < planes; ++k)
            if (!HasRegionSize(*a.region, a.out[k]) || !WindowInside(*a.region, a.in[k]))
                return dlx::kErrSizeMismatch;
    f.SetParameter(Store(Block::Noise).ints, Store(Block::Noise).doubles);
    f.SetAblaufUeberwachung(&monitor_);
    f.SetZeitTabelle(algorithmTable_.get());
    CI2Matrix* source[3] = {a.in[0], a.in[1], a.in[2]};
    CI2Matrix* counted = a.in[0];
    if (!direct) {
        if (const int rc = form == kNoiseRgb ? CreateRGBHilfsbilder(a.region) : CreateGruenHilfsbild(a.region);
            rc != 0) {
            blending_.reset();
            return rc;
        }
        if (form == kNoiseRgb) {
            for (int k = 0; k < 3; ++k) {
                BVA_CopyMatrix(a.region, a.in[k], aux_[k].get());
                source[k] = aux_[k].get();
            }
            counted = aux_[0].get();
        } else {
            BVA_CopyMatrix(a.region, a.in[0], aux_[1].get());
            source[0] = aux_[1].get();
            counted = a.out[0];
        }
    }
    monitor_.ResetCounter();
    monitor_.max = form == kNoiseRgb     ? f.GetMaxSendCount(nullptr, counted)
                   : form == kNoiseBayer ? 4 * f.GetMaxSendCount0(nullptr, counted)
                                         : f.GetMaxSendCount0(nullptr, counted);
    const int result = form == kNoiseBayer ? f.FilterungBayermask(source[0], a.out[0])
                       : form == kNoisePlane
                           ? f.Filterung(source[0], a.out[0])
                           : f.Filterung(source[0], source[1], source[2], a.out[0], a.out[1], a.out[2]);
    if (!direct)
        DeleteHilfsbilder();
    if (result != 0) {
        blending_.reset();
        return result;
    }
    try {
        monitor_.CompleteMonitoring();
    } catch (...) {
        blending_.reset();
        throw;
    }
    return 0;
}

// Raw Bayer mosaic. Returns the filter's result or the int thrown inside it (5 on a cancel, 2 without memory);
// 8 without a region or an image.
int I1::RauschFilterBM(int method, CBereich_Offset* region, CI2Matrix* input, CI2Matrix* output) {
    if (!region || !input || !output)
        return dlx::kErrSizeMismatch;
    return RunNoise(kNoiseBayer, method, NoiseArgs{region, {input, nullptr, nullptr}, {output, nullptr, nullptr}});
}

// One plane. Returns as the Bayer form: the caught code is passed on, not hidden behind 0.
int I1::RauschFilter(int method, CBereich_Offset* region, CI2Matrix* input, CI2Matrix* output) {
    if (!region || !input || !output)
        return dlx::kErrSizeMismatch;
    return RunNoise(kNoisePlane, method, NoiseArgs{region, {input, nullptr, nullptr}, {output, nullptr, nullptr}});
}

// Three colour planes, each input to its output. Returns as the Bayer form.
int I1::RauschFilter(int method, CBereich_Offset* region, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn,
                     CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) {
    if (!region || !redIn || !greenIn || !blueIn || !redOut || !greenOut || !blueOut)
        return dlx::kErrSizeMismatch;
    return RunNoise(kNoiseRgb, method, NoiseArgs{region, {redIn, greenIn, blueIn}, {redOut, greenOut, blueOut}});
}
