// The camera's version answers and stored blocks as Quillet reads them: a command 11 answer (with and without
// text, the FPGA form), a white reference, a dual-output table and a defect list header. The first byte picks
// the reader; the rest is the answer or block.
#include "quillet/api/CameraAnswers.h"
#include "quillet/api/QuilletRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    QLET_VERSION v;
    std::memset(&v, 0x7F, sizeof v);
    uint8_t answer[kAnswerBytes] = {};
    std::memcpy(answer, body, n < sizeof answer ? n : sizeof answer);
    switch (data[0] % 5) {
    case 0:
        decode_version_answer(answer, true, &v);
        if (std::memchr(v.Text, 0, sizeof v.Text) == nullptr)
            __builtin_trap();
        break;
    case 1: {
        const int r = decode_fpga_version_answer(answer, &v);
        if (r != 0 && r != 23 && r != 24 && r != 33)
            __builtin_trap();
        break;
    }
    case 2: {
        // An exact-size copy, so that a read past the block is seen by the sanitizers.
        std::vector<uint8_t> block(body, body + n);
        whiteref_version(block.data(), block.size(), &v);
        break;
    }
    case 3: {
        std::vector<uint8_t> block(body, body + n);
        dualoutlut_version(block.data(), block.size(), &v);
        break;
    }
    default: {
        uint8_t header[16] = {};
        std::memcpy(header, body, n < sizeof header ? n : sizeof header);
        blemish_header_version(header, &v);
        break;
    }
    }
    return 0;
}
