/*
 * Records each host range the backend registers and lets a test ask for failed writes on the
 * simulated bus. An observer appends to a journal under its mutex, and readers get a copy taken
 * under the same mutex. Removing a range leaves its record in place; the live count comes from the
 * backend instead.
 */
#include "platform_sim.h"

#include "platform/simbus/Camera1394Front.h"
#include "vexilink/vexilinkprivate_mac.h"

#include <mutex>

namespace {

struct Journal {
    std::mutex lock;
    std::vector<vlktest::RangeRecord> ranges;
};

// Built on first use, so the observer installed during static initialization finds it ready.
Journal& journal() {
    static Journal j;
    return j;
}

void recordRange(uint32_t tag, uint32_t size, uint64_t address) {
    std::lock_guard<std::mutex> guard(journal().lock);
    journal().ranges.push_back({tag, size, address});
}

const bool kObserving = (vlk_arm_set_observer(recordRange), true);

} // namespace

namespace vlktest {

std::vector<RangeRecord> registeredRanges() {
    std::lock_guard<std::mutex> guard(journal().lock);
    return journal().ranges;
}

int liveRanges() {
    return static_cast<int>(vlk_arm_live_count());
}

void failWriteAfterDelivery(uint64_t address, int skip) {
    simbus::AsyncFault f;
    f.direction = simbus::AsyncFault::Write;
    f.address = address;
    f.outcome = simbus::Outcome::Timeout;
    f.skip = skip;
    f.count = 1;
    f.delivered = true;
    simbus::SimBus::instance()->addAsyncFault(f);
}

void clearWriteFaults() {
    (void)kObserving;
    std::lock_guard<std::mutex> guard(journal().lock);
    journal().ranges.clear();
}

} // namespace vlktest
