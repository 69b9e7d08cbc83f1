#pragma once
// The files an update reads beside the updater, for tests that flash a camera: a random image, its package
// and the description offering it for the T209.

#include "tools/fixtures/HexBuilder.h"
#include "tools/fixtures/PackageBuilder.h"
#include "tools/fixtures/UpdateInfoBuilder.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

inline std::vector<uint8_t> randomImage(uint32_t seed, size_t size) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// updateinfo.xml offering one firmware for the T209, in the package `file`.
inline bool offerFirmware(const std::string& file = "fw.pwad") {
    UpdateInfoUpdate u;
    u.camera = "Orvanta T209";
    UpdateInfoComponent c;
    c.file = file;
    u.components.push_back(c);
    return UpdateInfoBuilder().add(u).write("updateinfo.xml");
}

// The HEX text as the package's firmware component.
inline bool writePackage(const std::string& hex, const std::string& file = "fw.pwad", bool trailer = true) {
    return PackageBuilder().add("C161", std::vector<uint8_t>(hex.begin(), hex.end())).trailer(trailer).write(file);
}

// A package of the image at address 0, offered.
inline bool offerImage(const std::vector<uint8_t>& image, const std::string& file = "fw.pwad") {
    return writePackage(HexBuilder(image, 0).build(), file) && offerFirmware(file);
}
