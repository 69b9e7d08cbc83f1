#include "capture/framework/views/CFPS.h"

#include "Toolkit_Orvanta/Common/tk_time.h"

void CFPS::StartFPS() {
    last_ = tk_ticks_ms();
    index_ = 0;
    recorded_ = 0;
}

double CFPS::GetFPS() {
    const double now = tk_ticks_ms();
    intervals_[index_] = now - last_;
    last_ = now;
    index_ = (index_ + 1) % 6;
    if (recorded_ < 6)
        ++recorded_;
    // Only the intervals there are: slots never written would drag the mean towards 0.
    double sum = 0;
    for (int i = 0; i < recorded_; ++i)
        sum += intervals_[i];
    const double mean = sum / recorded_;
    return mean > 0 ? 1000.0 / mean : 0;
}
