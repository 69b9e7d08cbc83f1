#pragma once
// Steps run one after the other from the application event loop (each from a timer of its own, so the
// loop turns between them); the last one must end the loop. For tests of what only happens inside it.

#include "platform/carbon/CarbonEvents.h"

#include <functional>
#include <vector>

class LoopSteps {
public:
    // Runs the steps in the loop; answers how many ran (all of them when the last one ended the loop).
    size_t run(std::vector<std::function<void()>> steps) {
        steps_ = std::move(steps);
        step_ = 0;
        EventLoopTimerRef timer = nullptr;
        InstallEventLoopTimer(GetMainEventLoop(), 0, 0, next, this, &timer);
        RunApplicationEventLoop();
        return step_;
    }

private:
    static void next(EventLoopTimerRef timer, void* data) {
        auto* self = static_cast<LoopSteps*>(data);
        RemoveEventLoopTimer(timer);
        self->steps_[self->step_++]();
        if (self->step_ < self->steps_.size()) {
            EventLoopTimerRef again = nullptr;
            InstallEventLoopTimer(GetMainEventLoop(), 0, 0, next, self, &again);
        }
    }

    std::vector<std::function<void()>> steps_;
    size_t step_ = 0;
};
