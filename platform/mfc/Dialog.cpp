/*
 * Keeps dialogs and their controls as plain state in memory and runs a modal message loop over it.
 * A CDialog copies its controls from a template, and CWnd handles forward to it by control id.
 * Other threads reach a dialog by posting messages or changing controls under its mutex_, and
 * DoModal takes queued messages first, then due timers, and dispatches them with that lock
 * released. Templates, the message box log and responder, the manual clock and the set of live
 * dialogs are shared by the process under globalsMutex. Where both locks are held, mutex_ is taken
 * first.
 */
#include "platform/mfc/afxwin.h"

#include "platform/mfc/Screen.h"
#include "platform/mfc/ScreenInternal.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <set>

namespace mfc {

namespace {

std::mutex globalsMutex;
std::map<int, DialogTemplate> templates;    // guarded by globalsMutex
MessageBoxResponder responder;              // guarded by globalsMutex
std::vector<MessageBoxRecord> boxes;        // guarded by globalsMutex
bool manualClock = false;                   // guarded by globalsMutex
uint64_t manualNow = 0;                     // guarded by globalsMutex
std::set<CDialog*> liveDialogs;             // guarded by globalsMutex
CWinApp* theApp = nullptr;

} // namespace

void RegisterDialogTemplate(const DialogTemplate& t) {
    std::lock_guard lock(globalsMutex);
    // The copy keeps the template's text pointers, not the characters, so those strings must
    // outlive the registration.
    templates[t.id] = t;
}

// The pointer stays good after the lock is gone because map nodes do not move and nothing here
// erases them. Registering the same id again rewrites the template it points to.
const DialogTemplate* FindDialogTemplate(int id) {
    std::lock_guard lock(globalsMutex);
    auto it = templates.find(id);
    return it == templates.end() ? nullptr : &it->second;
}

// Also empties the log, so the records that follow belong to the new responder.
void SetMessageBoxResponder(MessageBoxResponder r) {
    std::lock_guard lock(globalsMutex);
    responder = std::move(r);
    boxes.clear();
}

std::vector<MessageBoxRecord> MessageBoxLog() {
    std::lock_guard lock(globalsMutex);
    return boxes;
}

// Restarts the manual clock at 0 either way. Timers store absolute due times, so those set before
// a switch keep values from the other clock; switch first, then set timers.
void SetManualTimerClock(bool manual) {
    std::lock_guard lock(globalsMutex);
    manualClock = manual;
    manualNow = 0;
}

uint64_t TimerClockNow() {
    std::lock_guard lock(globalsMutex);
    return manualClock ? manualNow : uint64_t(GetTickCount());
}

// Wakes the loops so that timers now due are noticed at once. Holding globalsMutex keeps each
// dialog alive meanwhile, since the destructor must take it to leave the set.
void AdvanceTimerClock(uint32_t ms) {
    std::lock_guard lock(globalsMutex);
    manualNow += ms;
    for (CDialog* d : liveDialogs)
        d->wake_.notify_all();
}

// ---------------------------------------------------------------- message boxes on the screen

namespace {

// The box's layout in dialog units: the text, then a row of buttons at the bottom right.
constexpr int kBoxMargin = 10, kBoxTextWidth = 216, kBoxButtonW = 50, kBoxButtonH = 14, kBoxGap = 6,
              kBoxBottom = 8, kBoxTextId = 100;

// The low four bits of the type select the buttons. A style other than MB_YESNO gets OK alone.
std::vector<int> boxButtons(UINT type) {
    return (type & 0xF) == MB_YESNO ? std::vector<int>{IDYES, IDNO} : std::vector<int>{IDOK};
}

// Left edge of button `index` of `count` in a box `cx` units wide.
int boxButtonX(int cx, size_t index, size_t count) {
    // For a box 236 units wide with two buttons, the first starts at 236 - 10 - 100 - 6 = 120 and
    // the second at 236 - 10 - 50 = 176, which ends at the right margin, 226.
    return cx - kBoxMargin - int(count - index) * kBoxButtonW - int(count - index - 1) * kBoxGap;
}

// The template holds only a pointer to the title, so the caller supplies the string that keeps it
// alive. The text control is left empty here and filled by the BoxDialog constructor.
DialogTemplate boxTemplate(const std::string& text, const std::string& title, UINT type, std::string* store) {
    *store = title;
    // Wrapped at the same pixel width the renderer uses for the text control, so the height
    // reserved here matches the lines drawn.
    const size_t lines = std::max<size_t>(1, LayoutText(text, kBoxTextWidth * kDluX).size());
    const int textCy = int(std::ceil(double(lines) * kTextLineHeight / kDluY));
    const int cx = kBoxMargin + kBoxTextWidth + kBoxMargin;
    const int buttonsY = kBoxMargin + textCy + kBoxMargin;
    const int cy = buttonsY + kBoxButtonH + kBoxBottom;
    DialogTemplate t{0, cx, cy, store->c_str(), "MS Shell Dlg", 8, {}};
    t.controls.push_back({kBoxTextId, ControlKind::Static, kBoxMargin, kBoxMargin, kBoxTextWidth, textCy, nullptr,
                          false, true});
    const auto buttons = boxButtons(type);
    for (size_t i = 0; i < buttons.size(); ++i) {
        const int id = buttons[i];
        t.controls.push_back({id, i == 0 ? ControlKind::DefaultPushButton : ControlKind::PushButton,
                              boxButtonX(cx, i, buttons.size()), buttonsY, kBoxButtonW, kBoxButtonH,
                              id == IDYES ? "Yes" : id == IDNO ? "No" : "OK", false, true});
    }
    return t;
}

// A message box as a modal dialog of its own: its buttons end it with their id.
class BoxDialog : public CDialog {
public:
    BoxDialog(const DialogTemplate& t, const std::string& text, UINT type) : CDialog(t), type_(type) {
        GetDlgItem(kBoxTextId)->SetWindowText(text.c_str());
    }

protected:
    BOOL OnCommand(int id) override {
        if (id == IDYES || id == IDNO || id == IDOK) {
            EndDialog(id);
        } else if (id == IDCANCEL && (type_ & 0xF) == MB_OK) {
            EndDialog(IDOK); // the close box of a box with OK alone; a Yes/No box wants an answer
        }
        return TRUE;
    }

private:
    UINT type_;
};

} // namespace

// Gives the pixel centre of a button, measured from the box's bottom right corner, or false when
// this type of box has no such button. With Yes and No, the right edge of Yes lies 10 + 56 = 66
// units from the box's right edge and its centre 91; both centres are 8 + 7 = 15 units above the
// bottom.
bool MessageBoxButtonCenter(int widthPx, int heightPx, UINT type, int id, int* x, int* y) {
    const auto buttons = boxButtons(type);
    const auto it = std::find(buttons.begin(), buttons.end(), id);
    if (it == buttons.end() || x == nullptr || y == nullptr)
        return false;
    // The row is placed from the box's bottom right, so its size in pixels places it too.
    const double right = widthPx - (kBoxMargin + int(buttons.end() - it - 1) * (kBoxButtonW + kBoxGap)) * kDluX;
    *x = int(right - kBoxButtonW * kDluX / 2);
    *y = int(heightPx - (kBoxBottom + kBoxButtonH / 2.0) * kDluY);
    return true;
}

// ---------------------------------------------------------------- controls

void CWnd::ShowWindow(int show) {
    dialog_->setControl(id_, [&](ControlState& c) { c.visible = show != SW_HIDE; });
}

void CWnd::EnableWindow(bool enable) {
    dialog_->setControl(id_, [&](ControlState& c) { c.enabled = enable; });
}

void CWnd::SetWindowText(const char* text) {
    dialog_->setControl(id_, [&](ControlState& c) { c.text = text ? text : ""; });
}

// Returns a copy taken under the dialog's lock; an id without a control gives the text of a
// default ControlState.
std::string CWnd::GetWindowText() const { return dialog_->control(id_).text; }

// Runs directly on the calling thread and does not pass through the message queue.
LRESULT CWnd::SendMessage(UINT message, WPARAM w, LPARAM l) { return dialog_->controlMessage(id_, message, w, l); }

// ---------------------------------------------------------------- dialog

CDialog::CDialog(int templateId, CDialog*) : templateId_(templateId) { build(FindDialogTemplate(templateId)); }

CDialog::CDialog(const DialogTemplate& t) : templateId_(t.id) { build(&t); }

// A null template leaves a dialog without controls, but it is still entered in the live set. The
// state and the CWnd handle of a control share its id as key; the handle holds no state of its own
// that this code sets.
void CDialog::build(const DialogTemplate* t) {
    if (t) {
        caption_ = t->caption ? t->caption : "";
        cx_ = t->cx;
        cy_ = t->cy;
        for (const auto& c : t->controls) {
            ControlState s;
            s.kind = c.kind;
            s.text = c.text ? c.text : "";
            s.enabled = !c.disabled;
            s.visible = c.visible;
            s.x = c.x;
            s.y = c.y;
            s.cx = c.cx;
            s.cy = c.cy;
            controls_[c.id] = s;
            wnds_[c.id] = c.kind == ControlKind::Progress ? std::make_unique<CProgressCtrl>(this, c.id)
                                                          : std::make_unique<CWnd>(this, c.id);
        }
    }
    std::lock_guard lock(globalsMutex);
    liveDialogs.insert(this);
}

CDialog::~CDialog() {
    {
        std::lock_guard lock(globalsMutex);
        // Leaves the set before anything else, so that AdvanceTimerClock cannot notify a dialog
        // that is being torn down.
        liveDialogs.erase(this);
    }
    // Messages still queued, for example when posted to a dialog that never ran, go to
    // OnDropMessage. The swap lets that call run without the lock.
    std::deque<Message> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(queue_);
    }
    for (const auto& m : left)
        OnDropMessage(m.message, m.w, m.l);
}

CWnd* CDialog::GetDlgItem(int id) {
    auto it = wnds_.find(id);
    return it == wnds_.end() ? nullptr : it->second.get();
}

// The change runs under mutex_, so it should touch only the state it is given and not call back
// into the dialog. An unknown id is ignored and leaves changes_ alone.
void CDialog::setControl(int id, const std::function<void(ControlState&)>& change) {
    std::lock_guard lock(mutex_);
    auto it = controls_.find(id);
    if (it != controls_.end()) {
        change(it->second);
        ++changes_;
    }
}

// Tests a pixel position against the buttons that can be clicked. Left and top edges count, right
// and bottom edges do not, so two touching buttons never both claim a point. 0 means no button was
// hit.
int CDialog::buttonAt(double x, double y) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, c] : controls_) {
        const bool button = c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultPushButton;
        if (button && c.visible && c.enabled && x >= c.x * kDluX && x < (c.x + c.cx) * kDluX &&
            y >= c.y * kDluY && y < (c.y + c.cy) * kDluY)
            return id;
    }
    return 0;
}

int CDialog::defaultButton() const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, c] : controls_)
        if (c.kind == ControlKind::DefaultPushButton)
            return id;
    return 0;
}

ControlState CDialog::control(int id) const {
    std::lock_guard lock(mutex_);
    auto it = controls_.find(id);
    return it == controls_.end() ? ControlState{} : it->second;
}

std::vector<int> CDialog::controlIds() const {
    std::lock_guard lock(mutex_);
    std::vector<int> ids;
    for (const auto& [id, c] : controls_)
        ids.push_back(id);
    return ids;
}

LRESULT CDialog::controlMessage(int id, UINT message, WPARAM w, LPARAM l) {
    std::lock_guard lock(mutex_);
    auto it = controls_.find(id);
    if (it == controls_.end() || it->second.kind != ControlKind::Progress)
        return 0;
    ControlState& c = it->second;
    const int32_t old = c.pos;
    ++changes_;
    switch (message) {
    case PBM_SETRANGE32:
        c.rangeLow = int32_t(w);
        c.rangeHigh = int32_t(l);
        // An inverted range is treated as empty at its low end, as std::clamp needs low <= high:
        // with low 10 and high 5 the position becomes 10.
        c.pos = std::clamp(c.pos, c.rangeLow, std::max(c.rangeLow, c.rangeHigh));
        return 0;
    case PBM_SETSTEP: {
        const int32_t prev = c.step;
        c.step = int32_t(w);
        return prev;
    }
    case PBM_SETPOS:
        // The position is held inside the range and the old one returned: with range 0 to 100 and
        // position 40, setting 150 stores 100 and returns 40.
        c.pos = std::clamp(int32_t(w), c.rangeLow, std::max(c.rangeLow, c.rangeHigh));
        return old;
    case PBM_GETPOS:
        return c.pos;
    default:
        return 0;
    }
}

void CDialog::SetWindowText(const char* text) {
    std::lock_guard lock(mutex_);
    caption_ = text ? text : "";
    ++changes_;
}

std::string CDialog::GetWindowText() const {
    std::lock_guard lock(mutex_);
    return caption_;
}

bool CDialog::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// True only while the loop is in its wait with nothing queued and no timer due. The timer check
// matters just after the manual clock moves, when the loop may not have woken yet.
bool CDialog::idle() const {
    const uint64_t now = TimerClockNow();
    std::lock_guard lock(mutex_);
    if (!running_ || !waiting_ || !queue_.empty())
        return false;
    for (const auto& [id, t] : timers_)
        if (t.due <= now)
            return false;
    return true;
}

BOOL CDialog::PostMessage(UINT message, WPARAM w, LPARAM l) {
    std::lock_guard lock(mutex_);
    // Once the dialog has ended, a message is refused until DoModal starts again. It then reaches
    // neither OnMessage nor OnDropMessage, so the caller keeps whatever its arguments own.
    if (ended_)
        return FALSE;
    queue_.push_back({message, w, l});
    wake_.notify_all();
    return TRUE;
}

UINT_PTR CDialog::SetTimer(UINT_PTR id, UINT ms) {
    const uint64_t now = TimerClockNow();
    std::lock_guard lock(mutex_);
    // Setting an existing id restarts that timer. A period of 0 becomes 1 ms; otherwise the timer
    // would be due on every pass and the loop would never come to rest.
    timers_[id] = {std::max<UINT>(ms, 1), now + std::max<UINT>(ms, 1)};
    wake_.notify_all();
    return id;
}

BOOL CDialog::KillTimer(UINT_PTR id) {
    std::lock_guard lock(mutex_);
    return timers_.erase(id) != 0;
}

// Only marks the dialog as ended. The loop sees the mark once the current handler returns, before
// it takes another message.
void CDialog::EndDialog(int result) {
    std::lock_guard lock(mutex_);
    ended_ = true;
    result_ = result;
    wake_.notify_all();
}

// Records the box, then finds an answer: the responder if one is set, else a real box when the
// screen is open, else IDNO so that a headless run does not block.
int CDialog::MessageBox(const char* text, const char* title, UINT type) {
    MessageBoxRecord r{text ? text : "", title ? title : "", type, std::this_thread::get_id()};
    MessageBoxResponder answer;
    {
        std::lock_guard lock(globalsMutex);
        boxes.push_back(r);
        // Copied so that it is called without globalsMutex; a responder may then read the log or
        // open another box.
        answer = responder;
    }
    if (answer)
        return answer(r);
    if (ScreenIsOpen()) {
        // Declared before the box because the template's caption points into it.
        std::string title;
        BoxDialog box(boxTemplate(r.text, r.title, type, &title), r.text, type);
        return int(box.DoModal());
    }
    return IDNO;
}

BOOL CDialog::OnCommand(int id) {
    if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    return FALSE;
}

// A due timer fires once per pass; firings that fell due while busy are not made up.
bool CDialog::takeDueTimer(UINT_PTR* id) {
    const uint64_t now = TimerClockNow();
    for (auto& [tid, t] : timers_) {
        if (t.due <= now) {
            // Counted from now and not from the old due time: a 100 ms timer due at 100 but seen
            // at 250 fires once and is next due at 350.
            t.due = now + t.ms;
            *id = tid;
            return true;
        }
    }
    return false;
}

void CDialog::dispatch(const Message& m) {
    if (m.message == WM_COMMAND) {
        const int id = int(m.w & 0xFFFF);
        // A copy of the state, so that the handler runs unlocked and may change controls or end
        // the dialog.
        const ControlState c = control(id);
        // A click on a hidden or disabled button does nothing.
        if (id == IDCANCEL || (c.enabled && c.visible))
            OnCommand(id);
        return;
    }
    if (m.message == WM_TIMER) {
        OnTimer(UINT_PTR(m.w));
        return;
    }
    OnMessage(m.message, m.w, m.l);
}

INT_PTR CDialog::DoModal() {
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        // Cleared before OnInitDialog, so an EndDialog made there is kept and the loop stops
        // before dispatching anything.
        ended_ = false;
    }
    // On the screen, when it is open: this thread then also reads its input and repaints.
    const bool onScreen = screen::attach(this);
    if (!OnInitDialog()) {
        // Nothing to do: the dialog did not start.
    }
    for (;;) {
        Message m{};
        {
            std::unique_lock lock(mutex_);
            bool serviced = false;
            for (;;) {
                // Checked before the queue: messages that were waiting when the dialog ended are
                // not dispatched but dropped below.
                if (ended_)
                    break;
                if (!queue_.empty()) {
                    m = queue_.front();
                    queue_.pop_front();
                    break;
                }
                UINT_PTR tid = 0;
                if (takeDueTimer(&tid)) {
                    m = {WM_TIMER, tid, 0};
                    break;
                }
                // The screen is serviced once before each wait. The lock is released for it, since
                // reading input and repainting go back into the dialog, and the queue is then
                // checked again before sleeping.
                if (onScreen && !serviced) {
                    lock.unlock();
                    screen::service();
                    lock.lock();
                    serviced = true;
                    continue;
                }
                waiting_ = true;
                // Short slices: the timer clock may be the scaled Win32 clock or a manual one, and the screen's
                // input is read between them.
                wake_.wait_for(lock, std::chrono::milliseconds(2));
                waiting_ = false;
                serviced = false;
            }
            if (ended_) {
                running_ = false;
                break;
            }
        }
        dispatch(m);
    }
    if (onScreen)
        screen::detach(this);
    std::deque<Message> left;
    int result;
    {
        std::lock_guard lock(mutex_);
        left.swap(queue_);
        timers_.clear();
        result = result_;
    }
    // Runs unlocked. Nothing new can join the queue by now, as PostMessage refuses while ended_ is
    // set.
    for (const auto& msg : left)
        OnDropMessage(msg.message, msg.w, msg.l);
    return result;
}

// ---------------------------------------------------------------- application

CWinApp::CWinApp() { theApp = this; }

CWinApp::~CWinApp() {
    // Clears the pointer only if it is still this object, so an application created later stays
    // registered.
    if (theApp == this)
        theApp = nullptr;
}

int CWinApp::Run() { return InitInstance() ? 1 : 0; }

CWinApp* AfxGetApp() { return theApp; }

} // namespace mfc
