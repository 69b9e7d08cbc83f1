/*
 * Follows the green stages with repeated hue estimation instead of smoothing, so in that tail an
 * iteration count of 3 acts like 1. InterpolateGruen runs the green stages alone into the caller's
 * green plane.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD018.h"

#include "dravolinex/foundation/Errors.h"

void BMFarbinterpolationD018::UpdatePassCount() {
    ClampIterations();
    ClampSecondGreen();
    passCount_ = secondGreenIterations_ + 9 + (iterationCount_ > 0 ? 1 : 0);
}

void BMFarbinterpolationD018::RunPasses() {
    RunGreenStages<BMFarbinterpolationD018>(secondGreenIterations_);
    RunD018Tail<BMFarbinterpolationD018>();
}

int BMFarbinterpolationD018::GetMaxSendCountGruen(CBereich_Offset* region, CI2Matrix* raw) {
    ClampSecondGreen();
    passCount_ = secondGreenIterations_ + 3 + (iterationCount_ > 0 ? 1 : 0);
    return BMFarbinterpolationD000::GetMaxSendCount(region, raw);
}

int BMFarbinterpolationD018::InterpolateGruen(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* green) {
    region_ = region;
    raw_ = raw;
    green_ = green;
    // Cleared first so that no output pointer from an earlier call remains when the green plane is
    // unusable.
    red_ = blue_ = nullptr;
    timingCounter_ = 0;
    // Shared by the failing exits: allocation, refused set-up and exception. The successful end
    // calls ParameterExit alone.
    const auto releaseAll = [this]() noexcept {
        ReleaseWorkPlanes();
        ReleaseScratch();
        ParameterExit();
    };
    // The scratch planes take the green output's geometry; the set-up refuses a missing or odd green plane.
    if (green && green->rows > 0 && green->columns > 0) {
        if (CreateWorkPlane(scratch_[0], green->rows, green->columns) != 0 ||
            CreateWorkPlane(scratch_[1], green->rows, green->columns) != 0) {
            releaseAll();
            throw dlx::kErrNoMemory;
        }
        // The second green stage reads its first plane from red and, from two runs on, alternates
        // between blue and green.
        red_ = scratch_[0].get();
        blue_ = scratch_[1].get();
    }
    try {
        if (const int rc = ParameterInitUndCheck(); rc != 0) {
            releaseAll();
            return rc;
        }
        w0_ = workPlanes_[0]->data;
        w1_ = workPlanes_[1]->data;
        w2_ = workPlanes_[2]->data;
        timeTable_->Reset();
        UpdateZeitTabelle("ParameterInitUndCheck");
        currentPass_ = 0;
        passStarted_ = false;
        dlx::SetPixelsPerUnit(monitor_, WeightOf(0));
        // The last run writes green for odd and even counts alike, so the result ends in the
        // caller's plane.
        RunGreenStages<BMFarbinterpolationD018>(secondGreenIterations_);
    } catch (...) {
        // Clean up before rethrowing, so the caller still receives the original exception.
        releaseAll();
        throw;
    }
    ParameterExit();
    return 0;
}
