// The snap example against the default simulated cameras: its TIFF is the finished colour image of the colour
// camera, whose chart patches must come out at the levels the camera's sensor gives them, each in its own
// channel. A wrong Bayer phase, a swapped plane or a field put in the wrong rows moves them.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraCore.h"
#include "platform/simbus/Scene.h"
#include "platform/simbus/SimBus.h"

namespace {

using examples_test::ProgramRun;
using examples_test::runProgram;

struct Rgb16 {
  uint32_t width = 0, height = 0;
  std::vector<uint16_t> samples;  // interleaved R, G, B
};

// Reads a 16-bit RGB TIFF with libtiff; false for any other layout.
bool readRgb16(const std::string& path, Rgb16* out) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  uint16_t bps = 0, spp = 0, photometric = 0, planar = 0;
  bool ok = TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &out->width) && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &out->height) &&
            TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps) && TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp) &&
            TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) && TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar);
  ok = ok && bps == 16 && spp == 3 && photometric == PHOTOMETRIC_RGB && planar == PLANARCONFIG_CONTIG &&
       TIFFScanlineSize(t) == static_cast<tmsize_t>(out->width) * 6;
  if (ok) {
    out->samples.resize(size_t{out->width} * out->height * 3);
    for (uint32_t y = 0; y < out->height && ok; ++y)
      ok = TIFFReadScanline(t, out->samples.data() + size_t{y} * out->width * 3, y, 0) >= 0;
  }
  TIFFClose(t);
  return ok;
}

uint64_t numberAfter(const std::string& text, const std::string& key, int base) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  return std::strtoull(text.c_str() + at + key.size(), nullptr, base);
}

// Not passing yet: the two-field image comes out with R = G = B at every pixel (the mosaic not interpolated).
TEST(QletSnap, WritesTheChartOfTheColourCameraAtTheLevelsOfItsSensor) {
  const auto dir = std::filesystem::temp_directory_path() / ("qlet_snap_test_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "fpga");
  const ProgramRun fixtures = runProgram(MKFPGA, {(dir / "fpga").string()}, (dir / "mkfpga.txt").string());
  ASSERT_EQ(fixtures.status, 0) << fixtures.out;

  const std::string tiff = (dir / "snap.tiff").string();
  const std::string err = (dir / "err.txt").string();
  const ProgramRun run =
      runProgram(QLET_SNAP, {"-o", tiff, "-f", (dir / "fpga").string()}, (dir / "out.txt").string(), {}, err);
  ASSERT_EQ(run.status, 0) << run.out << examples_test::readText(err);
  EXPECT_NE(run.out.find("found 2 camera(s)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("wrote " + tiff), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("closed"), std::string::npos) << run.out;
  const uint64_t guid = numberAfter(run.out, "opened ", 16);
  const double exposure = double(numberAfter(run.out, "exposure ", 10));
  ASSERT_NE(guid, 0u) << run.out;
  ASSERT_GT(exposure, 0) << run.out;

  Rgb16 image;
  ASSERT_TRUE(readRgb16(tiff, &image));
  ASSERT_EQ(image.width, 1300u);
  ASSERT_EQ(image.height, 1030u);

  // The same default bus, made here: the levels its colour camera's sensor gives the chart.
  auto bus = simbus::SimBus::makeDefault();
  simbus::Camera1394Front* cam = bus->camera(guid);
  ASSERT_NE(cam, nullptr);
  const simbus::SensorSettings sensor = cam->withCore([](simbus::CameraCore& c) { return c.settings().sensor; });
  const int bits = cam->withCore([](simbus::CameraCore& c) { return c.model().bits; });
  const double full = double((1u << bits) - 1u);
  // The library sends every frame type's gain feature at its default of 256, which the simulated camera
  // reads in percent.
  const double frameGain = 256 / 100.0;
  const double k = sensor.responsivity * exposure * sensor.gain * frameGain * full;
  const double to16 = 65535.0 / full;

  // The chart fills the left half of the scene's top half, 6 x 4 patches; the central half of each.
  const auto& patches = simbus::chartPatches();
  double mean[24][3] = {};
  for (int p = 0; p < 24; ++p) {
    const int row = p / 6, col = p % 6;
    const double cw = image.width / 12.0, ch = image.height / 8.0;
    const uint32_t x0 = uint32_t((col + 0.25) * cw), x1 = uint32_t((col + 0.75) * cw);
    const uint32_t y0 = uint32_t((row + 0.25) * ch), y1 = uint32_t((row + 0.75) * ch);
    double sum[3] = {};
    size_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x, ++n)
        for (int c = 0; c < 3; ++c) sum[c] += image.samples[(size_t{y} * image.width + x) * 3 + c];
    for (int c = 0; c < 3; ++c) {
      mean[p][c] = sum[c] / double(n);
      const double want = std::min(full, sensor.dark + k * patches[p][c]) * to16;
      EXPECT_NEAR(mean[p][c], want, 0.01 * 65535.0) << "patch " << p << " channel " << c;
    }
  }
  // Blue, green and red patches of the chart's third row peak in their own channel.
  const int own[3][2] = {{14, 0}, {13, 1}, {12, 2}};
  for (const auto& o : own) {
    for (int c = 0; c < 3; ++c) {
      if (c == o[1]) continue;
      EXPECT_GT(mean[o[0]][o[1]], mean[o[0]][c]) << "patch " << o[0];
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(QletSnap, BadArgumentsAndAnUnknownCameraFail) {
  const auto dir = std::filesystem::temp_directory_path() / ("qlet_snap_args_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "out.txt").string();
  const std::string err = (dir / "err.txt").string();
  EXPECT_EQ(runProgram(QLET_SNAP, {"not-a-guid"}, out).status, 2);
  EXPECT_EQ(runProgram(QLET_SNAP, {"-o", (dir / "x.tiff").string(), "123456789abc"}, out, {}, err).status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.tiff"));
  // Without its FPGA file the camera cannot be opened.
  EXPECT_EQ(runProgram(QLET_SNAP, {"-o", (dir / "y.tiff").string(), "-f", (dir / "none").string()}, out, {}, err)
                .status,
            1);
  EXPECT_FALSE(std::filesystem::exists(dir / "y.tiff"));
  std::filesystem::remove_all(dir);
}

}  // namespace
