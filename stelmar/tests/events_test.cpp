// Camera events from the simulated bus: plugging, unplugging and a bus reset arrive as 2, 3 and 0 with
// their GUIDs; other notices of the bus library reach nobody.
#include "stelmar_sim_fixture.h"

#include "quillet/api/ApiFrame.h"
#include "quillet/api/CQuillet.h"

#include <mutex>
#include <vector>

using namespace stest;

namespace {

struct Events {
    std::mutex mutex;
    std::vector<std::pair<int, uint64_t>> seen; // guarded by mutex
    static void on(int32_t event, void* refcon, uint64_t guid) {
        auto* e = static_cast<Events*>(refcon);
        std::lock_guard lock(e->mutex);
        e->seen.push_back({event, guid});
    }
    bool has(int event, uint64_t guid) {
        std::lock_guard lock(mutex);
        for (auto& s : seen)
            if (s.first == event && s.second == guid)
                return true;
        return false;
    }
    std::vector<std::pair<int, uint64_t>> all() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

} // namespace

TEST_F(StelmarSim, PlugUnplugAndBusResetArriveAsCameraEventsAndNothingElse) {
    makeBus();
    auto& first = addCamera("Orvanta T106", 1);
    Events events;
    ASSERT_EQ(tvrInit(&Events::on, &events), 0);
    uint32_t count = 16;
    uint64_t guids[16];
    ASSERT_EQ(tvrFindCameras(&count, guids), 0);
    ASSERT_EQ(count, 1u);

    bus_->unplug(first);
    EXPECT_TRUE(eventually([&] { return events.has(TVR_EVENT_REMOVED, first.guid()); }));
    bus_->plug(first, card_);
    EXPECT_TRUE(eventually([&] { return events.has(TVR_EVENT_ATTACHED, first.guid()); }));
    bus_->busReset(card_);
    EXPECT_TRUE(eventually([&] { return events.has(TVR_EVENT_BUSRESET, 0); }));
    // Ends the library's threads before the record they report to goes.
    ASSERT_EQ(tvrExit(), 0);
    for (auto [event, guid] : events.all()) {
        EXPECT_TRUE(event == 0 || event == 2 || event == 3) << event;
        EXPECT_EQ(event == 0, guid == 0) << event;
    }
}

TEST_F(StelmarSim, DeviceNoticesAndStatusesTheBusLibraryDoesNotNameReachNobody) {
    makeBus();
    auto& cam = addCamera("Orvanta T106", 2);
    Events events;
    ASSERT_EQ(tvrInit(&Events::on, &events), 0);
    uint32_t count = 16;
    uint64_t guids[16];
    ASSERT_EQ(tvrFindCameras(&count, guids), 0);
    // The bus library announces the camera it found at the start; only what follows is looked at.
    ASSERT_TRUE(eventually([&] { return events.has(TVR_EVENT_ATTACHED, cam.guid()); }));
    const size_t before = events.all().size();
    // As the bus library would send them: a device arrived, a device left, a status it does not name.
    for (uint32_t status : {4u, 5u, 10u})
        CQuillet::vexil_init_gen_cb(status, &qlet_frame::library(), 2, 1, cam.guid());
    // The same path still carries a camera notice.
    CQuillet::vexil_init_gen_cb(2, &qlet_frame::library(), 2, 1, cam.guid());
    EXPECT_TRUE(eventually([&] { return events.all().size() > before; }));
    ASSERT_EQ(tvrExit(), 0);
    const auto all = events.all();
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back(), std::make_pair(int(TVR_EVENT_ATTACHED), cam.guid()));
}
