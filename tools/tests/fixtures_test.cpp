/*
 * Checks the fixture builders against readers that share none of their code. HexBuilder's text
 * goes through objcopy, run as a child process on files in a temporary folder, and the decoded
 * bytes must equal the input image. PackageBuilder's output is checked with the updater's own CRC
 * and key, and at fixed offsets. The images come from a seeded generator, so a failure repeats
 * with the same bytes. The tests need objcopy on the path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tools/fixtures/HexBuilder.h"
#include "tools/fixtures/PackageBuilder.h"
#include "updater/package/Crc32.h"
#include "updater/package/Wad.h"

namespace {

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and holds the real path after success.
        char pattern[] = "/tmp/fixtures_test_XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~TempDir() {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> image(size_t n, unsigned seed) {
    // The standard fixes the output of mt19937, so a given seed yields the same image on every
    // platform.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = uint8_t(rng());
    }
    return v;
}

// The image objcopy decodes from the text, or nothing when it refuses it.
bool objcopyDecode(const TempDir& dir, const std::string& text, std::vector<uint8_t>* out) {
    const std::string hex = dir.file("in.hex");
    const std::string bin = dir.file("out.bin");
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before objcopy starts.
    std::ofstream(hex, std::ios::binary) << text;
    // Several calls share one folder; without this, the output of an earlier decode could be read
    // as the result of this one.
    std::remove(bin.c_str());
    const std::string cmd = "objcopy -I ihex -O binary " + hex + " " + bin + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        return false;
    }
    std::ifstream in(bin, std::ios::binary);
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

TEST(HexBuilder, FaultFreeFixturesDecodeWithObjcopyToTheirImage) {
    TempDir dir;
    // The sizes cover one byte, one full 16-byte record and one byte more. The last two cases
    // cross a 64 KiB boundary, where a new address record is needed: 0xFFF0 + 100 ends at 0x10054,
    // and 0x10000 + 0x10010 ends at 0x20010.
    const struct {
        size_t size;
        uint32_t base;
    } cases[] = {{1, 0}, {16, 0}, {17, 0x100}, {1000, 0x00080000}, {100, 0x0000FFF0}, {0x10010, 0x00010000}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> img = image(c.size, unsigned(c.size));
        const std::string text = HexBuilder(img, c.base).build();
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(text.rfind(":02000004", 0), 0u);
        EXPECT_NE(text.find(":00000001FF\r\n"), std::string::npos);
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(objcopyDecode(dir, text, &decoded)) << c.size << " at " << c.base;
        EXPECT_EQ(decoded, img) << c.size << " at " << c.base;
    }
}

TEST(HexBuilder, FaultsChangeWhatTheyName) {
    const std::vector<uint8_t> img = image(64, 3);
    const std::string good = HexBuilder(img, 0).build();
    auto with = [&](HexFault f, uint32_t arg = 0) { return HexBuilder(img, 0).fault(f, arg).build(); };
    EXPECT_EQ(with(HexFault::LfOnly).find('\r'), std::string::npos);
    EXPECT_EQ(with(HexFault::CrOnly).find('\n'), std::string::npos);
    EXPECT_EQ(with(HexFault::Type02).rfind(":02000002", 0), 0u);
    EXPECT_EQ(with(HexFault::NoAddressRecord).rfind(":10000000", 0), 0u);
    EXPECT_EQ(with(HexFault::MissingEof).find(":00000001FF"), std::string::npos);
    // Record 1 starts at address 0x0010. The long form carries 0x14 = 20 data bytes by default,
    // and 0x11 = 17 when longRecordBytes asks for it.
    EXPECT_NE(with(HexFault::LongRecord, 1).find("\r\n:14001000"), std::string::npos);
    EXPECT_NE(HexBuilder(img, 0).fault(HexFault::LongRecord, 1).longRecordBytes(17).build().find("\r\n:11001000"),
              std::string::npos);
    EXPECT_NE(with(HexFault::InsertType05).find(":04000005"), std::string::npos);
    EXPECT_NE(with(HexFault::TextAfterEof).find(":00000001FF\r\ntrailing text"), std::string::npos);
    // Equal length with different text shows that the fault alters digits and neither adds nor
    // drops characters.
    const std::string bad = with(HexFault::BadChecksum, 2);
    EXPECT_EQ(bad.size(), good.size());
    EXPECT_NE(bad, good);
    TempDir dir;
    std::vector<uint8_t> decoded;
    EXPECT_FALSE(objcopyDecode(dir, bad, &decoded));  // an independent reader refuses it too
}

TEST(PackageBuilder, TrailerMakesTheCrcZeroAndTheBodyIsScrambled) {
    const std::vector<uint8_t> fw = image(3000, 9);  // longer than the key, so the key wraps
    PackageBuilder b;
    b.add("C161", fw);
    const std::vector<uint8_t> plain = b.plain();
    const std::vector<uint8_t> stored = b.build();
    ASSERT_EQ(stored.size(), plain.size() + 8);
    // The CRC runs over the stored form, scrambled body and trailer together, not over the plain
    // bytes.
    EXPECT_EQ(packageCrc32(stored.data(), stored.size()), 0u);
    const uint8_t* key = wadBuiltInKey();
    // The loop stops at plain.size() because the 8 trailer bytes are not scrambled. The key index
    // starts again at 0 after kWadKeyLength bytes.
    for (size_t k = 0; k < plain.size(); ++k) {
        ASSERT_EQ(stored[k], uint8_t(plain[k] ^ key[k % kWadKeyLength])) << k;
    }
    EXPECT_EQ(stored[plain.size()], 0x78);  // magic in clear, little-endian
    EXPECT_EQ(stored[plain.size() + 3], 0x12);
    // Directory after the data: offset 12 + data size; entry offset 12, size, name zero-padded.
    EXPECT_EQ(plain[8] | (plain[9] << 8), 12 + 3000);
    // The name follows the entry's 4-byte offset and 4-byte size, hence + 8. The explicit length 5
    // keeps the zero byte in the expected string, so the padding is compared too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&plain[12 + 3000 + 8]), 5), std::string("C161\0", 5));
}

}  // namespace
