// Images the camera sends in several frames: the two fields of a two-frame model and the five frames of the
// Tarvi five-frame mode, each frame with its own rows and size, as the host puts them back together.
#include <gtest/gtest.h>

#include "platform/simbus/CameraCore.h"
#include "platform/simbus/Wire.h"

#include <vector>

#include "ScriptedHost.h"

using namespace simbus;
using simtest::word;

namespace {

// The pixels behind the header as 16-bit samples.
std::vector<uint16_t> pixels(const std::vector<uint8_t>& frame, const FrameGeometry& g) {
    std::vector<uint16_t> out(size_t(g.outWidth) * size_t(g.frameRows));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint16_t(frame[g.headerBytes + 2 * i] | frame[g.headerBytes + 2 * i + 1] << 8);
    return out;
}

// The same sensor as a single-frame camera: renders the whole window in one frame.
CameraModel singleFrame(CameraModel m) {
    m.frameCode = 1;
    m.framesPerImage = 1;
    return m;
}

void setWindow(CameraCore& c, int type, int x0, int x1, int y0, int y1) {
    c.setValue(type, 0x40, uint16_t(x0));
    c.setValue(type, 0x41, uint16_t(x1));
    c.setValue(type, 0x42, uint16_t(y0));
    c.setValue(type, 0x43, uint16_t(y1));
}

} // namespace

TEST(FrameParts, TwoFrameModelSendsTheEvenSensorRowsThenTheOdd) {
    CameraModel m = *findModel("OrvantaT100");
    m.width = m.fullWidth = 24;
    m.height = m.fullHeight = 11;
    ASSERT_EQ(m.framesPerImage, 2);
    CameraCore fields(m, 1, Personality::Application, nullptr);
    CameraCore whole(singleFrame(m), 1, Personality::Application, nullptr);
    for (int y0 : {0, 1}) {
        SCOPED_TRACE(y0);
        setWindow(fields, 0, 2, 22, y0, 11);
        setWindow(whole, 0, 2, 22, y0, 11);
        const FrameGeometry w = whole.geometry(0);
        const std::vector<uint16_t> all = pixels(whole.renderFrame(0, 7, 0), w);
        int rowsSeen = 0;
        for (int field = 0; field < 2; ++field) {
            const FrameGeometry g = fields.frameGeometry(0, field);
            const std::vector<uint8_t> frame = fields.renderFrame(0, 7, field);
            ASSERT_EQ(frame.size(), g.frameBytes);
            EXPECT_EQ(g.rowStep, 2);
            // Frame 0 holds the even sensor rows: the window's first row when it starts on an even row.
            EXPECT_EQ(g.rowStart, (field + y0) & 1);
            const std::vector<uint16_t> px = pixels(frame, g);
            for (int k = 0; k < g.frameRows; ++k) {
                const int row = g.rowStart + 2 * k;
                EXPECT_EQ((y0 + row) % 2, field);
                for (int x = 0; x < w.outWidth; ++x)
                    ASSERT_EQ(px[size_t(k) * size_t(w.outWidth) + size_t(x)], all[size_t(row) * size_t(w.outWidth) + size_t(x)])
                        << field << " " << row << " " << x;
            }
            rowsSeen += g.frameRows;
            // The header (version 5 for a two-frame model) numbers the field in flags bit 1.
            EXPECT_EQ(word(frame, 0), 0xFFFFu);
            EXPECT_EQ(word(frame, 1) & 0xFF, 5u);
            EXPECT_EQ((word(frame, 4) >> 1) & 1, uint32_t(field));
        }
        EXPECT_EQ(rowsSeen, w.outHeight);
    }
    // The open answer sizes the type by its larger field: 6 of the 11 rows.
    setWindow(fields, 0, 0, 24, 0, 11);
    EXPECT_EQ(fields.maxFrameBytes(0), fields.geometry(0).headerBytes + 24 * 6 * 2);
    EXPECT_EQ(fields.frameGeometry(0, 1).frameRows, 5);
}

TEST(FrameParts, TwoFrameStreamAlternatesTheFields) {
    CameraModel m = *findModel("OrvantaT100");
    m.width = m.fullWidth = 16;
    m.height = m.fullHeight = 9;
    CameraCore c(m, 1, Personality::Application, nullptr);
    uint8_t open[48] = {0, 1, 0, 0, 0};
    ASSERT_EQ(c.frameRequest(open, sizeof open, 3).record[3], 0);
    uint8_t start[48] = {1, 0, 2, 0};
    ASSERT_EQ(c.frameRequest(start, sizeof start, 3).record[3], 0);
    CameraCore::Frame f;
    ASSERT_TRUE(c.nextFrame(f));
    EXPECT_EQ(f.frameBytes, c.frameGeometry(0, 0).frameBytes);
    ASSERT_TRUE(c.nextFrame(f));
    EXPECT_EQ(f.frameBytes, c.frameGeometry(0, 1).frameBytes);
    EXPECT_LT(c.frameGeometry(0, 1).frameBytes, c.frameGeometry(0, 0).frameBytes);
    EXPECT_FALSE(c.nextFrame(f));
}

TEST(FrameParts, TarviFiveFrameModeSendsEveryFifthRowInItsSlot) {
    CameraModel m = *findModel("Orvanta Tarvi");
    m.width = m.fullWidth = 16;
    m.height = m.fullHeight = 23;
    ASSERT_EQ(m.framesPerImage, 5);
    CameraCore tarvi(m, 1, Personality::Application, nullptr);
    tarvi.settings().headerVersion = 17;
    tarvi.settings().headerWords = 32;
    CameraCore whole(singleFrame(m), 1, Personality::Application, nullptr);
    whole.settings().headerWords = 32;
    const FrameGeometry w = whole.geometry(0);
    const std::vector<uint16_t> all = pixels(whole.renderFrame(0, 3, 0), w);
    for (int type = 0; type < 5; ++type) {
        // Timing mode 5, sequence position type + 1, as the host configures the frames of the mode.
        tarvi.setValue(type, 0x10, uint16_t(5 << 8 | (type + 1) << 5));
        const FrameGeometry g = tarvi.frameGeometry(type, type);
        // 23 rows: slots 0..2 hold 5 rows, slots 3 and 4 hold 4.
        EXPECT_EQ(g.frameRows, type < 3 ? 5 : 4) << type;
        EXPECT_EQ(tarvi.maxFrameBytes(type), g.frameBytes) << type;
        const std::vector<uint8_t> frame = tarvi.renderFrame(type, 3, type);
        const std::vector<uint16_t> px = pixels(frame, g);
        for (int k = 0; k < g.frameRows; ++k)
            for (int x = 0; x < w.outWidth; ++x)
                ASSERT_EQ(px[size_t(k) * 16 + size_t(x)], all[size_t(5 * k + type) * 16 + size_t(x)]) << type << " " << k;
        // Version 17 carries the position 1..5 as the frame index and sequence kind 5.
        const uint32_t flags = word(frame, 4);
        EXPECT_EQ(flags & 1, 1u);
        EXPECT_EQ((flags >> 1) & 7, uint32_t(type + 1));
        EXPECT_EQ((flags >> 4) & 7, 5u);
    }
    // Another timing mode: whole frames.
    tarvi.setValue(0, 0x10, uint16_t(4 << 8 | 1 << 5));
    EXPECT_EQ(tarvi.frameGeometry(0, 0).frameRows, 23);
}
