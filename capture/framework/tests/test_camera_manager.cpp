// The camera manager against Stelmar's double: the list, the notices and the calls into the application.
#include "CameraFixture.h"
#include "capture/framework/camera/CCameraManager.h"
#include "capture/framework/interfaces/AppGlobals.h"
#include "capture/framework/testing/RecordingFakes.h"

#include <thread>

namespace {

// Records which camera each call got, whether it ran on the main thread, and what the list and the
// double's log said at that moment.
class Callbacks : public CCameraMgrCallbackIF {
public:
    // These values are taken while the callback runs, because a removed camera is destroyed
    // afterwards. Later a test may compare the pointer of a removed camera but must not follow it.
    struct Seen {
        std::string name;
        CCamera* camera;
        bool onMain;
        bool stillListed;
        bool closedBefore;
    };
    void CameraAttached(CCamera* c) override { note("CameraAttached", c); }
    void CameraRemoved(CCamera* c) override { note("CameraRemoved", c); }
    void ContinueCamera(CCamera* c) override { note("ContinueCamera", c); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Seen& s : seen)
            out.push_back(s.name);
        return out;
    }
    std::vector<Seen> seen;
    // While this is null, stillListed is recorded as false, so SetUp has to set it before the
    // first notice can come.
    CCameraManager* manager = nullptr;
    // Set when the fixture object is built, on the thread that runs the test body and drives its
    // event loop.
    std::thread::id mainThread = std::this_thread::get_id();

private:
    // The log is copied before the manager is asked anything, so its last entry is the library
    // call that came just before the notice. A null camera, which an unknown model gives, ends the
    // condition before GetGUID is reached and counts as not listed.
    void note(const char* name, CCamera* c) {
        const std::vector<std::string> log = stelmar_fake::callNames();
        seen.push_back({name, c, std::this_thread::get_id() == mainThread,
                        c && manager && manager->GetCameraByGUID(c->GetGUID()) == c,
                        !log.empty() && log.back() == "tvrCloseCamera"});
    }
};

}  // namespace

class Manager : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        simbus_time_set_manual(1);
        // With this flag at 0 the manager drops the library's events, and the tests would wait for
        // notices that never come.
        gIsInitialized = 1;
        models_ = std::make_unique<CModels>();
        manager_ = std::make_unique<CCameraManager>();
        callbacks_.manager = manager_.get();
    }
    void TearDown() override {
        // The manager goes before the models because Init was given a reference to them.
        manager_.reset();
        models_.reset();
        gIsInitialized = 0;
        CameraTest::TearDown();
    }
    // The double's event threads have posted; the handler ran; the notice's timer is due.
    void deliver() {
        // The drain has to come first: the loop can only handle what the double's threads have
        // already posted.
        stelmar_fake::drain();
        driver_.runUntilIdle();
    }
    void settle() {
        deliver();
        // A notice is handled 0.2 s after it came, so 0.25 s is enough for one that was delivered
        // just before.
        driver_.advance(0.25);
    }
    std::unique_ptr<CModels> models_;
    std::unique_ptr<CCameraManager> manager_;
    Callbacks callbacks_;
};

TEST_F(Manager, AnUnknownModelReachesCameraAttachedAsNullAndARepeatedAttachAddsNothing) {
    manager_->Init(&callbacks_, *models_);
    // No model has type 9 and subtype 9. The application hears of the camera, but with a null
    // pointer, and the list does not grow.
    stelmar_fake::addCamera(fakeCamera(0x77, 9, 9, "Stranger"), true);
    settle();
    stelmar_fake::addCamera(fakeCamera(0x78), true);
    settle();
    ASSERT_EQ(manager_->GetNumCameras(), 1u);
    CCamera* known = manager_->GetCameraByGUID(0x78);
    ASSERT_NE(known, nullptr);
    // Posted by hand for a camera that is already listed. The count stays 1, yet the application
    // is told a third time and gets the same pointer as the second time.
    manager_->PostCameraEvent(TVR_EVENT_ATTACHED, 0x78);
    settle();
    EXPECT_EQ(manager_->GetNumCameras(), 1u);
    ASSERT_EQ(callbacks_.names(), std::vector<std::string>({"CameraAttached", "CameraAttached", "CameraAttached"}));
    EXPECT_EQ(callbacks_.seen[0].camera, nullptr);
    EXPECT_EQ(callbacks_.seen[1].camera, known);
    EXPECT_EQ(callbacks_.seen[2].camera, known);
    EXPECT_EQ(manager_->GetCameraByIndex(1), nullptr);
    EXPECT_EQ(manager_->GetCameraByGUID(0x77), nullptr);
}

TEST_F(Manager, EventsBeforeTheApplicationIsInitializedAreDropped) {
    manager_->Init(&callbacks_, *models_);
    // Cleared only after Init, so it is the flag alone that keeps the two events below out.
    gIsInitialized = 0;
    stelmar_fake::addCamera(fakeCamera(0x78), true);
    stelmar_fake::busReset();
    deliver();
    EXPECT_EQ(GetNumEventsInQueue(GetMainEventQueue()), 0u);
    // An empty queue does not rule out a timer that was already set. Half a second is well past
    // the 0.2 s delay, so such a timer would show here.
    driver_.advance(0.5);
    EXPECT_TRUE(callbacks_.seen.empty());
    EXPECT_EQ(manager_->GetNumCameras(), 0u);
}

TEST_F(Manager, ARemovalClosesThenTellsThenDestroys) {
    // Connected before Init, the camera is listed by Init itself and no CameraAttached is sent for
    // it.
    stelmar_fake::addCamera(fakeCamera(0x78));
    manager_->Init(&callbacks_, *models_);
    ASSERT_EQ(manager_->GetNumCameras(), 1u);
    stelmar_fake::removeCamera(0x99);  // not listed: nothing
    settle();
    EXPECT_TRUE(callbacks_.seen.empty());
    stelmar_fake::removeCamera(0x78);
    settle();
    ASSERT_EQ(callbacks_.names(), std::vector<std::string>({"CameraRemoved"}));
    // Both were recorded inside the callback: the last library call was the close, and the GUID
    // still led to this camera. The pointer is therefore usable during CameraRemoved and no longer
    // than that.
    EXPECT_TRUE(callbacks_.seen[0].closedBefore);
    EXPECT_TRUE(callbacks_.seen[0].stillListed);
    EXPECT_EQ(manager_->GetNumCameras(), 0u);
}

TEST_F(Manager, ABusResetCallsContinueOnlyWithACurrentCamera) {
    stelmar_fake::addCamera(fakeCamera(0x78));
    manager_->Init(&callbacks_, *models_);
    stelmar_fake::busReset();
    settle();
    EXPECT_TRUE(callbacks_.seen.empty());
    // The first reset found a listed camera but no current one, so nothing was called. The same
    // reset now has a camera to continue.
    manager_->SetCurrentCamera(manager_->GetCameraByIndex(0));
    stelmar_fake::busReset();
    settle();
    ASSERT_EQ(callbacks_.names(), std::vector<std::string>({"ContinueCamera"}));
    EXPECT_EQ(callbacks_.seen[0].camera, manager_->GetCameraByIndex(0));
}

TEST_F(Manager, SeventeenCamerasListSixteen) {
    // The GUIDs run from 0x1001 to 0x1011. Sixteen cameras fit, so index 15 holds 0x1000 + 16 =
    // 0x1010, and the seventeenth, 0x1011, cannot be found at all.
    for (uint64_t g = 1; g <= 17; ++g)
        stelmar_fake::addCamera(fakeCamera(0x1000 + g));
    manager_->Init(&callbacks_, *models_);
    ASSERT_EQ(manager_->GetNumCameras(), 16u);
    EXPECT_EQ(manager_->GetCameraByIndex(15)->GetGUID(), 0x1010u);
    EXPECT_EQ(manager_->GetCameraByGUID(0x1011), nullptr);
}

// Notices 0.1 s apart: each is handled, in arrival order, on the main thread, 0.2 s after it came (none
// replaces an earlier one still waiting).
TEST_F(Manager, NoticesInQuickSuccessionAreEachHandledInOrder) {
    stelmar_fake::addCamera(fakeCamera(0x77));
    manager_->Init(&callbacks_, *models_);
    CCamera* first = manager_->GetCameraByGUID(0x77);
    ASSERT_NE(first, nullptr);
    // The removal comes at 0 s and the two attachments at 0.1 s and 0.2 s, so they fall due at
    // 0.2, 0.3 and 0.4 s. The checks at 0.25, 0.35 and 0.45 s see one, two and three callbacks.
    stelmar_fake::removeCamera(0x77);
    deliver();
    driver_.advance(0.1);
    stelmar_fake::addCamera(fakeCamera(0x78), true);
    deliver();
    driver_.advance(0.1);
    stelmar_fake::addCamera(fakeCamera(0x79), true);
    deliver();
    driver_.advance(0.05);
    EXPECT_EQ(callbacks_.names(), std::vector<std::string>({"CameraRemoved"}));
    driver_.advance(0.1);
    EXPECT_EQ(callbacks_.names().size(), 2u);
    driver_.advance(0.1);
    ASSERT_EQ(callbacks_.names(), std::vector<std::string>({"CameraRemoved", "CameraAttached", "CameraAttached"}));
    // Only the address is compared, since this camera no longer exists. The two attached ones are
    // still listed and may be asked for their GUIDs.
    EXPECT_EQ(callbacks_.seen[0].camera, first);
    EXPECT_EQ(callbacks_.seen[1].camera->GetGUID(), 0x78u);
    EXPECT_EQ(callbacks_.seen[2].camera->GetGUID(), 0x79u);
    for (const auto& s : callbacks_.seen)
        EXPECT_TRUE(s.onMain) << s.name;
    EXPECT_EQ(manager_->GetNumCameras(), 2u);
}

TEST_F(Manager, ResetCameraTakesTheModelDefaultsAndDropsTheStoredBlocks) {
    stelmar_fake::addCamera(fakeCamera(0x78));
    manager_->Init(&callbacks_, *models_);
    CCamera* c = manager_->GetCameraByIndex(0);
    ASSERT_NE(c, nullptr);
    c->IndexCameraMode_Live.value = 3;
    c->UseCooling.value = 1;
    c->SetBlackAdjustment(0.5);
    ASSERT_EQ(c->WriteData(CFSTR("scanner4"), "12345678", 8), noErr);
    manager_->ResetCamera(c);
    int live = -1;
    // The expected mode is read from the model table and not written as a number, so a changed
    // default does not break the test.
    ASSERT_TRUE(models_->GetResolutionDefault_Live(2, 1, &live));
    EXPECT_EQ(c->IndexCameraMode_Live.value, live);
    EXPECT_EQ(c->UseCooling.value, 0);
    EXPECT_EQ(c->GetBlackAdjustment(), 0.0);
    EXPECT_FALSE(c->HasData(CFSTR("scanner4"), nullptr));
    // Cooling has to be off in the double as well, not just in the setting.
    EXPECT_EQ(stelmar_fake::peltierOf(0x78), 0);
}
