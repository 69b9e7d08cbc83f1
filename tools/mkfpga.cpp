// mkfpga [--bits N] DIRECTORY
// Writes a stand-in bitstream block {bit count LE32, bits} for every FPGA file of the camera type table.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/fpga/FpgaFixtures.h"

int main(int argc, char** argv) {
    uint32_t bits = kDefaultFpgaBits;
    std::string directory;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bits" && i + 1 < argc) {
            char* end = nullptr;
            // Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so 0x4000 means 16384.
            const unsigned long v = std::strtoul(argv[++i], &end, 0);
            // Trailing text such as 12k leaves *end non-zero. An empty argument parses as 0 and is
            // refused by the zero test.
            if (end == nullptr || *end != 0 || v == 0 || v > 0xFFFFFFFFul) {
                std::fprintf(stderr, "mkfpga: bad bit count %s\n", argv[i]);
                return 2;
            }
            bits = uint32_t(v);
        } else if (directory.empty()) {
            directory = a;
        } else {
            // A second directory clears the first, so the check after the loop prints the usage.
            directory.clear();
            break;
        }
    }
    if (directory.empty()) {
        std::fprintf(stderr, "usage: mkfpga [--bits N] DIRECTORY\n");
        return 2;
    }
    std::error_code ec;
    // The error code is not examined here; a directory that could not be made shows up as a failed
    // write below.
    std::filesystem::create_directories(directory, ec);
    const int n = write_fpga_fixtures(directory, bits);
    if (n < 0) {
        std::fprintf(stderr, "mkfpga: cannot write into %s\n", directory.c_str());
        return 1;
    }
    std::printf("wrote %d FPGA files to %s\n", n, directory.c_str());
    return 0;
}
