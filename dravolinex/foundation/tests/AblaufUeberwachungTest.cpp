/*
 * Drives a progress monitor that turns pixels into units, clamps the count at a maximum and
 * reports to one of two callback forms. A table of step sequences runs once through the plain and
 * once through the context callback, and both runs must end with the same count, remainder and
 * reports. The plain callback finds its recorder through a global pointer, so a test sets that
 * pointer before a report can come and clears it before the recorder dies. Separate tests cover
 * defaults, mode switching, cancelling by exception and extreme field values.
 */
#include "dravolinex/foundation/AblaufUeberwachung.h"

#include "dravolinex/foundation/Errors.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Reports seen by the progress functions; the context form receives the recorder itself.
struct Recorder {
    std::vector<std::pair<int, int>> reports;
    // Handed back to the monitor: 0 lets the work go on, and the 1 set by the cancelling test
    // makes the monitor throw its id.
    int answer = 0;
};

Recorder* gPlain = nullptr; // the plain form has no context; one test at a time uses it

// Dereferences gPlain without a check, so a test must point it at a live Recorder before a report
// can get here.
int plainFn(int count, int max) {
    gPlain->reports.emplace_back(count, max);
    return gPlain->answer;
}

int contextFn(int count, int max, void* ctx) {
    auto* r = static_cast<Recorder*>(ctx);
    r->reports.emplace_back(count, max);
    return r->answer;
}

using Reports = std::vector<std::pair<int, int>>;

struct Step {
    enum Kind { Update, Complete, Interval } kind;
    int value;
};

struct MonitorCase {
    std::string name;
    std::vector<Step> steps;
    int count, remainder;
    Reports reports;
};

void PrintTo(const MonitorCase& c, std::ostream* os) {
    *os << c.name;
}

class MonitorCaseTest : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(MonitorCaseTest, CountsAndReports) {
    const MonitorCase& c = GetParam();
    for (int mode = 1; mode <= 2; ++mode) {
        Recorder rec;
        gPlain = &rec;
        AblaufUeberwachung m(0);
        m.context = &rec;
        if (mode == 1)
            m.SetCountMsg(&plainFn);
        else
            m.SetCountMsgmC(&contextFn);
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case Step::Update:
                EXPECT_EQ(m.UpdatePixelCounter(s.value), 1);
                break;
            case Step::Complete:
                EXPECT_EQ(m.CompleteMonitoring(), 1);
                break;
            case Step::Interval:
                EXPECT_EQ(m.SetSendCountIntervall(s.value), 1);
                break;
            }
        }
        EXPECT_EQ(m.count, c.count) << "mode " << mode;
        EXPECT_EQ(m.pixelRemainder, c.remainder) << "mode " << mode;
        EXPECT_EQ(rec.reports, c.reports) << "mode " << mode;
        // rec dies at the end of this pass, so the pointer must not outlive it.
        gPlain = nullptr;
    }
}

const Step U(int n) {
    return {Step::Update, n};
}
const Step kComplete{Step::Complete, 0};
const Step I(int n) {
    return {Step::Interval, n};
}

// With the defaults a unit is 1000 pixels, the maximum is 1000 units, and a report goes out when
// an update ends on a multiple of 100. So 99999 pixels give 99 units and remainder 999, one more
// pixel gives 100 and a report, while 95 plus 10 units pass 100 in silence. A new unit size
// rescales the remainder: 500 of 1000 becomes 1000 of 2000, and 999 * 3 / 1000 is cut to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorCaseTest,
    ::testing::Values(
        MonitorCase{"NoReportBeforeAUnitThenReportAt100", {U(99999), U(1)}, 100, 0, {{100, 1000}}},
        MonitorCase{"FirstCallOnlyGives99Units", {U(99999)}, 99, 999, {}},
        MonitorCase{"ClampsAtMaxAndReportsMax", {U(2000000)}, 1000, 0, {{1000, 1000}}},
        MonitorCase{"AtMaxEveryFurtherUnitReportsAgain",
                    {U(2000000), U(1000), U(999)},
                    1000,
                    999,
                    {{1000, 1000}, {1000, 1000}}},
        MonitorCase{"CrossingAMultipleWithoutLandingReportsNothing", {U(95000), U(10000)}, 105, 0, {}},
        MonitorCase{"ReportsEveryInterval",
                    {U(100000), U(100000), U(50000), U(50000)},
                    300,
                    0,
                    {{100, 1000}, {200, 1000}, {300, 1000}}},
        MonitorCase{"CompleteAt420ReportsOnce", {U(420000), kComplete, kComplete}, 1000, 0, {{1000, 1000}}},
        MonitorCase{"CompleteAtMaxSendsNothing", {U(1000000), kComplete}, 1000, 0, {{1000, 1000}}},
        MonitorCase{"IntervalChangeScalesRemainder", {U(500), I(2000)}, 0, 1000, {}},
        MonitorCase{"IntervalChangeThenUnitsOfNewSize", {U(500), I(2000), U(199000)}, 100, 0, {{100, 1000}}},
        MonitorCase{"SmallIntervalTruncatesRemainder", {U(999), I(3)}, 0, 2, {}},
        MonitorCase{"ZeroIntervalCountsAsOne", {I(0), U(100)}, 100, 0, {{100, 1000}}}),
    [](const auto& info) { return info.param.name; });

TEST(AblaufUeberwachungTest, DefaultsAndReset) {
    AblaufUeberwachung m(7);
    EXPECT_EQ(m.id, 7);
    EXPECT_EQ(m.pixelRemainder, 0);
    EXPECT_EQ(m.pixelsPerUnit, 1000);
    EXPECT_EQ(m.count, 0);
    EXPECT_EQ(m.max, 1000);
    EXPECT_EQ(m.reportInterval, 100);
    EXPECT_EQ(m.context, nullptr);
    EXPECT_EQ(m.mode, 0);
    // Leaves 123 units and 456 pixels, so the reset has something to clear in both fields.
    m.UpdatePixelCounter(123456);
    m.SetCountMsgmC(&contextFn);
    EXPECT_EQ(m.ResetCounter(), 1);
    EXPECT_EQ(m.count, 0);
    EXPECT_EQ(m.pixelRemainder, 0);
    EXPECT_EQ(m.mode, 2); // mode and function stay
}

TEST(AblaufUeberwachungTest, ModeZeroNeverCalls) {
    AblaufUeberwachung m(0);
    Recorder rec;
    m.plainFn = &plainFn; // installed directly, but the mode decides
    gPlain = &rec;
    m.UpdatePixelCounter(100000);
    m.CompleteMonitoring();
    EXPECT_TRUE(rec.reports.empty());
    gPlain = nullptr;
}

TEST(AblaufUeberwachungTest, SetCountMsgNullSwitchesReportsOffEvenWithContextFunction) {
    Recorder rec;
    AblaufUeberwachung m(0);
    m.context = &rec;
    EXPECT_EQ(m.SetCountMsgmC(&contextFn), 0);
    EXPECT_EQ(m.mode, 2);
    EXPECT_EQ(m.SetCountMsg(nullptr), 0);
    EXPECT_EQ(m.mode, 0);
    EXPECT_EQ(m.contextFn, &contextFn); // the other kind is not cleared
    m.UpdatePixelCounter(100000);
    EXPECT_TRUE(rec.reports.empty());
    // The untyped form of the interface.
    EXPECT_EQ(m.SetCountMsg(reinterpret_cast<void*>(&plainFn)), 0);
    EXPECT_EQ(m.mode, 1);
    EXPECT_EQ(m.SetCountMsgmC(static_cast<void*>(nullptr)), 0);
    EXPECT_EQ(m.mode, 0);
}

TEST(AblaufUeberwachungTest, CancellingFunctionThrowsTheId) {
    Recorder rec;
    rec.answer = 1;
    AblaufUeberwachung m(0);
    // The thrown value is whatever id holds at the time of the report, not what the constructor
    // was given.
    m.id = dlx::kErrCancelled;
    m.context = &rec;
    m.SetCountMsgmC(&contextFn);
    EXPECT_EQ(m.UpdatePixelCounter(99999), 1); // no report yet
    try {
        m.UpdatePixelCounter(1);
        FAIL() << "no throw";
    } catch (int e) {
        EXPECT_EQ(e, 5);
    }
    EXPECT_EQ(m.count, 100); // the update before the report stays
    gPlain = &rec;
    m.SetCountMsg(&plainFn);
    // Completion raises the count from 100 to the maximum and reports it; rec still answers 1, so
    // this path throws as well.
    EXPECT_THROW(m.CompleteMonitoring(), int);
    gPlain = nullptr;
}

// Owners write fields directly; nothing may divide by zero or call a null function.
TEST(AblaufUeberwachungTest, OwnerWrittenZerosAndNullFunctionsAreHarmless) {
    AblaufUeberwachung m(0);
    m.pixelsPerUnit = 0;
    m.reportInterval = 0;
    m.mode = 1; // but no function
    // A unit size of 0 counts as 1, so 10 pixels become 10 units.
    EXPECT_EQ(m.UpdatePixelCounter(10), 1);
    EXPECT_EQ(m.count, 10);
    m.max = 7;
    EXPECT_EQ(m.SetSendCountIntervall(5), 1);
    EXPECT_EQ(m.CompleteMonitoring(), 1);
    m.mode = 2;
    EXPECT_EQ(m.UpdatePixelCounter(INT32_MAX), 1);
    EXPECT_EQ(m.count, 7);
    m.mode = 9;
    EXPECT_EQ(m.UpdatePixelCounter(100), 1);
    // Null monitor pointers are fine for the helpers.
    dlx::ReportPixels(nullptr, 5);
    dlx::ResetMonitor(nullptr);
    dlx::SetPixelsPerUnit(nullptr, 3);
    dlx::CompleteMonitor(nullptr);
}

TEST(AblaufUeberwachungTest, LargeCountsDoNotOverflow) {
    AblaufUeberwachung m(0);
    // One pixel per unit makes the two updates add up to 2^32 - 2 units, more than 32 bits signed
    // can hold; the count must stop at the maximum.
    m.pixelsPerUnit = 1;
    m.max = INT32_MAX;
    m.UpdatePixelCounter(INT32_MAX);
    m.UpdatePixelCounter(INT32_MAX);
    EXPECT_EQ(m.count, INT32_MAX);
    // Rescaling multiplies this by the new unit size, about 2^62, which needs 64 bits. Old and new
    // size are equal, so the remainder must come back unchanged.
    m.pixelRemainder = INT32_MAX - 1;
    m.pixelsPerUnit = INT32_MAX;
    m.SetSendCountIntervall(INT32_MAX);
    EXPECT_EQ(m.pixelRemainder, INT32_MAX - 1);
}

TEST(ProgressBarCallBackTest, NeverCancels) {
    EXPECT_EQ(ProgressBarCallBack(0, 1000), 0);
    EXPECT_EQ(ProgressBarCallBack(1000, 1000), 0);
    AblaufUeberwachung m(5);
    m.SetCountMsg(&ProgressBarCallBack);
    // 5000000 pixels are 5000 units, clamped to 1000. The report at the maximum gets 0 back, so
    // nothing is thrown.
    EXPECT_NO_THROW(m.UpdatePixelCounter(5000000));
    EXPECT_EQ(m.count, 1000);
}

} // namespace
