// The simulated camera's multi-frame images as the pipeline puts them back together: the Tarvi five-frame
// mode through the five-frame re-ordering, and a two-frame model's fields through the field copy, each
// compared with the same sensor rendering the whole window in one frame.
#include "platform/simbus/CameraCore.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/ImageStats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint16_t> samples(const std::vector<uint8_t>& frame, size_t headerBytes, size_t n) {
    std::vector<uint16_t> out(n);
    std::memcpy(out.data(), frame.data() + headerBytes, n * 2);
    return out;
}

simbus::CameraModel oneFrame(simbus::CameraModel m) {
    m.frameCode = 1;
    m.framesPerImage = 1;
    return m;
}

} // namespace

TEST(MultiFrameSim, TarviFiveFramesReorderIntoTheWholeWindow) {
    simbus::CameraModel m = *simbus::findModel("Orvanta Tarvi");
    m.width = m.fullWidth = 32;
    m.height = m.fullHeight = 20;
    simbus::CameraCore tarvi(m, 1, simbus::Personality::Application, nullptr);
    tarvi.settings().headerVersion = 17;
    simbus::CameraCore whole(oneFrame(m), 1, simbus::Personality::Application, nullptr);
    const simbus::FrameGeometry w = whole.geometry(0);
    const std::vector<uint16_t> want =
        samples(whole.renderFrame(0, 9, 0), w.headerBytes, size_t(w.outWidth) * size_t(w.outHeight));

    CImageProcessing ip;
    ip.setReOrderFlag(3, w.outWidth, w.outHeight, 2, 0);
    for (int p = 1; p <= 5; ++p) {
        const int type = p - 1;
        tarvi.setValue(type, 0x10, uint16_t(5 << 8 | p << 5));
        const simbus::FrameGeometry g = tarvi.frameGeometry(type, type);
        std::vector<uint16_t> px =
            samples(tarvi.renderFrame(type, 9, type), g.headerBytes, size_t(g.outWidth) * size_t(g.frameRows));
        // The worker's frame index for sequence kind 5: extra frames (4) - header index + 1.
        ASSERT_EQ(g.frameIndex, p);
        ASSERT_EQ(ip.doReOrderPixels(px.data(), unsigned(4 - g.frameIndex + 1)), 0);
    }
    std::vector<uint16_t> got(want.size());
    std::memcpy(got.data(), ip.reorderData(), got.size() * 2);
    EXPECT_EQ(got, want);
}

TEST(MultiFrameSim, TwoFieldsFillTheirRowsOfTheWholeWindow) {
    simbus::CameraModel m = *simbus::findModel("OrvantaT100");
    m.width = m.fullWidth = 24;
    m.height = m.fullHeight = 10;
    simbus::CameraCore fields(m, 1, simbus::Personality::Application, nullptr);
    simbus::CameraCore whole(oneFrame(m), 1, simbus::Personality::Application, nullptr);
    const simbus::FrameGeometry w = whole.geometry(0);
    std::vector<uint16_t> got(size_t(w.outWidth) * size_t(w.outHeight), 0);
    for (int frame = 0; frame < 2; ++frame) {
        const simbus::FrameGeometry g = fields.frameGeometry(0, frame);
        const std::vector<uint16_t> px =
            samples(fields.renderFrame(0, uint64_t(frame), frame), g.headerBytes, size_t(g.outWidth) * size_t(g.frameRows));
        // The worker hands frame k of a two-frame image to the first step as field 1 - k; field 1 is the even rows.
        kopieren_h(1 - g.frameIndex, px.data(), w.outWidth, w.outHeight, got.data());
        const std::vector<uint16_t> all =
            samples(whole.renderFrame(0, uint64_t(frame), 0), w.headerBytes, got.size());
        for (int row = frame; row < w.outHeight; row += 2)
            for (int x = 0; x < w.outWidth; ++x)
                ASSERT_EQ(got[size_t(row * w.outWidth + x)], all[size_t(row * w.outWidth + x)]) << row;
    }
}
