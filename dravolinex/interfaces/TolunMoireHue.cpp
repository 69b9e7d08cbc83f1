// Sieve, band-pass and sigma anti-moire and hue smoothing of the processing interface: three colour planes into
// three by the member filter of the method id, counted on the interface's monitor (the sieve filters 006 and 007
// on their own counters).

#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

using namespace dlx::ifc;
namespace ids = dlx::ids;
using I1 = TolunInterpolationsInterface1;

namespace {

// The monitor counts to the filter's units; a run that finished adds them. A run that was cancelled or refused
// leaves the count where it stopped, so a progress function that asked to stop is not called again. Returns the
// filter's result, or the int thrown inside (the count then left as it stood).
template <class Filter, class Run>
int MonitoredRun(AblaufUeberwachung& monitor, Filter& filter, CBereich_Offset* region, CI2Matrix* first, Run&& run) {
    return CatchInt([&] {
        monitor.ResetCounter();
        const int n = filter.GetMaxSendCount(region, first);
        monitor.max = n;
        const int result = run();
        if (result == 0)
            monitor.UpdatePixelCounter(n);
        return result;
    });
}

} // namespace

// 4003 RGBMoireFilter002, 4004 003, 4006 005, 4008 007, any other id 006. Outside a Bayer interpolation (running
// flag clear) the count starts here: the interface's monitor and, for 4007 and 4008, the filter's own counter
// from 0 towards the id's units. Returns the filter's result (0; 8 with nothing written for a missing plane or
// planes that do not take the region; 2 without memory; 3 on a cancel of 006 or 007).
int I1::SiebMoireFilter(int method, CBereich_Offset* region, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn,
                        CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) {
    if (!region || !redIn || !greenIn || !blueIn || !redOut || !greenOut || !blueOut)
        return dlx::kErrSizeMismatch;
    RGBMoireFilter002* f = &sieve006_;
    lastRan_ = "RGBMoireFilter006";
    switch (method) {
    case ids::kSieve002:
        f = &sieve002_, lastRan_ = "RGBMoireFilter002";
        break;
    case ids::kSieve003:
        f = &sieve003_, lastRan_ = "RGBMoireFilter003";
        break;
    case ids::kSieve005:
        f = &sieve005_, lastRan_ = "RGBMoireFilter005";
        break;
    case ids::kSieve007:
        f = &sieve007_, lastRan_ = "RGBMoireFilter007";
        break;
    default:
        break;
    }
    return CatchInt([&] {
        if (!runningFlag_)
            InitZeitManagement(method, 0, 0, 0, GetMaxSendCount(method, region, redIn));
        return f->Korrektur(region, redIn, greenIn, blueIn, redOut, greenOut, blueOut);
    });
}

// 7002: BPMoireFilter011; any other id BPMoireFilter013. Returns the filter's result (0; 7 with nothing written for
// a region too small for the filter's windows; 8 for planes that do not fit; 2 without memory; 5 on a cancel).
int I1::BandpassMoireFilter(int method, CBereich_Offset* region, CI2Matrix* redIn, CI2Matrix* greenIn,
                            CI2Matrix* blueIn, CI2Matrix* redOut, CI2Matrix* greenOut, CI2Matrix* blueOut) {
    if (!region || !redIn || !greenIn || !blueIn || !redOut || !greenOut || !blueOut)
        return dlx::kErrSizeMismatch;
    BPMoireFilter011& f = method == ids::kBandpass011 ? bandpass011_ : bandpass013_;
    lastRan_ = method == ids::kBandpass011 ? "BPMoireFilter011" : "BPMoireFilter013";
    return MonitoredRun(monitor_, f, region, redIn,
                        [&] { return f.Korrektur(region, redIn, greenIn, blueIn, redOut, greenOut, blueOut); });
}

int I1::AddSiebMoireZeittabelle(CTimeTable* table) {
    if (!table)
        return dlx::kErrSizeMismatch;
    table->AddTimeTable(sieve006_.GetZeitTabelle());
    return 0;
}

// 8004: SigmaMoireFilter003; any other id SigmaMoireFilter004. Returns the filter's result (0; 8 with nothing
// written for a missing plane or planes of different shapes; 7 for planes too small for the window; 2 without
// memory; 5 on a cancel).
int I1::SigmaMoireFilter(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                         CI2Matrix* greenOut, CI2Matrix* blueOut) {
    if (!redIn || !greenIn || !blueIn || !redOut || !greenOut || !blueOut)
        return dlx::kErrSizeMismatch;
    SigmaMoireFilter000& f = method == ids::kSigma003 ? static_cast<SigmaMoireFilter000&>(sigma003_) : sigma004_;
    lastRan_ = method == ids::kSigma003 ? "SigmaMoireFilter003" : "SigmaMoireFilter004";
    return MonitoredRun(monitor_, f, nullptr, redIn,
                        [&] { return f.Korrektur(redIn, greenIn, blueIn, redOut, greenOut, blueOut); });
}

// 9003: FarbGlaettung002; any other id FarbGlaettung001. Returns the filter's result (0; 8 with nothing written
// for a missing plane, planes of different sizes or an output that is an input; 5 on a cancel).
int I1::FarbtonGlaettung(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                         CI2Matrix* greenOut, CI2Matrix* blueOut) {
    if (!redIn || !greenIn || !blueIn || !redOut || !greenOut || !blueOut)
        return dlx::kErrSizeMismatch;
    FarbGlaettung001& f = method == ids::kHue002 ? static_cast<FarbGlaettung001&>(hue002_) : hue001_;
    lastRan_ = method == ids::kHue002 ? "FarbGlaettung002" : "FarbGlaettung001";
    return MonitoredRun(monitor_, f, nullptr, redIn,
                        [&] { return f.Glaettung(redIn, greenIn, blueIn, redOut, greenOut, blueOut); });
}
