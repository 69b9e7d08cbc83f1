#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "ScriptedHost.h"

using namespace simtest;
using simbus::Personality;

namespace {

// Counts the camera's returns to the bus.
struct Arrivals {
    std::mutex m;
    std::condition_variable cv;
    int added = 0, removed = 0;
    bool waitAdded(int n, int ms = 3000) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return added >= n; });
    }
};

struct ScaleGuard {
    double old = simbus::SimClock::process().scale();
    explicit ScaleGuard(double s) { simbus::SimClock::process().setScale(s); }
    ~ScaleGuard() { simbus::SimClock::process().setScale(old); }
};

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
    std::snprintf(buf, sizeof buf, "%02X", uint8_t(-sum) & 0xFF);
    return s + buf + "\r\n";
}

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
    const int lid = rig.bus->onBusEvent([&](const simbus::BusEvent& e) {
        std::lock_guard l(arr.m);
        if (e.guid != guid) return;
        if (e.kind == simbus::BusEventKind::NodeAdded) ++arr.added;
        if (e.kind == simbus::BusEventKind::NodeRemoved) ++arr.removed;
        arr.cv.notify_all();
    });
    rig.host->claim(rig.camId);
    EXPECT_EQ(rig.host->ask(rig.camId, {251})[1], 0);
    ASSERT_TRUE(arr.waitAdded(1));
    EXPECT_EQ(arr.removed, 1);
    EXPECT_EQ(rig.cam->personality(), Personality::Bootloader);
    EXPECT_EQ(rig.cam->owner(), 0u);
    EXPECT_EQ(rig.cam->validFlag(), C1394_HOSTGUID_INVALID);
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
    uint32_t upper = ~0u;
    for (size_t off = 0; off < image.size();) {
        const uint32_t addr = base + uint32_t(off);
        if ((addr >> 16) != upper) {
            upper = addr >> 16;
            hex += hexRecord(4, 0, {uint8_t(upper >> 8), uint8_t(upper)});
        }
        const size_t n = std::min<size_t>({16, image.size() - off, 0x10000 - (addr & 0xFFFF)});
        std::vector<uint8_t> d(image.begin() + long(off), image.begin() + long(off + n));
        hex += hexRecord(0, uint16_t(addr), d);
        records.emplace_back(addr, d);
        off += n;
    }
    hex += ":00000001FF\r\n";

    auto write241 = [&](uint32_t addr, const std::vector<uint8_t>& d) {
        Bytes cmd = {241, uint8_t(d.size()), uint8_t(addr), uint8_t(addr >> 8), uint8_t(addr >> 16), uint8_t(addr >> 24)};
        cmd.insert(cmd.end(), d.begin(), d.end());
        return rig.host->ask(c, cmd)[1];
    };
    EXPECT_EQ(write241(0x100, {1, 2}), 2);  // before begin
    EXPECT_EQ(rig.host->ask(c, {243, 0, 0xAA})[1], 2);  // not erased
    EXPECT_EQ(rig.host->ask(c, {240})[1], 0);
    EXPECT_EQ(rig.host->ask(c, {250})[1], 2);  // no valid image
    EXPECT_EQ(rig.host->ask(c, {243, 0, 0xAA})[1], 0);
    for (const auto& [addr, d] : records) ASSERT_EQ(write241(addr, d), 0);
    EXPECT_EQ(write241(base, {0}), 2);  // not erased any more
    EXPECT_EQ(rig.host->ask(c, {242, 1})[1], 2);  // validate before the end
    EXPECT_EQ(rig.host->ask(c, {243, 0, 0xEE})[1], 0);
    EXPECT_EQ(rig.host->ask(c, {242, 1})[1], 0);

    const std::string dir = ::testing::TempDir();
    const std::string hexPath = dir + "/simbus_flash.hex", binPath = dir + "/simbus_flash.bin";
    std::ofstream(hexPath, std::ios::binary) << hex;
    const std::string cmd = "objcopy -I ihex -O binary " + hexPath + " " + binPath;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<uint8_t> bin = readFile(binPath);
    ASSERT_EQ(bin.size(), image.size());
    const auto flash = rig.cam->flash();
    EXPECT_TRUE(std::equal(bin.begin(), bin.end(), flash.begin() + base));
    EXPECT_EQ(flash[base - 1], 0xFF);
    EXPECT_EQ(flash[base + bin.size()], 0xFF);

    EXPECT_EQ(rig.host->ask(c, {250})[1], 0);
    ASSERT_TRUE(arr.waitAdded(4));
    EXPECT_EQ(rig.cam->personality(), Personality::Application);
    rig.host->claim(c);
    a = rig.host->ask(c, {1});
    EXPECT_EQ(a[4], 3);
    EXPECT_EQ(a[5], 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[12])), "flashed");
    rig.bus->removeBusListener(lid);
}

TEST(Loader, LoaderOptionsAndFrameRequestsUnanswered) {
    ScaleGuard scale(20.0);
    Rig rig(simbus::testModel(16, 16), Personality::Bootloader);
    rig.cam->settings().loaderEnterLoaderError2 = true;
    rig.cam->settings().neverReturns = true;
    rig.host->claim(rig.camId);
    EXPECT_EQ(rig.host->ask(rig.camId, {251})[1], 2);
    rig.host->frameRequest(rig.camId, {0, 1, 0, 0, 0});
    EXPECT_TRUE(rig.host->frameAnswer(200).empty());
    EXPECT_EQ(rig.host->ask(rig.camId, {17})[1], 1);
    // 245 is not supported.
    EXPECT_EQ(rig.host->ask(rig.camId, {245})[1], 1);
}
