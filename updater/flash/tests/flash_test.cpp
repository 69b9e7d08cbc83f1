// The flashing sequence against a simulated camera over the Windows form of the bus library: whole runs in each
// accepted HEX form (checked against objcopy's reading of the same text), damaged texts, the loader's refusals
// and a camera that never comes back.

#include "../../tests/TempFolder.h"

#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraModel.h"
#include "platform/simbus/SimBus.h"
#include "platform/simbus/SimClock.h"
#include "tools/fixtures/HexBuilder.h"
#include "updater/flash/LoadHexfile.h"
#include "vexilink/VexilinkProtocol.h"
#include "vexilink/windows/VexilinkWin.h"

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

constexpr uint64_t kHostGuid = 0x0E4B56FFFE00CC01ull;

// Collects what the progress callback is told. `on` is static to fit the plain function pointer of
// ProgressCallback, so the object itself arrives through `user`.
struct Progress {
    std::vector<int> steps;
    int lastFailed = 0;
    bool always22 = true;
    static void on(int step, int steps, int failed, void* user) {
        auto* p = static_cast<Progress*>(user);
        // Repeated calls for the same step are folded: 1, 1, 2 is kept as 1, 2. A step that came
        // back after another one would be listed again.
        if (p->steps.empty() || p->steps.back() != step)
            p->steps.push_back(step);
        p->lastFailed = failed;
        // One call with another total leaves this false for the rest of the run.
        p->always22 = p->always22 && steps == 22;
    }
};

// The seed is fixed, so a test gets the same bytes on every run, and a shorter image is the
// beginning of a longer one.
std::vector<uint8_t> image(size_t n) {
    std::mt19937 rng(20261217);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

struct Flash : InTempFolder {
    void SetUp() override {
        InTempFolder::SetUp();
        // The clock belongs to the whole process, so its scale is kept here and put back in
        // TearDown for the tests that follow.
        oldScale = simbus::SimClock::process().scale();
        simbus::SimClock::process().setScale(50.0);
        const int card = bus->addLocalNode(kHostGuid);
        // Vendor in the top 24 bits, model in the next 24, serial part 1 in the low 16: vendor
        // 0x00ABCD with model 0x12 gives 0x00ABCD0000120001. The mask keeps a larger model id out
        // of the vendor bits.
        guid = (uint64_t(model.vendorOui) << 40) | (uint64_t(model.modelId & 0xFFFFFF) << 16) | 1;
        cam = &bus->addCamera(model, guid, simbus::Personality::Application, card);
        // The simulated bus is in place before the library is initialised and is removed only
        // after Vexil_Exit, so the library has it for its whole run.
        simbus::SimBus::install(bus);
        ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
    }
    void TearDown() override {
        // Undoes SetUp in reverse order. GoogleTest comes here even when the assertion at the end
        // of SetUp fails.
        Vexil_Exit();
        simbus::SimBus::uninstall();
        simbus::SimClock::process().setScale(oldScale);
        InTempFolder::TearDown();
    }
    int run(const std::string& hex) {
        return updater::DownloadHexfile(uint32_t(guid), uint32_t(guid >> 32), hex.data(), hex.size(), &Progress::on,
                                        &progress);
    }
    std::vector<uint8_t> flashed(size_t n) {
        return cam->withCore([&](simbus::CameraCore& c) {
            // Copied inside the callback, so the caller compares a snapshot. A flash smaller than
            // n gives a shorter vector, which then differs from the expected image.
            return std::vector<uint8_t>(c.flash().begin(), c.flash().begin() + std::min(n, c.flash().size()));
        });
    }
    bool valid() {
        return cam->withCore([](simbus::CameraCore& c) { return c.flashValid(); });
    }
    size_t logCount(const std::string& part) {
        size_t n = 0;
        // Adds 1 for a line that contains the part, however often it occurs in it.
        for (const auto& l : logLines())
            n += l.find(part) != std::string::npos;
        return n;
    }

    std::shared_ptr<simbus::SimBus> bus = std::make_shared<simbus::SimBus>();
    simbus::CameraModel model = simbus::testModel(32, 16);
    simbus::Camera1394Front* cam = nullptr;
    uint64_t guid = 0;
    Progress progress;
    double oldScale = 1.0;
};

// What objcopy reads from the text, as an independent reader of Intel HEX.
std::vector<uint8_t> objcopy(const std::string& hex) {
    {
        // The block ends the stream's life, so the text is flushed and the file closed before
        // objcopy opens it.
        std::ofstream("fw.hex", std::ios::binary) << hex;
    }
    // A failed conversion gives an empty vector, which the comparison with a non-empty image
    // reports as a mismatch.
    if (std::system("objcopy -I ihex -O binary fw.hex fw.bin") != 0)
        return {};
    std::ifstream in("fw.bin", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Accepted {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters, digits or underscores.
    const char* name;
    HexFault fault;
};

class FlashForms : public Flash, public ::testing::WithParamInterface<Accepted> {};

TEST_P(FlashForms, AWholeRunProgramsTheImageAndReportsTheStepsInOrder) {
    const auto img = image(700);
    const std::string hex = HexBuilder(img, 0).fault(GetParam().fault).build();
    // Checks the test's own text first: if the builder wrote something other than the image, this
    // fails apart from the updater's result.
    EXPECT_EQ(objcopy(hex), img);
    ASSERT_EQ(run(hex), 0);
    // Steps 4 to 9, 13 to 15 and 22 are not reported in a good run. 18 stands after 17 and not in
    // front, so the whole-text check made before the first command reports nothing when it passes.
    EXPECT_EQ(progress.steps, (std::vector<int>{1, 2, 3, 10, 11, 12, 16, 17, 18, 19, 20, 21}));
    EXPECT_EQ(progress.lastFailed, 0);
    EXPECT_TRUE(progress.always22);
    EXPECT_EQ(flashed(img.size()), img);
    EXPECT_TRUE(valid());
    // The run passes through the loader, so this shows that the camera was started again into its
    // application.
    EXPECT_EQ(cam->withCore([](simbus::CameraCore& c) { return c.personality(); }), simbus::Personality::Application);
}

INSTANTIATE_TEST_SUITE_P(Texts, FlashForms,
                         ::testing::Values(Accepted{"CrLf", HexFault::None}, Accepted{"LfOnly", HexFault::LfOnly},
                                           Accepted{"CrOnly", HexFault::CrOnly}, Accepted{"Type02", HexFault::Type02},
                                           Accepted{"Type05Skipped", HexFault::InsertType05},
                                           Accepted{"TextAfterEof", HexFault::TextAfterEof}),
                         [](const ::testing::TestParamInfo<Accepted>& i) { return std::string(i.param.name); });

struct Refused {
    const char* name;
    HexFault fault;
    uint32_t arg;
    // The expected TKHexProblem::error, so a text refused for a different reason than the planted
    // one fails the test.
    int error;
};

class FlashRefusals : public Flash, public ::testing::WithParamInterface<Refused> {};

// The whole text is read before the first command: a damaged one fails step 18 with the camera untouched.
TEST_P(FlashRefusals, ADamagedTextFailsStep18BeforeAnyCommand) {
    const std::string hex = HexBuilder(image(300), 0).fault(GetParam().fault, GetParam().arg).build();
    // Taken before the run as a base: the check below asks for no further command, whatever the
    // log already holds.
    const size_t commands = bus->log().count("command");
    TKHexProblem refused;
    EXPECT_EQ(updater::DownloadHexfile(uint32_t(guid), uint32_t(guid >> 32), hex.data(), hex.size(), &Progress::on,
                                       &progress, &refused),
              1);
    // Step 1 is missing here, which shows that the refusal comes before the prepare stage.
    EXPECT_EQ(progress.steps, std::vector<int>{18});
    EXPECT_EQ(progress.lastFailed, 18);
    EXPECT_EQ(refused.error, GetParam().error);
    EXPECT_EQ(bus->log().count("command"), commands);
    EXPECT_TRUE(valid());
    EXPECT_EQ(cam->withCore([](simbus::CameraCore& c) { return c.personality(); }), simbus::Personality::Application);
    EXPECT_EQ(logCount("firmware text refused, line "), 1u);
}

INSTANTIATE_TEST_SUITE_P(Texts, FlashRefusals,
                         ::testing::Values(Refused{"DataBeforeAddress", HexFault::NoAddressRecord, 0,
                                                   kTKHexDataBeforeAddress},
                                           Refused{"MissingEof", HexFault::MissingEof, 0, kTKHexNoEnd},
                                           Refused{"TwentyByteRecord", HexFault::LongRecord, 3, kTKHexLongRecord},
                                           Refused{"BadChecksum", HexFault::BadChecksum, 5, kTKHexBadChecksum}),
                         [](const ::testing::TestParamInfo<Refused>& i) { return std::string(i.param.name); });

TEST_F(Flash, AnOldLoaderTextFailsStep3) {
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::LoaderTextWithout1394;
    f.match = VLK_CMD_LOADER_VERSION;
    // The fault does not run out, so asking for the version again cannot get past it.
    f.count = -1;
    cam->addFault(f);
    EXPECT_EQ(run(HexBuilder(image(32), 0).build()), 1);
    EXPECT_EQ(progress.lastFailed, 3);
    EXPECT_EQ(logCount("GetLoaderVersion - old loader detected"), 1u);
}

TEST_F(Flash, ACameraThatNeverReturnsGetsBusResetsEvery4sAndTimesOutAt40s) {
    cam->settings().neverReturns = true;
    // Read from the same process clock that the updater waits on, so the limits below are in its
    // milliseconds and not in real time.
    const uint64_t t0 = simbus::SimClock::process().nowMs();
    EXPECT_EQ(run(HexBuilder(image(32), 0).build()), 1);
    EXPECT_EQ(progress.lastFailed, 2);
    EXPECT_EQ(logCount("Timeout starting loadermode"), 1u);
    // Resets at about 3, 7, 11, ... 39 s after the loop began.
    EXPECT_EQ(logCount("Busreset initiated"), 10u);
    // More than the 40 s of the waiting loop alone, because t0 also covers what runs before the
    // loop. It is a lower bound, so a slow machine does not fail it.
    EXPECT_GE(simbus::SimClock::process().nowMs() - t0, 42000u);
}

} // namespace

namespace {

TEST_F(Flash, AnEraseLostOnceInTransportIsSentAgainAndTheRunGoesOn) {
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::CommandTransportTimeout;
    f.match = VLK_CMD_ERASE;
    // Only the first erase is lost. The retry has to hide that completely: no failed step is
    // reported and the flash equals the image.
    f.count = 1;
    cam->addFault(f);
    const auto img = image(64);
    ASSERT_EQ(run(HexBuilder(img, 0).build()), 0);
    EXPECT_EQ(progress.lastFailed, 0);
    EXPECT_EQ(flashed(img.size()), img);
}

TEST_F(Flash, AnEraseLostForASecondFailsStep16) {
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::CommandTransportTimeout;
    f.match = VLK_CMD_ERASE;
    f.count = -1;
    cam->addFault(f);
    EXPECT_EQ(run(HexBuilder(image(64), 0).build()), 1);
    EXPECT_EQ(progress.lastFailed, 16);
    // Nothing is reported after the failed step: the run stops there instead of going on to
    // program a flash that was not erased.
    EXPECT_EQ(progress.steps.back(), 16);
    // The log names the step, the command and what came back.
    EXPECT_EQ(logCount("step 16 failed: command 240, bus result "), 1u);
}

TEST_F(Flash, ALoaderThatAnswersItRunsAlreadyIsFlashedAgain) {
    // A camera left in its loader by an earlier run, whose loader answers the restart with error 2.
    cam->settings().loaderEnterLoaderError2 = true;
    // Puts the camera into its loader before the run, so the restart command of step 2 meets a
    // loader that is already running.
    cam->withCore([](simbus::CameraCore& c) { c.powerUp(simbus::Personality::Bootloader); });
    const auto img = image(64);
    ASSERT_EQ(run(HexBuilder(img, 0).build()), 0);
    // The same list as for a camera found in its application: error 2 on the restart counts as
    // having arrived, and no step is left out.
    EXPECT_EQ(progress.steps, (std::vector<int>{1, 2, 3, 10, 11, 12, 16, 17, 18, 19, 20, 21}));
    EXPECT_EQ(logCount("Already in bootloader mode"), 1u);
    EXPECT_EQ(flashed(img.size()), img);
    EXPECT_TRUE(valid());
    EXPECT_EQ(cam->withCore([](simbus::CameraCore& c) { return c.personality(); }), simbus::Personality::Application);
}

TEST_F(Flash, AnotherCameraErrorOnTheRestartFailsStep2AndIsLogged) {
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::CommandError;
    f.match = VLK_CMD_ENTER_BOOTLOADER;
    f.count = -1;
    // Any code but 2 serves here, since 2 is the answer that the run accepts as already being in
    // the loader. The log line below must repeat this 4 as the camera error.
    f.value = 4;
    cam->addFault(f);
    EXPECT_EQ(run(HexBuilder(image(64), 0).build()), 1);
    EXPECT_EQ(progress.lastFailed, 2);
    EXPECT_EQ(logCount("step 2 failed: command 251, bus result 27, camera error 4"), 1u);
}

} // namespace
