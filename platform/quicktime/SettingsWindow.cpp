// The settings dialogs on screen: a small movable modal window of number and code fields, a check box for
// interlacing, Cancel and OK. OK with a value the component does not take beeps and keeps the window.

#include <cstdlib>
#include <string>

#include "platform/carbon/Controls.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Appearance.h"
#include "platform/quicktime/QuickTimeInternal.h"

namespace {

// Label and field columns follow from these: a label runs from x 16 to 126, its field from 24 +
// 110 = 134 to 300 - 16 = 284.
constexpr int kWidth = 300, kRow = 30, kLabelWidth = 110;

CFStringRef cf(const std::string& s) {
    return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
}

// The string handed back by GetControlData belongs to the caller, hence the release. A missing
// control or a failed read gives an empty string, which number() and code() both refuse.
std::string text(ControlRef c) {
    CFStringRef s = nullptr;
    if (!c || GetControlData(c, 0, kControlEditTextCFStringTag, sizeof s, &s, nullptr) != noErr || !s)
        return {};
    char buf[64] = {};
    CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
    CFRelease(s);
    return buf;
}

// Takes the highest byte first and drops trailing blanks, so 0x6C7A7720 shows as "lzw"; code()
// puts the blank back when the field is read.
std::string codeText(OSType t) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char(t >> (24 - 8 * i));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// A whole decimal number of at most seven digits.
bool number(const std::string& t, long* out) {
    // With signs and blanks ruled out and seven digits at most, the value lies in 0 to 9999999, so
    // strtol cannot overflow a long.
    if (t.empty() || t.size() > 7 || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::strtol(t.c_str(), nullptr, 10);
    return true;
}

// One to four printable characters, padded with spaces.
bool code(const std::string& t, OSType* out) {
    if (t.empty() || t.size() > 4)
        return false;
    OSType v = 0;
    // Runs four times whatever the length, so "png" becomes 0x706E6720 with a blank in the low
    // byte.
    for (size_t i = 0; i < 4; ++i) {
        const unsigned char ch = i < t.size() ? static_cast<unsigned char>(t[i]) : ' ';
        if (ch < 0x20 || ch > 0x7E)
            return false;
        v = (v << 8) | ch;
    }
    *out = v;
    return true;
}

// Ties the event handler to the caller's data. It lives on the stack of runSettingsWindow and
// borrows both pointers, so it must outlast the modal loop.
struct Form {
    const qt::SettingsRules* rules = nullptr;
    qt::Settings* edited = nullptr;
    WindowRef window = nullptr;
    bool confirmed = false;

    // Gives null when the window holds no control with that id; text() accepts that.
    ControlRef control(SInt32 id) const {
        const ControlID cid{kQTStandInSettingsSignature, id};
        ControlRef c = nullptr;
        GetControlByID(window, &cid, &c);
        return c;
    }
    // Writes into s field by field and can fail halfway, so callers pass a copy. Settings without
    // a field in the window keep the value they came with.
    bool read(qt::Settings* s) const {
        if (!number(text(control(kQTStandInSettingsDepthID)), &s->depth))
            return false;
        if (rules->quality && !number(text(control(kQTStandInSettingsQualityID)), &s->quality))
            return false;
        if (!rules->compressions.empty() && !code(text(control(kQTStandInSettingsCompressionID)), &s->compression))
            return false;
        if (rules->interlace)
            s->interlace = GetControl32BitValue(control(kQTStandInSettingsInterlaceID)) ? 1 : 0;
        // The parsers check just the form of the text; whether the component takes the numbers is
        // decided here.
        return qt::valid(*rules, *s);
    }
};

// Receives the commands of both buttons. The command is zeroed first, so an event without one
// falls through as not handled.
OSStatus formHandler(EventHandlerCallRef, EventRef e, void* data) {
    auto* f = static_cast<Form*>(data);
    HICommand cmd{};
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    if (cmd.commandID == kHICommandCancel) {
        QuitAppModalLoopForWindow(f->window);
        return noErr;
    }
    if (cmd.commandID != kHICommandOK)
        return eventNotHandledErr;
    // A refused entry spoils just this copy, and since the loop is not quit the window stays up
    // with what was typed.
    qt::Settings s = *f->edited;
    if (!f->read(&s)) {
        SysBeep(1);
        return noErr;
    }
    *f->edited = s;
    // The one place that sets the flag, so a loop ended in another way counts as cancelled.
    f->confirmed = true;
    QuitAppModalLoopForWindow(f->window);
    return noErr;
}

// Row 0 starts at y 16 and row 2 at 16 + 2 * 30 = 76. The second create call overwrites c, so the
// id lands on the edit field and not on the label.
void addField(WindowRef w, int row, const char* label, const std::string& value, SInt32 id) {
    const SInt16 top = SInt16(16 + row * kRow);
    ControlRef c = nullptr;
    const Rect lr{top, 16, SInt16(top + 18), SInt16(16 + kLabelWidth)};
    CFStringRef l = cf(label), v = cf(value);
    CreateStaticTextControl(w, &lr, l, nullptr, &c);
    const Rect er{top, SInt16(24 + kLabelWidth), SInt16(top + 20), SInt16(kWidth - 16)};
    CreateEditUnicodeTextControl(w, &er, v, false, nullptr, &c);
    const ControlID cid{kQTStandInSettingsSignature, id};
    SetControlID(c, &cid);
    CFRelease(l);
    CFRelease(v);
}

void addButton(WindowRef w, const Rect& r, const char* title, SInt32 id, UInt32 command) {
    ControlRef c = nullptr;
    CFStringRef t = cf(title);
    CreatePushButtonControl(w, &r, t, &c);
    CFRelease(t);
    const ControlID cid{kQTStandInSettingsSignature, id};
    SetControlID(c, &cid);
    // The command is what links a click to formHandler, which looks at command ids and not at
    // control ids.
    SetControlCommandID(c, command);
}

} // namespace

namespace qt {

// Blocks until the dialog ends. True means OK was accepted and edited holds the new values; on
// false edited is unchanged.
bool runSettingsWindow(const std::string& title, const SettingsRules& rules, Settings& edited) {
    Form f;
    f.rules = &rules;
    f.edited = &edited;
    // Must count the same conditions as the fields added below. Depth plus one optional field
    // gives 2 rows and a height of 16 + 60 + 48 = 124.
    int rows = 1 + int(rules.quality) + int(!rules.compressions.empty()) + int(rules.interlace);
    const int height = 16 + rows * kRow + 48;
    Rect screen{};
    GetAvailableWindowPositioningBounds(nullptr, &screen);
    const SInt16 left = SInt16((screen.left + screen.right - kWidth) / 2), top = SInt16(screen.top + 80);
    const Rect bounds{top, left, SInt16(top + height), SInt16(left + kWidth)};
    // The caller sees a window that cannot be made as a cancelled dialog.
    if (CreateNewWindow(kMovableModalWindowClass, kWindowCompositingAttribute | kWindowStandardHandlerAttribute,
                        &bounds, &f.window) != noErr)
        return false;
    CFStringRef t = cf(title);
    SetWindowTitleWithCFString(f.window, t);
    CFRelease(t);
    int row = 0;
    addField(f.window, row++, "Depth", std::to_string(edited.depth), kQTStandInSettingsDepthID);
    if (rules.quality)
        addField(f.window, row++, "Quality", std::to_string(edited.quality), kQTStandInSettingsQualityID);
    // Form::read tests the same rules, so it looks just for fields that were added.
    if (!rules.compressions.empty())
        addField(f.window, row++, "Compression", codeText(edited.compression), kQTStandInSettingsCompressionID);
    if (rules.interlace) {
        const SInt16 y = SInt16(16 + row * kRow);
        const Rect r{y, SInt16(24 + kLabelWidth), SInt16(y + 18), SInt16(kWidth - 16)};
        ControlRef c = nullptr;
        CFStringRef l = cf("Interlaced");
        CreateCheckBoxControl(f.window, &r, l, edited.interlace ? 1 : 0, true, &c);
        CFRelease(l);
        const ControlID cid{kQTStandInSettingsSignature, kQTStandInSettingsInterlaceID};
        SetControlID(c, &cid);
    }
    const SInt16 by = SInt16(height - 36), bb = SInt16(height - 16);
    addButton(f.window, Rect{by, SInt16(kWidth - 196), bb, SInt16(kWidth - 106)}, "Cancel",
              kQTStandInSettingsCancelID, kHICommandCancel);
    addButton(f.window, Rect{by, SInt16(kWidth - 96), bb, SInt16(kWidth - 16)}, "OK", kQTStandInSettingsOKID,
              kHICommandOK);
    static const EventTypeSpec events[] = {{kEventClassCommand, kEventCommandProcess}};
    // The handler keeps a pointer to the local f. Disposing of the window also removes the
    // handler, so this ends before f does.
    InstallEventHandler(GetWindowEventTarget(f.window), &formHandler, 1, events, &f, nullptr);
    ShowWindow(f.window);
    RunAppModalLoopForWindow(f.window);
    DisposeWindow(f.window);
    return f.confirmed;
}

} // namespace qt
