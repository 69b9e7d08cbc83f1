// The user interface page: exposure alarms with their colours and thresholds, the detail rectangle;
// and the colour swatches every colour button of the sheet shows.

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CPrefsWindow.h"
#include "platform/carbon/ColorPicker.h"

#include <algorithm>

namespace {
enum : SInt32 {
    kOverAlarm = 301, kOverColour = 302, kOverArrows = 303, kOverText = 304,
    kUnderAlarm = 311, kUnderColour = 312, kUnderArrows = 313, kUnderText = 314,
    kDetailColour = 322, kDetailOpaque = 323
};
}  // namespace

// Swaps the picture on one colour button. The handle comes in by reference, so the caller's field
// holds the new picture afterwards and the next call can free it; a null handle just skips the
// freeing.
void CPrefsWindow::SetSwatch(PicHandle& picture, SInt32 button, const RGBColor& colour) {
    if (picture)
        KillPicture(picture);
    picture = MakeButtonPicture(colour);
    SetButtonPictureHandle(window, button, picture);
}

// The picker opens on the stored colour; a confirmed colour is stored at once.
void CPrefsWindow::ColourPick(CPrefsVal_RGBColor& value, PicHandle& picture, SInt32 button) {
    const RGBColor in = value.GetValue();
    RGBColor out = in;
    const unsigned char noPrompt[1] = {0};
    // Neither the preference nor the swatch is touched before this test, so leaving the picker
    // without confirming changes nothing.
    if (!PickColor(Point{-1, -1}, noPrompt, &in, &out))
        return;
    value.SetValue(out);
    SetSwatch(picture, button, out);
}

// Fills the page from the stored preferences and does nothing without a window or the preferences
// group.
void CPrefsWindow::UI_PrefsToWindow() {
    CUIPrefs* ui = prefs_ ? prefs_->GetUIPrefs() : nullptr;
    if (!ui || !window)
        return;
    MySetControlValue(window, kOverAlarm, ui->overExposureAlarm.value ? 1 : 0);
    MySetControlValue(window, kUnderAlarm, ui->underExposureAlarm.value ? 1 : 0);
    SetSwatch(overexposurePicture_, kOverColour, ui->overExposureColor.GetValue());
    SetSwatch(underexposurePicture_, kUnderColour, ui->underExposureColor.GetValue());
    SetSwatch(detailRectPicture_, kDetailColour, ui->detailRectColor.GetValue());
    // The arrows control carries the threshold itself, not a step. The action procedures read it
    // back as the old value, so it has to be loaded together with the text beside it.
    MySetControlValue(window, kOverArrows, SInt16(ui->overExposureThreshold.value));
    SetWindowItemTextFromNumber(window, kOverText, ui->overExposureThreshold.value);
    MySetControlValue(window, kUnderArrows, SInt16(ui->underExposureThreshold.value));
    SetWindowItemTextFromNumber(window, kUnderText, ui->underExposureThreshold.value);
    // The opaque choice is held as 1 for opaque and 2 for not opaque, unlike the 0 or 1 of the
    // alarm boxes; UI_PrefsFromWindow tests for 1 accordingly.
    MySetControlValue(window, kDetailOpaque, ui->detailRectOpaque.value ? 1 : 2);
}

// Reads back only the alarms and the opaque choice. Colours and thresholds are already in the
// preferences, written by ColourPick and the arrow actions at the moment they change.
void CPrefsWindow::UI_PrefsFromWindow() {
    CUIPrefs* ui = prefs_ ? prefs_->GetUIPrefs() : nullptr;
    if (!ui || !window)
        return;
    ui->overExposureAlarm.value = MyGetControlValue(window, kOverAlarm) != 0;
    ui->underExposureAlarm.value = MyGetControlValue(window, kUnderAlarm) != 0;
    ui->detailRectOpaque.value = MyGetControlValue(window, kDetailOpaque) == 1;
}

void CPrefsWindow::UI_OverexposureGetColorValue() {
    if (CUIPrefs* ui = prefs_ ? prefs_->GetUIPrefs() : nullptr)
        ColourPick(ui->overExposureColor, overexposurePicture_, kOverColour);
}

void CPrefsWindow::UI_UnderexposureGetColorValue() {
    if (CUIPrefs* ui = prefs_ ? prefs_->GetUIPrefs() : nullptr)
        ColourPick(ui->underExposureColor, underexposurePicture_, kUnderColour);
}

void CPrefsWindow::UI_DetailRectGetColorValue() {
    if (CUIPrefs* ui = prefs_ ? prefs_->GetUIPrefs() : nullptr)
        ColourPick(ui->detailRectColor, detailRectPicture_, kDetailColour);
}

// The arrows keep under < over: each threshold moves only while it stays on its side of the other.
void CPrefsWindow::UI_ControlAction_Overexposure(ControlRef control, ControlPartCode part) {
    // An action procedure is static and receives just the control, so the window object has to be
    // found from it.
    CPrefsWindow* self = FromControl(control);
    CUIPrefs* ui = self && self->prefs_ ? self->prefs_->GetUIPrefs() : nullptr;
    if (!ui)
        return;
    const SInt32 old = GetControl32BitValue(control);
    SInt32 value = old;
    // Up is limited by the control's maximum, down by the other threshold. With under at 10, over
    // goes from 12 to 11, but not to 10, because 10 > 10 fails.
    if (part == kControlUpButtonPart)
        value = std::min(old + 1, GetControl32BitMaximum(control));
    else if (part == kControlDownButtonPart && old - 1 > ui->underExposureThreshold.value)
        value = old - 1;
    // A click at a limit, or in another part of the control, ends here without redrawing or
    // storing.
    if (value == old)
        return;
    // Control, text and preference change together; the next click starts from the control's
    // value, while the other threshold's check reads the preference.
    SetControl32BitValue(control, value);
    SetWindowItemTextFromNumber(self->window, kOverText, value);
    ui->overExposureThreshold.value = value;
}

void CPrefsWindow::UI_ControlAction_Underexposure(ControlRef control, ControlPartCode part) {
    CPrefsWindow* self = FromControl(control);
    CUIPrefs* ui = self && self->prefs_ ? self->prefs_->GetUIPrefs() : nullptr;
    if (!ui)
        return;
    const SInt32 old = GetControl32BitValue(control);
    SInt32 value = old;
    // The mirror of the over case: with over at 12, under may rise from 10 to 11 but not to 12.
    // Downwards only the control's minimum stops it.
    if (part == kControlUpButtonPart && old + 1 < ui->overExposureThreshold.value)
        value = old + 1;
    else if (part == kControlDownButtonPart)
        value = std::max(old - 1, GetControl32BitMinimum(control));
    if (value == old)
        return;
    SetControl32BitValue(control, value);
    SetWindowItemTextFromNumber(self->window, kUnderText, value);
    ui->underExposureThreshold.value = value;
}
