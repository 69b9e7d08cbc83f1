// Parameter-set readers: the bytes as a buffer of 64-bit words and as a text file in a private folder. A refused
// input leaves the list as it was; an accepted one writes back within the size it reports.
#include "dravolinex/interfaces/ProzessPrmListe.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/prozess-prm-fuzz-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    ProzessPrm kept;
    const int keys[2] = {4, 5};
    kept.Init(2, keys, 0, nullptr, 0, nullptr, "kept");

    std::vector<int64_t> words(size / 8);
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * 8);
    ProzessPrmListe2 fromBuffer;
    fromBuffer.Add(kept);
    const int r = fromBuffer.ReadFromBuffer(static_cast<int>(words.size()), words.data());
    if (r < 0 && (fromBuffer.count != 1 || std::strcmp(fromBuffer.kopf->prm.name, "kept") != 0))
        __builtin_trap();
    if (r > static_cast<int>(words.size()))
        __builtin_trap();
    if (r >= 0) {
        std::vector<int64_t> out(static_cast<size_t>(fromBuffer.GetBufSizeLong()));
        if (fromBuffer.WriteToBuffer(static_cast<int>(out.size()), out.data()) != static_cast<int>(out.size()))
            __builtin_trap();
        ProzessPrm o;
        fromBuffer.InterpolateProzessPrm(3, 4, o);
        fromBuffer.GetNextProzessPrm(3, 4, o);
    }

    const std::string name = "prm-" + std::to_string(getpid()) + ".txt";
    if (std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    ProzessPrmListe2 fromFile;
    fromFile.Add(kept);
    if (fromFile.Load(dir, name) != 0 && fromFile.count != 1)
        __builtin_trap();
    ProzessPrm o;
    fromFile.InterpolateProzessPrm(1, 2, o);
    return 0;
}
