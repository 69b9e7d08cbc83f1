/*
 * Puts one simulated camera on the bus and runs the C checks on it.
 */
#include "qlet_sim_fixture.h"

extern "C" int qlet_c_calls(uint64_t guid);

using namespace qtest;

namespace {
class CApi : public SimBusTest {};
} // namespace

TEST_F(CApi, EveryExportCalledFromC) {
    auto& cam = addCamera("OrvantaT121", 1);
    EXPECT_EQ(qlet_c_calls(cam.guid()), 0);
}
