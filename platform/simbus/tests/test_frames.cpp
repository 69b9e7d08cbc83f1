/*
 * Plays the host's side of a frame session against the simulated camera: set features, open,
 * listen on the returned channel, start, then collect statuses and packets. Requests and answers
 * are byte records whose first byte is the action and, in answers, whose fourth byte is the
 * status. The open answer fixes the channel and the packets per frame, which the tests use to cut
 * the captured payload into frames. Listening has to begin before the start request, or the first
 * packets are missed. Captured data is read under the capture's lock or after the camera has gone
 * idle.
 */
#include <gtest/gtest.h>

#include "ScriptedHost.h"

using namespace simtest;

namespace {

// Each feature takes four bytes: the value's low and high byte, a zero and the id. Only 16 bits of
// a value are sent, so a larger one must be split over two features by the caller, as the exposure
// 0x12345 is below (0x2345 in 0x30 and 1 in 0x31). Byte 1 is the length in bytes, not the number
// of features.
Bytes setFeatures(uint8_t type, uint8_t mode, std::vector<std::pair<uint8_t, uint32_t>> f) {
    Bytes r = {12, uint8_t(4 * f.size()), type, mode};
    for (auto [id, v] : f) {
        r.push_back(uint8_t(v)); r.push_back(uint8_t(v >> 8)); r.push_back(0); r.push_back(id);
    }
    return r;
}

// Byte 1 is the number of ids here, while setFeatures puts a byte count in the same place.
Bytes valueInquiry(uint8_t sub, uint8_t type, std::vector<uint8_t> ids) {
    Bytes r = {13, uint8_t(ids.size()), type, sub};
    for (uint8_t id : ids) r.push_back(id);
    return r;
}

// Joins an 18-bit value from two header words: the low 8 bits from word n and the upper 10 from
// word n + 1.
uint32_t P(const Bytes& f, size_t n) { return ((word(f, n + 1) & 0x3FF) << 8) + (word(f, n) & 0xFF); }
// Joins a 24-bit value from the low bytes of three words, lowest first: 0x45, 0x23, 0x01 give
// 0x12345.
uint32_t T(const Bytes& f, size_t n) {
    return ((word(f, n + 2) & 0xFF) << 16) + ((word(f, n + 1) & 0xFF) << 8) + (word(f, n) & 0xFF);
}

}  // namespace

TEST(Frames, FeatureStoreAndInquiries) {
    Rig rig;
    rig.host->claim(rig.camId);
    const uint16_t c = rig.camId;
    // Exposure 2000, an x start above its maximum (clamped), an unknown id (ignored).
    Bytes a = rig.host->frameAsk(c, setFeatures(3, 0, {{0x30, 2000}, {0x40, 500}, {0xEE, 1}}));
    ASSERT_GE(a.size(), 4u);
    EXPECT_EQ(a[0], 12);
    // The status is 0 although one value was clamped and one id unknown. A host learns of a
    // clamped value only by reading it back, as the inquiry below does.
    EXPECT_EQ(a[3], 0);
    // Value inquiry padded to 4 with zero ids (answered as feature 0).
    a = rig.host->frameAsk(c, valueInquiry(0, 3, {0x30, 0x40, 0, 0}));
    // Four entries of four bytes, laid out as in setFeatures. Entry k has its value at 4 + 4k and
    // its id at 7 + 4k, which is where the indices below come from.
    ASSERT_EQ(a[1], 16);
    EXPECT_EQ(le16(a, 4), 2000u);
    EXPECT_EQ(a[7], 0x30);
    EXPECT_EQ(le16(a, 8), 64u);  // clamped to the width
    EXPECT_EQ(a[15], 0x00);
    EXPECT_EQ(le16(a, 12), 0x0100u);
    a = rig.host->frameAsk(c, valueInquiry(2, 0, {0x30}));
    EXPECT_EQ(le16(a, 4), 0xFFFFu);
    // Interim values wait for a configure.
    rig.host->frameAsk(c, setFeatures(3, 1, {{0x30, 3000}}));
    EXPECT_EQ(le16(rig.host->frameAsk(c, valueInquiry(0, 3, {0x30})), 4), 2000u);
    // Mode 1 only parks the values. A mode 0 request applies them, even when it brings no features
    // of its own.
    rig.host->frameAsk(c, setFeatures(3, 0, {}));
    EXPECT_EQ(le16(rig.host->frameAsk(c, valueInquiry(0, 3, {0x30})), 4), 3000u);
    // Sub-action lists and counts.
    a = rig.host->frameAsk(c, {13, 0, 0, 0x11});
    EXPECT_EQ(a[4], 0x0A);
    a = rig.host->frameAsk(c, {13, 0, 0, 0x10});
    EXPECT_EQ(Bytes(a.begin() + 1, a.begin() + 2), Bytes{3});
    EXPECT_EQ(Bytes(a.begin() + 4, a.begin() + 7), (Bytes{0, 1, 0}));
    a = rig.host->frameAsk(c, {13, 0, 0, 0x0A});
    const size_t n = rig.cam->withCore([](simbus::CameraCore& k) { return k.features().size(); });
    EXPECT_EQ(le16(a, 4), n);
    // The list comes in blocks of up to 47 entries, and the sum rounds up: 47 features need one
    // block, 48 need two.
    EXPECT_EQ(le16(a, 6), (n + 46) / 47);
    a = rig.host->frameAsk(c, {13, 0, 0, 0x0B});
    EXPECT_EQ(a[1], 4 * std::min<size_t>(n, 47));
    EXPECT_EQ(le16(a, 4), n);  // first entry's value: the count
    EXPECT_EQ(a[7], 0x00);
    EXPECT_EQ(a[11], 0x01);
    // Too many features or a frame type above 39.
    EXPECT_EQ(rig.host->frameAsk(c, {12, 48, 0, 0})[3], 2);
    // Two different refusals: status 2 for a known action with values out of range, status 1 below
    // for an action the camera does not know.
    EXPECT_EQ(rig.host->frameAsk(c, setFeatures(40, 0, {{0x30, 1}}))[3], 2);
    EXPECT_EQ(rig.host->frameAsk(c, {99})[3], 1);
}

TEST(Frames, OpenStartStreamsPacketsThenStatus) {
    Rig rig;
    rig.cam->settings().packetSize = 1024;
    rig.cam->settings().sensor.source = simbus::PixelSource::Ramp;
    rig.host->claim(rig.camId);
    const uint16_t c = rig.camId;
    // Region 8..40 x 4..36 and exposure 0x12345 on frame type 2.
    rig.host->frameAsk(c, setFeatures(2, 0, {{0x40, 8}, {0x41, 40}, {0x42, 4}, {0x43, 36}, {0x30, 0x2345}, {0x31, 1}}));
    // Byte 1 is the number of frame types and the types follow from byte 4, here just type 2.
    Bytes a = rig.host->frameAsk(c, request48({0, 1, 0, 0, 2}));
    ASSERT_EQ(a.size(), 8u + 4u);
    EXPECT_EQ(a[3], 0);
    const int channel = a[4];
    EXPECT_EQ(a[5], 2);
    EXPECT_EQ(le16(a, 6), 1024u);
    const size_t frameBytes = 128 + 32 * 32 * 2;
    // Rounds up to whole packets: 128 + 2048 = 2176 bytes need 3 packets of 1024, and 896 bytes of
    // the last one are padding.
    const size_t packets = (frameBytes + 1023) / 1024;
    EXPECT_EQ(le32(a, 8), (1u << 24) | packets);

    IsoCapture cap;
    rig.host->listen(channel, cap);
    a = rig.host->frameAsk(c, request48({1, 0, 2, 0x02}));
    EXPECT_EQ(a[3], 0);
    for (int f = 0; f < 2; ++f) {
        const Bytes st = rig.host->frameStatus();
        ASSERT_EQ(st.size(), 8u);
        // Byte 2 is 5 for a completed frame and byte 4 names the frame type.
        EXPECT_EQ(st, (Bytes{1, 4, 5, 0, 2, 1, 0, 0}));
    }
    ASSERT_TRUE(rig.cam->waitIdle());
    EXPECT_TRUE(rig.host->frameStatus(100).empty());
    ASSERT_EQ(cap.packets, 2 * packets);
    for (uint32_t h : cap.headers) {
        // The header is that of a 1394 isochronous packet: data length in the upper 16 bits, then
        // 2 bits of tag, 6 bits of channel and the transaction code 0xA.
        EXPECT_EQ(h >> 16, 1024u);
        EXPECT_EQ((h >> 14) & 3, 1u);
        EXPECT_EQ(int((h >> 8) & 0x3F), channel);
        EXPECT_EQ((h >> 4) & 0xF, 0xAu);
    }
    // Each frame's status follows its last packet.
    const auto log = rig.bus->log().entries();
    size_t isoSeen = 0;
    for (const auto& e : log) {
        if (e.kind == "iso") ++isoSeen;
        if (e.kind == "camera_write" && e.address == ScriptedHost::rangeAddr(4)) {
            // With 3 packets per frame, the statuses must find 3 and 6 packets logged before them.
            // A status sent early would leave a remainder.
            EXPECT_EQ(isoSeen % packets, 0u);
        }
    }
    // Header: version 12, 64 words, exposure and region as set; then the ramp.
    const Bytes f1(cap.payload.begin(), cap.payload.begin() + long(packets * 1024));
    EXPECT_EQ(word(f1, 0), 0xFFFFu);
    EXPECT_EQ(word(f1, 1) & 0xFF, 12u);
    EXPECT_EQ(word(f1, 2), 64u);
    EXPECT_EQ(T(f1, 16), 0x12345u);
    EXPECT_EQ(P(f1, 12), 8u);
    EXPECT_EQ(P(f1, 8), 4u);
    // The region's end is stored so that end minus start is the size: 40 - 8 = 32 columns.
    EXPECT_EQ(P(f1, 14) - P(f1, 12), 32u);
    EXPECT_EQ(P(f1, 10) - P(f1, 8), 32u);
    EXPECT_EQ(P(f1, 6), 0u);  // frame counter
    const Bytes f2(cap.payload.begin() + long(packets * 1024), cap.payload.end());
    EXPECT_EQ(P(f2, 6), 1u);
    EXPECT_EQ(word(f1, 64), (8u + 4u + 0u));       // ramp at (8, 4), frame 0
    // The samples follow the 64 header words, 32 to a row, so sample 33 is the second of the
    // second row. The ramp's value is x + y + frame, here 15.
    EXPECT_EQ(word(f2, 64 + 33), (9u + 5u + 1u));  // (9, 5), frame 1
    EXPECT_EQ(f1[frameBytes], 0);                  // zero padding to whole packets

    // Abort when idle: 33; close: 0, and a close with nothing open: 0.
    EXPECT_EQ(rig.host->frameAsk(c, request48({10}))[3], 33);
    EXPECT_EQ(rig.host->frameAsk(c, request48({15}))[3], 0);
    EXPECT_EQ(rig.host->frameAsk(c, request48({15}))[3], 0);
    EXPECT_EQ(rig.host->frameAsk(c, request48({1, 0, 1, 0x02}))[3], 1);  // start without open
}

TEST(Frames, EndlessStreamingAbortAndFeatureChangeKeepsPacketCount) {
    Rig rig;
    // The stream runs until it is aborted, so packets are kept out of the log here and payload out
    // of the capture below.
    rig.bus->log().setLogIso(false);
    rig.cam->settings().packetSize = 1024;
    rig.host->claim(rig.camId);
    const uint16_t c = rig.camId;
    Bytes a = rig.host->frameAsk(c, request48({0, 2, 0, 0, 0, 1}));
    // Four bytes of fixed fields plus four for each of the two opened types.
    ASSERT_EQ(a[1], 12);
    const uint32_t packets = le32(a, 8) & 0xFFFFFF;
    IsoCapture cap;
    cap.keepPayload = false;
    rig.host->listen(a[4], cap);
    // Shrinking the window while open must not change the packets per frame.
    rig.host->frameAsk(c, setFeatures(0, 0, {{0x41, 16}}));
    // The 0x10 flag makes the stream endless: one round of the two types would end after two
    // frames, but six statuses arrive, with types 0 and 1 in turn.
    a = rig.host->frameAsk(c, request48({1, 2, 1, 0x02 | 0x01 | 0x10, 0, 1}));
    EXPECT_EQ(a[3], 0);
    for (int i = 0; i < 6; ++i) {
        const Bytes st = rig.host->frameStatus();
        ASSERT_EQ(st.size(), 8u);
        EXPECT_EQ(st[4], i % 2);
    }
    EXPECT_EQ(rig.host->frameAsk(c, request48({1, 0, 1, 0x12}))[3], 1);  // already streaming
    EXPECT_EQ(rig.host->frameAsk(c, request48({10}))[3], 0);
    ASSERT_TRUE(rig.cam->waitIdle());
    {
        std::lock_guard l(cap.m);
        for (uint32_t h : cap.headers) EXPECT_EQ(h >> 16, 1024u);
        const size_t frames = rig.cam->withCore([](simbus::CameraCore& k) { return k.framesSent(); });
        // The abort can cut the last frame short, so the packet count lies between all frames but
        // one and all frames complete. An exact comparison would depend on timing.
        EXPECT_LE(cap.packets, frames * packets);
        EXPECT_GE(cap.packets, (frames - 1) * packets);
    }
}

TEST(Frames, HeldFramesWaitWhileRequestsStillRun) {
    Rig rig;
    rig.cam->settings().packetSize = 1024;
    rig.host->claim(rig.camId);
    const uint16_t c = rig.camId;
    // Holding stops only the sending of frames. The start is still accepted and a feature inquiry
    // is still answered, while neither packets nor a status appear until the release.
    rig.cam->holdFrames(true);
    Bytes a = rig.host->frameAsk(c, request48({0, 1, 0, 0, 0}));
    ASSERT_EQ(a[3], 0);
    IsoCapture cap;
    rig.host->listen(a[4], cap);
    EXPECT_EQ(rig.host->frameAsk(c, request48({1, 0, 1, 0x02}))[3], 0);
    EXPECT_EQ(rig.host->frameAsk(c, valueInquiry(0, 0, {0x30}))[3], 0);
    EXPECT_TRUE(rig.host->frameStatus(100).empty());
    {
        std::lock_guard l(cap.m);
        EXPECT_EQ(cap.packets, 0u);
    }
    rig.cam->holdFrames(false);
    EXPECT_EQ(rig.host->frameStatus(), (Bytes{1, 4, 5, 0, 0, 1, 0, 0}));
    ASSERT_TRUE(rig.cam->waitIdle());
}

TEST(Frames, TwoCamerasStreamOnTwoChannels) {
    Rig rig;
    const simbus::CameraModel m = simbus::testModel(16, 8, 12, 1);
    auto& cam2 = rig.bus->addCamera(m, m.guid(9), simbus::Personality::Application, rig.card);
    const uint16_t c2 = rig.bus->node(cam2.node()).nodeId;
    rig.host->claim(rig.camId);
    const Bytes a1 = rig.host->frameAsk(rig.camId, request48({0, 1, 0, 0, 0}));
    // The second camera answers into the same host ranges here; it is enough to read its channel.
    rig.host->claim(c2);
    const Bytes a2 = rig.host->frameAsk(c2, request48({0, 1, 0, 0, 0}));
    // Both cameras share one bus, so equal channels would mix their packets at the listener.
    EXPECT_NE(a1[4], a2[4]);
}

TEST(Frames, MultiFrameModelNumbersItsFramesInVersion17) {
    simbus::CameraModel m = *simbus::findModel("Orvanta Tarvi");
    m.width = m.fullWidth = 16;
    m.height = m.fullHeight = 8;
    Rig rig(m);
    rig.cam->settings().headerVersion = 17;
    rig.cam->settings().headerWords = 32;
    rig.cam->settings().headerSequenceKind = 5;
    rig.host->claim(rig.camId);
    const Bytes a = rig.host->frameAsk(rig.camId, request48({0, 1, 0, 0, 0}));
    IsoCapture cap;
    rig.host->listen(a[4], cap);
    rig.host->frameAsk(rig.camId, request48({1, 0, 6, 0x02}));
    for (int i = 0; i < 6; ++i) ASSERT_EQ(rig.host->frameStatus().size(), 8u);
    ASSERT_TRUE(rig.cam->waitIdle());
    std::lock_guard l(cap.m);
    // These frames are small enough to fit into one packet each, so packet i is frame i and the
    // payload can be cut at multiples of 4096.
    ASSERT_EQ(cap.packets, 6u);
    for (int i = 0; i < 6; ++i) {
        const Bytes f(cap.payload.begin() + i * 4096, cap.payload.begin() + (i + 1) * 4096);
        EXPECT_EQ(word(f, 1) & 0xFF, 17u);
        const uint32_t flags = word(f, 4);
        EXPECT_EQ(flags & 1, 1u);
        // Bits 1-3 hold the frame's place within the image and bits 4-6 the sequence kind. Six
        // frames of a five-frame model give 0, 1, 2, 3, 4 and 0 again, so the sixth shows the
        // wrap.
        EXPECT_EQ((flags >> 1) & 7, uint32_t(i % 5));
        EXPECT_EQ((flags >> 4) & 7, 5u);
        EXPECT_EQ(word(f, 5) >> 5, 0u);  // 16-bit samples: a phase (p above 0) would say 8-bit ones
    }
}

TEST(Frames, TwoFrameModelSendsEightBitFieldsUnderVersion17AndKeepsWhatItSent) {
    simbus::CameraModel m = *simbus::findModel("OrvantaT100");
    m.width = m.fullWidth = 16;
    m.height = m.fullHeight = 8;
    Rig rig(m);
    rig.cam->settings().sensor.source = simbus::PixelSource::Constant;
    rig.cam->settings().sensor.constant = 4660;
    rig.cam->settings().keptFrames = 3;
    // The setting stays at 5 for this model, yet the frames below arrive with version 17, because
    // the 8-bit pixel mode set next changes what is sent.
    EXPECT_EQ(rig.cam->settings().headerVersion, 5);
    rig.host->claim(rig.camId);
    // Pixel mode 2 (feature 0x00 bits 5-6): 8-bit samples.
    rig.host->frameAsk(rig.camId, setFeatures(0, 0, {{0x00, 0x40}}));
    const Bytes a = rig.host->frameAsk(rig.camId, request48({0, 1, 0, 0, 0}));
    IsoCapture cap;
    rig.host->listen(a[4], cap);
    rig.host->frameAsk(rig.camId, request48({1, 0, 4, 0x02}));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(rig.host->frameStatus().size(), 8u);
    ASSERT_TRUE(rig.cam->waitIdle());
    const size_t packet = rig.cam->settings().packetSize;
    std::lock_guard l(cap.m);
    ASSERT_EQ(cap.packets, 4u);
    const auto kept = rig.cam->withCore([](simbus::CameraCore& c) { return c.keptFrames(); });
    // Keeping three of four drops frame 0, so kept[i - 1] is frame i and the loop skips the
    // comparison for i = 0.
    ASSERT_EQ(kept.size(), 3u);  // the last three of the four
    for (int i = 0; i < 4; ++i) {
        const Bytes f(cap.payload.begin() + long(i * packet), cap.payload.begin() + long((i + 1) * packet));
        // The version that numbers the field and says 8 bits: phase 2 (word 5 p = 3), the reduce-8 mode of the
        // top eight bits.
        EXPECT_EQ(word(f, 1) & 0xFF, 17u);
        const uint32_t flags = word(f, 4);
        EXPECT_EQ(flags & 1, 1u);
        EXPECT_EQ((flags >> 1) & 7, uint32_t(i % 2));
        EXPECT_EQ(word(f, 5) >> 5, 3u);
        const size_t header = size_t(word(f, 2)) * 2;
        // A field: four rows of 16 one-byte samples, the top eight of 14 bits.
        for (size_t k = 0; k < 4 * 16; ++k) ASSERT_EQ(f[header + k], 4660 >> 6) << k;
        EXPECT_EQ(f[header + 4 * 16], 0);
        if (i == 0) continue;
        const simbus::CameraCore::KeptFrame& k = kept[size_t(i - 1)];
        EXPECT_EQ(k.number, uint64_t(i));
        EXPECT_EQ(k.sequenceIndex, i % 2);
        EXPECT_EQ(k.typeIndex, 0);
        EXPECT_EQ(k.geometry.bytesPerPixel, 1);
        ASSERT_EQ(k.bytes.size(), header + 4 * 16);
        // Only the bytes of the frame itself are kept. The capture also holds the padding up to
        // the packet size, so the comparison ends with the kept bytes.
        EXPECT_TRUE(std::equal(k.bytes.begin(), k.bytes.end(), f.begin()));
    }
}

TEST(Frames, AbortMidFrameOptionallySendsStatus6) {
    simbus::CameraModel m = simbus::testModel(1024, 1024, 14, 1);
    Rig rig(m);
    rig.bus->log().setLogIso(false);
    rig.bus->setPacing(simbus::Pacing::Paced);  // slow enough to abort inside a frame
    rig.cam->settings().abortSendsStatus6 = true;
    rig.host->claim(rig.camId);
    rig.host->frameAsk(rig.camId, request48({0, 1, 0, 0, 0}));
    rig.host->frameAsk(rig.camId, request48({1, 0, 0, 0x12}));
    // At one packet per 125 us cycle, 2 ms let through about 16 packets, far from the more than 2
    // MB of a 1024 x 1024 frame. The abort therefore falls inside the first frame.
    simbus::SimClock::process().sleepMs(2);
    EXPECT_EQ(rig.host->frameAsk(rig.camId, request48({10}))[3], 0);
    const Bytes st = rig.host->frameStatus();
    ASSERT_EQ(st.size(), 8u);
    // With the option set, the cut frame reports 6 where a completed one reports 5.
    EXPECT_EQ(st[2], 6);
    EXPECT_TRUE(rig.cam->waitIdle());
}
