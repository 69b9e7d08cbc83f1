// The four live forms on both default cameras: the size the library announces is the size the frames come in,
// and binning and subsampling reduce it.
#include "stelmar_sim_fixture.h"

#include <atomic>
#include <mutex>
#include <vector>

using namespace stest;

namespace {

struct FrameShapes {
    std::mutex mutex;
    std::vector<tvrImageInfo> shapes; // guarded by mutex
    std::atomic<int> frames{0};
    std::atomic<int> failed{0};

    static void onImage(int32_t status, tvrImg* img, void* refcon) {
        auto* log = static_cast<FrameShapes*>(refcon);
        if (status != TVR_IMAGE_OK || !img) {
            ++log->failed;
            return;
        }
        {
            std::lock_guard lock(log->mutex);
            log->shapes.push_back({img->width, img->height, 0, img->bytesPerSample, img->planeCount});
        }
        ++log->frames;
    }
};

struct LiveModeCase {
    const char* model;
    tvrAcqMode mode;
    int32_t width, height, planes;
};

class LiveModes : public StelmarSim, public ::testing::WithParamInterface<LiveModeCase> {};

} // namespace

TEST_P(LiveModes, FramesComeInTheAnnouncedReducedSize) {
    const LiveModeCase& c = GetParam();
    // Time stands while any thread works, so the abort's exchange with the camera beats its time-out on a
    // loaded machine (a full frame under the thread sanitizer takes seconds to render).
    simbus::IdleTime idle(25.0);
    makeBus();
    simbus::Camera1394Front& cam = addCamera(c.model, 1);
    initAndOpen(cam);
    const uint64_t guid = cam.guid();
    EXPECT_EQ(tvrIsAcquisitionModeSupported(guid, c.mode), 1);

    FrameShapes log;
    tvrAcquisParams p = params(c.mode, 1000, true);
    p.imageReady = &FrameShapes::onImage;
    p.imageRefcon = &log;
    tvrImageInfo info{};
    ASSERT_EQ(tvrGetAcquisitionInfo(guid, &p, &info), 0);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.planes, c.planes);
    ASSERT_EQ(tvrGrab(guid, &p, nullptr), 0);
    ASSERT_TRUE(eventuallySim([&] { return log.frames.load() >= 1 || log.failed.load() > 0; }));
    ASSERT_EQ(tvrAbortAcquisition(guid), 0);
    EXPECT_EQ(log.failed.load(), 0);
    std::lock_guard lock(log.mutex);
    for (const tvrImageInfo& s : log.shapes) {
        EXPECT_EQ(s.width, info.width);
        EXPECT_EQ(s.height, info.height);
        EXPECT_EQ(s.planes, info.planes);
        EXPECT_EQ(s.bytesPerSample, info.bytesPerSample);
    }
}

// Colour 1300 x 1030, monochrome 1360 x 1024. The monochrome camera's 2 x 2 binning is not listed: its frames
// name the unbinned window and the camera library drops them as unreadable.
INSTANTIATE_TEST_SUITE_P(
    DefaultCameras, LiveModes,
    ::testing::Values(LiveModeCase{"OrvantaT100", TVR_MODE_FULL, 1300, 1030, 3},
                      LiveModeCase{"OrvantaT100", TVR_MODE_BIN2, 650, 514, 3},
                      LiveModeCase{"OrvantaT100", TVR_MODE_SUB2, 650, 515, 3},
                      LiveModeCase{"OrvantaT100", TVR_MODE_SUB4, 325, 258, 3},
                      LiveModeCase{"OrvantaT121", TVR_MODE_FULL, 1360, 1024, 1},
                      LiveModeCase{"OrvantaT121", TVR_MODE_SUB2, 680, 512, 1},
                      LiveModeCase{"OrvantaT121", TVR_MODE_SUB4, 340, 256, 1}),
    [](const ::testing::TestParamInfo<LiveModeCase>& i) {
        return std::string(i.param.model) + "_mode" + std::to_string(i.param.mode);
    });
