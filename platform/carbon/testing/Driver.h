#pragma once

// The headless front end for tests: acts as the user on windows and controls (by window and control
// id), reads controls back, answers modal requests from scripts and runs the main loop. An
// unscripted modal request, a missing window or control, or a control that does not take the action
// is a failure (its text goes to the failure handler, by default kept in failures()).

#include "platform/carbon/Appearance.h"
#include "platform/carbon/ColorPicker.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/Dialogs.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Menus.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace carbon::testing {

constexpr OSType kDefaultSignature = 0x5a51414d; // 'ZQAM'

// An alert or sheet as it was asked for (answered or not).
struct AlertRecord {
    std::string kind; // "alert" or "sheet"
    std::string message, explanation;
    WindowRef parent = nullptr; // a sheet's parent
};

// The cursor shown: a theme cursor or the id of a cursor resource (a record of the caller's: id 0).
// Compares equal to a ThemeCursor when it is that theme cursor.
struct ShownCursor {
    UInt32 kind = kCarbonStandInThemeCursorKind;
    SInt32 id = kThemeArrowCursor;
    static ShownCursor theme(ThemeCursor c) { return {kCarbonStandInThemeCursorKind, SInt32(c)}; }
    static ShownCursor resource(SInt16 id) { return {kCarbonStandInResourceCursorKind, id}; }
    bool operator==(const ShownCursor&) const = default;
    bool operator==(ThemeCursor c) const { return *this == theme(c); }
};
inline std::ostream& operator<<(std::ostream& out, const ShownCursor& c) {
    switch (c.kind) {
    case kCarbonStandInThemeCursorKind: return out << "theme cursor " << c.id;
    case kCarbonStandInResourceCursorKind: return out << "cursor resource " << c.id;
    default: return out << "cursor record of the caller";
    }
}

// A window's content as rendered: straight 0xAARRGGBB, rows from the top.
struct Pixels {
    size_t width = 0, height = 0;
    std::vector<uint32_t> argb;
    // 0 outside.
    uint32_t at(double x, double y) const {
        if (x < 0 || y < 0 || x >= double(width) || y >= double(height))
            return 0;
        return argb[size_t(y) * width + size_t(x)];
    }
};

class CARBON_EXPORT Driver {
public:
    Driver();
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    void onFailure(std::function<void(const std::string&)> handler);
    const std::vector<std::string>& failures() const { return failures_; }

    // The nib's window of that name (failure when none).
    WindowRef window(const std::string& nibName);
    ControlRef control(WindowRef w, SInt32 id, OSType signature = kDefaultSignature);

    // The user's actions; false when the control was missing, hidden, disabled or covered, or the
    // window refused the click.
    bool click(WindowRef w, SInt32 id, OSType signature = kDefaultSignature);
    // At the centre of a part (little arrows 20/21, a page of a tabs control); held there for holdSteps
    // moments of the pointer script (each a repeat of the little arrows), then released.
    bool clickPart(WindowRef w, SInt32 id, ControlPartCode part, int holdSteps = 0,
                   OSType signature = kDefaultSignature);
    // clickCount 2: the second click of a double click.
    bool mouseDown(WindowRef w, HIPoint windowPoint, std::vector<HIPoint> thenDragTo = {}, UInt32 clickCount = 1);
    // Pressed at the first point (the control's coordinates), dragged through the others, released at
    // the last.
    bool drag(WindowRef w, SInt32 id, const std::vector<HIPoint>& points, OSType signature = kDefaultSignature);
    // Clicks the text near its right end, moves the caret to the end with the right arrow, and types each
    // character as a key.
    bool type(WindowRef w, SInt32 id, const std::string& utf8, OSType signature = kDefaultSignature);
    bool paste(WindowRef w, SInt32 id, const std::string& utf8, OSType signature = kDefaultSignature);
    // A key to the window's focus.
    bool key(WindowRef w, char charCode, UInt32 modifiers = 0, UInt32 keyCode = 0);
    void moveMouse(WindowRef w, HIPoint windowPoint);
    void deactivate(WindowRef w);
    // Scripts the pop-up's menu answer, then clicks it.
    bool choosePopup(WindowRef w, SInt32 id, SInt32 item, OSType signature = kDefaultSignature);
    // Data browsers: a click (clickCount 2: a double click) at the centre of a cell. editCell clicks the
    // text cell until its in-place edit runs (its row selected first), types the text over the cell's
    // text and ends the edit with Return; false (and a failure) when the edit does not start.
    bool clickCell(WindowRef w, SInt32 id, uintptr_t item, UInt32 property, UInt32 clickCount = 1,
                   OSType signature = kDefaultSignature);
    bool editCell(WindowRef w, SInt32 id, uintptr_t item, UInt32 property, const std::string& utf8,
                  OSType signature = kDefaultSignature);
    // A contextual click at the control's centre; chooseItem scripts the context menu's answer (0: no
    // script).
    bool contextClick(WindowRef w, SInt32 id, SInt32 chooseItem = 0, OSType signature = kDefaultSignature);
    // Answers the next modal request of that kind ("popup-menu", "context-menu").
    void answerNext(const std::string& kind, SInt32 answer);
    // Chooses the first item with the command in the menu bar (searched depth first): its bar menu is
    // highlighted, then the command is processed (ProcessHICommand, from the menu). False (and a failure)
    // when no item of the bar has it or it is disabled.
    bool chooseMenuCommand(MenuCommand command);

    // The next alert or sheet ends with that item (kAlertStdAlertOKButton 1, Cancel 2, Other 3). An
    // unscripted one is a failure with its texts, and ends with its cancel button, else its default one.
    void answerAlert(DialogItemIndex item);
    const std::vector<AlertRecord>& alerts() const { return alerts_; }
    // Off: alerts, choosers, pickers and menus are not answered from scripts but wait for clicks on their
    // own windows (on by default).
    void scriptModal(bool on);
    // The next chooser of that kind chooses the item (its path; a failure when the dialog would not offer
    // it): chooseFile ("get-file"), chooseFolder ("choose-folder"), chooseApplication
    // ("choose-application"); saveAs ("put-file") names a folder and a name. cancelNav cancels the next
    // chooser of the kind.
    void chooseFile(const std::string& path);
    void chooseFolder(const std::string& path);
    void chooseApplication(const std::string& path);
    void saveAs(const std::string& folder, const std::string& name);
    void cancelNav(const std::string& kind);
    // The next colour picker confirms that colour, or is cancelled.
    void answerColor(RGBColor color);
    void cancelColor();
    // The colour the last answered picker opened with.
    RGBColor lastColorAsked() const { return lastColorAsked_; }
    // Picks a font and size (points) in the visible font panel (a failure when it is hidden); the
    // target's answer (noErr without one).
    OSStatus chooseFont(UInt32 fontID, double points);
    // What the control's help tag shows ("" and a failure without a tag).
    std::string helpTag(WindowRef w, SInt32 id, OSType signature = kDefaultSignature);

    SInt32 value(WindowRef w, SInt32 id, OSType signature = kDefaultSignature);
    // Edit and static texts, and a text view's whole text.
    std::string text(WindowRef w, SInt32 id, OSType signature = kDefaultSignature);
    std::string title(WindowRef w, SInt32 id, OSType signature = kDefaultSignature);
    bool enabled(WindowRef w, SInt32 id, OSType signature = kDefaultSignature);
    bool visible(WindowRef w, SInt32 id, OSType signature = kDefaultSignature);
    // The focused control's id (id 0 when none).
    ControlID focus(WindowRef w);
    // Since the driver was made.
    long beeps() const;
    ShownCursor cursor() const;
    // The window and its view tree, one view a line.
    std::string dump(WindowRef w);

    // Renders the window's content (CarbonStandInRenderWindow) to a PNG file; false (and a failure)
    // when the window is missing or the file cannot be written.
    bool renderWindow(WindowRef w, const std::string& path);
    // The same render's pixels (empty, and a failure, for a missing window).
    Pixels renderPixels(WindowRef w);

    // Runs the main loop until no events or remote calls wait (at most a bounded number of turns).
    void runUntilIdle();
    // Moves the manual clock on (simbus_time_set_manual must be on) and runs until idle.
    void advance(double seconds);

private:
    static SInt32 respond(const CarbonStandInModalRequest* request, void* data);
    void fail(const std::string& text);
    ControlRef reachable(WindowRef w, SInt32 id, OSType signature);
    bool pressAt(WindowRef w, ControlRef c, HIPoint inControl, std::vector<HIPoint> rest, UInt32 clickCount = 1);

    std::function<void(const std::string&)> failure_;
    std::vector<std::string> failures_;
    struct Answer {
        std::string kind;
        SInt32 value = 0;
        std::string path, name; // choosers
        RGBColor color{};
        bool hasName = false;
    };
    void script(Answer a);
    std::deque<Answer> answers_;
    std::vector<AlertRecord> alerts_;
    RGBColor lastColorAsked_{};
    long beepsAtStart_ = 0;
};

CARBON_EXPORT std::string fourCC(OSType code);

} // namespace carbon::testing
