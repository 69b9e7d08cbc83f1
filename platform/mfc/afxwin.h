#pragma once
// A headless model of the dialog framework the updater is written against: an application object whose
// start-up runs one modal dialog, dialogs built from a template, controls with text, enabled and visible
// state, progress bars, a thread-safe message queue, window timers and a scripted message box.
//
// The dialog's controls are touched only on the thread that runs DoModal; every other thread posts. The model
// keeps one lock around the control state so that a test driver can read it from its own thread.

#include "platform/mfc/Export.h"
#include "platform/win32/windows.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef WM_COMMAND
#define WM_COMMAND 0x0111u
#endif
#ifndef WM_TIMER
#define WM_TIMER 0x0113u
#endif
#ifndef WM_APP
#define WM_APP 0x8000u
#endif
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef IDYES
#define IDYES 6
#endif
#ifndef IDNO
#define IDNO 7
#endif
#ifndef MB_YESNO
#define MB_YESNO 0x00000004u
#endif
#ifndef MB_ICONQUESTION
#define MB_ICONQUESTION 0x00000020u
#endif
#ifndef MB_ICONINFORMATION
#define MB_ICONINFORMATION 0x00000040u
#endif
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_GETPOS (WM_USER + 8)
#define SW_HIDE 0
#define SW_SHOW 5

typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;

namespace mfc {

enum class ControlKind { Static, Progress, PushButton, DefaultPushButton };

// One control of a dialog template, position and size in dialog units.
struct ControlTemplate {
    int id;
    ControlKind kind;
    int x, y, cx, cy;
    const char* text;
    bool disabled;
    bool visible;
};

struct DialogTemplate {
    int id;
    int cx, cy;
    const char* caption;
    const char* font;
    int fontSize;
    std::vector<ControlTemplate> controls;
};

// Registers a template under its id (the program's resources).
MFC_API void RegisterDialogTemplate(const DialogTemplate& t);
MFC_API const DialogTemplate* FindDialogTemplate(int id);

struct ControlState {
    ControlKind kind = ControlKind::Static;
    std::string text;
    bool enabled = true;
    bool visible = true;
    int32_t rangeLow = 0, rangeHigh = 100, step = 10, pos = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
};

class CDialog;

// Dialog units to pixels for the 8-point dialog font (base units 6 x 13).
constexpr double kDluX = 6.0 / 4.0, kDluY = 13.0 / 8.0;
// The dialog font: its size and the distance of its lines, in pixels (seven lines fill 49 units, as the
// updater's longest text needs).
constexpr double kTextFontSize = 11, kTextLineHeight = 11;

// One piece of a laid-out line: its text and where it starts, in pixels from the line's start.
struct TextPiece {
    std::string text;
    double x;
};
using TextLine = std::vector<TextPiece>;

// A static text laid out as its control draws it, `width` pixels wide: a line feed breaks the line; words
// wrap at blanks to the next line when they would pass the width (a word longer than a whole line is broken
// where the line is full); a tab moves to the next stop of eight average characters.
MFC_API std::vector<TextLine> LayoutText(const std::string& text, double width);
// The width of one line of text in the dialog font, in pixels.
MFC_API double TextWidth(const std::string& text);

// A render's pixels as 0xRRGGBB, rows from the top.
struct RenderedImage {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// The dialog as it looks now: its client area (what the on-screen window shows) or, with `caption`, below a
// drawn caption bar of 20 pixels.
MFC_API RenderedImage RenderDialogImage(const CDialog& dialog, bool caption);
// Writes the render with its caption bar to a PNG file; false when the file cannot be written.
MFC_API bool RenderDialogPng(const CDialog& dialog, const char* path);

// A control of a dialog, addressed through its dialog; valid while the dialog lives.
class MFC_API CWnd {
public:
    CWnd() = default;
    CWnd(CDialog* dialog, int id) : dialog_(dialog), id_(id) {}
    void ShowWindow(int show);
    void EnableWindow(bool enable);
    void SetWindowText(const char* text);
    std::string GetWindowText() const;
    LRESULT SendMessage(UINT message, WPARAM w, LPARAM l);
    int id() const { return id_; }

protected:
    CDialog* dialog_ = nullptr;
    int id_ = 0;
};

class MFC_API CProgressCtrl : public CWnd {
public:
    using CWnd::CWnd;
    void SetRange32(int32_t low, int32_t high) { SendMessage(PBM_SETRANGE32, WPARAM(low), LPARAM(high)); }
    void SetStep(int32_t step) { SendMessage(PBM_SETSTEP, WPARAM(step), 0); }
    void SetPos(int32_t pos) { SendMessage(PBM_SETPOS, WPARAM(pos), 0); }
    int32_t GetPos() { return int32_t(SendMessage(PBM_GETPOS, 0, 0)); }
};

// The scripted user behind message boxes: answers each box; a box without a script gets IDNO.
struct MessageBoxRecord {
    std::string text, title;
    UINT type;
    std::thread::id thread;
};
using MessageBoxResponder = std::function<int(const MessageBoxRecord&)>;
MFC_API void SetMessageBoxResponder(MessageBoxResponder responder);
MFC_API std::vector<MessageBoxRecord> MessageBoxLog();

// The model's timer clock: the Win32 stand-in's tick count, or, in manual mode, a time that moves only when
// told (so a test decides when timers fire).
MFC_API void SetManualTimerClock(bool manual);
MFC_API void AdvanceTimerClock(uint32_t ms);
MFC_API uint64_t TimerClockNow();

class MFC_API CDialog {
public:
    explicit CDialog(int templateId, CDialog* parent = nullptr);
    // A dialog of its own template (not registered).
    explicit CDialog(const DialogTemplate& t);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog on the calling thread until EndDialog; the result given to EndDialog.
    INT_PTR DoModal();
    void EndDialog(int result);
    // Thread-safe; false once the dialog has ended.
    BOOL PostMessage(UINT message, WPARAM w = 0, LPARAM l = 0);
    UINT_PTR SetTimer(UINT_PTR id, UINT ms);
    BOOL KillTimer(UINT_PTR id);
    CWnd* GetDlgItem(int id);
    void SetWindowText(const char* text);
    std::string GetWindowText() const;
    void SetIcon(HICON, BOOL) {}
    // A box owned by this dialog, on the calling thread: answered by the responder when one is set, else on
    // the screen when it is open (a modal dialog of its own), else IDNO.
    int MessageBox(const char* text, const char* title, UINT type);

    // Read-only views for the test driver and the renderer (any thread).
    ControlState control(int id) const;
    std::vector<int> controlIds() const;
    bool running() const;
    bool idle() const;
    int templateId() const { return templateId_; }
    int width() const { return cx_; }
    int height() const { return cy_; }
    // Grows with every change of what the dialog shows (a front end repaints when it moved).
    uint64_t changeCount() const { return changes_.load(); }
    // The control of that kind under a point in pixels of the client area that a click would reach (visible,
    // enabled push buttons only); 0 for none.
    int buttonAt(double x, double y) const;
    // The default push button's id (0 for none).
    int defaultButton() const;

    // Used by CWnd.
    LRESULT controlMessage(int id, UINT message, WPARAM w, LPARAM l);
    void setControl(int id, const std::function<void(ControlState&)>& change);

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    virtual BOOL OnCommand(int id);
    virtual void OnTimer(UINT_PTR id) { (void)id; }
    // Any other message; false when not handled.
    virtual bool OnMessage(UINT message, WPARAM w, LPARAM l) {
        (void)message, (void)w, (void)l;
        return false;
    }
    // A message still queued when the dialog has ended, dropped unhandled (free what it carries).
    virtual void OnDropMessage(UINT message, WPARAM w, LPARAM l) { (void)message, (void)w, (void)l; }

private:
    struct Message {
        UINT message;
        WPARAM w;
        LPARAM l;
    };
    struct Timer {
        UINT ms;
        uint64_t due;
    };
    void dispatch(const Message& m);
    bool takeDueTimer(UINT_PTR* id);
    void build(const DialogTemplate* t);

    int templateId_;
    int cx_ = 0, cy_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Message> queue_;             // guarded by mutex_
    std::map<UINT_PTR, Timer> timers_;       // guarded by mutex_
    std::map<int, ControlState> controls_;  // guarded by mutex_
    std::map<int, std::unique_ptr<CWnd>> wnds_;
    std::string caption_;                   // guarded by mutex_
    bool running_ = false, ended_ = false, waiting_ = false; // guarded by mutex_
    int result_ = 0;
    std::atomic<uint64_t> changes_{0};
    friend class TestDriver;
    friend MFC_API void AdvanceTimerClock(uint32_t ms);
};

class MFC_API CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    virtual BOOL InitInstance() { return FALSE; }
    void SetRegistryKey(const char* key) { registryKey_ = key; }
    const std::string& registryKey() const { return registryKey_; }
    // The framework's start: runs InitInstance; 0 as the process's exit code when it returned false.
    int Run();
    std::atomic<CDialog*> m_pMainWnd{nullptr};

private:
    std::string registryKey_;
};

MFC_API CWinApp* AfxGetApp();
inline BOOL InitCommonControlsEx(const void*) { return TRUE; }

} // namespace mfc
