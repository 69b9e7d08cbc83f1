#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "ScriptedHost.h"
#include "platform/simbus/CameraUsbFront.h"
#include "platform/simbus/simbus_time.h"
#include "vexilink/VexilinkIdentities.h"

using namespace simtest;
using namespace simbus;

TEST(DefaultBus, OneColourAndOneMonochromeCamera) {
    SimBus::uninstall();
    unsetenv("ORVANTA_SIMBUS");
    auto bus = SimBus::instance();
    EXPECT_EQ(SimBus::instance(), bus);
    auto cams = bus->cameras();
    ASSERT_EQ(cams.size(), 2u);
    const CameraModel* a = findModel(cams[0]->guid());
    const CameraModel* b = findModel(cams[1]->guid());
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->monochrome());
    EXPECT_TRUE(b->monochrome());
    const auto nodes = bus->nodes(0);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].kind, NodeKind::Local);
    EXPECT_EQ(nodes[1].nodeId & 0xFFC0, 0xFFC0);
    EXPECT_EQ(nodes[1].interfaceClass, a->interfaceClass());
    // A test installs its own bus.
    auto mine = std::make_shared<SimBus>();
    SimBus::install(mine);
    EXPECT_EQ(SimBus::instance(), mine);
    SimBus::uninstall();
}

TEST(DefaultBus, ConfigFileChoosesCameras) {
    const std::string path = ::testing::TempDir() + "/simbus.conf";
    std::ofstream(path) << "# two cards\ncard 0x0E4B56FFFE000010\ncard\n"
                           "camera \"Orvanta T116\" serial=5 card=1\ncamera Trivane loader\n"
                           "usb \"Orvanta T137_usb\"\n";
    SimBus::uninstall();
    setenv("ORVANTA_SIMBUS", path.c_str(), 1);
    auto bus = SimBus::instance();
    unsetenv("ORVANTA_SIMBUS");
    SimBus::uninstall();
    ASSERT_EQ(bus->cardCount(), 2);
    auto cams = bus->cameras();
    ASSERT_EQ(cams.size(), 2u);
    EXPECT_EQ(cams[0]->guid(), VLK_MAKE_GUID(VLK_VENDOR_ORVANTA_T116, VLK_MODEL_ORVANTA_T116, 5));
    EXPECT_EQ(cams[0]->card(), 1);
    EXPECT_EQ(cams[1]->personality(), Personality::Bootloader);
    ASSERT_EQ(bus->usbCameras().size(), 1u);
    EXPECT_EQ(VLK_GUID_MODEL(bus->usbCameras()[0]->guid()), VLK_MODEL_ORVANTA_T137_USB);
    std::string err;
    EXPECT_EQ(SimBus::fromConfig("camera NoSuchModel\n", &err), nullptr);
    EXPECT_NE(err.find("line 1"), std::string::npos);
    EXPECT_EQ(SimBus::fromConfig("camera \"unterminated\n", &err), nullptr);
    EXPECT_EQ(SimBus::fromConfig("camera OrvantaT100 serial=99999\n", &err), nullptr);
}

TEST(DefaultBus, EveryTableRowIsAModel) {
    const auto& models = cameraModels();
    ASSERT_EQ(models.size(), 63u);
    for (const auto& m : models) {
        const uint64_t g = m.guid(1);
        EXPECT_EQ(VLK_GUID_OUI(g), m.vendorOui) << m.name;
        EXPECT_EQ(VLK_GUID_MODEL(g), m.modelId) << m.name;
        EXPECT_GT(m.width, 0) << m.name;
        EXPECT_EQ(m.usb, m.wguidIndex < 0) << m.name;
    }
    EXPECT_EQ(findModel("Orvanta Tarvi")->framesPerImage, 5);
    EXPECT_EQ(findModel("Orvanta T116")->fullWidth, 4072);
    // Rows that share a key: the first one is found.
    EXPECT_EQ(findModel(findModel("Orvanta T101")->guid(1))->name, "OrvantaT100");
}

TEST(Clock, ScaledTimeAndCInterface) {
    auto& clock = SimClock::process();
    const double old = clock.scale();
    clock.setScale(100.0);
    EXPECT_EQ(simbus_time_scale(), 100.0);
    const uint64_t t0 = simbus_time_now_ms();
    const auto r0 = std::chrono::steady_clock::now();
    simbus_time_sleep_ms(1000);
    const auto real = std::chrono::steady_clock::now() - r0;
    EXPECT_GE(simbus_time_now_ms() - t0, 1000u);
    EXPECT_LT(real, std::chrono::milliseconds(900));  // far below the simulated second
    EXPECT_EQ(simbus_time_real_ns(1000), 10000u);
    clock.setScale(-1);  // refused
    EXPECT_EQ(clock.scale(), 100.0);
    clock.setScale(old);
    EXPECT_GE(simbus_time_now_us(), t0 * 1000);  // continuous across scale changes
}

TEST(UsbFront, CommandsDataAndFrames) {
    SimBus bus;
    const CameraModel* m = findModel("Orvanta T137_usb");
    CameraModel small = *m;
    small.width = small.fullWidth = 32;
    small.height = small.fullHeight = 16;
    auto& cam = bus.addUsbCamera(small, small.guid(3));
    const uint8_t version[32] = {1};
    EXPECT_FALSE(cam.command(version));
    std::vector<std::pair<uint64_t, bool>> events;
    const int id = bus.onUsbEvent([&](uint64_t g, bool on) { events.emplace_back(g, on); });
    bus.usbUnplug(cam);
    EXPECT_FALSE(cam.connect());
    bus.usbPlug(cam);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].second);
    ASSERT_TRUE(cam.connect());
    auto a = cam.command(version);
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[0], 1);
    EXPECT_EQ(cam.writeData(50, 0, {9, 8, 7}).code, 0x300);
    uint16_t code = 0;
    EXPECT_EQ(cam.readData(50, 0, 10, &code), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(code, 0x300);
    cam.readData(51, 0, 10, &code);
    EXPECT_EQ(code, 0xE14);
    uint8_t open[48] = {0, 1, 0, 0, 0};
    const auto ans = cam.frameRequest(open, 48);
    ASSERT_EQ(ans.size(), 12u);
    uint8_t start[48] = {1, 0, 3, 0x02};
    EXPECT_EQ(cam.frameRequest(start, 48)[3], 0);
    std::mutex mx;
    std::condition_variable cv;
    int frames = 0;
    ASSERT_TRUE(cam.startAcquisition([&](const CameraCore::Frame& f, uint8_t status) {
        std::lock_guard l(mx);
        EXPECT_EQ(status, 5);
        EXPECT_EQ(f.bytes[0], 0xFF);
        EXPECT_EQ(f.frameBytes, 128u + 32u * 16u * 2u);
        ++frames;
        cv.notify_all();
    }));
    std::unique_lock l(mx);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(3), [&] { return frames == 3; }));
    l.unlock();
    cam.abortAcquisition();
    bus.removeUsbListener(id);
}

TEST(Commands, ReverseAnswerOrderOption) {
    Rig rig;
    rig.cam->settings().reverseAnswerPairs = true;
    rig.host->claim(rig.camId);
    rig.host->command(rig.camId, {1}, 1);
    rig.host->command(rig.camId, {1}, 2);
    EXPECT_EQ(le16(rig.host->response(), 2), 2u);
    EXPECT_EQ(le16(rig.host->response(), 2), 1u);
}

TEST(DefaultBus, TwoCardsAreTwoBuses) {
    SimBus bus;
    const int c0 = bus.addLocalNode(0x0E4B56FFFE000001ull), c1 = bus.addLocalNode(0x0E4B56FFFE000002ull);
    const CameraModel m = testModel(8, 8);
    auto& a = bus.addCamera(m, m.guid(1), Personality::Application, c0);
    auto& b = bus.addCamera(m, m.guid(2), Personality::Application, c1);
    EXPECT_EQ(bus.nodes(c0).size(), 2u);
    EXPECT_EQ(bus.nodes(c1).size(), 2u);
    const uint32_t g1 = bus.generation(c1);
    bus.busReset(c0);
    EXPECT_EQ(bus.generation(c1), g1);
    // A host of card 0 cannot reach the camera of card 1.
    const uint16_t idB = bus.node(b.node()).nodeId;
    const uint16_t idA = bus.node(a.node()).nodeId;
    EXPECT_EQ(idA, idB);  // same physical position on their own buses
    const uint8_t q[4] = {0, 0, 0, 1};
    EXPECT_EQ(bus.writeBlock(bus.localNode(c0), idA, 0, 0xA000'0000'0020ull, q, 4), Outcome::AddressError);
    bus.unplug(b);
    EXPECT_EQ(bus.writeBlock(bus.localNode(c1), idB, 0, 0xA000'0000'0008ull, q, 4), Outcome::Gone);
    EXPECT_EQ(bus.writeBlock(bus.localNode(c0), idA, 0, 0xA000'0000'0008ull, q, 4), Outcome::Ok);
}

TEST(DefaultBus, LogLimitKeepsTheNewest) {
    EventLog log;
    log.setLimit(10);
    for (int i = 0; i < 25; ++i) {
        LogEntry e;
        e.kind = "x";
        e.code = i;
        log.append(e);
    }
    const auto all = log.entries();
    EXPECT_LE(all.size(), 10u);
    EXPECT_EQ(all.back().code, 24);
}
