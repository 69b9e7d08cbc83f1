/*
 * Builds the updater's dialog and carries out the screen changes that callers request by message.
 * A setter posts a code with one value; OnMessage picks it up on the dialog thread and change()
 * applies it to the control. A range has two bounds, which do not fit in that value, so they
 * travel through atomics that change() reads later. The Next button, the wait timer and the two
 * notice messages are passed on to the screen controller, which has to be set before the dialog
 * initialises if it is to hear that the window is ready.
 */
#include "updater/gui/GUIDlg.h"

#include "updater/gui/GUICtrl.h"

#include <cstdlib>
#include <cstring>

using mfc::ControlKind;

void GUIDlg::registerTemplate() {
    mfc::RegisterDialogTemplate({kTemplateId, 320, 162, "Orvanta updater", "MS Shell Dlg", 8,
                                 {{kMainText, ControlKind::Static, 23, 18, 247, 49, "Statisch", false, true},
                                  {kLabel, ControlKind::Static, 27, 80, 127, 8, "Statisch", false, true},
                                  {kOverallBar, ControlKind::Progress, 26, 92, 263, 14, nullptr, false, true},
                                  {kStepBar, ControlKind::Progress, 27, 117, 262, 14, nullptr, false, true},
                                  {kCancel, ControlKind::PushButton, 135, 139, 50, 16, "Cancel", false, true},
                                  {kNext, ControlKind::DefaultPushButton, 196, 139, 50, 16, "Next", true, true}}});
}

namespace {
struct Registration {
    Registration() { GUIDlg::registerTemplate(); }
};
} // namespace

// The function-local static registers the template on the first call only, even if several threads
// get here at once.
static int registered() {
    static Registration once;
    return 0;
}

// The comma operator runs registered() before the base constructor starts, so the template is
// registered before CDialog receives its number.
GUIDlg::GUIDlg() : CDialog((registered(), kTemplateId)) {}

GUIDlg::~GUIDlg() = default;

// The bounds are stored before the post, so they are in place when code 4 is handled. If a second
// call stores new bounds before the first message is handled, both messages apply the newer ones.
BOOL GUIDlg::setOverallRange(int first, int last) {
    overallFirst_.store(first);
    overallLast_.store(last);
    // The cast selects the integer overload of post(); a plain 0 converts equally well to const
    // char* and would be ambiguous.
    return post(4, intptr_t(0));
}

BOOL GUIDlg::setStepRange(int first, int last) {
    stepFirst_.store(first);
    stepLast_.store(last);
    return post(5, intptr_t(0));
}

// Null becomes an empty caption. After a successful post the copy belongs to the message: change()
// frees it once used, or OnDropMessage does if it is dropped. After a failed post it is still
// owned here.
BOOL GUIDlg::setCaption(const char* text) {
    char* copy = strdup(text != nullptr ? text : "");
    if (copy == nullptr)
        return FALSE;
    const BOOL r = post(17, copy);
    if (!r)
        std::free(copy);
    return r;
}

bool GUIDlg::askVersions(const char* text) {
    return MessageBox(text, "Versions", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void GUIDlg::showVersions(const char* text) { MessageBox(text, "Versions", MB_OK | MB_ICONINFORMATION); }

BOOL GUIDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(icon_, TRUE);
    SetIcon(icon_, FALSE);
    GetDlgItem(kOverallBar)->ShowWindow(SW_HIDE);
    GetDlgItem(kStepBar)->ShowWindow(SW_HIDE);
    GetDlgItem(kLabel)->ShowWindow(SW_HIDE);
    overallBar_ = static_cast<mfc::CProgressCtrl*>(GetDlgItem(kOverallBar));
    stepBar_ = static_cast<mfc::CProgressCtrl*>(GetDlgItem(kStepBar));
    // This comes last because the bar pointers that change() uses must be set before the
    // controller starts work.
    if (controller_ != nullptr)
        controller_->GuiIsReady();
    return TRUE;
}

BOOL GUIDlg::OnCommand(int id) {
    if (id == kNext) {
        if (controller_ != nullptr)
            controller_->nextScreen();
        return TRUE;
    }
    return CDialog::OnCommand(id);
}

void GUIDlg::OnTimer(UINT_PTR id) {
    if (id == kBusyTimer) {
        const int pos = stepBar_->GetPos();
        // The position wraps after 100: 99 gives 100, then 100 gives 0, so one round takes 101
        // ticks.
        stepBar_->SetPos(pos < 100 ? pos + 1 : 0);
    } else if (id == kWaitTimer && controller_ != nullptr) {
        controller_->onWaitTick();
    }
}

bool GUIDlg::OnMessage(UINT message, WPARAM w, LPARAM l) {
    if (message == kMsgChange || message == kMsgChangeAlt) {
        change(int(w), l);
        return true;
    }
    if (message == kMsgNotice) {
        if (controller_ != nullptr)
            controller_->nextScreen();
        return true;
    }
    if (message == kMsgVersions) {
        if (controller_ != nullptr)
            controller_->onVersionsReady();
        return true;
    }
    return false;
}

// Code 17 alone carries a heap copy. The other text codes carry the caller's own pointer, which
// must not be freed here.
void GUIDlg::OnDropMessage(UINT message, WPARAM w, LPARAM l) {
    if ((message == kMsgChange || message == kMsgChangeAlt) && w == 17)
        std::free(reinterpret_cast<char*>(l));
}

// The code decides whether value is read as a number, a flag or a text pointer. Unknown codes are
// ignored.
void GUIDlg::change(int code, LPARAM value) {
    const bool on = value != 0;
    const char* text = reinterpret_cast<const char*>(value);
    switch (code) {
    case 0:
        overallBar_->SetPos(int32_t(value));
        break;
    case 1:
        stepBar_->SetPos(int32_t(value));
        break;
    case 2:
        overallBar_->ShowWindow(on ? SW_SHOW : SW_HIDE);
        break;
    case 3:
        stepBar_->ShowWindow(on ? SW_SHOW : SW_HIDE);
        break;
    case 4:
        overallBar_->SetRange32(overallFirst_.load(), overallLast_.load());
        overallBar_->SetStep(1);
        overallBar_->SetPos(0);
        break;
    case 5:
        stepBar_->SetRange32(stepFirst_.load(), stepLast_.load());
        stepBar_->SetStep(1);
        stepBar_->SetPos(0);
        break;
    case 6:
        if (on) {
            stepBar_->SetRange32(0, 100);
            stepBar_->SetStep(1);
            stepBar_->SetPos(0);
            busyTimer_ = SetTimer(kBusyTimer, 50);
        } else {
            // Stopping leaves the bar at its last position with the range 0 to 100; setStepRange()
            // resets both.
            KillTimer(kBusyTimer);
        }
        break;
    case 7:
        // Only the pointer was posted, so the caller's text must stay valid until this line has
        // run.
        GetDlgItem(kLabel)->SetWindowText(text);
        break;
    case 8:
        GetDlgItem(kLabel)->ShowWindow(on ? SW_SHOW : SW_HIDE);
        break;
    case 9:
        GetDlgItem(kMainText)->SetWindowText(text);
        break;
    case 10:
        GetDlgItem(kMainText)->ShowWindow(on ? SW_SHOW : SW_HIDE);
        break;
    case 11:
        GetDlgItem(kNext)->EnableWindow(on);
        break;
    case 12:
        GetDlgItem(kCancel)->EnableWindow(on);
        break;
    case 13:
        GetDlgItem(kNext)->ShowWindow(on ? SW_SHOW : SW_HIDE);
        break;
    case 14:
        GetDlgItem(kCancel)->ShowWindow(on ? SW_SHOW : SW_HIDE);
        break;
    case 15:
        GetDlgItem(kNext)->SetWindowText(text);
        break;
    case 16:
        GetDlgItem(kCancel)->SetWindowText(text);
        break;
    case 17:
        SetWindowText(text);
        std::free(const_cast<char*>(text));
        break;
    default:
        break;
    }
}
