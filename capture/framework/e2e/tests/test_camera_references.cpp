// Black and white references through the calibration jobs and the drawer, over the real library: taken from
// the simulated camera's field, stored as the camera's blocks, restored at the next opening, and a
// too-bright black reported in the drawer with the camera's message.
#include "E2EFixture.h"
#include "capture/framework/camera/CBlackShading.h"
#include "capture/framework/camera/CWhiteShading.h"
#include "capture/framework/camera/CameraAPI.h"
#include "capture/framework/windows/CCameraDrawer.h"
#include "platform/carbon/MacWindows.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class References : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        Rect bounds = qdRect(100, 100, 600, 400);
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &front_), noErr);
        ShowWindow(front_);
    }
    void open(bool bw) {
        camera_ = cameraOfKind(bw);
        ASSERT_NE(camera_, nullptr);
        ASSERT_EQ(camera_->Open(), 0);
    }
    void TearDown() override {
        drawer_.reset();
        if (front_)
            DisposeWindow(front_);
        EndToEnd::TearDown();
    }
    std::vector<uint8_t> stored(CFStringRef name) {
        void* data = nullptr;
        unsigned long size = 0;
        std::vector<uint8_t> out;
        if (camera_->ReadData(name, &data, &size) == noErr && data)
            out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        std::free(data);
        return out;
    }
    WindowRef front_ = nullptr;
    CCamera* camera_ = nullptr;
    std::unique_ptr<CCameraDrawer> drawer_;
};

}  // namespace

TEST_F(References, BlackAndWhiteAreTakenStoredAndRestoredAtTheNextOpening) {
    open(true);
    const uint64_t guid = camera_->GetGUID();
    field(guid, 64);
    ASSERT_EQ(CBlackShading(camera_).DoCalibration(), 0);
    field(guid, 8000);
    ASSERT_EQ(CWhiteShading(camera_).DoCalibration(1), 0);
    EXPECT_TRUE(camera_->IsBlackShadingAvailable());
    EXPECT_TRUE(camera_->IsWhiteShadingAvailable());
    const std::vector<uint8_t> black = stored(CFSTR("blackshading"));
    const std::vector<uint8_t> white = stored(CFSTR("whiteshading"));
    ASSERT_GT(black.size(), 8u);
    ASSERT_GT(white.size(), 8u);
    int32_t magic = 0;
    std::memcpy(&magic, black.data() + 4, 4);
    EXPECT_EQ(magic, 0x424C434B);  // 'BLCK'

    // The library forgets its references with the camera; the wrapper gives them back at the next opening,
    // and the restored black is the one a white take needs (a camera without one answers 21).
    camera_->CloseCamera();
    camera_->SetBlackShadingAvailable(false);
    camera_->SetWhiteShadingAvailable(false);
    ASSERT_EQ(camera_->Open(), 0);
    EXPECT_TRUE(camera_->IsBlackShadingAvailable());
    EXPECT_TRUE(camera_->IsWhiteShadingAvailable());
    EXPECT_EQ(camera_->GetWhiteRef(1000, nullptr, nullptr), 0);
    CCamera* other = cameraOfKind(false);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->Open(), 0);
    EXPECT_EQ(other->GetWhiteRef(1000, nullptr, nullptr), TVR_BLACKREFERENCE_NOTAVAILABLE);
    EXPECT_FALSE(other->IsBlackShadingAvailable());
}

TEST_F(References, ATooBrightBlackAnswers12AndTheDrawerShowsItsMessage) {
    open(false);
    field(camera_->GetGUID(), 60000);
    EXPECT_EQ(CBlackShading(camera_).DoCalibration(), TVR_BLACKREFTOOBRIGHT);
    EXPECT_FALSE(camera_->IsBlackShadingAvailable());
    EXPECT_TRUE(stored(CFSTR("blackshading")).empty());

    CPrefs prefs;
    FakeApplicationCallback app;
    FakeLiveImage live;
    drawer_ = std::make_unique<CCameraDrawer>();
    ASSERT_NE(drawer_->window, nullptr);
    drawer_->Init(app, prefs.GetAppPrefs());
    ASSERT_EQ(SetDrawerParent(drawer_->window, front_), noErr);
    ASSERT_EQ(OpenDrawer(drawer_->window, 8, false), noErr);
    drawer_->ToGUI(camera_, &live);
    app.Clear();
    driver_.answerAlert(kAlertStdAlertOKButton);
    EXPECT_TRUE(driver_.click(drawer_->window, 1005));
    ASSERT_EQ(driver_.alerts().size(), 1u);
    EXPECT_EQ(driver_.alerts().back().message, take(ErrorString_Camera(TVR_BLACKREFTOOBRIGHT)));
    EXPECT_EQ(driver_.alerts().back().kind, "sheet");
    EXPECT_EQ(app.Names(), (std::vector<std::string>{"EnableCameraMenu", "EnableCameraMenu", "StopCamera", "StartCamera"}));
    EXPECT_FALSE(camera_->IsBlackShadingAvailable());
    EXPECT_TRUE(stored(CFSTR("blackshading")).empty());
}
