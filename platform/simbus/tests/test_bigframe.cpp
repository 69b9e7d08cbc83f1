/*
 * Streams two full-size frames from a simulated camera to a scripted host and checks the packet
 * count announced by the open request against what arrived. The two elapsed times are printed,
 * never judged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "ScriptedHost.h"

using namespace simtest;

// A full 4008 x 2672 16-bit frame in burst mode; prints the time (no timing assertion).
TEST(BigFrame, FullSensorFrameStreamsInBurstMode) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a measurement; sanitizers make it slow and say nothing about it";
#endif
    const simbus::CameraModel* m = simbus::findModel("Orvanta T116");
    ASSERT_NE(m, nullptr);
    Rig rig(*m);
    rig.bus->log().setLogIso(false);
    rig.host->claim(rig.camId);
    Bytes open = {0, 1, 0, 0, 0};
    open.resize(48);
    const Bytes a = rig.host->frameAsk(rig.camId, open);
    const uint32_t packets = le32(a, 8) & 0xFFFFFF;
    // The frame is 128 bytes plus two per pixel, rounded up to 4096-byte packets: 21,418,880 bytes
    // give 5230.
    EXPECT_EQ(packets, (128u + 4008u * 2672u * 2u + 4095u) / 4096u);
    IsoCapture cap;
    cap.keepPayload = false;
    // Listening must begin before the start request, or early packets would be missing from the
    // count of two frames.
    rig.host->listen(a[4], cap);
    Bytes start = {1, 0, 2, 0x02};
    start.resize(48);
    const auto t0 = std::chrono::steady_clock::now();
    rig.host->frameAsk(rig.camId, start);
    ASSERT_EQ(rig.host->frameStatus(10000).size(), 8u);
    const auto t1 = std::chrono::steady_clock::now();
    ASSERT_EQ(rig.host->frameStatus(10000).size(), 8u);
    const auto t2 = std::chrono::steady_clock::now();
    EXPECT_EQ(cap.packets, 2 * packets);
    std::printf("4008x2672 16-bit frame: first %.1f ms (scene sampling included), second %.1f ms\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count());
}
