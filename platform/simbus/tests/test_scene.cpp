/*
 * Renders frames from a simulated camera core and compares the pixels with values worked out by
 * hand or sampled directly from the scene. Scene, noise, shift and defects are set in the core's
 * sensor settings, while exposure, binning and pixel mode go through setValue(). The next render()
 * picks the changes up. A pixel is a dark level of 64 plus the scene's radiance times the
 * exposure, where 1000 ticks bring radiance 1 to half of full scale, clipped at full scale. Most
 * checks switch the noise off so that they can demand exact or nearly exact values. The file tests
 * cover loading PNG and TIFF scenes and refusing bad ones.
 */
#include <gtest/gtest.h>

#include <tiffio.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/simbus/CameraCore.h"

using namespace simbus;

namespace {

// Pixels lie row by row, and at() does no range check.
struct Frame {
    int w, h;
    std::vector<uint16_t> px;
    uint16_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// Skips the header and widens the samples to 16 bits, so the tests read 8-bit and 16-bit output
// alike. Two-byte samples have their low byte first.
Frame render(CameraCore& core, uint64_t frame = 0, int type = 0) {
    const auto bytes = core.renderFrame(type, frame, 0);
    const FrameGeometry g = core.geometry(type);
    Frame f{g.outWidth, g.outHeight, {}};
    const uint8_t* p = bytes.data() + g.headerBytes;
    for (size_t i = 0; i < size_t(f.w) * size_t(f.h); ++i)
        f.px.push_back(g.bytesPerPixel == 1 ? p[i] : uint16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    return f;
}

void stats(const Frame& f, double& mean, double& sd) {
    double s = 0, s2 = 0;
    for (uint16_t v : f.px) { s += v; s2 += double(v) * v; }
    mean = s / double(f.px.size());
    // For a flat frame, rounding could make the difference slightly negative and the root NaN,
    // hence the limit at 0.
    sd = std::sqrt(std::max(0.0, s2 / double(f.px.size()) - mean * mean));
}

}  // namespace

TEST(Scene, FlatSceneGivesFlatFrameUpToNoise) {
    CameraCore core(testModel(64, 48, 14, 1), 1, Personality::Application, nullptr);
    core.settings().sensor.scene = Scene::flat(0.5f, 0.5f, 0.5f);
    const Frame f = render(core);
    double mean, sd;
    stats(f, mean, sd);
    const double expect = 64.0 + 0.5 * 0.5 * 16383.0;  // dark + radiance x half scale at 1000 ticks
    EXPECT_NEAR(mean, expect, expect * 0.01);
    // The variance is 4 plus the signal above the dark level. With an expected value of 4159.75
    // this gives a sigma of about 64 counts.
    const double sigma = std::sqrt(4.0 + (expect - 64.0));
    EXPECT_NEAR(sd, sigma, sigma * 0.15);
    for (uint16_t v : f.px) ASSERT_LT(std::abs(double(v) - expect), 6 * sigma);
    // Seeded: the same frame number repeats exactly, another one differs.
    EXPECT_EQ(render(core).px, f.px);
    EXPECT_NE(render(core, 1).px, f.px);
}

TEST(Scene, LevelFollowsExposureUntilClipping) {
    CameraCore core(testModel(32, 16, 12, 1), 1, Personality::Application, nullptr);
    core.settings().sensor.scene = Scene::flat(0.4f, 0.4f, 0.4f);
    core.settings().sensor.noise = false;
    double levels[3];
    const uint16_t exposures[3] = {500, 1000, 2000};
    for (int i = 0; i < 3; ++i) {
        core.setValue(0, 0x30, exposures[i]);
        double sd;
        stats(render(core), levels[i], sd);
        EXPECT_EQ(sd, 0.0);
    }
    EXPECT_NEAR(levels[1] - 64, 2 * (levels[0] - 64), 1.0);
    // The dark level does not grow with exposure, so it is taken off before comparing. At 500
    // ticks the signal is about 409.5 counts; rounded either way and multiplied by 4 it is 2
    // counts off the 1638 at 2000 ticks.
    EXPECT_NEAR(levels[2] - 64, 4 * (levels[0] - 64), 2.5);  // rounding x 4
    // This would be about twelve times full scale, so every pixel must stop at the 12-bit maximum
    // and not wrap around.
    core.setValue(0, 0x30, 60000);
    for (uint16_t v : render(core).px) ASSERT_EQ(v, 4095);
}

TEST(Scene, SensorShiftOfOnePixelMovesTheImage) {
    CameraCore core(testModel(96, 64, 14, 1), 1, Personality::Application, nullptr);
    core.settings().sensor.noise = false;  // synthetic scene
    const Frame a = render(core);
    core.settings().sensor.shiftX = 1.0;
    core.settings().sensor.shiftY = 1.0;
    const Frame b = render(core);
    int differ = 0;
    for (int y = 0; y + 1 < a.h; ++y)
        for (int x = 0; x + 1 < a.w; ++x) {
            // A positive shift makes a pixel see what its right and lower neighbour saw before.
            // The last row and column have no such neighbour in the first frame and are left out.
            ASSERT_EQ(b.at(x, y), a.at(x + 1, y + 1)) << x << "," << y;
            differ += b.at(x, y) != a.at(x, y);
        }
    EXPECT_GT(differ, 100);  // the scene has structure
}

TEST(Scene, ColourMaskSamplesOneChannelPerSite) {
    for (int code : {2, 18, 34, 50}) {
        CameraModel m = testModel(8, 8, 14, code);
        CameraCore core(m, 1, Personality::Application, nullptr);
        core.settings().sensor.scene = Scene::flat(1.0f, 0.0f, 0.0f);
        core.settings().sensor.noise = false;
        const Frame f = render(core);
        const int phase = m.bayerPhase();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Bit 1 of the phase is the row parity of the red sites and bit 0 their column
                // parity: phase 2 puts red on odd rows and even columns.
                const bool red = (y & 1) == (phase >> 1) && (x & 1) == (phase & 1);
                // Half of 16383 is 8191.5, which rounds up with the dark level added. The other
                // sites see no light from a pure red scene and stay at 64.
                EXPECT_EQ(f.at(x, y), red ? 64 + 8192 : 64) << code << " " << x << "," << y;
            }
    }
}

TEST(Scene, DefectsVignettingBinningAndEightBit) {
    CameraCore core(testModel(64, 64, 14, 1), 1, Personality::Application, nullptr);
    // A reference into the core, so the changes further down act on the next render without being
    // handed over again.
    auto& s = core.settings().sensor;
    s.scene = Scene::flat(0.3f, 0.3f, 0.3f);
    s.noise = false;
    s.hotPixels = 3;
    s.coldPixels = 2;
    s.defectColumns = 1;
    s.blinkingPixels = 1;
    const Frame f = render(core);
    const auto defects = core.sensor().defects(s);
    ASSERT_EQ(defects.size(), 7u);
    int blinkOn = 0;
    for (const auto& d : defects) {
        if (d.kind == SensorDefect::Column) {
            // The neighbour index wraps around, so a defect in the last column is compared with
            // column 0.
            EXPECT_GT(f.at(d.x, 0), f.at((d.x + 1) % 64, 0));
            continue;
        }
        bool onColumn = false;
        // A cold pixel on the defective column need not read 0, so it is excluded from that check.
        // A hot pixel is expected at full scale in either case.
        for (const auto& c : defects) onColumn |= c.kind == SensorDefect::Column && c.x == d.x;
        if (d.kind == SensorDefect::Hot) {
            EXPECT_EQ(f.at(d.x, d.y), 16383);
        }
        if (d.kind == SensorDefect::Cold && !onColumn) {
            EXPECT_EQ(f.at(d.x, d.y), 0);
        }
        // A blinking pixel has to be at full scale in some of the eight frames but not in all of
        // them.
        if (d.kind == SensorDefect::Blinking)
            for (uint64_t n = 0; n < 8; ++n) blinkOn += render(core, n).at(d.x, d.y) == 16383;
    }
    EXPECT_GT(blinkOn, 0);
    EXPECT_LT(blinkOn, 8);

    // The defects are removed first, since one of them at the corner or the centre would upset the
    // comparison of single pixels.
    s.hotPixels = s.coldPixels = s.defectColumns = s.blinkingPixels = 0;
    s.vignetting = 0.5;
    Frame v = render(core);
    EXPECT_LT(v.at(0, 0) + 100, v.at(32, 32));

    s.vignetting = 0;
    core.setValue(0, 0x01, 0x2200);  // 2 x 2 binning
    core.setValue(0, 0x00, 0x0140);  // pixel mode 2: 8-bit output
    const FrameGeometry g = core.geometry(0);
    EXPECT_EQ(g.outWidth, 32);
    EXPECT_EQ(g.bytesPerPixel, 1);
    v = render(core);
    // Binning adds the signal of four pixels but the dark level once: 64 + 9829.8, rounded to
    // 9894. Going from 14 to 8 bits drops six bits, which leaves 154.
    const uint32_t level = uint32_t(64 + 4 * 0.3 * 0.5 * 16383 + 0.5);
    EXPECT_EQ(v.at(5, 5), level >> 6);
}

TEST(Scene, PngScenes) {
    std::string err;
    EXPECT_EQ(Scene::fromPng("/nonexistent.png", &err), nullptr);
    EXPECT_FALSE(err.empty());
    std::shared_ptr<const Scene> scene;
    // The shared data may lie in different places depending on how the tests are run; the first
    // directory with a readable picture wins.
    for (const char* dir : {ORV_SHARED_DIR, ORV_SOURCE_DIR "/../../shared", "/work/shared"}) {
        scene = Scene::fromPng(std::string(dir) + "/data/scenes/baboon.png", &err);
        if (scene) break;
    }
    ASSERT_NE(scene, nullptr) << err;
    CameraCore core(testModel(80, 60, 14, 2), 1, Personality::Application, nullptr);
    core.settings().sensor.scene = scene;
    core.settings().sensor.noise = false;
    double mean, sd;
    stats(render(core), mean, sd);
    EXPECT_GT(mean, 200);
    EXPECT_GT(sd, 100);
    // The same picture as TIFF (written by libtiff here) samples to the same values.
    const std::string tiffPath = ::testing::TempDir() + "/simbus_scene.tif";
    {
        TIFF* t = TIFFOpen(tiffPath.c_str(), "w");
        ASSERT_NE(t, nullptr);
        // Red and green in the upper row, blue and grey in the lower one.
        const uint8_t px[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128};
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        for (uint32_t row = 0; row < 2; ++row) TIFFWriteScanline(t, const_cast<uint8_t*>(px + row * 6), row, 0);
        TIFFClose(t);
    }
    auto tiff = Scene::fromFile(tiffPath, &err);
    ASSERT_NE(tiff, nullptr) << err;
    float rgb[3];
    // Positions run from 0 to 1 across the picture with the origin at the top left, so this falls
    // into the red pixel and the next sample into the grey one.
    tiff->sample(0.1, 0.1, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgb[1], 0.0f);
    tiff->sample(0.9, 0.9, rgb);
    EXPECT_NEAR(rgb[2], 0.2158f, 1e-3);  // sRGB 128 in linear light
    // The chart's white patch is the brightest grey.
    EXPECT_GT(chartPatches()[18][1], chartPatches()[19][1]);
}

// Damaged and oversized image files are refused with a message, never decoded into a partial picture.
TEST(Scene, DamagedOrOversizedFilesAreRefused) {
    const std::string dir = ::testing::TempDir();
    auto writeFile = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    // A PNG header claiming one column more than the largest scene, and an empty first data chunk.
    auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
        // PNG stores its numbers with the highest byte first.
        for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
    };
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr = {'I', 'H', 'D', 'R'};
    be32(ihdr, 4097);
    be32(ihdr, 4096);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    // The length counts only the 13 data bytes, whereas the checksum covers the chunk type as
    // well. Both checksums are correct, so the size is what the loader has to object to.
    be32(png, 13);
    png.insert(png.end(), ihdr.begin(), ihdr.end());
    be32(png, uint32_t(crc32(0, ihdr.data(), uInt(ihdr.size()))));
    const uint8_t idat[] = {'I', 'D', 'A', 'T'};
    be32(png, 0);
    png.insert(png.end(), idat, idat + 4);
    be32(png, uint32_t(crc32(0, idat, 4)));
    const std::string bigPng = dir + "/simbus_scene_big.png";
    writeFile(bigPng, png);
    // A TIFF of the same size with only its first row written.
    const std::string bigTiff = dir + "/simbus_scene_big.tif";
    {
        TIFF* t = TIFFOpen(bigTiff.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4097);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4096);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Puts all rows into a single strip, of which only the first row is supplied.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4096);
        std::vector<uint8_t> row(4097 * 3, 7);
        TIFFWriteScanline(t, row.data(), 0, 0);
        TIFFClose(t);
    }
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {bigPng, "unsupported size"},
        {bigTiff, "unsupported size"},
        // 65534 x 63 pixels in strips that lie past the end of the file: was decoded as zeros, slowly.
        {ORV_SOURCE_DIR "/fuzz/regressions/scene_load/tiff_strips_past_end_timeout", "decoding failed"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(Scene::fromFile(c.path, &err), nullptr) << c.path;
        // The message is checked too, so that a refusal for some other reason does not pass.
        EXPECT_NE(err.find(c.message), std::string::npos) << c.path << ": " << err;
    }
}

TEST(Scene, LargeSensorPlaneMatchesDirectSampling) {
    // 1024 x 1024 is where the plane is sampled on several threads.
    CameraCore core(testModel(1024, 1024, 14, 1), 1, Personality::Application, nullptr);
    core.settings().sensor.noise = false;
    const Frame f = render(core);
    const auto scene = Scene::synthetic();
    // The rows are spread from the first to the last, so that a misplaced part of the plane would
    // be noticed wherever it lies.
    for (int y : {0, 200, 511, 700, 1023})
        for (int x = 0; x < 1024; x += 37) {
            float rgb[3];
            // A pixel is sampled at its centre, hence the half.
            scene->sample((x + 0.5) / 1024, (y + 0.5) / 1024, rgb);
            // A sensor without a colour mask sees the luminance, here with the Rec. 709 weights
            // for linear light.
            const float lum = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
            const double expect = std::min(16383.0, 64.0 + lum * 0.5 * 16383.0);
            ASSERT_NEAR(f.at(x, y), expect, 1.0) << x << "," << y;
        }
}

TEST(Scene, APiezoShiftsEachFrameTypeByItsPositionTimesItsRealStep) {
    CameraCore core(testModel(64, 48, 14, 1), 1, Personality::Application, nullptr);
    core.settings().sensor.noise = false;
    PiezoSettings p;
    p.gainX = 1.25;
    p.gainY = 0.75;
    core.fitPiezo(p);
    // The scanner position block is announced, and the positions take the actuator's range.
    const FeatureDef* block = core.feature(0x50 + p.block);
    ASSERT_NE(block, nullptr);
    // The block's minimum is a packed value: its low four bits are 6, and the bits from 8 upwards
    // name 0x32, the feature that holds the x position.
    EXPECT_EQ(block->minimum & 0xF, 6);
    EXPECT_EQ(block->minimum >> 8, 0x32);
    EXPECT_EQ(core.feature(0x32)->maximum, 255);
    // Positions are set for type 1 alone, so type 0 must keep a shift of zero.
    core.setValue(1, 0x32, 64);
    core.setValue(1, 0x33, 128);
    const auto [dx, dy] = core.piezoShift(1);
    // A position of 128 is one full step, and the gain scales it to the real one: 64 gives 0.625
    // and 128 gives 0.75 pixels.
    EXPECT_DOUBLE_EQ(dx, 64 / 128.0 * 1.25);
    EXPECT_DOUBLE_EQ(dy, 128 / 128.0 * 0.75);
    EXPECT_EQ(core.piezoShift(0), std::make_pair(0.0, 0.0));
    // Type 1 sees the scene moved by the shift: as a camera without a piezo sampling at the opposite offset.
    const Frame moved = render(core, 0, 1);
    CameraCore plain(testModel(64, 48, 14, 1), 1, Personality::Application, nullptr);
    plain.settings().sensor.noise = false;
    plain.settings().sensor.shiftX = -dx;
    plain.settings().sensor.shiftY = -dy;
    // The plain camera gets the same positions, which must not move its picture as it has no
    // piezo.
    plain.setValue(1, 0x32, 64);
    plain.setValue(1, 0x33, 128);
    EXPECT_EQ(render(plain, 0, 1).px, moved.px);
    // Type 0 of the same camera still shows the unmoved scene, so the shift belongs to the frame
    // type and not to the whole sensor.
    EXPECT_NE(render(core, 0, 0).px, moved.px);
}
