// Caller planes and marker colours of any content through the test images and the plane transforms, on
// exactly sized planes so that any write outside them is caught.
#include "dravolinex/colour/FarbTransformation000.h"
#include "dravolinex/colour/RGBTestbild.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Layout: columns, extra rows, half (one byte each), max, level, white index (int each), nine doubles of a
    // 3 x 3 matrix, then marker triples of doubles to the end.
    if (size < 3)
        return 0;
    const int n = data[0] % 40, extra = data[1] % 8, half = static_cast<int8_t>(data[2]);
    size_t at = 3;
    auto take = [&](void* dst, size_t bytes) {
        std::memset(dst, 0, bytes);
        const size_t k = std::min(bytes, size - std::min(size, at));
        if (k > 0)
            std::memcpy(dst, data + at, k);
        at += bytes;
    };
    int ints[3];
    take(ints, sizeof ints);
    double m[9];
    take(m, sizeof m);
    Sensor_RGBVektor v;
    while (at < size && v.count < 300) {
        double c[3];
        take(c, sizeof c);
        v.AddRGB(c[0], c[1], c[2]);
    }
    const int rows = n + extra;
    std::vector<uint16_t> r(static_cast<size_t>(rows) * n), g(r.size()), b(r.size());
    CI2Matrix pr, pg, pb;
    uint16_t* base[3] = {r.empty() ? nullptr : r.data(), g.empty() ? nullptr : g.data(),
                         b.empty() ? nullptr : b.data()};
    pr.Init(rows, n, base[0]);
    pg.Init(rows, n, base[1]);
    pb.Init(rows, n, base[2]);
    Create_rgb_Testbild(&v, ints[2], &pr, &pg, &pb, ints[0], half, extra, ints[1]);
    Create_rgb_Testbild(&v, &pr, &pg, &pb, ints[0]);
    CreateRGBTestbild4(&pr, &pg, &pb, ints[0], ints[1]);
    FarbTransformationEinfach_3x3(std::clamp(ints[0], -20, 70000), m, rows, n, base[0], base[1], base[2]);
    return 0;
}
