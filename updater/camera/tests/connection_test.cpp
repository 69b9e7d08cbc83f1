// The camera connection over the Windows form of the bus library and simulated cameras: search, connection of
// a camera in either personality, bus notices and the two camera queries.

#include "UpdaterBus.h"

#include "platform/simbus/Fault.h"

#include <cstdio>

namespace {

using Connection = UpdaterBus;

// The flag was false before the search, so setting it to false again is no change and the screen
// hears nothing. The single search line shows that the driver's table names one vendor.
TEST_F(Connection, NoCameraLogsTheSearchAndSendsNoNotice) {
    FirewireBase& fw = start();
    EXPECT_FALSE(fw.FindAndConnectCamera(true));
    EXPECT_FALSE(fw.isCameraConnected());
    EXPECT_EQ(logCount("returned 0, numCameras 0"), 1u);
    EXPECT_EQ(logCount("Camera not supported"), 1u);
    EXPECT_TRUE(screen.notices.empty());
}

TEST_F(Connection, AnAcceptedCameraConnectsAndNotifiesOnce) {
    addCamera(21);
    FirewireBase& fw = start();
    ASSERT_TRUE(fw.FindAndConnectCamera(true));
    EXPECT_TRUE(fw.isCameraConnected());
    EXPECT_EQ(fw.getGuid(), makerGuid(21));
    // The second search clears the GUID and claims the camera again, but the flag goes from true
    // to true.
    ASSERT_TRUE(fw.FindAndConnectCamera(true)); // no change, no second notice
    std::lock_guard lock(screen.m);
    EXPECT_EQ(screen.notices, std::vector<bool>{true});
}

// The search stores the GUID and returns before any claim, so the flag stays false and the camera
// has no owner.
TEST_F(Connection, SearchWithoutConnectFindsTheModelButClaimsNothing) {
    auto& cam = addCamera(24);
    FirewireBase& fw = start();
    EXPECT_TRUE(fw.FindAndConnectCamera(false));
    EXPECT_FALSE(fw.isCameraConnected());
    EXPECT_EQ(fw.getGuid(), makerGuid(24));
    EXPECT_EQ(cam.owner(), 0u);
}

// The vendor matches, so the bus search does list this camera; it is the model lookup that turns
// it down.
TEST_F(Connection, AModelOutsideTheTableIsRefused) {
    addCamera(22);
    FirewireBase& fw = start();
    EXPECT_FALSE(fw.FindAndConnectCamera(true));
    EXPECT_FALSE(fw.isCameraConnected());
    EXPECT_EQ(logCount("Camera not supported"), 1u);
}

// Model bits lie above the serial in a GUID, so model 21 sorts before model 24 whatever the order
// of adding.
TEST_F(Connection, OfTwoSupportedCamerasTheFirstByGuidIsTakenAndTheChoiceLogged) {
    addCamera(24);
    addCamera(21); // listed second, but first by GUID
    FirewireBase& fw = start();
    ASSERT_TRUE(fw.FindAndConnectCamera(true));
    EXPECT_EQ(fw.getGuid(), makerGuid(21));
    char line[96];
    std::snprintf(line, sizeof line, "2 supported cameras found, taking the first by GUID %016llX",
                  static_cast<unsigned long long>(makerGuid(21)));
    EXPECT_EQ(logCount(line), 1u);
}

// The application claim fails for this personality, so success here can come only from the loader
// fallback.
TEST_F(Connection, ACameraInItsLoaderConnectsThroughTheLoaderClaim) {
    addCamera(20, simbus::Personality::Bootloader);
    FirewireBase& fw = start();
    EXPECT_TRUE(fw.FindAndConnectCamera(true));
    EXPECT_TRUE(fw.isCameraConnected());
}

TEST_F(Connection, ALoaderStillConnectedCounts) {
    addCamera(20, simbus::Personality::Bootloader);
    FirewireBase& fw = start();
    const uint64_t g = makerGuid(20);
    // The loader is claimed outside the connection object first. The second call shows that a
    // repeated claim returns 12, the value FindAndConnectCamera then meets and accepts.
    ASSERT_EQ(Vexil_ConnectLoader(uint32_t(g), uint32_t(g >> 32)), 0);
    EXPECT_EQ(Vexil_ConnectLoader(uint32_t(g), uint32_t(g >> 32)), 12);
    EXPECT_TRUE(fw.FindAndConnectCamera(true));
    EXPECT_TRUE(fw.isCameraConnected());
}

TEST_F(Connection, DisconnectingClearsTheFlagAndTheGuid) {
    addCamera(41);
    FirewireBase& fw = start();
    ASSERT_TRUE(fw.FindAndConnectCamera(true));
    // The GUID is cleared by setCameraConnected, after the false notice has been recorded.
    fw.setConnection(false);
    EXPECT_FALSE(fw.isCameraConnected());
    EXPECT_EQ(fw.getGuid(), 0u);
    std::lock_guard lock(screen.m);
    EXPECT_EQ(screen.notices, (std::vector<bool>{true, false}));
}

TEST_F(Connection, ARemovalNoticeForAnotherCameraLogsNothing) {
    addCamera(44);
    FirewireBase& fw = start();
    ASSERT_TRUE(fw.FindAndConnectCamera(true));
    const size_t before = logLines().size();
    // Same model but serial 2, so the two GUIDs differ only in their lowest bits and the whole
    // value has to be compared.
    const uint64_t other = makerGuid(44, 2);
    FirewireBase::FirewireCB(3, &fw, 0, 0, uint32_t(other), uint32_t(other >> 32));
    EXPECT_EQ(logLines().size(), before);
    const uint64_t own = makerGuid(44);
    // The notice is logged, but no timer starts because waitBusResetEnd is not running.
    FirewireBase::FirewireCB(3, &fw, 0, 0, uint32_t(own), uint32_t(own >> 32));
    EXPECT_EQ(logCount("The camera was removed"), 1u);
}

TEST_F(Connection, APluggedCameraIsConnectedFromTheBusNotice) {
    auto& cam = addCamera(23);
    // Unplugged before the start, so the first search finds nothing and sends no notice. The first
    // entry in notices can then come only from the plug below.
    bus->unplug(cam);
    FirewireBase& fw = start();
    EXPECT_FALSE(fw.FindAndConnectCamera(true));
    bus->plug(cam, card);
    // The connection is made on the library's thread, so the test has to wait for the notice
    // before it looks at the flag.
    ASSERT_TRUE(screen.waitFor([&] { return !screen.notices.empty(); }));
    EXPECT_TRUE(fw.isCameraConnected());
    EXPECT_EQ(fw.getGuid(), makerGuid(23));
    // The notice's log line follows the connection on the bus library's thread.
    for (int i = 0; i < 200 && logCount("PNP Camera detected") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(logCount("PNP Camera detected"), 1u);
}

TEST_F(Connection, AWrongEchoOnTheVersionCommandIsRefused) {
    auto& cam = addCamera(21);
    FirewireBase& fw = start();
    ASSERT_TRUE(fw.FindAndConnectCamera(true));
    // The simulated camera answers command 11 with code 12 in place of the echo.
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::CommandWrongEcho;
    f.match = 11;
    f.value = 12;
    cam.addFault(f);
    uint8_t answer[128];
    const int r = updater::GetVersion(fw.getGuid(), 0, answer, nullptr);
    // The Windows form already refuses an answer that does not echo the code (23), so the version query's own
    // echo check never sees it; either way no version is taken from it.
    EXPECT_EQ(r, 23);
    EXPECT_EQ(logCount("returned 23"), 1u);
    // The fault applied to one command only: this second query gets a normal answer with the
    // simulated camera's default version 1.4.
    const auto v = fw.getFirmwareVersion();
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 4u);
}

TEST_F(Connection, TheVersionComesFromBytesFourAndFiveOrTheWidePair) {
    auto& cam = addCamera(21);
    cam.settings().appVersion.major = 3;
    cam.settings().appVersion.minor = 7;
    FirewireBase& fw = start();
    ASSERT_TRUE(fw.FindAndConnectCamera(true));
    auto v = fw.getFirmwareVersion();
    EXPECT_EQ(v.major, 3u);
    EXPECT_EQ(v.minor, 7u);
    // Neither 300 nor 70000 fits in a byte, so these values can come only from the 32-bit pair at
    // bytes 108 and 112.
    cam.withCore([](simbus::CameraCore& c) { c.settings().versionExtra = std::make_pair(300u, 70000u); });
    v = fw.getFirmwareVersion();
    EXPECT_EQ(v.major, 300u);
    EXPECT_EQ(v.minor, 70000u);
}

TEST_F(Connection, TheDataIdValueIsReadFromBytesTwelveToFifteen) {
    auto& cam = addCamera(21);
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::CommandAnswerBytes;
    f.match = 37;
    // Bytes 0 and 4 echo the command and the id 85, and byte 1 reports no error. Bytes 12 to 15
    // are 78 56 34 12, which read little-endian as 0x12345678.
    f.blob = {37, 0, 0, 0, 85, 9, 0x34, 0x12, 1, 2, 3, 4, 0x78, 0x56, 0x34, 0x12};
    // Added before the search, because the connection asks for this id itself as soon as the
    // camera is claimed.
    cam.addFault(f);
    FirewireBase& fw = start();
    ASSERT_TRUE(fw.FindAndConnectCamera(true));
    EXPECT_EQ(fw.dataIdValue(), 0x12345678u);
}

TEST_F(Connection, AWrongDataIdAnswerIsRefused) {
    auto& cam = addCamera(21);
    FirewireBase& fw = start();
    ASSERT_TRUE(fw.FindAndConnectCamera(true));
    // Set up after the connection, whose own command 37 would otherwise use up the fault.
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::CommandAnswerBytes;
    f.match = 37;
    f.blob = {37, 0, 0, 0, 84};
    cam.addFault(f);
    updater::DataIDInfo info{};
    EXPECT_EQ(fw.getDataIDInfo(fw.getGuid(), 85, &info), 1);
    // The log shows the answered code, the expected code, the answered id and the requested id, in
    // that order.
    EXPECT_EQ(logCount("Wrong answer 37 37 84 85"), 1u);
    // The echo and the id are right this time, so the answer passes the first test and is refused
    // for the error code 3 in byte 1.
    f.blob = {37, 3, 0, 0, 85};
    cam.addFault(f);
    EXPECT_EQ(fw.getDataIDInfo(fw.getGuid(), 85, &info), 1);
    EXPECT_EQ(logCount("Error dataid"), 1u);
}

} // namespace
