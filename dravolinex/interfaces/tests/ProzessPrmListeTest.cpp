/*
 * Checks the parameter sets and their linked list through their public calls: order, sorting,
 * corner and nearest lookups, interpolation, the text file and the word buffer. Small helpers
 * build sets from vectors, read the list back as names and walk its links, so a test can state the
 * expected list as a row of names. Sets go in at the head, which is why expected orders run
 * opposite to the order of adding. Both readers are held to one rule: bad input returns -1 and
 * leaves the target list as it was, which a set named "kept" shows.
 */
#include "dravolinex/interfaces/ProzessPrmListe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Pins the time that goes into the text file's time line and into word 2 of the buffer, so both
// can be compared with constants.
class FixedClockList : public ProzessPrmListe2 {
protected:
    std::time_t currentTime() const override { return 1700000000; } // Tue Nov 14 22:13:20 2023 UTC
};

// The vectors die when this returns, so the set is usable only because Init copies the arrays and
// the name instead of keeping the pointers. The counts come from the vectors, and an omitted
// argument gives a count of 0.
ProzessPrm makeSet(const char* name, std::vector<int> keys, std::vector<int> ints = {}, std::vector<double> d = {}) {
    ProzessPrm p;
    p.Init(static_cast<int>(keys.size()), keys.data(), static_cast<int>(ints.size()), ints.data(),
           static_cast<int>(d.size()), d.data(), name);
    return p;
}

// Follows only the next links from the head; expectLinked covers the way back and the count.
std::vector<std::string> names(ProzessPrmListe2& l) {
    std::vector<std::string> v;
    for (const ProzessPrmKnoten* n = l.kopf; n; n = n->next)
        v.emplace_back(n->prm.name);
    return v;
}

// Every link both ways, the count and the head's missing predecessor.
void expectLinked(const ProzessPrmListe2& l) {
    int c = 0;
    const ProzessPrmKnoten* prev = nullptr;
    // prev takes the current node before n moves on, so each node is compared with the one just
    // left, and the head with null. A failed ASSERT ends only this helper, not the calling test.
    for (const ProzessPrmKnoten* n = l.kopf; n; prev = n, n = n->next, ++c)
        ASSERT_EQ(n->prev, prev);
    EXPECT_EQ(c, l.count);
}

// A directory of its own for each test object, removed with its contents at the end of the scope,
// also when an ASSERT leaves the test early.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/prozessprm-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // Binary mode on both sides keeps the bytes as they are, which the comparison with the golden
    // text needs.
    std::string read(const std::string& name) const {
        std::ifstream f(path / name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream f(path / name, std::ios::binary);
        f << text;
    }
};

TEST(ProzessPrmListe, AddPutsNewestFirstAndInsertFollowsItsPosition) {
    ProzessPrmListe2 l;
    l.Add(makeSet("P1", {1, 1}));
    l.Add(makeSet("P2", {1, 1}));
    l.Add(makeSet("P3", {1, 1}));
    EXPECT_EQ(names(l), (std::vector<std::string>{"P3", "P2", "P1"}));
    // Insert puts the new set behind the given position: behind P3 at position 0.
    l.Insert(0, makeSet("P4", {1, 1}));
    EXPECT_EQ(names(l), (std::vector<std::string>{"P3", "P4", "P2", "P1"}));
    // Positions outside the list are not refused: with four sets, 5 appends at the end, and -1
    // makes the set the new head.
    l.Insert(5, makeSet("P5", {1, 1}));
    l.Insert(-1, makeSet("P6", {1, 1}));
    EXPECT_EQ(names(l), (std::vector<std::string>{"P6", "P3", "P4", "P2", "P1", "P5"}));
    expectLinked(l);

    ProzessPrm out;
    EXPECT_EQ(l.Get(2, out), 0);
    EXPECT_STREQ(out.name, "P4");
    EXPECT_EQ(l.Get(6, out), 1);
    EXPECT_EQ(l.Get(-1, out), 1);
    EXPECT_EQ(l.Get("P2", out), 0);
    EXPECT_EQ(l.Get("none", out), 1);
    // The positions shift with each removal. Without P3 the list is P6, P4, P2, P1, P5, so 4 is
    // the last; once P5 is gone, 4 lies past the end and gives 1, and 0 then takes P6.
    EXPECT_EQ(l.Del("P3"), 0);
    EXPECT_EQ(l.Del(4), 0); // P5, the last
    EXPECT_EQ(l.Del(4), 1);
    EXPECT_EQ(l.Del(0), 0);
    EXPECT_EQ(names(l), (std::vector<std::string>{"P4", "P2", "P1"}));
    expectLinked(l);
    // Clearing succeeds with 0, while removing the head of the list it leaves empty reports 1.
    EXPECT_EQ(l.Clear(), 0);
    EXPECT_EQ(l.DeleteKopf(), 1);
    EXPECT_EQ(l.count, 0);
}

TEST(ProzessPrm, GreaterThanOComparesAtTheFirstDifferingKey) {
    // The comparison is strict: equal keys are not greater, in either order, and a set without
    // keys is not greater than one that has them.
    EXPECT_FALSE(makeSet("", {3, 1}).GreaterThanO(makeSet("", {3, 2})));
    EXPECT_TRUE(makeSet("", {3, 2}).GreaterThanO(makeSet("", {3, 1})));
    EXPECT_FALSE(makeSet("", {3, 1}).GreaterThanO(makeSet("", {3, 1})));
    EXPECT_FALSE(makeSet("", {}).GreaterThanO(makeSet("", {3, 1})));
}

TEST(ProzessPrm, InitCopiesDeepAndCutsTheNameAt255) {
    // 300 characters are cut to 255, which with the terminating zero makes 256 bytes, the same
    // room a name has in the buffer (32 words of 8 bytes).
    const std::string longName(300, 'n');
    ProzessPrm a = makeSet(longName.c_str(), {1, 2}, {3}, {4.5});
    EXPECT_EQ(std::strlen(a.name), 255u);
    ProzessPrm b;
    b.Init(a);
    a.keys[0] = 9;
    EXPECT_EQ(b.keys[0], 1);
    // Source and target are the same object here, so Init must not release its arrays before it
    // has read them.
    b.Init(b); // from its own arrays
    EXPECT_EQ(b.ints[0], 3);
    EXPECT_EQ(b.doubles[0], 4.5);
    // Changes the number of keys alone: the third key reads 0 and the count of ints stays 1.
    b.CreateOPrm(3);
    EXPECT_EQ(b.nO, 3);
    EXPECT_EQ(b.keys[2], 0);
    EXPECT_EQ(b.nI, 1);
}

// A two by two grid in which each set is named after its keys, so {3, 1} is "31" and a lookup's
// result can be read off the name. A failed sort in SetUp keeps the test bodies from running.
class SortedCorners : public ::testing::Test {
protected:
    void SetUp() override {
        // Added out of order; SortO brings them to (1,1), (1,2), (3,1), (3,2).
        for (auto k : std::vector<std::vector<int>>{{3, 1}, {1, 2}, {3, 2}, {1, 1}})
            l.Add(makeSet((std::to_string(k[0]) + std::to_string(k[1])).c_str(), k, {k[0] * 10 + k[1]}));
        ASSERT_EQ(l.SortO(), 0);
    }
    ProzessPrmListe2 l;
};

TEST_F(SortedCorners, SortOrdersByFirstThenSecondKey) {
    EXPECT_EQ(names(l), (std::vector<std::string>{"11", "12", "31", "32"}));
    expectLinked(l);
}

TEST_F(SortedCorners, CornerLookups) {
    ProzessPrm out;
    // The first suffix bounds key 0 and the second key 1, both inclusive: (3, 2) itself is found,
    // and of the sets that qualify the one nearest to the bound is returned.
    EXPECT_EQ(l.GetProzessPrm_LE_LE(3, 2, out), 0);
    EXPECT_STREQ(out.name, "32");
    EXPECT_EQ(l.GetProzessPrm_GE_GE(1, 1, out), 0);
    EXPECT_STREQ(out.name, "11");
    // The codes tell which key failed: -1 when no first key fits (none is at most 0, none at least
    // 4), -2 further down when a first key fits but no second key does (3 is there, but no second
    // key reaches 3), and 1 for an empty list.
    EXPECT_EQ(l.GetProzessPrm_LE_LE(0, 5, out), -1);
    EXPECT_EQ(l.GetProzessPrm_GE_GE(4, 1, out), -1);
    // Around (2, 1): the four corners of the grid cell.
    EXPECT_EQ(l.GetProzessPrm_LE_LE(2, 1, out), 0);
    EXPECT_STREQ(out.name, "11");
    EXPECT_EQ(l.GetProzessPrm_LE_GE(2, 2, out), 0);
    EXPECT_STREQ(out.name, "12");
    EXPECT_EQ(l.GetProzessPrm_GE_LE(2, 1, out), 0);
    EXPECT_STREQ(out.name, "31");
    EXPECT_EQ(l.GetProzessPrm_GE_GE(2, 2, out), 0);
    EXPECT_STREQ(out.name, "32");
    EXPECT_EQ(l.GetProzessPrm_LE_GE(3, 3, out), -2);
    ProzessPrmListe2 empty;
    EXPECT_EQ(empty.GetProzessPrm_LE_LE(1, 1, out), 1);
    EXPECT_EQ(empty.GetProzessPrm_GE_GE(1, 1, out), 1);
}

TEST_F(SortedCorners, NextIsNearestByFirstThenSecondKey) {
    ProzessPrm out;
    EXPECT_EQ(l.GetNextProzessPrm(2, 2, out), 0); // 1 and 3 tie on key 0: the first from the head wins
    EXPECT_STREQ(out.name, "12");
    // Key 0 decides first: 3 is nearer to 9 than 1 is. Among the sets with 3, key 1 then decides:
    // 1 is 5 away from -4 and 2 is 6 away, so "31" wins.
    EXPECT_EQ(l.GetNextProzessPrm(9, -4, out), 0);
    EXPECT_STREQ(out.name, "31");
    ProzessPrmListe2 oneKey;
    oneKey.Add(makeSet("x", {1}));
    // A set with a single key cannot be measured on the second one and gives -3, apart from the -1
    // of an empty list.
    EXPECT_EQ(oneKey.GetNextProzessPrm(1, 1, out), -3);
    ProzessPrmListe2 empty;
    EXPECT_EQ(empty.GetNextProzessPrm(1, 1, out), -1);
}

TEST(ProzessPrmOx, LinearAlongOneKey) {
    const ProzessPrm p = makeSet("p", {10, 7}, {100}, {1.0});
    const ProzessPrm q = makeSet("q", {20, 8}, {201}, {3.0});
    ProzessPrm out;
    // Position 15 is halfway between keys 10 and 20, so 100 and 201 give 150.5 and 1.0 and 3.0
    // give 2.0. Only the key interpolated along takes the position; the other key and the name
    // come from one input, here p.
    ASSERT_EQ(InterpolateProzessPrmOx(15, 0, p, q, out), 0);
    EXPECT_EQ(out.ints[0], 150); // trunc(150.5)
    EXPECT_EQ(out.doubles[0], 2.0);
    EXPECT_EQ(out.keys[0], 15);
    EXPECT_EQ(out.keys[1], 7);
    EXPECT_STREQ(out.name, "p");
    // Outside the two keys nothing is extrapolated: the nearer set's values are taken unchanged,
    // and only its key is set to the requested position.
    ASSERT_EQ(InterpolateProzessPrmOx(25, 0, p, q, out), 0);
    EXPECT_STREQ(out.name, "q");
    EXPECT_EQ(out.ints[0], 201);
    EXPECT_EQ(out.keys[0], 25);
    ASSERT_EQ(InterpolateProzessPrmOx(5, 0, p, q, out), 0);
    EXPECT_STREQ(out.name, "p");
    EXPECT_EQ(out.keys[0], 5);
    // Both sets have 4 at key 1, so there is no distance to divide by and the plain mean is taken,
    // even though position 3 lies below both.
    ASSERT_EQ(InterpolateProzessPrmOx(3, 1, makeSet("a", {1, 4}, {-3}), makeSet("b", {1, 4}, {0}), out), 0);
    EXPECT_EQ(out.ints[0], -1); // equal keys: trunc(-1.5) toward zero
    EXPECT_EQ(InterpolateProzessPrmOx(15, 2, p, q, out), -2);
    EXPECT_EQ(InterpolateProzessPrmOx(15, -1, p, q, out), -2);
    // Sets of different shape, here one int against two, give -1. Sets without keys also give -1
    // and not the -2 of a bad key index, although index 0 is out of range for them.
    EXPECT_EQ(InterpolateProzessPrmOx(15, 0, p, makeSet("r", {20, 8}, {1, 2}, {3.0}), out), -1);
    EXPECT_EQ(InterpolateProzessPrmOx(15, 0, makeSet("", {}), makeSet("", {}), out), -1);
    ProzessPrm self = p; // out may be one of the inputs
    ASSERT_EQ(InterpolateProzessPrmOx(15, 0, self, q, self), 0);
    EXPECT_EQ(self.ints[0], 150);
}

TEST(ProzessPrmListe, BilinearBlendOnATwoByTwoGrid) {
    ProzessPrmListe2 l;
    // v = 1000 + 10 * k0 + k1 at the corners (0,0), (0,10), (10,0), (10,10): bilinear reproduces it.
    for (int k0 : {10, 0})
        for (int k1 : {0, 10})
            l.Add(makeSet("c", {k0, k1}, {1000 + 10 * k0 + k1}, {0.5 * k0 - 2.0 * k1}));
    ProzessPrm out;
    // By the formula, 1000 + 30 + 6 = 1036. Blending along key 0 first gives 1030 and 1040, along
    // key 1 first 1006 and 1106; these are whole numbers, so truncating the ints costs nothing in
    // either order.
    ASSERT_EQ(l.InterpolateProzessPrm(3, 6, out), 0);
    EXPECT_EQ(out.ints[0], 1036);
    EXPECT_DOUBLE_EQ(out.doubles[0], 1.5 - 12.0);
    EXPECT_EQ(out.keys[0], 3);
    EXPECT_EQ(out.keys[1], 6);
    EXPECT_EQ(names(l).size(), 4u);
    EXPECT_EQ(l.kopf->prm.keys[0], 0);                 // sorted in place
    // The result is then the upper corner itself, not a blend, so it carries that corner's keys 0
    // and 10 and not the requested -5 and 6.
    ASSERT_EQ(l.InterpolateProzessPrm(-5, 6, out), 0); // no corner below: falls back to the upper one
    EXPECT_EQ(out.keys[0], 0);
    EXPECT_EQ(out.keys[1], 10);
    ProzessPrmListe2 empty;
    EXPECT_EQ(empty.InterpolateProzessPrm(1, 1, out), -1);
}

class TextFile : public ::testing::Test {
protected:
    // Added last to first, so that the list, and with it the saved file, runs first, second set,
    // third.
    void SetUp() override {
        l.Add(makeSet("third", {5, 6}, {}, {}));
        l.Add(makeSet("second set", {3, 4}, {-7, 8}, {0.25}));
        l.Add(makeSet("first", {1, 2}, {10}, {1.5, -2.0}));
    }
    TempDir dir;
    FixedClockList l;
};

TEST_F(TextFile, SaveWritesTheGoldenTextAndLoadAddsInReverse) {
    ASSERT_EQ(l.Save(dir.path.string(), "prm.txt"), 0);
    // A successful Save leaves the directory and the file name in the list's own fields.
    EXPECT_EQ(l.verzeichnis, dir.path.string());
    EXPECT_EQ(l.dateiname, "prm.txt");
    // The number on an entry's first line is twice its position: 0, 2, 4. Empty arrays still get
    // their line, and doubles are written with six decimals.
    const std::string golden = "Log  \n"
                               "Log \t Erzeugungszeit (GM) : Tue Nov 14 22:13:20 2023\n"
                               "Log  \n"
                               "Anzahl \t ProzessPrm : 3 \n"
                               "Log  \n"
                               "ProzessPrm \t 0  \n"
                               "Name \t first  \n"
                               "OPrmLen \t 2  \n"
                               "OPrm \t 1 \t 2 \t  \n"
                               "IPrmLen \t 1  \n"
                               "IPrm \t 10 \t  \n"
                               "DPrmLen \t 2  \n"
                               "DPrm \t 1.500000 \t -2.000000 \t  \n"
                               "ProzessPrm \t 2  \n"
                               "Name \t second set  \n"
                               "OPrmLen \t 2  \n"
                               "OPrm \t 3 \t 4 \t  \n"
                               "IPrmLen \t 2  \n"
                               "IPrm \t -7 \t 8 \t  \n"
                               "DPrmLen \t 1  \n"
                               "DPrm \t 0.250000 \t  \n"
                               "ProzessPrm \t 4  \n"
                               "Name \t third  \n"
                               "OPrmLen \t 2  \n"
                               "OPrm \t 5 \t 6 \t  \n"
                               "IPrmLen \t 0  \n"
                               "IPrm \t  \n"
                               "DPrmLen \t 0  \n"
                               "DPrm \t  \n"
                               "Log  \n";
    EXPECT_EQ(dir.read("prm.txt"), golden);

    ProzessPrmListe2 back;
    back.Add(makeSet("kept", {0, 0}));
    ASSERT_EQ(back.Load(dir.path.string(), "prm.txt"), 0);
    // Load adds to what is there and puts each entry read at the head, so the file's order comes
    // out reversed in front of "kept". The name "second set" returns as "second", since reading
    // stops at the blank.
    EXPECT_EQ(names(back), (std::vector<std::string>{"third", "second", "first", "kept"}));
    ProzessPrm s;
    ASSERT_EQ(back.Get("second", s), 0);
    EXPECT_EQ(s.nI, 2);
    EXPECT_EQ(s.ints[0], -7);
    EXPECT_EQ(s.doubles[0], 0.25);
    ASSERT_EQ(back.Get("first", s), 0);
    EXPECT_EQ(s.doubles[1], -2.0);
}

TEST_F(TextFile, LongLinesLoadWhole) {
    // Each number takes nine characters with its separators, so the ints fill one line of about
    // 27000 characters. The last value, 100000 + 2999, shows that none of it was cut.
    std::vector<int> many(3000);
    for (int i = 0; i < 3000; ++i)
        many[static_cast<size_t>(i)] = 100000 + i;
    l.Clear();
    l.Add(makeSet("long", {1, 2}, many));
    ASSERT_EQ(l.Save(dir.path.string(), "long.txt"), 0);
    ProzessPrmListe2 back;
    ASSERT_EQ(back.Load(dir.path.string(), "long.txt"), 0);
    ASSERT_EQ(back.kopf->prm.nI, 3000);
    EXPECT_EQ(back.kopf->prm.ints[2999], 102999);
}

TEST_F(TextFile, RefusalsLeaveTheListAsItWas) {
    ASSERT_EQ(l.Save(dir.path.string(), "good.txt"), 0);
    const std::string good = dir.read("good.txt");
    // Each case spoils one thing in a copy of a good file. The 11 is the length of the text
    // replaced, and 256 is one character more than a name may have. "DPrmLen \t 1" first occurs in
    // the second entry, so that file breaks off after one entry was complete, and that one must
    // not reach the list either.
    std::vector<std::pair<std::string, std::string>> bad = {
        {"negative count", std::string(good).replace(good.find("OPrmLen \t 2"), 11, "OPrmLen \t -2")},
        {"count the line cannot give", std::string(good).replace(good.find("IPrmLen \t 1"), 11, "IPrmLen \t 9")},
        {"long name", std::string(good).replace(good.find("first"), 5, std::string(256, 'x'))},
        {"ends inside an entry", good.substr(0, good.find("DPrmLen \t 1"))},
        {"ends before the count", "Log  \n"},
        {"empty", ""},
    };
    for (const auto& [what, text] : bad) {
        dir.write("bad.txt", text);
        ProzessPrmListe2 target;
        target.Add(makeSet("kept", {0, 0}));
        EXPECT_EQ(target.Load(dir.path.string(), "bad.txt"), -1) << what;
        EXPECT_EQ(names(target), (std::vector<std::string>{"kept"})) << what;
    }
    ProzessPrmListe2 target;
    // A name must be a plain file name: empty, dot names and names with a directory part are
    // refused by both calls. "missing.txt" is only a failure for Load, so Save gets "a/b" in its
    // place.
    for (const char* name : {"", ".", "..", "../good.txt", "sub/good.txt", "missing.txt"}) {
        EXPECT_EQ(target.Load(dir.path.string(), name), -1) << name;
        EXPECT_EQ(l.Save(dir.path.string(), name == std::string("missing.txt") ? "a/b" : name), -1) << name;
    }
    EXPECT_EQ(target.Load(dir.path.parent_path().string(), dir.path.filename().string()), -1); // a directory
    EXPECT_EQ(target.count, 0);
    EXPECT_EQ(l.Save((dir.path / "no-such-dir").string(), "x.txt"), -1);
    // A Save that had followed "../good.txt" would have left this file beside the test directory.
    EXPECT_FALSE(std::filesystem::exists(dir.path.parent_path() / "good.txt"));
}

TEST(ProzessPrmBuffer, SizesWordsAndByteOrder) {
    FixedClockList l;
    l.Add(makeSet("two", {3, 4}, {-5, 6, 7}, {-0.5}));
    l.Add(makeSet("one", {1, 2}, {1, 2, 3}, {2.5}));
    // 65 header words and two entries of 42: 1 for the index, 32 for the name, then each array
    // behind its count, 1 + 2 keys, 1 + 3 ints and 1 + 1 doubles.
    ASSERT_EQ(l.GetBufSizeLong(), 149);
    std::vector<int64_t> buf(149, 77);
    // One word too few writes nothing, as the 77 shows, and returns the needed size negated.
    EXPECT_EQ(l.WriteToBuffer(148, buf.data()), -149);
    EXPECT_EQ(buf[0], 77);
    ASSERT_EQ(l.WriteToBuffer(149, buf.data()), 149);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[2], 1700000000);
    EXPECT_EQ(buf[64], 2);
    EXPECT_EQ(buf[65], 0);
    // Four bytes, so that the terminating zero is compared as well.
    EXPECT_EQ(std::memcmp(&buf[66], "one", 4), 0);
    EXPECT_EQ(buf[98], 2);
    EXPECT_EQ(buf[99], 1);
    // The second entry starts at 65 + 42 = 107. Its first int follows the index and name (33), the
    // key count and two keys (3) and the int count (1), at word 144.
    EXPECT_EQ(buf[65 + 42], 1);               // second entry's index
    EXPECT_EQ(buf[65 + 42 + 33 + 3 + 1], -5); // sign-extended

    ProzessPrmListe2 back;
    // Unlike Load, reading a buffer replaces the list, so this set must be gone afterwards. The
    // entries come out reversed here too.
    back.Add(makeSet("dropped", {0, 0}));
    ASSERT_EQ(back.ReadFromBuffer(149, buf.data()), 149);
    EXPECT_EQ(names(back), (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(back.kopf->prm.ints[0], -5);
    EXPECT_EQ(back.kopf->prm.doubles[0], -0.5);

    // The other byte order: every number word reversed; the name bytes stay as they lie.
    std::vector<int64_t> swapped = buf;
    for (size_t i = 0; i < swapped.size(); ++i) {
        // The name words of the two entries, 32 from word 66 and 32 from word 108.
        const bool nameWord = (i >= 66 && i < 98) || (i >= 108 && i < 140);
        if (!nameWord)
            swapped[i] = static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(swapped[i])));
    }
    ProzessPrmListe2 other;
    ASSERT_EQ(other.ReadFromBuffer(149, swapped.data()), 149);
    EXPECT_EQ(names(other), (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(other.kopf->prm.ints[0], -5);
    EXPECT_EQ(other.kopf->prm.doubles[0], -0.5);
    EXPECT_EQ(other.kopf->next->prm.keys[1], 2);
}

TEST(ProzessPrmBuffer, MalformedBuffersAreRefusedAndLeaveTheList) {
    ProzessPrmListe2 l;
    l.Add(makeSet("one", {1, 2}, {1, 2, 3}, {2.5}));
    std::vector<int64_t> good(static_cast<size_t>(l.GetBufSizeLong()));
    ASSERT_EQ(l.WriteToBuffer(static_cast<int>(good.size()), good.data()), 107);
    // Sets one word of a good buffer to value and passes n as its length. The two length cases
    // write 1 to word 0, the value it already has, so that only n is wrong.
    struct Case {
        const char* what;
        size_t word;
        int64_t value;
        int n;
    };
    // The good buffer is 65 + 42 = 107 words. A second entry would need words beyond that, 1 << 40
    // does not fit the int a key is stored in, and 64 is one word short of the header.
    const Case cases[] = {
        {"negative entry count", 64, -1, 107},   {"more entries than words", 64, 2, 107},
        {"negative key count", 98, -1, 107},     {"key count past the end", 98, 1000, 107},
        {"key outside int", 99, 1LL << 40, 107}, {"cut short", 0, 1, 106},
        {"shorter than the header", 0, 1, 64},   {"name without its end", 66, 0x4141414141414141, 107},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> buf = good;
        buf[c.word] = c.value;
        if (c.word == 66) // all 256 name bytes set
            std::fill(buf.begin() + 66, buf.begin() + 98, c.value);
        ProzessPrmListe2 target;
        target.Add(makeSet("kept", {0, 0}));
        EXPECT_EQ(target.ReadFromBuffer(c.n, buf.data()), -1) << c.what;
        EXPECT_EQ(names(target), (std::vector<std::string>{"kept"})) << c.what;
    }
    ProzessPrmListe2 target;
    EXPECT_EQ(target.ReadFromBuffer(107, nullptr), -1);
}

// Random and mutated files and buffers through both readers: each is refused whole or read whole.
TEST(ProzessPrmReaders, FixedSeedBatchStaysClean) {
    TempDir dir;
    FixedClockList src;
    src.Add(makeSet("a", {1, 2}, {3, 4}, {5.5}));
    src.Add(makeSet("b", {6, 7}, {}, {8.0, 9.0}));
    ASSERT_EQ(src.Save(dir.path.string(), "seed.txt"), 0);
    const std::string seedText = dir.read("seed.txt");
    std::vector<int64_t> seedBuf(static_cast<size_t>(src.GetBufSizeLong()));
    src.WriteToBuffer(static_cast<int>(seedBuf.size()), seedBuf.data());

    // A fixed seed gives the same edits on each run, so a failing round can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        std::string text = seedText;
        const int edits = 1 + static_cast<int>(rng() % 6);
        // Erasing shortens the text, and the check for empty keeps the modulo below from dividing
        // by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = rng() % text.size();
            // Overwrites one byte, cuts out 0 to 19 bytes, or inserts a decimal number that may be
            // negative.
            switch (rng() % 3) {
            case 0:
                text[at] = static_cast<char>(rng());
                break;
            case 1:
                text.erase(at, rng() % 20);
                break;
            default:
                text.insert(at, std::to_string(static_cast<int>(rng())));
            }
        }
        dir.write("m.txt", text);
        ProzessPrmListe2 t;
        t.Add(makeSet("kept", {0, 0}));
        const int r = t.Load(dir.path.string(), "m.txt");
        // Some edits leave a readable file, so success is accepted with whatever was read; a
        // refusal must leave "kept" alone in the list.
        EXPECT_TRUE(r == 0 || names(t) == std::vector<std::string>{"kept"});
        expectLinked(t);

        std::vector<int64_t> buf = seedBuf;
        // Every third round fills the whole buffer with small numbers of either sign, which make
        // plausible as well as impossible counts, and puts back the 1 the writer stores in word 0.
        // The other rounds change up to three words of a good buffer.
        if (round % 3 == 0) {
            for (auto& w : buf)
                w = static_cast<int64_t>((static_cast<uint64_t>(rng()) << 32) | rng()) % 300 - 20;
            buf[0] = 1;
        } else {
            for (int e = 0; e < 3; ++e)
                buf[rng() % buf.size()] = static_cast<int64_t>(rng() % 200) - 50;
        }
        // Any length from 0 to the full buffer, so most rounds also cut it short.
        const int n = static_cast<int>(rng() % (buf.size() + 1));
        ProzessPrmListe2 b;
        b.Add(makeSet("kept", {0, 0}));
        const int rb = b.ReadFromBuffer(n, buf.data());
        // A successful read returns the number of words it used, which cannot exceed the number it
        // was given.
        EXPECT_TRUE(rb <= n);
        if (rb < 0) {
            EXPECT_EQ(names(b), std::vector<std::string>{"kept"});
        }
        expectLinked(b);
    }
}

TEST(ProzessPrmListe, FactoryMakesAnEmptyList) {
    // The caller owns the list and deletes it.
    ProzessPrmListe* l = CreateProzessPrmListe();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->count, 0);
    l->Add(makeSet("x", {1, 2}));
    // An entry without ints and doubles still stores their counts: 1 index, 32 name words, 1 + 2
    // for the keys and two zero counts make 38.
    EXPECT_EQ(l->GetBufSizeLong(), 65 + 38);
    delete l;
}

} // namespace
