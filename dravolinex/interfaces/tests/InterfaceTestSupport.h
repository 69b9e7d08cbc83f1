#pragma once

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/testing/Region.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A fresh interface made by the factory with 16383, as the camera control library makes it.
class FreshInterface : public ::testing::Test {
protected:
    void SetUp() override {
        base_.reset(CreateTolunInterpolationsInterface(16383));
        iface_ = dynamic_cast<TolunInterpolationsInterface1*>(base_.get());
        ASSERT_NE(iface_, nullptr);
    }

    // The ints and doubles GetParameter gives for id, read into arrays of the largest block length.
    struct Read {
        std::vector<int> ints;
        std::vector<double> doubles;
    };
    Read Get(int id) {
        Read r{std::vector<int>(40, 0), std::vector<double>(11, 0.0)};
        EXPECT_EQ(base_->GetParameter(id, r.ints.data(), r.doubles.data()), 0);
        return r;
    }

    std::unique_ptr<TolunInterpolationsInterface> base_;
    TolunInterpolationsInterface1* iface_ = nullptr;
};

// The largest 14-bit value.
inline constexpr int kMax = 16383;

// The three forms of a call: a Bayer mosaic, one plane, three planes.
enum Form { kBayer, kPlane, kRgb };

// A region with the flag set (the adapters hand a copy with the flag cleared).
inline CBereich_Offset Area(int r0, int c0, int r1, int c1) {
    return dlx::testing::Region(r0, c0, r1, c1, 0, true);
}

// Progress callbacks: one that lets the work run, one that stops it at the first report, the same counting its
// calls in gCalls, and one that stops it after three reports, counted in gUnits.
inline int Progress(int, int) {
    return 0;
}
inline int CancelAtOnce(int, int) {
    return 1;
}
inline int gCalls = 0;
inline int StopAtOnce(int, int) {
    ++gCalls;
    return 1;
}
inline int gUnits = 0;
inline int CancelAfterThree(int, int) {
    return ++gUnits > 3 ? 1 : 0;
}

// The entries of a timing table as (id, text).
inline std::vector<std::pair<int, std::string>> Steps(CTimeTable* t) {
    std::vector<std::pair<int, std::string>> s;
    for (int i = 0; i < t->count; ++i)
        s.emplace_back(t->ids[i], t->texts[i]);
    return s;
}

// The text of entry k of the interface's step table.
inline std::string StepText(TolunInterpolationsInterface1* i, int k) {
    return i->StepTable()->texts[k];
}
