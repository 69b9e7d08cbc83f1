// The update driver over simulated cameras: texts and names, the component worker with a missing and a real
// package, and the step progress it hands to the screen controller.

#include "../../camera/tests/UpdaterBus.h"

#include "tools/fixtures/HexBuilder.h"
#include "tools/fixtures/PackageBuilder.h"
#include "tools/fixtures/UpdateInfoBuilder.h"

#include <cstring>
#include <random>

namespace {

using Driver = UpdaterBus;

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
    UpdateInfoUpdate u;
    u.camera = "Orvanta T209";
    u.components.push_back({});
    ASSERT_TRUE(UpdateInfoBuilder().add(u).write("updateinfo.xml"));
    const size_t commands = bus->log().count("command");
    ASSERT_EQ(driver->startComponent(0), 0);
    ASSERT_TRUE(screen.waitFor([&] { return !screen.done.empty(); }));
    EXPECT_EQ(screen.done.front(), std::make_pair(0, 1));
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
    std::mt19937 rng(61);
    std::vector<uint8_t> img(1000);
    for (auto& b : img)
        b = uint8_t(rng());
    const std::string hex = HexBuilder(img, 0).build();
    ASSERT_TRUE(PackageBuilder().add("C161", std::vector<uint8_t>(hex.begin(), hex.end())).write("fw.pwad"));
    UpdateInfoUpdate u;
    u.camera = "Orvanta T209";
    u.components.push_back({});
    ASSERT_TRUE(UpdateInfoBuilder().add(u).write("updateinfo.xml"));
    const size_t from = bus->log().entries().size();
    ASSERT_EQ(driver->startComponent(0), 0);
    ASSERT_TRUE(screen.waitFor([&] { return !screen.done.empty(); }));
    EXPECT_EQ(screen.done.front(), std::make_pair(0, 0));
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
