/*
 * Opens a CKamera on a simulated bus and judges its CFeatureListe mostly by what reached the
 * camera, using the bus log and the values the simulated camera holds. Opening loads the FPGA if
 * needed and then reads feature ids, limits and masks, so tests prepare features and FPGA status
 * before open(). Settings change in two steps: SetFrameFeatures0 compares a record with the cached
 * row and notes the differences, and SetFrameFeatures sends them. Other tests cover the value
 * conversions and the translation of acquisition requests into feature bits.
 */
#include "qlet_sim_fixture.h"
#include "quillet/api/CFeatureListe.h"
#include "vexilink/VexilinkProtocol.h"

#include <array>
#include <functional>
#include <string>
#include <cstring>
#include <vector>

using namespace qtest;

namespace {

// The ids in the order lists are built, as the known-id table has them.
const uint8_t kKnown[] = {
    0x00, 0x01, 0x34, 0x02, 0x03, 0x04, 0x10, 0x11, 0x12, 0x18, 0x30, 0x31, 0x2E, 0x2F, 0x32, 0x33, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x3B, 0x2C, 0x2D, 0x2A, 0x2B, 0x3C, 0x3D, 0x3E, 0x3F, 0x1A, 0x1B, 0x1C, 0x1D, 0x20, 0x21,
    0x22, 0x23, 0x05, 0x07, 0x06, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C,
    0x4D, 0x35, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64,
};

// The record's bytes at `offset` as the host laid them out: the wire carries big-endian quadlets.
std::array<uint8_t, 4> wireLe(const std::vector<uint8_t>& wire, size_t offset) {
    // Reverses one quadlet: wire bytes 12 34 56 78 come out as 78 56 34 12. offset + 3 must lie
    // inside wire, so callers make sure of the size first.
    return {wire[offset + 3], wire[offset + 2], wire[offset + 1], wire[offset]};
}

// Fixture with one camera, which the first camera() call puts on the bus. What a test sets through
// camera() before open() is what the library meets when it connects.
class Features : public SimBusTest {
protected:
    simbus::Camera1394Front& camera() {
        if (cam_ == nullptr)
            cam_ = &addCamera("Orvanta T106", 1);
        return *cam_;
    }
    // Replaces the feature with this id in place, which keeps the order of the camera's list, or
    // appends it if missing, and gives each frame type the initial value. The library caches the
    // limits, so a change made after open() counts only once GetAllFeatures has read them again.
    void setFeature(uint8_t id, uint16_t min, uint16_t max, uint16_t mask, uint16_t initial) {
        camera().withCore([&](simbus::CameraCore& c) {
            for (auto& d : c.features()) {
                if (d.id == id) {
                    d = simbus::FeatureDef{id, min, max, mask, initial};
                    for (int t = 0; t < simbus::CameraCore::kFrameTypes; ++t)
                        c.setValue(t, id, initial);
                    return;
                }
            }
            c.features().push_back(simbus::FeatureDef{id, min, max, mask, initial});
            for (int t = 0; t < simbus::CameraCore::kFrameTypes; ++t)
                c.setValue(t, id, initial);
        });
    }
    // Returns the library's entry for the camera even when opening ends in an expected error, so
    // tests can look at what a failed open leaves behind.
    CKamera* open(const void* fpga = nullptr, long length = 0, int want = 0) {
        auto& cam = camera();
        initAndFind();
        EXPECT_EQ(QLET_OpenCamera(cam.guid(), const_cast<void*>(fpga), length, nullptr, nullptr), want);
        return lib().find(cam.guid());
    }
    size_t frameRequests(int action) const { return bus_->log().count("frame_request", action); }
    // Finds the host's data requests for one id. The size is tested before wireLe reads, and 32
    // bytes cover the last quadlet the tests look at, at offset 28.
    std::vector<simbus::LogEntry> dataRequests(uint8_t id) const {
        return bus_->log().find([id](const simbus::LogEntry& e) {
            return e.kind == "host_write" && e.address == C1394_ADDR_START_DATA_REQUEST && e.bytes.size() >= 32 &&
                   wireLe(e.bytes, 0)[1] == id;
        });
    }
    // Reads from the simulated camera itself, so it shows what arrived and not what the library
    // has cached.
    uint16_t camValue(int type, uint8_t id) {
        return camera().withCore([&](simbus::CameraCore& c) { return c.value(type, id); });
    }
    simbus::Camera1394Front* cam_ = nullptr;
};

// Builds a 4-byte bit count followed by the bits rounded up to whole bytes: 8 bits make 5 bytes,
// and so does 1 bit. A non-zero extra makes the block longer than its count says.
std::vector<uint8_t> bitstream(uint32_t bits, size_t extra = 0) {
    std::vector<uint8_t> b(4 + (bits + 7) / 8 + extra, 0x5A);
    std::memcpy(b.data(), &bits, 4);
    return b;
}

} // namespace

TEST_F(Features, OpenWritesTheBitstreamWithItsByteCountAndReadsTheFeatures) {
    camera().settings().supportsCommandFpgaLoad = false;
    // The write's time-out grows with the stream (bytes / 20 + 5 ms): a stream long enough to be sent in time
    // on a loaded machine.
    const auto block = bitstream(8 * 40000);
    CKamera* k = open(block.data(), long(block.size()));
    ASSERT_NE(k, nullptr);
    const auto writes = dataRequests(2);
    ASSERT_EQ(writes.size(), 1u);
    uint32_t length = 0;
    std::memcpy(&length, wireLe(writes[0].bytes, 4).data(), 4);
    // The length counts the stream alone: the block has 40004 bytes, of which the leading 4 hold
    // the bit count.
    EXPECT_EQ(length, 40000u);
    // 40000 is 0x9C40, here lowest byte first; the quadlet after it stays zero.
    const std::array<uint8_t, 4> count = {0x40, 0x9C, 0, 0};
    const std::array<uint8_t, 4> zero = {0, 0, 0, 0};
    EXPECT_EQ(wireLe(writes[0].bytes, 24), count);
    EXPECT_EQ(wireLe(writes[0].bytes, 28), zero);
    // 2 is the status of a loaded FPGA; other tests set it up front so that open() needs no
    // bitstream.
    EXPECT_EQ(camera().withCore([](simbus::CameraCore& c) { return int(c.fpgaStatus()); }), 2);
    EXPECT_GT(k->featureListe.featureCount(), 30);
    EXPECT_GE(frameRequests(VLK_FRM_ACTION_INQUIRY), 5u); // ids, minimum, maximum, mask, modes
    EXPECT_EQ(k->imageProcessing.oneshot_border(), lib().oneShotBorder());
}

TEST_F(Features, ALoadedFpgaGetsNoDataAlsoWithoutABitstream) {
    camera().withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
    camera().settings().supportsCommandFpgaLoad = false;
    CKamera* k = open(nullptr, 0);
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(dataRequests(2).empty());
    EXPECT_EQ(bus_->log().count("command", VLK_CMD_FPGA_LOAD), 0u);
}

TEST_F(Features, UploadFailuresKeepTheCameraRegistered) {
    // The count of 1 bit asks for 4 + 1 bytes, so the sixth byte makes the lengths disagree and
    // opening gives 23.
    const auto bad = bitstream(1, 1); // 6 bytes for 1 bit
    CKamera* k = open(bad.data(), long(bad.size()), 23);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(QLET_IsConnected(camera().guid()), 0);
    EXPECT_EQ(k->featureListe.featureCount(), 0);
    // The entry stays, so the camera can be opened again; with no stream to load, this try ends in
    // 23 too.
    EXPECT_EQ(QLET_OpenCamera(camera().guid(), nullptr, 0, nullptr, nullptr), 23);
    camera().withCore([](simbus::CameraCore& c) { c.setFpgaStatus(1); });
    // The stream is well formed this time, so the failure comes from status 1 and has a code of
    // its own, 24.
    const auto good = bitstream(8);
    EXPECT_EQ(QLET_OpenCamera(camera().guid(), const_cast<uint8_t*>(good.data()), long(good.size()), nullptr,
                              nullptr),
              24);
    EXPECT_EQ(QLET_IsConnected(camera().guid()), 0);
    EXPECT_EQ(lib().cameraCount(), 1);
}

TEST_F(Features, AFailedConnectLeavesNothingRegistered) {
    const simbus::CameraModel* m = simbus::findModel("Orvanta T106");
    // camera() is not called here, so the guid made from the model belongs to no device on the
    // bus. Unlike a failed upload, a failed connect leaves no entry.
    initAndFind();
    EXPECT_NE(QLET_OpenCamera(m->guid(77), nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(lib().cameraCount(), 0);
}

TEST_F(Features, SeventyFeaturesListTheFirstSixtyWithTheirLimits) {
    camera().withCore([](simbus::CameraCore& c) {
        // The limits contain the index, so a value attached to the wrong id would show: entry 5
        // has 5, 0x1005 and 0xF005.
        c.features().clear();
        for (int i = 0; i < 70; ++i)
            c.features().push_back(
                simbus::FeatureDef{kKnown[i], uint16_t(i), uint16_t(0x1000 + i), uint16_t(0xF000 | i), 0});
    });
    camera().withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
    CKamera* k = open();
    ASSERT_NE(k, nullptr);
    std::vector<QLET_FRAME_FEATURE> list(100);
    uint32_t n = 0;
    ASSERT_EQ(QLET_GetFeatureList(camera().guid(), list.data(), 100, &n), 0);
    ASSERT_EQ(n, 60u);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(list[i].Id, kKnown[i]) << i;
        EXPECT_EQ(list[i].Min, i) << i;
        EXPECT_EQ(list[i].Max, 0x1000 + i) << i;
        EXPECT_EQ(list[i].Mask, 0xF000 | i) << i;
    }
    // The inquiries in order (sub-code, ids asked): the feature ids first, then minimum, maximum and mask in
    // chunks of at most 44, then the configuration modes.
    std::vector<std::pair<int, int>> inquiries;
    for (const auto& e : bus_->log().entries()) {
        if (e.kind != "host_write" || e.address != C1394_ADDR_START_FRM_REQUEST || e.bytes.size() < 4)
            continue;
        const auto head = wireLe(e.bytes, 0); // action, length, frame, sub-code
        if (head[0] == VLK_FRM_ACTION_INQUIRY && head[3] != VLK_INQUIRY_SUBACTIONS_2 && head[3] != VLK_INQUIRY_COUNTS)
            inquiries.push_back({head[3], head[1]}); // one byte per id
    }
    ASSERT_GE(inquiries.size(), 8u);
    EXPECT_EQ(inquiries.front().first, 0x0B);
    // 60 ids make 44 + 16 in each of three rounds; with the inquiry for the modes that is 2 * 3 +
    // 1 = 7 entries at the end.
    const std::vector<std::pair<int, int>> tail(inquiries.end() - 7, inquiries.end());
    const std::vector<std::pair<int, int>> want = {{1, 44}, {1, 16}, {2, 44}, {2, 16}, {3, 44}, {3, 16}, {0x10, 0}};
    EXPECT_EQ(tail, want);
    ASSERT_EQ(QLET_GetFeatureList(camera().guid(), list.data(), 0, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(QLET_GetFeatureList(camera().guid() + 1, list.data(), 4, &n), 9);
}

TEST_F(Features, WritingTheSameRecordTwiceSendsNothingTheSecondTime) {
    camera().withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
    CKamera* k = open();
    ASSERT_NE(k, nullptr);
    CFeatureListe& fl = k->featureListe;
    CFrameFeatures ff;
    ASSERT_EQ(fl.GetFrameFeatures(0, &ff), 0);
    EXPECT_EQ(ff.exposure, 1000u);
    ff.exposure = 0x00012345;
    ASSERT_EQ(fl.SetFrameFeatures0(0, &ff), 0);
    // One field makes two changes: exposure is split into 0x30 for the low and 0x31 for the high
    // 16 bits, and going from 1000 to 0x12345 alters both.
    EXPECT_EQ(fl.pendingChanges().count(), 2);
    const size_t sets = frameRequests(VLK_FRM_ACTION_SET);
    ASSERT_EQ(fl.SetFrameFeatures(), 0);
    EXPECT_EQ(frameRequests(VLK_FRM_ACTION_SET), sets + 1);
    EXPECT_EQ(camValue(0, 0x30), 0x2345);
    EXPECT_EQ(camValue(0, 0x31), 0x0001);
    // The sent values have become the cached row, so the same record now shows no differences and
    // SetFrameFeatures succeeds without sending.
    ASSERT_EQ(fl.SetFrameFeatures0(0, &ff), 0);
    EXPECT_EQ(fl.pendingChanges().count(), 0);
    ASSERT_EQ(fl.SetFrameFeatures(), 0);
    EXPECT_EQ(frameRequests(VLK_FRM_ACTION_SET), sets + 1);
    // Read back from the cache: no further inquiry.
    const size_t inquiries = frameRequests(VLK_FRM_ACTION_INQUIRY);
    CFrameFeatures again;
    ASSERT_EQ(fl.GetFrameFeatures(0, &again), 0);
    EXPECT_EQ(again.exposure, 0x00012345u);
    EXPECT_EQ(frameRequests(VLK_FRM_ACTION_INQUIRY), inquiries);
}

TEST_F(Features, ANegativePositionIsClampedSignedAndSentAsTwosComplement) {
    // The minimum 0xFFF6 is -10 as a signed 16-bit number. Compared unsigned it would lie above
    // the maximum of 10, and no value could satisfy both limits.
    setFeature(0x32, 0xFFF6, 10, 0xFFFF, 0);
    camera().withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
    CKamera* k = open();
    CFeatureListe& fl = k->featureListe;
    CFrameFeatures ff;
    ASSERT_EQ(fl.GetFrameFeatures(1, &ff), 0);
    ff.currentPositionX = -5;
    ASSERT_EQ(fl.SetFrameFeatures0(1, &ff), 0);
    ASSERT_EQ(fl.SetFrameFeatures(), 0);
    EXPECT_EQ(camValue(1, 0x32), 0xFFFB);
    ff.currentPositionX = -30;
    ASSERT_EQ(fl.SetFrameFeatures0(1, &ff), 0);
    ASSERT_EQ(fl.SetFrameFeatures(), 0);
    // -30 is raised to the minimum of -10, and reading back extends the sign again.
    EXPECT_EQ(camValue(1, 0x32), 0xFFF6);
    CFrameFeatures back;
    ASSERT_EQ(fl.GetFrameFeatures(1, &back), 0);
    EXPECT_EQ(back.currentPositionX, -10);
}

TEST_F(Features, FrameTypeFortyGivesTwoAndAFailedWriteIsSentAgain) {
    camera().withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
    CKamera* k = open();
    CFeatureListe& fl = k->featureListe;
    CFrameFeatures ff;
    EXPECT_EQ(fl.GetFrameFeatures(40, &ff), 2);
    EXPECT_EQ(fl.SetFrameFeatures0(40, &ff), 2);
    ASSERT_EQ(fl.GetFrameFeatures(2, &ff), 0);
    ff.gain = 700;
    ASSERT_EQ(fl.SetFrameFeatures0(2, &ff), 0);
    // Makes the camera answer a set request with the success value 2, which counts as a failure.
    // It hits one request: the repeat below goes through.
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::FrameSuccess;
    f.match = VLK_FRM_ACTION_SET;
    f.value = 2;
    camera().addFault(f);
    const size_t sets = frameRequests(VLK_FRM_ACTION_SET);
    EXPECT_NE(fl.SetFrameFeatures(), 0);
    // The change stays pending after the failure, so the next SetFrameFeatures sends it without
    // another SetFrameFeatures0.
    EXPECT_EQ(fl.pendingChanges().count(), 1);
    CFrameFeatures cached;
    ASSERT_EQ(fl.GetFrameFeatures(2, &cached), 0);
    EXPECT_NE(cached.gain, 700u); // the old row stays cached
    ASSERT_EQ(fl.SetFrameFeatures(), 0);
    EXPECT_EQ(frameRequests(VLK_FRM_ACTION_SET), sets + 2);
    EXPECT_EQ(camValue(2, 0x05), 700);
    EXPECT_EQ(fl.pendingChanges().count(), 0);
}

TEST_F(Features, ACameraWithoutFeaturesGivesNine) {
    camera().withCore([](simbus::CameraCore& c) {
        c.features().clear();
        // With the FPGA already loaded no upload is needed, so the 9s below come from the empty
        // feature list.
        c.setFpgaStatus(2);
    });
    CKamera* k = open();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->featureListe.featureCount(), 0);
    CFrameFeatures ff;
    EXPECT_EQ(k->featureListe.GetFrameFeatures(0, &ff), 9);
    EXPECT_EQ(k->featureListe.SetFrameFeatures0(0, &ff), 9);
    QLET_BLOCK b{};
    QLET_BLOCK* p = &b;
    QLET_ACQCTRL ctrl{1, 0, &p};
    EXPECT_EQ(QLET_GetAcqControl(camera().guid(), &ctrl), 9);
    int delay = 0;
    EXPECT_EQ(k->ownercaptdelay(0, &delay), 9);
}

TEST_F(Features, OwnerCaptureDelayIsReadAndWritten) {
    setFeature(0x2C, 0, 0xFFFF, 0xFFFF, 7);
    setFeature(0x2D, 0, 0xFFFF, 0xFFFF, 1);
    camera().withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
    CKamera* k = open();
    int value = 0;
    ASSERT_EQ(k->ownercaptdelay(0, &value), 0);
    // 0x2D carries the upper and 0x2C the lower 16 bits: 1 * 0x10000 + 7.
    EXPECT_EQ(value, 0x10007);
    value = 0x20009;
    // The first argument picks the direction, 0 to read and 1 to write. The write reaches the
    // camera within the call, with no SetFrameFeatures after it.
    ASSERT_EQ(k->ownercaptdelay(1, &value), 0);
    EXPECT_EQ(camValue(0, 0x2C), 9);
    EXPECT_EQ(camValue(0, 0x2D), 2);
}

TEST_F(Features, BinningTestsFollowTheSkipFeatures) {
    setFeature(0x4C, 0x0001, 0x0FFF, 0x0FFF, 0x0001);
    setFeature(0x4D, 0x0002, 0x00FF, 0x00FF, 0x0002);
    camera().withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
    CKamera* k = open();
    // The minimum of 2 in feature 0x4D rules this request out; once it is lowered to 1 and read
    // again, the same call gives 0.
    EXPECT_EQ(k->featureListe.test_binning(4, 1, 1), 2);
    setFeature(0x4D, 0x0001, 0x00FF, 0x00FF, 0x0001);
    ASSERT_EQ(k->GetAllFeatures(), 0);
    EXPECT_EQ(k->featureListe.test_binning(4, 1, 1), 0);
    EXPECT_EQ(k->featureListe.test_binning(4, 0, 1), 0); // read 1, skip 3
    // 256 moved up past the 4 bits of the read count is 0x1000, which lies outside the mask
    // 0x0FFF.
    EXPECT_EQ(k->featureListe.test_binning(0x101, 1, 1), 4); // skip 256 leaves bits 4-11
    EXPECT_EQ(k->featureListe.test_binning_xy_new(4, 1, 4, 1), 0);
    // Feature 0x01 of the simulated camera: binning nibbles up to 4 (maximum 0x4477).
    EXPECT_EQ(k->featureListe.test_binningy(2), 0);
    EXPECT_EQ(k->featureListe.test_binningy(5), 2);
    EXPECT_EQ(k->featureListe.test_binning_xy(2, 9), 2);
    EXPECT_EQ(k->featureListe.test_binning0(2, 9, 3), 2);
}

TEST(FeatureValues, BitGroupsAreMaskedAndClampedGroupByGroup) {
    struct Case {
        unsigned id;
        uint32_t value, min, max, mask, want;
    };
    // The value is masked and then held to its limits group by group. 0x7000 becomes 0x4000, while
    // limiting the number as a whole would give 0x4477 and so set bits nobody asked for. 0x0270
    // becomes 0x0271, as just its last digit is below the minimum. Id 0x2E is compared signed:
    // 0xFFFB is -5 and stays, 0x0020 is 32 and drops to 10.
    const Case cases[] = {
        {0x04, 3, 0, 2, 0x3, 2},                 // group 0x3 above its maximum
        {0x00, 0xFFFF, 0, 0xFFFF, 0x00FF, 0x00FF}, // masked
        {0x01, 0x7000, 0, 0x4477, 0xFFFF, 0x4000}, // x binning 7 > 4
        {0x05, 5, 10, 2000, 0xFFFF, 10},         // plain: below the minimum
        {0x30, 3000, 1, 2000, 0xFFFF, 2000},     // plain: above the maximum
        {0x2E, 0xFFFB, 0xFFF6, 10, 0xFFFF, 0xFFFB},
        {0x2E, 0x0020, 0xFFF6, 10, 0xFFFF, 10},
        {0x50, 0x0270, 0x0001, 0x03F1, 0x03FF, 0x0271}, // output block: the class from the minimum
    };
    for (const Case& c : cases)
        EXPECT_EQ(clamp_feature(c.id, c.value, c.min, c.max, c.mask), c.want) << std::hex << c.id;
}

TEST(FeatureValues, SplitValuesAndWindowsRoundTrip) {
    CFrameFeatures ff;
    // Decoding adds to the record, so a value split over two features comes together: 0x2345 and
    // then 1 give 0x12345.
    decode_feature(0x30, 0x2345, &ff);
    decode_feature(0x31, 0x0001, &ff);
    decode_feature(0x44, 17, &ff);
    decode_feature(0x21, 0xBEEF, &ff);
    // The word is 0xE060: bits 14 and 15 give depth code 3, bit 13 transfer mode 1, bits 5 and 6
    // pixel mode 3.
    decode_feature(0x00, 0xC060 | 0x2000, &ff);
    EXPECT_EQ(ff.exposure, 0x12345u);
    EXPECT_EQ(ff.window2[0], 17u);
    EXPECT_EQ(ff.transferParam, uint64_t(0xBEEF) << 16);
    EXPECT_EQ(ff.pixelMode, 3u);
    EXPECT_EQ(ff.depthCode, 3u);
    EXPECT_EQ(ff.transferMode, 1u);
    EXPECT_EQ(encode_feature(0x31, ff), 1u);
    EXPECT_EQ(encode_feature(0x00, ff), 0xE060u);
    EXPECT_EQ(encode_feature(0x21, ff), 0xBEEFu);
    CFeatures list;
    list.speicher(3);
    list.list()->frame = 7;
    for (int i = 0; i < 3; ++i)
        list[i] = Vexil_FEATURE{uint32_t(i), uint32_t(10 + i)};
    CFeatures part;
    // Asks for 5 entries from index 2 of a list of 3; the part is cut to the single one there,
    // with value 12.
    part.getteil(list, 2, 5);
    EXPECT_EQ(part.count(), 1);
    EXPECT_EQ(part[0].value, 12u);
    // A start at the end of the list gives an empty part, which still carries the frame number 7.
    part.getteil(list, 3, 2);
    EXPECT_EQ(part.count(), 0);
    EXPECT_EQ(part.list()->frame, 7u);
}

namespace {

// One acquisition request: request changes a zeroed record and, where needed, the camera type, and
// check looks at the features made from them.
struct AcqCase {
    const char* name;
    std::function<void(QLET_ACQUIS_PARA&, int&)> request; // the record and the camera type
    std::function<void(const CFrameFeatures&)> check;
};

} // namespace

TEST_F(Features, AcquisitionRequestsGiveTheirFeatureBits) {
    camera().withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
    CKamera* k = open();
    const CFeatureListe& fl = k->featureListe;
    ASSERT_EQ(fl.halfModes(), 1); // feature 0x10 of the simulated camera has bit 1
    using W = std::vector<uint32_t>;
    // A window holds x start, x end, y start and y end: position 10, 20 with size 100 by 50 gives
    // 10, 110, 20, 70.
    auto win = [](const uint32_t* w) { return W(w, w + 4); };
    const AcqCase cases[] = {
        {"Reduc8Bit 0", [](QLET_ACQUIS_PARA&, int&) {},
         [](const CFrameFeatures& f) {
             EXPECT_EQ(f.pixelMode, 0u);
             EXPECT_EQ(f.fullDepth, 1u);
             EXPECT_EQ(f.depthCode, 0u);
         }},
        {"Reduc8Bit 16", [](QLET_ACQUIS_PARA& a, int&) { a.Reduc8Bit = 16; },
         [](const CFrameFeatures& f) {
             EXPECT_EQ(f.pixelMode, 2u);
             EXPECT_EQ(f.fullDepth, 1u);
             EXPECT_EQ(f.depthCode, 0u);
         }},
        {"Reduc8Bit 4", [](QLET_ACQUIS_PARA& a, int&) { a.Reduc8Bit = 4; },
         [](const CFrameFeatures& f) {
             EXPECT_EQ(f.pixelMode, 2u);
             EXPECT_EQ(f.fullDepth, 0u);
             EXPECT_EQ(f.depthCode, 2u);
         }},
        {"Reduc8Bit 12", [](QLET_ACQUIS_PARA& a, int&) { a.Reduc8Bit = 12; },
         [](const CFrameFeatures& f) {
             EXPECT_EQ(f.pixelMode, 2u);
             EXPECT_EQ(f.fullDepth, 0u);
             EXPECT_EQ(f.depthCode, 11u);
             EXPECT_EQ(encode_feature(0x00, f) & 0xC160u, 0xC040u); // depth bits 3, bit 8 clear, pixel mode 2
         }},
        {"half lines in window 1", [](QLET_ACQUIS_PARA&, int&) {},
         [&](const CFrameFeatures& f) {
             // Half lines cut both y limits in half, 20 / 2 and 70 / 2; x is unchanged.
             EXPECT_EQ(win(f.window1), (W{10, 110, 10, 35}));
             EXPECT_EQ(f.halfLineBit1, 0u);
             EXPECT_EQ(f.halfLineBit2, 1u);
             EXPECT_EQ(f.lineMode, 2u);
             EXPECT_EQ(f.sequencePosition, 2u);
         }},
        {"over-scan in window 3", [](QLET_ACQUIS_PARA& a, int&) { a.OverScan = 1; },
         [&](const CFrameFeatures& f) {
             EXPECT_EQ(f.overScan, 1u);
             EXPECT_EQ(win(f.window3), (W{10, 110, 20, 70}));
             EXPECT_EQ(win(f.window1), (W{0, 0, 0, 0}));
         }},
        {"high speed in window 2", [](QLET_ACQUIS_PARA& a, int&) { a.AcquisMode = 0x101; },
         [&](const CFrameFeatures& f) {
             EXPECT_EQ(f.highSpeed, 1u);
             EXPECT_EQ(win(f.window2), (W{10, 110, 20, 70}));
             EXPECT_EQ(f.lineMode, 1u);
             EXPECT_EQ(f.halfLineBit1, 1u);
             EXPECT_EQ(f.halfLineBit2, 1u);
             EXPECT_EQ(f.sequencePosition, 0u);
         }},
        {"mode 0x115 takes window 2", [](QLET_ACQUIS_PARA& a, int&) { a.AcquisMode = 0x115; },
         [&](const CFrameFeatures& f) {
             EXPECT_EQ(f.highSpeed, 0u);
             EXPECT_EQ(f.highSpeedWindow, 1u);
             EXPECT_EQ(win(f.window2), (W{10, 110, 20, 70}));
         }},
        {"mode 0x113 without half lines", [](QLET_ACQUIS_PARA& a, int&) { a.AcquisMode = 0x113; },
         [&](const CFrameFeatures& f) {
             EXPECT_EQ(f.modeSelect, 2u);
             EXPECT_EQ(win(f.window1), (W{10, 110, 20, 70}));
             EXPECT_EQ(f.lineMode, 1u);
         }},
        {"mode 0x137 divides y by 5", [](QLET_ACQUIS_PARA& a, int&) { a.AcquisMode = 0x137; },
         [&](const CFrameFeatures& f) { EXPECT_EQ(win(f.window2), (W{10, 110, 4, 14})); }},
        {"mode 0x138 with over-scan", [](QLET_ACQUIS_PARA& a, int&) {
             // Two rules meet here: the mode divides y by 5, giving 20 / 5 and 70 / 5, and
             // over-scan puts the result into window 3.
             a.AcquisMode = 0x138;
             a.OverScan = 1;
         },
         [&](const CFrameFeatures& f) { EXPECT_EQ(win(f.window3), (W{10, 110, 4, 14})); }},
        {"binning YES", [](QLET_ACQUIS_PARA& a, int&) {
             a.BinningMode = QLET_BINNING_YES;
             a.BinningX = 2;
             a.BinningY = 3;
         },
         [](const CFrameFeatures& f) {
             EXPECT_EQ(f.subSampXOn, 1u);
             EXPECT_EQ(f.subSampXFactor, 0u);
             EXPECT_EQ(f.subSampYOn, 1u);
             EXPECT_EQ(f.binningX, 1u);
             EXPECT_EQ(f.binningY, 3u);
             EXPECT_EQ(f.skipX, 0x01u);
             EXPECT_EQ(f.skipY, 0x01u);
         }},
        {"binning BOTH", [](QLET_ACQUIS_PARA& a, int&) {
             a.BinningMode = QLET_BINNING_BOTH;
             a.BinningX = 4;
             a.BinningY = 3;
             a.SubSampX = 1;
         },
         [](const CFrameFeatures& f) {
             EXPECT_EQ(f.binningX, 4u);
             EXPECT_EQ(f.binningY, 3u);
             // The low 4 bits hold the read count and the bits above them the skip; together they
             // make the binning, 1 + 3 = 4. For y no SubSampY is set, so all 3 are read.
             EXPECT_EQ(f.skipX, 0x31u); // read 1, skip 3
             EXPECT_EQ(f.skipY, 0x03u); // read 3, skip 0
         }},
        {"binning BOTH on camera type 18", [](QLET_ACQUIS_PARA& a, int& type) {
             a.BinningMode = QLET_BINNING_BOTH;
             a.BinningX = 4;
             a.BinningY = 3;
             a.SubSampY = 2;
             type = 18;
         },
         [](const CFrameFeatures& f) {
             // On this type the unset SubSampX still reads 1 of 4; y reads the 2 asked for and
             // skips 3 - 2 = 1.
             EXPECT_EQ(f.skipX, 0x31u);
             EXPECT_EQ(f.skipY, 0x12u); // read 2, skip 1
         }},
        {"sub-sampling outside the single shot", [](QLET_ACQUIS_PARA& a, int&) {
             a.AcquisMode = 1;
             a.BinningMode = QLET_BINNING_YES;
             a.SubSampX = 3;
         },
         [](const CFrameFeatures& f) {
             EXPECT_EQ(f.subSampXOn, 1u);
             EXPECT_EQ(f.subSampXFactor, 2u);
             EXPECT_EQ(f.subSampYOn, 0u);
             EXPECT_EQ(f.binningX, 1u);
         }},
        {"output selection", [](QLET_ACQUIS_PARA& a, int&) { a.AcqCtrl.OutputSelection = 1; },
         [](const CFrameFeatures& f) { EXPECT_EQ(f.blockActive >> 31, 1u); }},
        {"frame words and fixed bits", [](QLET_ACQUIS_PARA& a, int&) {
             a.ExposureTicks = 777;
             a.SecondExposure = 55;
             a.SoftwareGain = 3;
         },
         [](const CFrameFeatures& f) {
             EXPECT_EQ(f.exposure, 777u);
             EXPECT_EQ(f.extraValue35, 55u);
             EXPECT_EQ(f.softwareGain, 1u);
             // The line word passed in is 0x8000 | 5 | 9 << 6, taken apart into bit 15, the low
             // part and the part from bit 6.
             EXPECT_EQ(f.lineWordBit15, 1u);
             EXPECT_EQ(f.lineWordLow, 5u);
             EXPECT_EQ(f.lineWordMid, 9u);
             EXPECT_EQ(f.delay7, 1000u);
             EXPECT_EQ(f.control18Bit3, 1u);
             EXPECT_EQ(f.control02Bit13 + f.control02Bit14, 2u);
             EXPECT_EQ(f.gain, 256u);
             EXPECT_EQ(f.frameFlagD, 1u);
         }},
    };
    // Each case starts from a zeroed request, type 3 and a fresh record, so none depends on the
    // one before.
    for (const AcqCase& c : cases) {
        SCOPED_TRACE(c.name);
        QLET_ACQUIS_PARA acq{};
        int type = 3;
        c.request(acq, type);
        CFrameFeatures ff;
        // Preset so that the check after the call sees the bit being cleared and not merely left
        // at 0.
        ff.blockActive = 0x80000000u;
        fl.setz_acqparam(&acq, type, 0, 10, 20, 100, 50, 0x8000u | 0x5u | (0x9u << 6), 1, 256, 0, 1, 0, 1, 0, 0, 0, 1,
                         1, 1, 0, 1, 2, &ff);
        if (std::string(c.name) != "output selection") {
            EXPECT_EQ(ff.blockActive >> 31, 0u);
        }
        c.check(ff);
    }
    // Without frame flag A a first frame format drops flag D.
    QLET_ACQUIS_PARA acq{};
    CFrameFeatures ff;
    fl.setz_acqparam(&acq, 3, 1, 0, 0, 8, 8, 0, 0, 1, 2, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0, &ff);
    EXPECT_EQ(ff.frameFlagD, 0u);
    EXPECT_EQ(ff.path, 3u); // kept frame format
    EXPECT_EQ(ff.transferMode, 1u);
    // The 64-bit parameter is spread out 16 bits per feature: 0x20 holds the lowest, 0x7788, and
    // 0x23 the highest, 0x1122. The call also changes path from 3 to 2.
    CFeatureListe::setz_transferparam(0x1122334455667788ull, 0, &ff);
    EXPECT_EQ(ff.path, 2u);
    EXPECT_EQ(encode_feature(0x23, ff), 0x1122u);
    EXPECT_EQ(encode_feature(0x20, ff), 0x7788u);
}
