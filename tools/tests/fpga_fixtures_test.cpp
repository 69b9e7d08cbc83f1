// The FPGA stand-ins: one block per file of the camera type table, each a block the camera control library
// accepts for upload.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "quillet/api/CameraAnswers.h"
#include "quillet/api/CameraTypeTable.h"
#include "tools/fpga/FpgaFixtures.h"

TEST(FpgaFixtures, OneAcceptedBlockPerFileOfTheTable) {
    const auto dir = std::filesystem::temp_directory_path() / ("fpga_fixtures_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const int n = write_fpga_fixtures(dir.string(), 12345);
    const std::vector<std::string> names = fpga_file_names();
    ASSERT_EQ(n, int(names.size()));
    // Every row that names a file finds it (two spellings of one file count apart).
    std::set<std::string> wanted;
    for (const CameraTypeRow& row : kCameraTypes)
        if (row.fpgaFile != nullptr && row.fpgaFile[0] != 0 && row.fpgaFile[0] != '.')
            wanted.insert(row.fpgaFile);
    EXPECT_EQ(wanted, std::set<std::string>(names.begin(), names.end()));
    EXPECT_TRUE(wanted.count("FPGA01.RBT") && wanted.count("FPGA14.rbt") && wanted.count("FPGA14.RBT"));
    std::set<std::vector<uint8_t>> contents;
    for (const std::string& name : names) {
        std::ifstream in(dir / name, std::ios::binary);
        const std::vector<uint8_t> block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // {bit count LE32, (bits + 7) / 8 bytes}.
        ASSERT_EQ(block.size(), 4u + (12345u + 7) / 8) << name;
        EXPECT_EQ(block[0] | block[1] << 8 | block[2] << 16 | uint32_t(block[3]) << 24, 12345u);
        uint32_t bytes = 0;
        EXPECT_TRUE(fpga_block_valid(block.data(), long(block.size()), &bytes)) << name;
        EXPECT_EQ(bytes, (12345u + 7) / 8);
        EXPECT_EQ(block, fpga_fixture(name, 12345)) << name;
        contents.insert(block);
    }
    EXPECT_EQ(contents.size(), names.size());
    std::filesystem::remove_all(dir);
    EXPECT_EQ(write_fpga_fixtures((dir / "missing").string()), -1);
}
