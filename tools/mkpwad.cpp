// mkpwad [--no-trailer] [--key FILE] -o OUT TAG=FILE...
// Makes a firmware package from component files, scrambled with the updater's key (or a 1021-byte key file).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/fixtures/PackageBuilder.h"
#include "updater/package/Wad.h"

namespace {

// False when the file cannot be opened or the read breaks. An empty file still succeeds and gives
// an empty vector.
bool readFile(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Answers the exit code so that callers can return it directly: 2 for bad arguments, while file
// errors exit with 1.
int usage() {
    std::fprintf(stderr, "usage: mkpwad [--no-trailer] [--key FILE] -o OUT TAG=FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    PackageBuilder b;
    std::string out;
    int components = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-trailer") {
            b.trailer(false);
        } else if (a == "--key" && i + 1 < argc) {
            std::vector<uint8_t> key;
            // The size is tested only after a successful read, and both failures give the same
            // message.
            if (!readFile(argv[++i], &key) || key.size() != kWadKeyLength) {
                std::fprintf(stderr, "mkpwad: the key file must hold exactly %u bytes\n", unsigned(kWadKeyLength));
                return 1;
            }
            b.key(key);
        } else if (a == "-o" && i + 1 < argc) {
            out = argv[++i];
        } else if (const size_t eq = a.find('='); eq != std::string::npos && eq > 0 && eq <= 8) {
            // The tag is the 1 to 8 characters before the first '=', so AB=x=y gives tag AB and
            // path x=y. An empty or longer tag ends in the usage text.
            std::vector<uint8_t> bytes;
            if (!readFile(a.substr(eq + 1), &bytes)) {
                std::fprintf(stderr, "mkpwad: cannot read %s\n", a.substr(eq + 1).c_str());
                return 1;
            }
            b.add(a.substr(0, eq), bytes);
            ++components;
        } else {
            return usage();
        }
    }
    // Checked after the loop because -o may stand anywhere among the arguments.
    if (out.empty() || components == 0) {
        return usage();
    }
    // The output path is first used here, so a bad argument or unreadable component exits without
    // touching that file.
    if (!b.write(out)) {
        std::fprintf(stderr, "mkpwad: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
