// mkihex [--base ADDRESS] IN.bin OUT.hex
// Writes a binary image as Intel HEX text (CRLF line ends, 16-byte records).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/fixtures/HexBuilder.h"

int main(int argc, char** argv) {
    uint32_t base = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--base" && i + 1 < argc) {
            base = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: mkihex [--base ADDRESS] IN.bin OUT.hex\n");
        return 2;
    }
    std::ifstream in(files[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mkihex: cannot read %s\n", files[0].c_str());
        return 1;
    }
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!HexBuilder(image, base).write(files[1])) {
        std::fprintf(stderr, "mkihex: cannot write %s\n", files[1].c_str());
        return 1;
    }
    return 0;
}
