// Sharpening and edge smoothing of the processing interface: the id's filter over three planes, kept with its mean
// filters' buffers while the same class is asked for, on whole planes or on a region copied out.

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <cstdio>
#include <memory>
#include <typeinfo>

using namespace dlx::ifc;
namespace ids = dlx::ids;
using I1 = TolunInterpolationsInterface1;

namespace {

template <class Filter, class Base> Base& Keep(std::unique_ptr<Base>& kept) {
    const Base* current = kept.get();
    if (!current || typeid(*current) != typeid(Filter)) {
        kept.reset();
        kept = std::make_unique<Filter>();
    }
    return *kept;
}

// The kept filter with the block, the maximum, the monitor counting to its announced units and the algorithm
// table; returns the filter's result. The monitor is completed only after a run that finished, so a progress
// function that asked to stop is not called again; after a failure nothing is kept.
template <class Base, class Attach, class Run>
int RunKept(std::unique_ptr<Base>& kept, AblaufUeberwachung& monitor, BlockStore& block, int maximum,
            CBereich_Offset* area, CI2Matrix* first, Attach&& attach, Run&& run) {
    Base& f = *kept;
    f.SetParameter(block.ints, block.doubles);
    int qubr[kBlockInts] = {maximum};
    f.SetParameterQUBR(qubr, nullptr);
    attach(f);
    const int result = CatchInt([&] {
        monitor.ResetCounter();
        monitor.max = f.GetMaxSendCount(area, first);
        const int r = run(f);
        if (r == 0)
            monitor.CompleteMonitoring();
        return r;
    });
    if (result != 0)
        kept.reset();
    return result;
}

} // namespace

template <class Filter> int I1::Sharpen(const char* name, CI2Matrix* const* p) {
    lastRan_ = name;
    Keep<Filter>(sharpener_);
    return RunKept(
        sharpener_, monitor_, Store(Block::Sharpening), MaxGrauwert(), &auxArea_, p[0],
        [&](SchaerfeFilter000& f) { f.SetAblaufUeberwachungUndZeitTabelle(&monitor_, algorithmTable_.get()); },
        [&](SchaerfeFilter000& f) { return f.Schaerfung(p[0], p[1], p[2], p[3], p[4], p[5]); });
}

template <class Filter> int I1::SmoothEdges(const char* name, CI2Matrix* const* p) {
    lastRan_ = name;
    Keep<Filter>(edgeSmoother_);
    return RunKept(
        edgeSmoother_, monitor_, Store(Block::Sharpening), MaxGrauwert(), &auxArea_, p[0],
        [&](KantenGlaettung000& f) {
            f.SetAblaufUeberwachung(&monitor_);
            f.SetZeitTabelle(algorithmTable_.get());
        },
        [&](KantenGlaettung000& f) { return f.Glaettung(p[0], p[1], p[2], p[3], p[4], p[5]); });
}

// 11002 to 11005 the sharpening filters 000 to 003, 11006 to 11011 the edge smoothing filters 000 to 005, any other
// id SchaerfeFilter001. Returns the filter's result: 0; 8 with nothing written for a missing plane or planes of
// different shapes; 7 with nothing written for a radius that does not fit; 2 without memory; 5 on a cancel.
int I1::SchaerfeFilter(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                       CI2Matrix* greenOut, CI2Matrix* blueOut) {
    CI2Matrix* const p[6] = {redIn, greenIn, blueIn, redOut, greenOut, blueOut};
    for (CI2Matrix* q : p)
        if (!q)
            return dlx::kErrSizeMismatch;
    switch (method) {
    case ids::kSharpen000:
        return Sharpen<SchaerfeFilter000>("SchaerfeFilter000", p);
    case ids::kSharpen002:
        return Sharpen<SchaerfeFilter002>("SchaerfeFilter002", p);
    case ids::kSharpen003:
        return Sharpen<SchaerfeFilter003>("SchaerfeFilter003", p);
    case ids::kEdgeSmoothing000:
        return SmoothEdges<KantenGlaettung000>("KantenGlaettung000", p);
    case ids::kEdgeSmoothing000 + 1:
        return SmoothEdges<KantenGlaettung001>("KantenGlaettung001", p);
    case ids::kEdgeSmoothing000 + 2:
        return SmoothEdges<KantenGlaettung002>("KantenGlaettung002", p);
    case ids::kEdgeSmoothing000 + 3:
        return SmoothEdges<KantenGlaettung003>("KantenGlaettung003", p);
    case ids::kEdgeSmoothing000 + 4:
        return SmoothEdges<KantenGlaettung004>("KantenGlaettung004", p);
    case ids::kEdgeSmoothing000 + 5:
        return SmoothEdges<KantenGlaettung005>("KantenGlaettung005", p);
    default:
        return Sharpen<SchaerfeFilter001>("SchaerfeFilter001", p);
    }
}

// The region of the inputs copied into the auxiliary planes and sharpened into the outputs, between a start, a
// copy and an end line in the step table; the auxiliary planes go afterwards in every case. Returns the result
// of the form without a region, 8 with nothing written when a plane is missing or the region does not lie inside
// every input, or 2 when the auxiliary planes cannot be made.
int I1::SchaerfeFilter(int method, CBereich_Offset* region, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn,
                       CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) {
    if (!region)
        return dlx::kErrSizeMismatch;
    const CBereich_Offset g = *region;
    const long long rows = g.height(), columns = g.width();
    stepTable_->Reset();
    AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", rows, columns, g.firstRow, g.firstColumn);
    FlagScope busy(busyFlag_);
    CI2Matrix* const in[3] = {redIn, greenIn, blueIn};
    int result = 0, nextId = 1;
    for (CI2Matrix* p : in)
        if (!p || !p->data || g.isEmpty() || g.firstRow < 0 || g.firstColumn < 0 || g.lastRow >= p->rows ||
            g.lastColumn >= p->columns)
            result = dlx::kErrSizeMismatch;
    if (result == 0)
        result = CreateRGBHilfsbilder(region);
    if (result == 0) {
        for (int k = 0; k < 3; ++k)
            BVA_CopyMatrix(region, in[k], aux_[k].get());
        AddStep(stepTable_.get(), nextId++, "CopyMatrix : %d %d %d %d", rows, columns, g.firstRow, g.firstColumn);
        result = SchaerfeFilter(method, aux_[0].get(), aux_[1].get(), aux_[2].get(), redOut, greenOut, blueOut);
    }
    DeleteHilfsbilder();
    char text[CTimeTable::kTextLength];
    std::snprintf(text, sizeof text, "SchaerfeFilter %ld : %d %d %d %d", static_cast<long>(method),
                  static_cast<int>(rows), static_cast<int>(columns), g.firstRow, g.firstColumn);
    stepTable_->AddEintrag(nextId, text);
    return result;
}
