// Caller shots of any size and content with any region, phase, block 11001 settings and grid through the shift
// measurements, the grid calibration and the edge marking: the region, size and argument checks must hold against
// exactly sized buffers, and every failure must come back as a code.
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/piezo/DistanceScanImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    // Spent input reads as zeros, so even an empty input makes a complete run.
    int Byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    // Two bytes give 0 to 65535, reduced below limit: two bytes of 1 make 257, and with limit 40
    // the result is 17. A limit of 0 or less returns 0 and takes no bytes.
    int Small(int limit) { return limit > 0 ? (Byte() | (Byte() << 8)) % limit : 0; }
};

struct Image {
    std::vector<uint16_t> pixels;
    CI2Matrix m;
    // The vector gets exactly rows * cols values, so an access past the last pixel leaves the
    // allocation. Each pixel is one byte shifted up by four: 0 to 4080 in steps of 16.
    Image(int rows, int cols, Reader& r) : pixels(size_t(rows) * size_t(cols)) {
        for (auto& v : pixels)
            v = uint16_t(r.Byte() << 4);
        m.Init(rows, cols, pixels.empty() ? nullptr : pixels.data());
    }
};

// Built on the first call and kept until exit, so every input works on the same interface object.
TolunInterpolationsInterface* Shared() {
    static std::unique_ptr<TolunInterpolationsInterface> ip(CreateTolunInterpolationsInterface(16383));
    return ip.get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    // Sizes run from 0 to 39. A zero on either side gives empty shots, whose matrices get a null
    // data pointer.
    const int rows = r.Small(40), cols = r.Small(40);
    CBereich_Offset region;
    // Each value lies between -2 and 41, so the region can start before the image or run past it.
    region.Init(r.Small(44) - 2, r.Small(44) - 2, r.Small(44) - 2, r.Small(44) - 2);
    region.phase = r.Small(4);
    int ints[7] = {r.Small(400) - 10, r.Small(300), r.Small(20) - 2, 80, r.Small(5), r.Small(210) - 5, r.Small(3)};
    double doubles[4] = {0, 255, 0, 255};
    // w is at most 3 and h at most 2, so a grid needs no more than the six shots, targets, results
    // and means prepared below.
    const int w = r.Small(4), h = r.Small(3), kind = r.Small(4);
    std::vector<Image> shots;
    for (int k = 0; k < 6; ++k)
        shots.emplace_back(rows, cols, r);
    std::vector<CI2Matrix> planes;
    for (auto& s : shots)
        planes.push_back(s.m);
    std::vector<PiezoPxlPos> target(6, PiezoPxlPos(100, 100, 0, 0)), measured(6);
    double means[6] = {}, dx = 0, dy = 0;
    // An int thrown by a measurement is an expected refusal. An exception of another type is not
    // caught here and ends the run.
    try {
        if (kind == 0) {
            DistanceScanImage004 d(Shared());
            d.SetParameter(ints, doubles);
            d.DistanceMeasure(&region, &planes[0], &planes[1], dx, dy);
            if (w * h <= 6)
                d.PositionsKorrektur(&region, w, h, planes.data(), target.data(), measured.data(), means);
            Image plot(r.Small(40), r.Small(40), r);
            // This inner catch keeps a refusal of the first histogram from skipping the second one
            // below, which takes its shift from the input (-4 to 4).
            try {
                d.GradientenVerschiebungsHistogramm(&region, &planes[0], &planes[1], &plot.m);
            } catch (int) {
            }
            d.GradientenVerschiebungsHistogramm(&region, &planes[2], r.Small(9) - 4, r.Small(9) - 4, &plot.m);
        } else if (kind == 1 || kind == 2) {
            // Both classes run through the same DistanceScanImage005 pointer, so one sequence of
            // calls serves kinds 1 and 2.
            std::unique_ptr<DistanceScanImage005> d(kind == 1 ? new DistanceScanImage005(Shared())
                                                              : new DistanceScanImage006(Shared()));
            d->SetParameter(ints, doubles);
            d->DistanceMeasure(&region, &planes[0], &planes[1], dx, dy);
            if (w * h <= 6)
                d->PositionsKorrektur(&region, w, h, planes.data(), target.data(), measured.data(), means);
        } else {
            DistanceScanImage006 d(Shared());
            d.SetParameter(ints, doubles);
            // The plane follows the region's own size, not the shot's. An extent outside 1 to 63
            // becomes 0, which makes the plane empty and keeps the allocation small.
            Image green(int(region.height() > 0 && region.height() < 64 ? region.height() : 0),
                        int(region.width() > 0 && region.width() < 64 ? region.width() : 0), r);
            Image marks(green.m.rows, green.m.columns, r);
            d.KantenMarkierung(&region, &planes[0], &green.m, &marks.m);
        }
    } catch (int) {
        // the codes the piezo scan interface turns into results
    }
    return 0;
}
