/*
 * Compares the live window, view and menu counts taken before a test body with those after it,
 * around the base fixture's own checks, and gives tests a driver plus rectangle and string
 * helpers.
 */
#pragma once

#include "RuntimeFixture.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/IBCarbonRuntime.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Menus.h"
#include "platform/carbon/testing/Driver.h"

#include <gtest/gtest.h>

#include <string>

// Window, view and nib tests: no window, view or menu outlives the test, and a driver failure fails it.
class Toolbox : public Runtime {
protected:
    void SetUp() override {
        Runtime::SetUp();
        windows_ = CarbonStandInLiveWindowCount();
        views_ = CarbonStandInLiveViewCount();
        menus_ = CarbonStandInLiveMenuCount();
        driver_.onFailure([](const std::string& text) { ADD_FAILURE() << "driver: " << text; });
    }
    void TearDown() override {
        EXPECT_EQ(CarbonStandInLiveWindowCount(), windows_);
        EXPECT_EQ(CarbonStandInLiveViewCount(), views_);
        EXPECT_EQ(CarbonStandInLiveMenuCount(), menus_);
        Runtime::TearDown();
    }
    carbon::testing::Driver driver_;
    long windows_ = 0, views_ = 0, menus_ = 0;
};

// Takes x before y, while a Rect stores top, left, bottom, right: qdRect(10, 20, 100, 22) gives
// {20, 10, 42, 110}.
inline Rect qdRect(int left, int top, int width, int height) {
    return Rect{SInt16(top), SInt16(left), SInt16(top + height), SInt16(left + width)};
}

// The caller owns the string and must release it, or the base fixture's count of live CF objects
// fails the test.
inline CFStringRef cfs(const char* s) {
    return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8);
}
