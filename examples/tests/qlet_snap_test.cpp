// The snap example against the default simulated cameras: its TIFF is the finished colour image of the colour
// camera, whose chart patches must come out at the levels the camera's sensor gives them, each in its own
// channel, encoded as its ICC profile says. A wrong Bayer phase, a swapped plane, a field put in the wrong rows
// or a curve the profile does not state moves them. DNG files of the same cameras, rendered by outside raw
// readers, must show the chart in the colours of that image.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraCore.h"
#include "platform/simbus/Scene.h"
#include "platform/simbus/SimBus.h"
#include "quillet/api/Quillet.h"
#include "quillet/pipeline/DngColour.h"
#include "quillet/pipeline/tests/dng_fixtures.h"

namespace {

namespace fs = std::filesystem;
using examples_test::onPath;
using examples_test::ProgramRun;
using examples_test::readText;
using examples_test::runProgram;
using Patches = std::array<std::array<double, 3>, 24>;

struct Image16 {
  uint32_t width = 0, height = 0;
  unsigned channels = 0;
  std::vector<uint16_t> samples;  // interleaved
};

// A 16-bit RGB or grey TIFF with libtiff; false for any other layout.
bool readImage16(const std::string& path, Image16* out) {
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  uint16_t bps = 0, spp = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
  bool ok = TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &out->width) && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &out->height) &&
            TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps) && TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp) &&
            TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar);
  out->channels = spp;
  ok = ok && bps == 16 && planar == PLANARCONFIG_CONTIG &&
       ((spp == 3 && photometric == PHOTOMETRIC_RGB) || (spp == 1 && photometric == PHOTOMETRIC_MINISBLACK)) &&
       TIFFScanlineSize(t) == static_cast<tmsize_t>(out->width) * 2 * spp;
  if (ok) {
    out->samples.resize(size_t{out->width} * out->height * spp);
    for (uint32_t y = 0; y < out->height && ok; ++y)
      ok = TIFFReadScanline(t, out->samples.data() + size_t{y} * out->width * spp, y, 0) >= 0;
  }
  TIFFClose(t);
  return ok;
}

// The sRGB curve's inverse (IEC 61966-2-1), 0..1 to 0..1.
double srgbDecode(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

// Each patch's mean over the central half of the patch, every sample through `linear` (16-bit code to a linear
// value) first. The chart fills the left half of the scene's top half, 6 x 4 patches.
template <class Linear>
Patches patchMeans(const Image16& image, Linear linear) {
  Patches mean{};
  for (int p = 0; p < 24; ++p) {
    const int row = p / 6, col = p % 6;
    const double cw = image.width / 12.0, ch = image.height / 8.0;
    const uint32_t x0 = uint32_t((col + 0.25) * cw), x1 = uint32_t((col + 0.75) * cw);
    const uint32_t y0 = uint32_t((row + 0.25) * ch), y1 = uint32_t((row + 0.75) * ch);
    double sum[3] = {};
    size_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x, ++n)
        for (unsigned c = 0; c < image.channels; ++c)
          sum[c] += linear(image.samples[(size_t{y} * image.width + x) * image.channels + c]);
    for (unsigned c = 0; c < 3; ++c) mean[p][c] = sum[c < image.channels ? c : 0] / double(n);
  }
  return mean;
}

Patches linearMeans(const Image16& image) {
  return patchMeans(image, [](uint16_t v) { return v / 65535.0; });
}

Patches srgbMeans(const Image16& image) {
  std::vector<double> table(65536);
  for (size_t v = 0; v < table.size(); ++v) table[v] = srgbDecode(v / 65535.0);
  return patchMeans(image, [&](uint16_t v) { return table[v]; });
}

uint64_t numberAfter(const std::string& text, const std::string& key, int base) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  return std::strtoull(text.c_str() + at + key.size(), nullptr, base);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// CIE L*a*b* (D65 white) of linear sRGB.
std::array<double, 3> lab(const std::array<double, 3>& rgb) {
  static const double m[3][3] = {
      {0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
  double f[3];
  for (int i = 0; i < 3; ++i) {
    const double white = m[i][0] + m[i][1] + m[i][2];
    const double t = (m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2]) / white;
    f[i] = t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
  }
  return {116.0 * f[1] - 16.0, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2])};
}

double deltaE(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const auto p = lab(a), q = lab(b);
  return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

// qlet_snap's processing: raw factors of 1, then the Bayer interpolation.
QLET_PROCESS_PARA snapProcessing(int width, int height, int rawOnly) {
  QLET_PROCESS_PARA p{};
  p.ProcessList[0] = 1;
  p.ProcessList[1] = rawOnly ? 0 : 8;
  for (double& f : p.RawFactor) f = 1.0;
  p.ImagePart = QLET_IMAGE_PART{0, 0, width, height, 1};
  return p;
}

struct Wait {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  int status = 0;
  static void onImage(int status, QLET_IMAGE*, void* user) {
    auto* w = static_cast<Wait*>(user);
    if (status == 13 || status == 14) return;
    std::lock_guard<std::mutex> l(w->lock);
    if (!w->finished) {
      w->finished = true;
      w->status = status;
      w->done.notify_all();
    }
  }
};

// One raw frame of a camera at `ticks`, through the library as a client takes it.
struct RawFrame {
  uint64_t guid = 0;
  QLET_CAMERA_INFO camera{};
  std::vector<uint16_t> samples;
  QLET_IMAGE image{};
};

// The raw frames of every camera of the process's bus; the FPGA files come from `fpga`.
std::vector<RawFrame> rawFrames(const fs::path& fpga, uint32_t ticks) {
  std::vector<RawFrame> frames;
  EXPECT_EQ(QLET_SetApiVersion(1), 0);
  EXPECT_EQ(QLET_Init(nullptr, nullptr), 0);
  uint64_t guids[8];
  uint32_t count = 8;
  EXPECT_EQ(QLET_FindCameras(0, &count, guids), 0);
  for (uint32_t i = 0; i < count && i < 8; ++i) {
    RawFrame f;
    f.guid = guids[i];
    EXPECT_EQ(QLET_GetCameraInfo(f.guid, &f.camera), 0);
    f.camera.FpgaFile[sizeof f.camera.FpgaFile - 1] = 0;
    std::string bitstream;
    if (f.camera.FpgaFile[0] != 0) bitstream = readText((fpga / f.camera.FpgaFile).string());
    if (QLET_OpenCamera(f.guid, bitstream.empty() ? nullptr : reinterpret_cast<uint8_t*>(bitstream.data()),
                        long(bitstream.size()), nullptr, nullptr) != 0) {
      ADD_FAILURE() << "cannot open " << f.camera.ModelName;
      continue;
    }
    QLET_ACQUIS_PARA acq{};
    acq.AcquisMode = QLET_ACQUIS_MODE_SINGLE_SHOT;
    acq.OnlineMode = QLET_ACQUIS_ONESHOT;
    acq.BinningMode = QLET_BINNING_NOT;
    acq.ExposureTicks = ticks;
    acq.SubSampX = acq.SubSampY = acq.BinningX = acq.BinningY = 1;
    QLET_PROCESS_PARA proc = snapProcessing(f.camera.Width, f.camera.Height, 1);
    QLET_IMAGE_INFO info{};
    EXPECT_EQ(QLET_GetCameraImageInfo(f.guid, &acq, &proc, &info), 0);
    EXPECT_EQ(info.Type, QLET_IMAGE_GRAY) << f.camera.ModelName;
    f.samples.assign(size_t(info.Width) * size_t(info.Height), 0);
    f.image.pData = f.samples.data();
    f.image.Type = QLET_IMAGE_GRAY;
    f.image.Width = info.Width;
    f.image.Height = info.Height;
    f.image.Bits = info.Bits;
    Wait w;
    QLET_IMAGE* targets[1] = {&f.image};
    EXPECT_EQ(QLET_StartImageAcquisition(f.guid, &acq, &proc, targets, 1, Wait::onImage, &w), 0);
    {
      // The bound only ends a failing wait.
      std::unique_lock<std::mutex> l(w.lock);
      w.done.wait_for(l, std::chrono::seconds(20), [&] { return w.finished; });
    }
    QLET_AbortAcquisition(f.guid);
    EXPECT_EQ(w.status, 64) << f.camera.ModelName;
    EXPECT_EQ(QLET_CloseCamera(f.guid), 0);
    if (w.status == 64) frames.push_back(std::move(f));
  }
  QLET_Exit();
  return frames;
}

// A DNG of a raw frame as the library's writer makes it: 14-bit samples, an sRGB preview of every eighth cell,
// the pattern of the frame's first cell and the colour road of qlet_snap's processing.
dngtest::Bytes dngOf(const RawFrame& f) {
  const unsigned w = unsigned(f.image.Width), h = unsigned(f.image.Height);
  const unsigned pw = w / 8, ph = h / 8;
  MetaData meta = dngtest::fixtureMeta(w, h, pw, ph);
  meta.bayerCode = f.image.BayerCode;
  uint8_t site[4];
  const bool mosaic = dng_cfa_pattern(meta.bayerCode, site);
  if (mosaic) {
    EXPECT_TRUE(dng_colour_road(snapProcessing(int(w), int(h), 0), meta.bayerCode, 1, &meta.calibration));
  }
  const int shift = 14 - f.image.Bits;
  std::vector<uint16_t> samples(f.samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = uint16_t(shift >= 0 ? std::min(16383, f.samples[i] << shift) : f.samples[i] >> -shift);
  dngtest::Bytes preview(size_t(pw) * ph * 3);
  for (unsigned y = 0; y < ph; ++y)
    for (unsigned x = 0; x < pw; ++x) {
      double sum[3] = {}, n[3] = {};
      for (int k = 0; k < 4; ++k) {
        const double v = samples[size_t(8 * y + k / 2) * w + 8 * x + k % 2] / 16383.0;
        for (int c = 0; c < 3; ++c)
          if (!mosaic || site[k] == c) {
            sum[c] += v;
            n[c] += 1;
          }
      }
      for (int c = 0; c < 3; ++c) {
        const double l = sum[c] / n[c];
        const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        preview[(size_t(y) * pw + x) * 3 + c] = uint8_t(std::lround(255.0 * std::min(1.0, e)));
      }
    }
  return dngtest::writeDng(meta, preview, samples, 1 << 16);
}

class QletSnap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("qlet_snap_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "fpga");
    const ProgramRun fixtures = runProgram(MKFPGA, {(dir_ / "fpga").string()}, (dir_ / "mkfpga.txt").string());
    if (fixtures.status != 0) {
      setUpError_ = "mkfpga: " + fixtures.out;
      return;
    }
    for (int linear = 0; linear < 2; ++linear) {
      const std::string name = linear ? "linear" : "srgb";
      std::vector<std::string> args = {"-o", (dir_ / (name + ".tiff")).string(), "-f", (dir_ / "fpga").string()};
      if (linear) args.insert(args.begin(), "--linear");
      const std::string err = (dir_ / (name + "_err.txt")).string();
      runs_[linear] = runProgram(QLET_SNAP, args, (dir_ / (name + "_out.txt")).string(), {}, err);
      if (runs_[linear].status != 0) {
        setUpError_ = "qlet_snap " + name + ": " + runs_[linear].out + readText(err);
        return;
      }
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override { ASSERT_TRUE(setUpError_.empty()) << setUpError_; }

  static std::string file(const std::string& name) { return (dir_ / name).string(); }

  static fs::path dir_;
  static std::string setUpError_;
  static ProgramRun runs_[2];  // the sRGB file, the linear one
};

fs::path QletSnap::dir_;
std::string QletSnap::setUpError_;
ProgramRun QletSnap::runs_[2];

TEST_F(QletSnap, WritesTheChartOfTheColourCameraAtTheLevelsOfItsSensor) {
  const ProgramRun& run = runs_[0];
  EXPECT_TRUE(contains(run.out, "found 2 camera(s)")) << run.out;
  EXPECT_TRUE(contains(run.out, "wrote " + file("srgb.tiff") + " (sRGB)")) << run.out;
  EXPECT_TRUE(contains(runs_[1].out, "wrote " + file("linear.tiff") + " (linear sRGB)")) << runs_[1].out;
  EXPECT_TRUE(contains(run.out, "closed")) << run.out;
  const uint64_t guid = numberAfter(run.out, "opened ", 16);
  const double exposure = double(numberAfter(run.out, "exposure ", 10));
  ASSERT_NE(guid, 0u) << run.out;
  ASSERT_GT(exposure, 0) << run.out;
  // Both runs meter the same scene alike.
  EXPECT_EQ(numberAfter(runs_[1].out, "exposure ", 10), uint64_t(exposure)) << runs_[1].out;

  Image16 srgb, linear;
  ASSERT_TRUE(readImage16(file("srgb.tiff"), &srgb));
  ASSERT_TRUE(readImage16(file("linear.tiff"), &linear));
  for (const Image16* image : {&srgb, &linear}) {
    ASSERT_EQ(image->width, 1300u);
    ASSERT_EQ(image->height, 1030u);
    ASSERT_EQ(image->channels, 3u);
  }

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

  // Every sample is a camera level v taken to 16 bits by the file's curve and rounded: v / full itself in the
  // linear file, its sRGB encoding in the other.
  std::set<uint16_t> srgbCodes, linearCodes;
  for (uint32_t v = 0; v <= uint32_t(full); ++v) {
    const double l = v / full;
    const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    srgbCodes.insert(uint16_t(std::lround(e * 65535)));
    linearCodes.insert(uint16_t(std::lround(l * 65535)));
  }
  size_t srgbStray = 0, linearStray = 0;
  for (uint16_t s : srgb.samples) srgbStray += srgbCodes.count(s) == 0;
  for (uint16_t s : linear.samples) linearStray += linearCodes.count(s) == 0;
  EXPECT_EQ(srgbStray, 0u) << "of " << srgb.samples.size() << " samples of the sRGB file";
  EXPECT_EQ(linearStray, 0u) << "of " << linear.samples.size() << " samples of the linear file";

  const auto& patches = simbus::chartPatches();
  const Patches fromSrgb = srgbMeans(srgb), fromLinear = linearMeans(linear);
  for (int p = 0; p < 24; ++p) {
    for (int c = 0; c < 3; ++c) {
      const double want = std::min(full, sensor.dark + k * patches[p][c]) / full;
      EXPECT_NEAR(fromSrgb[p][c], want, 0.01) << "sRGB file, patch " << p << " channel " << c;
      EXPECT_NEAR(fromLinear[p][c], want, 0.01) << "linear file, patch " << p << " channel " << c;
    }
  }
  // Blue, green and red patches of the chart's third row peak in their own channel.
  const int own[3][2] = {{14, 0}, {13, 1}, {12, 2}};
  for (const auto& o : own) {
    for (int c = 0; c < 3; ++c) {
      if (c == o[1]) continue;
      EXPECT_GT(fromSrgb[o[0]][o[1]], fromSrgb[o[0]][c]) << "patch " << o[0];
    }
  }
}

// The ICC profile as libtiff's tiffinfo sees it, read by Argyll's colour management module: the white patch of
// either file, taken through its own profile to XYZ and from there to sRGB, is the linear value of the pipeline.
TEST_F(QletSnap, ProfileOfEachFileGivesTheWhiteOfThePipeline) {
  for (const char* tool : {"tiffinfo", "extracticc", "xicclu"}) ASSERT_FALSE(onPath(tool).empty()) << tool;
  const std::string srgbProfile = "/usr/share/color/argyll/ref/sRGB.icm";  // Argyll's own, from argyll-ref
  ASSERT_TRUE(fs::exists(srgbProfile));
  Image16 linear;
  ASSERT_TRUE(readImage16(file("linear.tiff"), &linear));
  const auto pipelineWhite = linearMeans(linear)[18];
  ASSERT_GT(pipelineWhite[1], 0.5);
  ASSERT_LT(pipelineWhite[1], 0.95);

  for (const std::string name : {"srgb", "linear"}) {
    SCOPED_TRACE(name);
    const std::string tiff = file(name + ".tiff"), icc = file(name + ".icc");
    const ProgramRun info = runProgram(onPath("tiffinfo"), {tiff}, file("tiffinfo.txt"));
    ASSERT_EQ(info.status, 0);
    EXPECT_TRUE(contains(info.out, "ICC Profile: <present>")) << info.out;
    fs::remove(icc);
    ASSERT_EQ(runProgram(onPath("extracticc"), {tiff, icc}, file("extracticc.txt")).status, 0);

    Image16 image;
    ASSERT_TRUE(readImage16(tiff, &image));
    const auto coded = patchMeans(image, [](uint16_t v) { return v / 65535.0; })[18];
    std::ofstream(file("device.txt")) << coded[0] << ' ' << coded[1] << ' ' << coded[2] << '\n';
    const ProgramRun toXyz = runProgram(onPath("xicclu"), {"-ff", "-ir", "-px", "-v0", icc}, file("xyz.txt"), {},
                                        file("xicclu_err.txt"), file("device.txt"));
    ASSERT_EQ(toXyz.status, 0) << readText(file("xicclu_err.txt"));
    const ProgramRun toSrgb = runProgram(onPath("xicclu"), {"-fb", "-ir", "-px", "-v0", srgbProfile},
                                         file("srgb.txt"), {}, file("xicclu_err.txt"), file("xyz.txt"));
    ASSERT_EQ(toSrgb.status, 0) << readText(file("xicclu_err.txt"));
    std::istringstream in(toSrgb.out);
    double e[3] = {-1, -1, -1};
    in >> e[0] >> e[1] >> e[2];
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(srgbDecode(e[c]), pipelineWhite[c], 0.02 * pipelineWhite[c])
          << "channel " << c << ": " << toXyz.out << " -> " << toSrgb.out;
    }
  }
}

// DNG files of both cameras, taken at the exposure qlet_snap metered: dcraw and LibRaw name the pattern of the
// first cell (one colour for the monochrome camera) without a warning, exiftool says nothing about the colour
// tags, and dcraw's rendering of the colour camera's file shows the chart as qlet_snap's image does.
TEST_F(QletSnap, DngsOfTheCamerasShowTheColoursOfTheFinishedImage) {
  for (const char* tool : {"dcraw", "raw-identify", "exiftool"}) ASSERT_FALSE(onPath(tool).empty()) << tool;
  const uint32_t ticks = uint32_t(numberAfter(runs_[0].out, "exposure ", 10));
  ASSERT_GT(ticks, 0u);
  std::vector<RawFrame> frames;
  {
    simbus::SimBus::install(simbus::SimBus::makeDefault());
    frames = rawFrames(dir_ / "fpga", ticks);
    simbus::SimBus::uninstall();
  }
  ASSERT_EQ(frames.size(), 2u);
  Image16 snap;
  ASSERT_TRUE(readImage16(file("srgb.tiff"), &snap));
  const Patches finished = srgbMeans(snap);

  for (const RawFrame& f : frames) {
    const bool colour = f.camera.ColorType != 0;
    SCOPED_TRACE(f.camera.ModelName);
    // The colour camera's first pixel is green, red beside it.
    if (colour) {
      EXPECT_EQ(f.image.BayerCode, 1);
    }
    const std::string dng = file(std::string(colour ? "colour" : "mono") + ".dng");
    const dngtest::Bytes bytes = dngOf(f);
    ASSERT_FALSE(bytes.empty());
    std::ofstream(dng, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const ProgramRun id = runProgram(onPath("dcraw"), {"-i", "-v", dng}, file("dcraw.txt"), {}, file("dcraw_err.txt"));
    const ProgramRun lr = runProgram(onPath("raw-identify"), {"-v", dng}, file("libraw.txt"), {}, file("libraw_err.txt"));
    ASSERT_EQ(id.status, 0);
    ASSERT_EQ(lr.status, 0);
    const std::string dcrawAll = id.out + readText(file("dcraw_err.txt"));
    const std::string librawAll = lr.out + readText(file("libraw_err.txt"));
    for (const std::string* all : {&dcrawAll, &librawAll}) {
      EXPECT_TRUE(contains(*all, colour ? "Raw colors: 3" : "Raw colors: 1")) << *all;
      for (const char* bad : {"arning", "rror", "out of"}) EXPECT_FALSE(contains(*all, bad)) << bad << "\n" << *all;
    }
    if (colour) {
      EXPECT_TRUE(contains(id.out, "Filter pattern: GR/BG")) << id.out;
      EXPECT_TRUE(contains(lr.out, "Filter pattern: GRBGGRBGGRBGGRBG")) << lr.out;
    } else {
      EXPECT_FALSE(contains(id.out, "Filter pattern")) << id.out;
      EXPECT_FALSE(contains(lr.out, "Filter pattern")) << lr.out;
    }
    const ProgramRun v = runProgram(onPath("exiftool"), {"-validate", "-warning", "-a", dng}, file("exiftool.txt"));
    ASSERT_EQ(v.status, 0);
    std::vector<std::string> lines;
    std::istringstream in(v.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.end()), dngtest::exiftoolLayoutWarnings()) << v.out;

    // Linear 16-bit output in sRGB with the camera's white balance, no brightening.
    const std::string render = file(std::string(colour ? "colour" : "mono") + "_dcraw.tiff");
    ASSERT_EQ(runProgram(onPath("dcraw"), {"-w", "-T", "-4", "-c", dng}, render).status, 0);
    Image16 image;
    ASSERT_TRUE(readImage16(render, &image));
    ASSERT_EQ(image.width, unsigned(f.image.Width));
    ASSERT_EQ(image.height, unsigned(f.image.Height));
    ASSERT_EQ(image.channels, colour ? 3u : 1u);
    const Patches rendered = linearMeans(image);
    if (colour) {
      double sum = 0, worst = 0;
      for (int p = 0; p < 24; ++p) {
        const double d = deltaE(rendered[p], finished[p]);
        sum += d;
        worst = std::max(worst, d);
      }
      const double mean = sum / 24;
      RecordProperty("MeanDeltaE", std::to_string(mean));
      std::printf("dcraw -w -T -4 against qlet_snap, 24 chart patches: mean dE*ab %.2f, largest %.2f\n", mean, worst);
      EXPECT_LE(mean, 5.0);
    } else {
      // The monochrome camera sees the luminance of the scene that the colour camera sees in colour.
      double sum = 0;
      for (int p = 0; p < 24; ++p) {
        const auto& c = finished[p];
        const double y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        sum += std::fabs(lab({rendered[p][0], rendered[p][0], rendered[p][0]})[0] - lab({y, y, y})[0]);
      }
      std::printf("dcraw -w -T -4 of the monochrome camera against qlet_snap's luminance: mean dL* %.2f\n", sum / 24);
      EXPECT_LE(sum / 24, 2.0);
    }
  }
}

TEST(QletSnapArguments, BadArgumentsAndAnUnknownCameraFail) {
  const auto dir = fs::temp_directory_path() / ("qlet_snap_args_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "out.txt").string();
  const std::string err = (dir / "err.txt").string();
  EXPECT_EQ(runProgram(QLET_SNAP, {"not-a-guid"}, out).status, 2);
  EXPECT_EQ(runProgram(QLET_SNAP, {"-o", (dir / "x.tiff").string(), "123456789abc"}, out, {}, err).status, 1);
  EXPECT_FALSE(fs::exists(dir / "x.tiff"));
  // Without its FPGA file the camera cannot be opened.
  EXPECT_EQ(runProgram(QLET_SNAP, {"-o", (dir / "y.tiff").string(), "-f", (dir / "none").string()}, out, {}, err)
                .status,
            1);
  EXPECT_FALSE(fs::exists(dir / "y.tiff"));
  fs::remove_all(dir);
}

}  // namespace
