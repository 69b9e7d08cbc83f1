// A camera's writes into the host ranges, each decoder given the bytes as written: command answers (the
// command-37 answer among them), frame status, ready and camera messages, and frame answers with their open,
// count and feature readings.
#include <cstddef>
#include <cstdint>

#include "vexilink/vexilink_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlk_response_t response;
    vlk_decode_response(data, size, &response);
    vlk_frame_status_t status;
    vlk_decode_frame_status(data, size, &status);
    vlk_data_ready_t ready;
    vlk_decode_data_ready(data, size, &ready);
    vlk_message_t message;
    vlk_decode_message(data, size, &message);

    vlk_frame_param_t answer;
    size_t received = 0;
    if (!vlk_decode_frame_param(data, size, &answer, &received))
        return 0;
    vlk_open_answer_t open;
    vlk_parse_open_answer(answer, received, &open);
    uint32_t features = 0, blocks = 0;
    vlk_parse_counts_answer(answer, received, &features, &blocks);
    Vexil_FEATURE ids[VLK_VALUE_INQUIRY_MAX];
    const size_t offset = size > 0 ? data[0] % 8 : 0;
    vlk_parse_feature_quadlets(answer, received, offset, ids, VLK_VALUE_INQUIRY_MAX);
    return 0;
}
