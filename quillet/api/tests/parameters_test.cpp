/*
 * Exercises numbered parameter sets at two levels. The first tests drive a CPrmSpeich store
 * directly: sizes are fixed by the first write of an id, later writes fill only those sizes, and a
 * full store refuses new sets. The Parameters tests go through QLET_SetBVParameter and
 * QLET_GetBVParameter on a simulated bus, where GUID 0 addresses the library and another GUID a
 * camera. Depending on the id, a set call either applies the values at once or puts them into a
 * store, while the get call reads the interface block and not the store.
 */
#include "qlet_sim_fixture.h"
#include "quillet/api/CPrmSpeich.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace qtest;

TEST(CPrmSpeich, StoresReadsAndKeepsTheFirstLengths) {
    CPrmSpeich s;
    const int i1[3] = {1, 2, 3};
    const double d1[2] = {0.5, 1.5};
    // This first write fixes id 7 at 3 ints and 2 doubles, and the later write with 5 and 3 cannot
    // widen it.
    ASSERT_EQ(s.prm_setz(7, i1, 3, d1, 2), 0);
    const int i2[5] = {9, 8, 7, 6, 5};
    const double d2[3] = {4.0, 5.0, 6.0};
    // A negative id is an ordinary key. Just the first of the five ints is stored, because the
    // count passed is 1.
    ASSERT_EQ(s.prm_setz(-3, i2, 1, d2, 3), 0);
    ASSERT_EQ(s.prm_setz(7, i2, 5, d2, 3), 0); // longer arrays: cut to the first lengths
    int ints[8] = {};
    double doubles[8] = {};
    int n = -1;
    int m = -1;
    ASSERT_EQ(s.prm_lese(7, ints, &n, doubles, &m), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m, 2);
    // The fourth element is still the 0 from the initialisation, so a read writes exactly the
    // stored 3 ints and nothing behind them.
    EXPECT_EQ(std::vector<int>(ints, ints + 4), (std::vector<int>{9, 8, 7, 0}));
    EXPECT_EQ(doubles[0], 4.0);
    EXPECT_EQ(doubles[1], 5.0);
    EXPECT_EQ(doubles[2], 0.0);
    ASSERT_EQ(s.prm_lese(-3, ints, &n, doubles, &m), 0); // the other set is untouched
    EXPECT_EQ(n, 1);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(ints[0], 9);
    EXPECT_EQ(doubles[2], 6.0);
    EXPECT_EQ(s.prm_lese(99, ints, &n, doubles, &m), -1);
    EXPECT_EQ(s.prm_groesse(99, &n, &m), -1);
    EXPECT_EQ(s.prm_groesse(7, &n, &m), 0);
    EXPECT_EQ(n, 3);
}

TEST(CPrmSpeich, NewSetsWithoutArraysAreZeroAndNullArraysKeepValues) {
    CPrmSpeich s;
    // Null arrays with non-zero lengths still create the set, here with 4 ints and 2 doubles, all
    // zero.
    ASSERT_EQ(s.prm_setz(1, nullptr, 4, nullptr, 2), 0);
    // Filled with 5 beforehand, so the zeros expected below can only come from the store.
    int ints[4] = {5, 5, 5, 5};
    double doubles[2] = {5, 5};
    int n = 0;
    int m = 0;
    ASSERT_EQ(s.prm_lese(1, ints, &n, doubles, &m), 0);
    EXPECT_EQ(std::vector<int>(ints, ints + 4), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(doubles[1], 0.0);
    const int v[4] = {1, 2, 3, 4};
    ASSERT_EQ(s.prm_setz(1, v, 4, nullptr, 2), 0);
    // For an id that already exists, a null array means "leave these values", so the 4 written
    // just before must survive.
    ASSERT_EQ(s.prm_setz(1, nullptr, 4, nullptr, 2), 0);
    // Each output pointer except the ints is null here; the read skips those and still succeeds.
    ASSERT_EQ(s.prm_lese(1, ints, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ints[3], 4);
}

// The 32 sets take 32 * 1000 = 32000 ints. Adding 768 would make the next start 32768, one more
// than a signed 16-bit number holds, while 767 ends exactly at 32767.
TEST(CPrmSpeich, GrowsOverManySetsAndRefusesToPassTheSixteenBitStarts) {
    CPrmSpeich s;
    std::vector<int> big(1000);
    for (int k = 0; k < 32; ++k) {
        for (int j = 0; j < 1000; ++j)
            big[size_t(j)] = k * 1000 + j;
        ASSERT_EQ(s.prm_setz(k, big.data(), 1000, nullptr, 0), 0) << k;
    }
    EXPECT_EQ(s.prm_setz(100, big.data(), 768, nullptr, 0), 2); // one past the 16-bit starts
    EXPECT_EQ(s.prm_setz(100, big.data(), 767, nullptr, 0), 0);
    // An empty set still fits at start 32767 because it does not move the end; the single int of
    // the next call does and is refused.
    EXPECT_EQ(s.prm_setz(101, big.data(), 0, nullptr, 0), 0);
    EXPECT_EQ(s.prm_setz(102, big.data(), 1, nullptr, 0), 2);
    // 32 sets from the loop plus ids 100 and 101. The refused calls must leave no entry behind.
    EXPECT_EQ(s.anzahl(), 34);
    std::vector<int> back(1000);
    // Reads the first and last value of each set again, since growing the store or refusing a set
    // must not disturb what was stored earlier.
    for (int k = 0; k < 32; ++k) {
        ASSERT_EQ(s.prm_lese(k, back.data(), nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(back[0], k * 1000);
        EXPECT_EQ(back[999], k * 1000 + 999);
    }
    // The doubles have the same limit of their own: 40000 is refused although no double has been
    // stored so far.
    EXPECT_EQ(s.prm_setz(103, nullptr, 0, nullptr, 40000), 2);
}

TEST(CPrmSpeich, TestfileText) {
    CPrmSpeich s;
    const int i1[2] = {3, -4};
    const double d1[1] = {2.345};
    s.prm_setz(100, i1, 2, d1, 1);
    s.prm_setz(1002, nullptr, 0, nullptr, 0);
    const std::string path = ::testing::TempDir() + "prm_testfile.txt";
    EXPECT_EQ(s.testfile(path.c_str()), 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Sets appear in the order they were stored, ints as they are and doubles with two decimals,
    // so 2.345 becomes 2.35. A set without values still gets its two lines with count 0.
    EXPECT_EQ(text.str(), "2 Parameter\n"
                          "\nTyp = 100\n"
                          "2 n-Param: 3 -4\n"
                          "1 y-Param: 2.35\n"
                          "\nTyp = 1002\n"
                          "0 n-Param:\n"
                          "0 y-Param:\n");
    std::remove(path.c_str());
    // A path that cannot be opened gives 0 as well, so the result says nothing about whether a
    // text was written.
    EXPECT_EQ(s.testfile("/nonexistent-dir/x.txt"), 0);
}

namespace {

struct Block {
    std::vector<int> ints;
    std::vector<double> doubles;
};

// Reads a block in two calls: null arrays ask for the lengths, then real buffers fetch the values.
// It uses EXPECT because the ASSERT macros cannot be used in a function that returns a value.
Block blockOf(uint64_t guid, int id) {
    int n = 0;
    int m = 0;
    EXPECT_EQ(QLET_GetBVParameter(guid, id, nullptr, &n, nullptr, &m), 0);
    Block b{std::vector<int>(size_t(n)), std::vector<double>(size_t(m))};
    // One element longer than needed, so that data() is not null even for a length of 0; a null
    // array would turn the call into a length query.
    std::vector<int> ints(size_t(n) + 1);
    std::vector<double> doubles(size_t(m) + 1);
    EXPECT_EQ(QLET_GetBVParameter(guid, id, ints.data(), nullptr, doubles.data(), nullptr), 0);
    std::copy_n(ints.begin(), n, b.ints.begin());
    std::copy_n(doubles.begin(), m, b.doubles.begin());
    return b;
}

class Parameters : public SimBusTest {};

} // namespace

TEST_F(Parameters, LibraryWideSetsAreStoredWithTheBlockLengthsWhileGetReadsTheInterface) {
    const Block before = blockOf(0, 1);
    ASSERT_GT(before.ints.size() + before.doubles.size(), 0u);
    // Five extra elements, and values unlike the block's: a stored length equal to the block's
    // then shows that it comes from the block and not from the caller.
    std::vector<int> ints(before.ints.size() + 5, 77);
    std::vector<double> doubles(before.doubles.size() + 5, 7.5);
    ASSERT_EQ(QLET_SetBVParameter(0, 100, 0, ints.data(), doubles.data()), 0);
    int n = -1;
    int m = -1;
    ASSERT_EQ(lib().parameterStore().prm_groesse(100, &n, &m), 0);
    EXPECT_EQ(size_t(n), before.ints.size());
    EXPECT_EQ(size_t(m), before.doubles.size());
    const Block after = blockOf(0, 100); // id 100 belongs to block 1
    EXPECT_EQ(after.ints, before.ints);
    EXPECT_EQ(after.doubles, before.doubles);
    // A second store with other values keeps the first lengths.
    std::vector<int> more(before.ints.size() + 20, 5);
    ASSERT_EQ(QLET_SetBVParameter(0, 100, 0, more.data(), doubles.data()), 0);
    ASSERT_EQ(lib().parameterStore().prm_groesse(100, &n, &m), 0);
    EXPECT_EQ(size_t(n), before.ints.size());
}

TEST_F(Parameters, OneThousandTwoAndThreeApplyAtOnceAndAreNotStored) {
    int n = 0;
    int m = 0;
    ASSERT_EQ(QLET_GetBVParameter(0, 1003, nullptr, &n, nullptr, &m), 0);
    std::vector<int> ints(size_t(n) + 1, 4);
    std::vector<double> doubles(size_t(m) + 1, 0.0);
    // Counted before the two calls, so the comparison below also catches a set stored under some
    // other id.
    const int before = lib().parameterStore().anzahl();
    EXPECT_EQ(QLET_SetBVParameter(0, 1003, 0, ints.data(), doubles.data()), 0);
    EXPECT_EQ(QLET_SetBVParameter(0, 1002, 0, ints.data(), doubles.data()), 0);
    EXPECT_EQ(lib().parameterStore().prm_groesse(1002, nullptr, nullptr), -1);
    EXPECT_EQ(lib().parameterStore().prm_groesse(1003, nullptr, nullptr), -1);
    EXPECT_EQ(lib().parameterStore().anzahl(), before);
    // Any other library-wide id waits in the store, and the interface keeps its values.
    const Block block501 = blockOf(0, 501);
    std::vector<int> other(block501.ints.size() + 1, 9);
    std::vector<double> otherD(block501.doubles.size() + 1, 9.0);
    EXPECT_EQ(QLET_SetBVParameter(0, 503, 0, other.data(), otherD.data()), 0);
    EXPECT_EQ(lib().parameterStore().prm_groesse(503, &n, &m), 0);
    EXPECT_EQ(size_t(n), block501.ints.size());
    // The values 9 went to the store, so the interface must still return what it held before the
    // call.
    EXPECT_EQ(blockOf(0, 503).ints, block501.ints);
}

TEST_F(Parameters, CameraCallsUseTheCamerasObjectAndSlotsBelowForty) {
    auto& cam = addCamera("Orvanta T106", 1);
    initAndFind();
    ASSERT_EQ(QLET_ConnectCamera(cam.guid(), nullptr, nullptr), 0);
    CKamera* k = lib().find(cam.guid());
    Block b = blockOf(cam.guid(), 1003);
    std::vector<int> every(b.ints.size() + 1, 2);
    std::vector<double> everyD(b.doubles.size() + 1, 2.0);
    ASSERT_EQ(QLET_SetBVParameter(cam.guid(), 1003, 7, every.data(), everyD.data()), 0);
    EXPECT_EQ(k->parameterSlot(7).anzahl(), 0); // applied, not kept
    Block c = blockOf(cam.guid(), 2000);
    std::vector<int> ints(c.ints.size() + 1, 4);
    std::vector<double> doubles(c.doubles.size() + 1, 1.0);
    // Slots run from 0 to 39. Both 40 and -1 give 2, and the empty slot 0 below shows that a bad
    // number is not moved to a valid slot.
    EXPECT_EQ(QLET_SetBVParameter(cam.guid(), 2000, 40, ints.data(), doubles.data()), 2);
    EXPECT_EQ(QLET_SetBVParameter(cam.guid(), 2000, -1, ints.data(), doubles.data()), 2);
    EXPECT_EQ(k->parameterSlot(0).anzahl(), 0);
    EXPECT_EQ(QLET_SetBVParameter(cam.guid(), 2000, 39, ints.data(), doubles.data()), 0);
    int n = -1;
    EXPECT_EQ(k->parameterSlot(39).prm_groesse(2000, &n, nullptr), 0);
    EXPECT_EQ(size_t(n), c.ints.size());
    // No camera is registered under this GUID, so both directions give 9.
    EXPECT_EQ(QLET_SetBVParameter(0x0E4B560000990001ull, 2000, 0, ints.data(), doubles.data()), 9);
    EXPECT_EQ(QLET_GetBVParameter(0x0E4B560000990001ull, 2000, nullptr, &n, nullptr, nullptr), 9);
    // Blocks 1 and 501 are the library's whatever the GUID.
    EXPECT_EQ(QLET_GetBVParameter(0x0E4B560000990001ull, 501, nullptr, &n, nullptr, nullptr), 0);
}

TEST_F(Parameters, ANullArrayGivesOnlyTheLengths) {
    int n = -1;
    int m = -1;
    double doubles[64] = {};
    // One null array is enough to make this a length query: the doubles buffer is supplied but
    // must stay untouched.
    ASSERT_EQ(QLET_GetBVParameter(0, 1, nullptr, &n, doubles, &m), 0);
    EXPECT_GE(n, 0);
    EXPECT_GE(m, 0);
    EXPECT_EQ(doubles[0], 0.0);
    ASSERT_EQ(QLET_GetBVParameter(0, 1002, nullptr, &n, nullptr, &m), 0);
    // Null arrays are an error, 2, as soon as the block has any value to read, and are accepted
    // with 0 when both lengths are 0.
    EXPECT_EQ(QLET_SetBVParameter(0, 1002, 0, nullptr, nullptr), n > 0 || m > 0 ? 2 : 0);
}

TEST_F(Parameters, FetchingTheLibrarysProcessingObjectPushesTheLibrarysBorder) {
    auto& cam = addCamera("Orvanta T106", 1);
    initAndFind();
    ASSERT_EQ(QLET_ConnectCamera(cam.guid(), nullptr, nullptr), 0);
    CKamera* k = lib().find(cam.guid());
    // 300 differs from the library's 257, so it is visible whether the camera's own border was
    // overwritten.
    k->imageProcessing.set_oneshot_border(300);  // a border for this camera alone
    int n = 0;
    ASSERT_EQ(QLET_GetBVParameter(cam.guid(), 2000, nullptr, &n, nullptr, nullptr), 0);
    EXPECT_EQ(k->imageProcessing.oneshot_border(), 300);  // a camera call leaves it
    // Even a length query with GUID 0 fetches the library's processing object, and that overwrites
    // the border of the connected camera.
    ASSERT_EQ(QLET_GetBVParameter(0, 2000, nullptr, &n, nullptr, nullptr), 0);
    EXPECT_EQ(k->imageProcessing.oneshot_border(), lib().oneShotBorder());
    EXPECT_EQ(lib().getimgprocess()->oneshot_border(), 257);
}
