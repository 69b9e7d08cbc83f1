// The Tarvi sensor family: per-frame acquisition-control blocks, timing mode and an exposure on the
// sensor's timing grid.
#include "quillet/api/CKamera.h"
#include "quillet/api/CameraGeometry.h"

#include <algorithm>
#include <cstring>

namespace {

// The one timing entry that carries a post delay; with the other entries TarviEXP_CalcExposureTime
// accepts only a delay of 0.
constexpr unsigned kDelayIndex = 8;

struct Timing {
    unsigned index;
    int mode; // -1: the timing mode stays
};

// The index picks the row of FrameInfo, the mode goes to ff->timingMode. In 0x137 and 0x138 each
// frame has its own row: frame 0 takes row 1, frame 4 row 5, and a frame above 4 stays on row 5.
// Only 0x139 and 0x140 use the delay row; a mode not listed takes row 0 and keeps its timing mode.
Timing timingOf(int acquisitionMode, int frame) {
    switch (acquisitionMode) {
    case 0x122:
    case 0x123:
    case 0x134:
        return {6, 0};
    case 0x124:
    case 0x125:
    case 0x136:
        return {7, 2};
    case 0x126:
    case 0x127:
    case 0x141:
        return {0, 5};
    case 0x132:
        return {0, 1};
    case 0x133:
        return {0, 3};
    case 0x137:
    case 0x138:
        return {unsigned(std::clamp(frame, 0, 4)) + 1, 5};
    case 0x139:
    case 0x140:
        return {8, 4};
    default:
        return {0, -1};
    }
}

// The grid point of the delay entry at or below a + b, as the camera counts it from the shutter delay b.
uint64_t delayGridPoint(uint64_t sum, uint64_t b) {
    const TarviFrameInfo& e = FrameInfo[kDelayIndex];
    const uint64_t g = uint64_t(e.threshold0) + e.step0;
    // A sum below the first point is raised to that point. With threshold 100, step 10 and b = 20,
    // a sum of 50 gives 110 - 20 = 90, while a sum of 127 falls to 120 and gives 100.
    if (sum < g)
        return g - b;
    return g + uint64_t(e.step0) * ((sum - g) / e.step0) - b;
}

void setStatus(CFrameFeatures* ff, int number, int status, const uint32_t* secondWord = nullptr) {
    QLET_BLOCK b{};
    b.Number = number;
    // The block is read first so that the value words not replaced below keep their content; only
    // the status and, on request, the second word change.
    ff->leseblock(unsigned(number), &b);
    b.Number = number;
    b.Status = QLET_BLOCK_STATE(status);
    if (secondWord != nullptr)
        std::memcpy(b.Value.raw + 4, secondWord, sizeof *secondWord);
    ff->setzblock(&b);
}

} // namespace

// Indexed by the index of timingOf. The steps are divisors and must not be 0; the groups must be
// at least 2, because L - 2 is computed unsigned.
const TarviFrameInfo FrameInfo[kTarviTimingEntries] = {
    {{}, 3835, 3835, 474, 474, 0, 0, 5675, 5675},    {{}, 4690, 3835, 144, 113, 0, 0, 431360, 5675},
    {{}, 4690, 3835, 144, 43, 0, 0, 162910, 5675},   {{}, 4690, 3835, 144, 43, 0, 0, 162910, 5675},
    {{}, 4690, 3835, 144, 43, 0, 0, 162910, 5675},   {{}, 4690, 3835, 144, 43, 0, 0, 162910, 5675},
    {{}, 4459, 4459, 303, 303, 0, 0, 6844, 6844},    {{}, 4690, 4690, 144, 144, 0, 0, 6440, 6440},
    {{}, 4690, 4690, 144, 144, 0, 0, 431360, 431360},
};

// Writes 0 for a row without a delay. An index out of range returns -1 and leaves *delay as it
// was.
int TarviEXP_CalcPostDelay(unsigned* delay, unsigned postDelay, unsigned shutterDelay, unsigned index) {
    if (index >= kTarviTimingEntries)
        return -1;
    uint64_t d = 0;
    if (index == kDelayIndex)
        d = delayGridPoint(uint64_t(postDelay) + shutterDelay, shutterDelay);
    if (delay != nullptr)
        *delay = unsigned(d);
    return 0;
}

int TarviEXP_CalcExposureTime(unsigned* exposure, unsigned ticks, unsigned delay, unsigned shutterDelay,
                              unsigned index) {
    if (exposure != nullptr)
        *exposure = 0;
    if (index >= kTarviTimingEntries)
        return -1;
    // The delay must already lie on the grid, as TarviEXP_CalcPostDelay returns it for the same
    // index and shutter delay; a raw delay is refused with -2 and the exposure stays 0.
    const uint64_t required = index == kDelayIndex ? delayGridPoint(uint64_t(delay) + shutterDelay, shutterDelay) : 0;
    if (required != delay)
        return -2;
    const TarviFrameInfo& e = FrameInfo[index];
    const uint64_t f = index == kDelayIndex ? uint64_t(ticks) + delay : uint64_t(ticks);
    // Adding step - 1 makes the division below round up: with threshold 100 and step 10, 101 ticks
    // become 110.
    const uint64_t g0 = f + e.step0 - 1;
    const uint64_t g1 = f + e.step1 - 1;
    uint64_t S = e.step0, L = e.group0, T = e.threshold0, g = g0;
    // Times that do not reach the first threshold even when rounded up use the second set of step,
    // group and threshold.
    if (g0 < e.threshold0) {
        S = e.step1;
        L = e.group1;
        T = e.threshold1;
        g = g1;
    }
    // Anything below the threshold gives r = 0, so the threshold is the shortest exposure.
    const uint64_t r = g >= T ? (g - T) / S : 0;
    // The last point of every group of L steps is not used.
    uint64_t value = T + S * (L * (r / L) + std::min(r % L, L - 2));
    // The grid was applied to exposure plus delay, so the delay comes off again.
    if (index == kDelayIndex)
        value -= delay;
    if (exposure != nullptr)
        *exposure = unsigned(value);
    return 0;
}

void CKamera::test_tarvi_singleshot(int* mode) const {
    if (mode != nullptr && cameraType == kTarviType && *mode == 0)
        *mode = 0x138;
}

// Overrides what setz_acqparam put into ff, so ConfigureOnline calls it after that and before
// SetFrameFeatures0.
long CKamera::ConfigureFeaturesForTarvi(CFrameFeatures* ff, int frame, QLET_ACQUIS_PARA* acq) {
    if (ff == nullptr || acq == nullptr)
        return 0;
    const int mode = acq->AcquisMode;
    if (frame > 0)
        setStatus(ff, 2, QLET_BLOCK_INACTIVE);
    const uint32_t one = 1;
    const uint32_t two = 2;
    switch (mode) {
    case 0x137:
    case 0x138:
    case 0x139:
    case 0x140:
    case 0x141:
    case 0x126:
    case 0x127:
        ff->sequencePosition = (mode == 0x141 || mode == 0x126 || mode == 0x127) ? 0u : unsigned(frame + 1);
        setStatus(ff, 6, QLET_BLOCK_ACTIVE);
        setStatus(ff, 11, QLET_BLOCK_ACTIVE);
        setStatus(ff, 18, QLET_BLOCK_ACTIVE);
        if (mode == 0x139) {
            setStatus(ff, 12, QLET_BLOCK_ACTIVE, &one);
            setStatus(ff, 19, QLET_BLOCK_ACTIVE, &two);
        } else if (mode == 0x137) {
            // Undoes the activation made above for all frames: in 0x137 only frame 0 keeps blocks
            // 6 and 11 active.
            if (frame > 0) {
                setStatus(ff, 6, QLET_BLOCK_INACTIVE);
                setStatus(ff, 11, QLET_BLOCK_INACTIVE);
            }
            if (frame == 4)
                setStatus(ff, 19, QLET_BLOCK_ACTIVE, &two);
            if (frame == 0)
                setStatus(ff, 12, QLET_BLOCK_ACTIVE, &one);
        }
        break;
    default:
        break;
    }
    const Timing t = timingOf(mode, frame);
    if (t.mode >= 0)
        ff->timingMode = unsigned(t.mode);
    unsigned delay = 0;
    TarviEXP_CalcPostDelay(&delay, unsigned(postDelay), unsigned(shutterDelay), t.index);
    unsigned exposure = 0;
    // If the calculation fails, ff keeps the exposure it came with.
    if (TarviEXP_CalcExposureTime(&exposure, acq->ExposureTicks, delay, unsigned(shutterDelay), t.index) == 0)
        ff->exposure = exposure;
    return 0;
}
