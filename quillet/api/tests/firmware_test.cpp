// Firmware updates through the camera's boot loader on the simulated bus: whole runs in each line-end form
// (the flash checked against objcopy's reading of the same text), damaged texts refused before any command,
// the loader's ping rules, a loader or an application that never answers, the write chunks and the loader
// version read.
#include "qlet_sim_fixture.h"

#include "platform/simbus/Fault.h"
#include "quillet/api/CLoadHexfile.h"
#include "tools/fixtures/HexBuilder.h"
#include "tools/fixtures/HexDamage.h"
#include "vexilink/VexilinkProtocol.h"

#include <array>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

#include <unistd.h>

using namespace qtest;

namespace {

struct Progress {
    // The steps in the order announced, each once, and the failed steps reported.
    std::vector<unsigned> steps;
    std::vector<unsigned> failed;
    bool always22 = true;
    static void on(uint32_t step, uint32_t count, uint32_t failedStep, void* user) {
        auto* p = static_cast<Progress*>(user);
        if (p->steps.empty() || p->steps.back() != step)
            p->steps.push_back(step);
        if (failedStep != 0 && (p->failed.empty() || p->failed.back() != failedStep))
            p->failed.push_back(failedStep);
        p->always22 = p->always22 && count == 22;
    }
};

struct DeviceNotices {
    std::mutex lock;
    std::vector<std::pair<int, int>> notices; // status, first message byte (-1 without message)
    static void on(int status, void* user, uint8_t (*message)[128]) {
        auto* d = static_cast<DeviceNotices*>(user);
        std::lock_guard<std::mutex> guard(d->lock);
        d->notices.emplace_back(status, message != nullptr ? (*message)[0] : -1);
    }
    bool has(int status, int first) {
        std::lock_guard<std::mutex> guard(lock);
        return std::find(notices.begin(), notices.end(), std::make_pair(status, first)) != notices.end();
    }
};

std::vector<uint8_t> image(size_t n) {
    std::mt19937 rng(1217);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// What objcopy, an independent reader of Intel HEX, makes of the text.
std::vector<uint8_t> objcopy(const std::string& hex) {
    // Per process: ctest runs the cases side by side.
    const std::string stem = ::testing::TempDir() + "/qlet_firmware_" + std::to_string(getpid());
    const std::string hexPath = stem + ".hex", binPath = stem + ".bin";
    std::ofstream(hexPath, std::ios::binary) << hex;
    if (std::system(("objcopy -I ihex -O binary " + hexPath + " " + binPath).c_str()) != 0)
        return {};
    std::ifstream in(binPath, std::ios::binary);
    std::vector<uint8_t> bin(std::istreambuf_iterator<char>(in), {});
    std::remove(hexPath.c_str());
    std::remove(binPath.c_str());
    return bin;
}

const std::vector<unsigned> kAllSteps{1, 2, 3, 10, 11, 12, 16, 17, 18, 19, 20, 21};

class Firmware : public SimBusTest {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        // Two reboots of 10 s and the ping windows in a fraction of a real second per run. Simulated time moves only
        // while every thread waits, so each answer beats its time-out and the ping counts hold on a loaded
        // machine.
        simbus_time_set_idle_scale(100.0);
        cam_ = &addCamera("Orvanta T106", 1);
        initAndFind();
        ASSERT_EQ(QLET_ConnectCamera(cam_->guid(), &DeviceNotices::on, &notices_), 0);
    }

    void TearDown() override {
        simbus_time_set_idle_scale(0);
        SimBusTest::TearDown();
    }

    int update(const std::string& hex) {
        return QLET_Update_Firmware(cam_->guid(), const_cast<char*>(hex.data()), long(hex.size()), &Progress::on,
                                    &progress_);
    }
    std::string failedSteps() const {
        std::string s = "failed steps:";
        for (unsigned f : progress_.failed)
            s += " " + std::to_string(f);
        return s;
    }
    void fault(simbus::Fault::Kind kind, int64_t code, int count, int skip = 0, int64_t value = 0) {
        simbus::Fault f;
        f.kind = kind;
        f.match = code;
        f.count = count;
        f.skip = skip;
        f.value = value;
        cam_->addFault(f);
    }
    bool flashValid() {
        return cam_->withCore([](simbus::CameraCore& c) { return c.flashValid(); });
    }
    size_t commands(int code) const { return bus_->log().count("command", code); }
    // A camera message after the update reaches the caller's device callback.
    bool deviceNoticesArrive() {
        std::array<uint8_t, 128> message{};
        message[0] = 0x5C;
        cam_->sendMessage(message);
        return eventually([&] { return notices_.has(0, 0x5C); });
    }

    simbus::Camera1394Front* cam_ = nullptr;
    Progress progress_;
    DeviceNotices notices_;
};

struct LineEnds {
    const char* name;
    HexFault form;
};

class FirmwareForms : public Firmware, public ::testing::WithParamInterface<LineEnds> {};

TEST_P(FirmwareForms, AWholeRunProgramsWhatObjcopyReadsAndKeepsTheDeviceCallback) {
    // From 0xFF80 on, so that the image crosses a 64 KiB boundary and needs a second address record.
    const uint32_t base = 0xFF80;
    const auto img = image(3000);
    const std::string hex = HexBuilder(img, base).fault(GetParam().form).build();
    ASSERT_NE(hex.find(":020000040001F9"), std::string::npos);
    const std::vector<uint8_t> bin = objcopy(hex);
    ASSERT_EQ(bin, img);

    ASSERT_EQ(update(hex), 0) << failedSteps();
    EXPECT_EQ(progress_.steps, kAllSteps);
    EXPECT_TRUE(progress_.failed.empty());
    EXPECT_TRUE(progress_.always22);
    const std::vector<uint8_t> flash = cam_->flash();
    ASSERT_GE(flash.size(), base + bin.size() + 1);
    EXPECT_TRUE(std::equal(bin.begin(), bin.end(), flash.begin() + base));
    EXPECT_EQ(flash[base - 1], 0xFF);
    EXPECT_EQ(flash[base + bin.size()], 0xFF);
    EXPECT_TRUE(flashValid());
    EXPECT_EQ(cam_->personality(), simbus::Personality::Application);
    EXPECT_TRUE(deviceNoticesArrive());
}

INSTANTIATE_TEST_SUITE_P(Texts, FirmwareForms,
                         ::testing::Values(LineEnds{"CrLf", HexFault::None}, LineEnds{"Lf", HexFault::LfOnly},
                                           LineEnds{"Cr", HexFault::CrOnly}),
                         [](const ::testing::TestParamInfo<LineEnds>& i) { return std::string(i.param.name); });

// The damaged texts are refused before the first command: the camera keeps its program, stays in it and stays
// connected with its device callback; the good text then flashes.
TEST_F(Firmware, NoDamagedTextReachesTheCameraAndTheGoodOneFlashes) {
    const auto before = cam_->flash();
    const auto img = image(300);
    const size_t commandsBefore = bus_->log().count("command");
    for (const HexDamage& d : hexDamages()) {
        SCOPED_TRACE(d.name);
        const std::string hex = d.text(img);
        quillet::CLoadHexfile check(cam_->guid(), hex.data(), long(hex.size()), nullptr, nullptr);
        EXPECT_EQ(check.CheckText(), 1);
        EXPECT_EQ(check.problem().error, d.error) << TKHexErrorText(check.problem().error);
        EXPECT_EQ(check.problem().line, d.line);
        progress_ = Progress{};
        EXPECT_NE(update(hex), 0);
        // An empty text is refused as a parameter by the camera before the loader is made.
        const std::vector<unsigned> reported = hex.empty() ? std::vector<unsigned>{} : std::vector<unsigned>{18};
        EXPECT_EQ(progress_.steps, reported);
        EXPECT_EQ(progress_.failed, reported);
    }
    EXPECT_EQ(bus_->log().count("command"), commandsBefore);
    EXPECT_EQ(cam_->flash(), before);
    EXPECT_TRUE(flashValid());
    EXPECT_EQ(cam_->personality(), simbus::Personality::Application);
    EXPECT_TRUE(deviceNoticesArrive());
    progress_ = Progress{};
    ASSERT_EQ(update(HexBuilder(img, 0).build()), 0) << failedSteps();
    EXPECT_EQ(progress_.steps, kAllSteps);
    const auto flash = cam_->flash();
    EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + long(img.size()), flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

// One run for both rules of the loader start: error byte 1 on the switch (the camera still reboots into its
// loader) is accepted, and a bad ping after three good ones starts the count again.
TEST_F(Firmware, ErrorByteOneOnTheSwitchIsAcceptedAndABadPingRestartsTheCount) {
    fault(simbus::Fault::Kind::CommandError, VLK_CMD_ENTER_BOOTLOADER, 1, 0, 1);
    fault(simbus::Fault::Kind::CommandError, VLK_CMD_LOADER_VERSION, 1, 3, 1);
    const auto img = image(64);
    EXPECT_EQ(update(HexBuilder(img, 0).build()), 0) << failedSteps();
    EXPECT_TRUE(progress_.failed.empty());
    EXPECT_TRUE(std::equal(img.begin(), img.end(), cam_->flash().begin()));
    // Three good, the bad one, four good, then the version read.
    EXPECT_EQ(commands(VLK_CMD_LOADER_VERSION), 3u + 1u + 4u + 1u);
    EXPECT_EQ(commands(VLK_CMD_VERSION), 4u);
}

TEST_F(Firmware, ALoaderThatNeverAnswersFailsStep2) {
    fault(simbus::Fault::Kind::CommandNoAnswer, VLK_CMD_LOADER_VERSION, -1);
    EXPECT_EQ(update(HexBuilder(image(64), 0).build()), 1);
    EXPECT_EQ(progress_.steps, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(progress_.failed, std::vector<unsigned>{2});
    EXPECT_EQ(commands(VLK_CMD_ERASE), 0u);
}

TEST_F(Firmware, AnApplicationThatNeverAnswersFailsStep21AndIsLeftOnALoaderConnection) {
    fault(simbus::Fault::Kind::CommandNoAnswer, VLK_CMD_VERSION, -1);
    const auto img = image(64);
    EXPECT_EQ(update(HexBuilder(img, 0).build()), 1);
    EXPECT_EQ(progress_.steps, kAllSteps);
    EXPECT_EQ(progress_.failed, std::vector<unsigned>{21});
    EXPECT_TRUE(flashValid());
    // Pinged with disconnects between, then connected as a loader (which claims the camera) and left so.
    EXPECT_GE(commands(VLK_CMD_VERSION), 1u);
    EXPECT_EQ(cam_->owner(), kHostGuid);
}

TEST_F(Firmware, TheLoaderVersionIsReadAndTheCameraComesBackWithItsDeviceCallback) {
    CKamera* k = lib().find(cam_->guid());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->ReadLoaderVersion(nullptr), 2);
    EXPECT_EQ(QLET_Dispatch(cam_->guid(), 2, nullptr), 2);
    EXPECT_EQ(commands(VLK_CMD_ENTER_BOOTLOADER), 0u);
    // Through the camera's dispatch code, as a caller asks for it.
    QLET_VERSION v{};
    ASSERT_EQ(QLET_Dispatch(cam_->guid(), 2, &v), 0);
    const simbus::VersionInfo& want = cam_->settings().loaderVersion;
    EXPECT_EQ(v.Major, want.major);
    EXPECT_EQ(v.Minor, want.minor);
    EXPECT_EQ(v.Day, want.day);
    EXPECT_EQ(v.Month, want.month);
    EXPECT_EQ(v.Year, want.year);
    EXPECT_EQ(std::string(v.Text), "1394" + want.text);
    // Nothing was erased or written, and the application runs again.
    EXPECT_EQ(commands(VLK_CMD_ERASE) + commands(VLK_CMD_WRITE_FLASH), 0u);
    EXPECT_EQ(cam_->personality(), simbus::Personality::Application);
    EXPECT_TRUE(deviceNoticesArrive());
}

// Command byte k of a command block as it went over the wire (a 4-byte header, then quadlets byte-swapped).
uint8_t wireCommandByte(const std::vector<uint8_t>& wire, size_t k) {
    return wire[4 + (k & ~size_t(3)) + 3 - (k & 3)];
}

TEST_F(Firmware, FortyBytesAreWrittenAsTwentySixAndFourteen) {
    ASSERT_EQ(QLET_CloseCamera(cam_->guid()), 0);
    cam_->withCore([](simbus::CameraCore& c) { c.powerUp(simbus::Personality::Bootloader); });
    ASSERT_EQ(QLET_ConnectLoader(cam_->guid()), 0);
    quillet::CLoadHexfile load(cam_->guid(), nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(load.OnLoaderReadFlashID(), 0);
    EXPECT_EQ(load.flashId(), cam_->settings().flashId);
    uint8_t answer[128];
    QLET_REQUEST erase{{VLK_CMD_ERASE}, answer, 30000, 0};
    QLET_REQUEST begin{{VLK_CMD_PROGRAMMING, 0, 0xAA}, answer, 10000, 0};
    ASSERT_EQ(QLET_OperateCommand(cam_->guid(), &erase), 0);
    ASSERT_EQ(QLET_OperateCommand(cam_->guid(), &begin), 0);

    const auto data = image(56);
    const uint32_t a = 0x1234;
    ASSERT_EQ(load.WriteArrayToFlash(data.data(), a, 40), 0);
    ASSERT_EQ(load.WriteArrayToFlash(data.data() + 40, a + 40, 16), 0);
    const auto writes = bus_->log().find([](const simbus::LogEntry& e) {
        return e.kind == "host_write" && e.address == C1394_ADDR_START_COMMAND && e.bytes.size() >= 36 &&
               wireCommandByte(e.bytes, 0) == VLK_CMD_WRITE_FLASH;
    });
    ASSERT_EQ(writes.size(), 3u);
    const uint32_t lengths[3] = {26, 14, 16}, offsets[3] = {0, 26, 40};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(wireCommandByte(writes[i].bytes, 1), lengths[i]) << i;
        uint32_t address = 0;
        for (size_t b = 0; b < 4; ++b)
            address |= uint32_t(wireCommandByte(writes[i].bytes, 2 + b)) << (8 * b);
        EXPECT_EQ(address, a + offsets[i]) << i;
    }
    const auto flash = cam_->flash();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + a));
    EXPECT_EQ(flash[a + data.size()], 0xFF);
}

} // namespace
