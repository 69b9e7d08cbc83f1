#pragma once

#include "dravolinex/foundation/OwnedPlane.h"

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace dlxtest {

// A 16-bit plane filled from a row-major list (or left uninitialised when the list is empty).
inline dlx::Plane16 MakePlane(int rows, int columns, std::initializer_list<int> values = {}) {
    dlx::Plane16 p(rows, columns);
    size_t i = 0;
    for (int v : values)
        p->data[i++] = static_cast<uint16_t>(v);
    return p;
}

inline dlx::Plane16 FilledPlane(int rows, int columns, uint16_t v) {
    dlx::Plane16 p(rows, columns);
    p.Fill(v);
    return p;
}

// Random pixels up to maxValue, with the extreme values planted at the start so that they are always covered.
inline dlx::Plane16 RandomPlane(int rows, int columns, uint32_t seed, int maxValue = 65535) {
    dlx::Plane16 p(rows, columns);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, maxValue);
    const size_t n = p->pixelCount();
    for (size_t i = 0; i < n; ++i)
        p->data[i] = static_cast<uint16_t>(d(rng));
    const int edges[] = {0, maxValue, 1, maxValue - 1, 255, 256};
    for (size_t i = 0; i < n && i < 6; ++i)
        p->data[i] = static_cast<uint16_t>(edges[i] > maxValue ? maxValue : edges[i]);
    return p;
}

inline std::vector<uint16_t> Pixels(const CI2Matrix* p) {
    return {p->data, p->data + p->pixelCount()};
}

// The first differing pixel as "(r, c): got x, want y", or empty when the planes agree.
inline std::string FirstMismatch(const CI2Matrix* got, const std::vector<uint16_t>& want) {
    for (size_t i = 0; i < want.size(); ++i)
        if (got->data[i] != want[i])
            return "(" + std::to_string(i / got->columns) + ", " + std::to_string(i % got->columns) + "): got " +
                   std::to_string(got->data[i]) + ", want " + std::to_string(want[i]);
    return {};
}

} // namespace dlxtest
