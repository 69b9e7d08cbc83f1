/*
 * Builds alerts and sheets as ordinary windows with an icon pane, wrapped texts and up to three
 * push buttons, and turns a button press into an answer. A click, a key or a responder's choice
 * ends as a button command that reaches dialogHandler on the window. For an alert that command
 * records the item and stops the modal loop in RunStandardAlert; for a sheet it is posted once
 * more and then closes the sheet through CloseStandardSheet. A set of live dialogs is the shared
 * state: entry points look a pointer up there before using it, and look again after calls that may
 * have disposed the dialog. DisposeDialog is where a dialog leaves that set and is freed.
 */
#include "platform/carbon/Dialogs.h"

#include "platform/carbon/DialogsInternal.h"
#include "platform/carbon/TextRuns.h"
#include "platform/carbon/ToolboxInternal.h"

#include <algorithm>
#include <cmath>
#include <set>

// One alert or sheet. It is allocated at the end of a successful window creation in create and
// deleted in DisposeDialog, which also releases the two strings.
struct OpaqueDialogPtr {
    WindowRef window = nullptr;
    bool sheet = false;
    AlertType type = kAlertStopAlert;
    CFStringRef message = nullptr;     // retained
    CFStringRef explanation = nullptr; // retained
    // Used by sheets; an alert is created with nullptr here. It is stored without being retained.
    EventTargetRef notify = nullptr;
    DialogItemIndex itemHit = 0;
    // Items 1 to 3. defaultItem always names an existing button once create is done, while
    // cancelItem stays 0 when no button answers Escape.
    SInt16 defaultItem = 0, cancelItem = 0;
    // Indexed directly by item number, so slot 0 is never filled. Looking up item 0 therefore
    // gives nullptr, which askResponder relies on when there is no cancel button.
    ControlRef buttons[4] = {nullptr, nullptr, nullptr, nullptr}; // by item
    // Set before the responder is called, so showing the window again does not ask twice.
    bool asked = false;
};

namespace carbon::dialogs {

ControlRef addText(WindowRef w, const Rect& r, CFStringRef text, OSType sig, SInt32 id) {
    ControlRef c = nullptr;
    CreateStaticTextControl(w, &r, text, nullptr, &c);
    const ControlID cid{sig, id};
    SetControlID(c, &cid);
    return c;
}

ControlRef addButton(WindowRef w, const Rect& r, CFStringRef title, OSType sig, SInt32 id, UInt32 command) {
    ControlRef c = nullptr;
    CreatePushButtonControl(w, &r, title, &c);
    const ControlID cid{sig, id};
    SetControlID(c, &cid);
    // The command ties a button to its answer: dialogHandler receives it and itemOfCommand maps it
    // back to the item.
    SetControlCommandID(c, command);
    return c;
}

ControlRef addEdit(WindowRef w, const Rect& r, CFStringRef text, OSType sig, SInt32 id) {
    ControlRef c = nullptr;
    // The false argument means the field is not a password field, so its text is shown plainly.
    CreateEditUnicodeTextControl(w, &r, text, false, nullptr, &c);
    const ControlID cid{sig, id};
    SetControlID(c, &cid);
    return c;
}

// Centres horizontally but leaves one third of the free height above and two thirds below. With a
// screen of 1280 by 800 at the origin, a 420 by 200 window gets left 430 and top 200. A window
// taller than the screen starts at the screen's top edge rather than above it.
Rect centred(int width, int height) {
    Rect screen{};
    GetAvailableWindowPositioningBounds(nullptr, &screen);
    const int left = (screen.left + screen.right - width) / 2;
    const int top = screen.top + std::max(0, (screen.bottom - screen.top - height) / 3);
    return Rect{SInt16(top), SInt16(left), SInt16(top + height), SInt16(left + width)};
}

// Queues a press instead of doing it at once, so it runs from whichever event loop comes next. The
// window's target is attached as the post target; that delivers the event to dialogHandler and
// also lets flushPresses find it later.
void postPress(ControlRef c) {
    EventRef e = nullptr;
    CreateEvent(nullptr, kPressClass, kPressKind, 0, 0, &e);
    SetEventParameter(e, kPressControl, typeControlRef, sizeof c, &c);
    EventTargetRef t = GetWindowEventTarget(c->window);
    SetEventParameter(e, kEventParamPostTarget, typeEventTargetRef, sizeof t, &t);
    PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
    // The queue holds its own reference, so the one from CreateEvent is given up here.
    ReleaseEvent(e);
}

// Presses a button as if the user had clicked it. The control may have gone while the press sat in
// the queue, so it is checked before anything is read from it.
void press(ControlRef c) {
    if (!carbon::isView(c) || !c->window)
        return;
    WindowRef w = c->window;
    // The middle of the control's own bounds, whose origin need not be zero, converted to window
    // coordinates as the click expects.
    const HIPoint centre = carbon::toWindow(
        c, CGPointMake(c->boundsOrigin.x + c->frame.size.width / 2, c->boundsOrigin.y + c->frame.size.height / 2));
    // Pressed and released at its centre, wherever the pointer is (Return, Escape, a script's answer).
    CarbonStandInSetPointerScript(&centre, 1);
    const OSStatus clicked = CarbonStandInMouseDown(w, centre, 0, 1);
    // Cleared straight after the click so the scripted position serves this one press alone.
    CarbonStandInSetPointerScript(nullptr, 0);
    if (clicked != userCanceledErr)
        return;
    // The window takes no clicks now (another modal loop is innermost): the answer still ends it.
    const UInt32 command = c->command;
    carbon::sendSimple(c->target, kEventClassControl, kEventControlHit, c, kControlButtonPart);
    // The hit handler may have disposed the button, so it is checked again. The command was read
    // beforehand for the same reason.
    if (command && carbon::isView(c))
        carbon::sendCommand(c->target, command, nullptr, 0);
}

namespace {
// Queue filter matching on the post target alone, whatever the event's class. It therefore catches
// queued presses and also the command a sheet posts to itself.
Boolean isPostedTo(EventRef e, void* window) {
    EventTargetRef t = nullptr;
    GetEventParameter(e, kEventParamPostTarget, typeEventTargetRef, nullptr, sizeof t, nullptr, &t);
    return t == GetWindowEventTarget(static_cast<WindowRef>(window));
}
} // namespace

// Must run while the window still exists, because the filter asks for its event target.
void flushPresses(WindowRef w) {
    FlushSpecificEventsFromQueue(GetMainEventQueue(), &isPostedTo, w);
}

bool hasResponder() {
    return CarbonStandInHasModalResponder();
}

std::string utf8(CFStringRef s) {
    return carbon::cfToUtf8(s);
}

// The caller owns the returned string and has to release it.
CFStringRef cfstr(const char* s) {
    return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8);
}

} // namespace carbon::dialogs

namespace {

using namespace carbon::dialogs;

constexpr EventParamName kPostedFromSheet = 0x63625368; // 'cbSh': the sheet's own posted command
constexpr int kWidth = 420, kButtonWidth = 90, kButtonHeight = 20;
constexpr int kIconSide = 64, kTextLeft = 100, kTextGap = 8;

// The height of a static text of that width holding the text wrapped (whole lines).
int textHeight(CFStringRef text, const ControlFontStyleRec* style, int width) {
    const carbon::text::Face face =
        carbon::text::styleFace(style ? *style : ControlFontStyleRec{}, kThemeSmallSystemFont);
    const double line = std::ceil(carbon::text::metrics(face).height());
    const size_t lines = carbon::text::wrap(carbon::text::fromCF(text), {}, face, width).size();
    return int(line * double(std::max<size_t>(1, lines)));
}

void fillRGB(CGContextRef c, double r, double g, double b) {
    CGContextSetRGBFillColor(c, r, g, b, 1);
}

// The alert type's icon, a picture of our own in the 64-point pane: stop a red octagon with a white bar,
// caution a yellow triangle with an exclamation mark, note a blue disc with an "i"; plain none.
OSStatus drawIcon(EventHandlerCallRef, EventRef e, void* data) {
    // The handler data is the alert type itself packed into the pointer, so drawing does not
    // depend on the dialog record being alive.
    const auto type = AlertType(intptr_t(data));
    CGContextRef c = nullptr;
    GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof c, nullptr, &c);
    if (!c || type == kAlertPlainAlert)
        return noErr;
    const double s = kIconSide, m = s / 2;
    CGContextBeginPath(c);
    if (type == kAlertStopAlert) {
        const double r = s / 2 - 2;
        for (int k = 0; k < 8; ++k) {
            // The half step turns the corners to 22.5, 67.5 degrees and so on, which gives the
            // octagon flat top, bottom and sides. The radius of 30 keeps it 2 points inside the
            // pane.
            const double a = (k + 0.5) * 3.14159265358979323846 / 4;
            const double x = m + r * std::cos(a), y = m + r * std::sin(a);
            k == 0 ? CGContextMoveToPoint(c, x, y) : CGContextAddLineToPoint(c, x, y);
        }
        CGContextClosePath(c);
        fillRGB(c, 0.80, 0.10, 0.10);
        CGContextFillPath(c);
        fillRGB(c, 1, 1, 1);
        CGContextFillRect(c, CGRectMake(14, m - 5, s - 28, 10));
    } else if (type == kAlertCautionAlert) {
        CGContextMoveToPoint(c, m, 4);
        CGContextAddLineToPoint(c, s - 3, s - 6);
        CGContextAddLineToPoint(c, 3, s - 6);
        CGContextClosePath(c);
        fillRGB(c, 0.98, 0.78, 0.10);
        CGContextFillPath(c);
        fillRGB(c, 0.1, 0.1, 0.1);
        CGContextFillRect(c, CGRectMake(m - 3, 20, 6, 22));
        CGContextFillRect(c, CGRectMake(m - 3, 46, 6, 6));
    } else {
        CGContextAddEllipseInRect(c, CGRectMake(4, 4, s - 8, s - 8));
        fillRGB(c, 0.15, 0.40, 0.85);
        CGContextFillPath(c);
        fillRGB(c, 1, 1, 1);
        CGContextFillRect(c, CGRectMake(m - 3, 16, 6, 6));
        CGContextFillRect(c, CGRectMake(m - 3, 26, 6, 22));
    }
    return noErr;
}

// The registry of live dialogs, created on first use.
std::set<DialogRef>& dialogs() {
    static std::set<DialogRef> s;
    return s;
}
// Moves together with the registry: up in create, down in DisposeDialog.
long liveDialogs = 0;

// Compares the pointer's value and never reads through it, so it can be asked about a dialog that
// has already been deleted.
bool isDialog(DialogRef d) {
    return d && dialogs().count(d);
}

DialogRef dialogOfWindow(WindowRef w) {
    for (DialogRef d : dialogs())
        if (d->window == w)
            return d;
    return nullptr;
}

// Returns 0 for a command that belongs to none of the three buttons, which makes dialogHandler
// pass the event on.
SInt16 itemOfCommand(UInt32 command) {
    switch (command) {
    case kHICommandOK:
        return kAlertStdAlertOKButton;
    case kHICommandCancel:
        return kAlertStdAlertCancelButton;
    case kHICommandOther:
        return kAlertStdAlertOtherButton;
    default:
        return 0;
    }
}

// The three default-title markers share one value, so a single comparison covers them all; the
// standard title comes from the caller's row. The marker is not a real string and must not reach a
// CF call. Both paths return a string the caller releases.
CFStringRef buttonTitle(CFStringRef given, const char* standard) {
    if (given == kAlertDefaultOKText)
        return cfstr(standard);
    return CFStringCreateCopy(nullptr, given);
}

// What the responder sees (and an unscripted request's failure shows).
std::string describe(DialogRef d) {
    std::string t = "\"" + utf8(d->message) + "\"";
    if (d->explanation)
        t += " \"" + utf8(d->explanation) + "\"";
    for (int item = 1; item <= 3; ++item)
        if (d->buttons[item])
            t += " [" + utf8(d->buttons[item]->title) + "]";
    return t;
}

// Headless: the responder's answer presses its button (an unanswered one: the cancel button, else the
// default), queued so the caller's own loop carries it out.
void askResponder(DialogRef d) {
    if (d->asked || !hasResponder())
        return;
    d->asked = true;
    const std::string text = describe(d);
    SInt32 item = CarbonStandInAskModal(d->sheet ? "sheet" : "alert", text.c_str(), d);
    // The responder is handed the dialog and may have disposed it before returning.
    if (!isDialog(d))
        return;
    // The range is tested before the answer is used as an index. With no cancel button, cancelItem
    // is 0, slot 0 is empty and the default item is taken.
    if (item < 1 || item > 3 || !d->buttons[item])
        item = d->buttons[d->cancelItem] ? d->cancelItem : d->defaultItem;
    postPress(d->buttons[item]);
}

// Receives the four kinds of event registered in create. Events it declines return
// eventNotHandledErr so that other handlers still get them.
OSStatus dialogHandler(EventHandlerCallRef, EventRef e, void* data) {
    auto* d = static_cast<DialogRef>(data);
    if (!isDialog(d))
        return eventNotHandledErr;
    const UInt32 cls = GetEventClass(e), kind = GetEventKind(e);
    if (cls == kPressClass && kind == kPressKind) {
        ControlRef c = nullptr;
        GetEventParameter(e, kPressControl, typeControlRef, nullptr, sizeof c, nullptr, &c);
        press(c);
        return noErr;
    }
    if (cls == kEventClassWindow && kind == kEventWindowShown) {
        // Runs on showing, before an alert's modal loop has started, so the answer is only queued
        // here. The event itself is still passed on.
        askResponder(d);
        return eventNotHandledErr;
    }
    if (cls == kEventClassKeyboard) {
        char ch = 0;
        GetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &ch);
        // 13 is Return, 3 is Enter and 27 is Escape. Other keys, and Escape without a cancel
        // button, give item 0 and are declined below.
        const SInt16 item = (ch == 13 || ch == 3) ? d->defaultItem : ch == 27 ? d->cancelItem : 0;
        if (item < 1 || !d->buttons[item])
            return eventNotHandledErr;
        press(d->buttons[item]);
        return noErr;
    }
    if (cls != kEventClassCommand || kind != kEventCommandProcess)
        return eventNotHandledErr;
    HICommand cmd{};
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    const SInt16 item = itemOfCommand(cmd.commandID);
    if (!item || !d->buttons[item])
        return eventNotHandledErr;
    if (!d->sheet) {
        // Stored before the loop is told to stop, because RunStandardAlert reads it as soon as the
        // loop returns.
        d->itemHit = item;
        QuitAppModalLoopForWindow(d->window);
        return noErr;
    }
    Boolean posted = false;
    GetEventParameter(e, kPostedFromSheet, typeBoolean, nullptr, sizeof posted, nullptr, &posted);
    // A sheet's command passes here twice. The first time it lacks the mark, so a marked copy is
    // queued; the copy arrives after the click has unwound and goes on to close the sheet. Without
    // the mark it would be posted over and over.
    if (!posted) {
        // Disposing the sheet here would free the button whose click is still being dispatched.
        d->itemHit = item;
        EventRef again = nullptr;
        CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &again);
        SetEventParameter(again, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
        const Boolean yes = true;
        SetEventParameter(again, kPostedFromSheet, typeBoolean, sizeof yes, &yes);
        EventTargetRef t = GetWindowEventTarget(d->window);
        // Besides routing the copy, this lets flushPresses remove it if the sheet is disposed
        // first.
        SetEventParameter(again, kEventParamPostTarget, typeEventTargetRef, sizeof t, &t);
        PostEventToQueue(GetMainEventQueue(), again, kEventPriorityStandard);
        ReleaseEvent(again);
        return noErr;
    }
    // This disposes the dialog, so nothing after it may touch the record. The command is read from
    // the local copy.
    CloseStandardSheet(d, cmd.commandID);
    return noErr;
}

// Shared by alerts and sheets. It checks the input before allocating anything, sizes and fills the
// window, and registers the dialog last. The window is left hidden.
OSStatus create(AlertType type, CFStringRef message, CFStringRef explanation,
                const AlertStdCFStringAlertParamRec* given, bool sheet, EventTargetRef notify, DialogRef* out) {
    if (!out)
        return paramErr;
    *out = nullptr;
    AlertStdCFStringAlertParamRec p{};
    if (given)
        p = *given;
    else
        GetStandardAlertDefaultParams(&p, kStdCFStringAlertVersionOne);
    // A default-title marker is not null, so it counts as naming a button. Requiring at least one
    // button is what makes the choice of a default item below sound.
    if (!message || (!p.defaultText && !p.cancelText && !p.otherText))
        return paramErr;
    // The texts wrap over as many lines as they need; the window grows to hold them.
    const ControlFontStyleRec messageStyle{
        kControlUseFontMask | kControlUseFaceMask, kControlFontBigSystemFont, 0, 1 /* bold */, 0, 0, {}, {}};
    const int textWidth = kWidth - kTextLeft - 20;
    const int messageHeight = textHeight(message, &messageStyle, textWidth);
    const int explanationHeight = explanation ? textHeight(explanation, nullptr, textWidth) : 0;
    const int textBottom = 20 + messageHeight + (explanation ? kTextGap + explanationHeight : 0);
    // The taller of icon and text sets the height, then margins and the button row follow. A
    // 16-point message with a 26-point explanation ends at 20 + 16 + 8 + 26 = 70, less than the
    // icon's 84, so the window is 84 + 60 = 144 high.
    const int height = std::max(20 + kIconSide, textBottom) + 20 + kButtonHeight + 20;
    const Rect bounds = centred(kWidth, height);
    WindowRef w = nullptr;
    // For a sheet the movable flag has no effect.
    const WindowClass cls = sheet ? kSheetAlertWindowClass : p.movable ? kMovableAlertWindowClass : kAlertWindowClass;
    OSStatus s = CreateNewWindow(cls, kWindowCompositingAttribute | kWindowStandardHandlerAttribute, &bounds, &w);
    if (s != noErr)
        return s;
    SetWindowKind(w, kDialogWindowKind);
    auto* d = new OpaqueDialogPtr;
    d->window = w;
    d->sheet = sheet;
    d->type = type;
    // Copied so the dialog does not depend on the caller's strings; DisposeDialog releases the
    // copies.
    d->message = CFStringCreateCopy(nullptr, message);
    d->explanation = explanation ? CFStringCreateCopy(nullptr, explanation) : nullptr;
    d->notify = notify;

    ControlRef icon = nullptr;
    const Rect iconRect{20, 20, 20 + kIconSide, 20 + kIconSide};
    CreateUserPaneControl(w, &iconRect, 0, &icon);
    const ControlID iconID{kCarbonStandInAlertSignature, kCarbonStandInAlertIconID};
    SetControlID(icon, &iconID);
    static const EventTypeSpec drawSpec{kEventClassControl, kEventControlDraw};
    InstallEventHandler(GetControlEventTarget(icon), &drawIcon, 1, &drawSpec, reinterpret_cast<void*>(intptr_t(type)),
                        nullptr);
    ControlRef messageText = addText(w, Rect{20, kTextLeft, SInt16(20 + messageHeight), SInt16(kWidth - 20)}, message,
                                     kCarbonStandInAlertSignature, kCarbonStandInAlertMessageID);
    // The same style was used to measure the message, so the drawn lines fit the height reserved
    // for them.
    SetControlFontStyle(messageText, &messageStyle);
    if (explanation)
        addText(w, Rect{SInt16(20 + messageHeight + kTextGap), kTextLeft, SInt16(textBottom), SInt16(kWidth - 20)},
                explanation, kCarbonStandInAlertSignature, kCarbonStandInAlertExplanationID);
    // OK at the right, Cancel to its left, the third button at the left.
    const SInt16 top = SInt16(height - 20 - kButtonHeight), bottom = SInt16(height - 20);
    // With 90-point buttons the left edges are 310 for OK, 210 for Cancel and 100 for the third,
    // leaving 10 points between neighbours. A row without text creates no button and leaves its
    // slot null.
    const struct {
        SInt16 item;
        CFStringRef text;
        const char* standard;
        UInt32 command;
        SInt16 left;
    } rows[] = {
        {kAlertStdAlertOKButton, p.defaultText, "OK", kHICommandOK, SInt16(kWidth - 20 - kButtonWidth)},
        {kAlertStdAlertCancelButton, p.cancelText, "Cancel", kHICommandCancel, SInt16(kWidth - 30 - 2 * kButtonWidth)},
        {kAlertStdAlertOtherButton, p.otherText, "Don't Save", kHICommandOther, 100}};
    for (const auto& r : rows) {
        if (!r.text)
            continue;
        CFStringRef title = buttonTitle(r.text, r.standard);
        d->buttons[r.item] = addButton(w, Rect{top, r.left, bottom, SInt16(r.left + kButtonWidth)}, title,
                                       kCarbonStandInAlertSignature, r.item, r.command);
        CFRelease(title);
    }
    // A requested default that is out of range or has no button falls back to the first existing
    // item. Asking for 2 with only OK and the third button present gives 1.
    d->defaultItem = (p.defaultButton >= 1 && p.defaultButton <= 3 && d->buttons[p.defaultButton])
                         ? p.defaultButton
                         : SInt16(d->buttons[1]   ? 1
                                  : d->buttons[2] ? 2
                                                  : 3);
    // Unlike the default, a missing cancel button gets no substitute, so Escape then does nothing
    // here.
    d->cancelItem = (p.cancelButton >= 1 && p.cancelButton <= 3 && d->buttons[p.cancelButton]) ? p.cancelButton : 0;
    const Boolean yes = true;
    SetControlData(d->buttons[d->defaultItem], 0, kControlPushButtonDefaultTag, sizeof yes, &yes);
    if (d->cancelItem)
        SetControlData(d->buttons[d->cancelItem], 0, kControlPushButtonCancelTag, sizeof yes, &yes);

    static const EventTypeSpec events[] = {{kPressClass, kPressKind},
                                           {kEventClassWindow, kEventWindowShown},
                                           {kEventClassKeyboard, kEventRawKeyDown},
                                           {kEventClassCommand, kEventCommandProcess}};
    // The count must match the events array. The handler declines events until the dialog is in
    // the registry, which happens on the next line.
    InstallEventHandler(GetWindowEventTarget(w), &dialogHandler, 4, events, d, nullptr);
    dialogs().insert(d);
    ++liveDialogs;
    *out = d;
    return noErr;
}

} // namespace

extern "C" {

OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamPtr p, UInt32 version) {
    if (!p || version != kStdCFStringAlertVersionOne)
        return paramErr;
    *p = AlertStdCFStringAlertParamRec{};
    p->version = kStdCFStringAlertVersionOne;
    // A marker rather than a string; buttonTitle turns it into "OK". The cancel and third texts
    // stay null from the clearing above, so those buttons are not made.
    p->defaultText = kAlertDefaultOKText;
    p->defaultButton = kAlertStdAlertOKButton;
    p->position = kWindowDefaultPosition;
    return noErr;
}

OSStatus CreateStandardAlert(AlertType type, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert) {
    return create(type, error, explanation, param, false, nullptr, outAlert);
}

// Showing the window may queue a responder's press, and the modal loop then carries it out. On
// success the dialog is disposed, so the caller must not use it again.
OSStatus RunStandardAlert(DialogRef d, ModalFilterUPP, DialogItemIndex* outItemHit) {
    if (!isDialog(d) || d->sheet)
        return paramErr;
    // Stays 0 if the loop ends without a button having been pressed.
    d->itemHit = 0;
    ShowWindow(d->window);
    RunAppModalLoopForWindow(d->window);
    // Handlers run inside the loop may dispose the alert. In that case there is no item to report
    // and the output is left untouched.
    if (!isDialog(d))
        return paramErr;
    if (outItemHit)
        *outItemHit = d->itemHit;
    DisposeDialog(d);
    return noErr;
}

OSStatus CreateStandardSheet(AlertType type, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, EventTargetRef notifyTarget,
                             DialogRef* outSheet) {
    return create(type, error, explanation, param, true, notifyTarget, outSheet);
}

// The target is notified while the sheet still exists, so it can still look the dialog up. A
// command of 0 closes without notifying.
OSStatus CloseStandardSheet(DialogRef d, UInt32 command) {
    if (!isDialog(d) || !d->sheet)
        return paramErr;
    if (command && d->notify) {
        HICommand cmd{};
        cmd.commandID = command;
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &e);
        SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
        SendEventToEventTarget(e, d->notify);
        ReleaseEvent(e);
    }
    // The notified target may have closed the sheet itself, which counts as success.
    if (!isDialog(d))
        return noErr;
    // A sheet that is not attached to a parent has nothing to hide and is disposed directly.
    if (d->window->sheetParent)
        HideSheetWindow(d->window);
    DisposeDialog(d);
    return noErr;
}

WindowRef GetDialogWindow(DialogRef d) {
    return isDialog(d) ? d->window : nullptr;
}

DialogRef GetDialogFromWindow(WindowRef w) {
    return dialogOfWindow(w);
}

// An unknown or already disposed dialog is ignored.
void DisposeDialog(DialogRef d) {
    if (!isDialog(d))
        return;
    // Removed first, so events sent while the window is torn down are declined by dialogHandler
    // and a nested call returns at once.
    dialogs().erase(d);
    // Queued events for this window would otherwise outlive it. This has to come before
    // DisposeWindow.
    flushPresses(d->window);
    DisposeWindow(d->window);
    CFRelease(d->message);
    if (d->explanation)
        CFRelease(d->explanation);
    delete d;
    --liveDialogs;
}

// Copies the dialog's current state without retaining the strings, so they last no longer than the
// dialog.
Boolean CarbonStandInGetAlertInfo(DialogRef d, CarbonStandInAlertInfo* out) {
    if (!isDialog(d) || !out)
        return false;
    out->sheet = d->sheet;
    out->type = d->type;
    out->message = d->message;
    out->explanation = d->explanation;
    out->parent = d->window->sheetParent;
    out->itemHit = d->itemHit;
    return true;
}

// Returns to 0 once every created dialog has been disposed, which makes a leaked one visible.
long CarbonStandInLiveDialogCount(void) {
    return liveDialogs;
}

} // extern "C"
