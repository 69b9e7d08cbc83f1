// Defect list buffer words from a caller through the layout 1.0-1.2 reader, and back out through the writer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dravolinex/defects/CBlemishPixel2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned short> words(size / 2);
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * 2);
    CBlemishPixel2 list(10000);
    if (list.ReadFromBuffer(static_cast<int>(words.size()), words.data()) == 0) {
        // What the reader accepted the writer must write again.
        const int needed = -list.WriteToBuffer(0, nullptr);
        std::vector<unsigned short> out(needed > 0 ? static_cast<size_t>(needed) : 0);
        if (needed <= 0 || list.WriteToBuffer(needed, out.data()) != needed)
            __builtin_trap();
    }
    return 0;
}
