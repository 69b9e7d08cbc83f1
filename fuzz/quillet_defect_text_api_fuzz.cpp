// Defect lists through the text file calls of the C API: any caller list buffer (its byte length within
// the buffer) is written and read back into exactly sized buffers, and any file content is read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "quillet/api/Quillet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/quillet-defect-text-fuzz-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    const std::string name = "list-" + std::to_string(getpid()) + ".txt";
    if (size < 2)
        return 0;
    const int mode = data[0] & 1;
    const size_t capacity = size_t(data[1]) * 4;
    data += 2;
    size -= 2;
    if (mode == 0) {
        // The bytes as a caller's list.
        std::vector<uint16_t> words(size / 2 + 1, 0);
        std::memcpy(words.data(), data, size / 2 * 2);
        QLET_BLEMISH_DATA list{int32_t(size / 2 * 2), 0, words.data()};
        if (QLET_WriteBlemishTextfile(dir.c_str(), name.c_str(), &list) != 0)
            return 0;
    } else if (std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::vector<uint16_t> back(capacity / 2 + 1, 0);
    QLET_BLEMISH_DATA read{0, 0, back.data()};
    QLET_ReadBlemishTextfile(dir.c_str(), name.c_str(), &read, int(capacity));
    std::remove((dir + "/" + name).c_str());
    return 0;
}
