/*
 * Checks the versions, block sizes and tables that the library handles for a simulated camera. The
 * Versions tests connect a camera, plant scripted answers or stored blocks in the simulator and
 * compare the record and result code that come back; some also look into the bus log to see what
 * was asked. The remaining tests call the decoding and size functions directly, on hand-made bytes
 * or on a camera object that is not connected. Blocks and faults must be in place before the query
 * that is to meet them.
 */
#include "qlet_sim_fixture.h"
#include "quillet/api/CameraAnswers.h"
#include "quillet/pipeline/CDibLuts.h"
#include "vexilink/VexilinkProtocol.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace qtest;

namespace {

// Fixes the time zone of the process, so that the expected days of stored times do not hang on the
// machine. tzset() makes the C library take up the new value, which stays set for later tests.
void pinUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

class Versions : public SimBusTest {
protected:
    uint64_t connect(const char* model = "Orvanta T106") {
        auto& cam = addCamera(model, 1);
        cam_ = &cam;
        initAndFind();
        // EXPECT rather than ASSERT, which cannot stand in a function that returns a value.
        EXPECT_EQ(QLET_ConnectCamera(cam.guid(), nullptr, nullptr), 0);
        return cam.guid();
    }
    size_t commands() const { return bus_->log().count("command"); }
    // Has the simulator answer the command with this code by the given bytes. It works on cam_, so
    // connect() must have run.
    void scriptAnswer(uint8_t code, std::vector<uint8_t> answer) {
        simbus::Fault f;
        f.kind = simbus::Fault::Kind::CommandAnswerBytes;
        f.match = code;
        f.blob = std::move(answer);
        cam_->addFault(f);
    }
    simbus::Camera1394Front* cam_ = nullptr;
};

} // namespace

TEST_F(Versions, KindsFourFiveAndUnknownGiveTwoWithoutAskingTheCamera) {
    const uint64_t g = connect();
    const size_t before = commands();
    QLET_VERSION v{};
    for (int kind : {4, 5, 14, -1, 99})
        EXPECT_EQ(QLET_GetCameraVersion(g, kind, &v), 2) << kind;
    EXPECT_EQ(commands(), before);
    EXPECT_EQ(QLET_GetCameraVersion(g + 1, 0, &v), 9);
    EXPECT_EQ(QLET_GetCameraVersion(g, 0, nullptr), 2);
}

TEST_F(Versions, FirmwareLoaderAndFurtherComponentsWithTheYearAsStored) {
    const uint64_t g = connect();
    QLET_VERSION v{};
    ASSERT_EQ(QLET_GetCameraVersion(g, 0, &v), 0);
    EXPECT_EQ(v.Major, 1);
    EXPECT_EQ(v.Minor, 4);
    EXPECT_EQ(v.Day, 15);
    EXPECT_EQ(v.Month, 6);
    EXPECT_EQ(v.Year, 24);
    EXPECT_STREQ(v.Text, "Orvanta camera firmware");
    ASSERT_EQ(QLET_GetCameraVersion(g, 2, &v), 0);
    EXPECT_STREQ(v.Text, "Orvanta camera firmware");
    for (int kind : {6, 7, 8, 9, 13}) {
        // Filled with 0x55 so that the empty text and the version number must come from the call.
        std::memset(&v, 0x55, sizeof v);
        ASSERT_EQ(QLET_GetCameraVersion(g, kind, &v), 0) << kind;
        EXPECT_EQ(v.Major, 1);
        EXPECT_STREQ(v.Text, "") << kind;
    }
    // A camera error reaches the caller as the bus library's refusal.
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::CommandError;
    f.match = 11;
    f.value = 3;
    cam_->addFault(f);
    EXPECT_NE(QLET_GetCameraVersion(g, 0, &v), 0);
}

TEST_F(Versions, FpgaAnswerByteTwoDecidesTheResult) {
    const uint64_t g = connect();
    struct Case {
        uint8_t status;
        int result;
    };
    // The status byte alone changes from case to case, the version bytes stay the same. Of these
    // values 0x82 is the one that lets the answer through.
    for (const Case c : {Case{0x01, 24}, Case{0x81, 24}, Case{0x83, 23}, Case{0x00, 33}, Case{0x02, 33},
                         Case{0x82, 0}}) {
        std::vector<uint8_t> a(128, 0);
        a[0] = 11;
        a[2] = c.status;
        a[4] = 3;
        a[5] = 7;
        a[8] = 2;
        a[9] = 11;
        a[10] = 25;
        std::memcpy(a.data() + 12, "FPGA x", 6);
        scriptAnswer(11, a);
        QLET_VERSION v{};
        EXPECT_EQ(QLET_GetCameraVersion(g, 1, &v), c.result) << int(c.status);
        if (c.result == 0) {
            EXPECT_EQ(v.Major, 3);
            EXPECT_EQ(v.Minor, 7);
            EXPECT_EQ(v.Day, 2);
            EXPECT_EQ(v.Month, 11);
            EXPECT_EQ(v.Year, 25);
            EXPECT_STREQ(v.Text, "FPGA x");
        }
    }
}

TEST_F(Versions, ATypeValueOfThreeOrLessLeavesOnlyTheFirstFpgaReadable) {
    const uint64_t g = connect();
    CKamera* k = lib().find(g);
    cam_->withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
    QLET_VERSION v{};
    EXPECT_EQ(QLET_GetCameraVersion(g, 3, &v), 0); // type 4, both flags
    EXPECT_EQ(k->fpgaTypeFlags, 3);
    cam_->withCore([](simbus::CameraCore& c) { c.settings().fpgaTypeValue = 3; });
    EXPECT_EQ(QLET_GetCameraVersion(g, 3, &v), 35);
    EXPECT_EQ(k->fpgaTypeFlags, 1);
    EXPECT_EQ(QLET_GetCameraVersion(g, 1, &v), 0);
    // Bit 0 of the flags stands for the FPGA of kind 1 and bit 1 for that of kind 3: with 2, kind
    // 1 gives 34 and kind 3 is readable.
    cam_->withCore([](simbus::CameraCore& c) {
        c.settings().fpgaTypeValue = 9;
        c.settings().fpgaVersionFlags = 2;
    });
    EXPECT_EQ(QLET_GetCameraVersion(g, 1, &v), 34);
    EXPECT_EQ(QLET_GetCameraVersion(g, 3, &v), 0);
}

TEST_F(Versions, StoredBlocksReportTheVersionsTheirMagicCarries) {
    pinUtc();
    const uint64_t g = connect();
    // The camera sends the stored block, shorter than the 256 KiB room; a block beyond the bus library's 32 KiB
    // receive queue would outrun the simulated host.
    std::vector<uint8_t> zwek(8192, 0);
    // The mark stands at byte 4, the version at 12 and 13, the day and month at 14 and 15, and the
    // year in two bytes, low one first: 2024 = 0x07E8 is stored as E8 07.
    std::memcpy(zwek.data() + 4, "ZWEK", 4);
    zwek[12] = 1;
    zwek[14] = 15;
    zwek[15] = 6;
    zwek[16] = 2024 & 0xFF;
    zwek[17] = 2024 >> 8;
    cam_->withCore([&](simbus::CameraCore& c) { c.blocks()[{6, 0}] = zwek; });
    QLET_VERSION v{};
    ASSERT_EQ(QLET_GetCameraVersion(g, 10, &v), 0); // "ZWEK"
    EXPECT_EQ(v.Major, 1);
    EXPECT_EQ(v.Minor, 0);
    EXPECT_EQ(v.Day, 15);
    EXPECT_EQ(v.Month, 6);
    EXPECT_EQ(v.Year, 2024);
    ASSERT_EQ(QLET_GetCameraVersion(g, 11, &v), 0); // "DMQL"
    EXPECT_EQ(v.Major, 1);
    EXPECT_EQ(v.Minor, 2);
    EXPECT_EQ(v.Day, 15);
    EXPECT_EQ(v.Month, 6);
    EXPECT_EQ(v.Year, 2024);

    std::vector<uint8_t> white(8192, 0);
    // With the white shading magic the version is reported as 0.1, and the date comes from the
    // seconds at byte 88, which is word 22 of the block.
    putLe32(white.data() + 4, QLET_WHITE_SHADING_MAGIC);
    putLe32(white.data() + 88, 1704164645u); // 2024-01-02 03:04:05 UTC
    cam_->withCore([&](simbus::CameraCore& c) { c.blocks()[{6, 0}] = white; });
    std::memset(&v, 0x55, sizeof v);
    ASSERT_EQ(QLET_GetCameraVersion(g, 10, &v), 0);
    EXPECT_EQ(v.Major, 0);
    EXPECT_EQ(v.Minor, 1);
    EXPECT_EQ(v.Year, 2024);
    EXPECT_EQ(v.Month, 1);
    EXPECT_EQ(v.Day, 2);
    EXPECT_STREQ(v.Text, "");

    // One changed byte breaks the magic, and the zeroed block has none; both queries give 1.
    white[4] = 'X';
    std::vector<uint8_t> dual(10000, 0);
    cam_->withCore([&](simbus::CameraCore& c) {
        c.blocks()[{6, 0}] = white;
        c.blocks()[{5, 6}] = dual;
    });
    EXPECT_EQ(QLET_GetCameraVersion(g, 10, &v), 1);
    EXPECT_EQ(QLET_GetCameraVersion(g, 11, &v), 1);
}

TEST_F(Versions, DefectListHeaderIsReadWithAQuarterOfTheBlock) {
    pinUtc();
    const uint64_t g = connect();
    std::vector<uint8_t> list(64, 0xEE);
    // The mark 0x2345, low byte first. Byte 8 is 0, so the major number comes from byte 9; byte 10
    // is not 0, so the 9 in byte 11 is passed over.
    list[0] = 0x45;
    list[1] = 0x23;
    list[8] = 0;
    list[9] = 7;
    list[10] = 3;
    list[11] = 9;
    putLe32(list.data() + 12, 1718438400u); // 2024-06-15 08:00 UTC
    cam_->withCore([&](simbus::CameraCore& c) { c.blocks()[{86, 0}] = list; });
    QLET_VERSION v{};
    ASSERT_EQ(QLET_GetCameraVersion(g, 12, &v), 0);
    EXPECT_EQ(v.Major, 7);
    EXPECT_EQ(v.Minor, 3);
    EXPECT_EQ(v.Year, 2024);
    EXPECT_EQ(v.Month, 6);
    EXPECT_EQ(v.Day, 15);
    const auto reads = bus_->log().find([](const simbus::LogEntry& e) {
        return e.kind == "host_write" && e.address == C1394_ADDR_START_DATA_REQUEST && e.bytes.size() >= 8 &&
               e.bytes[2] == 86; // big-endian quadlets: record byte 1 travels as byte 2
    });
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].bytes[7], 16); // length (64 + 3) / 4, little-endian record in big-endian quadlets

    // No block: command 37 answers size 0.
    cam_->withCore([&](simbus::CameraCore& c) { c.blocks().erase({86, 0}); });
    EXPECT_EQ(QLET_GetCameraVersion(g, 12, &v), 7);
    // A block that is there but has lost its mark gives 1, unlike the 7 of a missing block.
    list[0] = 0;
    cam_->withCore([&](simbus::CameraCore& c) { c.blocks()[{86, 0}] = list; });
    EXPECT_EQ(QLET_GetCameraVersion(g, 12, &v), 1);
}

TEST(VersionAnswers, BlemishHeaderTakesTheSecondByteWhenTheFirstIsZero) {
    pinUtc();
    uint8_t h[16] = {0x45, 0x23};
    h[8] = 5;
    h[9] = 6;
    h[10] = 0;
    h[11] = 4;
    putLe32(h + 12, 0);
    QLET_VERSION v{};
    ASSERT_EQ(CKamera::GetBlemishVersion(h, &v), 0);
    EXPECT_EQ(v.Major, 5);
    EXPECT_EQ(v.Minor, 4);
    EXPECT_EQ(v.Year, 1970);
    EXPECT_EQ(v.Month, 1);
    EXPECT_EQ(v.Day, 1);
    // Now byte 8 is 0 as well, and byte 9 supplies the 6.
    h[8] = 0;
    ASSERT_EQ(CKamera::GetBlemishVersion(h, &v), 0);
    EXPECT_EQ(v.Major, 6);
    EXPECT_EQ(CKamera::GetBlemishVersion(nullptr, &v), 1);
    h[1] = 0x24;
    EXPECT_EQ(CKamera::GetBlemishVersion(h, &v), 1);
}

TEST(VersionAnswers, TextIsAlwaysTerminatedInsideItsField) {
    uint8_t a[kAnswerBytes];
    // No byte of the answer is zero and the record is prefilled with 'z', so the terminator found
    // after 116 characters must have been written by the decoder.
    std::memset(a, 'A', sizeof a);
    QLET_VERSION v;
    std::memset(&v, 'z', sizeof v);
    decode_version_answer(a, true, &v);
    EXPECT_EQ(std::strlen(v.Text), 116u);
    // The year takes two bytes here: 0x4141 = 16705.
    EXPECT_EQ(v.Year, 'A' | 'A' << 8);
}

TEST(DataSize, FollowsTheSensorAndTheKind) {
    CKamera k;
    k.setz_eigenschaften(1536, 232, 1536, 232, 16, 12, 0, 0, 1, 3);
    unsigned size = 0;
    ASSERT_EQ(k.GetDataSize(0, &size), 0);
    // 608 bytes come on top of the samples, rounded up to a multiple of 4: 2 * 1536 * 234 =
    // 718848, plus 611 is 719459, cut to 719456. The height counts 2 rows more than the 232 set
    // above.
    EXPECT_EQ(size, unsigned((2 * 1536 * 234 + 611) & ~3));
    ASSERT_EQ(k.GetDataSize(1, &size), 0);
    EXPECT_EQ(size, unsigned((2 * 1536 * 235 + 67) & ~3));
    EXPECT_EQ(k.GetDataSize(2, &size), 2);
    EXPECT_EQ(k.GetDataSize(0, nullptr), 2);

    // One byte a sample now, and no added rows: 77040 + 611 = 77651, cut to 77648.
    k.setz_eigenschaften(321, 240, 400, 300, 8, 8, 0, 0, 1, 3);
    ASSERT_EQ(k.GetDataSize(0, &size), 0);
    EXPECT_EQ(size, unsigned((321 * 240 + 611) & ~3));
    // Camera type 20 counts its full frame.
    k.cameraType = 20;
    ASSERT_EQ(k.GetDataSize(1, &size), 0);
    EXPECT_EQ(size, unsigned((400 * 301 + 67) & ~3));
}

TEST(FpgaBlock, LengthMustBeTheBitCountsBytesPlusFour) {
    struct Case {
        uint32_t bits;
        long length;
        bool valid;
        uint32_t bytes;
    };
    // The bit count rounds up to bytes, so 9 bits need 2 and a length of 6. Adding 7 to the two
    // huge counts in 32 bits would wrap them round to 0 bytes, which would then match length 4;
    // they and a count of 0 must be refused.
    const Case cases[] = {
        {1, 5, true, 1},         {1, 6, false, 0},         {8, 5, true, 1},     {9, 6, true, 2},
        {0xFFFFFFF9u, 4, false, 0}, {0xFFFFFFFFu, 4, false, 0}, {0, 4, false, 0}, {16, 3, false, 0},
    };
    std::vector<uint8_t> block(16, 0);
    for (const Case& c : cases) {
        std::memcpy(block.data(), &c.bits, 4);
        uint32_t bytes = 0;
        EXPECT_EQ(fpga_block_valid(block.data(), c.length, &bytes), c.valid) << c.bits << " " << c.length;
        if (c.valid) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
    uint32_t bytes = 0;
    EXPECT_FALSE(fpga_block_valid(nullptr, 5, &bytes));
    EXPECT_FALSE(fpga_block_valid(block.data(), -5, &bytes));
    // These values fit 5 + n / 20 in whole numbers: 39 / 20 = 1 gives 6, 1000 / 20 = 50 gives 55.
    EXPECT_EQ(fpga_write_timeout(0), 5);
    EXPECT_EQ(fpga_write_timeout(39), 6);
    EXPECT_EQ(fpga_write_timeout(1000), 55);
}

TEST_F(Versions, DisplayTablesLandInTheirOwnChannels) {
    const uint64_t g = connect();
    CKamera* k = lib().find(g);
    const int n = k->imageProcessing.dibLuts().length();
    ASSERT_GT(n, 0);
    // A different fill for each table shows up swapped channels, and the last entry, checked
    // below, shows that the full length was taken over.
    std::vector<uint8_t> grey(size_t(n), 1), red(size_t(n), 2), green(size_t(n), 3), blue(size_t(n), 4);
    ASSERT_EQ(QLET_Set_DIBLuts(g, grey.data(), red.data(), green.data(), blue.data(), n), 0);
    const CDibLuts& luts = k->imageProcessing.dibLuts();
    EXPECT_EQ(luts.getlut_bw()[n - 1], 1);
    EXPECT_EQ(luts.getlut_rgb(0)[n - 1], 2);
    EXPECT_EQ(luts.getlut_rgb(1)[n - 1], 3);
    EXPECT_EQ(luts.getlut_rgb(2)[n - 1], 4);
    EXPECT_EQ(QLET_Set_DIBLuts(g, grey.data(), red.data(), green.data(), blue.data(), n - 1), 2);
    EXPECT_EQ(QLET_Set_DIBLuts(g + 1, grey.data(), red.data(), green.data(), blue.data(), n), 9);
}

TEST_F(Versions, DataIdInfoCopiesTheAnswerRecord) {
    const uint64_t g = connect();
    CKamera* k = lib().find(g);
    Vexil_DataReqInf_Inf_RESPONSE info{};
    // 86 is the block asked about, while the code in the answer is that of the command, 37.
    ASSERT_EQ(k->GetDataIDInfo(86, &info), 0);
    EXPECT_EQ(info.code, 37);
    EXPECT_EQ(info.error, 0);
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::CommandError;
    f.match = 37;
    f.value = 3;
    cam_->addFault(f);
    EXPECT_NE(k->GetDataIDInfo(86, &info), 0);
    std::vector<uint8_t> block(10000, 0);
    EXPECT_EQ(k->read_dualoutlut(block.data(), unsigned(block.size())), 0);
    EXPECT_EQ(std::memcmp(block.data() + 4, "DMQL", 4), 0);
}
