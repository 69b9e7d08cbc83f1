// A camera's 128-byte answers as the updater's connection reads them: the firmware version (command 11) and the
// data-id query (command 37). Shorter input is padded with zeros, as a short answer leaves the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "updater/camera/FirewireBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t answer[128] = {};
    std::memcpy(answer, data, size < sizeof answer ? size : sizeof answer);
    (void)updater::versionFromAnswer(answer);
    updater::DataIDInfo info{};
    (void)updater::dataIdInfoFromAnswer(answer, size > 128 ? data[128] : 85, &info);
    return 0;
}
