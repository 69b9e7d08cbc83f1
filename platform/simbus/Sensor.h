#pragma once

#include "platform/simbus/CameraModel.h"
#include "platform/simbus/CameraSettings.h"
#include "platform/simbus/Export.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace simbus {

struct RenderRequest {
    int x = 0, y = 0, width = 0, height = 0; // region on the sensor (may reach past it: dark there)
    int binX = 1, binY = 1;
    int bytesPerPixel = 2;    // 1: the top 8 of the model's bits
    uint32_t exposure = 1000; // ticks
    double gain = 1.0;
    uint64_t frame = 0; // seeds noise, blinking pixels and the ramp
};

// A defect the sensor carries (full-sensor coordinates). Tests read them to check searches.
struct SensorDefect {
    enum Kind { Hot, Cold, Blinking, Column } kind = Hot;
    int x = 0, y = 0; // a column defect: y = -1
};

// Turns a scene into counts at the model's size, colour mask and bit depth. The radiance
// plane (scene sampled at each site, through the colour mask, vignetting applied) is computed
// once per scene and shift and kept, so a frame costs one pass of scaling, noise and clipping.
class SIMBUS_API Sensor {
public:
    explicit Sensor(const CameraModel& model);
    // Writes outWidth * outHeight pixels (little-endian 16-bit words or bytes) to `out`.
    void render(const SensorSettings& s, const RenderRequest& r, uint8_t* out);
    // Drops the cached radiance plane and defect list (both also follow their settings by themselves).
    void invalidate() {
        planeValid_ = false;
        defectsValid_ = false;
    }
    const std::vector<SensorDefect>& defects(const SensorSettings& s);
    uint32_t maxValue() const { return maxValue_; }

private:
    void buildPlane(const SensorSettings& s);
    uint16_t patternValue(const SensorSettings& s, int sx, int sy, uint64_t frame) const;

    CameraModel model_;
    uint32_t maxValue_;
    // Not zero-filled: every element is written by buildPlane, the page faults land in its threads.
    std::unique_ptr<float[]> plane_;
    size_t planeSize_ = 0;
    bool planeValid_ = false;
    std::shared_ptr<const Scene> planeScene_; // held, so a new scene never reuses its address
    double planeShiftX_ = 0, planeShiftY_ = 0, planeVignetting_ = 0;
    std::vector<SensorDefect> defects_;
    bool defectsValid_ = false;
    std::array<uint64_t, 5> defectsKey_{}; // seed and the four counts the list was made from
};

} // namespace simbus
