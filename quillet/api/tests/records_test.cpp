/*
 * Pins down the parts of the record interface that clients depend on: record sizes in C and C++,
 * enumeration values, result code mappings, value names and the text dump. The sizes come from a
 * function compiled as C and are compared with what this C++ code sees. The mappings are checked
 * through the status functions and the CZuordnung tables behind them, including a table without
 * entries. The dump test builds a small nested record by hand and looks for its lines in the
 * printed text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quillet/api/CZuordnung.h"
#include "quillet/api/QuilletRecordText.h"
#include "quillet/api/QuilletRecords.h"

// Needs C linkage because the definition is compiled as C; without it the linker would look for a
// C++ name.
extern "C" size_t qlet_c_record_size(int which);

TEST(Records, CAndCppAgree) {
    EXPECT_EQ(qlet_c_record_size(0), sizeof(QLET_ACQUIS_PARA));
    EXPECT_EQ(qlet_c_record_size(1), sizeof(QLET_PROCESS_PARA));
    EXPECT_EQ(qlet_c_record_size(2), sizeof(QLET_IMAGE));
    EXPECT_EQ(qlet_c_record_size(3), offsetof(QLET_BLOCK, Value));
    EXPECT_EQ(qlet_c_record_size(4), sizeof(QLET_PIEZO_CALIB));
    EXPECT_EQ(qlet_c_record_size(5), offsetof(QLET_SHADING_DATA, ShadingMode));
}

namespace {

// One row of the table below: a label for the failure message, the value found and the value
// required.
struct Fixed {
    const char* what;
    int got;
    int want;
};

}  // namespace

// Enumeration values of the interface and the fixed result codes, one table.
TEST(Records, EnumerationValuesAndResultCodes) {
    // The numbers are written out on purpose, so renumbering an enumerator or changing a mapping
    // fails here. Rows such as 99 and -1 exercise the result for a code without a pair, and the
    // sAnzahl rows notice an added or lost pair.
    const Fixed table[] = {
        {"SINGLE_SHOT", QLET_ACQUIS_MODE_SINGLE_SHOT, 0},
        {"THIRTYSIX_SHOT", QLET_ACQUIS_MODE_THIRTYSIX_SHOT, 4},
        {"HS_ICX252AQ_BREIT", QLET_ACQUIS_MODE_HS_ICX252AQ_BREIT, 0x103},
        {"HS_ICX285AQ_DOPPEL", QLET_ACQUIS_MODE_HS_ICX285AQ_DOPPEL, 0x116},
        {"HS_IBIS5", QLET_ACQUIS_MODE_HS_IBIS5, 0x121},
        {"TARVI_4_10_BIN2", QLET_ACQUIS_MODE_TARVI_4_10_BIN2, 0x134},
        {"TARVI_4_20_BIN2", QLET_ACQUIS_MODE_TARVI_4_20_BIN2, 0x136},
        {"TARVI_1FRAME_SHUTTER", QLET_ACQUIS_MODE_TARVI_1FRAME_SHUTTER, 0x139},
        {"TARVI_1FRAME_NOSHUTTER", QLET_ACQUIS_MODE_TARVI_1FRAME_NOSHUTTER, 0x140},
        {"TARVI_1TILE", QLET_ACQUIS_MODE_TARVI_1TILE, 0x141},
        {"ANTIMOIRE", QLET_ACQUIS_MODE_ANTIMOIRE, 0x201},
        {"ZWEK_JPGH", QLET_ACQUIS_MODE_ZWEK_JPGH, 0x303},
        {"ONLINE_CONTINUE", QLET_ACQUIS_ONLINE_CONTINUE, 2},
        {"BINNING_BOTH", QLET_BINNING_BOTH, 2},
        {"BLOCK_TYPE_WAIT_NR4", QLET_BLOCK_TYPE_WAIT_NR4, 8},
        {"BLOCK_TYPE_SCANNERPOS", QLET_BLOCK_TYPE_SCANNERPOS, 12},
        {"BLOCK_TYPE_DELAY_NR7", QLET_BLOCK_TYPE_DELAY_NR7, 17},
        {"ACT_OUTPUT_12_FLASH", QLET_ACT_OUTPUT_12_FLASH, 1},
        {"VALUE_TOGGLE", QLET_VALUE_TOGGLE, 3},
        {"WATCH_PIN_EDGE_FALLING", QLET_WATCH_PIN_EDGE_FALLING, 5},
        {"WATCH_PIN_EDGE_BOTH", QLET_WATCH_PIN_EDGE_BOTH, 7},
        {"IMAGE_DIB", QLET_IMAGE_DIB, 0x20444942},
        {"vexilink_status(0)", vexilink_status(0), 0},
        {"vexilink_status(1)", vexilink_status(1), 1},
        {"vexilink_status(2)", vexilink_status(2), 19},
        {"vexilink_status(5)", vexilink_status(5), 2},
        {"vexilink_status(6)", vexilink_status(6), 10},
        {"vexilink_status(7)", vexilink_status(7), 1},
        {"vexilink_status(13)", vexilink_status(13), 9},
        {"vexilink_status(19)", vexilink_status(19), 50},
        {"vexilink_status(26)", vexilink_status(26), 46},
        {"vexilink_status(31)", vexilink_status(31), 48},
        {"vexilink_status(32)", vexilink_status(32), 42},
        {"vexilink_status(-1)", vexilink_status(-1), 1},
        {"vexildev_status(0)", vexildev_status(0), 0},
        {"vexildev_status(2)", vexildev_status(2), 2},
        {"vexildev_status(3)", vexildev_status(3), 256},
        {"blemish_result(0)", blemish_result(0), 0},
        {"blemish_result(1)", blemish_result(1), 36},
        {"blemish_result(2)", blemish_result(2), 17},
        {"blemish_result(6)", blemish_result(6), 40},
        {"blemish_result(99)", blemish_result(99), 36},
        {"vexilink pairs", VexilinkMap::sAnzahl, 18},
        {"vexildev pairs", VexildevMap::sAnzahl, 3},
        {"blemish pairs", BlemishMap::sAnzahl, 7},
    };
    // EXPECT keeps the loop going, so one run reports each row that differs, by its label.
    for (const Fixed& f : table) EXPECT_EQ(f.got, f.want) << f.what;
    // Runs past both ends of the range that is passed through: 1 and 9 come back as they are, 0
    // and 10 give 0.
    for (int s = -2; s <= 12; ++s) EXPECT_EQ(vexilgen_status(s), (s >= 1 && s <= 9) ? s : 0) << s;
}

namespace {
// The tag makes this a separate instantiation, so the static members defined below cannot clash
// with those of another table.
struct EmptyTag {};
using EmptyMap = CZuordnung<int, 77, EmptyTag>;
}  // namespace
// Stands outside the unnamed namespace because a member specialization must be declared in a
// namespace that encloses the template.
template <>
const int EmptyMap::sAnzahl = 0;
// An array needs at least one element, so there is a filler pair; the count of 0 keeps it out of
// the search.
template <>
const EmptyMap::Paar EmptyMap::sZuordnung[] = {{0, 0}};

// Key 0 equals the filler pair's key, so a search that ignored the count would return 0 instead of
// the default 77.
TEST(Records, EmptyTableGivesDefault) { EXPECT_EQ(EmptyMap::zuordnen(0), 77); }

TEST(Records, ValueNames) {
    // 0x135 and 0x13A are gaps between valid modes, so a name lookup that only tested the range
    // would miss them.
    EXPECT_STREQ(AcqMode2Str(0x135), "invalid acc-mode");
    EXPECT_STREQ(AcqMode2Str(0x13A), "invalid acc-mode");
    EXPECT_STREQ(AcqMode2Str(0x138), "QLET_ACQUIS_MODE_TARVI_5FRAME_NOSHUTTER");
    // The texts are compared exactly, including the spelling "whatch", so correcting it in the
    // code means changing it here too.
    EXPECT_STREQ(WatchPin2Str(3), "invalid whatch-pin");
    EXPECT_STREQ(WatchPin2Str(6), "QLET_WATCH_PIN_EDGE_RISING");
    EXPECT_STREQ(OnlineMode2Str(3), "invalid online-mode");
    EXPECT_STREQ(BinningMode2Str(-1), "invalid binning-mode");
    EXPECT_STREQ(BlockType2Str(17), "QLET_BLOCK_TYPE_DELAY_NR7");
    EXPECT_STREQ(BlockType2Str(18), "invalid block-type");
    EXPECT_STREQ(BlockState2Str(2), "invalid block-state");
    EXPECT_STREQ(Notify2Str(1), "QLET_NOTIFY_ON");
    EXPECT_STREQ(Notify2Str(2), "invalid notify");
    EXPECT_STREQ(OutSel2Str(2), "invalid output-selection");
    EXPECT_STREQ(PinValue2Str(4), "invalid pin-value");
}

TEST(Records, DumpIndentsNestedRecords) {
    QLET_BLOCK block{};
    block.Type = QLET_BLOCK_TYPE_OUTPUT;
    block.Value.Output.BackOut1 = QLET_VALUE_HIGH;
    QLET_BLOCK* list[] = {&block};
    QLET_ACQUIS_PARA para{};
    para.ExposureTicks = 1234;
    // The count must match the pointer list, because the dump follows the list to reach the block.
    para.AcqCtrl.NumberOfBlocks = 1;
    para.AcqCtrl.pBlockPointerList = list;
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    ASSERT_NE(f, nullptr);
    printAcqPar(&para, 0, f);
    // The stream must be closed before buf and len are read, since open_memstream guarantees them
    // only after a flush or close. The buffer then belongs to the caller, hence the free below.
    std::fclose(f);
    const std::string text(buf, len);
    std::free(buf);
    EXPECT_EQ(text.rfind("QLET_ACQUIS_PARA @ ", 0), 0u);
    // Each nesting level adds three spaces: fields of the outer record have 3, the block has 6,
    // and BackOut1, inside the block's output value, has 12.
    EXPECT_NE(text.find("\n   AcquisMode = 0 / \"QLET_ACQUIS_MODE_SINGLE_SHOT\"\n"), std::string::npos);
    EXPECT_NE(text.find("\n   QLET_ACQCTRL @ "), std::string::npos);
    EXPECT_NE(text.find("\n      QLET_BLOCK @ "), std::string::npos);
    EXPECT_NE(text.find("\n            BackOut1 = 2 / \"QLET_VALUE_HIGH\"\n"), std::string::npos);
    EXPECT_NE(text.find("\n   ExposureTicks = 1234\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
}
