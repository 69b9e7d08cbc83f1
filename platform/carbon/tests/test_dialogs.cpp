#include "ToolboxFixture.h"
#include "platform/carbon/Dialogs.h"
#include "platform/carbon/Rendering.h"

#include <gtest/gtest-spi.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class Alerts : public Toolbox {
protected:
    void SetUp() override {
        Toolbox::SetUp();
        // Counted before the test makes a dialog, so TearDown compares with this number and not
        // with zero.
        dialogs_ = CarbonStandInLiveDialogCount();
        const Rect b = qdRect(200, 200, 500, 300);
        CreateNewWindow(kDocumentWindowClass, 0, &b, &parent_);
        ShowWindow(parent_);
    }
    void TearDown() override {
        // Lets pending work finish before the parent goes and the dialogs are counted, so a
        // disposal still waiting in the loop is not taken for a leak.
        driver_.runUntilIdle();
        DisposeWindow(parent_);
        EXPECT_EQ(CarbonStandInLiveDialogCount(), dialogs_);
        Toolbox::TearDown();
    }
    // The three buttons as the application's three-button alert asks for them.
    static AlertStdCFStringAlertParamRec threeButtons() {
        AlertStdCFStringAlertParamRec p{};
        // The defaults come first because this call fills the whole record and would overwrite
        // texts set before it.
        GetStandardAlertDefaultParams(&p, kStdCFStringAlertVersionOne);
        // These constants ask for the toolbox's own wording and are not real strings, so nobody
        // releases them. A test below finds them as "Cancel" and "Don't Save".
        p.cancelText = kAlertDefaultCancelText;
        p.otherText = kAlertDefaultOtherText;
        p.cancelButton = kAlertStdAlertCancelButton;
        return p;
    }
    WindowRef parent_ = nullptr;
    long dialogs_ = 0;
};

// Handlers hold a plain pointer to this record, so it has to outlive the loop they run in. For a
// sheet, window must be set before the loop starts, because sheetHit quits and hides whatever it
// names.
struct Seen {
    WindowRef window = nullptr;
    std::vector<UInt32> hits;     // command ids of the hit controls
    std::vector<UInt32> commands; // commands that reached the observed target
};

// The application's sheet handler: reads the hit control's command, ends the loop, hides the sheet and
// leaves the rest to the standard handling.
OSStatus sheetHit(EventHandlerCallRef, EventRef e, void* data) {
    auto* s = static_cast<Seen*>(data);
    ControlRef c = nullptr;
    GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof c, nullptr, &c);
    UInt32 command = 0;
    GetControlCommandID(c, &command);
    s->hits.push_back(command);
    // Ends the loop the test started for this same window; RunAppModalLoopForWindow returns once
    // control is back there.
    QuitAppModalLoopForWindow(s->window);
    HideSheetWindow(s->window);
    // Answering noErr would stop the hit here, while the test still expects the command at the
    // notify target and the sheet disposed.
    return eventNotHandledErr;
}

// Only watches: it notes the command id and passes the event on, so the alert's own handling still
// takes place.
OSStatus seeCommand(EventHandlerCallRef, EventRef e, void* data) {
    HICommand cmd{};
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    static_cast<Seen*>(data)->commands.push_back(cmd.commandID);
    return eventNotHandledErr;
}

const EventTypeSpec kHit[] = {{kEventClassControl, kEventControlHit}};
const EventTypeSpec kCommand[] = {{kEventClassCommand, kEventCommandProcess}};

// One answer to one kind of alert: item is the button the driver chooses, command the id that must
// come out of it.
struct Case {
    bool sheet;
    DialogItemIndex item;
    UInt32 command;
};

class AlertAnswers : public Alerts, public ::testing::WithParamInterface<Case> {};

TEST_P(AlertAnswers, GiveTheirItemAndCommand) {
    const Case c = GetParam();
    const AlertStdCFStringAlertParamRec p = threeButtons();
    CFStringRef msg = cfs("Save changes?"), expl = cfs("They are lost otherwise.");
    Seen seen;
    // Queued before the dialog exists, because the run calls below block until the alert has its
    // answer.
    driver_.answerAlert(c.item);
    DialogRef d = nullptr;
    if (c.sheet) {
        // A bare target with no window behind it receives the sheet's command, which shows that
        // the command goes to the target given at creation.
        EventTargetRef notify = CarbonStandInCreateEventTarget(nullptr, nullptr, nullptr);
        InstallEventHandler(notify, seeCommand, 1, kCommand, &seen, nullptr);
        ASSERT_EQ(CreateStandardSheet(kAlertStopAlert, msg, expl, &p, notify, &d), noErr);
        seen.window = GetDialogWindow(d);
        InstallWindowEventHandler(seen.window, sheetHit, 1, kHit, &seen, nullptr);
        ASSERT_EQ(ShowSheetWindow(seen.window, parent_), noErr);
        RunAppModalLoopForWindow(seen.window);
        // The braces make a vector with one element, not one of that length, so a missing hit and
        // a repeated hit both fail.
        EXPECT_EQ(seen.hits, std::vector<UInt32>{c.command});
        driver_.runUntilIdle();
        // From here on seen.window is only a value to look up; it must not be used as a window.
        EXPECT_FALSE(CarbonStandInIsWindow(seen.window)) << "the sheet is disposed after its answer";
        WindowRef shown = nullptr;
        EXPECT_NE(GetSheetWindowParent(seen.window, &shown), noErr);
        CarbonStandInDisposeEventTarget(notify);
    } else {
        ASSERT_EQ(CreateStandardAlert(kAlertStopAlert, msg, expl, &p, &d), noErr);
        // A modal alert is given no notify target, so its command is watched on the dialog's own
        // window.
        InstallWindowEventHandler(GetDialogWindow(d), seeCommand, 1, kCommand, &seen, nullptr);
        DialogItemIndex hit = 0;
        ASSERT_EQ(RunStandardAlert(d, nullptr, &hit), noErr);
        EXPECT_EQ(hit, c.item);
    }
    EXPECT_EQ(seen.commands, std::vector<UInt32>{c.command});
    ASSERT_EQ(driver_.alerts().size(), 1u);
    const carbon::testing::AlertRecord& r = driver_.alerts()[0];
    EXPECT_EQ(r.kind, c.sheet ? "sheet" : "alert");
    EXPECT_EQ(r.message, "Save changes?");
    EXPECT_EQ(r.explanation, "They are lost otherwise.");
    EXPECT_EQ(r.parent, c.sheet ? parent_ : nullptr);
    CFRelease(msg);
    CFRelease(expl);
}

INSTANTIATE_TEST_SUITE_P(, AlertAnswers,
                         ::testing::Values(Case{true, kAlertStdAlertOKButton, kHICommandOK},
                                           Case{true, kAlertStdAlertCancelButton, kHICommandCancel},
                                           Case{true, kAlertStdAlertOtherButton, kHICommandOther},
                                           Case{false, kAlertStdAlertOKButton, kHICommandOK},
                                           Case{false, kAlertStdAlertCancelButton, kHICommandCancel},
                                           Case{false, kAlertStdAlertOtherButton, kHICommandOther}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             // Builds names such as SheetItem1 for the sheet's OK button. Test
                             // names must be unique, and kind and item together are.
                             return std::string(i.param.sheet ? "Sheet" : "Modal") + "Item" +
                                    std::to_string(i.param.item);
                         });

TEST_F(Alerts, AnUnscriptedAlertFailsWithItsTextAndEndsWithCancel) {
    const AlertStdCFStringAlertParamRec p = threeButtons();
    CFStringRef msg = cfs("Disk full"), expl = cfs("Free some space.");
    DialogRef d = nullptr;
    ASSERT_EQ(CreateStandardAlert(kAlertStopAlert, msg, expl, &p, &d), noErr);
    DialogItemIndex hit = 0;
    // Runs the alert with failures caught: the line passes only if exactly one non-fatal failure
    // holding this text is raised. The statement may use local variables, so hit is still filled
    // in for the next check.
    EXPECT_NONFATAL_FAILURE(RunStandardAlert(d, nullptr, &hit), "unscripted alert: \"Disk full\" \"Free some space.\"");
    EXPECT_EQ(hit, kAlertStdAlertCancelButton);
    CFRelease(msg);
    CFRelease(expl);
}

TEST_F(Alerts, WithoutParametersThereIsOneOkButton) {
    CFStringRef msg = cfs("Done");
    DialogRef d = nullptr;
    ASSERT_EQ(CreateStandardAlert(kAlertStopAlert, msg, nullptr, nullptr, &d), noErr);
    WindowRef w = GetDialogWindow(d);
    EXPECT_EQ(driver_.title(w, kAlertStdAlertOKButton, kCarbonStandInAlertSignature), "OK");
    ControlRef none = nullptr;
    const ControlID cancel{kCarbonStandInAlertSignature, kAlertStdAlertCancelButton};
    // The lookup itself must fail, so the button is absent and not merely hidden.
    EXPECT_NE(GetControlByID(w, &cancel, &none), noErr);
    // This alert is never run, so nothing else disposes it, and TearDown would count one dialog
    // too many.
    DisposeDialog(d);
    // The message is required, while the explanation was left out above without an error.
    EXPECT_EQ(CreateStandardAlert(kAlertStopAlert, nullptr, nullptr, nullptr, &d), paramErr);
    CFRelease(msg);
}

// Runs fn from inside whatever loop is turning next.
OSStatus runPosted(EventHandlerCallRef, EventRef, void* data) {
    (*static_cast<std::function<void()>*>(data))();
    return noErr;
}

// Queues one private event that waits until a loop turns, so call this before running the alert.
// Only the pointer fn is kept, so the function must live until the handler is removed, which is
// the caller's task.
void postToLoop(std::function<void()>* fn, EventHandlerRef* handler) {
    const EventTypeSpec t[] = {{fourCharCode("test"), fourCharCode("call")}};
    InstallApplicationEventHandler(runPosted, 1, t, fn, handler);
    EventRef e = nullptr;
    CreateEvent(nullptr, fourCharCode("test"), fourCharCode("call"), 0, 0, &e);
    PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
    // The queue holds its own reference to the event, so the one from CreateEvent is given up
    // here.
    ReleaseEvent(e);
}

TEST_F(Alerts, OnScreenTheAlertIsTextsAndButtonsAndAClickOnOkEndsIt) {
    // Without scripted answers the alert really turns its loop, and only the posted click ends it.
    driver_.scriptModal(false);
    const AlertStdCFStringAlertParamRec p = threeButtons();
    CFStringRef msg = cfs("Camera removed"), expl = cfs("Connect it again.");
    DialogRef d = nullptr;
    ASSERT_EQ(CreateStandardAlert(kAlertStopAlert, msg, expl, &p, &d), noErr);
    WindowRef w = GetDialogWindow(d);
    std::string tree;
    carbon::testing::Pixels shot;
    // Runs inside the alert's loop. The dump and the picture come before the click, because the
    // dialog is gone once RunStandardAlert returns.
    std::function<void()> user = [&] {
        tree = driver_.dump(w);
        shot = driver_.renderPixels(w);
        driver_.click(w, kAlertStdAlertOKButton, kCarbonStandInAlertSignature);
    };
    EventHandlerRef h = nullptr;
    postToLoop(&user, &h);
    DialogItemIndex hit = 0;
    ASSERT_EQ(RunStandardAlert(d, nullptr, &hit), noErr);
    EXPECT_EQ(hit, kAlertStdAlertOKButton);
    EXPECT_NE(tree.find("static-text 'alrt' 10 [100 20 300 16] text=\"Camera removed\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("text=\"Connect it again.\""), std::string::npos) << tree;
    // Command ids are four-character codes, hence the two spaces that pad 'ok  '.
    for (const char* b : {"\"OK\" command='ok  '", "\"Cancel\" command='not!'", "\"Don't Save\" command='othr'"})
        EXPECT_NE(tree.find(b), std::string::npos) << tree;
    // The message starts at 100 and is 300 wide, which leaves 20 at the right: 100 + 300 + 20 =
    // 420.
    EXPECT_EQ(shot.width, 420u);
    EXPECT_NE(shot.at(355, 120), shot.at(5, 5)) << "the OK button is drawn";
    RemoveEventHandler(h);
    driver_.scriptModal(true);
    CFRelease(msg);
    CFRelease(expl);
}

TEST_F(Alerts, ALongExplanationWrapsTheWindowGrowsTheIconShowsAndTheDefaultButtonIsMarked) {
    driver_.scriptModal(false);
    const AlertStdCFStringAlertParamRec p = threeButtons();
    CFStringRef msg = cfs("The camera stopped answering");
    CFStringRef expl = cfs("The images taken so far are saved. Check the cable and the camera's power, then "
                           "connect it again and choose Start from the Acquire menu to go on with the series.");
    DialogRef d = nullptr;
    ASSERT_EQ(CreateStandardAlert(kAlertCautionAlert, msg, expl, &p, &d), noErr);
    WindowRef w = GetDialogWindow(d);
    ControlRef explanation = nullptr, icon = nullptr;
    const ControlID explanationID{kCarbonStandInAlertSignature, 11}, iconID{kCarbonStandInAlertSignature, 20};
    ASSERT_EQ(GetControlByID(w, &explanationID, &explanation), noErr);
    ASSERT_EQ(GetControlByID(w, &iconID, &icon), noErr);
    HIRect text{}, pane{};
    // Frames are read before the run, while the controls exist, and later locate the places to
    // probe in the picture.
    HIViewGetFrame(explanation, &text);
    HIViewGetFrame(icon, &pane);
    EXPECT_GE(text.size.height, 3 * 13) << "three lines or more";
    Rect bounds{};
    GetWindowBounds(w, kWindowContentRgn, &bounds);
    EXPECT_GT(bounds.bottom - bounds.top, 144) << "taller than a one-line alert";
    // Ties the height to the text: an explanation ending at 100 needs a content area at least 160
    // high.
    EXPECT_GE(bounds.bottom - bounds.top, int(text.origin.y + text.size.height) + 20 + 20 + 20);
    ControlRef ok = nullptr, cancel = nullptr;
    const ControlID okID{kCarbonStandInAlertSignature, kAlertStdAlertOKButton},
        cancelID{kCarbonStandInAlertSignature, kAlertStdAlertCancelButton};
    ASSERT_EQ(GetControlByID(w, &okID, &ok), noErr);
    ASSERT_EQ(GetControlByID(w, &cancelID, &cancel), noErr);
    HIRect okFrame{}, cancelFrame{};
    HIViewGetFrame(ok, &okFrame);
    HIViewGetFrame(cancel, &cancelFrame);
    // Each flag starts as the opposite of what is expected, so a call that leaves it untouched
    // cannot pass.
    Boolean okDefault = false, cancelDefault = true;
    EXPECT_EQ(GetControlData(ok, 0, kControlPushButtonDefaultTag, sizeof okDefault, &okDefault, nullptr), noErr);
    GetControlData(cancel, 0, kControlPushButtonDefaultTag, sizeof cancelDefault, &cancelDefault, nullptr);
    carbon::testing::Pixels shot;
    std::function<void()> user = [&] {
        shot = driver_.renderPixels(w);
        driver_.click(w, kAlertStdAlertCancelButton, kCarbonStandInAlertSignature);
    };
    EventHandlerRef h = nullptr;
    postToLoop(&user, &h);
    DialogItemIndex hit = 0;
    ASSERT_EQ(RunStandardAlert(d, nullptr, &hit), noErr);
    EXPECT_EQ(hit, kAlertStdAlertCancelButton);
    // The whole explanation is laid out: its last words are on the last line, not cut with an ellipsis.
    size_t inked = 0;
    // Looks at the last 12 rows and first 100 columns of the text, 1200 points, and counts those
    // that differ from the bare window corner.
    for (double y = text.origin.y + text.size.height - 12; y < text.origin.y + text.size.height; ++y)
        for (double x = text.origin.x; x < text.origin.x + 100; ++x)
            inked += shot.at(x, y) != shot.at(5, 5);
    EXPECT_GT(inked, 10u) << "ink on the last line";
    // The icon pane holds a picture: several colours other than the window's.
    size_t painted = 0;
    for (double y = pane.origin.y; y < pane.origin.y + pane.size.height; ++y)
        for (double x = pane.origin.x; x < pane.origin.x + pane.size.width; ++x)
            painted += shot.at(x, y) != shot.at(5, 5);
    // A quarter of the pane must be painted: for a pane of 64 by 64 that means more than 1024
    // points.
    EXPECT_GT(painted, size_t(pane.size.width * pane.size.height / 4));
    // The default button (OK) is filled; Cancel and Don't Save are not.
    EXPECT_EQ(shot.at(okFrame.origin.x + 6, okFrame.origin.y + 4), 0xFF000000u | kCarbonStandInRenderAccent);
    // Same offset from the corner as in the OK button. The 0xFF000000 adds the opaque alpha byte
    // that the picture's pixels carry.
    EXPECT_NE(shot.at(cancelFrame.origin.x + 6, cancelFrame.origin.y + 4), 0xFF000000u | kCarbonStandInRenderAccent);
    EXPECT_TRUE(okDefault);
    EXPECT_FALSE(cancelDefault);
    RemoveEventHandler(h);
    driver_.scriptModal(true);
    CFRelease(msg);
    CFRelease(expl);
}

} // namespace
