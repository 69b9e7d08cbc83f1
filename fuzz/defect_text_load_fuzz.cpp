// Defect list text files through the loader (the bytes become a file in a private temporary folder).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "dravolinex/defects/CBlemishPixel2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/defect-text-fuzz-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    const std::string name = "list-" + std::to_string(getpid()) + ".txt";
    if (std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CBlemishPixel2 list(10000);
    if (list.Load(name, dir) == 0) {
        // A loaded list always fits the buffer layout.
        if (list.WriteToBuffer(0, nullptr) >= -15)
            __builtin_trap();
    }
    CBlemishPixel1 older(10000);
    older.Load(name, dir);
    return 0;
}
