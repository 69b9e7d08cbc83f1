/*
 * Gives the toolkit a clock that reads simulated microseconds as milliseconds and converts
 * simulated waits to real ones.
 */
#include "updater/platform/TimeBase.h"

#include "Toolkit_Orvanta/Common/tk_time.h"
#include "platform/simbus/simbus_time.h"

namespace {

double simTicksMs(void*) { return double(simbus_time_now_us()) / 1000.0; }

double simRealMs(void*, double ms) {
    // Written this way round so that NaN gives 0 too.
    if (!(ms > 0)) {
        return 0;
    }
    const double us = ms * 1000.0;
    // Just below 2^64, so the cast to uint64_t stays defined.
    if (us >= 1.8e19) {
        return ms;  // beyond the clock's range: as good as for ever
    }
    return double(simbus_time_real_ns(static_cast<uint64_t>(us))) / 1e6;
}

const tk_timebase kSimulated{simTicksMs, simRealMs, nullptr};

}  // namespace

void updaterInstallTimeBase() { tk_timebase_install(&kSimulated); }
