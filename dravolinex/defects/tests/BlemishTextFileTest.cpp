/*
 * Checks that defect lists survive a trip through their text format and that damaged or refused
 * input gives a defined result code. A fixture supplies a scratch directory; tests either save a
 * list and compare the bytes with expected text, or write a file by hand and inspect what Load
 * leaves behind. Result code and list state are checked together, because -1 keeps the old lists
 * while -2 and -3 replace them with what was read. Point records put the column before the row,
 * the reverse of PunktDefekt's arguments. GetNextInteger is tested separately on single lines.
 */
#include "dravolinex/defects/BlemishTextFile.h"

#include "DefectTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using dfx::Fixed;

class TextFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Memory-backed when there is one: the random-file test rewrites one file many times.
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        // Process id and test name together keep test processes that run at the same time out of
        // each other's files.
        dir_ = base / ("defect-text-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id may have left; a path that does not
        // exist is no error here. It must come before the directory is created.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps the bytes as Save wrote them, so trailing blanks and line ends take part
    // in the comparison. A file that cannot be opened reads as an empty string.
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void write(const std::string& name, const std::string& text) const {
        // The temporary stream truncates an existing file and closes at the end of this statement,
        // so a Load that follows sees the complete new text.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string dir() const { return dir_.string(); }

    fs::path dir_;
};

// Expected bytes for the sample list. CDB gives column, row, width and height of a cluster; each
// CDZ gives a row with the first and last column of one run. In the 5 x 4 cluster at row 30, row
// 31 has no CDZ because none of its pixels is set, and row 33 has two because columns 31 and 33
// are separate runs. The creation time is part of the comparison, so a list saved against this
// text must write this exact moment.
const char* const kGolden =
    "Log  \n"
    "Log \t Erzeugungszeit (GM) : Fri Feb 13 23:31:30 2009\n"
    "Log  \n"
    "Anzahl \t Punktdefekte : 2\t Spaltendefekte : 1\t Zeilendefekte : 1"
    "\t Clusterdefekte : 2\t DoppelSpaltendefekte : 1\t Zeilenanzahl : 40\t Spaltenanzahl : 50 \n"
    "Log  \n"
    "PD \t 7 \t 5 \n"
    "PD \t 49 \t 39 \n"
    "Log  \n"
    "SD \t 3 \t 1 \t 4  \n"
    "Log  \n"
    "ZD \t 2 \t 5 \t 8  \n"
    "Log  \n"
    "CDB \t 20 \t 10 \t 3 \t 2  \n"
    "CDZ \t 10 \t 20 \t 21   \n"
    "CDZ \t 11 \t 21 \t 22   \n"
    "Log  \n"
    "CDB \t 30 \t 30 \t 5 \t 4  \n"
    "CDZ \t 30 \t 30 \t 30   \n"
    "CDZ \t 30 \t 34 \t 34   \n"
    "CDZ \t 32 \t 30 \t 34   \n"
    "CDZ \t 33 \t 31 \t 31   \n"
    "CDZ \t 33 \t 33 \t 33   \n"
    "Log  \n"
    "Log  \n"
    "DS \t 7 \t 0 \t 9  \n"
    "Log  \n";

TEST_F(TextFile, GoldenOutputAndRoundTrip) {
    Fixed<CBlemishPixel2> l;
    dfx::fillSample(l);
    ASSERT_EQ(l.Save("a.txt", dir()), 0);
    // Save also records the file name and directory in the list, as Load does with the name.
    EXPECT_EQ(l.Dateiname, "a.txt");
    EXPECT_EQ(l.Verzeichnis, dir());
    EXPECT_EQ(read("a.txt"), kGolden);

    // Starts from an empty list, so whatever the comparison finds must have come from the file.
    CBlemishPixel2 back(10000);
    ASSERT_EQ(back.Load("a.txt", dir()), 0);
    dfx::expectSameLists(l, back);
}

TEST_F(TextFile, EmptyListAndOlderLayout) {
    Fixed<CBlemishPixel2> l;
    l.Zeilenanzahl = 10;
    l.Spaltenanzahl = 20;
    ASSERT_EQ(l.Save("e.txt", dir()), 0);
    // Separator lines are written even for empty sections: six of them follow the count line
    // although no record stands between them.
    EXPECT_EQ(read("e.txt"), "Log  \nLog \t Erzeugungszeit (GM) : Fri Feb 13 23:31:30 2009\nLog  \n"
                             "Anzahl \t Punktdefekte : 0\t Spaltendefekte : 0\t Zeilendefekte : 0\t Clusterdefekte : 0"
                             "\t DoppelSpaltendefekte : 0\t Zeilenanzahl : 10\t Spaltenanzahl : 20 \n"
                             "Log  \nLog  \nLog  \nLog  \nLog  \nLog  \n");
    CBlemishPixel2 back(10000);
    // Filled first, so the zero counts below prove that a successful Load discards the earlier
    // content.
    dfx::fillSample(back);
    ASSERT_EQ(back.Load("e.txt", dir()), 0);
    EXPECT_EQ(back.Zeilenanzahl, 10);
    EXPECT_EQ(back.Spaltenanzahl, 20);
    EXPECT_EQ(back.AnzPunktDefekte + back.AnzClusterDefekte + back.AnzDoppelSpaltenDefekte, 0);

    // The older layout: no double-column item, nothing after the cluster blocks but one log line.
    Fixed<CBlemishPixel1> old;
    old.Zeilenanzahl = 40;
    old.Spaltenanzahl = 50;
    // The add call returns the list's new count, which is stored so that count and list agree
    // before Save.
    old.AnzPunktDefekte = old.PunktDefektListe->AddPunktDefekt(5, 7);
    // The mask rows become runs: "110" at row 10, column 20 is written as columns 20 to 21, and
    // "011" in row 11 as columns 21 to 22.
    dfx::addCluster(old, 10, 20, {"110", "011"});
    ASSERT_EQ(old.Save("old.txt", dir()), 0);
    EXPECT_EQ(read("old.txt"),
              "Log  \nLog \t Erzeugungszeit (GM) : Fri Feb 13 23:31:30 2009\nLog  \n"
              "Anzahl \t Punktdefekte : 1\t Spaltendefekte : 0\t Zeilendefekte : 0\t Clusterdefekte : 1"
              "\t Zeilenanzahl : 40\t Spaltenanzahl : 50 \n"
              "Log  \nPD \t 7 \t 5 \nLog  \nLog  \nLog  \n"
              "CDB \t 20 \t 10 \t 3 \t 2  \nCDZ \t 10 \t 20 \t 21   \nCDZ \t 11 \t 21 \t 22   \nLog  \n"
              "Log  \n");
    // The newer class must accept a count line without the double-column item and treat that count
    // as 0.
    CBlemishPixel2 fromOld(10000);
    ASSERT_EQ(fromOld.Load("old.txt", dir()), 0);
    EXPECT_EQ(fromOld.AnzDoppelSpaltenDefekte, 0);
    EXPECT_EQ(fromOld.AnzClusterDefekte, 1);
    CBlemishPixel1 old1(10000);
    ASSERT_EQ(old1.Load("old.txt", dir()), 0);
    EXPECT_EQ(old1.AnzPunktDefekte, 1);
    // The mask is stored row by row, so index 4 in a cluster of width 3 is row 1, column 1: the
    // middle of "011".
    EXPECT_EQ(old1.ClusterDefektListe->data()[0].mask[4], 1);

    // The base class writes no cluster item and no cluster blocks; its own loader reads it back.
    Fixed<CBlemishPixel> base;
    base.Zeilenanzahl = 4;
    base.Spaltenanzahl = 4;
    base.AnzPunktDefekte = base.PunktDefektListe->AddPunktDefekt(1, 2);
    base.AnzSpaltenDefekte = base.SpaltenDefektListe->AddSpaltenDefekt(3, 0, 2);
    ASSERT_EQ(base.Save("base.txt", dir()), 0);
    EXPECT_EQ(read("base.txt"), "Log  \nLog \t Erzeugungszeit (GM) : Fri Feb 13 23:31:30 2009\nLog  \n"
                                "Anzahl \t Punktdefekte : 1\t Spaltendefekte : 1\t Zeilendefekte : 0"
                                "\t Zeilenanzahl : 4\t Spaltenanzahl : 4 \n"
                                "Log  \nPD \t 2 \t 1 \nLog  \nSD \t 3 \t 0 \t 2  \nLog  \nLog  \n");
    CBlemishPixel baseBack(10000);
    EXPECT_EQ(baseBack.Load("base.txt", dir()), 0);
    // The record "PD 2 1" comes back as row 1, column 2, which would fail if the loader mixed up
    // the two fields.
    EXPECT_EQ((*baseBack.PunktDefektListe)[0], PunktDefekt(1, 2));
    EXPECT_EQ((*baseBack.SpaltenDefektListe)[0], SpaltenDefekt(3, 0, 2));
}

// Runs several loads on the same object, so the order matters: each step starts from the state the
// previous one left.
TEST_F(TextFile, LoadResults) {
    const std::string head = "Log  \nLog \t Erzeugungszeit (GM) : Fri Feb 13 23:31:30 2009\nLog  \n";
    CBlemishPixel2 l(10000);
    dfx::fillSample(l);
    // A file that cannot be opened leaves the lists alone, yet the file name is already replaced
    // by the one that failed.
    EXPECT_EQ(l.Load("missing.txt", dir()), -1);
    EXPECT_EQ(l.AnzPunktDefekte, 2); // unchanged
    EXPECT_EQ(l.Dateiname, "missing.txt");

    write("logs.txt", head);
    // Log lines without a count line give -2, and by then the old lists have been emptied.
    EXPECT_EQ(l.Load("logs.txt", dir()), -2);
    EXPECT_EQ(l.AnzPunktDefekte + l.AnzClusterDefekte, 0);

    // The count line lacks the column number. The row number is still taken over, the column
    // number keeps its earlier value, and the point record is not read.
    write("nosize.txt", head + "Anzahl \t Punktdefekte : 1\t Zeilenanzahl : 7 \nLog  \nPD \t 1 \t 2 \n");
    // A value that does not occur in the file, so an unwanted overwrite would show.
    l.Spaltenanzahl = 99;
    EXPECT_EQ(l.Load("nosize.txt", dir()), -2);
    EXPECT_EQ(l.Zeilenanzahl, 7);
    EXPECT_EQ(l.Spaltenanzahl, 99);
    EXPECT_EQ(l.AnzPunktDefekte, 0);

    write("short.txt", head + "Anzahl \t Punktdefekte : 3\t Spaltendefekte : 0\t Zeilendefekte : 0\t Clusterdefekte : 0"
                              "\t DoppelSpaltendefekte : 0\t Zeilenanzahl : 40\t Spaltenanzahl : 50 \n"
                              "Log  \nPD \t 7 \t 5 \nPD \t 8 \t 6 \n");
    // Three points are announced and two are present: -3 reports the shortage, and the count is
    // the number read, not the number announced.
    EXPECT_EQ(l.Load("short.txt", dir()), -3);
    EXPECT_EQ(l.AnzPunktDefekte, 2);
    EXPECT_EQ((*l.PunktDefektListe)[1], PunktDefekt(6, 8));

    // The base loader: 5 announced, 4 read gives -3 with the count 4; a file cut after a record gives -2.
    write("base5.txt", head + "Anzahl \t Punktdefekte : 5\t Spaltendefekte : 0\t Zeilendefekte : 0"
                              "\t Zeilenanzahl : 4\t Spaltenanzahl : 4 \nLog  \n"
                              "PD \t 0 \t 0 \nPD \t 1 \t 0 \nPD \t 2 \t 0 \nPD \t 3 \t 0 \nLog  \nLog  \nLog  \n");
    CBlemishPixel b(10000);
    EXPECT_EQ(b.Load("base5.txt", dir()), -3);
    EXPECT_EQ(b.AnzPunktDefekte, 4);
    // Two points and one column are announced, but the text ends after the first point, before the
    // separator that would close the section.
    write("basecut.txt", head + "Anzahl \t Punktdefekte : 2\t Spaltendefekte : 1\t Zeilendefekte : 0"
                                "\t Zeilenanzahl : 4\t Spaltenanzahl : 4 \nLog  \nPD \t 0 \t 0 \n");
    // A leftover column defect that the load has to remove although it never gets as far as the
    // column section.
    b.AnzSpaltenDefekte = b.SpaltenDefektListe->AddSpaltenDefekt(1, 1, 1);
    EXPECT_EQ(b.Load("basecut.txt", dir()), -2);
    EXPECT_EQ(b.AnzPunktDefekte, 1);
    EXPECT_EQ(b.AnzSpaltenDefekte, 0); // never reached: empty, and the count follows its list
}

// A cluster whose size is unacceptable makes the whole load fail with -1, whereas runs that leave
// an acceptable cluster's box are cut to it or dropped.
TEST_F(TextFile, HostileClustersAreRefusedOrClipped) {
    const std::string head = "Anzahl \t Punktdefekte : 0\t Spaltendefekte : 0\t Zeilendefekte : 0\t Clusterdefekte : 1"
                             "\t DoppelSpaltendefekte : 0\t Zeilenanzahl : 100\t Spaltenanzahl : 100 \nLog  \n";
    // The sizes cover three different limits: below zero, a product of 4 x 10^18 that does not fit
    // 32 bits, and a width just one column over the image's 100.
    const char* const hostile[] = {
        "CDB \t 0 \t 0 \t -5 \t 3  \nCDZ \t 0 \t 0 \t 0   \nLog  \n",                 // negative width
        "CDB \t 0 \t 0 \t 2000000000 \t 2000000000  \nCDZ \t 0 \t 0 \t 5   \nLog  \n", // huge
        "CDB \t 0 \t 0 \t 101 \t 100  \nLog  \n",                                      // larger than the image
    };
    Fixed<CBlemishPixel2> sample;
    dfx::fillSample(sample);
    for (const char* body : hostile) {
        write("h.txt", head + body);
        CBlemishPixel2 l(10000);
        dfx::fillSample(l);
        EXPECT_EQ(l.Load("h.txt", dir()), -1) << body;
        // Refusal must happen before the old content is touched, so the list still equals an
        // untouched sample.
        dfx::expectSameLists(sample, l);
    }
    // The box covers rows 10 to 11 and columns 10 to 12. The run 5 to 11 in row 10 is cut to 10 to
    // 11, and 12 to 99 in row 11 to column 12 alone. The runs in row 12 and row -2000000000 lie
    // outside the box and set nothing.
    write("h.txt", head + "CDB \t 10 \t 10 \t 3 \t 2  \n" // kept, runs clipped
                          "CDZ \t 10 \t 5 \t 11   \nCDZ \t 11 \t 12 \t 99   \nCDZ \t 12 \t 10 \t 12   \n"
                          "CDZ \t -2000000000 \t -2147483648 \t 2147483647   \nLog  \n");
    CBlemishPixel2 l(10000);
    EXPECT_EQ(l.Load("h.txt", dir()), 0);
    // Stops the test if there is no cluster, since the next line takes a reference to the first
    // one.
    ASSERT_EQ(l.AnzClusterDefekte, 1);
    const ClusterDefekt& c = (*l.ClusterDefektListe)[0];
    // Two rows of three pixels: 1 1 0 from the first run and 0 0 1 from the second.
    EXPECT_EQ((std::vector<int>(c.mask, c.mask + 6)), (std::vector<int>{1, 1, 0, 0, 0, 1}));
}

TEST_F(TextFile, PathStaysInsideTheDirectory) {
    Fixed<CBlemishPixel2> l;
    ASSERT_EQ(l.Save("x.txt", dir()), 0);
    EXPECT_TRUE(fs::exists(dir_ / "x.txt"));
    // With a backslash as separator, the file would have landed beside the directory under a name
    // containing that character.
    EXPECT_FALSE(fs::exists(dir() + "\\x.txt"));
    // The name must be a plain file name: empty names, dot names and names with a slash are
    // refused by Save and Load alike.
    for (const char* bad : {"", ".", "..", "../x.txt", "sub/x.txt", "/tmp/x.txt"}) {
        EXPECT_EQ(l.Save(bad, dir()), -1) << bad;
        EXPECT_EQ(l.Load(bad, dir()), -1) << bad;
    }
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "x.txt"));
    // Save does not create a missing directory; it fails with -1.
    EXPECT_EQ(l.Save("x.txt", (dir_ / "no-such-dir").string()), -1);
}

// Line and remaining length are both inputs and outputs: a call cuts the line after the next tab
// and lowers the length by the same amount, so repeated calls walk through the fields.
TEST(GetNextInteger, Fields) {
    std::string line = "PD \t 12 \t 34 \n";
    int remaining = static_cast<int>(line.size()), v = -1;
    // The tab is the fourth character, so four are removed and the length falls from 14 to 10.
    EXPECT_EQ(GetNextInteger(line, remaining, "\t", v), 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(line, " 12 \t 34 \n");
    EXPECT_EQ(remaining, 10);
    GetNextInteger(line, remaining, "\t", v);
    EXPECT_EQ(v, 34);
    GetNextInteger(line, remaining, "\t", v); // no tab left: k = 0, no integer: value unchanged
    EXPECT_EQ(v, 34);
    EXPECT_EQ(line, " 34 \n");

    std::string cut = "x\t123456";
    int rem = 5;
    GetNextInteger(cut, rem, "\t", v); // at most remaining - k = 3 characters
    EXPECT_EQ(v, 123);
    EXPECT_EQ(rem, 3);
    std::string big = "\t-99999999999";
    rem = static_cast<int>(big.size());
    GetNextInteger(big, rem, "\t", v);
    // A number below the int range is clamped to the smallest int instead of wrapping round.
    EXPECT_EQ(v, INT_MIN);
}

// Random bytes and random line soups: the loader never crashes and keeps its counts equal to its lists.
TEST_F(TextFile, RandomFilesAreHandledSafely) {
    // The fixed seed makes a failing iteration repeatable.
    std::mt19937 rng(11);
    const char* words[] = {"Log",
                           "Anzahl",
                           "Punktdefekte :",
                           "Zeilenanzahl :",
                           "Spaltenanzahl :",
                           "PD",
                           "SD",
                           "ZD",
                           "CDB",
                           "CDZ",
                           "DS",
                           "\t",
                           "\t ",
                           " ",
                           "\n",
                           "-",
                           "7",
                           "99999999999",
                           "0",
                           "3",
                           "\r\n"};
    // Both lists are reused for all iterations, so a load also has to cope with whatever the
    // previous file left in them.
    CBlemishPixel2 l(10000);
    CBlemishPixel1 l1(10000);
    for (int iter = 0; iter < 4000; ++iter) {
        std::string text;
        // One text in three is raw bytes, up to 299 of them. The others begin with a valid count
        // line, because pure noise would hardly ever get the loader as far as the cluster records.
        if (iter % 3 == 0) {
            text.resize(rng() % 300);
            for (char& ch : text)
                ch = static_cast<char>(rng());
        } else {
            text = "Anzahl \t Clusterdefekte : 2\t Zeilenanzahl : 50\t Spaltenanzahl : 60 \n";
            for (int k = 0, n = static_cast<int>(rng() % 120); k < n; ++k)
                text += words[rng() % std::size(words)];
        }
        write("r.txt", text);
        const int r = l.Load("r.txt", dir());
        ASSERT_TRUE(r == 0 || r == -1 || r == -2 || r == -3) << r; // -1: the size rule refused it
        // Must hold for each result code: after a refusal the old lists and counts stay together,
        // after a partial read both show what was read.
        EXPECT_EQ(l.ClusterDefektListe->count(), l.AnzClusterDefekte);
        EXPECT_EQ(l.PunktDefektListe->count(), l.AnzPunktDefekte);
        const int r1 = l1.Load("r.txt", dir());
        ASSERT_TRUE(r1 == 0 || r1 == -1 || r1 == -2 || r1 == -3) << r1;
    }
}

} // namespace
