#include "platform/carbon/testing/Driver.h"

#include "platform/carbon/EventsInternal.h"
#include "platform/carbon/FontPanel.h"
#include "platform/carbon/MacHelp.h"
#include "platform/carbon/Navigation.h"
#include "platform/carbon/MacTextEditor.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/ToolboxInternal.h"
#include "platform/quartz/QuartzStandIn.h"
#include "platform/simbus/simbus_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace carbon::testing {

std::string fourCC(OSType c) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char ch = char((c >> shift) & 0xFF);
        s += (ch >= 32 && ch < 127) ? ch : '?';
    }
    return s;
}

// The toolbox's beep count may already be above zero, so its present value is kept as the base
// that beeps() subtracts. The responder is registered with a raw pointer to this object, which
// must therefore stay at its address until the destructor takes it out.
Driver::Driver() : beepsAtStart_(CarbonStandInBeepCount()) {
    CarbonStandInSetModalResponder(&Driver::respond, this);
}

// Takes the responder out so that a later modal request cannot call into a destroyed driver.
Driver::~Driver() {
    CarbonStandInSetModalResponder(nullptr, nullptr);
    CarbonStandInSetPointerScript(nullptr, 0);
}

void Driver::onFailure(std::function<void(const std::string&)> handler) {
    failure_ = std::move(handler);
}

// The text is stored before the handler runs, so failures() has it even when the handler throws to
// end the test.
void Driver::fail(const std::string& text) {
    failures_.push_back(text);
    if (failure_)
        failure_(text);
}

// Answers one modal request. It is static because the toolbox takes a plain function pointer; data
// carries the driver. The return value is the scripted answer, or 0 when none matched or a chooser
// turned its path down.
SInt32 Driver::respond(const CarbonStandInModalRequest* r, void* data) {
    auto* d = static_cast<Driver*>(data);
    const std::string kind = r->kind;
    const bool alert = kind == "alert" || kind == "sheet";
    // Recorded before an answer is looked for, so alerts() also lists those nobody scripted.
    if (alert) {
        CarbonStandInAlertInfo info{};
        CarbonStandInGetAlertInfo(static_cast<DialogRef>(r->object), &info);
        d->alerts_.push_back({kind, carbon::cfToUtf8(info.message),
                              info.explanation ? carbon::cfToUtf8(info.explanation) : std::string(), info.parent});
    }
    // Takes the oldest answer of a fitting kind, not simply the front one. With "popup-menu" 3 and
    // then "alert" 1 queued, an alert gets 1 and the pop-up answer stays. Answers of one kind are
    // thus used in the order they were scripted, while different kinds may be queued in any order.
    for (auto it = d->answers_.begin(); it != d->answers_.end(); ++it) {
        // A sheet also accepts an "alert" answer, so answerAlert serves both. It does not work the
        // other way: an answer queued as "sheet" does not fit a plain alert.
        if (it->kind != kind && !(alert && it->kind == "alert"))
            continue;
        // Copied first, because erase destroys the queue's element. The answer is used up even if
        // the chooser then rejects its path.
        const Answer a = *it;
        d->answers_.erase(it);
        if (kind == "color-picker") {
            auto* req = static_cast<CarbonStandInColorRequest*>(r->object);
            // Read before the answer is applied, and for a cancelled picker too, so
            // lastColorAsked() holds the colour the picker was opened with and not the one chosen.
            d->lastColorAsked_ = CarbonStandInColorRequestInput(req);
            if (a.value)
                CarbonStandInAnswerColor(req, a.color);
        } else if (a.value && (kind == "get-file" || kind == "choose-folder" || kind == "choose-application" ||
                               kind == "put-file")) {
            // A null name means that none was given, while hasName lets saveAs pass a name even if
            // it is empty. A scripted cancel has value 0 and skips this call.
            if (CarbonStandInNavChoose(static_cast<NavDialogRef>(r->object), a.path.c_str(),
                                       a.hasName ? a.name.c_str() : nullptr) != noErr) {
                d->fail(kind + " does not offer " + a.path + (a.hasName ? " / " + a.name : "") + " (" + r->text + ")");
                return 0;
            }
        }
        return a.value;
    }
    d->fail("unscripted " + kind + ": " + r->text);
    return 0;
}

// Switching off leaves queued answers in place for when it is switched on again. Meanwhile respond
// is not called, so alerts() gains no records either.
void Driver::scriptModal(bool on) {
    if (on)
        CarbonStandInSetModalResponder(&Driver::respond, this);
    else
        CarbonStandInSetModalResponder(nullptr, nullptr);
}

void Driver::script(Answer a) {
    answers_.push_back(std::move(a));
}

// The braces fill Answer by position (kind, value, path, name, color, hasName), here and in the
// methods below. Reordering its fields means changing these calls as well.
void Driver::answerNext(const std::string& kind, SInt32 answer) {
    script({kind, answer, {}, {}, {}, false});
}

void Driver::answerAlert(DialogItemIndex item) {
    script({"alert", item, {}, {}, {}, false});
}

// The value 1 just has to be nonzero: it makes respond apply the path and is then returned as the
// answer.
void Driver::chooseFile(const std::string& path) {
    script({"get-file", 1, path, {}, {}, false});
}

void Driver::chooseFolder(const std::string& path) {
    script({"choose-folder", 1, path, {}, {}, false});
}

void Driver::chooseApplication(const std::string& path) {
    script({"choose-application", 1, path, {}, {}, false});
}

void Driver::saveAs(const std::string& folder, const std::string& name) {
    script({"put-file", 1, folder, name, {}, true});
}

void Driver::cancelNav(const std::string& kind) {
    script({kind, 0, {}, {}, {}, false});
}

void Driver::answerColor(RGBColor color) {
    script({"color-picker", 1, {}, {}, color, false});
}

void Driver::cancelColor() {
    script({"color-picker", 0, {}, {}, {}, false});
}

// The size is passed as 16.16 fixed point, rounded to the nearest step: 12.5 points becomes
// 819200. The status is that of the choice itself, taken before the loop runs.
OSStatus Driver::chooseFont(UInt32 fontID, double points) {
    if (!FPIsFontPanelVisible()) {
        fail("the font panel is not visible");
        return fontPanelShowErr;
    }
    const OSStatus s = CarbonStandInFontPanelChoose(fontID, Fixed(std::lround(points * 65536.0)));
    runUntilIdle();
    return s;
}

std::string Driver::helpTag(WindowRef w, SInt32 id, OSType sig) {
    ControlRef c = control(w, id, sig);
    if (!c)
        return {};
    // Zeroed, so a control without help content leaves a type that matches no case below and ends
    // in the failure.
    HMHelpContentRec rec{};
    HMGetControlHelpContent(c, &rec);
    const HMHelpContent& first = rec.content[kHMMinimumContentIndex];
    switch (first.contentType) {
    case kHMCFStringContent:
        return carbon::cfToUtf8(first.u.tagCFString);
    case kHMCFStringLocalizedContent: {
        // What the tag shows: the key's text in the application's default strings table.
        CFStringRef t =
            CFBundleCopyLocalizedString(CFBundleGetMainBundle(), first.u.tagCFString, first.u.tagCFString, nullptr);
        const std::string out = carbon::cfToUtf8(t);
        if (t)
            CFRelease(t);
        return out;
    }
    case kHMPascalStrContent:
        // A Pascal string keeps its length in byte 0 and has no terminator: the bytes 2, 'O', 'K'
        // give "OK".
        return std::string(reinterpret_cast<const char*>(first.u.tagString + 1), first.u.tagString[0]);
    default:
        fail("control " + std::to_string(id) + " has no help tag");
        return {};
    }
}

WindowRef Driver::window(const std::string& name) {
    WindowRef w = CarbonStandInFindWindowByName(name.c_str());
    if (!w)
        fail("no window named " + name);
    return w;
}

// The window is tested before anything reads it, since the failure text further down uses its
// name. A failed lookup shows as c still being null, so the status of GetControlByID is not
// needed.
ControlRef Driver::control(WindowRef w, SInt32 id, OSType sig) {
    if (!carbon::isWindow(w)) {
        fail("no such window");
        return nullptr;
    }
    ControlRef c = nullptr;
    const ControlID cid{sig, id};
    GetControlByID(w, &cid, &c);
    if (!c)
        fail("no control '" + fourCC(sig) + "' " + std::to_string(id) + " in window \"" + w->name + "\"");
    return c;
}

// The gate for actions on a control: it must exist, be visible in a visible window and be enabled.
// A missing control was already reported by control(), so no second failure is added. A control
// both hidden and disabled is reported as not visible.
ControlRef Driver::reachable(WindowRef w, SInt32 id, OSType sig) {
    ControlRef c = control(w, id, sig);
    if (!c)
        return nullptr;
    const std::string what = "control '" + fourCC(sig) + "' " + std::to_string(id);
    if (!HIViewIsVisible(c) || !IsWindowVisible(w)) {
        fail(what + " is not visible");
        return nullptr;
    }
    if (!IsControlEnabled(c)) {
        fail(what + " is disabled");
        return nullptr;
    }
    return c;
}

// Presses at a point in the control's own coordinates, provided a user could hit the control
// there. The rest are the pointer's later positions, converted to window coordinates like the
// first.
bool Driver::pressAt(WindowRef w, ControlRef c, HIPoint inControl, std::vector<HIPoint> rest, UInt32 clickCount) {
    const HIPoint wp = carbon::toWindow(c, inControl);
    HIViewRef hit = nullptr;
    // Asks for the deepest view under the point, then climbs its parents. A hit on something
    // inside the control counts as the control, while a sibling lying on top does not. With no
    // view hit the loop does not run and the text says "nothing".
    HIViewGetSubviewHit(w->root, &wp, true, &hit);
    bool inside = false;
    for (HIViewRef v = hit; v; v = v->parent)
        inside = inside || v == c;
    if (!inside) {
        fail("control '" + fourCC(c->id.signature) + "' " + std::to_string(c->id.id) + " is covered at that point by " +
             (hit ? std::string(carbon::kindName(hit->kind)) + " " + std::to_string(hit->id.id) : "nothing"));
        return false;
    }
    std::vector<HIPoint> script;
    for (const HIPoint& p : rest)
        script.push_back(carbon::toWindow(c, p));
    return mouseDown(w, wp, script, clickCount);
}

bool Driver::mouseDown(WindowRef w, HIPoint wp, std::vector<HIPoint> then, UInt32 clickCount) {
    if (!carbon::isWindow(w)) {
        fail("no such window");
        return false;
    }
    // Set before the press because tracking may follow the pointer inside that very call. It is
    // cleared straight afterwards, on the refusal path too, so a later press does not replay these
    // points.
    CarbonStandInSetPointerScript(then.data(), then.size());
    const OSStatus s = CarbonStandInMouseDown(w, wp, 0, clickCount);
    CarbonStandInSetPointerScript(nullptr, 0);
    // Only this status counts as a refusal; with any other the loop is run and the press is
    // reported as made.
    if (s == userCanceledErr) {
        fail("window \"" + w->name + "\" refused the click");
        return false;
    }
    runUntilIdle();
    return true;
}

bool Driver::click(WindowRef w, SInt32 id, OSType sig) {
    ControlRef c = reachable(w, id, sig);
    if (!c)
        return false;
    // Local coordinates start at boundsOrigin, which is not zero in a scrolled view. With an
    // origin of (0, 40) and a 100 by 20 frame the centre is (50, 50).
    const HIPoint centre = CGPointMake(c->boundsOrigin.x + c->frame.size.width / 2,
                                       c->boundsOrigin.y + c->frame.size.height / 2);
    return pressAt(w, c, centre, {});
}

// Presses the centre of one part and keeps the pointer there. A holdSteps of 3 gives four script
// points, three held and one for the release; a negative count is taken as 0 and leaves the
// release alone.
bool Driver::clickPart(WindowRef w, SInt32 id, ControlPartCode part, int holdSteps, OSType sig) {
    ControlRef c = reachable(w, id, sig);
    if (!c)
        return false;
    HIRect r;
    // Tabs are split evenly over the width: with three tabs in 300 units, part 2 spans 100 to 200
    // and is pressed at 150. The range test also keeps a maximum of 0 out of the division, as no
    // part can then satisfy it.
    if (c->kind == carbon::Kind::Tabs && part >= 1 && part <= c->maximum) {
        const double width = c->frame.size.width / c->maximum;
        r = CGRectMake(c->boundsOrigin.x + width * (part - 1), c->boundsOrigin.y, width, c->frame.size.height);
    } else if (HIViewGetPartBounds(c, part, &r) != noErr) {
        fail("control " + std::to_string(id) + " has no part " + std::to_string(part));
        return false;
    }
    const HIPoint centre = CGPointMake(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    // Held for holdSteps moments, then released (the script's last point).
    return pressAt(w, c, centre, std::vector<HIPoint>(size_t(std::max(0, holdSteps)) + 1, centre));
}

// With points a, b and c the press is at a and the script is b, c. A single point makes a plain
// click, and an empty list returns false without a failure text.
bool Driver::drag(WindowRef w, SInt32 id, const std::vector<HIPoint>& points, OSType sig) {
    ControlRef c = reachable(w, id, sig);
    if (!c || points.empty())
        return false;
    return pressAt(w, c, points.front(), std::vector<HIPoint>(points.begin() + 1, points.end()));
}

bool Driver::type(WindowRef w, SInt32 id, const std::string& utf8, OSType sig) {
    // A click near the field's right end, then the right arrow until the caret is after the last
    // character, as a user puts it there.
    ControlRef c = reachable(w, id, sig);
    if (!c)
        return false;
    // Three units in from the right edge, or at the left edge when the control is narrower than
    // that.
    const HIPoint end = CGPointMake(c->boundsOrigin.x + std::max<CGFloat>(0, c->frame.size.width - 3),
                                    c->boundsOrigin.y + c->frame.size.height / 2);
    if (!pressAt(w, c, end, {}))
        return false;
    // The caret is moved only in an edit text that really took the focus. The number of arrow keys
    // is the distance from the selection's end to the text's end: from 7 in a text of 10 that is
    // three keys.
    if (c->kind == carbon::Kind::EditText && w->focus == c) {
        const CFIndex length = c->text ? CFStringGetLength(c->text) : 0;
        for (CFIndex i = c->selEnd; i < length; ++i) {
            CarbonStandInKeyDown(w, 29, 0x7C, 0);
            runUntilIdle();
        }
    }
    CFStringRef s = carbon::utf8ToCf(utf8);
    if (!s) {
        fail("text is not UTF-8");
        return false;
    }
    const CFIndex n = CFStringGetLength(s);
    // Goes by UTF-16 unit and sends one MacRoman byte for each, so "é" arrives as 0x8E. A
    // character MacRoman lacks is typed as '?', and one outside the basic plane takes two keys.
    // The loop is drained after each key, so its handlers finish before the next one arrives.
    for (CFIndex i = 0; i < n; ++i) {
        UInt8 b = '?';
        CFIndex used = 0;
        CFStringGetBytes(s, CFRangeMake(i, 1), kCFStringEncodingMacRoman, '?', false, &b, 1, &used);
        CarbonStandInKeyDown(w, char(b), 0, 0);
        runUntilIdle();
    }
    CFRelease(s);
    return true;
}

bool Driver::paste(WindowRef w, SInt32 id, const std::string& utf8, OSType sig) {
    ControlRef c = reachable(w, id, sig);
    if (!c)
        return false;
    // A control that already has the focus is not clicked, because a click could move the caret or
    // drop the selection the paste is meant for.
    if (w->focus != c && !click(w, id, sig))
        return false;
    CFStringRef s = carbon::utf8ToCf(utf8);
    if (!s) {
        fail("text is not UTF-8");
        return false;
    }
    const OSStatus st = CarbonStandInPasteText(c, s);
    CFRelease(s);
    runUntilIdle();
    return st == noErr;
}

bool Driver::key(WindowRef w, char charCode, UInt32 modifiers, UInt32 keyCode) {
    if (!carbon::isWindow(w)) {
        fail("no such window");
        return false;
    }
    // The key code comes before the modifiers here, the reverse of this method's own parameters.
    CarbonStandInKeyDown(w, charCode, keyCode, modifiers);
    runUntilIdle();
    return true;
}

void Driver::moveMouse(WindowRef w, HIPoint p) {
    if (!carbon::isWindow(w)) {
        fail("no such window");
        return;
    }
    CarbonStandInMouseMoved(w, p, 0);
    runUntilIdle();
}

void Driver::deactivate(WindowRef w) {
    CarbonStandInDeactivateWindow(w);
    runUntilIdle();
}

bool Driver::contextClick(WindowRef w, SInt32 id, SInt32 item, OSType sig) {
    ControlRef c = reachable(w, id, sig);
    if (!c)
        return false;
    // Queued before the click, as the menu asks for its answer while the click is being handled.
    // With 0 nothing is added, so a menu that opens needs an answer queued earlier or counts as
    // unscripted.
    if (item != 0)
        answerNext("context-menu", item);
    const HIPoint wp = carbon::toWindow(c, CGPointMake(c->boundsOrigin.x + c->frame.size.width / 2,
                                                       c->boundsOrigin.y + c->frame.size.height / 2));
    if (CarbonStandInContextualClick(w, wp, 0) == userCanceledErr) {
        fail("window \"" + w->name + "\" refused the click");
        return false;
    }
    runUntilIdle();
    return true;
}

namespace {
// The first item with the command in the menu or its submenus.
bool findMenuCommand(MenuRef m, MenuCommand command, MenuRef* outMenu, MenuItemIndex* outItem, int depth) {
    // Depth first: an item's own command is compared before its submenu is entered. Items count
    // from 1, and the depth limit of 16 ends the recursion even if a menu contains itself. The
    // outputs are written only on a match.
    for (MenuItemIndex i = 1; m && depth < 16 && i <= CountMenuItems(m); ++i) {
        MenuCommand c = 0;
        GetMenuItemCommandID(m, i, &c);
        if (c == command) {
            *outMenu = m;
            *outItem = i;
            return true;
        }
        MenuRef sub = nullptr;
        GetMenuItemHierarchicalMenu(m, i, &sub);
        if (sub && findMenuCommand(sub, command, outMenu, outItem, depth + 1))
            return true;
    }
    return false;
}
} // namespace

bool Driver::chooseMenuCommand(MenuCommand command) {
    MenuRef root = AcquireRootMenu();
    MenuRef menu = nullptr;
    MenuItemIndex item = 0;
    MenuID barMenu = 0;
    // Looks inside the menus hanging from the bar and stops at the first match. barMenu is the id
    // of the top-level menu even when the item sits in a nested one, because HiliteMenu works on
    // titles in the bar.
    for (MenuItemIndex i = 1; root && !menu && i <= CountMenuItems(root); ++i) {
        MenuRef sub = nullptr;
        GetMenuItemHierarchicalMenu(root, i, &sub);
        if (sub && findMenuCommand(sub, command, &menu, &item, 0))
            barMenu = GetMenuID(sub);
    }
    // AcquireRootMenu added a reference. It is given back here, ahead of the early returns, so
    // that every path releases it.
    if (root)
        ReleaseMenu(root);
    const std::string name = {char(command >> 24), char(command >> 16), char(command >> 8), char(command)};
    if (!menu) {
        fail("no item of the menu bar has the command '" + name + "'");
        return false;
    }
    if (!IsMenuItemEnabled(menu, item)) {
        fail("the menu command '" + name + "' is disabled");
        return false;
    }
    HiliteMenu(barMenu);
    HICommand cmd{};
    // Tells handlers that the menu fields are filled in, so they can see which item sent the
    // command.
    cmd.attributes = kHICommandFromMenu;
    cmd.commandID = command;
    cmd.menu.menuRef = menu;
    cmd.menu.menuItemIndex = item;
    ProcessHICommand(&cmd);
    runUntilIdle();
    return true;
}

// The answer goes in first because the pop-up's menu request reaches respond during the click.
bool Driver::choosePopup(WindowRef w, SInt32 id, SInt32 item, OSType sig) {
    answerNext("popup-menu", item);
    return click(w, id, sig);
}

// A missing control also gives 0; the recorded failure tells it from a real value of 0.
SInt32 Driver::value(WindowRef w, SInt32 id, OSType sig) {
    ControlRef c = control(w, id, sig);
    return c ? GetControl32BitValue(c) : 0;
}

std::string Driver::text(WindowRef w, SInt32 id, OSType sig) {
    ControlRef c = control(w, id, sig);
    if (!c)
        return {};
    // A text view keeps its text in its TXN object, which returns UTF-16 in a new handle. The
    // handle's size is in bytes, hence the halving: 10 bytes are 5 units. The string copies them,
    // so the handle can be disposed of right away.
    if (c->kind == carbon::Kind::TextView) {
        Handle h = nullptr;
        if (TXNGetData(HITextViewGetTXNObject(c), kTXNStartOffset, kTXNEndOffset, &h) != noErr)
            return {};
        CFStringRef s =
            CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(*h), CFIndex(GetHandleSize(h) / 2));
        DisposeHandle(h);
        std::string out = s ? carbon::cfToUtf8(s) : std::string();
        if (s)
            CFRelease(s);
        return out;
    }
    if (!c->text) {
        fail("control " + std::to_string(id) + " has no text");
        return {};
    }
    return carbon::cfToUtf8(c->text);
}

std::string Driver::title(WindowRef w, SInt32 id, OSType sig) {
    ControlRef c = control(w, id, sig);
    return c ? carbon::cfToUtf8(c->title) : std::string();
}

bool Driver::enabled(WindowRef w, SInt32 id, OSType sig) {
    ControlRef c = control(w, id, sig);
    return c && IsControlEnabled(c);
}

bool Driver::visible(WindowRef w, SInt32 id, OSType sig) {
    ControlRef c = control(w, id, sig);
    return c && HIViewIsVisible(c);
}

// An invalid window gives the same zero id as a window without focus, and no failure is recorded.
ControlID Driver::focus(WindowRef w) {
    if (!carbon::isWindow(w) || !w->focus)
        return ControlID{0, 0};
    return w->focus->id;
}

long Driver::beeps() const {
    return CarbonStandInBeepCount() - beepsAtStart_;
}

ShownCursor Driver::cursor() const {
    const CarbonStandInCursorState c = CarbonStandInCurrentCursor();
    return {c.kind, c.id};
}

namespace {

// %g drops trailing zeros, so 12.0 prints as "12" and 12.5 as "12.5", which keeps whole
// coordinates short in a dump.
std::string number(double x) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", x);
    return b;
}

// Writes a view's line and then its children, each level two spaces further in. Parts at their
// usual state are left out, so a line shows what stands out, such as " disabled" or " hidden".
void dumpView(ControlRef v, int depth, WindowRef w, std::string& out) {
    out += std::string(size_t(depth) * 2, ' ') + carbon::kindName(v->kind) + " '" + fourCC(v->id.signature) + "' " +
           std::to_string(v->id.id) + " [" + number(v->frame.origin.x) + " " + number(v->frame.origin.y) + " " +
           number(v->frame.size.width) + " " + number(v->frame.size.height) + "]";
    // One nonzero number of the three is enough: a value of 0 in a range of 0 to 5 still prints as
    // "value=0 (0..5)".
    if (v->maximum != 0 || v->minimum != 0 || v->value != 0)
        out += " value=" + std::to_string(v->value) + " (" + std::to_string(v->minimum) + ".." +
               std::to_string(v->maximum) + ")";
    const std::string t = carbon::cfToUtf8(v->title);
    if (!t.empty())
        out += " \"" + t + "\"";
    if (v->text)
        out += " text=\"" + carbon::cfToUtf8(v->text) + "\"";
    if (v->command)
        out += " command='" + fourCC(v->command) + "'";
    if (!v->enabled)
        out += " disabled";
    if (!v->visible)
        out += " hidden";
    if (w->focus == v)
        out += " focus";
    out += "\n";
    for (ControlRef c : v->children)
        dumpView(c, depth + 1, w, out);
}

} // namespace

// The content rectangle is stored as edges but printed as left, top, width and height: a left of
// 100 and a right of 420 print as "100" and "320". A missing window gives a fixed line and no
// failure.
std::string Driver::dump(WindowRef w) {
    if (!carbon::isWindow(w))
        return "(no window)\n";
    std::string out = "window \"" + w->name + "\" \"" + carbon::cfToUtf8(w->title) + "\" [" +
                      std::to_string(w->content.left) + " " + std::to_string(w->content.top) + " " +
                      std::to_string(w->content.right - w->content.left) + " " +
                      std::to_string(w->content.bottom - w->content.top) + "]" + (w->visible ? "" : " hidden") +
                      (w->active ? " active" : "") + "\n";
    dumpView(w->root, 1, w, out);
    return out;
}

bool Driver::renderWindow(WindowRef w, const std::string& path) {
    CGContextRef c = carbon::isWindow(w) ? CarbonStandInRenderWindow(w) : nullptr;
    if (!c) {
        fail("no window to render");
        return false;
    }
    // The result is kept so that the context, owned here, is released whether or not the file was
    // written.
    const bool ok = QuartzStandInWritePNG(c, path.c_str()) == 0;
    CGContextRelease(c);
    if (!ok)
        fail("cannot write " + path);
    return ok;
}

Pixels Driver::renderPixels(WindowRef w) {
    Pixels p;
    CGContextRef c = carbon::isWindow(w) ? CarbonStandInRenderWindow(w) : nullptr;
    if (!c) {
        fail("no window to render");
        return p;
    }
    p.width = size_t(w->content.right - w->content.left);
    p.height = size_t(w->content.bottom - w->content.top);
    p.argb.resize(p.width * p.height);
    // Rows are stored one after another from the top, matching Pixels::at: in a 320 wide window
    // the pixel at (5, 2) is element 645.
    for (size_t y = 0; y < p.height; ++y)
        for (size_t x = 0; x < p.width; ++x)
            p.argb[y * p.width + x] = QuartzStandInGetPixel(c, x, y);
    CGContextRelease(c);
    return p;
}

// Handling an event may post another or start a remote call, so both are checked again after each
// pass. At least one pass runs even when nothing waits. The limit of 1000 turns code that keeps
// posting events into a failure instead of a hang.
void Driver::runUntilIdle() {
    for (int turn = 0; turn < 1000; ++turn) {
        RunCurrentEventLoop(kEventDurationNoWait);
        if (GetNumEventsInQueue(GetMainEventQueue()) == 0 && !carbon::remoteCallsPending())
            return;
    }
    fail("the main loop did not become idle");
}

// The clock jumps in one step and the loop runs afterwards; 0.25 seconds is 250000 microseconds.
// Zero or less leaves the clock alone, since a negative count cast to unsigned would become a huge
// jump, but the loop still runs.
void Driver::advance(double seconds) {
    if (seconds > 0)
        simbus_time_advance_us(uint64_t(std::llround(seconds * 1e6)));
    runUntilIdle();
}

} // namespace carbon::testing
