// Sigma anti-moire and hue smoothing of the processing interface: three colour planes into three by the member
// filter of the method id, counted on the interface's monitor.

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
int MonitoredRun(AblaufUeberwachung& monitor, Filter& filter, CI2Matrix* first, Run&& run) {
    return CatchInt([&] {
        monitor.ResetCounter();
        const int n = filter.GetMaxSendCount(nullptr, first);
        monitor.max = n;
        const int result = run();
        if (result == 0)
            monitor.UpdatePixelCounter(n);
        return result;
    });
}

} // namespace

// 8004: SigmaMoireFilter003; any other id SigmaMoireFilter004. Returns the filter's result (0; 8 with nothing
// written for a missing plane or planes of different shapes; 7 for planes too small for the window; 2 without
// memory; 5 on a cancel).
int I1::SigmaMoireFilter(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                         CI2Matrix* greenOut, CI2Matrix* blueOut) {
    if (!redIn || !greenIn || !blueIn || !redOut || !greenOut || !blueOut)
        return dlx::kErrSizeMismatch;
    SigmaMoireFilter000& f = method == ids::kSigma003 ? static_cast<SigmaMoireFilter000&>(sigma003_) : sigma004_;
    lastRan_ = method == ids::kSigma003 ? "SigmaMoireFilter003" : "SigmaMoireFilter004";
    return MonitoredRun(monitor_, f, redIn,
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
    return MonitoredRun(monitor_, f, redIn,
                        [&] { return f.Glaettung(redIn, greenIn, blueIn, redOut, greenOut, blueOut); });
}
