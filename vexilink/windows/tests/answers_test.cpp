/*
 * Checks two decoding steps of the transfer code on hand-built wire bytes, with no device or bus.
 * One judges a command's answer and decides whether the caller's buffer is filled; the other turns
 * the camera's 8-byte ready message into a result code. The builders put the records into wire
 * order, so the tables can be written in record terms.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/simbus/Wire.h"
#include "vexilink/windows/Device.h"
#include "vexilink/windows/TransferData.h"

namespace {

// The camera's write of an answer record (record bytes as the camera builds them).
std::vector<uint8_t> answerWire(uint8_t flags, uint8_t type, uint8_t code, uint8_t error, size_t length = 132) {
    std::vector<uint8_t> rec(132, 0);
    rec[0] = flags;
    rec[1] = type;
    rec[4] = code;
    rec[5] = error;
    rec[10] = 0x5A;
    auto w = simbus::wire::swapQuadlets(rec);
    // The length is changed only after the swap, so the 131- and 133-byte cases differ from a good
    // answer in size alone.
    w.resize(length, 0);
    return w;
}

TEST(OperateCommandAnswer, RefusedAnswersLeaveTheCallersBufferAlone) {
    struct Case {
        const char* name;
        std::vector<uint8_t> wire;
        int result;
        bool copied;
    };
    const Case cases[] = {
        {"ok", answerWire(7, 0, 1, 0), 0, true},
        {"wrong echo", answerWire(7, 0, 2, 0), 23, true},
        {"error 3", answerWire(7, 0, 1, 3), 5, true},
        {"other flags", answerWire(6, 0, 1, 0), 23, false},
        {"batch type", answerWire(7, 2, 1, 0), 23, false},
        {"131 bytes", answerWire(7, 0, 1, 0, 131), 23, false},
        {"133 bytes", answerWire(7, 0, 1, 0, 133), 23, false},
        {"empty", {}, 23, false},
    };
    for (const Case& c : cases) {
        uint8_t answer[128];
        // No case puts 0xEE into the record, so a first byte that is still 0xEE shows an untouched
        // buffer.
        std::memset(answer, 0xEE, sizeof answer);
        EXPECT_EQ(OperateCommandAnswer(c.wire.data(), c.wire.size(), 7, 1, answer), c.result) << c.name;
        EXPECT_EQ(answer[6] == 0x5A, c.copied) << c.name; // record byte 10 is answer byte 6
        if (!c.copied) {
            EXPECT_EQ(answer[0], 0xEE) << c.name;
        }
    }
}

std::vector<uint8_t> readyWire(uint8_t set, uint8_t id, uint16_t code, uint32_t length) {
    std::vector<uint8_t> w(8);
    // The set fills bits 0 to 7, the id bits 8 to 15 and the code the bits from 16 up: set 1, id 3
    // and code 0xE12 give 0x0E120301.
    simbus::wire::putBe32(w.data(), uint32_t(set) | (uint32_t(id) << 8) | (uint32_t(code & 0xFFF) << 16));
    simbus::wire::putBe32(w.data() + 4, length);
    return w;
}

TEST(ReadyMessageResult, CodesAsTheTransferMapsThem) {
    struct Case {
        int direction;
        std::vector<uint8_t> wire;
        int result;
    };
    // The call below expects id 3, set 1 and 8 bytes, so 0xE12 gives 0 only for direction 1 with
    // length 8. Codes 0xE80 and 0xEFF come back unchanged, as 3712 and 3839.
    const Case cases[] = {
        {0, readyWire(1, 3, 0x300, 0), 0},    {0, readyWire(2, 3, 0x300, 0), 19},  {0, readyWire(1, 4, 0x300, 0), 19},
        {1, readyWire(1, 3, 0xE12, 8), 0},    {1, readyWire(1, 3, 0xE12, 7), 21},  {0, readyWire(1, 3, 0xE12, 8), 21},
        {1, readyWire(1, 4, 0xE12, 8), 21},   {0, readyWire(1, 3, 0xE10, 0), 20},  {0, readyWire(1, 3, 0xE11, 0), 22},
        {0, readyWire(1, 3, 0xE80, 0), 3712}, {0, readyWire(1, 3, 0xEFF, 0), 3839}, {0, readyWire(1, 3, 0xE14, 0), 19},
        {0, readyWire(1, 3, 0xF00, 0), 19},   {0, std::vector<uint8_t>(4), 15},     {0, std::vector<uint8_t>(12), 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadyMessageResult(c.wire.data(), c.wire.size(), c.direction, 3, 1, 8), c.result)
            << c.direction << " " << int(c.wire.size());
}

} // namespace
