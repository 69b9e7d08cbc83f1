/*
 * Checks that the reciprocal table holds up when several threads ask for it together, first
 * through GetInverseLut itself and then through whole D012 objects interpolating a flat frame.
 * Each worker writes just its own slot of a result vector sized beforehand, so no lock is needed.
 * The main thread joins the workers before it compares the slots.
 */
#include "dravolinex/interpolation/InverseLut.h"

#include "dravolinex/interpolation/BMFarbinterpolationD012.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Eight threads ask at once; all receive the one completed table.
TEST(InverseLut, CompleteAndSharedWhenThreadsAskAtOnce) {
    std::vector<const float*> seen(8, nullptr);
    std::vector<int> bad(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &seen, &bad] {
            const float* lut = GetInverseLut();
            seen[t] = lut;
            // The comparison is exact: an entry must equal the double quotient rounded once to
            // single. Index 0 has no reciprocal and must hold 1.
            for (int i = 1; i < dlx::kInverseLutSize; ++i)
                if (lut[i] != static_cast<float>(1.0 / i))
                    ++bad[t];
            if (lut[0] != 1.0f)
                ++bad[t];
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(bad[t], 0) << "thread " << t;
    }
    EXPECT_TRUE(dlx::InverLutInit.load());
    EXPECT_EQ(dlx::InverseOf(seen[0], 262144), static_cast<float>(1.0 / 262144));
    EXPECT_EQ(dlx::InverseOf(seen[0], 3), static_cast<float>(1.0 / 3));
}

// Objects made and run on several threads at once (one per camera) share the table safely.
TEST(InverseLut, ObjectsBuiltOnSeveralThreadsAtOnce) {
    std::vector<int> red(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &red] {
            BMFarbinterpolationD012 v;
            dlx::testing::Plane raw(64, 64, 1000), r(64, 64), g(64, 64), b(64, 64);
            CI2Matrix rm = dlx::testing::AsMatrix(raw), R = dlx::testing::AsMatrix(r), G = dlx::testing::AsMatrix(g),
                      B = dlx::testing::AsMatrix(b);
            CBereich_Offset region = dlx::testing::Region(0, 0, 63, 63);
            // A failed call leaves the slot at 0, so the comparison with 999 after the joins
            // catches it as well.
            if (v.Interpolate(&region, &rm, &R, &G, &B) == 0)
                red[t] = r.at(32, 32);
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(red[t], 999) << "thread " << t;
}

} // namespace
