// One frame as the camera sent it, read by the worker into a small colour target: JPEG data, a DNG file or a
// raw frame behind its header, in a buffer of exactly the input's size so that any read past it is caught. A
// frame that cannot be read gives 9 (no image delivered) and leaves the target as it was, still queued; a delivered image is never
// larger than the target.
#include "quillet/api/CKamera.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int kW = 16, kH = 12;
constexpr uint16_t kUntouched = 0x5A5A;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (size > UINT32_MAX)
        return 0;
    Vexil_BUFFER frame{bytes.data(), uint32_t(bytes.size())};
    std::vector<uint16_t> r(size_t(kW) * kH, kUntouched), g(r), b(r);
    QLET_IMAGE target{};
    target.Type = QLET_IMAGE_COLOR;
    target.Width = kW;
    target.Height = kH;
    target.Bits = 14;
    target.pRed = r.data();
    target.pGreen = g.data();
    target.pBlue = b.data();

    // One engine for the whole run (its frame buffers and threads are costly), opened without a bus so that
    // its callback thread drains the notices; the steps are prepared again for every frame.
    static CKamera& k = [] () -> CKamera& {
        static CKamera engine;
        engine.open(0x0E4B560000060002ull);
        engine.frameBits = engine.sigBits = 14;
        engine.runFormat = 2;
        engine.cameraType = 3;
        engine.runGeometry.width = kW;
        engine.runGeometry.height = kH;
        engine.acquisitionKind = kAcqImage;
        return engine;
    }();
    // The raw factors alone: every sample of the frame's region is read, without an interpolation's cost.
    PROCESS_PARA_INTERN p{};
    p.ProcessList[0] = 1;
    for (double& f : p.RawFactor)
        f = 1.0;
    p.ImagePart = QLET_IMAGE_PART{0, 0, kW, kH, 1};
    k.runProcessPara = p;
    std::vector<uint16_t> rawPixels(size_t(kW) * kH);
    QLET_IMAGE raw{};
    raw.Type = QLET_IMAGE_GRAY;
    raw.Width = kW;
    raw.Height = kH;
    raw.Bits = 14;
    raw.BayerCode = 2;
    raw.pData = rawPixels.data();
    QLET_IMAGE prepared = target;
    if (k.imageProcessing.ProcessImage0(&raw, &p, &k.lut, &prepared, 0, 0, 0) != 0)
        return 0;
    k.callerImages.loeschalles();
    k.callerImages.add(reinterpret_cast<intptr_t>(&target));
    k.callerImages.setztyp(1);
    k.framePointers[0] = &frame; // no frame callback runs here

    QLET_IMAGE sentinel{};
    k.deliveredImage = &sentinel;
    k.DoWorkerThread_Image(0);
    k.framePointers[0] = nullptr;

    const QLET_IMAGE* delivered = k.deliveredImage.load();
    if (delivered == nullptr) {
        if (k.callerImages.anzahl() != 1 || target.Width != kW || target.Height != kH)
            __builtin_trap();
        for (size_t i = 0; i < r.size(); ++i) {
            if (r[i] != kUntouched || g[i] != kUntouched || b[i] != kUntouched)
                __builtin_trap();
        }
    } else if (delivered == &target) {
        if (target.Width < 0 || target.Width > kW || target.Height < 0 || target.Height > kH)
            __builtin_trap();
    } else {
        __builtin_trap(); // every frame is either refused or delivered
    }
    return 0;
}
