/*
 * Drives each recording fake through its interface, then reads the recorded names, slots and
 * arguments back from the fake itself. The settable answers are changed before the calls that
 * return them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/framework/interfaces/AppGlobals.h"
#include "capture/framework/testing/RecordingFakes.h"

namespace {

using Names = std::vector<std::string>;

// The fakes are reached through the interfaces, as the framework reaches the application.
TEST(AppFakes, RecordEverySlotCallInOrder) {
    FakeCameraMgrCallback mgr;
    CCameraMgrCallbackIF& m = mgr;
    // Just an address to compare with the recorded pointer; no CCamera lives there.
    auto* camera = reinterpret_cast<CCamera*>(0x1000);
    m.CameraAttached(nullptr);
    m.CameraAttached(camera);
    m.ContinueCamera(camera);
    m.CameraRemoved(camera);
    EXPECT_EQ(mgr.Names(), (Names{"CameraAttached", "CameraAttached", "ContinueCamera", "CameraRemoved"}));
    EXPECT_EQ(mgr.Calls()[0].pointers[0], nullptr);
    EXPECT_EQ(mgr.Calls()[3].pointers[0], camera);
    // Slots count from 0 in the order of declaration, so ContinueCamera, the third method, is 2.
    EXPECT_EQ(mgr.Calls()[2].slot, 2);

    FakeApplicationCallback app;
    CApplicationCallbackIF& a = app;
    a.EnableCameraMenu(0);
    a.StopCamera();
    a.StartCamera();
    a.EnableCameraMenu(1);
    EXPECT_EQ(a.GetLiveImage(), nullptr);
    EXPECT_EQ(a.GetGraphicList(), nullptr);
    EXPECT_EQ(app.Names(),
              (Names{"EnableCameraMenu", "StopCamera", "StartCamera", "EnableCameraMenu", "GetLiveImage", "GetGraphicList"}));
    EXPECT_EQ(app.Calls()[3].integers[0], 1);

    FakeLiveImage live;
    CLiveImageIF& l = live;
    unsigned long h = 0, w = 0;
    live.startResult = 7;
    live.exposureTicks = 1234;
    l.PrepareLiveImage(camera, 3, 2, 4, 12.5f, nullptr, 9, &h, &w);
    l.HaltLiveImage();
    EXPECT_EQ(l.StartLiveImage(0), 7);
    l.ChangeLiveBools();
    l.ChangeWhiteShading();
    l.ChangeBlackShading();
    EXPECT_EQ(l.GetCurrentExposureTicks(), 1234u);
    EXPECT_EQ(live.Names(), (Names{"PrepareLiveImage", "HaltLiveImage", "StartLiveImage", "ChangeLiveBools",
                                   "ChangeWhiteShading", "ChangeBlackShading", "GetCurrentExposureTicks"}));
    EXPECT_EQ(h, 480u);
    EXPECT_EQ(w, 640u);
    // Integers skip the pointers and the real: mode 3, ciCode 2, exposureFactor 4 and
    // progressRefcon 9 remain, in parameter order.
    EXPECT_EQ(live.Calls()[0].integers, (std::vector<long long>{3, 2, 4, 9}));
    // 12.5 is exact in a float, so widening it to double allows an exact comparison.
    EXPECT_EQ(live.Calls()[0].reals[0], 12.5);
    // GetCurrentExposureTicks is the thirteenth method, hence slot 12.
    EXPECT_EQ(live.Calls()[6].slot, 12);

    FakeGalleryViewCallback gallery;
    CGalleryViewCallbackIF& g = gallery;
    FSRef file{};
    // Marks the FSRef, so the check on shownFiles proves that its contents were copied.
    file.hidden[0] = 42;
    gallery.dirty = true;
    EXPECT_TRUE(g.IsDirty(nullptr));
    g.Gallery_ShowImage(&file);
    g.Gallery_ShowMovie(&file);
    EXPECT_EQ(gallery.Names(), (Names{"IsDirty", "Gallery_ShowImage", "Gallery_ShowMovie"}));
    ASSERT_EQ(gallery.shownFiles.size(), 2u);
    EXPECT_EQ(gallery.shownFiles[0].hidden[0], 42);
}

TEST(AppFakes, InitialisedFlagStartsAtZero) { EXPECT_EQ(gIsInitialized.load(), 0); }

}  // namespace
