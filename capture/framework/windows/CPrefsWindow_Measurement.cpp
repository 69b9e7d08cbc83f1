// The measurement page: line and text of the measurement graphics; the font comes from the font
// panel, which reports to the sheet only while it is shown.

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CPrefsWindow.h"
#include "platform/carbon/ATSUnicode.h"
#include "platform/carbon/FixMath.h"
#include "platform/carbon/FontPanel.h"

#include <algorithm>
#include <vector>

namespace {
enum : SInt32 {
    kFontPanel = 501, kLineColour = 502, kLineArrows = 503, kLineText = 504, kFontColour = 505, kFontText = 506,
    kSubArrows = 507, kSubText = 508, kShowFrame = 509, kShowLength = 510, kSaveGrey = 513
};

CMeasurementPrefs* measurementOf(CPrefsIF* prefs) { return prefs ? prefs->GetMeasurementPrefs() : nullptr; }

// The font's full name; null when the table has none.
CFStringRef copyFontName(ATSUFontID font) {
    // The first query passes no buffer and asks for the length alone, accepting a name from any
    // platform. A length of 0 counts as having no name.
    ByteCount length = 0;
    if (ATSUFindFontName(font, kFontFullName, kFontNoPlatformCode, kFontNoScriptCode, kFontNoLanguageCode, 0,
                         nullptr, &length, nullptr) != noErr ||
        length == 0)
        return nullptr;
    // The extra zero byte ends the text for CFStringCreateWithCString, which looks for a
    // terminator.
    std::vector<char> buffer(length + 1, 0);
    ByteCount got = 0;
    if (ATSUFindFontName(font, kFontFullName, kFontUnicodePlatform, kFontNoScriptCode, kFontNoLanguageCode, length,
                         buffer.data(), &got, nullptr) == noErr) {
        std::vector<UniChar> chars(length / 2);
        // The bytes are copied into real UniChar storage, because reading the char buffer through
        // a UniChar pointer would break the aliasing rules.
        std::copy_n(buffer.data(), chars.size() * 2, reinterpret_cast<char*>(chars.data()));
        return CFStringCreateWithCharacters(nullptr, chars.data(), CFIndex(chars.size()));
    }
    // Reached when the font has no Unicode name; the name found for any other platform is then
    // read as MacRoman.
    if (ATSUFindFontName(font, kFontFullName, kFontNoPlatformCode, kFontNoScriptCode, kFontNoLanguageCode, length,
                         buffer.data(), &got, nullptr) == noErr)
        return CFStringCreateWithCString(nullptr, buffer.data(), kCFStringEncodingMacRoman);
    return nullptr;
}

// Up 1 or down 1 within the arrows' range; the new value, or the old one when it cannot move.
SInt32 stepped(ControlRef arrows, ControlPartCode part) {
    // An unchanged result tells the callers that there is nothing to do. At a maximum of 10, up
    // gives min(11, 10) = 10, and parts other than the two arrows return the value as it stands.
    const SInt32 v = GetControl32BitValue(arrows);
    if (part == kControlUpButtonPart)
        return std::min(v + 1, GetControl32BitMaximum(arrows));
    if (part == kControlDownButtonPart)
        return std::max(v - 1, GetControl32BitMinimum(arrows));
    return v;
}
}  // namespace

// Shows the whole group. The arrows and the number beside them are both set from the same stored
// value, because the action methods later take the arrows' value as the current one.
void CPrefsWindow::Measurement_PrefsToWindow() {
    CMeasurementPrefs* m = measurementOf(prefs_);
    if (!m || !window)
        return;
    Measurement_SetFontString();
    SetSwatch(lineColorPicture_, kLineColour, m->lineColor.GetValue());
    SetSwatch(fontColorPicture_, kFontColour, m->fontColor.GetValue());
    MySetControlValue(window, kLineArrows, SInt16(m->lineWidth.value));
    SetWindowItemTextFromNumber(window, kLineText, m->lineWidth.value);
    MySetControlValue(window, kSubArrows, SInt16(m->subdivisons.value));
    SetWindowItemTextFromNumber(window, kSubText, m->subdivisons.value);
    MySetControlValue(window, kShowFrame, m->showFrame.value ? 1 : 0);
    MySetControlValue(window, kShowLength, m->showLength.value ? 1 : 0);
    MySetControlValue(window, kSaveGrey, m->saveGrayAsColor.value ? 1 : 0);
}

// Reads just the three checkboxes. Width, subdivisions, colours and font are written to the group
// at the moment they change, by the action methods and the font handler.
void CPrefsWindow::Measurement_PrefsFromWindow() {
    CMeasurementPrefs* m = measurementOf(prefs_);
    if (!m || !window)
        return;
    m->showFrame.value = MyGetControlValue(window, kShowFrame) != 0;
    m->showLength.value = MyGetControlValue(window, kShowLength) != 0;
    m->saveGrayAsColor.value = MyGetControlValue(window, kSaveGrey) != 0;
}

// Runs for clicks on the width arrows and updates the control, the number and the preference
// together so that the three cannot drift apart.
void CPrefsWindow::Measurement_ControlAction_LineSize(ControlRef control, ControlPartCode part) {
    CPrefsWindow* self = FromControl(control);
    CMeasurementPrefs* m = self ? measurementOf(self->prefs_) : nullptr;
    const SInt32 value = m ? stepped(control, part) : 0;
    // The test of m comes first, so the placeholder value 0 is never compared when there is no
    // group. At the end of the range the method stops here without redrawing.
    if (!m || value == GetControl32BitValue(control))
        return;
    SetControl32BitValue(control, value);
    SetWindowItemTextFromNumber(self->window, kLineText, value);
    m->lineWidth.value = value;
}

// Same scheme as the line width, applied to the subdivisions.
void CPrefsWindow::Measurement_ControlAction_Subdivisons(ControlRef control, ControlPartCode part) {
    CPrefsWindow* self = FromControl(control);
    CMeasurementPrefs* m = self ? measurementOf(self->prefs_) : nullptr;
    const SInt32 value = m ? stepped(control, part) : 0;
    if (!m || value == GetControl32BitValue(control))
        return;
    SetControl32BitValue(control, value);
    SetWindowItemTextFromNumber(self->window, kSubText, value);
    m->subdivisons.value = value;
}

// Passes the stored colour together with its swatch and control id, so the picker helper has both
// the value and the place that displays it.
void CPrefsWindow::Measurement_LineColorGetColorValue() {
    if (CMeasurementPrefs* m = measurementOf(prefs_))
        ColourPick(m->lineColor, lineColorPicture_, kLineColour);
}

void CPrefsWindow::Measurement_FontColorGetColorValue() {
    if (CMeasurementPrefs* m = measurementOf(prefs_))
        ColourPick(m->fontColor, fontColorPicture_, kFontColour);
}

// Copies in one direction and then redraws the swatch of the colour that changed; the font colour
// and its swatch stay as they are.
void CPrefsWindow::Measurement_LineColorUseFontColor() {
    if (CMeasurementPrefs* m = measurementOf(prefs_)) {
        m->lineColor.SetValue(m->fontColor.GetValue());
        SetSwatch(lineColorPicture_, kLineColour, m->lineColor.GetValue());
    }
}

void CPrefsWindow::Measurement_FontColorUseLineColor() {
    if (CMeasurementPrefs* m = measurementOf(prefs_)) {
        m->fontColor.SetValue(m->lineColor.GetValue());
        SetSwatch(fontColorPicture_, kFontColour, m->fontColor.GetValue());
    }
}

// Describes the stored font and size to the font panel through a temporary ATSUI style, and names
// the target for the panel's events. Without a group or a style the panel is left as it was.
void CPrefsWindow::SetFontPanelToMeasurementFont(EventTargetRef target) {
    CMeasurementPrefs* m = measurementOf(prefs_);
    ATSUStyle style = nullptr;
    if (!m || ATSUCreateStyle(&style) != noErr)
        return;
    ATSUFontID font = ATSUFontID(m->fontID.value);
    // Fixed keeps the whole number in its upper 16 bits, so a size of 12 becomes 12 x 65536 =
    // 786432.
    Fixed size = Fixed(m->fontSize.value) << 16;
    // One at a time: a font the table lacks must not cost the size.
    ATSUAttributeTag fontTag = kATSUFontTag, sizeTag = kATSUSizeTag;
    ByteCount fontSize = sizeof font, sizeSize = sizeof size;
    ATSUAttributeValuePtr fontValue = &font, sizeValue = &size;
    ATSUSetAttributes(style, 1, &fontTag, &fontSize, &fontValue);
    ATSUSetAttributes(style, 1, &sizeTag, &sizeSize, &sizeValue);
    SetFontInfoForSelection(kFontSelectionATSUIType, 1, &style, target);
    // The style was created for this one call and is disposed of here; the early return above
    // happens before a style exists.
    ATSUDisposeStyle(style);
}

// The selection and target are set before the panel appears, so that it opens on the measurement
// font. A panel that is already visible is left alone, as the call at the end toggles it and would
// hide it.
void CPrefsWindow::Measurement_ShowFontPanel() {
    if (FPIsFontPanelVisible())
        return;
    Measurement_StartFontWindow();
    FPShowHideFontPanel();
}

void CPrefsWindow::Measurement_StartFontWindow() {
    if (window)
        SetFontPanelToMeasurementFont(GetWindowEventTarget(window));
}

// Hands over the same font but a null target, in place of the window's target that
// Measurement_StartFontWindow sets.
void CPrefsWindow::Measurement_StopFontWindow() { SetFontPanelToMeasurementFont(nullptr); }

// Receives the user's choice from the font panel. Font and size are fetched separately, so an
// event that carries one of them leaves the other as stored.
OSStatus CPrefsWindow::Measurement_FontSelectionHandler(EventHandlerCallRef, EventRef event, void* data) {
    auto* self = static_cast<CPrefsWindow*>(data);
    if (!self)
        return eventNotHandledErr;
    CMeasurementPrefs* m = measurementOf(self->prefs_);
    // With another mode_ value the event counts as handled but changes nothing.
    if (self->mode_ != 5 || !m)
        return noErr;
    ATSUFontID font = 0;
    if (GetEventParameter(event, kEventParamATSUFontID, typeATSUFontID, nullptr, sizeof font, nullptr, &font) ==
        noErr)
        m->fontID.value = int32_t(font);
    Fixed size = 0;
    if (GetEventParameter(event, kEventParamATSUFontSize, typeATSUSize, nullptr, sizeof size, nullptr, &size) ==
        noErr)
        m->fontSize.value = Fix2Long(size);
    self->Measurement_SetFontString();
    return noErr;
}

// Writes name and size as one line, such as "Helvetica - 12". A font without a name still shows
// its size, as the empty string takes the place of the name.
void CPrefsWindow::Measurement_SetFontString() {
    CMeasurementPrefs* m = measurementOf(prefs_);
    if (!m || !window)
        return;
    CFStringRef name = copyFontName(ATSUFontID(m->fontID.value));
    CFStringRef text = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ - %d"), name ? name : CFSTR(""),
                                                int(m->fontSize.value));
    if (text) {
        SetWindowItemText(window, kFontText, text);
        CFRelease(text);
    }
    if (name)
        CFRelease(name);
}
