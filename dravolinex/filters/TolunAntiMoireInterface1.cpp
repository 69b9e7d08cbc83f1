/*
 * Drives two sigma filters and one mask filter behind a single object. Parameters are copied into
 * the object's own blocks and handed to the filters at once, so a run needs nothing but its
 * planes, and the integer getters answer from those copies. The sigma and mask operations go
 * through Frame, which restarts the shared monitor, runs the filter and turns a thrown integer
 * into the return value. Because the filters share one monitor and its counter, two runs on one
 * object must not overlap. Progress functions, context and interval have to be set before the run
 * that is to use them.
 */
#include "dravolinex/filters/TolunAntiMoireInterface1.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interfaces/InterfaceMembers.h"

#include <algorithm>
#include <new>

namespace {
constexpr int kIdPlainFunction = 1002;
constexpr int kIdReportInterval = 1003;
constexpr int kIdContextFunction = 1004;
constexpr int kIdContext = 1005;
constexpr int kIdMaximum = 1999;
constexpr int kIdSigma = 8001;
constexpr int kIdSigma003 = 8004;
constexpr int kIdSigma004 = 8005;
constexpr int kIdMask = 10001;
constexpr int kIdMaskRun = 10002;
} // namespace

TolunAntiMoireInterface::~TolunAntiMoireInterface() = default;

TolunAntiMoireInterface* CreateTolunAntiMoireInterface(int maximum) {
    auto* iface = new (std::nothrow) TolunAntiMoireInterface1();
    if (!iface)
        return nullptr;
    // Goes to the filters without the test for a positive value that SetParameter makes, so 0 or a
    // negative maximum reaches their SetMaximum as well.
    iface->SetFilterMaximum(maximum);
    int block[TolunAntiMoireInterface1::kBlockLength] = {maximum};
    // Stores the maximum as given (also 0 or below, which leaves the filters as set above).
    iface->SetParameter(kIdMaximum, block, nullptr);
    return iface;
}

TolunAntiMoireInterface1::TolunAntiMoireInterface1() : ownTable_(std::make_unique<CTimeTable>()), monitor_(0) {
    monitor_.id = dlx::kErrCancelled;
    // Both sigma filters fill the same block, one after the other, so where both write an entry
    // the value of sigma004_ stays. The blocks must be filled here because SetParameter later
    // replaces just two integers and sends the rest back as read.
    sigma003_.GetParameter(sigmaInts_, sigmaDoubles_);
    sigma004_.GetParameter(sigmaInts_, sigmaDoubles_);
    sigma003_.SetAblaufUeberwachung(&monitor_);
    sigma004_.SetAblaufUeberwachung(&monitor_);
    mask_.SetAblaufUeberwachung(&monitor_);
    mask_.GetParameter(maskInts_, maskDoubles_);
    maximum_ = sigma004_.Maximum();
}

TolunAntiMoireInterface1::~TolunAntiMoireInterface1() = default;

void TolunAntiMoireInterface1::SetFilterMaximum(int maximum) noexcept {
    sigma003_.SetMaximum(maximum);
    sigma004_.SetMaximum(maximum);
    mask_.SetMaximum(maximum);
}

int TolunAntiMoireInterface1::GetVersion(int& major, int& minor, int& build) {
    major = 1;
    minor = 1;
    build = 14;
    return 0;
}

int TolunAntiMoireInterface1::GetLastError() {
    return 0;
}

int TolunAntiMoireInterface1::SetParameter(int id, int* ints, double*) {
    if (!ints)
        return 0;
    switch (id) {
    case kIdReportInterval:
        // An interval below 1 is raised to 1: 0 and -5 are both stored as 1, and GetParameter then
        // gives 1.
        monitor_.reportInterval = std::max(ints[0], 1);
        break;
    case kIdMaximum:
        // The stored value and the one in the filters can differ: after 4095 and then 0,
        // GetParameter gives 0 while the filters keep 4095.
        maximum_ = ints[0];
        if (ints[0] > 0)
            SetFilterMaximum(ints[0]);
        break;
    case kIdSigma:
        // The caller's block must hold at least two integers. Both filters get the same block, so
        // a later run may pick either id without setting the parameters again.
        sigmaInts_[0] = ints[0];
        sigmaInts_[1] = ints[1];
        sigma003_.SetParameter(sigmaInts_, sigmaDoubles_);
        sigma004_.SetParameter(sigmaInts_, sigmaDoubles_);
        break;
    case kIdMask:
        maskInts_[0] = ints[0];
        maskInts_[1] = ints[1];
        mask_.SetParameter(maskInts_, maskDoubles_);
        break;
    default:
        break;
    }
    return 0;
}

int TolunAntiMoireInterface1::GetParameter(int id, int* ints, double*) {
    if (!ints)
        return 0;
    switch (id) {
    case kIdReportInterval:
        ints[0] = monitor_.reportInterval;
        break;
    case kIdMaximum:
        ints[0] = maximum_;
        break;
    case kIdSigma:
        ints[0] = sigmaInts_[0];
        ints[1] = sigmaInts_[1];
        break;
    case kIdMask:
        ints[0] = maskInts_[0];
        ints[1] = maskInts_[1];
        break;
    default:
        break;
    }
    return 0;
}

// The argument is the address of a pointer, and the pointer found there is stored. A progress
// function is therefore passed as the address of a variable holding it, not as the function
// itself. Unknown ids change nothing and still give 0.
int TolunAntiMoireInterface1::SetParameter(int id, void** value) {
    if (!value)
        return 0;
    switch (id) {
    case kIdPlainFunction:
        monitor_.SetCountMsg(*value);
        break;
    case kIdContextFunction:
        monitor_.SetCountMsgmC(*value);
        break;
    case kIdContext:
        monitor_.context = *value;
        break;
    default:
        break;
    }
    return 0;
}

int TolunAntiMoireInterface1::GetParameter(int id, void** value) {
    if (!value)
        return 0;
    monitor_.ReadPointerParameter(id, value);
    return 0;
}

int TolunAntiMoireInterface1::GetParameterLen(int, int& intCount, int& doubleCount) {
    // The same lengths are given for whatever id is asked. Two integers cover the longest block
    // that SetParameter reads; the report interval and the maximum use just the first.
    intCount = 2;
    doubleCount = 0;
    return 0;
}

// Every run: counter reset, the filter's announced total as the monitor's maximum, the run, the rest of the
// count reported; a thrown integer (a cancel from that last report too) is returned.
template <class Run> int TolunAntiMoireInterface1::Frame(int count, Run&& run) {
    return dlx::ifc::CatchInt([&] {
        monitor_.ResetCounter();
        monitor_.max = count;
        // The filter's result is held back until the last report is through. If the run throws,
        // that report is skipped; if the report throws, its integer replaces rc.
        const int rc = run();
        monitor_.UpdatePixelCounter(count);
        return rc;
    });
}

int TolunAntiMoireInterface1::SigmaMoireFilter(int id, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3,
                                               CI2Matrix* out1, CI2Matrix* out2, CI2Matrix* out3) {
    // The cast gives both arms the base type, so f refers to the member itself and the count and
    // the run come from the same filter.
    SigmaMoireFilter000& f = id == kIdSigma003 ? static_cast<SigmaMoireFilter000&>(sigma003_) : sigma004_;
    return Frame(f.GetMaxSendCount(nullptr, in1), [&] { return f.Korrektur(in1, in2, in3, out1, out2, out3); });
}

int TolunAntiMoireInterface1::MaskMoireFilter(int, CI1Matrix* mask, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3,
                                              CI2Matrix* out1, CI2Matrix* out2, CI2Matrix* out3) {
    return Frame(mask_.GetMaxSendCount(nullptr, in1),
                 [&] { return mask_.Korrektur(mask, in1, in2, in3, out1, out2, out3); });
}

int TolunAntiMoireInterface1::MaskMoireFilter(int, CI1Matrix* mask, CI1Matrix* in1, CI1Matrix* in2, CI1Matrix* in3,
                                              CI1Matrix* out1, CI1Matrix* out2, CI1Matrix* out3) {
    return Frame(mask_.GetMaxSendCount(nullptr, in1),
                 [&] { return mask_.Korrektur(mask, in1, in2, in3, out1, out2, out3); });
}

int TolunAntiMoireInterface1::MaskMoireFilter(int, int n, CI1Matrix* mask, CI1Matrix* rgbIn, CI1Matrix* rgbOut) {
    return Frame(mask_.GetMaxSendCount(nullptr, rgbIn), [&] { return mask_.Korrektur(n, mask, rgbIn, rgbOut); });
}

CTimeTable* TolunAntiMoireInterface1::GetZeittabelle(int id) {
    switch (id) {
    case kIdSigma003:
        return sigma003_.ZeitTabelle();
    case kIdSigma004:
        return sigma004_.ZeitTabelle();
    case kIdMaskRun:
        return mask_.ZeitTabelle();
    default:
        // An unknown id still gets a real table, so the caller need not test for null. The tables
        // belong to this object and must not be deleted by the caller.
        return ownTable_.get();
    }
}
