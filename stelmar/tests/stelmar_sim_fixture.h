// Stelmar over the camera control library on a simulated bus: one time base for the bus, the camera
// control library and the test; a resource folder with the stand-in FPGA files; the library ended after
// each test.
#pragma once

#include "Toolkit_Orvanta/Common/tk_time.h"
#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraCore.h"
#include "platform/simbus/CameraModel.h"
#include "platform/simbus/SimBus.h"
#include "platform/simbus/simbus_time.h"
#include "quillet/api/Quillet.h"
#include "stelmar/tvr.h"
#include "tools/fpga/FpgaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace stest {

inline constexpr uint64_t kHostGuid = 0x0E4B56FFFE00AA01ull;

inline double simTicksMs(void*) {
    return double(simbus_time_now_us()) / 1000.0;
}
inline double simRealMs(void*, double ms) {
    if (!(ms > 0))
        return 0;
    return double(simbus_time_real_ns(uint64_t(ms * 1000.0))) / 1e6;
}
inline const tk_timebase kSimTime{simTicksMs, simRealMs, nullptr};

// Polls (real time, at most ms) until pred holds; the bound only ends a failing wait.
inline bool eventually(const std::function<bool()>& pred, int ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Polls until pred holds or ms of simulated time have passed; on the idle clock that time stands while any
// thread works, so only a stalled run ends the wait, however slowly the machine runs.
inline bool eventuallySim(const std::function<bool()>& pred, uint64_t ms = 20000) {
    const uint64_t until = simbus_time_now_ms() + ms;
    while (!pred()) {
        if (simbus_time_now_ms() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline tvrAcquisParams params(tvrAcqMode mode, uint32_t ticks, bool live) {
    tvrAcquisParams p{};
    std::memcpy(p.tag, TVR_ACQUIS_TAG, 4);
    p.size = sizeof p;
    p.live = live ? 1 : 0;
    p.mode = mode;
    p.word32 = 1;
    p.word36 = live ? 2 : 1;
    p.liveExposure = live ? 1 : 0;
    p.exposureTicks = ticks;
    return p;
}

// What a simulated camera's frame of `ticks` becomes through the camera control library's own processing
// without any camera: the simulator renders every field of the frame type set to that exposure, the fields are
// interleaved into the window and the camera-less call processes the window with `process` (a region in the
// sensor's coordinates, as the acquisition asks for it) into planes of `bits`. Empty planes when no frame
// type carries that exposure or the call fails.
struct CameraLessImage {
    int width = 0, height = 0, planes = 0;
    std::vector<uint16_t> plane[3];
};

inline CameraLessImage cameraLessImage(simbus::Camera1394Front& cam, uint32_t ticks, QLET_PROCESS_PARA process,
                                       int bits) {
    CameraLessImage out;
    QLET_CAMERA_INFO info{};
    if (QLET_GetCameraInfo(cam.guid(), &info) != 0)
        return out;
    std::vector<uint16_t> raw;
    simbus::FrameGeometry window;
    const bool found = cam.withCore([&](simbus::CameraCore& c) {
        for (int t = 0; t < simbus::CameraCore::kFrameTypes; ++t) {
            if (c.exposure(t) != ticks)
                continue;
            window = c.geometry(t);
            raw.assign(size_t(window.outWidth) * size_t(window.outHeight), 0);
            for (int seq = 0; seq < c.model().framesPerImage; ++seq) {
                const simbus::FrameGeometry g = c.frameGeometry(t, seq);
                const std::vector<uint8_t> frame = c.renderFrame(t, uint64_t(seq), seq);
                for (int r = 0; r < g.frameRows; ++r)
                    std::memcpy(&raw[size_t(g.rowStart + r * g.rowStep) * size_t(g.outWidth)],
                                frame.data() + g.headerBytes + size_t(r) * size_t(g.outWidth) * 2,
                                size_t(g.outWidth) * 2);
            }
            return true;
        }
        return false;
    });
    if (!found)
        return out;
    QLET_IMAGE in{};
    in.Type = QLET_IMAGE_GRAY;
    in.Width = window.outWidth;
    in.Height = window.outHeight;
    in.Bits = info.BitsPerPixel;
    in.BayerCode = info.ColorType;
    in.pData = raw.data();
    const bool colour = info.ColorType != 0;
    const int w = process.ImagePart.Width, h = process.ImagePart.Height;
    // The window holds the region: the processing sees it from the window's origin.
    process.ImagePart.X -= window.x;
    process.ImagePart.Y -= window.y;
    QLET_IMAGE target{};
    target.Type = colour ? QLET_IMAGE_COLOR : QLET_IMAGE_GRAY;
    target.Width = w;
    target.Height = h;
    target.Bits = bits;
    const int n = colour ? 3 : 1;
    for (int p = 0; p < n; ++p)
        out.plane[p].assign(size_t(w) * size_t(h), 0);
    if (colour) {
        target.pRed = out.plane[0].data();
        target.pGreen = out.plane[1].data();
        target.pBlue = out.plane[2].data();
    } else {
        target.pData = out.plane[0].data();
    }
    if (QLET_ProcessImage(&in, &process, &target) != 0) {
        for (auto& v : out.plane)
            v.clear();
        return out;
    }
    out.width = w;
    out.height = h;
    out.planes = n;
    return out;
}

// The first pixel where a delivered plane differs from the expected one, or "".
inline std::string firstPixelMismatch(const uint16_t* got, const std::vector<uint16_t>& want, int width) {
    for (size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            return "(" + std::to_string(i / size_t(width)) + ", " + std::to_string(i % size_t(width)) +
                   "): " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
    return "";
}

// How much a plane shows a shift by one pixel, a transposition or two swapped rows: the smaller of the shares of
// pixels that differ from their right and from their lower neighbour.
inline double neighbourContrast(const std::vector<uint16_t>& p, int width, int height) {
    size_t across = 0, down = 0;
    for (int y = 0; y + 1 < height; ++y)
        for (int x = 0; x + 1 < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            across += p[i] != p[i + 1];
            down += p[i] != p[i + size_t(width)];
        }
    const double n = double(width - 1) * double(height - 1);
    return n > 0 ? double(std::min(across, down)) / n : 0.0;
}

// The planes of the n-th image a live callback sees, copied while they are the caller's.
struct KeptImage {
    std::mutex mutex;
    int keepAt = 3;
    int seen = 0;                      // guarded by mutex
    int width = 0, height = 0;         // guarded by mutex
    std::vector<uint16_t> planes[3];   // guarded by mutex
    std::atomic<bool> kept{false};

    static void onImage(int32_t status, tvrImg* img, void* refcon) {
        auto* k = static_cast<KeptImage*>(refcon);
        std::lock_guard lock(k->mutex);
        if (status != TVR_IMAGE_OK || !img || ++k->seen != k->keepAt || img->bytesPerSample != 2)
            return;
        k->width = img->width;
        k->height = img->height;
        const size_t n = size_t(img->width) * size_t(img->height);
        const void* src[3] = {img->planeCount == 3 ? img->red : img->plane, img->green, img->blue};
        for (int p = 0; p < int(img->planeCount) && p < 3; ++p) {
            const auto* v = static_cast<const uint16_t*>(src[p]);
            k->planes[p].assign(v, v + n);
        }
        k->kept = true;
    }
};

// The camera control library's processing that Stelmar asks for: raw factors 1, and for a colour camera the
// interpolation and the colour gains of the white balance over its smallest factor, over the block's region.
inline QLET_PROCESS_PARA stelmarProcessing(bool colour, const tvrRect& r, const double wb[3]) {
    QLET_PROCESS_PARA p{};
    int k = 0;
    p.ProcessList[k++] = 1;
    if (colour) {
        p.ProcessList[k++] = 8;
        p.ProcessList[k++] = 10;
    }
    for (double& f : p.RawFactor)
        f = 1.0;
    const double smallest = std::min({wb[0], wb[1], wb[2]});
    for (int c = 0; c < 3; ++c)
        p.ColorGain[c] = colour ? wb[c] / smallest : 1.0;
    p.ImagePart = QLET_IMAGE_PART{r.left, r.top, r.right - r.left, r.bottom - r.top, 1};
    return p;
}

// A window of the synthetic scene's zone plate on the sensors of 1300 x 1030 and more: top, left, bottom, right.
inline constexpr tvrRect kZonePlateRegion{136, 840, 136 + 240, 840 + 320};

// The calls that start and end acquisitions of one camera: Stelmar's own, or those of a wrapper over it.
struct AcquisitionCalls {
    std::function<tvrErr(tvrAcquisParams*, tvrImageInfo*)> info;
    std::function<tvrErr(tvrAcquisParams*)> grab;
    std::function<tvrErr(tvrAcquisParams*, tvrImg**)> acquire;
    std::function<void()> abort;
};

// A live frame and a one-shot of the camera's synthetic scene, without noise, over `region`, each compared pixel
// for pixel with the camera-less processing of the simulator's rendering of that frame; `wb` is the white
// balance the camera has.
inline void expectLiveAndStillPixels(simbus::Camera1394Front& cam, const AcquisitionCalls& calls,
                                     const tvrRect& region, const double wb[3]) {
    cam.withCore([](simbus::CameraCore& c) { c.settings().sensor.noise = false; });
    for (bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "one-shot");
        const uint32_t ticks = live ? 1200 : 1700;
        tvrAcquisParams p = params(TVR_MODE_FULL, ticks, live);
        p.region = region;
        tvrImageInfo info{};
        ASSERT_EQ(calls.info(&p, &info), 0);
        KeptImage kept;
        kept.keepAt = live ? 3 : 1;
        p.imageReady = &KeptImage::onImage;
        p.imageRefcon = &kept;
        if (live) {
            ASSERT_EQ(calls.grab(&p), 0);
            ASSERT_TRUE(eventually([&] { return kept.kept.load(); }));
            calls.abort();
        } else {
            std::vector<uint16_t> caller[3];
            tvrImg still{};
            std::memcpy(still.tag, TVR_IMG_TAG, 4);
            still.size = sizeof still;
            still.width = info.width;
            still.height = info.height;
            still.planeCount = info.planes;
            still.bytesPerSample = info.bytesPerSample;
            still.bytesPerPlane = size_t(info.width) * size_t(info.height) * size_t(info.bytesPerSample);
            for (auto& v : caller)
                v.assign(size_t(info.width) * size_t(info.height), 0xBEEF);
            if (info.planes == 3) {
                still.red = caller[0].data();
                still.green = caller[1].data();
                still.blue = caller[2].data();
            } else {
                still.plane = caller[0].data();
            }
            tvrImg* images[1] = {&still};
            ASSERT_EQ(calls.acquire(&p, images), 0);
            ASSERT_TRUE(eventually([&] { return kept.kept.load(); }));
            std::lock_guard lock(kept.mutex);
            for (int c = 0; c < int(info.planes); ++c)
                EXPECT_EQ(kept.planes[c], caller[c]) << "the callback's image is the caller's";
        }
        const CameraLessImage want = cameraLessImage(cam, ticks, stelmarProcessing(info.planes == 3, region, wb),
                                                     info.bits);
        ASSERT_EQ(want.planes, int(info.planes));
        ASSERT_EQ(want.width, int(info.width));
        ASSERT_EQ(want.height, int(info.height));
        ASSERT_GT(neighbourContrast(want.plane[0], want.width, want.height), 0.2);
        std::lock_guard lock(kept.mutex);
        ASSERT_EQ(kept.width, want.width);
        for (int c = 0; c < want.planes; ++c)
            EXPECT_EQ(firstPixelMismatch(kept.planes[c].data(), want.plane[c], want.width), "") << "plane " << c;
    }
}

class StelmarSim : public ::testing::Test {
protected:
    void SetUp() override {
        simbus_time_set_scale(2.0);
        tk_timebase_install(&kSimTime);
        resources_ = std::filesystem::temp_directory_path() /
                     ("stelmar_res_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(resources_);
        ASSERT_GT(write_fpga_fixtures(resources_.string()), 0);
        std::ofstream(resources_ / "fpga.version") << "1 3 2026 11 20\n";
        ::setenv("STELMAR_RESOURCES", resources_.c_str(), 1);
    }

    void TearDown() override {
        tvrExit();
        simbus::SimBus::uninstall();
        tk_timebase_install(nullptr);
        simbus_time_set_scale(1.0);
        ::unsetenv("STELMAR_RESOURCES");
        std::error_code ec;
        std::filesystem::remove_all(resources_, ec);
    }

    // A bus of one host card; cameras are added by the test before tvrInit.
    void makeBus() {
        bus_ = std::make_shared<simbus::SimBus>();
        card_ = bus_->addLocalNode(kHostGuid);
        simbus::SimBus::install(bus_);
    }

    simbus::Camera1394Front& addCamera(const std::string& model, uint16_t serial,
                                       simbus::Personality p = simbus::Personality::Application) {
        const simbus::CameraModel* m = simbus::findModel(model);
        EXPECT_NE(m, nullptr) << model;
        auto& cam = bus_->addCamera(*m, m->guid(serial), p, card_);
        // A model whose table names no FPGA file has its FPGA built in.
        if (model == "Orvanta T106")
            cam.withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
        return cam;
    }

    // Init, a search, and the camera opened.
    void initAndOpen(simbus::Camera1394Front& cam) {
        ASSERT_EQ(tvrInit(nullptr, nullptr), 0);
        uint32_t count = 16;
        uint64_t guids[16] = {};
        ASSERT_EQ(tvrFindCameras(&count, guids), 0);
        ASSERT_EQ(tvrOpenCamera(cam.guid()), 0);
    }

    std::filesystem::path resources_;
    std::shared_ptr<simbus::SimBus> bus_;
    int card_ = 0;
};

} // namespace stest
