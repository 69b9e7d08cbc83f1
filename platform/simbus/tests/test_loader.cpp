/*
 * Drives a simulated camera through its loader commands from a scripted host and checks the
 * answers, the flash contents and the camera's returns to the bus. Programming has a fixed order:
 * erase with 240, begin with 243 and 0xAA, write with 241, end with 243 and 0xEE, validate with
 * 242, start with 250. Byte 1 of an answer is the status, where 0 is success and 2 refuses a step
 * taken out of order. Switching between application and loader makes the camera leave and return,
 * so the tests wait for its arrival and claim it again before going on. The later tests cut the
 * power at chosen moments and check which flash contents and valid mark survive, and that a
 * changed flash is saved to a file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "ScriptedHost.h"

using namespace simtest;
using simbus::Personality;

namespace {

// Counts the camera's returns to the bus.
struct Arrivals {
    // Guards both counters, which the bus listener changes while the test waits.
    std::mutex m;
    std::condition_variable cv;
    int added = 0, removed = 0;
    // The count is a running total, so n is the number of arrivals since the listener was added,
    // not since the last wait. An arrival that came before the call is therefore not missed. Gives
    // false after ms milliseconds.
    bool waitAdded(int n, int ms = 3000) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return added >= n; });
    }
};

// Builds one Intel HEX line: byte count, 16-bit address, type, data and checksum. Only the low 16
// address bits fit, so the caller must put a type 4 record in front whenever the upper half
// changes.
std::string hexRecord(uint8_t type, uint16_t addr, const std::vector<uint8_t>& data) {
    uint8_t sum = uint8_t(data.size()) + uint8_t(addr >> 8) + uint8_t(addr) + type;
    char buf[16];
    std::string s = ":";
    std::snprintf(buf, sizeof buf, "%02X%04X%02X", unsigned(data.size()), addr, type);
    s += buf;
    for (uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
        sum = uint8_t(sum + b);
    }
    // The checksum makes all bytes of the record add up to 0 modulo 256. A type 4 record with two
    // zero data bytes sums to 2 + 4 = 6 and ends in FA.
    std::snprintf(buf, sizeof buf, "%02X", uint8_t(-sum) & 0xFF);
    return s + buf + "\r\n";
}

// A file that cannot be opened gives an empty vector, so callers check the size.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(Loader, EnterFlashValidateAndStartMatchesObjcopy) {
    ScaleGuard scale(20.0);
    Rig rig;
    rig.cam->settings().versionAfterFlash = simbus::VersionInfo{3, 9, 2, 2, 25, "flashed"};
    Arrivals arr;
    const uint64_t guid = rig.cam->guid();
    // The listener filters by GUID because the node ID may change when the camera returns, while
    // the GUID stays.
    const int lid = rig.bus->onBusEvent([&](const simbus::BusEvent& e) {
        std::lock_guard l(arr.m);
        if (e.guid != guid) return;
        if (e.kind == simbus::BusEventKind::NodeAdded) ++arr.added;
        if (e.kind == simbus::BusEventKind::NodeRemoved) ++arr.removed;
        arr.cv.notify_all();
    });
    rig.host->claim(rig.camId);
    // The answer still arrives from the running application; the switch to the loader follows it,
    // which is why the arrival is awaited separately.
    EXPECT_EQ(rig.host->ask(rig.camId, {251})[1], 0);
    ASSERT_TRUE(arr.waitAdded(1));
    EXPECT_EQ(arr.removed, 1);
    EXPECT_EQ(rig.cam->personality(), Personality::Bootloader);
    EXPECT_EQ(rig.cam->owner(), 0u);
    EXPECT_EQ(rig.cam->validFlag(), C1394_HOSTGUID_INVALID);
    // The node ID is looked up afresh after the return. The owner was cleared as well, so the host
    // has to claim the camera before it sends anything more.
    const uint16_t c = rig.bus->nodeIdOfGuid(rig.card, guid);
    rig.host->claim(c);

    Bytes a = rig.host->ask(c, {1});
    EXPECT_EQ(a[1], 1);
    a = rig.host->ask(c, {225});
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(std::string(a.begin() + 12, a.begin() + 16), "1394");
    a = rig.host->ask(c, {244});
    EXPECT_EQ(le32(a, 4), rig.cam->settings().flashId);
    EXPECT_EQ(rig.host->ask(c, {250})[1], 0);  // the old image is still valid... until erased
    ASSERT_TRUE(arr.waitAdded(2));
    ASSERT_EQ(rig.cam->personality(), Personality::Application);
    rig.host->claim(c);
    EXPECT_EQ(rig.host->ask(c, {251})[1], 0);
    ASSERT_TRUE(arr.waitAdded(3));
    rig.host->claim(c);

    // The image: 3000 random bytes from 0xFF80, crossing a 64-Kbyte boundary.
    std::mt19937 rng(7);
    std::vector<uint8_t> image(3000);
    for (auto& b : image) b = uint8_t(rng());
    const uint32_t base = 0xFF80;
    std::string hex;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
    // No 16-bit upper half equals this start value, so the first data record is preceded by an
    // address record too.
    uint32_t upper = ~0u;
    for (size_t off = 0; off < image.size();) {
        const uint32_t addr = base + uint32_t(off);
        if ((addr >> 16) != upper) {
            upper = addr >> 16;
            hex += hexRecord(4, 0, {uint8_t(upper >> 8), uint8_t(upper)});
        }
        // A record may not run over a 64-Kbyte boundary, as its address has just 16 bits. From
        // 0xFF80 eight records of 16 bytes end exactly at 0x10000, where the next address record
        // is due; the last record of the image has 8 bytes.
        const size_t n = std::min<size_t>({16, image.size() - off, 0x10000 - (addr & 0xFFFF)});
        std::vector<uint8_t> d(image.begin() + long(off), image.begin() + long(off + n));
        hex += hexRecord(0, uint16_t(addr), d);
        records.emplace_back(addr, d);
        off += n;
    }
    hex += ":00000001FF\r\n";

    // Sends one write: the count, the address as four bytes with the lowest first, then the data.
    // Returns the status byte.
    auto write241 = [&](uint32_t addr, const std::vector<uint8_t>& d) {
        Bytes cmd = {241, uint8_t(d.size()), uint8_t(addr), uint8_t(addr >> 8), uint8_t(addr >> 16), uint8_t(addr >> 24)};
        cmd.insert(cmd.end(), d.begin(), d.end());
        return rig.host->ask(c, cmd)[1];
    };
    EXPECT_EQ(write241(0x100, {1, 2}), 2);  // before begin
    EXPECT_EQ(rig.host->ask(c, {243, 0, 0xAA})[1], 2);  // not erased
    EXPECT_EQ(rig.host->ask(c, {240})[1], 0);
    // Erasing also clears the valid mark. The same command was accepted earlier, while the old
    // image was still in place.
    EXPECT_EQ(rig.host->ask(c, {250})[1], 2);  // no valid image
    EXPECT_EQ(rig.host->ask(c, {243, 0, 0xAA})[1], 0);
    // The camera gets the same pieces as the hex file, so the two results can be compared byte by
    // byte.
    for (const auto& [addr, d] : records) ASSERT_EQ(write241(addr, d), 0);
    EXPECT_EQ(write241(base, {0}), 2);  // not erased any more
    EXPECT_EQ(rig.host->ask(c, {242, 1})[1], 2);  // validate before the end
    EXPECT_EQ(rig.host->ask(c, {243, 0, 0xEE})[1], 0);
    EXPECT_EQ(rig.host->ask(c, {242, 1})[1], 0);

    const std::string dir = ::testing::TempDir();
    const std::string hexPath = dir + "/simbus_flash.hex", binPath = dir + "/simbus_flash.bin";
    std::ofstream(hexPath, std::ios::binary) << hex;
    const std::string cmd = "objcopy -I ihex -O binary " + hexPath + " " + binPath;
    // For binary output objcopy starts the file at the lowest loaded address, so its first byte
    // belongs at base and its size is that of the image. The tool has to be on the path.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<uint8_t> bin = readFile(binPath);
    ASSERT_EQ(bin.size(), image.size());
    const auto flash = rig.cam->flash();
    EXPECT_TRUE(std::equal(bin.begin(), bin.end(), flash.begin() + base));
    // The bytes on either side of the image still hold the erased value, so no write strayed past
    // its ends.
    EXPECT_EQ(flash[base - 1], 0xFF);
    EXPECT_EQ(flash[base + bin.size()], 0xFF);

    EXPECT_EQ(rig.host->ask(c, {250})[1], 0);
    ASSERT_TRUE(arr.waitAdded(4));
    EXPECT_EQ(rig.cam->personality(), Personality::Application);
    rig.host->claim(c);
    a = rig.host->ask(c, {1});
    // The version 3.9 and the text at byte 12 come from versionAfterFlash, which shows that the
    // new image is reported and not the old one.
    EXPECT_EQ(a[4], 3);
    EXPECT_EQ(a[5], 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[12])), "flashed");
    // The listener refers to arr, which is destroyed before rig, so it has to leave the bus first.
    rig.bus->removeBusListener(lid);
}

TEST(Loader, LoaderOptionsAndFrameRequestsUnanswered) {
    ScaleGuard scale(20.0);
    Rig rig(simbus::testModel(16, 16), Personality::Bootloader);
    rig.cam->settings().loaderEnterLoaderError2 = true;
    rig.cam->settings().neverReturns = true;
    rig.host->claim(rig.camId);
    // The camera is in its loader already. With the option set above, asking for the loader once
    // more is answered with 2.
    EXPECT_EQ(rig.host->ask(rig.camId, {251})[1], 2);
    rig.host->frameRequest(rig.camId, {0, 1, 0, 0, 0});
    EXPECT_TRUE(rig.host->frameAnswer(200).empty());
    EXPECT_EQ(rig.host->ask(rig.camId, {17})[1], 1);
    // 245 is not supported.
    EXPECT_EQ(rig.host->ask(rig.camId, {245})[1], 1);
}

namespace {

// A camera in its loader, claimed, with the power loss rule armed; counts its arrivals.
struct PowerRig {
    // The caller chooses the command, the number of matches to let pass and the moment; the kind
    // is set here. The members are complete before this body runs, so the listener may use arr at
    // once.
    explicit PowerRig(simbus::Fault f) : rig(simbus::testModel(16, 16), Personality::Bootloader) {
        f.kind = simbus::Fault::Kind::PowerLoss;
        rig.cam->addFault(f);
        const uint64_t guid = rig.cam->guid();
        lid = rig.bus->onBusEvent([this, guid](const simbus::BusEvent& e) {
            std::lock_guard l(arr.m);
            if (e.guid == guid && e.kind == simbus::BusEventKind::NodeAdded) ++arr.added;
            arr.cv.notify_all();
        });
        rig.host->claim(rig.camId);
    }
    // The listener holds this object's address and must be gone before the members are destroyed.
    ~PowerRig() { rig.bus->removeBusListener(lid); }
    uint8_t ask(const Bytes& cmd) {
        const Bytes a = rig.host->ask(node(), cmd);
        // An empty answer becomes 0xEE, so a comparison with a status fails cleanly instead of
        // reading past the end of an empty vector.
        return a.empty() ? 0xEE : a[1];
    }
    // No answer within a short real wait (the camera lost its power first).
    bool unanswered(const Bytes& cmd) {
        rig.host->command(node(), cmd);
        return rig.host->response(1, 150).empty();
    }
    // Looked up on every call, so commands still reach the camera if its ID changed. While the
    // camera is off the bus the result is 0xFFFF, which waitOff() relies on.
    uint16_t node() { return rig.bus->nodeIdOfGuid(rig.card, rig.cam->guid()); }
    bool valid() { return rig.cam->withCore([](simbus::CameraCore& c) { return c.flashValid(); }); }
    bool waitOff() {
        // Polls for about two seconds at least before giving up. Both signs must agree: the power
        // is off and the bus no longer knows the GUID.
        for (int i = 0; i < 2000 && rig.cam->powered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !rig.cam->powered() && node() == 0xFFFF;
    }

    Rig rig;
    Arrivals arr;
    int lid = -1;
};

}  // namespace

// Cut at its arrival, the third write does nothing: the first two stay in the flash, the erased image keeps
// its mark cleared, and the camera, back by a test's hand, boots its loader.
TEST(PowerLoss, AtTheArrivalOfAWriteTheFlashKeepsTheWritesBeforeAndTheLoaderBoots) {
    ScaleGuard scale(20.0);
    simbus::Fault f;
    f.match = 241;
    f.skip = 2;  // the third 241
    PowerRig p(f);
    ASSERT_EQ(p.ask({240}), 0);
    ASSERT_EQ(p.ask({243, 0, 0xAA}), 0);
    ASSERT_EQ(p.ask({241, 2, 0x10, 0, 0, 0, 0xA1, 0xA2}), 0);
    ASSERT_EQ(p.ask({241, 1, 0x12, 0, 0, 0, 0xA3}), 0);
    // The lost write has its own address, 0x13, so its absence can be told from the two writes
    // that were kept.
    EXPECT_TRUE(p.unanswered({241, 1, 0x13, 0, 0, 0, 0xA4}));
    ASSERT_TRUE(p.waitOff());
    EXPECT_EQ(p.rig.host->command(p.rig.camId, {1}), simbus::Outcome::Gone);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(p.arr.added, 0);  // stays off until told
    const auto flash = p.rig.cam->flash();
    EXPECT_EQ(flash[0x10], 0xA1);
    EXPECT_EQ(flash[0x12], 0xA3);
    EXPECT_EQ(flash[0x13], 0xFF);
    EXPECT_FALSE(p.valid());

    p.rig.cam->powerOn();
    ASSERT_TRUE(p.arr.waitAdded(1));
    EXPECT_TRUE(p.rig.cam->powered());
    EXPECT_EQ(p.rig.cam->personality(), Personality::Bootloader);
    EXPECT_EQ(p.rig.cam->validFlag(), C1394_HOSTGUID_INVALID);
    EXPECT_EQ(p.rig.cam->flash()[0x12], 0xA3);
    p.rig.host->claim(p.node());
    // The loader answers as usual after the return, so the refusal below comes from the lost
    // programming state and not from a dead camera.
    EXPECT_EQ(p.ask({225}), 0);
    EXPECT_EQ(p.ask({243, 0, 0xEE}), 2);  // programming did not survive the power
    p.rig.cam->powerOn();  // has power: nothing happens
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(p.arr.added, 1);
}

struct PowerMoment {
    const char* name;
    uint8_t code;
    int skip;
    // 0 cuts the power as the command arrives, before it has any effect; 1 after it has run but
    // before its answer; 2 after the answer has gone out.
    int moment;      // value2
    bool answered;   // the command's answer reaches the host
    bool validAfter; // the mark when the power returns
};

class PowerLossMoments : public ::testing::TestWithParam<PowerMoment> {};

// The power returns by itself; the camera boots by the mark the command left.
TEST_P(PowerLossMoments, TheCameraReturnsByItselfAndBootsByTheMark) {
    ScaleGuard scale(20.0);
    const PowerMoment& m = GetParam();
    simbus::Fault f;
    f.match = m.code;
    f.skip = m.skip;
    f.value = 400;  // simulated ms away
    f.value2 = m.moment;
    PowerRig p(f);
    ASSERT_EQ(p.ask({240}), 0);
    ASSERT_EQ(p.ask({243, 0, 0xAA}), 0);
    ASSERT_EQ(p.ask({241, 1, 0, 0, 0, 0, 0x5A}), 0);
    ASSERT_EQ(p.ask({243, 0, 0xEE}), 0);
    // Starting needs a valid image, so that case validates first. The 242 cases must not, because
    // the validation is itself the command being cut.
    if (m.code == 250) {
        ASSERT_EQ(p.ask({242, 1}), 0);
    }
    const Bytes cmd = m.code == 242 ? Bytes{242, 1} : Bytes{m.code};
    if (m.answered) {
        EXPECT_EQ(p.ask(cmd), 0);
    } else {
        EXPECT_TRUE(p.unanswered(cmd));
    }
    ASSERT_TRUE(p.arr.waitAdded(1));
    // Leaves time for a second arrival, which would push the count above one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(p.arr.added, 1);  // no reboot after the power came back
    EXPECT_EQ(p.valid(), m.validAfter);
    EXPECT_EQ(p.rig.cam->personality(), m.validAfter ? Personality::Application : Personality::Bootloader);
    EXPECT_EQ(p.rig.cam->flash()[0], 0x5A);
    const std::vector<simbus::LogEntry> log = p.rig.bus->log().entries();
    // One power loss and no reboot in the log: for 250 this shows that the pending restart was
    // dropped and did not run once the power was back.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const simbus::LogEntry& e) { return e.kind == "power_loss"; }), 1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const simbus::LogEntry& e) { return e.kind == "reboot"; }), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, PowerLossMoments,
    ::testing::Values(PowerMoment{"ValidateOnArrival", 242, 0, 0, false, false},
                      PowerMoment{"ValidateRun", 242, 0, 1, false, true},
                      PowerMoment{"ValidateAnswered", 242, 0, 2, true, true},
                      // 250 after the validate: answered, the restart it starts is cut off.
                      PowerMoment{"StartAnswered", 250, 0, 2, true, true}),
    [](const ::testing::TestParamInfo<PowerMoment>& i) { return std::string(i.param.name); });

// A flash that was erased or written is saved as the camera goes; one untouched leaves no file.
TEST(Loader, AChangedFlashIsSavedToItsFileAsTheCameraGoes) {
    // The process ID keeps test runs going on at the same time out of each other's files.
    const std::string dir = ::testing::TempDir() + "/simbus_flash_out_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string written = dir + "/written.bin", untouched = dir + "/untouched.bin";
    // A leftover from an earlier run would spoil the check that the untouched camera writes no
    // file.
    std::remove(written.c_str());
    std::remove(untouched.c_str());
    {
        // The block ends the life of both rigs, and with it triggers the saving; the files can be
        // examined only after it.
        Rig rig(simbus::testModel(16, 16), Personality::Bootloader);
        rig.cam->settings().flashOut = written;
        rig.host->claim(rig.camId);
        ASSERT_EQ(rig.host->ask(rig.camId, {240})[1], 0);
        ASSERT_EQ(rig.host->ask(rig.camId, {243, 0, 0xAA})[1], 0);
        ASSERT_EQ(rig.host->ask(rig.camId, {241, 3, 0x20, 0, 0, 0, 1, 2, 3})[1], 0);
        Rig other(simbus::testModel(16, 16), Personality::Bootloader);
        other.cam->settings().flashOut = untouched;
    }
    const std::vector<uint8_t> f = readFile(written);
    ASSERT_EQ(f.size(), simbus::CameraSettings{}.flashSize);
    // The file is the whole flash, not just the written part. None of the three data bytes is
    // 0xFF, so exactly three bytes differ from the erased value.
    EXPECT_EQ(std::count(f.begin(), f.end(), uint8_t{0xFF}), long(f.size()) - 3);
    EXPECT_EQ((std::vector<uint8_t>(f.begin() + 0x20, f.begin() + 0x23)), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(std::ifstream(untouched).good());
    std::remove(written.c_str());

    std::string err;
    auto bus = simbus::SimBus::fromConfig("camera OrvantaT119 flash_out=" + written + "\n", &err);
    ASSERT_NE(bus, nullptr) << err;
    EXPECT_EQ(bus->cameras()[0]->withCore([](simbus::CameraCore& c) { return c.settings().flashOut; }), written);
    // An empty file name is a configuration error: no bus is built at all.
    EXPECT_EQ(simbus::SimBus::fromConfig("camera OrvantaT119 flash_out=\n", &err), nullptr);
    std::filesystem::remove_all(dir);
}
