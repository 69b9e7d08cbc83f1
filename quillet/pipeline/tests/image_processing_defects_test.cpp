/*
 * Runs the defect handling of CImageProcessing from search to correction, text file and editing
 * commands. Defect lists travel as 16-bit words inside a QLET_BLEMISH_DATA record, whose Length
 * counts bytes, and the tests build and decode these words with a CBlemishPixel2 of their own.
 * Search, correction and text file calls answer with a status code, whereas the editing commands
 * work on the list kept in the object and report through the command record itself. Output buffers
 * are often filled with a marker value beforehand, so that a refused call can be shown to have
 * written nothing.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/imagestruct.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<uint16_t>;

// A flat grey frame: no defect to find.
struct Frame {
    // The image structure points into this vector, so a Frame must outlive each call that uses its
    // image, and a copied Frame would still refer to the pixels of its source.
    std::vector<uint16_t> pixels;
    QLET_IMAGE image{};
    Frame(int w, int h, uint16_t level = 1000, int32_t ticks = 0) : pixels(size_t(w) * h, level) {
        fill_imagestruct_gray(pixels.data(), w, h, 12, &image);
        image.ExposureTicks = ticks;
    }
    // Row comes first and nothing is range checked: in a frame 40 wide, at(10, 12) is element 412.
    uint16_t& at(int row, int col) { return pixels[size_t(row) * image.Width + col]; }
};

// A list of isolated points in the buffer format.
Words listWords(int w, int h, const std::vector<std::pair<int, int>>& points) {
    // AddPunktDefekt returns the new number of points, and the caller has to store it in
    // AnzPunktDefekte. The same pattern holds for the other defect kinds below.
    CBlemishPixel2 list(10000);
    list.Spaltenanzahl = w;
    list.Zeilenanzahl = h;
    for (auto [row, col] : points) list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(row, col);
    // Without a buffer, WriteToBuffer returns the required word count as a negative number, -30
    // for seven points. The second call then writes exactly that many.
    const int needed = -list.WriteToBuffer(0, nullptr);
    Words words(static_cast<size_t>(needed));
    EXPECT_EQ(list.WriteToBuffer(needed, words.data()), needed);
    return words;
}

// Length is in bytes, hence the factor 2. The record only borrows the words, so the vector must
// stay alive and must not be resized while the record is in use.
QLET_BLEMISH_DATA dataOf(Words& words) { return QLET_BLEMISH_DATA{int32_t(words.size() * 2), 0, words.data()}; }

const std::vector<std::pair<int, int>> kSevenPoints = {{3, 4}, {10, 20}, {20, 7}, {30, 40}, {5, 50}, {40, 12},
                                                       {25, 30}};

TEST(ImageProcessingDefects, ResultTooSmallGivesTheBytesNeeded) {
    CImageProcessing p;
    Frame frame(64, 48);
    Words previous = listWords(64, 48, kSevenPoints);
    QLET_BLEMISH_DATA prev = dataOf(previous);
    // Header and seven points: 16 + 7 x 2 = 30 words.
    Words out(5, 0xabcd);
    QLET_BLEMISH_DATA result{-1, 0, out.data()};
    // The capacity is given in bytes: 10 bytes are the 5 words of out, too few for 30. Status 17
    // comes with the needed 60 bytes in Length, so a caller can allocate and repeat the call.
    EXPECT_EQ(p.BlemishSuche0(5, &frame.image, &prev, &result, 10), 17);
    EXPECT_EQ(result.Length, 60);
    EXPECT_EQ(out, Words(5, 0xabcd));

    Words big(100);
    QLET_BLEMISH_DATA full{0, 0, big.data()};
    EXPECT_EQ(p.BlemishSuche0(5, &frame.image, &prev, &full, 200), 0);
    EXPECT_EQ(full.Length, 60);
    CBlemishPixel2 back(10000);
    // ReadFromBuffer counts words, so the 60 bytes become 30. The flat frame adds no defect, which
    // leaves the seven points of the previous list.
    ASSERT_EQ(back.ReadFromBuffer(30, big.data()), 0);
    EXPECT_EQ(back.AnzPunktDefekte, 7);
    EXPECT_EQ(back.Spaltenanzahl, 64);
    EXPECT_EQ(back.Zeilenanzahl, 48);
}

TEST(ImageProcessingDefects, SearchRefusals) {
    CImageProcessing p;
    Frame frame(64, 48);
    Words out(64, 0x5555);
    QLET_BLEMISH_DATA result{123, 0, out.data()};
    Words otherSize = listWords(64, 50, {{1, 1}});
    QLET_BLEMISH_DATA other = dataOf(otherSize);
    // Two kinds of refusal are kept apart: a readable list for another image size gives 2, while
    // words that cannot be read, or a length without words, give 41.
    Words garbage(20, 0x7777);
    QLET_BLEMISH_DATA bad = dataOf(garbage);
    QLET_BLEMISH_DATA noWords{40, 0, nullptr};
    EXPECT_EQ(p.BlemishSuche0(5, &frame.image, &other, &result, 128), 2);
    EXPECT_EQ(p.BlemishSuche0(5, &frame.image, &bad, &result, 128), 41);
    EXPECT_EQ(p.BlemishSuche0(5, &frame.image, &noWords, &result, 128), 41);
    EXPECT_EQ(p.BlemishSuche0(5, &frame.image, nullptr, nullptr, 128), 2);

    QLET_IMAGE colour = frame.image;
    colour.Type = QLET_IMAGE_COLOR;
    QLET_IMAGE empty = frame.image;
    empty.Height = 0;
    QLET_IMAGE noPlane = frame.image;
    noPlane.pData = nullptr;
    // Each variant is a shallow copy of the same image with one field spoiled, so that field alone
    // can cause the refusal.
    for (QLET_IMAGE* im : {&colour, &empty, &noPlane, static_cast<QLET_IMAGE*>(nullptr)})
        EXPECT_EQ(p.BlemishSuche0(5, im, nullptr, &result, 128), 2);
    // Nothing was written by any of the refusals.
    EXPECT_EQ(result.Length, 123);
    EXPECT_EQ(out, Words(64, 0x5555));
}

TEST(ImageProcessingDefects, SearchRecordGoesToBlockOne) {
    CImageProcessing p;
    QLET_BLEMISH_SEARCH s{};
    s.I1 = 11;
    s.I2 = 0;
    s.I3 = 1;
    // Position in this array is the index in the double block. The search record has no member for
    // index 6, so that slot is null and the block must keep its former value there.
    double* d[] = {&s.D0, &s.D1, &s.D2, &s.D3, &s.D4, &s.D5, nullptr, &s.D7, &s.D8, &s.D9, &s.D10};
    for (int k = 0; k < 11; ++k)
        if (d[k]) *d[k] = 100.0 + k;
    int ints[256] = {};
    double doubles[256] = {};
    p.interface()->GetParameter(1, ints, doubles);
    // Read before the search, since the search overwrites the block.
    const double unchanged = doubles[6];
    Frame frame(32, 32);
    Words out(64);
    QLET_BLEMISH_DATA result{0, 0, out.data()};
    // The capacity reaches the block in words, rounded down: 1001 bytes give 500.
    EXPECT_EQ(p.BlemishSuche(&frame.image, s, nullptr, &result, 1001), 0);
    p.interface()->GetParameter(1, ints, doubles);
    EXPECT_EQ(ints[0], 500);
    EXPECT_EQ(ints[1], 11);
    EXPECT_EQ(ints[2], 0);
    EXPECT_EQ(ints[3], 1);
    for (int k = 0; k < 11; ++k) EXPECT_EQ(doubles[k], d[k] ? 100.0 + k : unchanged) << "double " << k;

    // This search fills the one double that the plain search leaves out, index 6. The call returns
    // 2, yet its values are already in the block, and the integers of the earlier search remain.
    QLET_BLEMISH_SEARCHNLP nlp{42.5};
    QLET_IMAGE* one[] = {&frame.image};
    EXPECT_EQ(p.BlemishSucheNLP(one, 1, nlp, nullptr, &result, -8), 2);
    p.interface()->GetParameter(1, ints, doubles);
    EXPECT_EQ(ints[0], 0);  // a negative capacity counts as 0
    EXPECT_EQ(ints[1], 11);
    EXPECT_EQ(doubles[6], 42.5);
}

TEST(ImageProcessingDefects, SeriesChecks) {
    CImageProcessing p;
    // Level and exposure grow together, 50 per tick in all three frames (500 / 10, 1000 / 20, 2000
    // / 40), so the series is flat and linear.
    Frame a(32, 24, 500, 10), b(32, 24, 1000, 20), c(32, 24, 2000, 40);
    Frame sameTicks(32, 24, 2000, 20), otherSize(32, 26, 2000, 40), otherBits(32, 24, 2000, 40);
    otherBits.image.Bits = 14;
    Words out(256);
    QLET_BLEMISH_DATA result{0, 0, out.data()};
    struct Case {
        const char* name;
        std::vector<QLET_IMAGE*> images;
        int method, expected;
    };
    // Each refused row differs from the accepted series in one respect: number of images, a
    // repeated exposure, size, depth or method. The last row shows that method 5 is content with a
    // single image.
    const Case cases[] = {
        {"two images", {&a.image, &b.image}, 202, 2},
        {"equal exposures", {&a.image, &b.image, &sameTicks.image}, 202, 2},
        {"another size", {&a.image, &b.image, &otherSize.image}, 202, 2},
        {"another depth", {&a.image, &b.image, &otherBits.image}, 202, 2},
        {"method out of range", {&a.image, &b.image, &c.image}, 251, 2},
        {"method 0", {&a.image, &b.image, &c.image}, 0, 2},
        {"series", {&a.image, &b.image, &c.image}, 202, 0},
        {"one image", {&a.image}, 5, 0},
    };
    for (const Case& k : cases) {
        // The table is const, but the call takes a pointer to non-const image pointers, so it gets
        // a copy of the vector.
        std::vector<QLET_IMAGE*> images = k.images;
        EXPECT_EQ(p.BlemishSucheEx(k.method, images.data(), int(images.size()), nullptr, &result, 512), k.expected)
            << k.name;
    }
    EXPECT_EQ(p.BlemishSucheEx(5, nullptr, 1, nullptr, &result, 512), 2);
    // A previous list of another size is refused after the image checks.
    Words otherList = listWords(40, 24, {{1, 1}});
    QLET_BLEMISH_DATA prev = dataOf(otherList);
    QLET_IMAGE* series[] = {&a.image, &b.image, &c.image};
    EXPECT_EQ(p.BlemishSucheEx(202, series, 3, &prev, &result, 512), 2);
    Words sameList = listWords(32, 24, {{1, 1}, {7, 9}});
    prev = dataOf(sameList);
    ASSERT_EQ(p.BlemishSucheEx(202, series, 3, &prev, &result, 512), 0);
    CBlemishPixel2 back(10000);
    ASSERT_EQ(back.ReadFromBuffer(result.Length / 2, out.data()), 0);
    // Both previous points must survive; the comparison is not exact because the search may add
    // points of its own.
    EXPECT_GE(back.AnzPunktDefekte, 2);
}

// The neighbours' level replaces a hot pixel.
TEST(ImageProcessingDefects, CorrectionStep) {
    CImageProcessing p;
    Frame in(40, 30, 800), out(40, 30, 0);
    in.image.BayerCode = 2;
    in.image.RawCorrection = 2;
    in.image.ExposureTicks = 77;
    // Two equally hot pixels, of which the list names only the first. This separates correction by
    // list from any detection in the frame itself.
    in.at(10, 12) = 4000;
    in.at(20, 30) = 4000;
    Words words = listWords(40, 30, {{10, 12}});
    QLET_BLEMISH_DATA list = dataOf(words);
    ASSERT_EQ(p.BlemishKorrektur(&in.image, 0, &list, &out.image, 0, 0), 0);
    EXPECT_EQ(out.at(10, 12), 800);
    EXPECT_EQ(out.at(20, 30), 4000);  // not in the list
    EXPECT_EQ(in.at(10, 12), 4000);   // the input stays
    // Besides the pixels, the output image has to take over the description of the input: Bayer
    // code, raw correction and exposure.
    EXPECT_EQ(out.image.DefectsCorrected, 1);
    EXPECT_EQ(out.image.BayerCode, 2);
    EXPECT_EQ(out.image.RawCorrection, 2);
    EXPECT_EQ(out.image.ExposureTicks, 77);

    // The same buffer with new words is read again; in place with variant 1.
    const Words next = listWords(40, 30, {{20, 30}});
    ASSERT_EQ(next.size(), words.size());
    // Pointer and length stay the same and only the contents change. A step that recognised its
    // list by address or size would go on correcting (10, 12) and leave (20, 30) hot.
    std::copy(next.begin(), next.end(), words.begin());
    ASSERT_EQ(p.BlemishKorrektur(&in.image, 1, &list, &in.image, 0, 0), 0);
    EXPECT_EQ(in.at(20, 30), 800);
    EXPECT_EQ(in.at(10, 12), 4000);
    EXPECT_EQ(in.image.DefectsCorrected, 1);

    // The two correction values reach block 501 as (second, first).
    ASSERT_EQ(p.BlemishKorrektur(&in.image, 0, &list, &out.image, 3, -4), 0);
    int ints[256] = {};
    double doubles[256] = {};
    p.interface()->GetParameter(501, ints, doubles);
    EXPECT_EQ(ints[0], -4);
    EXPECT_EQ(ints[1], 3);
}

TEST(ImageProcessingDefects, CorrectionRefusals) {
    CImageProcessing p;
    // The output starts at level 5, unlike the input's 800, so a copied frame and an untouched one
    // can be told apart.
    Frame in(40, 30, 800), out(40, 30, 5);
    Words words = listWords(40, 30, {{10, 12}});
    QLET_BLEMISH_DATA list = dataOf(words);
    Words garbage(30, 0x4242);
    QLET_BLEMISH_DATA unreadable = dataOf(garbage);
    QLET_BLEMISH_DATA noWords{60, 0, nullptr};
    QLET_BLEMISH_DATA noLength{0, 0, words.data()};
    // Takes the image by value, so the original structure stays as it is, although the copy still
    // points to the same pixels.
    auto changed = [](QLET_IMAGE im, auto change) {
        change(im);
        return im;
    };
    struct Case {
        const char* name;
        QLET_IMAGE in, out;
        QLET_BLEMISH_DATA* list;
    };
    // Where size or depth itself is invalid, input and output are altered alike. Otherwise the
    // mismatch between them would already refuse the call and the intended check would not be
    // reached.
    const Case cases[] = {
        {"other width", in.image, changed(out.image, [](QLET_IMAGE& i) { i.Width = 39; }), &list},
        {"other height", in.image, changed(out.image, [](QLET_IMAGE& i) { i.Height = 29; }), &list},
        {"other bits", in.image, changed(out.image, [](QLET_IMAGE& i) { i.Bits = 14; }), &list},
        {"other type", in.image, changed(out.image, [](QLET_IMAGE& i) { i.Type = QLET_IMAGE_DIB; }), &list},
        {"no plane", changed(in.image, [](QLET_IMAGE& i) { i.pData = nullptr; }), out.image, &list},
        {"no size", changed(in.image, [](QLET_IMAGE& i) { i.Width = 0; }),
         changed(out.image, [](QLET_IMAGE& i) { i.Width = 0; }), &list},
        {"deeper than 16 bits", changed(in.image, [](QLET_IMAGE& i) { i.Bits = 20; }),
         changed(out.image, [](QLET_IMAGE& i) { i.Bits = 20; }), &list},
        {"no list", in.image, out.image, nullptr},
        {"no words", in.image, out.image, &noWords},
        {"no length", in.image, out.image, &noLength},
    };
    // Each case is copied because the call takes mutable images. The copies share the pixels of
    // out, so the single comparison after the loop covers every case.
    for (Case c : cases) {
        EXPECT_EQ(p.BlemishKorrektur(&c.in, 0, c.list, &c.out, 0, 0), 2) << c.name;
        EXPECT_EQ(c.out.DefectsCorrected, 0) << c.name;
    }
    EXPECT_EQ(out.pixels, std::vector<uint16_t>(40 * 30, 5));
    // An unreadable list leaves the uncorrected frame in the output.
    EXPECT_EQ(p.BlemishKorrektur(&in.image, 0, &unreadable, &out.image, 0, 0), 2);
    // Status 2 does not mean an untouched output here: the frame is copied although the list
    // cannot be read, and DefectsCorrected stays 0 to tell the caller so.
    EXPECT_EQ(out.pixels, in.pixels);
    EXPECT_EQ(out.image.DefectsCorrected, 0);
}

// Gives each test a directory of its own. Process id and test name are part of its name, so tests
// running at the same time do not share files, and TearDown removes it with its contents.
class DefectTextFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quillet-defects-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(DefectTextFile, SaveAndLoad) {
    CImageProcessing p;
    Words words = listWords(64, 48, kSevenPoints);
    QLET_BLEMISH_DATA data = dataOf(words);
    const std::string dir = dir_.string();
    // The first argument selects the direction: 1 writes the list to the file, 0 reads the file
    // into the record.
    ASSERT_EQ(p.BlemishTextfile(1, dir.c_str(), "camera.txt", &data, 0), 0);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "camera.txt"));

    Words small(5);
    QLET_BLEMISH_DATA tooSmall{0, 0, small.data()};
    // Loading follows the same size rule as the search: 10 bytes are too few, so the answer is 17
    // with 60 in Length, and the next call with 128 bytes succeeds.
    EXPECT_EQ(p.BlemishTextfile(0, dir.c_str(), "camera.txt", &tooSmall, 10), 17);
    EXPECT_EQ(tooSmall.Length, 60);
    Words big(64);
    QLET_BLEMISH_DATA loaded{0, 0, big.data()};
    ASSERT_EQ(p.BlemishTextfile(0, dir.c_str(), "camera.txt", &loaded, 128), 0);
    EXPECT_EQ(loaded.Length, 60);
    CBlemishPixel2 back(10000);
    ASSERT_EQ(back.ReadFromBuffer(30, big.data()), 0);
    EXPECT_EQ(back.AnzPunktDefekte, 7);
}

TEST_F(DefectTextFile, Failures) {
    CImageProcessing p;
    const std::string dir = dir_.string();
    Words words = listWords(64, 48, kSevenPoints);
    QLET_BLEMISH_DATA noWords{60, 0, nullptr};
    QLET_BLEMISH_DATA noLength{0, 0, words.data()};
    // Statuses tell the stages apart: 41 for a record without usable words, 2 for words that form
    // no list, 18 where the directory, name or file cannot be used.
    EXPECT_EQ(p.BlemishTextfile(1, dir.c_str(), "a.txt", &noWords, 0), 41);
    EXPECT_EQ(p.BlemishTextfile(1, dir.c_str(), "a.txt", &noLength, 0), 41);
    EXPECT_EQ(p.BlemishTextfile(1, dir.c_str(), "a.txt", nullptr, 0), 41);
    Words garbage(20, 0x7777);
    QLET_BLEMISH_DATA unreadable = dataOf(garbage);
    EXPECT_EQ(p.BlemishTextfile(1, dir.c_str(), "a.txt", &unreadable, 0), 2);
    QLET_BLEMISH_DATA data = dataOf(words);
    // The name is one path component inside the directory.
    EXPECT_EQ(p.BlemishTextfile(1, dir.c_str(), "../a.txt", &data, 0), 18);
    EXPECT_EQ(p.BlemishTextfile(1, (dir + "/missing").c_str(), "a.txt", &data, 0), 18);
    EXPECT_EQ(p.BlemishTextfile(1, nullptr, "a.txt", &data, 0), 18);
    // The status alone would not show whether the name had led out of the directory, so the parent
    // directory is checked as well.
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "a.txt"));

    Words out(64);
    QLET_BLEMISH_DATA loaded{99, 0, out.data()};
    EXPECT_EQ(p.BlemishTextfile(0, dir.c_str(), "absent.txt", &loaded, 128), 18);
    // A failed load resets Length, here from 99 to 0, so a stale length is not taken for data.
    EXPECT_EQ(loaded.Length, 0);
    EXPECT_EQ(p.BlemishTextfile(0, dir.c_str(), "absent.txt", nullptr, 128), 2);
}

// ---- editing commands

// The packed command record: int16 code, int64 A at 2, int64 B at 10, pointer P at 18.
struct CommandRecord {
    // The size is 2 + 8 + 8 + 8 = 26 bytes without padding. The 8-byte fields sit at offsets 2, 10
    // and 18, where they are not aligned, so they are reached through memcpy instead of typed
    // pointers. Commands write their answers back into A and B, which a() and b() then read.
    uint8_t bytes[26] = {};
    CommandRecord(int16_t code, int64_t a, int64_t b = 0, const void* p = nullptr) {
        std::memcpy(bytes, &code, 2);
        std::memcpy(bytes + 2, &a, 8);
        std::memcpy(bytes + 10, &b, 8);
        std::memcpy(bytes + 18, &p, 8);
    }
    int64_t a() const {
        int64_t v;
        std::memcpy(&v, bytes + 2, 8);
        return v;
    }
    int64_t b() const {
        int64_t v;
        std::memcpy(&v, bytes + 10, 8);
        return v;
    }
};

int run(CImageProcessing& p, CommandRecord& c) { return p.BlemishAnzeige(c.bytes); }
// Lets a temporary record be passed when its answers do not matter. Inside, c is a named variable
// and therefore an lvalue, so the call goes to the overload above and does not recurse.
int run(CImageProcessing& p, CommandRecord&& c) { return run(p, c); }

// The defect record of command 14: four int16 and a mask pointer.
struct AddRecord {
    // The use of the four values depends on the type in A: a point is column, row; a column defect
    // is column, first row, last row; a cluster is its position followed by its extent.
    int16_t c[4];
    const uint8_t* mask;
};

// Keeps the storage order of the list, so the tests can see which element moved into a gap after a
// deletion.
std::vector<std::pair<int, int>> points(CBlemishPixel2& list) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < list.AnzPunktDefekte; ++i)
        out.push_back({(*list.PunktDefektListe)[i].row, (*list.PunktDefektListe)[i].col});
    return out;
}

// Point i lies at row 10 * i, column 5 * i, so a coordinate pair reveals the original index: (30,
// 15) was element 3.
void fillPoints(CBlemishPixel2& list, int n) {
    list.Spaltenanzahl = 100;
    list.Zeilenanzahl = 100;
    for (int i = 0; i < n; ++i) list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(10 * i, 5 * i);
}

TEST(DefectCommands, DeleteListHighestFirst) {
    CImageProcessing p;
    CBlemishPixel2& list = p.defectList();
    fillPoints(list, 6);
    list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(3, 0, 9);
    // The indices are unsorted on purpose. Each deletion moves the last element into the gap, so
    // deleting 1 and then 2 would bring element 4 to index 2, and index 4 would no longer find it.
    int32_t pointIndices[] = {1, 4, 2};
    int32_t columnIndices[] = {0};
    uint8_t record[60] = {};
    const int32_t counts[5] = {3, -2, 0, 0, 0};  // a negative count deletes nothing
    std::memcpy(record, counts, 20);
    // The record holds five 32-bit counts in bytes 0 to 19, then five pointers from byte 20, one
    // pair for each defect type: 60 bytes in all.
    const int32_t* pointers[5] = {pointIndices, columnIndices, nullptr, nullptr, nullptr};
    std::memcpy(record + 20, pointers, 40);
    EXPECT_EQ(run(p, CommandRecord(17, 0, 0, record)), 0);
    // 4, then 2, then 1, each filled by the last element: 0 3 5.
    EXPECT_EQ(points(list), (std::vector<std::pair<int, int>>{{0, 0}, {30, 15}, {50, 25}}));
    EXPECT_EQ(list.AnzSpaltenDefekte, 1);

    // The helper itself: an index listed twice deletes once, out of range nothing.
    int twice[] = {0, 0, 7};
    CImageProcessing::deldefektliste(CImageProcessing::kPunkte, &list, twice, 3);
    // From 0 3 5, one deletion at index 0 gives 5 3. Had the repeated index counted twice, only
    // element 3 would be left.
    EXPECT_EQ(points(list), (std::vector<std::pair<int, int>>{{50, 25}, {30, 15}}));
}

TEST(DefectCommands, DeleteOneAndAll) {
    CImageProcessing p;
    CBlemishPixel2& list = p.defectList();
    fillPoints(list, 3);
    list.AnzZeilenDefekte = list.ZeilenDefektListe->AddZeilenDefekt(7, 1, 20);
    list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(30, 2, 40);
    // Command 15 takes the defect type in A and the index in B. The gap at 0 is filled by the last
    // point, which explains (20, 10) ahead of (10, 5).
    run(p, CommandRecord(15, 0, 0));
    EXPECT_EQ(points(list), (std::vector<std::pair<int, int>>{{20, 10}, {10, 5}}));
    run(p, CommandRecord(15, 0, 9));  // out of range
    run(p, CommandRecord(15, 7, 0));  // no such type
    EXPECT_EQ(list.AnzPunktDefekte, 2);
    // In command 16, A is a bit mask over the types: bit 0 clears the points and bit 4 the double
    // columns, while the row defect stays.
    run(p, CommandRecord(16, (1 << 0) | (1 << 4)));
    EXPECT_EQ(list.AnzPunktDefekte, 0);
    EXPECT_EQ(list.AnzDoppelSpaltenDefekte, 0);
    EXPECT_EQ(list.AnzZeilenDefekte, 1);
    // Command 0 empties the lists but keeps the image size.
    run(p, CommandRecord(0, 0));
    EXPECT_EQ(list.AnzZeilenDefekte, 0);
    EXPECT_EQ(list.Spaltenanzahl, 100);
}

TEST(DefectCommands, ImageSizeOnlyGrows) {
    CImageProcessing p;
    CBlemishPixel2& list = p.defectList();
    run(p, CommandRecord(18, 640, 480));
    EXPECT_EQ(list.Spaltenanzahl, 640);
    EXPECT_EQ(list.Zeilenanzahl, 480);
    run(p, CommandRecord(18, 320, 200));  // an empty list takes any size
    EXPECT_EQ(list.Spaltenanzahl, 320);
    EXPECT_EQ(list.Zeilenanzahl, 200);
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(1, 1);
    // With a defect in the list, width and height are each raised on their own: 320 x 200 combined
    // with 100 x 300 gives 320 x 300. Shrinking could leave stored defects outside the image.
    run(p, CommandRecord(18, 100, 300));
    EXPECT_EQ(list.Spaltenanzahl, 320);
    EXPECT_EQ(list.Zeilenanzahl, 300);
    run(p, CommandRecord(18, -5, -1));
    EXPECT_EQ(list.Spaltenanzahl, 320);
    EXPECT_EQ(list.Zeilenanzahl, 300);
    // The list has to be emptied first, because the size can only shrink without defects.
    run(p, CommandRecord(0, 0));
    run(p, CommandRecord(18, -5, -1));  // negative sizes count as 0
    EXPECT_EQ(list.Spaltenanzahl, 0);
    EXPECT_EQ(list.Zeilenanzahl, 0);
}

TEST(DefectCommands, ReadWriteAndSizes) {
    CImageProcessing p;
    CBlemishPixel2& list = p.defectList();
    Words words = listWords(64, 48, kSevenPoints);
    QLET_BLEMISH_DATA in = dataOf(words);
    run(p, CommandRecord(1, 0, 0, &in));
    EXPECT_EQ(list.AnzPunktDefekte, 7);
    EXPECT_EQ(list.Spaltenanzahl, 64);

    // Command 3 answers in the record: A is the buffer size in words, B the number of defects.
    CommandRecord sizes(3, 0, 0);
    run(p, sizes);
    EXPECT_EQ(sizes.a(), 30);
    EXPECT_EQ(sizes.b(), 7);

    // A = 0 and no words: the length tells the size, nothing is written.
    QLET_BLEMISH_DATA query{0, 0, nullptr};
    run(p, CommandRecord(2, 0, 0, &query));
    EXPECT_EQ(query.Length, 60);
    Words small(10, 9);
    QLET_BLEMISH_DATA tooSmall{0, 0, small.data()};
    // For command 2, A is the capacity in words, whereas Length reports bytes: 10 words offered,
    // 60 bytes needed.
    run(p, CommandRecord(2, 10, 0, &tooSmall));
    EXPECT_EQ(tooSmall.Length, 60);
    EXPECT_EQ(small, Words(10, 9));
    // Capacity without a buffer is treated as an error rather than a size query, so Length keeps
    // its 5.
    QLET_BLEMISH_DATA noWords{5, 0, nullptr};
    run(p, CommandRecord(2, 40, 0, &noWords));
    EXPECT_EQ(noWords.Length, 5);
    Words out(40);
    QLET_BLEMISH_DATA full{0, 0, out.data()};
    run(p, CommandRecord(2, 40, 0, &full));
    EXPECT_EQ(full.Length, 60);
    // The comparison starts after the first four words, which are left out of the check.
    EXPECT_EQ(Words(out.begin() + 4, out.begin() + 30), Words(words.begin() + 4, words.end()));

    // An unreadable buffer leaves the list; a record without words empties it.
    Words garbage(20, 0x7777);
    QLET_BLEMISH_DATA bad = dataOf(garbage);
    run(p, CommandRecord(1, 0, 0, &bad));
    EXPECT_EQ(list.AnzPunktDefekte, 7);
    QLET_BLEMISH_DATA none{0, 0, nullptr};
    run(p, CommandRecord(1, 0, 0, &none));
    EXPECT_EQ(list.AnzPunktDefekte, 0);
}

TEST(DefectCommands, Listings) {
    CImageProcessing p;
    CBlemishPixel2& list = p.defectList();
    list.Spaltenanzahl = 200;
    list.Zeilenanzahl = 100;
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(7, 9);
    // Listings carry 16-bit values, so column 70000 comes out as 70000 - 65536 = 4464, and the
    // negative row keeps its sign.
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(-2, 70000);
    list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(11, 2, 30);
    list.AnzZeilenDefekte = list.ZeilenDefektListe->AddZeilenDefekt(40, 5, 60);
    list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(80, 1, 3);
    struct Case {
        int16_t count, list;
        std::vector<int16_t> expected;
    };
    // Every row pairs a counting command with its listing command. Points are listed as column,
    // row, and row defects as first column, last column, row, which differs from the argument
    // order of the Add calls.
    const Case cases[] = {
        {4, 5, {9, 7, int16_t(70000 - 65536), -2}},
        {6, 7, {11, 2, 30}},
        {8, 9, {5, 60, 40}},
        {10, 11, {80, 1, 3}},
    };
    for (const Case& c : cases) {
        CommandRecord count(c.count, 0);
        run(p, count);
        EXPECT_EQ(count.a(), int64_t(c.expected.size())) << c.count;
        // A counts 16-bit values and B defects: two points make 4 values, a single line defect
        // makes 3.
        EXPECT_EQ(count.b(), int64_t(c.expected.size()) / (c.count == 4 ? 2 : 3)) << c.count;
        std::vector<int16_t> out(8, 99);
        // The capacity is one value short. Only A changes, to the size needed, while B keeps its
        // -7 and the buffer its 99s.
        CommandRecord tooSmall(c.list, int64_t(c.expected.size()) - 1, -7, out.data());
        run(p, tooSmall);
        EXPECT_EQ(tooSmall.a(), int64_t(c.expected.size())) << c.list;
        EXPECT_EQ(tooSmall.b(), -7) << c.list;
        EXPECT_EQ(out, std::vector<int16_t>(8, 99)) << c.list;
        CommandRecord listing(c.list, 8, -7, out.data());
        run(p, listing);
        EXPECT_EQ(listing.a(), int64_t(c.expected.size())) << c.list;
        EXPECT_EQ(listing.b(), count.b()) << c.list;
        EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + c.expected.size()), c.expected) << c.list;
    }
}

TEST(DefectCommands, AddDefectsAndClusters) {
    CImageProcessing p;
    CBlemishPixel2& list = p.defectList();
    // The size has to be set before the cluster part: the mask is read with the image width of 64
    // as its row length, and a wider cluster is refused.
    run(p, CommandRecord(18, 64, 48));
    AddRecord point{{12, 30, 0, 0}, nullptr};
    run(p, CommandRecord(14, 0, 0, &point));
    ASSERT_EQ(list.AnzPunktDefekte, 1);
    EXPECT_EQ((*list.PunktDefektListe)[0].row, 30);
    EXPECT_EQ((*list.PunktDefektListe)[0].col, 12);
    AddRecord column{{40, 5, 20, 0}, nullptr};
    run(p, CommandRecord(14, 1, 0, &column));
    ASSERT_EQ(list.AnzSpaltenDefekte, 1);
    EXPECT_EQ((*list.SpaltenDefektListe)[0].col, 40);
    EXPECT_EQ((*list.SpaltenDefektListe)[0].firstRow, 5);
    EXPECT_EQ((*list.SpaltenDefektListe)[0].lastRow, 20);
    run(p, CommandRecord(14, 9, 0, &column));  // no such type
    EXPECT_EQ(list.AnzSpaltenDefekte, 1);

    // A 3 x 3 cluster whose mask sits in rows of the image width.
    std::vector<uint8_t> mask(64 * 3, 0);
    mask[0] = mask[1] = mask[2] = 1;
    mask[64 + 1] = 7;  // non-zero bytes become 1
    mask[128 + 2] = 1;
    const int before = list.AnzClusterDefekte;
    // Extents are tested one by one and not by their product: -3 times -3 is 9, the same as for a
    // valid 3 x 3 cluster. The last entry is one column wider than the image.
    for (AddRecord refused : {AddRecord{{2, 2, 0, 3}, mask.data()}, AddRecord{{2, 2, 3, -3}, mask.data()},
                              AddRecord{{2, 2, -3, -3}, mask.data()}, AddRecord{{2, 2, 3, 3}, nullptr},
                              AddRecord{{2, 2, 65, 3}, mask.data()}}) {
        run(p, CommandRecord(14, 3, 0, &refused));
        EXPECT_EQ(list.AnzClusterDefekte, before);
    }
    AddRecord cluster{{2, 2, 3, 3}, mask.data()};
    run(p, CommandRecord(14, 3, 0, &cluster));
    ASSERT_EQ(list.AnzClusterDefekte, before + 1);
    CommandRecord count(12, 0);
    run(p, count);
    EXPECT_EQ(count.b(), 1);
    // Four header words and nine mask bytes rounded up to ten make 4 + 5 = 9 words.
    EXPECT_EQ(count.a(), (3 * 3 + 9) / 2);
    std::vector<uint8_t> out(64, 0xee);
    // The capacity of 9 words covers bytes 0 to 17 exactly, so byte 18 must still hold the marker.
    CommandRecord listing(13, 9, 0, out.data());
    run(p, listing);
    EXPECT_EQ(listing.a(), 9);
    int16_t head[4];
    std::memcpy(head, out.data(), 8);
    EXPECT_EQ(std::vector<int16_t>(head, head + 4), (std::vector<int16_t>{2, 2, 3, 3}));
    // The listing packs the mask rows at the cluster's own width of 3, dropping the gaps of the
    // image-wide source, and the 7 comes back as 1.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.begin() + 17),
              (std::vector<uint8_t>{1, 1, 1, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(out[17], 0);  // padding byte of the odd mask
    EXPECT_EQ(out[18], 0xee);
    // One word short: A still reports 9, and nothing is written at the offset passed here.
    CommandRecord tooSmall(13, 8, 0, out.data() + 32);
    run(p, tooSmall);
    EXPECT_EQ(tooSmall.a(), 9);
    EXPECT_EQ(out[32], 0xee);
}

TEST(DefectCommands, NothingForUnknownCodesOrNullRecords) {
    CImageProcessing p;
    CBlemishPixel2& list = p.defectList();
    fillPoints(list, 2);
    EXPECT_EQ(p.BlemishAnzeige(nullptr), 0);
    for (int16_t code : {int16_t(19), int16_t(-1), int16_t(1000)}) EXPECT_EQ(run(p, CommandRecord(code, 0)), 0);
    // These commands work through the pointer P. With P null they have to leave the list alone,
    // even when A announces 1000.
    for (int16_t code : {1, 2, 5, 13, 14, 17}) run(p, CommandRecord(code, 1000, 0, nullptr));
    EXPECT_EQ(list.AnzPunktDefekte, 2);
}

}  // namespace
