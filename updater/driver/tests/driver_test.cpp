// The update driver over simulated cameras: texts and names, the component worker with a missing and a real
// package, and the step progress it hands to the screen controller.

#include "../../camera/tests/UpdaterBus.h"
#include "../../tests/UpdateFiles.h"

#include "tools/fixtures/HexDamage.h"
#include "vexilink/VexilinkProtocol.h"

#include <algorithm>
#include <cstring>

namespace {

class Driver : public UpdaterBus {
protected:
    // Runs the firmware component on the driver's worker: its result, -1 when it never ended.
    int runFirmware() {
        {
            std::lock_guard lock(screen.m);
            screen.done.clear();
        }
        EXPECT_EQ(driver->startComponent(0), 0);
        EXPECT_TRUE(screen.waitFor([&] { return !screen.done.empty(); }));
        std::lock_guard lock(screen.m);
        return screen.done.empty() ? -1 : screen.done.front().second;
    }
};

TEST_F(Driver, TextsEndAtNine) {
    start();
    EXPECT_STREQ(driver->getText(0), "Please connect your Orvanta camera with the computer via Firewire.");
    EXPECT_NE(std::strstr(driver->getText(1), "\"Next\""), nullptr);
    EXPECT_STREQ(driver->getText(4), "");
    EXPECT_STREQ(driver->getText(9), "Loading firmware files");
    EXPECT_EQ(driver->getText(10), nullptr);
    EXPECT_EQ(driver->getText(-1), nullptr);
}

TEST_F(Driver, ComponentTableHasOneFirmwareWithTwentyTwoSteps) {
    start();
    int first = -1, last = -1;
    EXPECT_EQ(driver->getComponentCount(), 1);
    EXPECT_EQ(driver->getStepRange(0, &first, &last), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 22);
    EXPECT_EQ(driver->getStepRange(1, &first, &last), 4);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    EXPECT_STREQ(driver->getComponentName(0), "Firmware");
    EXPECT_EQ(driver->getComponentName(1), nullptr);
    EXPECT_STREQ(driver->getComponentLabel(0), "Downloading firmware");
    EXPECT_STREQ(driver->getConnectionName(), "Firewire");
    EXPECT_TRUE(driver->isUpdatePossible());
}

struct NameCase {
    uint32_t model;
    const char* name;
};

class CameraNames : public UpdaterBus, public ::testing::WithParamInterface<NameCase> {};

TEST_P(CameraNames, FollowTheModelOfTheFoundCamera) {
    addCamera(GetParam().model);
    start().FindAndConnectCamera(false);
    EXPECT_STREQ(driver->getCameraName(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Models, CameraNames,
                         ::testing::Values(NameCase{20, "Orvanta T208"}, NameCase{21, "Orvanta T209"},
                                           NameCase{23, "Orvanta T202"}, NameCase{24, "Orvanta T206/T100"},
                                           NameCase{41, "Orvanta Drell"}, NameCase{44, "Orvanta Tarvi"}));

TEST_F(Driver, WithoutACameraTheNameIsTheGeneralOne) {
    start().FindAndConnectCamera(false);
    EXPECT_STREQ(driver->getCameraName(), "Orvanta camera");
}

TEST_F(Driver, AMissingPackageFailsTheComponentWithoutBusTraffic) {
    addCamera(21);
    ASSERT_TRUE(start().FindAndConnectCamera(true));
    ASSERT_TRUE(offerFirmware());
    const size_t commands = bus->log().count("command");
    EXPECT_EQ(runFirmware(), 1);
    EXPECT_EQ(bus->log().count("command"), commands);
}

TEST_F(Driver, AnIndexPastTheComponentsIsIgnored) {
    start();
    ASSERT_EQ(driver->startComponent(1), 0);
    ASSERT_EQ(driver->startComponent(0), 0); // no package: done with 1, after the ignored index
    ASSERT_TRUE(screen.waitFor([&] { return !screen.done.empty(); }));
    EXPECT_EQ(screen.done, (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST_F(Driver, APackagedImageIsFlashedByTheWorker) {
    auto& cam = addCamera(21);
    ASSERT_TRUE(start().FindAndConnectCamera(true));
    const auto img = randomImage(61, 1000);
    ASSERT_TRUE(offerImage(img));
    const size_t from = bus->log().entries().size();
    EXPECT_EQ(runFirmware(), 0);
    // The installed version is read before the flashing begins.
    const long firstCommand = bus->log().indexOf("command", -1, from);
    ASSERT_GE(firstCommand, 0);
    EXPECT_EQ(bus->log().entries()[size_t(firstCommand)].code, 11);
    const auto flash = cam.flash();
    ASSERT_GE(flash.size(), img.size());
    EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));
    std::lock_guard lock(screen.m);
    for (int s : screen.steps)
        EXPECT_NE(s, 22);
    EXPECT_FALSE(screen.steps.empty());
}

// The damaged texts as the updater meets them, in a package: each is refused before any command that changes
// the camera, which keeps its program and stays in it; the good text then flashes.
TEST_F(Driver, NoDamagedFirmwareReachesTheCameraAndTheGoodOneFlashes) {
    auto& cam = addCamera(21);
    ASSERT_TRUE(start().FindAndConnectCamera(true));
    ASSERT_TRUE(offerFirmware());
    auto update = [&](const std::string& hex, bool trailer = true) {
        EXPECT_TRUE(writePackage(hex, "fw.pwad", trailer));
        return runFirmware();
    };
    auto flashCommands = [&] {
        return bus->log().count("command", VLK_CMD_VALIDATE) + bus->log().count("command", VLK_CMD_ERASE) +
               bus->log().count("command", VLK_CMD_WRITE_FLASH);
    };
    auto inApplication = [&] {
        return cam.withCore([](simbus::CameraCore& c) {
            return c.personality() == simbus::Personality::Application && c.flashValid();
        });
    };
    // The camera's factory program, which it must keep.
    const auto before = cam.flash();
    const auto img = randomImage(2, 300);
    struct Case {
        std::string name, hex;
        bool trailer;
        size_t line;
    };
    std::vector<Case> cases;
    for (const HexDamage& d : hexDamages())
        cases.push_back({d.name, d.text(img), true, d.line});
    // One bit turns ':' into ';' in a package without the CRC trailer that would have caught it.
    cases.push_back({"SemicolonWithoutTrailer", HexBuilder(img, 0).fault(HexFault::Semicolon, 9).build(), false, 10});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t commands = flashCommands();
        EXPECT_EQ(update(c.hex, c.trailer), 2);
        EXPECT_EQ(flashCommands(), commands);
        EXPECT_TRUE(inApplication());
        EXPECT_EQ(cam.flash(), before);
        const char* why = driver->getFailureText();
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find("(line " + std::to_string(c.line) + ": "), std::string::npos) << why;
    }
    const std::string good = HexBuilder(img, 0).build();
    ASSERT_EQ(update(good), 0);
    EXPECT_EQ(driver->getFailureText(), nullptr);
    const auto flash = cam.flash();
    EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + long(img.size()), flash.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(inApplication());
}

// An unsupported model of the maker beside a supported one, listed first or second: the supported one is found
// and flashed, the other untouched.
class TwoCameras : public Driver, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoCameras, TheSupportedOneIsFlashed) {
    const bool unsupportedFirst = GetParam();
    simbus::Camera1394Front* other = unsupportedFirst ? &addCamera(19) : nullptr;
    auto& cam = addCamera(21);
    if (!unsupportedFirst)
        other = &addCamera(19);
    const auto otherBefore = other->flash();
    ASSERT_TRUE(start().FindAndConnectCamera(true));
    EXPECT_EQ(driver->connection()->getGuid(), makerGuid(21));
    const auto img = randomImage(62, 200);
    ASSERT_TRUE(offerImage(img));
    EXPECT_EQ(runFirmware(), 0);
    const auto flash = cam.flash();
    EXPECT_TRUE(std::equal(img.begin(), img.end(), flash.begin()));
    EXPECT_EQ(other->flash(), otherBefore);
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoCameras, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "UnsupportedFirst" : "UnsupportedSecond");
                         });

TEST_F(Driver, ProgressPostsEachNewStepOnceAndNeverTheLast) {
    start();
    RecordingScreen fresh;
    driver->setScreenControl(&fresh);
    // The last step seen is kept for the whole process; begin from a known one.
    Orvanta1394Update::progress(7, 22, 0, driver.get());
    fresh.steps.clear();
    for (int s : {8, 8, 9, 22, 9, 10, 10})
        Orvanta1394Update::progress(s, 22, 0, driver.get());
    EXPECT_EQ(fresh.steps, (std::vector<int>{8, 9, 10}));
    driver->setScreenControl(&screen);
}

} // namespace
