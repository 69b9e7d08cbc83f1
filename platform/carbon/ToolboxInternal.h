#pragma once

// What the window, view, menu and nib files of the stand-in share.

#include "platform/carbon/Appearance.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Menus.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace carbon {

enum class Kind {
    Root,
    UserPane,
    Group,
    StaticText,
    EditText,
    PushButton,
    CheckBox,
    RadioGroup,
    RadioButton,
    LittleArrows,
    Slider,
    ProgressBar,
    Popup,
    Bevel,
    Tabs,
    ScrollView,
    DataBrowser,
    TextView,
    Custom
};
const char* kindName(Kind k);
bool kindFromName(const std::string& name, Kind* out);

struct HIClass;

// The behaviour of the kinds kept in their own files (data browser, text view): the standard
// handler hands them hit tests, tracking, keys while focused and drawing (inside a render).
struct ViewExtension {
    virtual ~ViewExtension() = default;
    virtual ControlPartCode hitTest(ControlRef v, HIPoint p) = 0;
    virtual ControlPartCode track(ControlRef v, HIPoint start, ControlPartCode part, UInt32 clickCount) = 0;
    virtual OSStatus key(ControlRef, EventRef) { return eventNotHandledErr; }
    virtual void draw(ControlRef, CGContextRef) {}
    // The view loses the focus (an edit in progress ends).
    virtual void focusLost(ControlRef) {}
    // The wheel turned over the view (+1 a notch up); false: not taken (it passes to the superview).
    virtual bool wheel(ControlRef, SInt32) { return false; }
};
ViewExtension* newDataBrowserExtension();
ViewExtension* newTextViewExtension();

} // namespace carbon

struct OpaqueHIObjectRef {
    virtual ~OpaqueHIObjectRef() = default;
};

struct OpaqueControlRef : OpaqueHIObjectRef {
    carbon::Kind kind = carbon::Kind::UserPane;
    carbon::HIClass* cls = nullptr;       // custom views
    carbon::ViewExtension* ext = nullptr; // owned: data browser, text view
    void* instance = nullptr;             // the custom class's instance data
    EventHandlerRef classHandler = nullptr;
    EventTargetRef target = nullptr;
    WindowRef window = nullptr;
    ControlRef parent = nullptr;
    std::vector<ControlRef> children; // back to front
    ControlID id{0, 0};
    HIRect frame{{0, 0}, {0, 0}};
    HIPoint boundsOrigin{0, 0};
    bool visible = true, enabled = true, active = true, needsDisplay = true;
    ControlPartCode hilite = 0;
    SInt32 value = 0, minimum = 0, maximum = 0;
    UInt32 features = 0;
    UInt32 command = 0;
    intptr_t reference = 0;
    CFStringRef title = nullptr; // retained
    CFStringRef text = nullptr;  // retained: edit and static text
    CFIndex selStart = 0, selEnd = 0;
    ControlKeyFilterUPP keyFilter = nullptr;
    ControlEditTextValidationUPP validator = nullptr;
    ControlActionUPP action = nullptr;
    SInt32 truncation = 0;
    bool multiline = false;
    bool indeterminate = false;
    bool password = false;
    bool autoToggle = true;
    bool defaultButton = false, cancelButton = false; // push buttons: 'dflt', 'cncl'
    ControlSliderOrientation orientation = kControlSliderDoesNotPoint;
    UInt16 behavior = 0;
    SInt32 increment = 1;
    ControlButtonContentInfo content{};
    ControlFontStyleRec font{};
    MenuRef menu = nullptr; // retained
    MenuID menuID = 0;
    // Scroll views: what the content answered, the options they were made with and whether the bars
    // hide while the content fits.
    HISize imageSize{0, 0}, viewSize{0, 0}, lineSize{0, 0};
    HIPoint origin{0, 0};
    OptionBits scrollOptions = 0;
    bool autoHide = false;
    HILayoutInfo layout{kHILayoutInfoVersionZero, {}};
};

struct OpaqueWindowPtr {
    WindowClass cls = kDocumentWindowClass;
    WindowAttributes attributes = 0;
    Rect content{0, 0, 0, 0};
    intptr_t refcon = 0;
    SInt16 kind = kApplicationWindowKind;
    CFStringRef title = nullptr; // retained
    std::string name;            // the nib's name
    bool visible = false;
    bool active = false;
    ControlRef root = nullptr;
    ControlRef focus = nullptr;
    EventTargetRef target = nullptr;
    WindowRef sheetParent = nullptr; // a shown sheet's parent
    WindowRef sheet = nullptr;       // the sheet shown on this window
    WindowRef drawerParent = nullptr;
    OptionBits drawerEdge = kWindowEdgeDefault;
    OptionBits drawerCurrentEdge = kWindowEdgeDefault;
    WindowDrawerState drawerState = kWindowDrawerClosed;
    HISize minSize{0, 0}, maxSize{32767, 32767};
    ThemeBrush background = 0;
    long flushes = 0;
    bool disposing = false;
    bool hiddenBySuspend = false; // kWindowHideOnSuspendAttribute: hidden while the application is behind
};

namespace carbon {

bool isWindow(WindowRef w);
bool isView(ControlRef v);
// Creates a view of the kind (in no window).
ControlRef newView(Kind k, const HIRect& frame);
// Puts a new view into the window's root (window NULL: leaves it alone), answers it.
OSStatus finishCreate(WindowRef window, ControlRef v, ControlRef* out);
void destroyView(ControlRef v);
// The view tree of a window (root made with the window, children added later).
ControlRef makeRoot(WindowRef w);
HIPoint toWindow(ControlRef v, HIPoint p);
HIPoint fromWindow(ControlRef v, HIPoint p);
HIRect frameInWindow(ControlRef v);
// The window's mouse-down handling after the event reached the window's standard handler.
OSStatus windowMouseDown(WindowRef w, EventRef e);
OSStatus windowMouseWheel(WindowRef w, EventRef e);
OSStatus routeKey(WindowRef w, EventRef e);
void setViewWindow(ControlRef v, WindowRef w);
// The innermost app-modal loop's window (NULL: none).
WindowRef innermostModalWindow();
// Pointer script for TrackMouseLocation.
bool nextPointerPoint(HIPoint* p, bool* released);
WindowRef trackingWindow();
void setTrackingWindow(WindowRef w);
std::string cfToUtf8(CFStringRef s);
CFStringRef utf8ToCf(const std::string& s);
// Chooses an item of a menu through the modal responder (0: none).
SInt32 chooseMenuItem(MenuRef menu, const char* kind);
// Where the next pop-up menu opens (global coordinates): with `item` over the rectangle's middle (a
// pop-up button's face, or PopUpMenuSelect's point), the menu at least as wide. Cleared after a choice;
// a front end reads it while it shows the menu.
struct MenuPlacement {
    bool set = false;
    HIRect over{{0, 0}, {0, 0}};
    MenuItemIndex item = 1;
};
void setMenuPlacement(const MenuPlacement& p);
const MenuPlacement& menuPlacement();
UInt16 menuItemCount(MenuRef menu);
OSStatus sendSimple(EventTargetRef target, UInt32 cls, UInt32 kind, ControlRef direct = nullptr,
                    ControlPartCode part = kControlNoPart);
OSStatus sendCommand(EventTargetRef target, UInt32 command, MenuRef menu, MenuItemIndex item);
void noteFocusRemoved(ControlRef v);
// Tells the window observer (when one is set).
void notifyWindow(WindowRef w, UInt32 change);
// The view is to be drawn again (and its window's observer told).
void invalidate(ControlRef v);
// Drops the help tag kept for a view that is being freed.
void forgetHelpContent(ControlRef v);

} // namespace carbon
