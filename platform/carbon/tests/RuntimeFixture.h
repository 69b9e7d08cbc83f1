#pragma once

#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/MacMemory.h"
#include "platform/simbus/simbus_time.h"

#include <gtest/gtest.h>

// Every event, loop and Multiprocessing test: a hang ends after a few real seconds and fails,
// and nothing (CF objects, events, handles, queued events) outlives the test.
class Runtime : public ::testing::Test {
protected:
    void SetUp() override {
        GetMainEventQueue(); // the runtime's own objects live for the process
        cf_ = CFStandInLiveObjectCount();
        events_ = CarbonStandInLiveEventCount();
        handles_ = CarbonStandInLiveHandleCount();
        caps_ = CarbonStandInSafetyCapExpiries();
        CarbonStandInSetSafetyCap(5.0);
    }
    void TearDown() override {
        EXPECT_EQ(CarbonStandInSafetyCapExpiries(), caps_) << "a loop or wait ran into the safety cap";
        CarbonStandInSetSafetyCap(0);
        EXPECT_EQ(GetNumEventsInQueue(GetMainEventQueue()), 0u);
        FlushEventQueue(GetMainEventQueue());
        simbus_time_set_manual(0);
        EXPECT_EQ(CFStandInLiveObjectCount(), cf_);
        EXPECT_EQ(CarbonStandInLiveEventCount(), events_);
        EXPECT_EQ(CarbonStandInLiveHandleCount(), handles_);
    }
    long cf_ = 0, events_ = 0, handles_ = 0, caps_ = 0;
};

constexpr OSType fourCharCode(const char (&s)[5]) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}
