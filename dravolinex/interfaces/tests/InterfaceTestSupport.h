#pragma once

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"

#include <gtest/gtest.h>

#include <memory>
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
