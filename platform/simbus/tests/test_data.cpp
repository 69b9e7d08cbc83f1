/*
 * Tests block transfers between host memory and the camera. The host writes a request record, the
 * camera moves the data itself and then posts an 8-byte ready message with a result code and the
 * length moved. The tests compare that message with the bytes that arrived, and with later
 * commands where a transfer changes camera state.
 */
#include <gtest/gtest.h>

#include "ScriptedHost.h"

using namespace simtest;

namespace {
// The first ready quadlet packs the block's number in the low byte, its type in the next and the
// result code in the upper half: type 40, number 3 and code 0x300 give 0x03002803.
uint32_t readyQ0(const Bytes& r) { return le32(r, 0); }
}  // namespace

TEST(Data, WriteThenReadInSmallChunks) {
    Rig rig;
    rig.cam->settings().readChunk = 4;
    rig.cam->settings().writeChunk = 4;
    rig.host->claim(rig.camId);
    const Bytes data = {1, 2, 3, 4, 5};
    Bytes ready = rig.host->transfer(rig.camId, 40, 3, true, data, 5);
    ASSERT_EQ(ready.size(), 8u);
    EXPECT_EQ(readyQ0(ready), 3u | (40u << 8) | (0x300u << 16));
    EXPECT_EQ(le32(ready, 4), 5u);
    // The camera read 8 bytes (length padded) in two 4-byte reads.
    EXPECT_EQ(rig.bus->log().count("camera_read"), 2u);
    Bytes out;
    ready = rig.host->transfer(rig.camId, 40, 3, false, {}, 5, &out);
    EXPECT_EQ(readyQ0(ready), 3u | (40u << 8) | (0x300u << 16));
    EXPECT_EQ(le32(ready, 4), 5u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), data);
    // Five bytes travel as two whole 4-byte chunks, so the byte after the data is zero padding.
    EXPECT_EQ(out[5], 0);
}

TEST(Data, ReadClipsToBlockAndMissingBlockAnswersE14) {
    Rig rig;
    rig.host->claim(rig.camId);
    Bytes out;
    Bytes ready = rig.host->transfer(rig.camId, 85, 0, false, {}, 4, &out, 26);
    EXPECT_EQ(le32(ready, 4), 4u);
    EXPECT_EQ(out[0], 'C');
    ready = rig.host->transfer(rig.camId, 5, 6, false, {}, 10000, &out);
    EXPECT_EQ(le32(ready, 4), 10000u);
    EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 8), "DMQL");
    ready = rig.host->transfer(rig.camId, 6, 0, false, {}, 262144, &out);
    // Asking for more than the block holds is no error; the ready length tells how much was
    // delivered.
    EXPECT_EQ(le32(ready, 4), 65536u);
    EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 8), "ZWEK");
    ready = rig.host->transfer(rig.camId, 77, 1, false, {}, 100, &out);
    EXPECT_EQ(readyQ0(ready), 1u | (77u << 8) | (0xE14u << 16));
    EXPECT_EQ(le32(ready, 4), 0u);
}

TEST(Data, FpgaBitstreamAndBadBitstream) {
    Rig rig;
    rig.host->claim(rig.camId);
    const Bytes bits(1000, 0x5A);
    Bytes ready = rig.host->transfer(rig.camId, 2, 0, true, bits, 1000);
    EXPECT_EQ(readyQ0(ready) >> 16, 0x300u);
    EXPECT_EQ(rig.host->ask(rig.camId, {17})[24], 2);
    rig.cam->withCore([](simbus::CameraCore& k) {
        k.settings().fpgaCheck = simbus::CameraSettings::FpgaCheck::Prefix;
        k.settings().fpgaPrefix = {0xFF, 0xFF};
    });
    ready = rig.host->transfer(rig.camId, 2, 0, true, bits, 1000);
    // The data is all 0x5A and does not start with FF FF, so the check refuses it and the FPGA
    // state falls from 2 to 1.
    EXPECT_EQ(readyQ0(ready) >> 16, 0xE01u);
    EXPECT_EQ(rig.host->ask(rig.camId, {17})[24], 1);
}

TEST(Data, CommandBatchAnswersType2InResponseB) {
    Rig rig;
    rig.host->claim(rig.camId);
    // The batch is two 36-byte records, each a 4-byte header and 32 bytes of command.
    Bytes batch(72, 0);
    batch[1] = 2; batch[2] = 0x11; batch[4] = 1;        // type 2, id 0x11, version
    batch[36 + 1] = 3; batch[36 + 4] = 10;              // type 3, no answer
    const Bytes ready = rig.host->transfer(rig.camId, 3, 1, true, batch, 72);
    EXPECT_EQ(readyQ0(ready), 1u | (3u << 8) | (0x300u << 16));
    const Bytes r = rig.host->response(2);
    ASSERT_EQ(r.size(), 132u);
    EXPECT_EQ(r[2], 0x11);
    EXPECT_EQ(r[4], 1);
    EXPECT_TRUE(rig.host->response(2, 200).empty());
    // The type 3 record sends no answer, so the log is what proves that it ran.
    EXPECT_EQ(rig.bus->log().count("command", 10), 1u);
}

TEST(Data, WrongMagicAnswersE14) {
    Rig rig;
    rig.host->claim(rig.camId);
    Bytes rec(32, 0);
    // Bytes 2 and 3 hold 0x1234. The request is refused, but the reply still goes to the address
    // in bytes 16 to 23, low byte first.
    rec[1] = 9; rec[2] = 0x34; rec[3] = 0x12;
    const uint64_t readyAddr = 0x0005'0000'0000ull;
    for (int i = 0; i < 8; ++i) rec[size_t(16 + i)] = uint8_t(readyAddr >> (8 * i));
    Inbox ready;
    simbus::HostRangeSink rs;
    rs.onWrite = [&](uint16_t, uint64_t, const uint8_t* d, size_t n) { ready.push(d, n); };
    // The range must be mapped before the request is written, because the camera posts its reply
    // there.
    const int id = rig.bus->mapHostRange(rig.host->node(), readyAddr, 8, simbus::Access::Write, rs);
    rig.host->writeRecord(rig.camId, C1394_ADDR_START_DATA_REQUEST, rec);
    const Bytes w = ready.pop();
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(rdBe32(w.data()) >> 16, 0xE14u);
    rig.bus->unmapHostRange(id);
}

TEST(Data, OverlongRequestIsRefusedWithoutAllocating) {
    Rig rig;
    rig.host->claim(rig.camId);
    rig.cam->settings().maxDataLength = 1024;
    const Bytes ready = rig.host->transfer(rig.camId, 41, 0, false, {}, 4096);
    // 4096 exceeds the limit of 1024, so the request is refused outright and not clipped: the
    // ready length is 0.
    EXPECT_EQ(readyQ0(ready) >> 16, 0xE10u);
    EXPECT_EQ(le32(ready, 4), 0u);
}
