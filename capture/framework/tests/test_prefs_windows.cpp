// Alerts, progress, delay, countdown, help and the unit and filter editors through the headless driver.

#include "PrefsFixture.h"
#include "capture/framework/prefs/CPrefsData.h"
#include "capture/framework/windows/CDelayProgressWindow.h"
#include "capture/framework/windows/CDelayWindow.h"
#include "capture/framework/windows/CFilterWindow.h"
#include "capture/framework/windows/CInfoWindow.h"
#include "capture/framework/windows/CMessageWindow.h"
#include "capture/framework/windows/CProgressWindow.h"
#include "capture/framework/windows/CUnitWindow.h"
#include "capture/framework/util/WindowItems.h"
#include "platform/carbon/MacTextEditor.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Gives the dialog tests default preferences, an optional parent window and a way to act while a
// dialog waits. Show() does not return until its window is closed, so a test queues its clicks
// with soon() first and calls Show() afterwards.
class Dialogs : public PrefsTest {
protected:
    void SetUp() override {
        PrefsTest::SetUp();
        prefs_ = std::make_unique<CPrefsData>();
        prefs_->Default();
    }
    void TearDown() override {
        // Undoes the set-up in reverse, with the base class last. The parent exists only in tests
        // that called openParent().
        prefs_.reset();
        if (parent_)
            DisposeWindow(parent_);
        // Some tests switch this to 1. Resetting it here covers those that stop early, so the
        // setting does not reach the next test.
        simbus_time_set_manual(0);
        PrefsTest::TearDown();
    }
    // A document window for sheets to hang from.
    void openParent() {
        // A Rect is given as top, left, bottom, right, so the window is 400 high and 600 wide.
        Rect bounds{100, 100, 500, 700};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &parent_), noErr);
        ShowWindow(parent_);
    }
    // Runs f from the loop once it waits (inside a modal loop).
    void soon(std::function<void()> f) {
        // There is a single slot, so a second call before the timer has fired would replace the
        // first function.
        pending_ = std::move(f);
        // With zero delay and zero interval the timer fires once, and not before an event loop
        // runs, which is inside the dialog's own loop. Lambdas may capture locals by reference as
        // long as the dialog runs before those locals go out of scope.
        InstallEventLoopTimer(GetMainEventLoop(), 0, 0, fire, this, &timer_);
    }
    static void fire(EventLoopTimerRef t, void* data) {
        auto* self = static_cast<Dialogs*>(data);
        // A one-shot timer still has to be removed to be released.
        RemoveEventLoopTimer(t);
        // Moved to a local so that the function stays alive during its call and the slot is free
        // for another soon().
        auto f = std::move(self->pending_);
        f();
    }
    // Call this before building a delay or countdown window; the tests find the time already
    // displayed once the constructor is done.
    void setDelay(Time t) { prefs_->GetTimeLapsePrefs()->delayTime.SetValue(t); }
    Time delay() { return prefs_->GetTimeLapsePrefs()->delayTime.GetValue(); }

    std::unique_ptr<CPrefsData> prefs_;
    WindowRef parent_ = nullptr;
    std::function<void()> pending_;
    EventLoopTimerRef timer_ = nullptr;
};

// ---------------------------------------------------------------------------------------- alerts

struct AlertCase {
    bool sheet;
    DialogItemIndex button;
    // The expected return value: 1 for OK, 2 for Cancel and 0 for Other, which differs from the
    // order of the button numbers.
    SInt16 answer;
};

class AlertAnswers : public Dialogs, public ::testing::WithParamInterface<AlertCase> {};

TEST_P(AlertAnswers, OtherOkCancel) {
    const AlertCase c = GetParam();
    openParent();
    // The answer is queued beforehand because the alert call returns only once it has been
    // answered, for a sheet as well.
    driver_.answerAlert(c.button);
    CMessageWindow alert;
    EXPECT_EQ(alert.Other_Ok_Cancel_Alert(CFSTR("Save the series?"), CFSTR("It is lost otherwise."), c.sheet),
              c.answer);
    driver_.runUntilIdle();
    ASSERT_EQ(driver_.alerts().size(), 1u);
    EXPECT_EQ(driver_.alerts()[0].kind, c.sheet ? "sheet" : "alert");
    EXPECT_EQ(driver_.alerts()[0].message, "Save the series?");
    // A sheet is tied to the open window, while a modal alert reports no parent.
    EXPECT_EQ(driver_.alerts()[0].parent, c.sheet ? parent_ : nullptr);
    EXPECT_EQ(alert.sheetWindow, nullptr);
}

INSTANTIATE_TEST_SUITE_P(, AlertAnswers,
                         ::testing::Values(AlertCase{true, kAlertStdAlertOKButton, 1},
                                           AlertCase{true, kAlertStdAlertCancelButton, 2},
                                           AlertCase{true, kAlertStdAlertOtherButton, 0},
                                           AlertCase{false, kAlertStdAlertOKButton, 1},
                                           AlertCase{false, kAlertStdAlertCancelButton, 2},
                                           AlertCase{false, kAlertStdAlertOtherButton, 0}),
                         [](const ::testing::TestParamInfo<AlertCase>& i) {
                             // Gives names such as SheetItem1. Both parts are needed, since each
                             // button occurs once as a sheet and once as a modal alert.
                             return std::string(i.param.sheet ? "Sheet" : "Modal") + "Item" +
                                    std::to_string(i.param.button);
                         });

// openParent() is not called, so there is nothing for a sheet to hang from. Both calls ask for a
// sheet with true, yet both are recorded as plain alerts, and each uses up one queued answer.
TEST_F(Dialogs, ASheetWithNoWindowOpenIsAModalAlert) {
    CMessageWindow alert;
    driver_.answerAlert(kAlertStdAlertOKButton);
    EXPECT_TRUE(alert.Ok_Cancel_Alert(CFSTR("Delete?"), nullptr, true));
    driver_.answerAlert(kAlertStdAlertOKButton);
    alert.Ok_Alert(CFSTR("Done."), nullptr, true);
    ASSERT_EQ(driver_.alerts().size(), 2u);
    EXPECT_EQ(driver_.alerts()[0].kind, "alert");
    EXPECT_EQ(driver_.alerts()[1].kind, "alert");
}

// ---------------------------------------------------------------------------------------- progress

void countCancel(void* data) { ++*static_cast<int*>(data); }

TEST_F(Dialogs, AProgressWindowHidesCancelUnlessItCanCancel) {
    int cancels = 0;
    // The counter is shared by both passes. The click happens in the cancellable pass alone, so
    // the total afterwards must be 1.
    for (bool cancellable : {false, true}) {
        CProgressWindow progress(CFSTR("main"), CFSTR("Progress"), CFSTR("Black reference"), cancellable,
                                 countCancel, &cancels);
        ASSERT_NE(progress.window, nullptr);
        progress.Show();
        // Item 20 is the Cancel button, 30 the progress bar and 40 the message text.
        EXPECT_EQ(driver_.visible(progress.window, 20), cancellable);
        EXPECT_EQ(driver_.text(progress.window, 40), "Black reference");
        // The bar holds the count itself, so 3 of 8 reads as 3 and not as a percentage.
        progress.SetProgress(3, 8);
        EXPECT_EQ(driver_.value(progress.window, 30), 3);
        if (cancellable) {
            EXPECT_TRUE(driver_.click(progress.window, 20));
        }
    }
    EXPECT_EQ(cancels, 1);
    // Cancellable but with no procedure to call, so the button is there and the click must cope
    // with the null pointer.
    CProgressWindow firmware(CFSTR("main"), CFSTR("Progress_Firmware"), nullptr, true, nullptr, nullptr);
    ASSERT_NE(firmware.window, nullptr);
    firmware.Show();
    EXPECT_TRUE(driver_.click(firmware.window, 20)) << "no procedure: the click does nothing";
}

// ---------------------------------------------------------------------------------------- delay entry

TEST_F(Dialogs, DelayEntryRefusesOutOfRangePartsAndStoresOnCancel) {
    openParent();
    // Items 4, 7 and 10 show hours, minutes and seconds, padded to two digits, and item 14 shows
    // them joined. The 250 ms appear in none of these and serve the check after Show().
    setDelay(Time{99, 5, 10, 250});
    CDelayWindow entry(prefs_.get());
    ASSERT_NE(entry.window, nullptr);
    EXPECT_EQ(driver_.text(entry.window, 4), "99");
    EXPECT_EQ(driver_.text(entry.window, 7), "05");
    EXPECT_EQ(driver_.text(entry.window, 14), "99:05:10");
    EXPECT_EQ(driver_.focus(entry.window).id, 4);
    soon([&] {
        const long beeps = driver_.beeps();
        // Places the caret so that the 7 would make 997. The entry is refused with one beep and
        // the field keeps 99.
        SetEditTextSelection(GetWindowItem(entry.window, 4), 2, 2);  // the caret after the 99
        driver_.key(entry.window, '7');  // 997
        EXPECT_EQ(driver_.beeps(), beeps + 1);
        EXPECT_EQ(driver_.text(entry.window, 4), "99");
        // Added to the 05 already there, the 6 gives 056, which counts as 56 and is in range. Item
        // 9 and the joined time follow at once, with no further beep.
        driver_.type(entry.window, 7, "6");  // 56
        EXPECT_EQ(driver_.beeps(), beeps + 1);
        EXPECT_EQ(driver_.value(entry.window, 9), 56);
        EXPECT_EQ(driver_.text(entry.window, 14), "99:56:10");
        driver_.type(entry.window, 10, "x");  // not a digit
        EXPECT_EQ(driver_.beeps(), beeps + 2);
        // The arrow also moves the focus to the seconds field, as the check on item 10 shows.
        driver_.clickPart(entry.window, 12, kControlUpButtonPart);  // seconds 10 -> 11
        EXPECT_EQ(driver_.text(entry.window, 10), "11");
        EXPECT_EQ(driver_.focus(entry.window).id, 10);
        driver_.click(entry.window, 2);
    });
    // Item 2 makes Show() return false, but the edited time is stored all the same: 99:56:11, with
    // the 250 ms carried through unchanged.
    EXPECT_FALSE(entry.Show());
    const Time t = delay();
    EXPECT_EQ((std::vector<int>{t.hours, t.minutes, t.seconds, t.milliseconds}),
              (std::vector<int>{99, 56, 11, 250}));

    setDelay(Time{0, 6, 0, 0});
    CDelayWindow again(prefs_.get());
    soon([&] {
        const long beeps = driver_.beeps();
        // The same kind of step as before but over the limit: 06 and 0 would make 60, so the field
        // goes back to 06 and the stored minutes remain 6.
        driver_.type(again.window, 7, "0");  // 60
        EXPECT_EQ(driver_.beeps(), beeps + 1);
        EXPECT_EQ(driver_.text(again.window, 7), "06");
        driver_.click(again.window, 1);
    });
    EXPECT_TRUE(again.Show());
    EXPECT_EQ(delay().minutes, 6);
}

// ---------------------------------------------------------------------------------------- countdown

TEST_F(Dialogs, ACountdownOfNothingEndsAtOnce) {
    openParent();
    simbus_time_set_manual(1);
    setDelay(Time{0, 0, 0, 0});
    CDelayProgressWindow countdown(prefs_.get(), CFSTR("main"), CFSTR("Delay_Progress"));
    // Nothing is queued with soon(), so Show() has to return by itself; a countdown that waited
    // for an event would hang the test.
    EXPECT_TRUE(countdown.Show());
    EXPECT_EQ(countdown.result, 1);
}

TEST_F(Dialogs, ACountdownDropsTheMillisecondsAndCanBeCancelled) {
    openParent();
    simbus_time_set_manual(1);
    // The delay is 1.5 s but the window counts 1 s. At 0.9 s it is still open, and at 0.9 + 0.2 =
    // 1.1 s it has closed, which is before the half second could have passed.
    setDelay(Time{0, 0, 1, 500});
    {
        CDelayProgressWindow countdown(prefs_.get(), CFSTR("main"), CFSTR("Delay_Progress"));
        ASSERT_NE(countdown.window, nullptr);
        EXPECT_EQ(driver_.text(countdown.window, 14), "00:00:01");
        soon([&] {
            driver_.advance(0.9);
            EXPECT_TRUE(IsWindowVisible(countdown.window)) << "not yet 1 s";
            driver_.advance(0.2);
        });
        EXPECT_TRUE(countdown.Show());
        EXPECT_FALSE(IsWindowVisible(countdown.window));
    }
    // One second into a minute the bar has gone up to 1 while the text has gone down to 00:00:59:
    // the bar shows time elapsed, the text time remaining.
    setDelay(Time{0, 1, 0, 0});
    CDelayProgressWindow cancelled(prefs_.get(), CFSTR("main"), CFSTR("Delay_Progress"));
    soon([&] {
        driver_.advance(1.0);
        EXPECT_EQ(driver_.value(cancelled.window, 30), 1);
        EXPECT_EQ(driver_.text(cancelled.window, 14), "00:00:59");
        driver_.click(cancelled.window, 2);
    });
    // False tells the caller that the countdown was cancelled, where one that runs out returns
    // true.
    EXPECT_FALSE(cancelled.Show());
}

// ---------------------------------------------------------------------------------------- help

TEST_F(Dialogs, HelpOpensWhereTheLastOneClosedAndShowsItsTextFromTheTop) {
    CAppPrefs app;
    app.Default();
    Rect first{}, second{};
    // The help object is created and destroyed in one statement without a Show() call, so the
    // steps must be queued before it exists and look the window up as the frontmost one.
    soon([&] {
        WindowRef w = FrontNonFloatingWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(driver_.text(w, 30).rfind("Black shading", 0), 0u);
        ControlRef view = nullptr;
        ControlID id{carbon::testing::kDefaultSignature, 30};
        GetControlByID(w, &id, &view);
        EXPECT_EQ(CarbonStandInTextViewTopLine(view), 0u);
        GetWindowBounds(w, kWindowContentRgn, &first);
        // The window is moved before it is closed. The second window has to open at this offset,
        // 40 to the right and 30 down.
        MoveWindow(w, first.left + 40, first.top + 30, false);
        driver_.click(w, 1);
    });
    { CInfoWindow help(app, CFSTR("Black shading"), CFSTR("black_shading.rtf")); }
    EXPECT_EQ(first.left, 200) << "an all-zero position keeps the nib's bounds";
    const Rect stored = app.infoWindowPos.GetValue();
    soon([&] {
        WindowRef w = FrontNonFloatingWindow();
        GetWindowBounds(w, kWindowContentRgn, &second);
        EXPECT_EQ(driver_.text(w, 30), "") << "a missing file leaves the text empty";
        driver_.click(w, 1);
    });
    { CInfoWindow help(app, CFSTR("Missing"), CFSTR("no_such_help.rtf")); }
    EXPECT_EQ(second.left, first.left + 40);
    EXPECT_EQ(second.top, first.top + 30);
    // Opening and closing without a move must store the same position again; otherwise the window
    // would creep a little each time.
    const Rect again = app.infoWindowPos.GetValue();
    EXPECT_EQ(again.left, stored.left);
    EXPECT_EQ(again.top, stored.top);
}

// ---------------------------------------------------------------------------------------- unit editor

TEST_F(Dialogs, TheUnitEditorTakesDigitsAndAPointAndChecksTheName) {
    CFStringRef n = cfs("ft");
    auto* ft = new CUnit(n, 304.8f, false);
    CFRelease(n);
    // The list takes the raw pointer and the test does not delete it. ft is used to the end of the
    // test, so prefs_ has to stay alive that long.
    prefs_->GetUnits()->AddObject(ft);
    CUnitWindow editor(prefs_.get());
    ASSERT_NE(editor.window, nullptr);
    soon([&] {
        WindowRef w = editor.window;
        EXPECT_EQ(driver_.focus(w).id, 2004);
        // Selecting the whole field first lets the single backspace below empty it.
        SelectAllText(w, 2002);
        SetFocus(w, 2002);
        driver_.key(w, 8);  // a deletion is allowed
        EXPECT_EQ(driver_.text(w, 2002), "");
        // The comma spoils the whole paste. Dropping just that character would leave 25, ten times
        // the intended value.
        driver_.paste(w, 2002, "2,5");
        EXPECT_EQ(driver_.text(w, 2002), "") << "refused as a whole";
        driver_.paste(w, 2002, "2.5");
        EXPECT_EQ(driver_.text(w, 2002), "2.5");
        SetWindowItemText(w, 2004, CFSTR("mm"));  // another unit's name
        // The click on OK runs the alert before it returns, so the answer has to be waiting by
        // then.
        driver_.answerAlert(kAlertStdAlertOKButton);
        driver_.click(w, 1);
        ASSERT_EQ(driver_.alerts().size(), 1u);
        EXPECT_EQ(driver_.alerts()[0].message, "A unit of that name already exists.");
        EXPECT_EQ(driver_.alerts()[0].kind, "alert");
        SetWindowItemText(w, 2004, CFSTR(""));
        driver_.answerAlert(kAlertStdAlertOKButton);
        driver_.click(w, 1);
        EXPECT_EQ(driver_.alerts().back().message, "Please enter a name for the unit.");
        EXPECT_EQ(driver_.focus(w).id, 2004);
        SetWindowItemText(w, 2004, CFSTR("FT"));  // another case: unique
        driver_.click(w, 1);
    });
    // One Show() covers all the steps above: two refused attempts keep the editor open, and the
    // third closes it and writes name and size into ft.
    EXPECT_TRUE(editor.Show(ft));
    EXPECT_EQ(utf8(ft->name.GetValue()), "FT");
    EXPECT_EQ(ft->millimeters.value, 2.5f);

    CUnit* mm = prefs_->GetUnits()->GetUnit(1);
    // For a built-in unit both fields are disabled, and even OK returns false and leaves the unit
    // as it was.
    soon([&] {
        EXPECT_FALSE(driver_.enabled(editor.window, 2004));
        EXPECT_FALSE(driver_.enabled(editor.window, 2002));
        driver_.click(editor.window, 1);
    });
    EXPECT_FALSE(editor.Show(mm)) << "a built-in unit is not edited";
    EXPECT_EQ(utf8(mm->name.GetValue()), "mm");
    EXPECT_EQ(mm->millimeters.value, 1.0f);
    // The same window serves one unit after another, so the fields disabled for mm must be enabled
    // again here.
    soon([&] {
        EXPECT_TRUE(driver_.enabled(editor.window, 2004)) << "editable again for a user unit";
        driver_.click(editor.window, 2);
    });
    EXPECT_FALSE(editor.Show(ft)) << "Cancel";
    EXPECT_EQ(utf8(ft->name.GetValue()), "FT");
}

// ---------------------------------------------------------------------------------------- filter editor

TEST_F(Dialogs, TheFilterEditorChecksTheWavelength) {
    CFluorescencePrefs* fl = prefs_->GetFluorescencePrefs();
    CFStringRef a = cfs("DAPI"), b = cfs("GFP");
    // DAPI at 461 is there to collide with; the filter being edited is GFP at 509.
    fl->AddObject(new CFilter(a, 461, true));
    auto* gfp = new CFilter(b, 509, false);
    fl->AddObject(gfp);
    CFRelease(a);
    CFRelease(b);
    CFilterWindow editor(fl);
    ASSERT_NE(editor.window, nullptr);
    soon([&] {
        WindowRef w = editor.window;
        EXPECT_EQ(driver_.text(w, 2001), "GFP");
        EXPECT_EQ(driver_.text(w, 2002), "509");
        EXPECT_EQ(driver_.value(w, 2003), 0);
        SetWindowItemText(w, 2002, CFSTR(""));
        driver_.paste(w, 2002, "5a");
        EXPECT_EQ(driver_.text(w, 2002), "") << "refused";
        // The field checks characters and not the range, so 700 goes in and is turned down only
        // when OK is clicked.
        driver_.paste(w, 2002, "700");
        // Moves the focus to the name, so that finding it on item 2002 afterwards proves the
        // editor put it back on the faulty field.
        SetFocus(w, 2001);
        driver_.answerAlert(kAlertStdAlertOKButton);
        driver_.click(w, 1);
        ASSERT_EQ(driver_.alerts().size(), 1u);
        EXPECT_EQ(driver_.alerts()[0].message, "The wavelength must lie between 390 and 690 nm.");
        EXPECT_TRUE(IsWindowVisible(w)) << "the editor stays open";
        EXPECT_EQ(driver_.focus(w).id, 2002);
        // In range, but already taken by DAPI, which leads to the second alert.
        SetWindowItemText(w, 2002, CFSTR("461"));
        driver_.answerAlert(kAlertStdAlertOKButton);
        driver_.click(w, 1);
        EXPECT_EQ(driver_.alerts().back().message, "A filter of that wavelength already exists.");
        SetWindowItemText(w, 2002, CFSTR("488"));
        // Ticks the check box, which was 0 at the start; active must be true after OK.
        driver_.click(w, 2003);
        driver_.click(w, 1);
    });
    EXPECT_TRUE(editor.Show(gfp));
    EXPECT_EQ(gfp->GetWavelength(), 488u);
    EXPECT_TRUE(gfp->active.value);
    // Still the two alerts from the refused values, so the accepted 488 raised none.
    EXPECT_EQ(driver_.alerts().size(), 2u);
    // Its own name and wavelength pass both checks.
    soon([&] { driver_.click(editor.window, 1); });
    // The filter is skipped when its own name and wavelength are compared with the list; otherwise
    // saving without a change would be refused as a duplicate.
    EXPECT_TRUE(editor.Show(gfp));
    EXPECT_EQ(driver_.alerts().size(), 2u);
    soon([&] { driver_.click(editor.window, 2); });
    EXPECT_FALSE(editor.Show(gfp));
}

}  // namespace
