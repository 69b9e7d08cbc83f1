/*
 * Checks how a filter run's steps reach the timing table and the progress monitor. Begin binds
 * both and restarts the numbering; each Step then adds a table entry under the next id and reports
 * one unit. The callback shares gCounts and gCancelAt with the monitored test, which resets them
 * before Begin.
 */
#include "dravolinex/filters/FilterSteps.h"
#include "dravolinex/filters/tests/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using flt_test::gCancelAt;
using flt_test::gCounts;
using flt_test::recordCount;

TEST(FilterSteps, EntriesAndUnitsPerStep) {
    AblaufUeberwachung m(9);
    m.max = 10;
    m.reportInterval = 1;
    m.SetSendCountIntervall(1000);
    m.SetCountMsg(&recordCount);
    CTimeTable table;
    // The stale entry gives the count of 0 after Begin its meaning: passing true empties the
    // table.
    table.AddEintrag(42, "old");
    gCounts.clear();
    gCancelAt = -1;

    dlx::FilterSteps s;
    s.Begin(&m, &table, true);
    EXPECT_EQ(m.pixelsPerUnit, 100);
    EXPECT_EQ(table.count, 0);
    char label[dlx::FilterSteps::kLabelLength];
    s.Step("Start Filterung", 480, 640);
    s.Step(dlx::FilterSteps::Label(label, "Rot", 3, 4), 480, 480);
    ASSERT_EQ(table.count, 2);
    EXPECT_EQ(table.ids[0], 0);
    EXPECT_STREQ(table.texts[0], "Start Filterung : 480 640 0 0 ");
    EXPECT_EQ(table.ids[1], 1);
    EXPECT_STREQ(table.texts[1], "Rot 3 4  : 480 480 0 0 ");
    EXPECT_EQ(gCounts, (std::vector<int>{1, 2}));

    // A cancel leaves the step as the monitor's id, its entry already written.
    gCancelAt = 3;
    EXPECT_THROW(
        {
            try {
                s.Step("Cancelled", 1, 1);
            } catch (int id) {
                EXPECT_EQ(id, 9);
                throw;
            }
        },
        int);
    EXPECT_EQ(table.count, 3);
    EXPECT_EQ(s.NextId(), 3);

    // A new run starts its ids at 0; a shared table is kept unless the filter owns it.
    s.Begin(&m, &table);
    s.Entry("Again", 1, 2);
    EXPECT_EQ(table.count, 4);
    EXPECT_EQ(table.ids[3], 0);
}

TEST(FilterSteps, WithoutMonitorOrTable) {
    dlx::FilterSteps s;
    s.Begin(nullptr, nullptr);
    s.Step("x", 1, 2);
    s.Progress();
    // Step takes an id even with no table to write to, while Progress takes none, so the next id
    // is 1.
    EXPECT_EQ(s.NextId(), 1);
}
