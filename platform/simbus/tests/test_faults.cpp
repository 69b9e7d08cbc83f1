/*
 * Drives a simulated camera through a scripted host and checks how injected faults look from the
 * host's side. A step arms a Fault on the camera or an AsyncFault on the bus, sends a request that
 * matches it, then reads the effect from the answer, an inbox, the bus log or the captured
 * packets. The camera answers only the host that has claimed it, and a rule must be armed before
 * the request it should hit. A rule built by rule() is used up by one match unless its count is
 * changed, so later steps in a test start from normal behaviour.
 */
#include <gtest/gtest.h>

#include "ScriptedHost.h"

using namespace simtest;
using simbus::Fault;
using simbus::Outcome;
using K = simbus::Fault::Kind;

namespace {
// What match is compared with depends on the kind: the first byte of a command or frame request,
// the code of a data transfer, or the index of a frame in the stream. Where narrows a rule
// further, for example to one packet of a frame. Fields not set here (skip, count, value2, blob)
// keep the defaults of Fault.
Fault rule(K kind, int64_t match, int64_t value = 0, int64_t where = -1) {
    Fault f;
    f.kind = kind;
    f.match = match;
    f.value = value;
    f.where = where;
    return f;
}
}  // namespace

TEST(Faults, CommandRules) {
    Rig rig;
    rig.host->claim(rig.camId);
    const uint16_t c = rig.camId;
    // Byte 0 of an answer echoes the command and byte 1 is its status, so the rule's 6 shows up at
    // index 1. The second, identical ask gets 0 because the rule is already spent.
    rig.cam->addFault(rule(K::CommandError, 1, 6));
    EXPECT_EQ(rig.host->ask(c, {1})[1], 6);
    EXPECT_EQ(rig.host->ask(c, {1})[1], 0);  // count 1
    rig.cam->addFault(rule(K::CommandWrongEcho, 17, 99));
    EXPECT_EQ(rig.host->ask(c, {17})[0], 99);
    rig.cam->addFault(rule(K::CommandWrongId, 1, 5));
    // The raw response carries the id at bytes 2 and 3. The command goes out with 0x100 and comes
    // back as 0x105, so the rule's 5 is an offset to the id and not the id itself.
    rig.host->command(c, {1}, 0x100);
    EXPECT_EQ(le16(rig.host->response(1), 2), 0x105u);
    rig.cam->addFault(rule(K::CommandWrongRange, 1, 2));
    rig.host->command(c, {1});
    // The answer turns up in range 2 instead of range 1. It is 132 bytes long there, four more
    // than the 128 that ask returns.
    EXPECT_EQ(rig.host->response(2).size(), 132u);
    rig.cam->addFault(rule(K::CommandNoAnswer, 1));
    rig.host->command(c, {1});
    EXPECT_TRUE(rig.host->response(1, 200).empty());
    rig.cam->addFault(rule(K::ResponseLength, 1, 131));
    rig.host->command(c, {1});
    EXPECT_EQ(rig.host->inbox[1].pop().size(), 131u);
    {
        // The inner block ends the guard's lifetime right after this step. The delay is measured
        // on the SimClock, the clock the rule's 300 ms refer to, so wall time must not be used for
        // the comparison.
        ScaleGuard scale(10.0);
        rig.cam->addFault(rule(K::CommandDelay, 1, 300));
        const uint64_t t0 = simbus::SimClock::process().nowMs();
        EXPECT_EQ(rig.host->ask(c, {1}).size(), 128u);
        EXPECT_GE(simbus::SimClock::process().nowMs() - t0, 300u);
    }
    // Here the write of the command itself fails, so command returns Timeout. With CommandNoAnswer
    // above, only the response is missing.
    rig.cam->addFault(rule(K::CommandTransportTimeout, 240));
    EXPECT_EQ(rig.host->command(c, {240}), Outcome::Timeout);
    // One log entry per rule that fired: error, echo, id, range, no answer, length, delay and
    // timeout make eight. A step added above this line changes the number.
    EXPECT_EQ(rig.bus->log().count("fault"), 8u);
    // skip and "always"
    Fault f = rule(K::CommandError, 10, 4);
    // The first matching command passes and uses up the skip; a count of -1 then keeps the rule
    // armed for good. Three asks therefore give 0, 4, 4.
    f.skip = 1;
    f.count = -1;
    rig.cam->addFault(f);
    EXPECT_EQ(rig.host->ask(c, {10})[1], 0);
    EXPECT_EQ(rig.host->ask(c, {10})[1], 4);
    EXPECT_EQ(rig.host->ask(c, {10})[1], 4);
}

TEST(Faults, FrameRequestAndDataRules) {
    Rig rig;
    rig.host->claim(rig.camId);
    const uint16_t c = rig.camId;
    // Frame requests carry their action in byte 0, which the rule matches, and their answers carry
    // the status in byte 3, one field later than the commands' byte 1.
    rig.cam->addFault(rule(K::FrameSuccess, 0, 6));
    EXPECT_EQ(rig.host->frameAsk(c, request48({0, 1, 0, 0, 0}))[3], 6);
    rig.cam->addFault(rule(K::FrameWrongAction, 15, 0xFF));
    EXPECT_EQ(rig.host->frameAsk(c, request48({15}))[0], 0xFF);
    rig.cam->addFault(rule(K::FrameNoAnswer, 10));
    rig.host->frameRequest(c, request48({10}));
    EXPECT_TRUE(rig.host->frameAnswer(200).empty());
    rig.cam->addFault(rule(K::FrameAnswerLength, 13, 193));
    rig.host->frameRequest(c, {13, 0, 0, 0x11});
    EXPECT_EQ(rig.host->inbox[5].pop().size(), 193u);
    rig.cam->addFault(rule(K::FrameDelay, 13, 1));
    EXPECT_FALSE(rig.host->frameAsk(c, {13, 0, 0, 0x11}).empty());

    rig.cam->addFault(rule(K::DataReadyCode, 85, 0xE03));
    Bytes r = rig.host->transfer(c, 85, 0, false, {}, 4);
    // The first quadlet of a transfer result packs three fields: the ready code in bits 16-31, the
    // transfer's code in bits 8-15 and the set in bits 0-7. The second quadlet is the length. The
    // next rules falsify them one at a time: code 85 becomes 86, set 0 becomes 1 and length 4
    // becomes 3.
    EXPECT_EQ(le32(r, 0) >> 16, 0xE03u);
    rig.cam->addFault(rule(K::DataWrongId, 85));
    r = rig.host->transfer(c, 85, 0, false, {}, 4);
    EXPECT_EQ((le32(r, 0) >> 8) & 0xFF, 86u);
    rig.cam->addFault(rule(K::DataWrongSet, 85));
    r = rig.host->transfer(c, 85, 0, false, {}, 4);
    EXPECT_EQ(le32(r, 0) & 0xFF, 1u);
    rig.cam->addFault(rule(K::DataReadyLength, 85, 3));
    r = rig.host->transfer(c, 85, 0, false, {}, 4);
    EXPECT_EQ(le32(r, 4), 3u);
    rig.cam->addFault(rule(K::DataNeverReady, 85));
    EXPECT_TRUE(rig.host->transfer(c, 85, 0, false, {}, 4, nullptr, 0, 200).empty());
    rig.cam->addFault(rule(K::DataDelay, 85, 1));
    EXPECT_FALSE(rig.host->transfer(c, 85, 0, false, {}, 4).empty());

    // A match of -1 is not tied to a particular code; the rule takes effect on this transfer with
    // code 2.
    rig.cam->addFault(rule(K::FpgaBadBitstream, -1));
    r = rig.host->transfer(c, 2, 0, true, Bytes(64, 1), 64);
    EXPECT_EQ(le32(r, 0) >> 16, 0xE01u);
    rig.cam->addFault(rule(K::FpgaFinishError, 112, 0));
    rig.host->ask(c, {112, 0, 0, 0, 0, 0});
    // The rule leaves the first 112 command alone as a target and shows in the one with 0x80. The
    // status 3 does not come from the rule, whose value is 0.
    EXPECT_EQ(rig.host->ask(c, {112, 0x80})[1], 3);
    EXPECT_EQ(rig.host->ask(c, {17})[24], 1);
}

TEST(Faults, AnswerBytesRules) {
    Rig rig;
    rig.host->claim(rig.camId);
    const uint16_t c = rig.camId;
    Fault f = rule(K::CommandAnswerBytes, 37);
    f.blob = {37, 0, 0, 0, 9};
    rig.cam->addFault(f);
    Bytes a = rig.host->ask(c, {37});
    ASSERT_EQ(a.size(), 128u);
    EXPECT_EQ(a[4], 9);
    EXPECT_EQ(a[5], 0);  // zero-padded
    // An empty blob still counts as an answer of its own: the host gets the full 128 bytes, and
    // even the echo in byte 0 is zero instead of 37.
    f.blob.clear();  // an empty answer: all zero
    rig.cam->addFault(f);
    a = rig.host->ask(c, {37});
    ASSERT_EQ(a.size(), 128u);
    EXPECT_EQ(a[0], 0);
    // A frame answer of 7 bytes, written as it stands (quadlet order on the wire).
    f = rule(K::FrameAnswerBytes, 13);
    f.blob = {13, 200, 0, 0, 0xAB, 0xCD, 0xEF};
    rig.cam->addFault(f);
    rig.host->frameRequest(c, {13, 0, 0, 0x11});
    const Bytes w = rig.host->inbox[5].pop();
    ASSERT_EQ(w.size(), 7u);
    // Each group of four bytes is reversed on the wire, so byte i lands at i ^ 3: 13 moves from 0
    // to 3, 200 from 1 to 2 and 0xCD from 5 to 6. 0xAB would belong at 7, which is past the end of
    // this 7-byte answer.
    EXPECT_EQ(w[3], 13);
    EXPECT_EQ(w[2], 200);
    EXPECT_EQ(w[6], 0xCD);
}

TEST(Faults, FrameAndIsoRules) {
    Rig rig(simbus::testModel(32, 16, 12, 1));
    // The frame is a 128-byte header plus 32 * 16 samples of two bytes, 1152 bytes in all. That is
    // 4.5 packets of 256, and the last one is filled up.
    rig.cam->settings().packetSize = 256;  // (128 + 1024) bytes: 5 packets
    rig.host->claim(rig.camId);
    const uint16_t c = rig.camId;
    const Bytes open = rig.host->frameAsk(c, request48({0, 1, 0, 0, 0}));
    const uint32_t packets = le32(open, 8) & 0xFFFFFF;
    ASSERT_EQ(packets, 5u);
    IsoCapture cap;
    rig.host->listen(open[4], cap);
    // For the stream rules, match is the frame index counted from the start and where is the
    // packet within the frame. All of them have to be armed before the start request, since the
    // ten frames run without further requests.
    rig.cam->addFault(rule(K::IsoDrop, 0, 0, 2));
    Fault user = rule(K::FrameStatusValue, 0, 254);
    user.value2 = 9;
    rig.cam->addFault(user);
    rig.cam->addFault(rule(K::IsoDuplicate, 1, 0, 0));
    rig.cam->addFault(rule(K::IsoCorruptHeader, 2, 0x12345678, 4));
    rig.cam->addFault(rule(K::IsoStall, 3, 5, 1));
    rig.cam->addFault(rule(K::FrameStatusBefore, 4, 0, 3));
    rig.cam->addFault(rule(K::FrameStatusDelay, 5, 5));
    rig.cam->addFault(rule(K::FrameStatusMissing, 6));
    rig.cam->addFault(rule(K::FrameStatusLength, 7, 9));
    // With where left at -1, the value replaces header word 0.
    rig.cam->addFault(rule(K::HeaderWord, 8, 0x1234));
    Fault jpeg = rule(K::FrameBlob, 9);
    jpeg.blob = {0xFF, 0xD8, 0xFF, 0xE0};
    rig.cam->addFault(jpeg);
    EXPECT_EQ(rig.host->frameAsk(c, request48({1, 0, 10, 0x02}))[3], 0);
    std::vector<Bytes> statuses;
    // Ten frames give nine statuses because frame 6 sends none. From there on the index is one
    // behind the frame number: statuses[6] belongs to frame 7.
    for (int i = 0; i < 9; ++i) statuses.push_back(rig.host->inbox[4].pop());
    ASSERT_TRUE(rig.cam->waitIdle());
    EXPECT_EQ(rig.host->inbox[4].size(), 0u);  // frame 6 has none
    // The rule's value 254 appears in byte 2 and its value2 9 in byte 7. The other bytes are those
    // of a normal status.
    EXPECT_EQ(fromWire(statuses[0].data(), 8), (Bytes{1, 4, 254, 0, 0, 1, 0, 9}));
    EXPECT_EQ(statuses[6].size(), 9u);  // frame 7 (frame 6 sent none)

    // Packets per frame from the log: frame 0 lacks packet 2, frame 1 has packet 0 twice.
    std::vector<std::vector<int64_t>> perFrame(10);
    long status4 = -1, packet3of4 = -1;
    const auto log = rig.bus->log().entries();
    for (size_t i = 0; i < log.size(); ++i) {
        const auto& e = log[i];
        if (e.kind == "iso") {
            perFrame[e.address].push_back(e.code);
            if (e.address == 4 && e.code == 3) packet3of4 = long(i);
        }
        if (e.kind == "camera_write" && e.address == ScriptedHost::rangeAddr(4) && status4 < 0) {
            size_t frames = 0;
            for (size_t j = 0; j < i; ++j) frames += log[j].kind == "iso" && log[j].code == 0;
            if (frames == 5) status4 = long(i);  // the status written during frame 4 (index 4)
        }
    }
    EXPECT_EQ(perFrame[0], (std::vector<int64_t>{0, 1, 3, 4}));
    EXPECT_EQ(perFrame[1], (std::vector<int64_t>{0, 0, 1, 2, 3, 4}));
    EXPECT_GT(status4, 0);
    EXPECT_LT(status4, packet3of4);
    std::lock_guard l(cap.m);
    // Ten frames of five packets, less the one dropped in frame 0, plus the one repeated in frame
    // 1.
    ASSERT_EQ(cap.headers.size(), 50u);
    // Frame 2 packet 4: 4 + 6 + 5 = 15th packet.
    EXPECT_EQ(cap.headers[14], 0x12345678u);
    // Frame 8 starts at packet 4 + 6 + 5 * 6 = 40: its header word 0 was replaced.
    EXPECT_EQ(cap.payload[40 * 256] | (cap.payload[40 * 256 + 1] << 8), 0x1234);
    // Frame 9 starts at packet 40 + 5. The blob takes the place of the whole frame, header
    // included, and the bytes after its four are zero, while the frame still fills its five
    // packets.
    EXPECT_EQ(cap.payload[45 * 256], 0xFF);
    EXPECT_EQ(cap.payload[45 * 256 + 1], 0xD8);
    EXPECT_EQ(cap.payload[45 * 256 + 4], 0);
}

TEST(Faults, BusRules) {
    Rig rig;
    rig.host->claim(rig.camId);
    const uint16_t c = rig.camId;
    // Stale generation, then a bus reset keeps the ownership.
    const uint32_t gen = rig.bus->generation(rig.card);
    rig.bus->busReset(rig.card);
    EXPECT_EQ(rig.bus->generation(rig.card), gen + 1);
    // The write is stamped with the generation read before the reset, so it is refused with
    // BusReset. The ask after it works without a new claim.
    EXPECT_EQ(rig.host->write(c, C1394_ADDR_START_HGUID_VALID, be32(C1394_HOSTGUID_VALID), gen), Outcome::BusReset);
    EXPECT_EQ(rig.host->ask(c, {1}).size(), 128u);
    // Renumbering moves the node IDs; the answers still reach the announcing host.
    rig.bus->busReset(rig.card, true);
    // The GUID stays the same across a renumbering while the node ID does not, so the ID has to be
    // looked up again before the next request.
    const uint16_t c2 = rig.bus->nodeIdOfGuid(rig.card, rig.cam->guid());
    EXPECT_NE(c2, c);
    EXPECT_EQ(rig.host->ask(c2, {1}).size(), 128u);
    // Ownership lost on reset (option).
    rig.bus->setResetKeepsOwnership(false);
    rig.bus->busReset(rig.card);
    rig.host->command(c2, {1});
    EXPECT_TRUE(rig.host->response(1, 200).empty());
    // The option is switched back before the new claim, so that later resets would not drop the
    // ownership again.
    rig.bus->setResetKeepsOwnership(true);
    rig.host->claim(c2);
    // Async faults.
    simbus::AsyncFault af;
    af.direction = simbus::AsyncFault::Write;
    af.address = C1394_ADDR_START_COMMAND;
    af.outcome = Outcome::Timeout;
    // An async fault is selected by direction and start address and is spent by one access: of the
    // two equal reads below, the first fails and the second succeeds.
    rig.bus->addAsyncFault(af);
    EXPECT_EQ(rig.host->command(c2, {1}), Outcome::Timeout);
    af.outcome = Outcome::AddressError;
    af.direction = simbus::AsyncFault::Read;
    af.address = C1394_ADDR_START_HOSTGUID;
    rig.bus->addAsyncFault(af);
    uint8_t buf[8];
    EXPECT_EQ(rig.bus->readBlock(rig.host->node(), c2, 0, C1394_ADDR_START_HOSTGUID, buf, 8), Outcome::AddressError);
    EXPECT_EQ(rig.bus->readBlock(rig.host->node(), c2, 0, C1394_ADDR_START_HOSTGUID, buf, 8), Outcome::Ok);
    // Skipped delivery and a write from a foreign node.
    rig.bus->skipRange(rig.host->rangeId(1), 1);
    rig.host->command(c2, {1});
    EXPECT_TRUE(rig.host->response(1, 200).empty());
    // The camera did write its response, but the delivery was skipped. The host sees that only
    // through its skip counter, not through the inbox.
    EXPECT_EQ(rig.host->skipped[1], 1);
    EXPECT_EQ(rig.bus->injectHostWrite(rig.host->rangeId(1), 0xFFC5, 0, Bytes(132, 0)), Outcome::Ok);
    EXPECT_EQ(rig.host->inbox[1].pop().size(), 132u);
    // Unplug: GONE, the camera's state is lost; plug: back with a new generation.
    rig.bus->unplug(*rig.cam);
    EXPECT_EQ(rig.host->command(c2, {1}), Outcome::Gone);
    // The node entry stays in the list after the unplug and is only marked as absent.
    EXPECT_FALSE(rig.bus->nodes(rig.card)[1].present);
    rig.bus->plug(*rig.cam, rig.card);
    const uint16_t c3 = rig.bus->nodeIdOfGuid(rig.card, rig.cam->guid());
    EXPECT_EQ(rig.cam->owner(), 0u);
    rig.host->claim(c3);
    EXPECT_EQ(rig.host->ask(c3, {1}).size(), 128u);
}

TEST(Faults, BusResetStopsStreamingOrNot) {
    for (bool stops : {true, false}) {
        Rig rig;
        rig.bus->log().setLogIso(false);
        rig.bus->setResetStopsStreaming(stops);
        rig.host->claim(rig.camId);
        const Bytes open = rig.host->frameAsk(rig.camId, request48({0, 1, 0, 0, 0}));
        rig.host->frameAsk(rig.camId, request48({1, 0, 0, 0x12}));
        // Waiting for one status proves that frames are flowing before the reset comes.
        ASSERT_EQ(rig.host->frameStatus().size(), 8u);
        rig.bus->busReset(rig.card);
        const bool streaming = rig.cam->withCore([](simbus::CameraCore& k) { return k.streaming(); });
        EXPECT_EQ(streaming, !stops);
        if (!stops) {
            // The stream that survived the reset has no frame limit, so it must be aborted before
            // waitIdle can succeed.
            EXPECT_EQ(rig.host->frameAsk(rig.camId, request48({10}))[3], 0);
        }
        EXPECT_TRUE(rig.cam->waitIdle());
    }
}

TEST(Faults, PacedDeliveryAndLoaderRules) {
    ScaleGuard scale(20.0);
    Rig rig;
    rig.bus->setPacing(simbus::Pacing::Paced);
    rig.cam->settings().packetSize = 1024;
    rig.host->claim(rig.camId);
    const Bytes open = rig.host->frameAsk(rig.camId, request48({0, 1, 0, 0, 0}));
    const uint32_t packets = le32(open, 8) & 0xFFFFFF;
    const uint64_t t0 = simbus::SimClock::process().nowUs();
    rig.host->frameAsk(rig.camId, request48({1, 0, 1, 0x02}));
    ASSERT_EQ(rig.host->frameStatus().size(), 8u);
    // Paced delivery sends one packet per 125 us bus cycle. N packets have N - 1 gaps between
    // them, so 3 packets take at least 250 us.
    EXPECT_GE(simbus::SimClock::process().nowUs() - t0, uint64_t(packets - 1) * 125);

    // Loader faults on a camera in its loader.
    Rig lr(simbus::testModel(8, 8), simbus::Personality::Bootloader);
    lr.host->claim(lr.camId);
    lr.cam->addFault(rule(K::LoaderTextWithout1394, 225));
    Bytes v = lr.host->ask(lr.camId, {225});
    EXPECT_EQ(std::string(v.begin() + 12, v.begin() + 16), "0000");
    v = lr.host->ask(lr.camId, {225});
    EXPECT_EQ(std::string(v.begin() + 12, v.begin() + 16), "1394");
    lr.host->ask(lr.camId, {240});
    lr.host->ask(lr.camId, {243, 0, 0xAA});
    // With where set to 2 the first write still succeeds and the second one returns the rule's 7.
    lr.cam->addFault(rule(K::FlashWriteError, 241, 7, 2));
    EXPECT_EQ(lr.host->ask(lr.camId, {241, 1, 0, 0, 0, 0, 0x11})[1], 0);
    EXPECT_EQ(lr.host->ask(lr.camId, {241, 1, 1, 0, 0, 0, 0x22})[1], 7);
    lr.host->ask(lr.camId, {243, 0, 0xEE});
    lr.cam->addFault(rule(K::ValidateRefused, 242));
    EXPECT_EQ(lr.host->ask(lr.camId, {242, 1})[1], 2);
    EXPECT_EQ(lr.host->ask(lr.camId, {242, 1})[1], 0);
    // The reboot returns late: absent for the configured time.
    lr.cam->withCore([](simbus::CameraCore& k) { k.settings().rebootAbsentMs = 2000; });
    EXPECT_EQ(lr.host->ask(lr.camId, {250})[1], 0);
    simbus::SimClock::process().sleepMs(500);
    EXPECT_EQ(lr.bus->nodeIdOfGuid(lr.card, lr.cam->guid()), 0xFFFF);
    // Together with the 500 ms above, 3000 ms have passed, more than the 2000 ms of absence. The
    // camera is then back on the bus and runs as Application instead of Bootloader.
    simbus::SimClock::process().sleepMs(2500);
    EXPECT_NE(lr.bus->nodeIdOfGuid(lr.card, lr.cam->guid()), 0xFFFF);
    EXPECT_EQ(lr.cam->personality(), simbus::Personality::Application);
}
