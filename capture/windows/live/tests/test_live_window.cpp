// The live window on the main window's live view over Stelmar's double: the controls a camera and its model
// give, the resolution menus, the texts, camera start and stop with their errors, resolution changes and the
// camera menu.
#include "LiveWindowFixture.h"

#include "capture/ImgLib/CImageBuffer.h"
#include "capture/ImgLib/QuartzImage.h"
#include "capture/framework/camera/CameraAPI.h"
#include "capture/framework/prefs/CFluorescencePrefs.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/util/MenuItems.h"
#include "capture/windows/view/ImageView.h"
#include "platform/quicktime/ImageCompression.h"
#include "capture/windows/measure/GraphicLine.h"
#include "platform/simbus/simbus_time.h"
#include "Toolkit_Orvanta/Common/tk_time.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Mode index 0 is the full frame and index 1 the binned one. Menu items count from 1, so item 2
// stands for index 1.
const std::vector<std::pair<std::string, int>> kFullAndBinned = {{"Full", TVR_MODE_FULL}, {"Binned", TVR_MODE_BIN2}};

// Whether want appears in names in this order (other calls between).
bool inOrder(const std::vector<std::string>& names, const std::vector<std::string>& want) {
    // The search resumes where the last match ended, so the calls must come in the wanted order.
    auto it = names.begin();
    for (const std::string& w : want) {
        it = std::find(it, names.end(), w);
        if (it == names.end())
            return false;
        // Steps past the match, so that a name wanted twice needs two separate calls.
        ++it;
    }
    return true;
}

}  // namespace

TEST_F(LiveWindowTest, AMonochromeCameraLeavesTheColourControlsDisabledAfterEveryEnable) {
    make({liveModelXml(3, 1, kFullAndBinned), liveModelXml(2, 1, kFullAndBinned)});
    const SInt32 colourOnly[] = {2026, 2033, 2034, 2037, 2057, 2500};
    EXPECT_FALSE(IsWindowItemEnabled(w_, 2010));  // no camera yet
    CCamera* mono = attach(3, 1, false);
    live_->SetCamera(mono);
    // Round 0 checks what SetCamera left behind. Round 1 checks the same after EnableGUI(1), which
    // must not bring the colour controls back.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(IsWindowItemEnabled(w_, 2010));
        for (SInt32 id : colourOnly)
            EXPECT_FALSE(IsWindowItemEnabled(w_, id)) << id;
        live_->EnableGUI(1);
    }
    live_->SetCamera(nullptr);
    EXPECT_FALSE(IsWindowItemEnabled(w_, 2010));
    EXPECT_EQ(text(2028), "");
}

// Of the four modes the scan at index 1 is dropped, so items 1, 2 and 3 carry indices 0, 2 and 3.
// Item number and mode index therefore drift apart, and the item's own index has to be used.
TEST_F(LiveWindowTest, UnsupportedModesAreLeftOutAndAnItemSelectsTheIndexItCarries) {
    // Type 3 cameras have no four-shot scan.
    make({liveModelXml(3, 1, {{"Full", TVR_MODE_FULL}, {"Scan", TVR_MODE_SCAN4}, {"Binned", TVR_MODE_BIN2},
                              {"Half", TVR_MODE_SUB2}})});
    CCamera* camera = attach(3, 1, true);
    camera->IndexCameraMode_Live.value = 0;
    live_->SetCamera(camera);
    for (SInt32 menu : {2016, 2027}) {
        SCOPED_TRACE(menu);
        ASSERT_EQ(CountMenuItems(GetWindowItemMenue(w_, menu)), 3);
        std::vector<int> indices;
        // Starting from -1 makes an item that writes no index show up in the comparison below.
        for (long item = 1; item <= 3; ++item) {
            int index = -1;
            GetWindowItemMenu_Resolution(w_, menu, item, &index);
            indices.push_back(index);
        }
        EXPECT_EQ(indices, (std::vector<int>{0, 2, 3}));
        // Item 4 is past the end of the menu. The 77 shows that the output is left as it was
        // rather than set to some default.
        int untouched = 77;
        GetWindowItemMenu_Resolution(w_, menu, 4, &untouched);
        EXPECT_EQ(untouched, 77);
    }
    EXPECT_EQ(MyGetControlValue(w_, 2016), 1);
    live_->StartCamera(camera);
    // Item 3 carries index 3, the half-scale mode, hence the live scale of 0.5.
    live_->Handle_Menu_LiveResolution(3);
    EXPECT_EQ(camera->IndexCameraMode_Live.value, 3);
    EXPECT_EQ(live_->GetLiveScale().x, 0.5f);
    // The last argument is a mode index, not an item number: index 2 sits on the second item
    // because index 1 was left out.
    SetWindowItemMenu_Resolution(w_, 2016, 2);
    EXPECT_EQ(MyGetControlValue(w_, 2016), 2);
    SetWindowItemMenu_Resolution(w_, 2016, 1);  // no item carries it
    EXPECT_EQ(MyGetControlValue(w_, 2016), 2);
    live_->StopCamera();
}

TEST_F(LiveWindowTest, TheNextFileNameIsThePrefixTheNumberInFiveDigitsOrMoreAndTheExportersExtension) {
    make({liveModelXml(2, 1, kFullAndBinned)});
    CAcquirePrefs* acquire = prefs_->GetPrefsData().GetAcquirePrefs();
    acquire->prefix.SetValue(CFSTR("Image"));
    acquire->exporterType.value = int32_t(kQTFileTypeTIFF);
    // Five digits are a minimum width: 7 is padded to 00007, 99999 just fits and 123456 keeps all
    // six digits. The counter is shown as it stands, without adding one.
    const struct {
        UInt32 number;
        const char* text;
    } cases[] = {{7, "Image00007.tif"}, {123456, "Image123456.tif"}, {99999, "Image99999.tif"}};
    for (const auto& c : cases) {
        live_->GetGallery().counter = c.number;
        live_->SetNextImageString();
        EXPECT_EQ(text(2041), c.text);
    }
}

TEST_F(LiveWindowTest, WithoutMaxExposureTheRangeEndsAtThreeMinutesAndSliderTextsFollowDragsNotSettings) {
    make({liveModelXml(2, 1, kFullAndBinned)});
    CCamera* camera = attach(2, 1, true);
    camera->Exposure.value = 100.0f;
    camera->Gain.value = 1.0;
    live_->SetCamera(camera);
    ControlRef exposure = GetWindowItem(w_, 2011);
    ControlRef gain = GetWindowItem(w_, 2012);
    ASSERT_NE(exposure, nullptr);
    ASSERT_NE(gain, nullptr);
    // Setting a control's value does not run its action procedure, so the test calls the procedure
    // itself, as a drag of the indicator would.
    SetControl32BitValue(exposure, GetControl32BitMaximum(exposure));
    GetControlAction(exposure)(exposure, kControlIndicatorPart);
    EXPECT_EQ(text(2013), "180.00 sec");
    SetControl32BitValue(gain, GetControl32BitMaximum(gain));
    GetControlAction(gain)(gain, kControlIndicatorPart);
    EXPECT_EQ(text(2014), "1.00");  // no MaxGain: the gain ends at 1
    // The drags changed only the texts beside the sliders; the camera's stored exposure and gain
    // keep the values set at the top.
    EXPECT_EQ(camera->Exposure.value, 100.0f);
    EXPECT_EQ(camera->Gain.value, 1.0);
}

TEST_F(LiveWindowTest, StartOrderAndTheFramesReachTheDisplayImage) {
    make({liveModelXml(2, 1, kFullAndBinned)});
    CCamera* camera = attach(2, 1, true);
    camera->IndexCameraMode_Live.value = 1;
    live_->SetCamera(camera);
    // Calls made by attach and SetCamera fall before this mark, so only those of StartCamera are
    // checked for order.
    const size_t mark = callCount();
    live_->StartCamera(camera);
    EXPECT_TRUE(inOrder(callsSince(mark), {"tvrActivateSaturationControl", "tvrSetGain", "tvrActivateExposureControl",
                                           "tvrGetCameraInfo", "tvrGetAcquisitionInfo", "tvrGrab"}));
    EXPECT_TRUE(alerts.empty());
    ASSERT_NE(live_->GetLiveImage(), nullptr);
    EXPECT_EQ(live_->GetImageView()->GetWidth(), 16u);  // binned
    EXPECT_EQ(live_->GetImageView()->GetHeight(), 12u);
    EXPECT_EQ(graphics_.longSide, 16.0f);
    // One frame is delivered by hand, then the event loop runs once without waiting, so that work
    // queued for the frame is done before the pixels are read.
    ASSERT_TRUE(stelmar_fake::stepFrames(kGuid));
    RunCurrentEventLoop(kEventDurationNoWait);
    const uint8_t* pixels = live_->GetImageView()->GetPixels();
    const uint32_t rowBytes = live_->GetImageView()->GetRowBytes();
    bool drawn = false;
    // Rows lie rowBytes apart, which may be more than 16 * 4. Only bytes 1 and 2 of each four-byte
    // pixel are looked at; one that is not zero anywhere is enough.
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            drawn = drawn || pixels[y * rowBytes + 4 * x + 1] != 0 || pixels[y * rowBytes + 4 * x + 2] != 0;
    EXPECT_TRUE(drawn);
    // Choosing the live resolution it has restarts nothing.
    const size_t again = callCount();
    // Item 2 is index 1, the mode already running, so no driver call may follow.
    live_->Handle_Menu_LiveResolution(2);
    EXPECT_TRUE(callsSince(again).empty());
    live_->StopCamera();
    EXPECT_EQ(live_->GetLiveImage(), nullptr);
}

TEST_F(LiveWindowTest, APrepareOrStartErrorGivesOneAlertAndStopsTheDriver) {
    make({liveModelXml(2, 1, kFullAndBinned)});
    CCamera* camera = attach(2, 1, true);
    live_->SetCamera(camera);
    // The driver is made to fail at the grab, the last of the calls in the start order checked
    // above, when the earlier steps have already been done.
    stelmar_fake::setResult("tvrGrab", TVR_CAMERANOTSTARTED, 1);
    live_->StartCamera(camera);
    ASSERT_EQ(alerts.size(), 1u);
    CFStringRef want = ErrorString_Camera(TVR_CAMERANOTSTARTED);
    ASSERT_NE(want, nullptr);
    EXPECT_NE(alerts[0].find(take(want)), std::string::npos) << alerts[0];
    // False here means that no acquisition was left running to take a frame.
    EXPECT_FALSE(stelmar_fake::stepFrames(kGuid));
    live_->StopCamera();
}

TEST_F(LiveWindowTest, AnAllocationFailureShowsMemFullAndFreesBothBuffers) {
    make({liveModelXml(2, 1, kFullAndBinned)});
    CCamera* camera = attach(2, 1, true);
    live_->SetCamera(camera);
    // Every buffer request now fails, whichever buffer asks first.
    CQuartzImage::SetBufferAllocator([](size_t) -> void* { return nullptr; });
    live_->StartCamera(camera);
    // The allocator is put back before the first ASSERT, since a failing ASSERT leaves the test at
    // once and would let the null allocator reach later tests.
    CQuartzImage::SetBufferAllocator(nullptr);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find(take(ErrorString_System(memFullErr))), std::string::npos) << alerts[0];
    EXPECT_EQ(live_->GetLiveImage(), nullptr);
    // The plane descriptors are read back through pointers; null data in all three shows that the
    // float image holds no memory after the failure.
    vImage_Buffer got[3] = {};
    vImage_Buffer* planes[3] = {&got[0], &got[1], &got[2]};
    live_->GetImageBuffer()->Get_PlanarF(planes);
    for (const vImage_Buffer& p : got)
        EXPECT_EQ(p.data, nullptr);
    EXPECT_FALSE(stelmar_fake::stepFrames(kGuid));
}

TEST_F(LiveWindowTest, TheCurrentCameraInTheMenuDoesNothingAnotherThatFailsToOpenLeavesNoCamera) {
    make({liveModelXml(2, 1, kFullAndBinned)});
    CCamera* camera = attach(2, 1, true, 32, 24, true);
    live_->SetCamera(camera);
    live_->StartCamera(camera);
    ASSERT_EQ(manager_->GetNumCameras(), 2u);
    // The menu lists cameras from 1 and the manager from 0, and the order of the two cameras is
    // not assumed.
    const unsigned long currentItem = manager_->GetCameraByIndex(0) == camera ? 1 : 2;
    menuAnswer = SInt32(currentItem);
    size_t mark = callCount();
    live_->HandleContextMenu_Camera(Point{10, 10});
    // Choosing the running camera must not stop, close, open or grab again.
    for (const char* call : {"tvrAbortAcquisition", "tvrCloseCamera", "tvrOpenCamera", "tvrGrab"})
        EXPECT_EQ(countOf(callsSince(mark), call), 0) << call;
    EXPECT_EQ(manager_->GetCurrentCamera(), camera);
    EXPECT_TRUE(stelmar_fake::stepFrames(kGuid));  // still streaming

    // With two cameras, 3 minus the current item gives the other one: 3 - 1 = 2 and 3 - 2 = 1.
    menuAnswer = SInt32(3 - currentItem);
    stelmar_fake::setResult("tvrOpenCamera", TVR_NOCAMERA, 1);
    live_->HandleContextMenu_Camera(Point{10, 10});
    // There is no falling back to the camera that was running: none is current, the text is empty,
    // the capture button is disabled and no alert appears.
    EXPECT_EQ(manager_->GetCurrentCamera(), nullptr);
    EXPECT_EQ(text(2028), "");
    EXPECT_FALSE(IsWindowItemEnabled(w_, 2010));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(LiveWindowTest, AFilterTintsTheGreyFrameInItsColour) {
    make({liveModelXml(2, 1, kFullAndBinned)});
    CImageBuffer* buffer = live_->GetImageBuffer();
    ASSERT_EQ(buffer->Allocate(2, 2), noErr);
    // The same four samples serve as all three planes, which makes the frame grey, so a single
    // value v describes every channel.
    std::vector<uint16_t> plane(4, 2048);
    void* in[3] = {plane.data(), plane.data(), plane.data()};
    buffer->Import_Planar16_To_PlanarF(in, 12);
    CFilter filter(CFSTR("Green"), 500.0f, true);
    float r = 0, g = 0, b = 0;
    ASSERT_TRUE(filter.GetColor(&r, &g, &b));
    vImage_Buffer got[3] = {};
    vImage_Buffer* planes[3] = {&got[0], &got[1], &got[2]};
    buffer->Get_PlanarF(planes);
    // Read before the filter is applied, because ApplyFilter changes the planes in place.
    const float v = static_cast<const float*>(got[0].data)[0];
    live_->ApplyFilter(&filter);
    buffer->Get_PlanarF(planes);
    EXPECT_FLOAT_EQ(static_cast<const float*>(got[0].data)[0], v * r);
    EXPECT_FLOAT_EQ(static_cast<const float*>(got[1].data)[0], v * g);
    EXPECT_FLOAT_EQ(static_cast<const float*>(got[2].data)[0], v * b);
    // Guards against a filter colour that is itself grey, with which the three checks above would
    // prove no tint.
    EXPECT_GT(g, r);
    live_->ApplyFilter(nullptr);  // nothing
    buffer->Free();
}

TEST_F(LiveWindowTest, AResolutionChangeFromFullToHalfScaleHalvesEveryGraphic) {
    make({liveModelXml(2, 1, {{"Full", TVR_MODE_FULL}, {"Half", TVR_MODE_SUB2}})});
    CCamera* camera = attach(2, 1, true);
    camera->IndexCameraMode_Live.value = 0;
    live_->SetCamera(camera);
    live_->StartCamera(camera);
    EXPECT_EQ(live_->GetLiveScale().x, 1.0f);
    graphics_.AddGraphic(new CGraphic_Line(CGPointMake(10, 20), CGPointMake(30, 8)));
    graphics_.AddGraphic(new CGraphic_Line(CGPointMake(4, 6), CGPointMake(0, 2)));
    live_->Handle_Menu_LiveResolution(2);
    EXPECT_EQ(live_->GetLiveScale().x, 0.5f);
    EXPECT_EQ(live_->GetLiveScale().y, 0.5f);
    // Both ends of each line scale about the origin: (10, 20) to (30, 8) becomes (5, 10) to (15,
    // 4).
    const CGPoint want[2][2] = {{{5, 10}, {15, 4}}, {{2, 3}, {0, 1}}};
    for (unsigned long i = 0; i < 2; ++i) {
        const CGraphic* g = graphics_.GetGraphic(i);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->start.x, want[i][0].x);
        EXPECT_EQ(g->start.y, want[i][0].y);
        EXPECT_EQ(g->end.x, want[i][1].x);
        EXPECT_EQ(g->end.y, want[i][1].y);
    }
    EXPECT_EQ(live_->GetImageView()->GetWidth(), 16u);
    live_->StopCamera();
}

namespace {
// The bus clock counts microseconds, the timebase milliseconds: 10000 us reads as 10 ms.
double liveTestTicksMs(void*) {
    return double(simbus_time_now_us()) / 1000.0;
}
// Turns a span of timebase milliseconds into real ones: microseconds go in, nanoseconds come out
// and are divided by 1e6. Zero and negative spans give 0, as a negative double must not be cast to
// an unsigned integer.
double liveTestRealMs(void*, double ms) {
    return ms > 0 ? double(simbus_time_real_ns(uint64_t(ms * 1000.0))) / 1e6 : 0;
}
const tk_timebase kLiveTestTime{liveTestTicksMs, liveTestRealMs, nullptr};
}  // namespace

TEST_F(LiveWindowTest, TheFrameRateAfterSixFramesIsAThousandOverTheirMeanIntervalOnTheManualClock) {
    // The clock is made manual before the camera starts, so that the first interval is exactly the
    // 10 ms advanced below.
    simbus_time_set_manual(1);
    tk_timebase_install(&kLiveTestTime);
    make({liveModelXml(2, 1, kFullAndBinned)});
    CCamera* camera = attach(2, 1, true);
    live_->SetCamera(camera);
    live_->StartCamera(camera);
    // Intervals 10, 20, ... 60 ms, then one of 130 ms that pushes the first out (330 / 6).
    const int intervals[] = {10, 20, 30, 40, 50, 60, 130};
    // Each text is 1000 over the mean so far: 10 ms gives 100.00, and 10 and 20 average 15, giving
    // 66.67. The seventh averages 20 to 60 and 130, which is 55 ms and 18.18.
    const char* const texts[] = {"100.00", "66.67", "50.00", "40.00", "33.33", "28.57", "18.18"};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // The clock moves before the frame is delivered, so the frame arrives at the end of its
        // interval. Milliseconds times 1000 are the microseconds the clock takes.
        simbus_time_advance_us(uint64_t(intervals[i]) * 1000);
        ASSERT_TRUE(stelmar_fake::stepFrames(kGuid));
        RunCurrentEventLoop(kEventDurationNoWait);
        EXPECT_EQ(text(2017), texts[i]);
    }
    live_->StopCamera();
    // The timebase and the manual clock are undone only after the camera has stopped.
    tk_timebase_install(nullptr);
    simbus_time_set_manual(0);
}
