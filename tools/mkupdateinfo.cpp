// mkupdateinfo -o OUT CAMERA:VERSION:FILE...
// Writes an update description with one update element per camera model group, component 0 each.
#include <cstdio>
#include <string>

#include "tools/fixtures/UpdateInfoBuilder.h"

int main(int argc, char** argv) {
    UpdateInfoBuilder b;
    std::string out;
    int updates = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A trailing "-o" has no value to take, so it falls through to the colon test and ends in
        // the usage message.
        if (a == "-o" && i + 1 < argc) {
            out = argv[++i];
            continue;
        }
        const size_t c1 = a.find(':');
        // The first two colons split the argument and later ones stay in the file:
        // "C161:1.2:C:/fw.bin" gives C161, 1.2 and C:/fw.bin. With no first colon, c2 becomes npos
        // as well, so one test covers both cases.
        const size_t c2 = c1 == std::string::npos ? c1 : a.find(':', c1 + 1);
        if (c2 == std::string::npos) {
            std::fprintf(stderr, "usage: mkupdateinfo -o OUT CAMERA:VERSION:FILE...\n");
            return 2;
        }
        UpdateInfoUpdate u;
        u.camera = a.substr(0, c1);
        UpdateInfoComponent c;
        c.version = a.substr(c1 + 1, c2 - c1 - 1);
        c.file = a.substr(c2 + 1);
        u.components.push_back(c);
        b.add(u);
        ++updates;
    }
    // Tested after the loop, so -o may stand before, between or after the camera arguments.
    if (out.empty() || updates == 0) {
        std::fprintf(stderr, "usage: mkupdateinfo -o OUT CAMERA:VERSION:FILE...\n");
        return 2;
    }
    if (!b.write(out)) {
        std::fprintf(stderr, "mkupdateinfo: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
