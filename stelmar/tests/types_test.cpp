// The Stelmar camera type table and the result-code table.
#include "stelmar/StelmarTypes.h"
#include "stelmar/over_qlet/Stelmar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// Implemented in C in tvr_c_check.c, so the test only links if the public headers compile as C and
// the C and C++ sides agree on linkage.
extern "C" int stelmar_c_check(void);

// Both lookups must return the very row the index gave, compared by address. That holds only while
// no type/subtype pair and no model name occurs twice, which the two sets check as the loop goes.
TEST(StelmarTypes, ScannersAndTheirModesAndEveryPairOnce) {
    std::set<std::pair<int, int>> pairs;
    std::set<std::string> models;
    for (int i = 0; i < stelmar_type_count(); ++i) {
        const StelmarCameraType* t = stelmar_type_at(i);
        EXPECT_TRUE(pairs.insert({t->type, t->subtype}).second) << t->model;
        EXPECT_TRUE(models.insert(t->model).second) << t->model;
        EXPECT_EQ(stelmar_type_by_number(t->type, t->subtype), t);
        EXPECT_EQ(stelmar_type_by_model(t->model), t);
        // Bit n of modes stands for acquisition mode n, so 0x780 covers bits 7 to 10, the four
        // piezo scans. A type 3 row must have 0x600, bits 9 and 10, which are the 16-shot and
        // 36-shot scans only.
        const uint32_t scans = t->modes & 0x780u;
        if (t->type == 2) {
            EXPECT_EQ(t->colour, 1) << t->model;
            EXPECT_EQ(scans, 0x780u) << t->model;
        } else if (t->type == 3) {
            EXPECT_EQ(t->colour, 0) << t->model;
            EXPECT_EQ(scans, 0x600u) << t->model;
        } else {
            EXPECT_EQ(scans, 0u) << t->model;
        }
        EXPECT_EQ(t->modes & 0x70u, 0u) << t->model; // 4..6 are no modes
    }
    // The count itself is one past the last index and must give null, not a row.
    EXPECT_EQ(stelmar_type_at(stelmar_type_count()), nullptr);
    EXPECT_EQ(stelmar_type_by_model("no such"), nullptr);
    EXPECT_GT(stelmar_c_check(), 0);
}

TEST(StelmarTypes, TicksPerModeAndTheWidthFormOfType4) {
    const StelmarCameraType* t = stelmar_type_by_number(2, 1);
    ASSERT_NE(t, nullptr);
    // 10 ms becoming 10000 ticks means a tick of 1 us here. The width of 0 does no harm for this
    // type, unlike type 4 below.
    EXPECT_EQ(stelmar_ms_to_ticks(t, 10, TVR_MODE_FULL, 0, 0), 10000u);
    EXPECT_EQ(stelmar_ticks_to_ms(t, 10000, TVR_MODE_FULL, 1, 0), 10u);
    EXPECT_EQ(stelmar_ms_to_ticks(t, 10, 5, 0, 0), 0u); // no such mode
    const StelmarCameraType* d = nullptr;
    // No break, so the last type 4 row of the table is the one tested.
    for (int i = 0; i < stelmar_type_count(); ++i)
        if (stelmar_type_at(i)->type == 4)
            d = stelmar_type_at(i);
    ASSERT_NE(d, nullptr);
    // One line: 10 us + 12.5 ns a pixel; 2048 pixels -> 35.6 us.
    EXPECT_EQ(stelmar_ms_to_ticks(d, 356, TVR_MODE_FULL, 0, 2048), 10000u);
    // A type 4 tick is one line time: 356 ms is 356000 us, and 356000 / 35.6 gives 10000 ticks.
    EXPECT_EQ(stelmar_ticks_to_ms(d, 10000, TVR_MODE_FULL, 0, 2048), 356u);
    EXPECT_EQ(stelmar_ms_to_ticks(d, 356, TVR_MODE_FULL, 0, 0), 0u); // no width
    EXPECT_EQ(stelmar_mode_shots(TVR_MODE_SCAN36), 36);
    EXPECT_EQ(stelmar_mode_table_offset(TVR_MODE_SCAN9), 14);
}

TEST(StelmarCodes, TheLibrarysResultsAsStelmarsAndNeverTheSilentOnes) {
    // Each pair is {library result, tvrErr}. Several results may share one code, as 29 and 43 both
    // give 4, and the unlisted 999 falls back to 31, TVR_FAILED.
    const std::pair<int, int> table[] = {{0, 0},  {30, 12}, {31, 14}, {32, 13}, {29, 4}, {25, 1}, {43, 4},
                                         {44, 9}, {2, 8},   {9, 3},   {8, 17},  {1, 31}, {999, 31}};
    for (auto [qlet, tvr] : table)
        EXPECT_EQ(stelmar::fromQlet(qlet), tvr) << qlet;
    // The sweep takes in negative and unassigned inputs too. 6 and 16 are the two numbers in 0..31
    // that tvrErrValues leaves undefined.
    for (int q = -5; q < 100; ++q) {
        const int t = stelmar::fromQlet(q);
        EXPECT_TRUE(t >= 0 && t <= 31 && t != 6 && t != 16) << q;
    }
}

// The fuzz seeds of the block check: the two well-formed blocks pass, each damage is refused.
TEST(StelmarBlocks, TheSeedBlocksPassAndDamagedOnesAreRefused) {
    // The first byte of a seed file is not part of the block and is dropped. A missing file reads
    // as empty, which the ASSERT below reports.
    auto read = [](const char* name) {
        std::ifstream in(std::string(ORV_SOURCE_DIR) + "/fuzz/corpus/stelmar_reference_block/" + name,
                         std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
        return b.empty() ? b : std::vector<uint8_t>(b.begin() + 1, b.end());
    };
    for (const char* name : {"black", "white"}) {
        const bool black = std::string(name) == "black";
        std::vector<uint8_t> b = read(name);
        ASSERT_FALSE(b.empty()) << name;
        std::vector<uint8_t> copy = b;
        EXPECT_TRUE(stelmar::referenceBlockUsable(copy, black, 8, 6)) << name;
        copy = b;
        // The same bytes offered as the other kind of reference must fail, so a black block cannot
        // pass for a white one.
        EXPECT_FALSE(stelmar::referenceBlockUsable(copy, !black, 8, 6)) << name;
        copy = b;
        EXPECT_FALSE(stelmar::referenceBlockUsable(copy, black, 8, 7)) << name;
        copy = b;
        // One flipped bit in the last byte must be enough for a refusal.
        copy.back() ^= 1;
        EXPECT_FALSE(stelmar::referenceBlockUsable(copy, black, 8, 6)) << name;
        copy = b;
        copy.resize(copy.size() - 4);
        EXPECT_FALSE(stelmar::referenceBlockUsable(copy, black, 8, 6)) << name;
    }
    std::vector<uint8_t> tiny = {1, 2, 3};
    EXPECT_FALSE(stelmar::referenceBlockUsable(tiny, true, 8, 6));
}
