// A camera's writes into the Windows form's host ranges: a single command's answer and a ready message.
// The first byte picks the header flags and the direction; the rest is what the camera wrote.
#include <cstddef>
#include <cstdint>

#include "vexilink/windows/Device.h"
#include "vexilink/windows/TransferData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    uint8_t answer[VLK_ANSWER_BYTES];
    OperateCommandAnswer(data + 1, size - 1, flags, VLK_CMD_VERSION, answer);
    ReadyMessageResult(data + 1, size - 1, flags & 1, VLK_DATA_ID_BATCH, 1, 8);
    return 0;
}
