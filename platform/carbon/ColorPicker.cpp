/*
 * Shows a modal colour dialog and gives back the chosen RGB value. PickColor builds a window with
 * three number fields, then either hands a request record to the modal responder or runs the
 * window's modal loop, where pickerHandler reads the fields on OK and stores the answer. Both ways
 * fill the same record, and its answer is copied to the caller only when confirmed. The record
 * lives on PickColor's stack and the window's handler points at it, so the window has to be
 * disposed of before PickColor returns.
 */
#include "platform/carbon/ColorPicker.h"

#include "platform/carbon/DialogsInternal.h"
#include "platform/carbon/ToolboxInternal.h"

#include <cstdlib>
#include <string>

struct CarbonStandInColorRequest {
    RGBColor input{};
    RGBColor answer{};
    bool answered = false;
    bool confirmed = false;
    WindowRef window = nullptr;
};

namespace {

using namespace carbon::dialogs;

constexpr int kPickerWidth = 320, kPickerHeight = 170;

// Takes one to five decimal digits and nothing else, so a sign, a space or an empty or missing
// field fails. The length limit keeps the number at 99999 or less before the range test: "65535"
// passes, "70000" does not. out is written only on success.
bool readComponent(WindowRef w, SInt32 id, UInt16* out) {
    ControlRef c = nullptr;
    const ControlID cid{kCarbonStandInColorSignature, id};
    GetControlByID(w, &cid, &c);
    const std::string t = c ? utf8(c->text) : std::string();
    if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long v = std::strtol(t.c_str(), nullptr, 10);
    if (v > 65535)
        return false;
    *out = UInt16(v);
    return true;
}

OSStatus pickerHandler(EventHandlerCallRef, EventRef e, void* data) {
    auto* r = static_cast<CarbonStandInColorRequest*>(data);
    HICommand cmd{};
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    if (cmd.commandID == kHICommandCancel) {
        r->confirmed = false;
        QuitAppModalLoopForWindow(r->window);
        return noErr;
    }
    if (cmd.commandID != kHICommandOK)
        return eventNotHandledErr;
    RGBColor c{};
    // The values go to a local first, so one bad field leaves the answer untouched. The beep is
    // followed by noErr without quitting the loop, which keeps the window open for a correction.
    if (!readComponent(r->window, kCarbonStandInColorRedID, &c.red) ||
        !readComponent(r->window, kCarbonStandInColorGreenID, &c.green) ||
        !readComponent(r->window, kCarbonStandInColorBlueID, &c.blue)) {
        SysBeep(1);
        return noErr;
    }
    r->answer = c;
    r->confirmed = true;
    QuitAppModalLoopForWindow(r->window);
    return noErr;
}

void addComponent(WindowRef w, int row, const char* label, UInt16 value, SInt32 id) {
    const SInt16 top = SInt16(50 + row * 28);
    CFStringRef l = cfstr(label), v = cfstr(std::to_string(value).c_str());
    // The label's ID is the field's plus 10 (12 for the red field, 2), clear of the picker's own
    // IDs 1 to 6 under the same signature. Row 2 has its top at 50 + 2 * 28 = 106.
    addText(w, Rect{top, 20, SInt16(top + 18), 80}, l, kCarbonStandInColorSignature, 10 + id);
    addEdit(w, Rect{top, 90, SInt16(top + 20), 170}, v, kCarbonStandInColorSignature, id);
    CFRelease(l);
    CFRelease(v);
}

} // namespace

extern "C" {

RGBColor CarbonStandInColorRequestInput(const CarbonStandInColorRequest* r) {
    return r ? r->input : RGBColor{};
}

void CarbonStandInAnswerColor(CarbonStandInColorRequest* r, RGBColor c) {
    if (!r)
        return;
    r->answer = c;
    r->answered = true;
}

Boolean PickColor(Point, ConstStr255Param prompt, const RGBColor* in, RGBColor* out) {
    if (!out)
        return false;
    CarbonStandInColorRequest r;
    if (in)
        r.input = *in;
    // A Pascal string: the first byte is the length and the text follows it without a terminator.
    const std::string promptText = prompt ? std::string(reinterpret_cast<const char*>(prompt + 1), prompt[0]) : "";
    const Rect bounds = centred(kPickerWidth, kPickerHeight);
    CreateNewWindow(kMovableModalWindowClass, kWindowCompositingAttribute | kWindowStandardHandlerAttribute, &bounds,
                    &r.window);
    CFStringRef title = cfstr("Colors");
    SetWindowTitleWithCFString(r.window, title);
    CFRelease(title);
    CFStringRef p = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(promptText.data()),
                                            CFIndex(promptText.size()), kCFStringEncodingMacRoman, false);
    addText(r.window, Rect{16, 20, 36, SInt16(kPickerWidth - 20)}, p, kCarbonStandInColorSignature,
            kCarbonStandInColorPromptID);
    CFRelease(p);
    addComponent(r.window, 0, "Red", r.input.red, kCarbonStandInColorRedID);
    addComponent(r.window, 1, "Green", r.input.green, kCarbonStandInColorGreenID);
    addComponent(r.window, 2, "Blue", r.input.blue, kCarbonStandInColorBlueID);
    CFStringRef cancel = cfstr("Cancel"), ok = cfstr("OK");
    const SInt16 top = SInt16(kPickerHeight - 36), bottom = SInt16(kPickerHeight - 16);
    addButton(r.window, Rect{top, SInt16(kPickerWidth - 200), bottom, SInt16(kPickerWidth - 110)}, cancel,
              kCarbonStandInColorSignature, kCarbonStandInColorCancelID, kHICommandCancel);
    addButton(r.window, Rect{top, SInt16(kPickerWidth - 100), bottom, SInt16(kPickerWidth - 20)}, ok, kCarbonStandInColorSignature,
              kCarbonStandInColorOKID, kHICommandOK);
    CFRelease(cancel);
    CFRelease(ok);
    static const EventTypeSpec events[] = {{kEventClassCommand, kEventCommandProcess}};
    InstallEventHandler(GetWindowEventTarget(r.window), &pickerHandler, 1, events, &r, nullptr);
    ShowWindow(r.window);
    if (hasResponder()) {
        const std::string text = "prompt \"" + promptText + "\" colour " + std::to_string(r.input.red) + " " +
                                 std::to_string(r.input.green) + " " + std::to_string(r.input.blue);
        // A nonzero reply alone does not confirm: if CarbonStandInAnswerColor was never called
        // there is no colour to return, and the pick counts as cancelled.
        r.confirmed = CarbonStandInAskModal("color-picker", text.c_str(), &r) != 0 && r.answered;
    } else {
        RunAppModalLoopForWindow(r.window);
    }
    flushPresses(r.window);
    DisposeWindow(r.window);
    if (r.confirmed)
        *out = r.answer;
    return r.confirmed;
}

} // extern "C"
