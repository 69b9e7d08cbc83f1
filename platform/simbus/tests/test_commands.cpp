/*
 * Exercises the camera's command path from the host side: claiming ownership, announcing the
 * address ranges for answers, sending commands and reading what lands in the inboxes. An answer
 * needs both a valid owner and an announced range of the right type, so a test claims the camera
 * before it expects one. Each test builds its own Rig, so ownership, settings and log counts start
 * fresh. Answers are checked both as wire quadlets and as records in the camera's byte order.
 */
#include <gtest/gtest.h>

#include "ScriptedHost.h"

using namespace simtest;
using simbus::Outcome;

TEST(Commands, VersionAnswerEchoesHeaderInResponseA) {
    Rig rig;
    rig.host->claim(rig.camId);
    // Hand-made wire bytes: flags 0x05, type 0, id 0x0123, command 1 with parameter 0x34.
    const Bytes wire = {0x01, 0x23, 0x00, 0x05, 0x00, 0x00, 0x34, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(rig.host->write(rig.camId, C1394_ADDR_START_COMMAND, wire), Outcome::Ok);
    Bytes w = rig.host->inbox[1].pop();
    // 132 bytes are the 4-byte echoed header followed by a 128-byte answer.
    ASSERT_EQ(w.size(), 132u);
    // Quadlet 0 carries the echoed header: record bytes 05 00 23 01 -> 0x01230005.
    EXPECT_EQ(rdBe32(w.data()), 0x01230005u);
    // The wire carries big-endian quadlets, so the bytes of each quadlet are reversed to get the
    // record: 00 00 34 01 becomes 01 34 00 00, the code before its parameter.
    const Bytes r = fromWire(w.data(), w.size());
    EXPECT_EQ(r[4], 1);   // code
    EXPECT_EQ(r[5], 0);   // error
    const auto& v = rig.cam->settings().appVersion;
    EXPECT_EQ(r[8], v.major);
    EXPECT_EQ(r[9], v.minor);
    EXPECT_EQ(r[12], v.day);
    EXPECT_EQ(r[13], v.month);
    EXPECT_EQ(r[14], 24);  // two-digit year
    EXPECT_EQ(r[15], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[16])), v.text);
}

TEST(Commands, UnownedOrUnannouncedCameraStaysSilent) {
    Rig rig;
    rig.host->command(rig.camId, {1});
    EXPECT_TRUE(rig.host->response(1, 200).empty());
    // With no owner the command is dropped and logged as such; it is not kept for a later claim.
    EXPECT_EQ(rig.bus->log().count("dropped"), 1u);

    // Ownership alone is not enough. Without an announced range the camera has nowhere to send the
    // answer, and this is logged as no_range instead of dropped.
    rig.host->claim(rig.camId, /*announce=*/false);
    rig.host->command(rig.camId, {1});
    EXPECT_TRUE(rig.host->response(1, 200).empty());
    EXPECT_GE(rig.bus->log().count("no_range"), 1u);

    rig.host->announceRange(rig.camId, 1, ScriptedHost::rangeAddr(1));
    EXPECT_EQ(rig.host->ask(rig.camId, {1}).size(), 128u);
}

TEST(Commands, OwnerRegisterAndRangeRelease) {
    Rig rig;
    rig.host->claim(rig.camId);
    uint8_t buf[8];
    ASSERT_EQ(rig.bus->readBlock(rig.host->node(), rig.camId, 0, C1394_ADDR_START_HOSTGUID, buf, 8), Outcome::Ok);
    // The owner GUID is stored high quadlet first, so the two big-endian reads are joined in that
    // order.
    EXPECT_EQ((uint64_t(rdBe32(buf)) << 32) | rdBe32(buf + 4), Rig::kHostGuid);
    EXPECT_EQ(rig.cam->owner(), Rig::kHostGuid);
    EXPECT_EQ(*rig.cam->announced(Rig::kHostGuid, 5), ScriptedHost::rangeAddr(5));
    // Withdrawal (bit 31 of the high quadlet) of one type.
    rig.host->announceRange(rig.camId, 5, ScriptedHost::rangeAddr(5), true);
    EXPECT_FALSE(rig.cam->announced(Rig::kHostGuid, 5));
    EXPECT_TRUE(rig.cam->announced(Rig::kHostGuid, 1));
    // The owner invalidating drops all its ranges.
    rig.host->write(rig.camId, C1394_ADDR_START_HGUID_VALID, be32(C1394_HOSTGUID_INVALID));
    EXPECT_FALSE(rig.cam->announced(Rig::kHostGuid, 1));
    // Unknown register: address error; the user block is plain memory.
    EXPECT_EQ(rig.host->write(rig.camId, 0xA000'0000'0020ull, be32(1)), Outcome::AddressError);
    ASSERT_EQ(rig.host->write(rig.camId, C1394_ADDR_START_USER_VEXILINK + 8, be32(0xCAFEBABE)), Outcome::Ok);
    ASSERT_EQ(rig.bus->readBlock(rig.host->node(), rig.camId, 0, C1394_ADDR_START_USER_VEXILINK + 8, buf, 4), Outcome::Ok);
    EXPECT_EQ(rdBe32(buf), 0xCAFEBABEu);
}

TEST(Commands, ApplicationAnswers) {
    Rig rig;
    rig.host->claim(rig.camId);
    const uint16_t c = rig.camId;
    // ask returns the 128-byte answer without its header: the code is at a[0] and the error at
    // a[1], where response has them at 4 and 5.
    Bytes a = rig.host->ask(c, {10});
    EXPECT_EQ(le16(a, 2), 4u);
    EXPECT_EQ(a[4], 3 << 3);
    a = rig.host->ask(c, {17});
    EXPECT_EQ(a[24], 0);
    EXPECT_EQ(a[25], 1);
    EXPECT_EQ(a[27], 0xFF);
    a = rig.host->ask(c, {37, 0, 86});
    EXPECT_EQ(a[4], 86);
    // The length of the block sits at offset 12; a block the camera does not have, such as 99
    // below, reports 0 there.
    EXPECT_EQ(le32(a, 12), 16u);  // size of the defect list block
    a = rig.host->ask(c, {37, 0, 99});
    EXPECT_EQ(le32(a, 12), 0u);
    a = rig.host->ask(c, {83, 12, 0, 13});
    EXPECT_EQ(a[1], 0);
    // The value is a 24-bit little-endian number: 1200 arrives as B0 04 00.
    EXPECT_EQ(a[4] | (a[5] << 8) | (a[6] << 16), 1200);
    a = rig.host->ask(c, {83, 11, 0, 13});
    EXPECT_EQ(a[1], 2);
    a = rig.host->ask(c, {11, 0, 0, 1});
    EXPECT_EQ(a[2], 0x00);  // FPGA not loaded
    a = rig.host->ask(c, {200});
    EXPECT_EQ(a[0], 200);
    EXPECT_EQ(a[1], 1);
    a = rig.host->ask(c, {241});
    EXPECT_EQ(a[1], 1);  // a loader command in the application
}

TEST(Commands, FpgaLoadByCommands) {
    Rig rig;
    rig.host->claim(rig.camId);
    const uint16_t c = rig.camId;
    Bytes bits(3000);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i * 7);
    // Runs a whole load and returns the error byte of its closing command: announce the length,
    // send the chunks as large commands, then close with 0x80. Announcing more than is sent lets a
    // test provoke a short load. The length goes low byte first, so 3000 is sent as B8 0B.
    auto load = [&](size_t announced, size_t sent) {
        EXPECT_EQ(rig.host->ask(c, {112, 0, uint8_t(announced), uint8_t(announced >> 8), 0, 0})[1], 0);
        // A 2048-byte record has 8 bytes of header, which leaves 2040 for data; 3000 bytes go out
        // as chunks of 2040 and 960.
        for (size_t off = 0; off < sent; off += 2040) {
            const size_t n = std::min<size_t>(2040, sent - off);
            Bytes rec(2048, 0);
            rec[2] = 0x42;  // fresh id
            rec[4] = 112; rec[5] = 0x40; rec[6] = uint8_t(n); rec[7] = uint8_t(n >> 8);
            std::memcpy(rec.data() + 8, bits.data() + off, n);
            rig.host->writeRecord(c, C1394_ADDR_START_LARGE_CMD, rec);
            const Bytes r = rig.host->response(1);
            EXPECT_EQ(r[2], 0x42);
            EXPECT_EQ(r[5], 0);
        }
        return rig.host->ask(c, {112, 0x80})[1];
    };
    EXPECT_EQ(load(3000, 3000), 0);
    // Byte 24 of this answer follows the FPGA state: 0 before any load, 2 after a good one, 1
    // after a failed one.
    EXPECT_EQ(rig.host->ask(c, {17})[24], 2);
    {
        // The command faults reach the large command's answer too.
        ASSERT_EQ(rig.host->ask(c, {112, 0, 4, 0, 0, 0})[1], 0);
        for (const auto kind : {simbus::Fault::Kind::CommandError, simbus::Fault::Kind::CommandWrongEcho}) {
            simbus::Fault f;
            f.kind = kind;
            f.match = 112;
            // One fault sets the error byte to 5, the other replaces the echoed code by 99; both
            // must show in the same answer.
            f.value = kind == simbus::Fault::Kind::CommandError ? 5 : 99;
            rig.cam->addFault(f);
        }
        Bytes rec(2048, 0);
        rec[2] = 0x43;
        rec[4] = 112; rec[5] = 0x40; rec[6] = 4;
        rig.host->writeRecord(c, C1394_ADDR_START_LARGE_CMD, rec);
        const Bytes r = rig.host->response(1);
        EXPECT_EQ(r[4], 99);
        EXPECT_EQ(r[5], 5);
        rig.host->ask(c, {112, 0x80});
    }
    // Only one chunk of the announced 3000 bytes is sent, so the mismatch comes out when the load
    // is closed, not at the chunk.
    EXPECT_EQ(load(3000, 2040), 3);  // short load
    EXPECT_EQ(rig.host->ask(c, {17})[24], 1);
    rig.cam->withCore([](simbus::CameraCore& k) { k.settings().supportsCommandFpgaLoad = false; });
    // With support switched off, the opening command gets error 1, the same as an unknown code.
    EXPECT_EQ(rig.host->ask(c, {112, 0, 4, 0, 0, 0})[1], 1);
}

TEST(Commands, ForeignOwnerGetsTheAnswers) {
    Rig rig;
    const uint64_t otherGuid = 0x0E4B56FFFE00BB02ull;
    const auto other = rig.bus->addForeignHost(otherGuid, rig.card);
    // A second scripted host on the same card, with its own node and GUID, so both hosts can reach
    // the one camera.
    simtest::ScriptedHost foreign(*rig.bus, rig.card, other, otherGuid);
    foreign.claim(rig.camId);
    // Our host announces its ranges but does not own the camera: answers go to the owner.
    for (int t : {1, 2, 3, 5, 4}) rig.host->announceRange(rig.camId, t, ScriptedHost::rangeAddr(t));
    rig.host->command(rig.camId, {1});
    EXPECT_TRUE(rig.host->response(1, 200).empty());
    // The command came from our host, yet its answer goes to the range of the owner, not to the
    // sender.
    EXPECT_EQ(foreign.response(1).size(), 132u);
    EXPECT_EQ(rig.cam->validFlag(), C1394_HOSTGUID_VALID);
    EXPECT_EQ(rig.cam->owner(), otherGuid);
}

TEST(Commands, CameraMessageGoesToRange3) {
    Rig rig;
    rig.host->claim(rig.camId);
    std::array<uint8_t, 128> msg{};
    msg[0] = 0x11; msg[1] = 0x22;
    rig.cam->sendMessage(msg);
    Bytes w = rig.host->inbox[3].pop();
    // A message has no echoed header in front, so it is 128 bytes long and not 132.
    ASSERT_EQ(w.size(), 128u);
    EXPECT_EQ(rdBe32(w.data()), 0x00002211u);
}

TEST(Commands, WindowsClaimOrderSplitAnnouncementAndReconnectToggle) {
    Rig rig;
    auto& h = *rig.host;
    const uint16_t c = rig.camId;
    // Here the valid flag is written before the owner GUID, and the camera must accept that order.
    h.write(c, C1394_ADDR_START_HGUID_VALID, be32(C1394_HOSTGUID_VALID));
    Bytes owner = be32(uint32_t(Rig::kHostGuid >> 32));
    const Bytes lo = be32(uint32_t(Rig::kHostGuid));
    owner.insert(owner.end(), lo.begin(), lo.end());
    ASSERT_EQ(h.write(c, C1394_ADDR_START_HOSTGUID, owner), Outcome::Ok);
    // Range 1 announced as two single-quadlet writes.
    const uint64_t r1 = ScriptedHost::rangeAddr(1);
    h.write(c, C1394_ADDR_START_HOST_ADDR, be32(uint32_t(r1)));
    // The high quadlet holds the range type from bit 16 up and address bits 32 to 47 below it.
    // Until both halves are written the address is incomplete.
    h.write(c, C1394_ADDR_START_HOST_ADDR + 4, be32((1u << 16) | uint32_t(r1 >> 32)));
    EXPECT_EQ(h.ask(c, {1}, 0).size(), 128u);
    // Types other than 1..5 are ignored.
    h.announceRange(c, 9, 0x1234);
    EXPECT_EQ(rig.bus->log().count("announce_ignored"), 1u);
    // Re-connect: invalid, valid, announce again.
    h.write(c, C1394_ADDR_START_HGUID_VALID, be32(C1394_HOSTGUID_INVALID));
    h.command(c, {1});
    EXPECT_TRUE(h.response(1, 200).empty());
    h.write(c, C1394_ADDR_START_HGUID_VALID, be32(C1394_HOSTGUID_VALID));
    // Setting the flag valid again does not bring back the old ranges, since invalidating dropped
    // them; the host has to announce anew.
    h.announceRange(c, 1, r1);
    EXPECT_EQ(h.ask(c, {1}).size(), 128u);
    // A type 3 command gets no answer.
    h.command(c, {1}, 0, 3);
    EXPECT_TRUE(h.response(1, 200).empty());
    // The three are the two answered asks and the type 3 command, which ran although it got no
    // answer.
    EXPECT_EQ(rig.bus->log().count("command", 1), 3u);  // the one sent while invalid was dropped unrun
    EXPECT_EQ(rig.bus->log().count("dropped"), 1u);
}

TEST(Commands, ACoolerCommandSwitchesCoolingAndAnswersItsQuery) {
    Rig rig;
    rig.cam->withCore([](simbus::CameraCore& core) { core.settings().coolerCommand = 0x60; });
    rig.host->claim(rig.camId);
    const uint16_t c = rig.camId;
    const auto cooling = [&] { return rig.cam->withCore([](simbus::CameraCore& core) { return core.cooling(); }); };
    // Parameter 63 is the query: it succeeds and leaves cooling as it was.
    EXPECT_EQ(rig.host->ask(c, {0x60, 63})[1], 0);
    EXPECT_FALSE(cooling());
    EXPECT_EQ(rig.host->ask(c, {0x60, 1})[1], 0);
    EXPECT_TRUE(cooling());
    // A parameter the cooler command does not take gets error 2, and cooling stays on.
    EXPECT_EQ(rig.host->ask(c, {0x60, 7})[1], 2);
    EXPECT_TRUE(cooling());
    EXPECT_EQ(rig.host->ask(c, {0x60, 0})[1], 0);
    EXPECT_FALSE(cooling());
    EXPECT_EQ(rig.bus->log().count("cooler", 1), 1u);
    // Without the setting the code is an unknown command.
    Rig plain;
    plain.host->claim(plain.camId);
    EXPECT_EQ(plain.host->ask(plain.camId, {0x60, 1})[1], 1);
}
