/*
 * Checks how the interpolation interface stores numbered parameter blocks, returns them and hands
 * them on. Blocks of ints and doubles are written through SetParameter and read back, and the
 * tests then look at the switches, the monitor and the member objects that the write should have
 * reached. The table of starting values has two uses: it gives the expected contents of a fresh
 * interface, and its ids drive the snapshots that show a rejected call changed nothing. Several
 * ids can share one block or address a slice of it, so a write through one id is often checked
 * through another.
 */
#include "InterfaceTestSupport.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// Starting contents of every block after the factory, as the block table gives them. Elements the table leaves
// without a value are 0, except blinker ints 18 to 20, which take the four-shot search's defaults 20, 4, 2.
// `pending` lists the elements whose seeding member belongs to a family not built yet: they read 0 until that
// family joins (then its entries leave the list).
struct StartBlock {
    const char* block;
    int id;
    // Just the elements listed here are compared, so a row may be shorter than its block: 1999
    // lists one int although its reported length is 2.
    std::vector<int> ints;
    std::vector<double> doubles;
    std::vector<int> pendingInts;
    std::vector<int> pendingDoubles;
};

// Where several ids share a block, one of them is enough here. A block added to this table is also
// covered by the snapshots.
const StartBlock kStartBlocks[] = {
    // ints 2 and 3 read back as the column and cluster switches
    {"defect search",
     1,
     {10000, 10, 0, 1, 10},
     {20.0, 20.0, 10.0, 40.0, 10.0, 40.0, 20.0, 2.0, 10.0, 2.0, 10.0},
     {},
     {}},
    {"blinking-pixel search",
     251,
     {1, 300, -300, 500, -300, 250, 0, 0, 0, 100, 500, 1, 1, 5, 5, 2, 8, 8, 20, 4, 2},
     {0.5, 0.5, 0.5},
     {},
     {}},
    // The correction classes' own constructors give ints 2, 3 and double 0.
    {"defect correction", 501, {0, 0, 800, 400}, {0.5}, {}, {}},
    // ints 2, 3 and double 0 come from the curvature line's 035 (int 2: the peak threshold its base sets at
    // construction)
    {"interpolation", 2000, {0, 0, 2000, 100, 1, 1, 100, 1, 1}, {0.8}, {}, {}},
    {"high-frame border value", 3001, {1}, {}, {}, {}},
    {"sieve anti-moire", 4001, {200, 400, 4000, 5000, 200, 400, 4000, 5000}, {}, {}, {}},
    // int 0 is the binning object's factor
    {"binning", 5001, {5, 0, 1, 1, 1, 1}, {}, {}, {}},
    // ints 0, 1 and doubles 0, 1: the TOLUN filter; ints 4 to 18: the LM noise family's first member
    {"noise",
     6001,
     {5, 0, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 128, 128, 128, 0,
      0, 8, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0},
     {0.01, 0.05, 350.0, 0.22, 12.0, 0.0},
     {},
     {}},
    {"band-pass anti-moire", 7001, {1, 20, 50, 400}, {}, {}, {}},
    {"sigma anti-moire", 8001, {10, 20}, {}, {}, {}},
    {"sharpening and edge smoothing", 11001, {1, 1, 1, 1, 1, 0, 0, 1, 1, 1}, {}, {}, {}},
    {"desaturation", 12001, {}, {10.0, 10.0, 10.0, 0.5, 2.0, 0.0, 2.0, 0.5, 3.0}, {}, {}},
    {"smear removal", 13001, {7}, {100.0, 197.5, 42.0}, {}, {}},
    {"dynamics adjustment", 14001, {}, {0.125, 0.5, 0.2989, 0.5866, 0.1145}, {}, {}},
    // the dual-output seam correction
    {"seam correction", 16001, {576, 40, 3}, {2.6}, {}, {}},
    {"sub-sampling and low-pass", 17001, {0, 0}, {}, {}, {}},
    {"maximum grey value", 1999, {16383}, {}, {}, {}},
    {"progress report interval", 1003, {100}, {}, {}, {}},
};

// An empty list never matches, so a row without pending elements is compared with its tabled
// values as they stand.
bool Pending(const std::vector<int>& list, int k) {
    return std::find(list.begin(), list.end(), k) != list.end();
}

TEST_F(FreshInterface, BlocksStartAsTabled) {
    for (const StartBlock& b : kStartBlocks) {
        const Read r = Get(b.id);
        for (size_t k = 0; k < b.ints.size(); ++k) {
            const int want = Pending(b.pendingInts, int(k)) ? 0 : b.ints[k];
            EXPECT_EQ(r.ints[k], want) << b.block << " int " << k;
        }
        for (size_t k = 0; k < b.doubles.size(); ++k) {
            const double want = Pending(b.pendingDoubles, int(k)) ? 0.0 : b.doubles[k];
            EXPECT_EQ(r.doubles[k], want) << b.block << " double " << k;
        }
    }
    // The switches mirror single block elements: defect search int 3 starts at 1 and gives the
    // cluster switch, int 2 starts at 0 and gives the column switch. Interpolation ints 0 and 1
    // give the two sieve values, int 8 the border switch.
    EXPECT_TRUE(iface_->ClusterSwitch());
    EXPECT_FALSE(iface_->ColumnSwitch());
    EXPECT_FALSE(iface_->SieveSwitch());
    EXPECT_FALSE(iface_->SieveVariant());
    EXPECT_EQ(iface_->BorderSwitch(), 1);
    EXPECT_EQ(iface_->HighFrameBorder(), 1);
    EXPECT_EQ(iface_->MaxGrauwertSecond(), 50);
    EXPECT_TRUE(iface_->DynamicsChanged());
    EXPECT_EQ(iface_->Monitor().id, 5);
}

// An id without its own length entry reports 40 ints and 11 doubles. That includes ids that do
// have a block, such as 8001 with its two tabled ints, so the reported length can be larger than
// what is stored.
TEST_F(FreshInterface, LengthsComeFromTheirOwnTable) {
    struct Case {
        int id, ints, doubles;
    };
    const Case cases[] = {{1, 5, 11},     {2, 5, 11},     {5, 5, 11},      {7, 5, 11},   {9, 5, 11},    {10, 5, 11},
                          {251, 21, 3},   {254, 21, 3},   {501, 4, 1},     {503, 4, 1},  {509, 4, 1},   {1999, 2, 0},
                          {2000, 9, 1},   {4001, 8, 0},   {5001, 6, 0},    {5003, 6, 0}, {6001, 40, 6}, {7001, 4, 0},
                          {11001, 10, 0}, {2001, 40, 11}, {12345, 40, 11}, {0, 40, 11},  {-1, 40, 11},  {502, 40, 11},
                          {1003, 40, 11}, {8001, 40, 11}, {13001, 40, 11}};
    for (const Case& c : cases) {
        // Neither length can be -1, so an output left unwritten would show up.
        int i = -1, d = -1;
        EXPECT_EQ(base_->GetParameterLen(c.id, i, d), 0);
        EXPECT_EQ(i, c.ints) << c.id;
        EXPECT_EQ(d, c.doubles) << c.id;
    }
}

// Snapshot of every block as GetParameter gives it.
std::vector<std::vector<int>> SnapshotInts(TolunInterpolationsInterface& i) {
    std::vector<std::vector<int>> all;
    for (const StartBlock& b : kStartBlocks) {
        // 40 ints and 11 doubles are the largest lengths the interface reports, so these buffers
        // fit each tabled block. Elements a block doesn't have stay 0 and compare equal between
        // snapshots.
        std::vector<int> v(40, 0);
        std::vector<double> d(11, 0.0);
        i.GetParameter(b.id, v.data(), d.data());
        // Doubles are appended in thousandths with the rest cut off: 0.2989 becomes 298. A change
        // smaller than 0.001 can therefore go unnoticed in a snapshot comparison.
        for (double x : d)
            v.push_back(static_cast<int>(x * 1000.0));
        all.push_back(v);
    }
    return all;
}

TEST_F(FreshInterface, UnlistedIdsAreIgnored) {
    const auto before = SnapshotInts(*base_);
    // Many of these ids are direct neighbours of valid ones: 250 and 255 enclose the blinker ids
    // 251 to 254, and 502 lies between 501 and 503.
    for (const int id : {0, -1, 3, 4, 250, 255, 502, 510, 1000, 1006, 1998, 2002, 2016, 3002, 4003, 6002, 12345}) {
        int ints[40];
        double doubles[11];
        // The fill values make a write visible: an ignored id must leave the caller's arrays
        // untouched and still return 0.
        std::fill(std::begin(ints), std::end(ints), 77);
        std::fill(std::begin(doubles), std::end(doubles), 7.5);
        EXPECT_EQ(base_->SetParameter(id, ints, doubles), 0) << id;
        EXPECT_EQ(base_->GetParameter(id, ints, doubles), 0) << id;
        EXPECT_TRUE(std::all_of(std::begin(ints), std::end(ints), [](int v) { return v == 77; })) << id;
        EXPECT_TRUE(std::all_of(std::begin(doubles), std::end(doubles), [](double v) { return v == 7.5; })) << id;
        // The overload for pointers takes the address of a pointer. It must leave p alone too, so
        // p still has to point to ints afterwards.
        void* p = &ints;
        EXPECT_EQ(base_->SetParameter(id, &p), 0);
        EXPECT_EQ(base_->GetParameter(id, &p), 0);
        EXPECT_EQ(p, static_cast<void*>(&ints));
    }
    EXPECT_EQ(SnapshotInts(*base_), before);
    // None of the pointers passed under unlisted ids may have ended up as the progress function.
    void* f = nullptr;
    base_->GetParameter(1002, &f);
    EXPECT_EQ(f, nullptr);
}

TEST_F(FreshInterface, NullArrayWhereCountIsNotZeroIsNeitherReadNorWritten) {
    const auto before = SnapshotInts(*base_);
    int ints[40];
    double doubles[11];
    std::fill(std::begin(ints), std::end(ints), 3);
    std::fill(std::begin(doubles), std::end(doubles), 3.0);
    // These blocks use both arrays. If one is null the whole call has no effect, so the array that
    // was passed is not used either, and the result is still 0.
    for (const int id : {1, 251, 501, 2000, 6001, 16001, 13001}) {
        EXPECT_EQ(base_->SetParameter(id, nullptr, doubles), 0);
        EXPECT_EQ(base_->SetParameter(id, ints, nullptr), 0);
        EXPECT_EQ(base_->GetParameter(id, nullptr, doubles), 0);
        EXPECT_EQ(base_->GetParameter(id, ints, nullptr), 0);
    }
    // These ids use one array only, and it is the one passed as null here. 12001, 14001 and 2027
    // use doubles, the others ints.
    for (const int id : {1001, 1003, 1999, 2015, 2031, 4001, 4002, 4008, 12001, 14001, 2027}) {
        const bool readsInts = id != 12001 && id != 14001 && id != 2027;
        EXPECT_EQ(base_->SetParameter(id, readsInts ? nullptr : ints, readsInts ? doubles : nullptr), 0) << id;
    }
    // The arrays were also passed to GetParameter with a null partner, so unchanged contents prove
    // that no half of a block was written out.
    EXPECT_TRUE(std::all_of(std::begin(ints), std::end(ints), [](int v) { return v == 3; }));
    EXPECT_TRUE(std::all_of(std::begin(doubles), std::end(doubles), [](double v) { return v == 3.0; }));
    EXPECT_EQ(SnapshotInts(*base_), before);
    // A null array whose count is 0 is allowed.
    double d = 0.25;
    EXPECT_EQ(base_->SetParameter(2027, nullptr, &d), 0);
    // The variable is cleared between writing and reading, so the value can only come from the
    // interface. 0.25 is exact in binary, which permits the equality check.
    d = 0.0;
    EXPECT_EQ(base_->GetParameter(2027, nullptr, &d), 0);
    EXPECT_EQ(d, 0.25);
    int v = 250;
    EXPECT_EQ(base_->SetParameter(1003, &v, nullptr), 0);
    v = 0;
    EXPECT_EQ(base_->GetParameter(1003, &v, nullptr), 0);
    EXPECT_EQ(v, 250);
}

TEST_F(FreshInterface, ReportIntervalIsRaisedToOneAndReachesOwnCounters) {
    // An interval of 0 is stored as 1, and reading the id returns the corrected value, not the one
    // passed in.
    int v = 0;
    base_->SetParameter(1003, &v, nullptr);
    base_->GetParameter(1003, &v, nullptr);
    EXPECT_EQ(v, 1);
    v = 250;
    base_->SetParameter(1003, &v, nullptr);
    EXPECT_EQ(iface_->Monitor().reportInterval, 250);
    // The list's type has to be named because the four members have different classes and meet
    // only in their common base. Each keeps its own copy of the interval, so the monitor's value
    // alone would not prove that they were reached.
    for (BMFarbinterpolation000* own : std::initializer_list<BMFarbinterpolation000*>{
             iface_->Member<BMFarbinterpolation017>(), iface_->Member<BMFarbinterpolation041>(),
             iface_->Member<BMFarbinterpolation042>(), iface_->Member<BMFarbinterpolation043>()})
        EXPECT_EQ(own->SendCountIntervall, 250);
}

TEST_F(FreshInterface, DefectSearchReadsSwitchesBack) {
    Read r = Get(1);
    // Int 2 is reduced to a switch: 7 goes in and 1 comes back. Because the six ids share one
    // block, the write through id 1 must show under each of them.
    r.ints[2] = 7;
    r.ints[3] = 0;
    EXPECT_EQ(base_->SetParameter(1, r.ints.data(), r.doubles.data()), 0);
    EXPECT_TRUE(iface_->ColumnSwitch());
    EXPECT_FALSE(iface_->ClusterSwitch());
    for (const int id : {1, 2, 5, 7, 9, 10}) {
        const Read back = Get(id);
        EXPECT_EQ(back.ints[2], 1) << id;
        EXPECT_EQ(back.ints[3], 0) << id;
    }
}

TEST_F(FreshInterface, AliasesReachTheirSlices) {
    const Read start = Get(4001);
    // Id 4008 covers ints 4 to 7 of the sieve block and 4002 ints 0 to 3. Each write must leave
    // the other half as it was.
    int s[4] = {11, 12, 13, 14};
    EXPECT_EQ(base_->SetParameter(4008, s, nullptr), 0);
    Read sieve = Get(4001);
    EXPECT_EQ(std::vector<int>(sieve.ints.begin(), sieve.ints.begin() + 4),
              std::vector<int>(start.ints.begin(), start.ints.begin() + 4));
    EXPECT_EQ(std::vector<int>(sieve.ints.begin() + 4, sieve.ints.begin() + 8), (std::vector<int>{11, 12, 13, 14}));
    int s2[4] = {21, 22, 23, 24};
    base_->SetParameter(4002, s2, nullptr);
    sieve = Get(4001);
    EXPECT_EQ(std::vector<int>(sieve.ints.begin(), sieve.ints.begin() + 8),
              (std::vector<int>{21, 22, 23, 24, 11, 12, 13, 14}));
    // A slice is read from its own start: element 0 under 4008 is block int 4, so 11, and element
    // 3 under 4002 is block int 3, so 24.
    int back[4] = {};
    base_->GetParameter(4008, back, nullptr);
    EXPECT_EQ(back[0], 11);
    base_->GetParameter(4002, back, nullptr);
    EXPECT_EQ(back[3], 24);

    // The next ids each address a part of the interpolation block 2000: 1001 ints 0 and 1, 2015
    // int 2, 2031 int 3, and 2027 double 0.
    int sw[2] = {1, 0};
    base_->SetParameter(1001, sw, nullptr);
    EXPECT_TRUE(iface_->SieveSwitch());
    EXPECT_FALSE(iface_->SieveVariant());
    int v = 9;
    base_->SetParameter(2015, &v, nullptr);
    v = 33;
    base_->SetParameter(2031, &v, nullptr);
    double d = 0.6;
    base_->SetParameter(2027, nullptr, &d);
    Read interp = Get(2000);
    EXPECT_EQ(interp.ints[0], 1);
    EXPECT_EQ(interp.ints[1], 0);
    EXPECT_EQ(interp.ints[2], 9);
    EXPECT_EQ(interp.ints[3], 33);
    EXPECT_EQ(interp.doubles[0], 0.6);
    // The second element stays -1 because 2015 writes a single int, so a caller needs room for
    // just one.
    int one[2] = {-1, -1};
    base_->GetParameter(2015, one, nullptr);
    EXPECT_EQ(one[0], 9);
    EXPECT_EQ(one[1], -1);

    // Unlike the switches of the defect search, this value is kept as given: the accessor says
    // true, but reading 1001 returns 5 and not 1.
    interp.ints[1] = 5;
    interp.ints[8] = 0;
    base_->SetParameter(2000, interp.ints.data(), interp.doubles.data());
    EXPECT_TRUE(iface_->SieveVariant());
    EXPECT_EQ(iface_->BorderSwitch(), 0);
    base_->GetParameter(1001, sw, nullptr);
    EXPECT_EQ(sw[0], 1);
    EXPECT_EQ(sw[1], 5);

    v = 4;
    base_->SetParameter(3001, &v, nullptr);
    EXPECT_EQ(iface_->HighFrameBorder(), 4);

    // 5003 shares its block with 5001. The interface exposes ints 2 to 5 separately, so
    // BinningInts must start with the 4 and end with the 0.
    int bin[6] = {2, 3, 4, 5, 6, 0};
    base_->SetParameter(5003, bin, nullptr);
    EXPECT_TRUE(iface_->BinningLowPass());
    EXPECT_EQ(std::vector<int>(iface_->BinningInts(), iface_->BinningInts() + 4), (std::vector<int>{4, 5, 6, 0}));
    EXPECT_EQ(Get(5001).ints[0], 2);
}

// Hand-on rows: the members each parameter id hands its block to. Members of families not built yet are absent
// from the interface and skipped; `takesNothing` marks members that are handed the block but use none of it.
struct HandOnCase {
    std::vector<int> ids; // ids sharing the block: each hands it on
    // The names are looked up in the interface's registry and must match its spelling exactly,
    // since a name that isn't found is skipped without a message.
    std::vector<const char*> targets;
    std::vector<const char*> takesNothing;
};

const HandOnCase kHandOn[] = {
    {{1, 2, 5, 7, 9, 10},
     {"BlemishSuche2", "BlemishSuche4", "BlemishClusterSuche1", "BlemishClusterSuche3", "BlemishClusterSuche4",
      "BlemishClusterSuche5", "BlemishNLPSuche1", "BlemishSpaltenSuche1", "BlemishSpaltenSuche2"},
     {}},
    {{251, 252, 253, 254},
     {"BlemishBlinkerSuche001", "BlemishBlinkerSuche002", "BlemishBlinkerSuche003", "BlemishBlinkerSuche005",
      "BlemishBlinkerSucheA001", "BlemishBlinkerSucheA002", "BlemishBlinkerSucheB001"},
     {}},
    {{501, 503, 504, 505, 506, 507, 508, 509},
     {"BlemishKorrektur2", "BlemishKorrektur003", "BlemishKorrektur007", "BlemishDSKorrektur004",
      "BlemishClusterKorrektur3", "BlemishClusterGlaettung2", "RGBBlemishKorrektur000", "RGBBlemishKorrektur001",
      "RGBBlemishDSKorrektur000", "RGBBlemishDSKorrektur003", "BlemishDSKorrektur000"},
     {}},
    {{2000},
     {"BMFarbinterpolation014",  "BMFarbinterpolation026",  "BMFarbinterpolation031",  "BMFarbinterpolation033",
      "BMFarbinterpolation034",  "BMFarbinterpolation035",  "BMFarbinterpolation037",  "BMFarbinterpolation040",
      "BMFarbinterpolationD004", "BMFarbinterpolationD008", "BMFarbinterpolationD012", "BMFarbinterpolationD013",
      "BMFarbinterpolationD015", "BMFarbinterpolationD016", "BMFarbinterpolationD017", "BMFarbinterpolationD018",
      "BMFarbinterpolationD019", "BMFarbinterpolationD030", "BMFarbinterpolationD031", "BMFarbinterpolationD032",
      "FarbGlaettung001",        "FarbGlaettung002"},
     {"BMFarbinterpolation041", "BMFarbinterpolation042", "BMFarbinterpolation043"}},
    {{6001}, {"CNoisefilterTOLUN", "CNoisefilterSUSAN"}, {}},
};

// A block with every element changed to a value its receivers accept (the hue variants clamp ints 4 and 7, the
// searches keep percentages).
void Change(int id, std::vector<int>& ints, std::vector<double>& doubles) {
    // Each element moves by a different amount, int k by k + 3 and double k by 0.25 * (k + 1). In
    // the defect search, int 0 goes from 10000 to 10003 and double 0 from 20.0 to 20.25. Elements
    // that started equal become different, so a receiver that picks the wrong index is noticed.
    for (size_t k = 0; k < ints.size(); ++k)
        ints[k] += int(k) + 3;
    for (size_t k = 0; k < doubles.size(); ++k)
        doubles[k] += 0.25 * double(k + 1);
    // The general step would take int 4 from 1 to 8 and int 7 from 1 to 11, so fixed values
    // replace it. They also differ from the starting values, as otherwise a missing hand-on would
    // pass.
    if (id == 2000) {
        ints[4] = 3;
        ints[5] = 2;
        ints[6] = 60;
        ints[7] = 4;
    }
    // The same applies to the noise block, where double 1 would otherwise go from 0.05 to 0.55.
    if (id == 6001) {
        ints[0] = 3;
        ints[1] = 1;
        doubles[1] = 0.25;
        ints[2] = 1;
        ints[3] = 2;
        doubles[2] = 120.0;
    }
}

TEST_F(FreshInterface, HandOnRowsReachTheirRegisteredTargets) {
    for (const HandOnCase& hc : kHandOn)
        for (const int id : hc.ids) {
            // The two references point into the static table, which outlives the loop, so no list
            // is copied for each id.
            const struct {
                int id;
                const std::vector<const char*>& targets;
                const std::vector<const char*>& takesNothing;
            } c{id, hc.targets, hc.takesNothing};
            // The block is read again for each id, so an id that shares it builds on the values
            // left by the previous one and must hand on a new change.
            Read set = Get(c.id);
            Change(c.id, set.ints, set.doubles);
            ASSERT_EQ(base_->SetParameter(c.id, set.ints.data(), set.doubles.data()), 0);
            int registered = 0;
            for (const char* name : c.targets) {
                const dlx::ifc::MemberRow* row = iface_->FindRow(name);
                if (!row)
                    continue;
                ++registered;
                // What the target reports back through its GetParameter: every element it writes is the value set.
                std::vector<int> ints(40, INT32_MIN);
                // The extreme fill values mark elements the target did not report. Those are
                // skipped, because a member may use just part of the block.
                std::vector<double> doubles(11, -1e300);
                row->port->SeedFrom(ints.data(), doubles.data());
                // Counting the reported elements keeps a target that reports nothing from passing
                // without one comparison.
                int written = 0;
                for (size_t k = 0; k < ints.size(); ++k)
                    if (ints[k] != INT32_MIN) {
                        ++written;
                        EXPECT_EQ(ints[k], set.ints[k]) << c.id << " " << name << " int " << k;
                    }
                for (size_t k = 0; k < doubles.size(); ++k)
                    if (doubles[k] != -1e300) {
                        ++written;
                        EXPECT_NEAR(doubles[k], set.doubles[k], 1e-9) << c.id << " " << name << " double " << k;
                    }
                EXPECT_GT(written, 0) << c.id << " " << name;
            }
            // These members keep nothing that could be read back, so their presence is merely
            // counted.
            for (const char* name : c.takesNothing)
                if (iface_->FindRow(name))
                    ++registered;
            // A row whose members are all absent would otherwise pass without testing anything.
            EXPECT_GT(registered, 0) << c.id;
        }
    // The noise block carries the interface's maximum to SUSAN.
    EXPECT_EQ(iface_->Member<CNoisefilterSUSAN>()->Maximum(), 16383);
}

// The correction block shifts the in-place double-column correction's offsets like every other correction's.
TEST_F(FreshInterface, CorrectionBlockAlsoReachesDoubleColumnCorrection) {
    // The negative second offset shows that the sign survives the hand-on. 509 is one of the eight
    // ids that share the correction block.
    int ints[4] = {6, -4, 800, 400};
    double d = 0.5;
    base_->SetParameter(509, ints, &d);
    int back[4] = {};
    iface_->Member<BlemishDSKorrektur000>()->GetParameter(back, nullptr);
    EXPECT_EQ(back[0], 6);
    EXPECT_EQ(back[1], -4);
}

// Plain function pointers can't carry state and one form has no context argument, so the calls are
// counted in globals. The test must reset them before it starts.
int gPlainCalls = 0, gContextCalls = 0;
void* gSeenContext = nullptr;
int Plain(int, int) {
    ++gPlainCalls;
    return 0;
}
int WithContext(int, int, void* context) {
    ++gContextCalls;
    gSeenContext = context;
    return 0;
}

// The pointers are borrowed from the interface and valid only as long as it lives.
std::vector<BMFarbinterpolation000*> OwnCounters(TolunInterpolationsInterface1& i) {
    return {i.Member<BMFarbinterpolation017>(), i.Member<BMFarbinterpolation041>(), i.Member<BMFarbinterpolation042>(),
            i.Member<BMFarbinterpolation043>()};
}

TEST_F(FreshInterface, ProgressFunctionsReachMonitorAndOwnCounters) {
    gPlainCalls = gContextCalls = 0;
    // Functions and context travel as untyped pointers, and SetParameter takes the address of the
    // variable that holds them, not the function itself.
    void* f = reinterpret_cast<void*>(&Plain);
    void* g = reinterpret_cast<void*>(&WithContext);
    int token = 0;
    void* context = &token;
    EXPECT_EQ(base_->SetParameter(1002, &f), 0);
    EXPECT_EQ(base_->SetParameter(1004, &g), 0);
    EXPECT_EQ(base_->SetParameter(1005, &context), 0);

    AblaufUeberwachung& m = iface_->Monitor();
    // The counter starts afresh and then advances by 100 units, which equals the starting report
    // interval of 100, so exactly one report is due. With both functions set, the one with context
    // gets it and the plain one is not called.
    m.ResetCounter();
    m.max = 1000;
    m.UpdatePixelCounter(100 * m.pixelsPerUnit);
    EXPECT_EQ(gContextCalls, 1);
    EXPECT_EQ(gPlainCalls, 0);
    EXPECT_EQ(gSeenContext, context);

    void* back = nullptr;
    base_->GetParameter(1002, &back);
    EXPECT_EQ(back, f);
    base_->GetParameter(1004, &back);
    EXPECT_EQ(back, g);
    base_->GetParameter(1005, &back);
    EXPECT_EQ(back, context);
    // Mode 2 goes with the form that takes a context. The plain function stays stored beside it,
    // so both must read back unchanged.
    for (BMFarbinterpolation000* own : OwnCounters(*iface_)) {
        EXPECT_EQ(own->CountMsgModus, 2);
        EXPECT_EQ(reinterpret_cast<void*>(own->CountMsgFunktion), f);
        EXPECT_EQ(reinterpret_cast<void*>(own->CountMsgFunktionmC), g);
        EXPECT_EQ(own->CountMsgKontext, context);
    }

    // Both functions are set again in each round, so that clearing either one is tested from the
    // same state. Removing one turns reporting off altogether: the other is not used in its place.
    for (const int id : {1002, 1004}) {
        base_->SetParameter(1002, &f);
        base_->SetParameter(1004, &g);
        void* none = nullptr;
        base_->SetParameter(id, &none);
        EXPECT_EQ(m.mode, 0) << id;
        for (BMFarbinterpolation000* own : OwnCounters(*iface_))
            EXPECT_EQ(own->CountMsgModus, 0) << id;
        // The total of both counters is taken before the monitor advances, so a call through
        // either form would be noticed.
        const int calls = gPlainCalls + gContextCalls;
        m.ResetCounter();
        m.UpdatePixelCounter(100 * m.pixelsPerUnit);
        EXPECT_EQ(gPlainCalls + gContextCalls, calls) << id;
    }
}

} // namespace
