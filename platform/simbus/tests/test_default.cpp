/*
 * Covers how a bus comes to be, from the built-in default, a config file or a test's own object,
 * along with the model table, scaled time, the USB front and the event log. SimBus::instance()
 * builds the process-wide bus on demand and keeps it until uninstall(), so tests that need another
 * configuration uninstall first and set ORVANTA_SIMBUS before asking again. The process clock is
 * shared in the same way, and the test that changes its scale puts the old one back. Tests with a
 * local SimBus leave the installed one alone.
 */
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
    // Both the installed bus and the variable must go first, or instance() would return an earlier
    // bus or read a config file.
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
    // The host's own node counts too, and it comes first: one local node and two cameras.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].kind, NodeKind::Local);
    // The upper ten bits of a 1394 node id are the bus number, and all ones mean the local bus;
    // the low six bits give the position.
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
    // The variable is read when the bus is built, so it can be unset right after instance()
    // returns. The shared pointer held here keeps the bus alive through uninstall().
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
    // USB cameras are kept in a list of their own and do not count among the two above.
    ASSERT_EQ(bus->usbCameras().size(), 1u);
    EXPECT_EQ(VLK_GUID_MODEL(bus->usbCameras()[0]->guid()), VLK_MODEL_ORVANTA_T137_USB);
    std::string err;
    // A refused text returns null and puts the line number and reason in err.
    EXPECT_EQ(SimBus::fromConfig("camera NoSuchModel\n", &err), nullptr);
    EXPECT_NE(err.find("line 1"), std::string::npos);
    EXPECT_EQ(SimBus::fromConfig("camera \"unterminated\n", &err), nullptr);
    EXPECT_EQ(SimBus::fromConfig("camera OrvantaT100 serial=99999\n", &err), nullptr);
}

// Fault lines arm a rule on the camera of the n-th camera line; a line the parser does not take names its line
// and the reason.
TEST(DefaultBus, FaultLinesArmTheirCameraAndBadLinesSayWhy) {
    const std::string cameras = "camera OrvantaT100 serial=1\ncamera OrvantaT121 serial=2\n";
    // One config line and the rule it must produce. camera is an index from 0, while the line
    // counts from 1; where is -1 if the line does not give it.
    struct Good {
        const char* line;
        size_t camera;
        Fault::Kind kind;
        int64_t match, where, value, value2;
    };
    const Good good[] = {
        {"fault camera=1 IsoDuplicate where=300 match=2", 0, Fault::Kind::IsoDuplicate, 2, 300, 0, 0},
        {"fault camera=2 iso_drop match=0 where=0", 1, Fault::Kind::IsoDrop, 0, 0, 0, 0},
        {"fault camera=1 FrameStatusValue match=3 value=254 value2=3", 0, Fault::Kind::FrameStatusValue, 3, -1, 254, 3},
        {"fault FrameSuccess camera=2 match=1 value=0x0A  # start refused", 1, Fault::Kind::FrameSuccess, 1, -1, 10, 0},
        {"fault camera=1 IsoCorruptHeader match=-1 where=5 value=0xDEADBEEF count=-1", 0,
         Fault::Kind::IsoCorruptHeader, -1, 5, 0xDEADBEEF, 0},
        {"fault camera=2 power_loss match=241 value=2000 value2=1", 1, Fault::Kind::PowerLoss, 241, -1, 2000, 1},
    };
    for (const Good& g : good) {
        std::string err;
        auto bus = SimBus::fromConfig(cameras + g.line + "\n", &err);
        ASSERT_NE(bus, nullptr) << g.line << ": " << err;
        auto cams = bus->cameras();
        ASSERT_EQ(cams.size(), 2u);
        // With two cameras, 1 - camera is the other one; it must be left without any rule.
        EXPECT_FALSE(cams[1 - g.camera]->withCore([](CameraCore& c) { return c.hasFaults(); })) << g.line;
        // A match of -1 accepts any value, which is tested by asking with the arbitrary 12345;
        // other rules are asked with their own match.
        const auto f = cams[g.camera]->withCore(
            [&](CameraCore& c) { return c.takeFault(g.kind, g.match < 0 ? 12345 : g.match, g.where); });
        ASSERT_TRUE(f.has_value()) << g.line;
        EXPECT_EQ(f->value, g.value) << g.line;
        EXPECT_EQ(f->value2, g.value2) << g.line;
    }
    // Every kind has its name.
    for (int k = 0; k <= int(Fault::Kind::PowerLoss); ++k) {
        std::string err;
        // A bare kind without options is a complete rule. The loop takes PowerLoss as the last
        // kind, so one added after it would not be tried here.
        EXPECT_NE(SimBus::fromConfig(cameras + "fault camera=1 " + faultName(Fault::Kind(k)) + "\n", &err), nullptr)
            << err;
    }
    // A line that must be refused, and a piece of text that the reason must contain.
    struct Bad {
        const char* line;
        const char* why;
    };
    const Bad bad[] = {
        {"fault camera=3 IsoDrop", "no camera 3"},
        {"fault camera=0 IsoDrop", "no camera 0"},
        {"fault IsoDrop where=3", "without camera"},
        {"fault camera=1", "without a kind"},
        {"fault camera=1 IsoDrip", "unknown fault kind IsoDrip"},
        {"fault camera=1 IsoDrop IsoDuplicate", "a second fault kind"},
        {"fault camera=1 IsoDrop where=three", "bad number in where=three"},
        {"fault camera=1 IsoDrop colour=red", "unknown fault option colour"},
        {"fault camera=1 IsoDrop count=-2", "bad number in count=-2"},
        {"fault camera=1 FrameBlob blob=/no/such/file", "cannot read the blob"},
        {"faults camera=1 IsoDrop", "unknown statement faults"},
        {"scale 2377777777777777777", "bad scale"},
        {"scale 0", "bad scale"},
    };
    for (const Bad& b : bad) {
        std::string err;
        EXPECT_EQ(SimBus::fromConfig(cameras + b.line + "\n", &err), nullptr) << b.line;
        EXPECT_NE(err.find("line 3: "), std::string::npos) << b.line << ": " << err;
        EXPECT_NE(err.find(b.why), std::string::npos) << b.line << ": " << err;
    }
    // A fault before its camera's line names no camera yet.
    std::string err;
    EXPECT_EQ(SimBus::fromConfig("fault camera=1 IsoDrop\n" + cameras, &err), nullptr);
    EXPECT_NE(err.find("line 1: no camera 1"), std::string::npos) << err;
}

// A file the parser does not take stops the program with the file's name, the line and the reason, instead of
// quietly running on other cameras.
TEST(DefaultBusDeathTest, ABadConfigFileStopsTheProgram) {
    const std::string path = ::testing::TempDir() + "/simbus_bad.conf";
    std::ofstream(path) << "camera OrvantaT100\nfault camera=1 IsoDrip\n";
    // The statement runs in a child process, so its exit, its environment and its change of bus do
    // not touch the tests that follow. The pattern is matched against the child's stderr.
    EXPECT_EXIT(
        {
            SimBus::uninstall();
            setenv("ORVANTA_SIMBUS", path.c_str(), 1);
            SimBus::instance();
        },
        ::testing::ExitedWithCode(2), "simbus: .*simbus_bad.conf: line 2: unknown fault kind IsoDrip");
    // A file that cannot be read ends the program with the same exit code, but there is no line to
    // name.
    EXPECT_EXIT(
        {
            SimBus::uninstall();
            setenv("ORVANTA_SIMBUS", "/no/such/simbus.conf", 1);
            SimBus::instance();
        },
        ::testing::ExitedWithCode(2), "simbus: /no/such/simbus.conf: cannot read the file");
}

TEST(DefaultBus, EveryTableRowIsAModel) {
    const auto& models = cameraModels();
    // The row count is fixed here, so adding or removing a model means changing this number too.
    ASSERT_EQ(models.size(), 63u);
    for (const auto& m : models) {
        const uint64_t g = m.guid(1);
        // The GUID is taken apart again to check that vendor and model survive the packing, since
        // lookups by GUID depend on both.
        EXPECT_EQ(VLK_GUID_OUI(g), m.vendorOui) << m.name;
        EXPECT_EQ(VLK_GUID_MODEL(g), m.modelId) << m.name;
        EXPECT_GT(m.width, 0) << m.name;
        // Exactly the USB rows have a negative wguidIndex, so a new row must set the two fields
        // together.
        EXPECT_EQ(m.usb, m.wguidIndex < 0) << m.name;
    }
    EXPECT_EQ(findModel("Orvanta Tarvi")->framesPerImage, 5);
    EXPECT_EQ(findModel("Orvanta T116")->fullWidth, 4072);
    // Rows that share a key: the first one is found.
    EXPECT_EQ(findModel(findModel("Orvanta T101")->guid(1))->name, "OrvantaT100");
}

TEST(Clock, ScaledTimeAndCInterface) {
    auto& clock = SimClock::process();
    // The clock belongs to the whole process, so its scale is saved for restoring at the end;
    // otherwise later tests would run at 100 times speed.
    const double old = clock.scale();
    clock.setScale(100.0);
    EXPECT_EQ(simbus_time_scale(), 100.0);
    const uint64_t t0 = simbus_time_now_ms();
    const auto r0 = std::chrono::steady_clock::now();
    simbus_time_sleep_ms(1000);
    const auto real = std::chrono::steady_clock::now() - r0;
    EXPECT_GE(simbus_time_now_ms() - t0, 1000u);
    // At scale 100 the sleep should take about 10 ms of real time; the wide limit allows for a
    // busy machine.
    EXPECT_LT(real, std::chrono::milliseconds(900));  // far below the simulated second
    // The argument is in microseconds and the result in nanoseconds: 1000 us at scale 100 are 10
    // us, or 10000 ns.
    EXPECT_EQ(simbus_time_real_ns(1000), 10000u);
    clock.setScale(-1);  // refused
    EXPECT_EQ(clock.scale(), 100.0);
    clock.setScale(old);
    EXPECT_GE(simbus_time_now_us(), t0 * 1000);  // continuous across scale changes
}

TEST(UsbFront, CommandsDataAndFrames) {
    SimBus bus;
    const CameraModel* m = findModel("Orvanta T137_usb");
    // A shrunken copy of the model keeps frames small: 32 x 16 pixels of 2 bytes plus 128 make
    // 1152 bytes.
    CameraModel small = *m;
    small.width = small.fullWidth = 32;
    small.height = small.fullHeight = 16;
    auto& cam = bus.addUsbCamera(small, small.guid(3));
    const uint8_t version[32] = {1};
    // Nothing is answered before connect(), and connect() in turn fails while the camera is
    // unplugged.
    EXPECT_FALSE(cam.command(version));
    std::vector<std::pair<uint64_t, bool>> events;
    const int id = bus.onUsbEvent([&](uint64_t g, bool on) { events.emplace_back(g, on); });
    bus.usbUnplug(cam);
    EXPECT_FALSE(cam.connect());
    bus.usbPlug(cam);
    // Unplugging and plugging in give one event each, in that order.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].second);
    ASSERT_TRUE(cam.connect());
    auto a = cam.command(version);
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[0], 1);
    EXPECT_EQ(cam.writeData(50, 0, {9, 8, 7}).code, 0x300);
    uint16_t code = 0;
    // Ten bytes are asked for but three were stored, and the result has just those three, without
    // padding.
    EXPECT_EQ(cam.readData(50, 0, 10, &code), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(code, 0x300);
    cam.readData(51, 0, 10, &code);
    EXPECT_EQ(code, 0xE14);
    uint8_t open[48] = {0, 1, 0, 0, 0};
    const auto ans = cam.frameRequest(open, 48);
    ASSERT_EQ(ans.size(), 12u);
    // Byte 2 asks for three frames, the number the wait below looks for. The open request has to
    // come first.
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
    // The callback takes the same mutex, so it is released before the abort; a callback still
    // waiting for it can then finish.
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
    // Bytes 2 and 3 of an answer hold the id of its command, so the pair 1, 2 is seen coming back
    // as 2, 1.
    EXPECT_EQ(le16(rig.host->response(), 2), 2u);
    EXPECT_EQ(le16(rig.host->response(), 2), 1u);
}

TEST(DefaultBus, TwoCardsAreTwoBuses) {
    SimBus bus;
    const int c0 = bus.addLocalNode(0x0E4B56FFFE000001ull), c1 = bus.addLocalNode(0x0E4B56FFFE000002ull);
    const CameraModel m = testModel(8, 8);
    auto& a = bus.addCamera(m, m.guid(1), Personality::Application, c0);
    auto& b = bus.addCamera(m, m.guid(2), Personality::Application, c1);
    // Each card sees its own host and its one camera, not the camera on the other card.
    EXPECT_EQ(bus.nodes(c0).size(), 2u);
    EXPECT_EQ(bus.nodes(c1).size(), 2u);
    // The generation is kept per card: a reset on card 0 must not make card 1 look changed.
    const uint32_t g1 = bus.generation(c1);
    bus.busReset(c0);
    EXPECT_EQ(bus.generation(c1), g1);
    // A host of card 0 cannot reach the camera of card 1.
    const uint16_t idB = bus.node(b.node()).nodeId;
    const uint16_t idA = bus.node(a.node()).nodeId;
    EXPECT_EQ(idA, idB);  // same physical position on their own buses
    const uint8_t q[4] = {0, 0, 0, 1};
    // The id is looked up on the sender's card, so this write reaches camera a, where the address
    // is an unknown register.
    EXPECT_EQ(bus.writeBlock(bus.localNode(c0), idA, 0, 0xA000'0000'0020ull, q, 4), Outcome::AddressError);
    bus.unplug(b);
    // The id was read before the unplugging, so it now points at nothing on card 1. The equal id
    // on card 0 still works.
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
    // The limit is an upper bound, so the test does not demand exactly ten entries, just that the
    // last one appended is still there.
    EXPECT_LE(all.size(), 10u);
    EXPECT_EQ(all.back().code, 24);
}
