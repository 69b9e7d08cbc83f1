/*
 * Pins down byte for byte what the image writers put on disk, and how image buffers are sized,
 * kept and freed. In the parameterised test a case fills a CBild, testfile writes it, and the
 * result is compared with a file built by hand. The file tests share a fixture that gives each
 * test its own directory, so a directory that is still empty proves that a rejected call created
 * nothing. speicher sets the plane pointers, so it has to come before pixels are written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "quillet/pipeline/Bild.h"
#include "quillet/pipeline/bia_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A file that can't be opened reads as an empty vector, so two missing files would compare equal;
// check the writer's status or the size as well.
Bytes readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The 32-byte header (four leading words, the rest 0) followed by the payload.
Bytes bia(std::initializer_list<uint16_t> words, std::initializer_list<uint8_t> payload) {
    Bytes b(32, 0);
    size_t i = 0;
    for (uint16_t w : words) {
        // Low byte first whatever the host's byte order: 0x0102 becomes 02 01. The 32 bytes hold
        // at most 16 words.
        b[i++] = uint8_t(w & 0xFF);
        b[i++] = uint8_t(w >> 8);
    }
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs apart. A parameterised test has a slash in
        // its name, as in FileIsByteExact/Dib1x1, so the path gains two levels and needs
        // create_directories rather than create_directory.
        dir_ = fs::temp_directory_path() / ("bia_test_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

struct BiaCase {
    const char* name;
    std::function<void(CBild&)> fill;  // allocates and fills the image
    Bytes file;
};

// gtest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const BiaCase& c, std::ostream* os) { *os << c.name; }

class BiaLayout : public TempDir, public ::testing::WithParamInterface<BiaCase> {};

TEST_P(BiaLayout, FileIsByteExact) {
    CBild image;
    GetParam().fill(image);
    const std::string p = path("image.bia");
    ASSERT_EQ(image.testfile(p.c_str()), 0);
    EXPECT_EQ(readFile(p), GetParam().file);
}

// The four header words are width, height, bytes per pixel over all planes, and 1 for colour or 0
// for grey. A 16-bit colour pixel therefore has 6 in the third word.
const BiaCase kBiaCases[] = {
    {"Grey16Bit3x2",
     [](CBild& im) {
         im.speicher(3, 2, 16, QLET_IMAGE_GRAY);
         auto* px = static_cast<uint16_t*>(im.pData);
         for (int i = 0; i < 6; ++i) {
             px[i] = uint16_t(0x0100 * (i + 1) + 0x10 + i);  // distinct low and high bytes
         }
     },
     bia({3, 2, 2, 0}, {0x10, 0x01, 0x11, 0x02, 0x12, 0x03, 0x13, 0x04, 0x14, 0x05, 0x15, 0x06})},
    {"Grey12BitUsesTwoBytes",
     [](CBild& im) {
         im.speicher(1, 1, 12, QLET_IMAGE_GRAY);
         *static_cast<uint16_t*>(im.pData) = 0x0ABC;
     },
     bia({1, 1, 2, 0}, {0xBC, 0x0A})},
    {"Colour8Bit2x1",
     [](CBild& im) {
         im.speicher(2, 1, 8, QLET_IMAGE_COLOR);
         std::memcpy(im.pRed, "\xA0\xA1", 2);
         std::memcpy(im.pGreen, "\xB0\xB1", 2);
         std::memcpy(im.pBlue, "\xC0\xC1", 2);
     },
     bia({2, 1, 3, 1}, {0xC0, 0xC1, 0xB0, 0xB1, 0xA0, 0xA1})},
    {"Colour8Bit2x2RowByRow",
     [](CBild& im) {
         // It takes two rows to tell row-by-row from plane-by-plane output: blue, green and red
         // follow each other within a row, so C2 C3 of row 1 comes after A0 A1 of row 0.
         im.speicher(2, 2, 8, 3);
         std::memcpy(im.pRed, "\xA0\xA1\xA2\xA3", 4);
         std::memcpy(im.pGreen, "\xB0\xB1\xB2\xB3", 4);
         std::memcpy(im.pBlue, "\xC0\xC1\xC2\xC3", 4);
     },
     bia({2, 2, 3, 1}, {0xC0, 0xC1, 0xB0, 0xB1, 0xA0, 0xA1, 0xC2, 0xC3, 0xB2, 0xB3, 0xA2, 0xA3})},
    {"Colour16Bit1x1",
     [](CBild& im) {
         im.speicher(1, 1, 16, 3);
         *static_cast<uint16_t*>(im.pRed) = 0x0102;
         *static_cast<uint16_t*>(im.pGreen) = 0x0304;
         *static_cast<uint16_t*>(im.pBlue) = 0x0506;
     },
     bia({1, 1, 6, 1}, {0x06, 0x05, 0x04, 0x03, 0x02, 0x01})},
    // Bottom-up BGR rows padded to 4 bytes: the file starts with the bitmap's last row.
    {"Dib2x2",
     [](CBild& im) {
         im.speicher(2, 2, 8, QLET_IMAGE_DIB);
         // Each row is 2 * 3 = 6 bytes plus 2 of padding. The file drops the padding and separates
         // the colours: 7 8 9 and 10 11 12 become 7 10, 8 11, 9 12.
         const uint8_t bitmap[] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
         std::memcpy(im.pData, bitmap, sizeof bitmap);
     },
     bia({2, 2, 3, 1}, {7, 10, 8, 11, 9, 12, 1, 4, 2, 5, 3, 6})},
    {"Dib1x1",
     [](CBild& im) {
         im.speicher(1, 1, 8, QLET_IMAGE_DIB);
         std::memcpy(im.pData, "\x11\x22\x33", 3);
     },
     bia({1, 1, 3, 1}, {0x11, 0x22, 0x33})},
};

INSTANTIATE_TEST_SUITE_P(Kinds, BiaLayout, ::testing::ValuesIn(kBiaCases),
                         [](const ::testing::TestParamInfo<BiaCase>& info) { return std::string(info.param.name); });

TEST_F(TempDir, GreyWorkImageAndRowTableWriteTheSameFile) {
    CBildbw image;
    image.speicher(3, 2, 16);
    ASSERT_NE(image.pData, nullptr);
    EXPECT_EQ(image.Type, QLET_IMAGE_GRAY);
    EXPECT_EQ(image.Plane().Size(), 12u);
    auto* px = static_cast<uint16_t*>(image.pData);
    for (int i = 0; i < 6; ++i) {
        px[i] = uint16_t(i * 257);
    }
    ASSERT_EQ(image.testfile(path("a.bia").c_str()), 0);
    std::vector<void*> rows = {px, px + 3};
    ASSERT_EQ(bildspeich_graup(path("b.bia").c_str(), rows.data(), 3, 2, 2), 0);
    EXPECT_EQ(readFile(path("a.bia")), readFile(path("b.bia")));
    // 32 header bytes plus 3 * 2 * 2 of payload; this also rules out that both reads came back
    // empty.
    EXPECT_EQ(readFile(path("a.bia")).size(), 44u);
}

TEST_F(TempDir, NothingToWriteOrNoFileGivesItsCode) {
    CBild image;
    image.speicher(2, 2, 8, 3);
    EXPECT_EQ(image.testfile(""), 1);
    EXPECT_EQ(image.testfile(nullptr), 1);
    EXPECT_TRUE(fs::is_empty(dir_));
    EXPECT_EQ(image.testfile(path("missing/dir/x.bia").c_str()), 2);

    // From here on one field at a time is made bad and then put right, so each 1 has a single
    // cause.
    QLET_IMAGE record{};
    record.Width = 2;
    record.Height = 2;
    record.Bits = 8;
    record.Type = QLET_IMAGE_GRAY;  // but no plane
    EXPECT_EQ(testfile(path("x.bia").c_str(), &record), 1);
    record.Type = 2;
    record.pData = image.pRed;
    EXPECT_EQ(testfile(path("x.bia").c_str(), &record), 1);  // unknown kind
    record.Type = QLET_IMAGE_GRAY;
    record.Height = 0;
    EXPECT_EQ(testfile(path("x.bia").c_str(), &record), 1);
    record.Height = -2;
    EXPECT_EQ(testfile(path("x.bia").c_str(), &record), 1);
    record.Height = 2;
    // Cut to 16 bits, 70000 would be stored as 4464, so the width has to be refused.
    record.Width = 70000;  // beyond the header's 16-bit word
    EXPECT_EQ(testfile(path("x.bia").c_str(), &record), 1);
    std::vector<void*> rows = {image.pRed, nullptr};
    EXPECT_EQ(bildspeich_graup(path("x.bia").c_str(), rows.data(), 2, 2, 1), 1);
    EXPECT_TRUE(fs::is_empty(dir_));

    image.speichfrei();
    EXPECT_EQ(image.pRed, nullptr);
    EXPECT_EQ(image.testfile(path("x.bia").c_str()), 1);
}

TEST(CBild, DibBufferSizeAndKeptContents) {
    CBild image;
    image.speicher(5, 2, 8, QLET_IMAGE_DIB);
    // A row of 5 pixels is 15 bytes, padded to 16; two rows make 32, and the buffer holds 4 more.
    // Width 4 gives 12 * 2 + 4 = 28.
    EXPECT_EQ(image.Buffer(0).Size(), 36u);
    EXPECT_EQ(image.Type, QLET_IMAGE_DIB);
    EXPECT_EQ(image.pRed, nullptr);
    image.speicher(4, 2, 8, QLET_IMAGE_DIB);
    EXPECT_EQ(image.Buffer(0).Size(), 28u);

    // Three colour planes, then a grey image that frees the two others.
    image.speicher(4, 3, 16, 3);
    EXPECT_EQ(image.Buffer(1).Size(), 24u);
    static_cast<uint8_t*>(image.pRed)[23] = 0x77;
    void* red = image.pRed;
    // The grey plane takes over the buffer that held red. Both need 4 * 3 * 2 = 24 bytes, so the
    // pointer and the marker in the last byte must survive.
    image.speicher(4, 3, 16, QLET_IMAGE_GRAY);
    EXPECT_EQ(image.pData, red);  // same size: same buffer, same contents
    EXPECT_EQ(static_cast<uint8_t*>(image.pData)[23], 0x77);
    EXPECT_EQ(image.Buffer(1).Size(), 0u);
    EXPECT_EQ(image.Buffer(2).Size(), 0u);
    EXPECT_EQ(image.pGreen, nullptr);
}

TEST(CBild, NewImagesHaveAZeroRecordAndUsableGlobals) {
    CBildbw grey;
    const QLET_IMAGE& rec = grey;
    EXPECT_EQ(rec.Type, 0);
    EXPECT_EQ(rec.pData, nullptr);
    EXPECT_EQ(rec.Width, 0);
    g_testbildbw.speicher(2, 2, 8);
    EXPECT_NE(g_testbildbw.pData, nullptr);
    g_testbildbw.speichfrei();
    g_testbild.speicher(2, 2, 8, QLET_IMAGE_DIB);
    EXPECT_NE(g_testbild.pData, nullptr);
    g_testbild.speichfrei();
}

}  // namespace
