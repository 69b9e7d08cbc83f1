// A camera's answer to the Windows form's open request. The first byte is the number of entries asked for; the
// rest is what the camera wrote into "frame parameter".
#include <cstddef>
#include <cstdint>

#include "vexilink/windows/RecvFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    OpenAnswer a;
    ReadOpenAnswer(data + 1, size - 1, data[0], &a);
    return 0;
}
