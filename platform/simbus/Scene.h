#pragma once

#include "platform/simbus/Export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simbus {

// Linear RGB radiance in [0, 1] over the unit square (u to the right, v down), which a camera
// samples at its sensor's pixel centres. Scenes are immutable and may be shared by cameras.
class SIMBUS_API Scene {
public:
    // Larger image files are refused ("unsupported size"): the decoded planes of one this size already take
    // about 300 MB.
    static constexpr uint64_t kMaxScenePixels = 4096u * 4096u;
    virtual ~Scene() = default;
    // Radiance at (u, v), both in [0, 1).
    virtual void sample(double u, double v, float rgb[3]) const = 0;

    // The built-in chart: a 24-patch colour chart with known values, grey ramps, edges at several
    // angles, fine bars and a colour zone plate.
    static std::shared_ptr<const Scene> synthetic();
    // One colour everywhere.
    static std::shared_ptr<const Scene> flat(float r, float g, float b);
    // A PNG file (8 or 16 bits, grey or colour, any PNG colour type), decoded from sRGB to
    // linear and sampled bilinearly. Null (and *error) when the file cannot be read.
    static std::shared_ptr<const Scene> fromPng(const std::string& path, std::string* error = nullptr);
    // A TIFF file (any layout libtiff can read as RGBA), decoded from sRGB to linear.
    static std::shared_ptr<const Scene> fromTiff(const std::string& path, std::string* error = nullptr);
    // PNG or TIFF by the file's first bytes.
    static std::shared_ptr<const Scene> fromFile(const std::string& path, std::string* error = nullptr);
    // An image given as linear RGB floats, row-major, width * height * 3 values.
    static std::shared_ptr<const Scene> fromPixels(int width, int height, std::vector<float> rgb);
};

// The reference values of the chart's 24 patches (linear RGB), in row-major order of the
// 6 x 4 grid that fills the left half of the synthetic scene's top half.
SIMBUS_API const float (&chartPatches())[24][3];

} // namespace simbus
