// The grab example against the default simulated cameras: its PGM holds the pixels the camera renders for
// its first frame, read by a reader of our own (PGM is simple enough to check byte by byte).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraCore.h"
#include "platform/simbus/SimBus.h"

namespace {

using GrabRun = examples_test::ProgramRun;

// `config`: a file for ORVANTA_SIMBUS, else the default cameras. Standard error goes to `errFile` when given.
GrabRun runGrab(const std::vector<std::string>& args, const std::string& outFile, const std::string& config = {},
                const std::string& errFile = {}) {
  return examples_test::runProgram(VEXIL_GRAB, args, outFile, config, errFile);
}

struct Pgm {
  unsigned width = 0, height = 0, maxval = 0;
  std::vector<uint16_t> samples;
};

bool readPgm(const std::string& path, Pgm* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic >> out->width >> out->height >> out->maxval;
  if (!in || magic != "P5" || out->maxval != 65535 || in.get() != '\n') return false;
  std::vector<uint8_t> bytes(size_t{out->width} * out->height * 2);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size()) || in.get() != EOF) return false;
  out->samples.resize(bytes.size() / 2);
  for (size_t i = 0; i < out->samples.size(); ++i)
    out->samples[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  return true;
}

void expectFirstFrame(const GrabRun& run, const std::string& pgm);

TEST(VexilGrab, WritesTheFirstFrameOfTheDefaultCameraAsItsSceneRendersIt) {
  const auto dir = std::filesystem::temp_directory_path() / ("vexil_grab_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string pgm = (dir / "frame.pgm").string();
  const GrabRun run = runGrab({"-o", pgm}, (dir / "out.txt").string());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("found 2 camera(s)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("wrote " + pgm), std::string::npos) << run.out;
  expectFirstFrame(run, pgm);
  std::filesystem::remove_all(dir);
}

// The PGM holds the first image of type 0 of the camera the run connected, as the default bus renders it: one
// whole frame, or for a two-frame camera its first two frames (the even sensor rows, then the odd) with their
// rows interleaved.
void expectFirstFrame(const GrabRun& run, const std::string& pgm) {
  const size_t at = run.out.find("connected ");
  ASSERT_NE(at, std::string::npos) << run.out;
  const uint64_t guid = std::strtoull(run.out.c_str() + at + 10, nullptr, 16);

  // The same default bus, made here: its camera renders the frames of the image as the example's did.
  auto bus = simbus::SimBus::makeDefault();
  simbus::Camera1394Front* cam = bus->camera(guid);
  ASSERT_NE(cam, nullptr);
  const auto g = cam->withCore([](simbus::CameraCore& c) { return c.geometry(0); });
  const int frames = cam->withCore([](simbus::CameraCore& c) { return c.model().framesPerImage == 2 ? 2 : 1; });
  Pgm image;
  ASSERT_TRUE(readPgm(pgm, &image));
  ASSERT_EQ(image.width, static_cast<unsigned>(g.outWidth));
  ASSERT_EQ(image.height, static_cast<unsigned>(g.outHeight));
  EXPECT_EQ(run.out.find("two fields") != std::string::npos, frames == 2) << run.out;
  std::vector<int> rowFrom(image.height, -1);
  size_t differ = 0;
  for (int i = 0; i < frames; ++i) {
    const std::vector<uint8_t> frame =
        cam->withCore([i](simbus::CameraCore& c) { return c.renderFrame(0, uint64_t(i), i); });
    const auto part = cam->withCore([i](simbus::CameraCore& c) { return c.frameGeometry(0, i); });
    ASSERT_EQ(frame.size(), part.headerBytes + size_t(part.frameRows) * image.width * 2);
    for (int k = 0; k < part.frameRows; ++k) {
      const unsigned row = unsigned(part.rowStart + k * part.rowStep);
      ASSERT_LT(row, image.height);
      EXPECT_EQ(rowFrom[row], -1) << row;
      rowFrom[row] = i;
      for (unsigned x = 0; x < image.width; ++x) {
        const size_t p = part.headerBytes + 2 * (size_t(k) * image.width + x);
        const uint16_t want = static_cast<uint16_t>(frame[p] | frame[p + 1] << 8);
        differ += image.samples[size_t(row) * image.width + x] != want;
      }
    }
  }
  EXPECT_EQ(std::count(rowFrom.begin(), rowFrom.end(), -1), 0);
  if (frames == 2) {
    // The window starts on sensor row 0: the first frame gave the even rows.
    EXPECT_EQ(rowFrom[0], 0);
    EXPECT_EQ(rowFrom[1], 1);
  }
  EXPECT_EQ(differ, 0u);
}

TEST(VexilGrab, RefusesAnUnknownCameraAndBadArguments) {
  const auto dir = std::filesystem::temp_directory_path() / ("vexil_grab_args_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "out.txt").string();
  EXPECT_EQ(runGrab({"-o", (dir / "x.pgm").string(), "123456789abc"}, out).status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.pgm"));
  EXPECT_EQ(runGrab({"not-a-guid"}, out).status, 2);
  std::filesystem::remove_all(dir);
}

// A fault rehearsed through ORVANTA_SIMBUS on the default cameras: a lost frame is a failure with one line
// saying why; a fault that spares the frame taken changes nothing.
TEST(VexilGrab, AFaultLineLosesTheFrameOrSparesIt) {
  const auto dir = std::filesystem::temp_directory_path() / ("vexil_grab_fault_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* fault;
    int exit;
    const char* says;  // on standard error, for a lost frame
  };
  const Case cases[] = {
      {"fault camera=1 IsoDrop match=0 where=10", 1, "lost on the bus"},
      {"fault camera=1 IsoDuplicate match=0 where=0", 1, "lost on the bus"},
      {"fault camera=1 FrameStatusValue match=0 value=6", 1, "aborted"},
      {"fault camera=1 IsoDrop match=1 where=10", 1, "lost on the bus"},  // the image's second field
      {"fault camera=1 IsoDrop match=2 where=10", 0, nullptr},  // a frame after the image taken
      {"fault camera=1 IsoCorruptHeader match=0 where=5 value=0x12345678", 0, nullptr},
      {"fault camera=2 IsoDrop match=0 where=0", 0, nullptr},  // the other camera
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string config = (dir / ("bus" + std::to_string(n) + ".conf")).string();
    const std::string pgm = (dir / ("frame" + std::to_string(n) + ".pgm")).string();
    const std::string err = (dir / ("err" + std::to_string(n) + ".txt")).string();
    ++n;
    std::ofstream(config) << "camera OrvantaT100 serial=1\ncamera OrvantaT121 serial=2\n" << c.fault << "\n";
    const GrabRun run = runGrab({"-o", pgm}, (dir / "out.txt").string(), config, err);
    std::ifstream in(err);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string errors = ss.str();
    ASSERT_EQ(run.status, c.exit) << run.out << errors;
    if (c.exit == 0) {
      expectFirstFrame(run, pgm);
    } else {
      EXPECT_FALSE(std::filesystem::exists(pgm));
      EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
  }
  // A line the bus does not understand stops the program before it looks for cameras.
  const std::string bad = (dir / "bad.conf").string();
  std::ofstream(bad) << "camera OrvantaT100 serial=1\nfault camera=1 IsoDrip\n";
  const std::string err = (dir / "bad.txt").string();
  EXPECT_EQ(runGrab({"-o", (dir / "bad.pgm").string()}, (dir / "out.txt").string(), bad, err).status, 2);
  std::ifstream in(err);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find(bad + ": line 2: unknown fault kind IsoDrip"), std::string::npos) << ss.str();
  std::filesystem::remove_all(dir);
}

}  // namespace
