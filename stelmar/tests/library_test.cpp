// Stelmar's library functions end to end on the simulated bus: discovery, type summaries and serials,
// versions, opening with the FPGA, a camera on its boot loader.
#include "stelmar_sim_fixture.h"

#include "stelmar/StelmarTypes.h"

#include <cstring>
#include <set>

using namespace stest;

// This test takes the ready-made default bus instead of makeBus and addCamera, then checks what
// the library reports against the type table, looked up by model name, and against the GUIDs.
TEST_F(StelmarSim, FindsBothDefaultCamerasWithTheirTypesAndSerials) {
    bus_ = simbus::SimBus::makeDefault();
    simbus::SimBus::install(bus_);
    ASSERT_EQ(tvrInit(nullptr, nullptr), 0);
    // The count goes in as the capacity of guids and comes back as the number found.
    uint32_t count = 16;
    uint64_t guids[16] = {};
    ASSERT_EQ(tvrFindCameras(&count, guids), 0);
    ASSERT_EQ(count, 2u);
    std::set<std::pair<int, int>> types;
    std::set<std::string> serials;
    for (uint32_t i = 0; i < count; ++i) {
        tvrCameraTypeSummary s{};
        ASSERT_EQ(tvrGetCameraTypeSummary(guids[i], &s), 0);
        // Sets make the check independent of the order of discovery, and one camera reported twice
        // would collapse into a single entry and fail the comparison.
        types.insert({s.type, s.colour});
        const StelmarCameraType* t = stelmar_type_by_model(s.model);
        ASSERT_NE(t, nullptr) << s.model;
        EXPECT_EQ(t->type, s.type);
        EXPECT_EQ(t->subtype, s.subtype);
        char serial[8];
        ASSERT_EQ(tvrGetSerialNumberString(guids[i], serial, sizeof serial), 0);
        serials.insert(serial);
        // The serial is the low 16 bits of the GUID in decimal: a GUID ending in 0x0002 gives "2".
        EXPECT_EQ(std::to_string(guids[i] & 0xFFFF), serial);
        // One byte has room for the terminator alone, so even a one-digit serial must be refused.
        char tiny[1];
        EXPECT_EQ(tvrGetSerialNumberString(guids[i], tiny, sizeof tiny), TVR_PARAMERR);
    }
    // The colour scanner and the monochrome one.
    EXPECT_EQ(types, (std::set<std::pair<int, int>>{{2, 1}, {3, 0}}));
    EXPECT_EQ(serials, (std::set<std::string>{"1", "2"}));
}

TEST_F(StelmarSim, VersionsOfTheFourKinds) {
    makeBus();
    ASSERT_EQ(tvrInit(nullptr, nullptr), 0);
    for (int kind : {0, 1, 2, 5}) {
        tvrVERSION v{};
        ASSERT_EQ(tvrGetVersion(kind, &v), 0) << kind;
        EXPECT_GT(v.major + v.minor, 0) << kind;
        EXPECT_GE(v.year, 2000) << kind;
    }
    tvrVERSION v{};
    ASSERT_EQ(tvrGetVersion(5, &v), 0);
    // The 1 and 3 are the first two numbers SetUp writes to fpga.version; changing them there
    // breaks these checks.
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 3);
    EXPECT_EQ(tvrGetVersion(3, &v), TVR_PARAMERR);
}

TEST_F(StelmarSim, OpenLoadsTheFpgaAndCloseLetsTheCameraGo) {
    makeBus();
    auto& cam = addCamera("OrvantaT100", 7);
    // addCamera presets the FPGA status only for the Orvanta T106, so this model starts at 0 and
    // the 2 below must come from the opening.
    EXPECT_EQ(cam.withCore([](simbus::CameraCore& c) { return int(c.fpgaStatus()); }), 0);
    initAndOpen(cam);
    EXPECT_EQ(cam.withCore([](simbus::CameraCore& c) { return int(c.fpgaStatus()); }), 2);
    tvrCamInfo info{};
    ASSERT_EQ(tvrGetCameraInfo(cam.guid(), &info), 0);
    EXPECT_EQ(info.width, 1300);
    EXPECT_EQ(info.height, 1030);
    tvrVERSION fw{};
    EXPECT_EQ(tvrGetFirmwareVersionFromCamera(cam.guid(), &fw), 0);
    // The refused second opening must leave the first in place: one close still succeeds, and the
    // next finds nothing open.
    EXPECT_EQ(tvrOpenCamera(cam.guid()), TVR_CAMERABUSY);
    EXPECT_EQ(tvrCloseCamera(cam.guid()), 0);
    EXPECT_EQ(tvrCloseCamera(cam.guid()), TVR_CAMERANOTSTARTED);
}

TEST_F(StelmarSim, OpeningWithoutTheFpgaFileGivesTheDownloadError) {
    makeBus();
    auto& cam = addCamera("OrvantaT100", 7);
    ASSERT_EQ(tvrInit(nullptr, nullptr), 0);
    // The files go after tvrInit has succeeded, so the error belongs to the opening itself.
    for (auto& e : std::filesystem::directory_iterator(resources_))
        if (e.path().filename() != "fpga.version")
            std::filesystem::remove(e.path());
    EXPECT_EQ(tvrOpenCamera(cam.guid()), TVR_DOWNLOADERR);
}

TEST_F(StelmarSim, ACameraOnItsLoaderGives27) {
    makeBus();
    auto& cam = addCamera("OrvantaT100", 7, simbus::Personality::Bootloader);
    ASSERT_EQ(tvrInit(nullptr, nullptr), 0);
    EXPECT_EQ(tvrOpenCamera(cam.guid()), TVR_CAMERAINLOADERMODE);
}

// Cooling goes through the type's cooler command when the camera answers it; without one only off is accepted.
TEST_F(StelmarSim, CoolingThroughTheCoolerCommandWhereTheCameraHasOne) {
    // In the second case the camera answers no cooler command; in the third it would answer 0x60,
    // but the library has none to send for that model. Both must end in the same error.
    const struct {
        const char* model;
        uint8_t cameraCommand; // what the simulated camera answers, 0 none
        bool cools;
    } cases[] = {{"OrvantaT100", 0x60, true}, {"OrvantaT100", 0, false}, {"OrvantaT102", 0x60, false}};
    uint16_t serial = 20;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.model) + " " + std::to_string(k.cameraCommand));
        makeBus();
        auto& cam = addCamera(k.model, serial++);
        cam.withCore([&](simbus::CameraCore& c) { c.settings().coolerCommand = k.cameraCommand; });
        initAndOpen(cam);
        const auto cooling = [&] { return cam.withCore([](simbus::CameraCore& c) { return c.cooling(); }); };
        const tvrErr answer = k.cools ? 0 : TVR_NOTSUPPORTED;
        EXPECT_EQ(tvrActivatePeltier(cam.guid(), TVR_PELTIER_QUERY), answer);
        EXPECT_EQ(tvrActivatePeltier(cam.guid(), TVR_PELTIER_ON), answer);
        EXPECT_EQ(cooling(), k.cools);
        // In the cooling case a query and an on have both been called by now, yet exactly one
        // matching entry is expected.
        EXPECT_EQ(bus_->log().count("cooler", 1), k.cools ? 1u : 0u);
        EXPECT_EQ(tvrActivatePeltier(cam.guid(), TVR_PELTIER_OFF), 0);
        EXPECT_FALSE(cooling());
        EXPECT_EQ(tvrActivatePeltier(cam.guid(), 5), TVR_PARAMERR);
        // A model without a cooler command sends none.
        if (k.cameraCommand != 0 && !k.cools) {
            EXPECT_EQ(bus_->log().count("command", 0x60), 0u);
        }
        // Each round has its own bus, so the library is ended and the bus uninstalled here, in
        // TearDown's order, before makeBus installs the next.
        ASSERT_EQ(tvrExit(), 0);
        simbus::SimBus::uninstall();
    }
}
