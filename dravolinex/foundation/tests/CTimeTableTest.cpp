/*
 * Checks a table of timed log entries with 200 fixed slots and texts of at most 79 characters.
 * Single entries, milestones and whole tables are appended, and the clock can be replaced so that
 * times are predictable. Much of the testing is about the edges: a full table, long texts,
 * appending a table to itself and counts overwritten from outside must not lead to writes beyond
 * the arrays.
 */
#include "dravolinex/foundation/CTimeTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Returns the time before advancing it, so the first entry sees the start value. The clock counts
// microseconds and the table keeps milliseconds: 2000 becomes 2.0, the next reading 3.5.
uint64_t fakeClock(void* ctx) {
    auto* t = static_cast<uint64_t*>(ctx);
    const uint64_t now = *t;
    *t += 1500; // 1.5 ms per reading
    return now;
}

TEST(CTimeTableTest, EntriesCarryIdTextAndInjectedTime) {
    auto t = std::make_unique<CTimeTable>();
    EXPECT_EQ(t->capacity, 200);
    EXPECT_EQ(t->count, 0);
    uint64_t clock = 2000;
    t->SetClock(&fakeClock, &clock);
    EXPECT_EQ(t->AddEintrag(3, "start"), 1);
    EXPECT_EQ(t->AddEintrag(4, nullptr), 1);
    EXPECT_EQ(t->AddMilestone(5, "Filter", 10, 20, 0, 0), 1);
    EXPECT_EQ(t->count, 3);
    EXPECT_EQ(t->ids[0], 3);
    EXPECT_DOUBLE_EQ(t->times[0], 2.0);
    EXPECT_DOUBLE_EQ(t->times[1], 3.5);
    EXPECT_STREQ(t->texts[0], "start");
    EXPECT_STREQ(t->texts[1], "");
    EXPECT_STREQ(t->texts[2], "Filter : 10 20 0 0 ");
    EXPECT_EQ(t->Reset(), 1);
    EXPECT_EQ(t->count, 0);
}

TEST(CTimeTableTest, SteadyClockIsMonotonic) {
    auto t = std::make_unique<CTimeTable>();
    t->AddEintrag(0, "a");
    t->AddEintrag(1, "b");
    // Two quick readings may be equal, so a strict comparison could fail.
    EXPECT_LE(t->times[0], t->times[1]);
    EXPECT_GT(t->times[0], 0.0);
}

TEST(CTimeTableTest, LongTextsAreCutAndNeverFormatted) {
    auto t = std::make_unique<CTimeTable>();
    const std::string longText(300, 'x');
    t->AddEintrag(1, longText.c_str());
    EXPECT_EQ(std::strlen(t->texts[0]), 79u);
    t->AddEintrag(2, "%s%n%d 100%");
    // The text is stored as it is; used as a format string, %n would write to memory.
    EXPECT_STREQ(t->texts[1], "%s%n%d 100%");
    t->AddMilestone(3, longText.c_str(), 1, 2, 3, 4);
    EXPECT_EQ(std::strlen(t->texts[2]), 79u);
}

TEST(CTimeTableTest, FullTableKeepsCount199AndOverwritesLastSlot) {
    auto t = std::make_unique<CTimeTable>();
    for (int i = 1; i <= 250; ++i)
        t->AddEintrag(i, ("e" + std::to_string(i)).c_str());
    // The count stops at 199, so entry 200 and each later one go into slot 199, where 250 is the
    // last to remain.
    EXPECT_EQ(t->count, 199);
    EXPECT_EQ(t->ids[0], 1);
    EXPECT_EQ(t->ids[198], 199);
    EXPECT_EQ(t->ids[199], 250);
    EXPECT_STREQ(t->texts[199], "e250");
}

TEST(CTimeTableTest, AddTimeTableFillsUpToCapacityAndLaterEntriesStayInside) {
    auto a = std::make_unique<CTimeTable>();
    auto b = std::make_unique<CTimeTable>();
    for (int i = 0; i < 100; ++i)
        a->AddEintrag(i, "a");
    for (int i = 0; i < 150; ++i)
        b->AddEintrag(1000 + i, "b");
    EXPECT_EQ(a->AddTimeTable(b.get()), 1);
    EXPECT_EQ(a->count, 200);
    EXPECT_EQ(a->ids[100], 1000);
    // Only 100 slots were free, so the copy ends with b's entry number 99.
    EXPECT_EQ(a->ids[199], 1099);
    EXPECT_STREQ(a->texts[199], "b");
    // A full table takes a further entry into the last slot and writes nowhere else.
    a->AddEintrag(7, "late");
    EXPECT_EQ(a->count, 200);
    EXPECT_EQ(a->ids[199], 7);
    EXPECT_EQ(a->AddTimeTable(b.get()), 1);
    EXPECT_EQ(a->count, 200);
    EXPECT_EQ(a->AddTimeTable(nullptr), 1);
}

TEST(CTimeTableTest, AppendingToItselfDoublesTheEntries) {
    auto a = std::make_unique<CTimeTable>();
    a->AddEintrag(1, "one");
    a->AddEintrag(2, "two");
    // The source grows while it is being read, so its length has to be fixed before copying.
    a->AddTimeTable(a.get());
    EXPECT_EQ(a->count, 4);
    EXPECT_EQ(a->ids[3], 2);
    EXPECT_STREQ(a->texts[2], "one");
}

TEST(CTimeTableTest, OwnerWrittenCountsStayInsideTheArrays) {
    auto a = std::make_unique<CTimeTable>();
    a->capacity = 5000;
    a->count = 4000;
    a->AddEintrag(1, "x");
    EXPECT_EQ(a->ids[199], 1);
    // A negative count is treated as 0, so the entry lands in slot 0 and the count becomes 1.
    a->count = -3;
    a->AddEintrag(2, "y");
    EXPECT_EQ(a->ids[0], 2);
    EXPECT_EQ(a->count, 1);
}

} // namespace
