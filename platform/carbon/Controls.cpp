// Views and controls: the tree, geometry, values, states, data tags, focus, the standard kinds'
// behaviour in their standard handlers, mouse-down dispatch (hit test, track, hit, command), key
// routing and text editing, HIObject subclasses, the scrollable protocol and the drawing seam.

#include "platform/carbon/Events.h"
#include "platform/carbon/EventsInternal.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/TextRuns.h"
#include "platform/carbon/Timing.h"
#include "platform/carbon/ToolboxInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <set>

const HIViewID kHIViewWindowContentID = {0x77696e64 /* 'wind' */, 1};

namespace carbon {

// A registered view class. The registry owns the record and its two strings. instances counts the
// live views whose cls points here; HIObjectUnregisterClass refuses while it is above zero, since
// deleting the record would leave those views with a dangling pointer.
struct HIClass {
    CFStringRef id = nullptr;   // retained
    CFStringRef base = nullptr; // retained
    EventHandlerUPP proc = nullptr;
    // The kinds asked for at registration. HIObjectCreate adds construct, initialize and destruct
    // to its own copy, so a class need not list them.
    std::vector<EventTypeSpec> events;
    void* constructData = nullptr;
    long instances = 0;
};

} // namespace carbon

namespace {

using carbon::Kind;

// The live views by address. isView looks a handle up here without dereferencing it, which is how
// the API functions turn down a view that has been destroyed. newView inserts and destroyTree
// erases; a view missing from the set is treated as gone everywhere.
std::set<ControlRef>& viewSet() {
    static std::set<ControlRef> s;
    return s;
}
// Classes stay registered for the life of the process, so the registry is never destroyed (and stays
// reachable for the leak checker at exit).
std::vector<carbon::HIClass*>& classes() {
    static auto* c = new std::vector<carbon::HIClass*>;
    return *c;
}
long liveViews = 0;
CarbonStandInPainter painter = nullptr;
void* painterData = nullptr;
CarbonStandInViewDrawHook drawHook = nullptr;
void* drawHookData = nullptr;
// Points still to be played, in the tracking window's coordinates. The last one is the release: a
// script of three points is two held positions and then the button going up. windowMouseDown
// empties it after tracking, so points a click did not use do not reach the next click.
std::deque<HIPoint> pointerScript;
// The most recent pointer position. windowMouseDown sets it to the press point, and
// nextPointerPoint repeats it as the release when neither a script nor a live source has a point,
// which makes a bare mouse-down a complete click in place.
HIPoint lastPointer{0, 0};
// The window that pointer points are relative to while a press is being tracked, null otherwise.
// windowMouseDown saves and restores the outer value, because a handler may start another press
// inside the first.
WindowRef trackWindow = nullptr;
CarbonStandInPointerSource pointerSource = nullptr;
void* pointerSourceData = nullptr;

// The kinds that get the embedding feature when they are made. HIViewAddSubview tests the feature
// bit and not the kind, because a user pane or a registered class can have its features replaced
// later.
bool embeds(Kind k) {
    return k == Kind::Root || k == Kind::UserPane || k == Kind::Group || k == Kind::RadioGroup ||
           k == Kind::Tabs || k == Kind::ScrollView || k == Kind::Custom;
}

// The right and bottom edges are outside, so two views that share an edge never both claim a point
// on it: with x 0 and width 20, 19.9 is inside and 20 is not.
bool contains(const HIRect& r, HIPoint p) {
    return p.x >= r.origin.x && p.y >= r.origin.y && p.x < r.origin.x + r.size.width &&
           p.y < r.origin.y + r.size.height;
}

// A view's own coordinates start at its bounds origin, not at zero: with a bounds origin of (0,
// 100) and a height of 50 the visible part runs from y 100 to 150.
HIRect localBounds(ControlRef v) {
    return HIRect{v->boundsOrigin, v->frame.size};
}

// From edges to origin and size: top 10, left 20, bottom 30, right 80 becomes x 20, y 10, width
// 60, height 20.
HIRect rectFromQD(const Rect* r) {
    return CGRectMake(r->left, r->top, r->right - r->left, r->bottom - r->top);
}

OSStatus getPart(EventRef e, ControlPartCode* part) {
    return GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof(*part), nullptr, part);
}

void setPart(EventRef e, ControlPartCode part) {
    SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof(part), &part);
}

// Clamps to the control's range and sends the value event only on a real change, so a handler that
// writes the same value back does not start an endless echo. The new value is stored before the
// event, so handlers read it. A handler may dispose of v; test isView before using v again.
void setValueNotify(ControlRef v, SInt32 value) {
    value = std::max(v->minimum, std::min(v->maximum, value));
    if (value == v->value)
        return;
    v->value = value;
    carbon::invalidate(v);
    carbon::sendSimple(v->target, kEventClassControl, kEventControlValueFieldChanged, v);
}

// A view counts as enabled only if it and all its superviews are; the flags themselves are never
// copied down, so enabling a group again brings back each child's own setting. The visible and
// active tests below work the same way.
bool effectivelyEnabled(ControlRef v) {
    for (; v; v = v->parent)
        if (!v->enabled)
            return false;
    return true;
}
bool effectivelyVisible(ControlRef v) {
    for (; v; v = v->parent)
        if (!v->visible)
            return false;
    return true;
}
bool effectivelyActive(ControlRef v) {
    for (; v; v = v->parent)
        if (!v->active)
            return false;
    return true;
}

bool focusable(ControlRef v) {
    return v->kind == Kind::EditText || (v->features & kControlSupportsFocus);
}

// Walks the tree parent first and children in order, and that order is the tab order
// HIViewAdvanceFocus uses. A hidden or disabled view ends the walk there, so nothing beneath it
// can be reached by keyboard either.
void collectFocusable(ControlRef v, std::vector<ControlRef>& out) {
    if (!v->visible || !v->enabled)
        return;
    if (focusable(v))
        out.push_back(v);
    for (ControlRef c : v->children)
        collectFocusable(c, out);
}

CFIndex textLength(ControlRef v) {
    return v->text ? CFStringGetLength(v->text) : 0;
}

// Copies before it releases the old string, so s may be the control's own text. The selection is
// only cut to the new length: 4..8 over a new text of 5 characters becomes 4..5. No change event
// is sent from here; applyEdit does that for the user's edits.
void setText(ControlRef v, CFStringRef s) {
    CFStringRef copy = CFStringCreateCopy(nullptr, s);
    if (v->text)
        CFRelease(v->text);
    v->text = copy;
    const CFIndex n = textLength(v);
    v->selStart = std::min(v->selStart, n);
    v->selEnd = std::min(v->selEnd, n);
    carbon::invalidate(v);
}

// Moves the window's focus and tells both views. The old view is told first, with the window's
// focus already null, so its handler sees no focus and can set one itself without meeting the old
// one. Asking for the view that already has the focus does nothing, so its selection stays.
void focusView(WindowRef w, ControlRef v, bool selectAll) {
    if (w->focus == v)
        return;
    if (ControlRef old = w->focus) {
        w->focus = nullptr;
        if (old->ext)
            old->ext->focusLost(old);
        // focusLost may have ended in the view's disposal, so it is tested again before its target
        // is used.
        if (carbon::isView(old))
            carbon::sendSimple(old->target, kEventClassControl, kEventControlSetFocusPart, old, kControlFocusNoPart);
        // The handlers just run may have disposed of the window or of the view about to get the
        // focus. In either case the window, if it is still there, is left without a focus.
        if (!carbon::isWindow(w) || (v && !carbon::isView(v)))
            return;
    }
    w->focus = v;
    if (v) {
        carbon::invalidate(v);
        if (v->kind == Kind::EditText) {
            // Keyboard and programmatic focus select the whole text, so typing replaces it. A
            // click passes selectAll false and gets a caret at the end, which the tracking that
            // follows then moves to the click.
            v->selStart = selectAll ? 0 : textLength(v);
            v->selEnd = textLength(v);
        }
        carbon::sendSimple(v->target, kEventClassControl, kEventControlSetFocusPart, v, kControlEditTextPart);
    }
}

// The text of an edit control with range replaced by repl, through the should-change event.
OSStatus applyEdit(ControlRef v, CFRange range, CFStringRef repl) {
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassTextField, kEventTextShouldChangeInRange, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof(v), &v);
    SetEventParameter(e, kEventParamTextSelection, typeCFRange, sizeof(range), &range);
    SetEventParameter(e, kEventParamCandidateText, typeCFStringRef, sizeof(repl), &repl);
    const OSStatus answer = SendEventToEventTarget(e, v->target);
    // Only userCanceledErr vetoes the edit. Any other answer, eventNotHandledErr included, lets it
    // go on, so a field with no handler is editable. A field disposed of by its handler is
    // reported as a veto too, since there is no text left to change.
    if (answer == userCanceledErr || !carbon::isView(v)) {
        ReleaseEvent(e);
        return userCanceledErr;
    }
    CFStringRef replacement = nullptr;
    // A handler may put its own replacement into the event, for example the typed text in
    // capitals. The event owns that string, so it is retained here before the event is released;
    // the other branch retains repl, and one CFRelease below serves both.
    if (GetEventParameter(e, kEventParamReplacementText, typeCFStringRef, nullptr, sizeof(replacement), nullptr,
                          &replacement) == noErr &&
        replacement)
        CFRetain(replacement);
    else
        replacement = static_cast<CFStringRef>(CFRetain(repl));
    ReleaseEvent(e);
    CFMutableStringRef s = CFStringCreateMutableCopy(nullptr, 0, v->text);
    const CFIndex n = CFStringGetLength(s);
    // The handler may have changed the text since the caller worked out the range, so the range is
    // fitted to the text as it is now: location 8, length 3 in 9 characters becomes location 8,
    // length 1. CFStringReplace needs a range inside the string.
    range.location = std::max<CFIndex>(0, std::min(range.location, n));
    range.length = std::max<CFIndex>(0, std::min(range.length, n - range.location));
    CFStringReplace(s, range, replacement);
    setText(v, s);
    // The caret goes after the inserted text, for a range at 3 replaced by "abc" to 6. This has to
    // follow setText, which only clamps the old selection.
    v->selStart = v->selEnd = range.location + CFStringGetLength(replacement);
    CFRelease(replacement);
    CFRelease(s);
    carbon::sendSimple(v->target, kEventClassTextField, kEventTextDidChange, v);
    if (v->validator && carbon::isView(v))
        v->validator(v);
    return noErr;
}

// Turns one key-down into a caret move or an edit. Answering eventNotHandledErr passes the key on
// to the parent targets and in the end to the window, and that is the path for command keys,
// Return, Enter and Escape. Tab and the keys the filter blocks end here with noErr.
OSStatus editKey(ControlRef v, EventRef e) {
    char c = 0;
    UInt32 keyCode = 0, mods = 0;
    if (GetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &c) != noErr)
        return eventNotHandledErr;
    GetEventParameter(e, kEventParamKeyCode, typeUInt32, nullptr, sizeof(keyCode), nullptr, &keyCode);
    GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof(mods), nullptr, &mods);
    // Tab moves the focus before the field's filter sees it: a field that takes only digits still lets
    // the user move on.
    if (c == 9) {
        if (v->window)
            HIViewAdvanceFocus(v->window->root, EventModifiers(mods));
        return noErr;
    }
    if (v->keyFilter) {
        // The filter gets pointers and may rewrite what it is given. The character and the
        // modifiers are read back, so a filter can turn one character into another; the tests
        // below then see the changed key. A change to the key code has no effect, as nothing after
        // this reads it.
        SInt16 kc = SInt16(keyCode), cc = SInt16(static_cast<unsigned char>(c));
        EventModifiers m = EventModifiers(mods);
        if (v->keyFilter(v, &kc, &cc, &m) == kControlKeyFilterBlockKey)
            return noErr;
        c = char(cc);
        mods = m;
    }
    const unsigned char uc = static_cast<unsigned char>(c);
    // Command combinations, Return (13), Enter (3) and Escape (27) are not text: they are left to
    // the view's superviews and the window.
    if ((mods & cmdKey) || uc == 13 || uc == 3 || uc == 27)
        return eventNotHandledErr;
    const CFIndex n = textLength(v);
    carbon::invalidate(v);
    switch (uc) {
    case 28: // left
        // With a selection the arrow only collapses it to its left end, so 2..5 becomes a caret at
        // 2. A plain caret moves one back, 5 to 4, and stays at 0.
        v->selStart = v->selEnd = v->selStart < v->selEnd ? v->selStart : std::max<CFIndex>(0, v->selStart - 1);
        return noErr;
    case 29: // right
        v->selStart = v->selEnd = v->selStart < v->selEnd ? v->selEnd : std::min(n, v->selEnd + 1);
        return noErr;
    case 30: // up
        v->selStart = v->selEnd = 0;
        return noErr;
    case 31: // down
        v->selStart = v->selEnd = n;
        return noErr;
    default:
        break;
    }
    CFRange range = CFRangeMake(v->selStart, v->selEnd - v->selStart);
    CFStringRef repl = nullptr;
    // Backspace (8) and forward delete (127) remove the selection if there is one. A bare caret
    // first grows into a one-character range: at 3, backspace takes the character at index 2 and
    // forward delete the one at index 3. At the end of the text where nothing can go, the key is
    // still swallowed.
    if (uc == 8 || uc == 127) {
        if (range.length == 0) {
            if (uc == 8 && range.location > 0)
                range = CFRangeMake(range.location - 1, 1);
            else if (uc == 127 && range.location < n)
                range = CFRangeMake(range.location, 1);
            else
                return noErr;
        }
        repl = CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    } else if (uc >= 32) {
        // The typed byte is MacRoman, so values from 128 up become the matching accented letter or
        // sign; read as UTF-8 a lone byte like that would be invalid.
        repl = CFStringCreateWithBytes(nullptr, &uc, 1, kCFStringEncodingMacRoman, false);
    } else {
        return eventNotHandledErr;
    }
    if (!repl)
        return noErr;
    // The result is dropped on purpose of the protocol: an edit the should-change handler refused
    // has still used up the key.
    applyEdit(v, range, repl);
    CFRelease(repl);
    return noErr;
}

// ---- Geometry of the standard kinds' parts (view coordinates) ----

bool sliderVertical(ControlRef v) {
    // There is no flag for the direction: a slider is vertical when it is taller than wide, and a
    // square one is horizontal.
    return v->frame.size.height > v->frame.size.width;
}

// Along the track and across it: a pointed thumb is the platform's larger one.
double thumbLength(ControlRef v) {
    return v->orientation == kControlSliderDoesNotPoint ? double(kCarbonStandInSliderThumbLength)
                                                        : double(kCarbonStandInPointedThumbLength);
}
// A pointed thumb is cut down to the space across the track, but never below 1, so a very thin
// slider still has a thumb to draw and hit.
double thumbThickness(ControlRef v) {
    if (v->orientation == kControlSliderDoesNotPoint)
        return kCarbonStandInSliderThumbThickness;
    const double across = sliderVertical(v) ? v->frame.size.width : v->frame.size.height;
    return std::max(1.0, std::min(double(kCarbonStandInPointedThumbThickness), across));
}

// The thumb travels the track less its own length. With 0..100, value 25, width 120 and a thumb 20
// long, the fraction 0.25 of 100 puts its left edge at 25. A vertical slider has its maximum at
// the top, hence 1 - frac. The span is taken in double, since maximum - minimum can overflow
// SInt32; an empty range puts the fraction at 0.
HIRect sliderThumb(ControlRef v) {
    const double w = v->frame.size.width, h = v->frame.size.height;
    const double span = double(v->maximum) - double(v->minimum);
    const double frac = span > 0 ? (double(v->value) - double(v->minimum)) / span : 0.0;
    const double len = thumbLength(v), thick = thumbThickness(v);
    HIRect r;
    if (sliderVertical(v))
        r = CGRectMake(std::floor((w - thick) / 2), std::round((1.0 - frac) * std::max(0.0, h - len)), thick, len);
    else
        r = CGRectMake(std::round(frac * std::max(0.0, w - len)), std::floor((h - thick) / 2), len, thick);
    r.origin.x += v->boundsOrigin.x;
    r.origin.y += v->boundsOrigin.y;
    return r;
}

// The value whose thumb centre is at p (view coordinates).
SInt32 sliderValueAt(ControlRef v, HIPoint p) {
    const double len = thumbLength(v);
    const bool vert = sliderVertical(v);
    const double track = std::max(0.0, (vert ? v->frame.size.height : v->frame.size.width) - len);
    // The reverse of sliderThumb: half a thumb is taken off to get from the centre to the leading
    // edge. With 0..100, width 120 and a thumb of 20, a point at x 35 gives 25, a quarter of the
    // 100 units of travel, so value 25. Points beyond either end give that end's value.
    double pos = (vert ? p.y - v->boundsOrigin.y : p.x - v->boundsOrigin.x) - len / 2;
    pos = std::max(0.0, std::min(track, pos));
    double frac = track > 0 ? pos / track : 0.0;
    if (vert)
        frac = 1.0 - frac;
    const double span = double(v->maximum) - double(v->minimum);
    return SInt32(std::llround(double(v->minimum) + frac * span));
}

// Maps a point to a part code by kind. A kind not listed has no part to press, so windowMouseDown
// stops after the hit test and no tracking, hit event or command follows.
ControlPartCode standardHitTest(ControlRef v, HIPoint p) {
    const HIRect b = localBounds(v);
    if (!contains(b, p))
        return kControlNoPart;
    switch (v->kind) {
    case Kind::PushButton:
    case Kind::Bevel:
    case Kind::Popup:
        return kControlButtonPart;
    case Kind::CheckBox:
        return kControlCheckBoxPart;
    case Kind::RadioButton:
        return kControlRadioButtonPart;
    case Kind::EditText:
        return kControlEditTextPart;
    case Kind::LittleArrows:
        return p.y - b.origin.y < b.size.height / 2 ? kControlUpButtonPart : kControlDownButtonPart;
    case Kind::Slider:
        return kControlIndicatorPart;
    case Kind::Tabs: {
        // The tabs share the width evenly and the part code is the tab's number from 1: three tabs
        // over 300 units put x 150 in tab int(1.5) + 1 = 2. A control without tabs counts as one,
        // which avoids dividing by zero.
        const int n = std::max(1, int(v->maximum));
        const int tab = int((p.x - b.origin.x) / (b.size.width / n)) + 1;
        return ControlPartCode(std::max(1, std::min(n, tab)));
    }
    default:
        return kControlNoPart;
    }
}

// The next pointer point in the view's coordinates; false once the button is up.
bool nextInView(ControlRef v, HIPoint* p) {
    HIPoint wp;
    bool released = false;
    // The result can be ignored: when there is no point to give, the call still fills in the last
    // position and sets released.
    carbon::nextPointerPoint(&wp, &released);
    *p = carbon::fromWindow(v, wp);
    return !released;
}

// Follows the pointer to its release; answers whether it was released over the part.
bool trackToRelease(ControlRef v, ControlPartCode part) {
    HIPoint p;
    // The loop has no body because only the last point matters: when it ends, p is where the
    // button came up. For tabs a release over any tab counts, and the caller then selects the tab
    // that was pressed, not the one under the release.
    while (nextInView(v, &p)) {
    }
    return standardHitTest(v, p) == part || (v->kind == Kind::Tabs && standardHitTest(v, p) != 0);
}

// Runs the press of a standard control until the button is up and answers the part that was hit,
// or kControlNoPart when the press came to nothing. Arrows and sliders change their value during
// the press, the others at the release. Handlers and action procs called on the way may dispose of
// v, hence the isView tests.
ControlPartCode standardTrack(ControlRef v, HIPoint start, ControlPartCode part, UInt32 clickCount) {
    switch (v->kind) {
    case Kind::LittleArrows: {
        // One step for the press; while the button stays down over the part, more at the repeat rate:
        // after kCarbonStandInArrowsDelayTicks of the stand-in's clock, one every
        // kCarbonStandInArrowsRepeatTicks. A scripted pointer's points are moments of their own: each one
        // still held over the part is one repeat. The release steps no more.
        const bool scripted = !pointerScript.empty();
        const UInt32 pressed = TickCount();
        UInt32 repeats = 0;
        HIPoint p = start;
        auto step = [&] {
            setValueNotify(v, v->value + (part == kControlUpButtonPart ? v->increment : -v->increment));
            if (v->action)
                v->action(v, part);
        };
        // The press itself counts as the first step, so a quick click changes the value exactly
        // once.
        step();
        while (carbon::isView(v)) {
            HIPoint wp;
            bool released = false;
            if (!carbon::nextPointerPoint(&wp, &released) || released)
                break;
            p = carbon::fromWindow(v, wp);
            const bool over = standardHitTest(v, p) == part;
            v->hilite = over ? part : ControlPartCode(kControlNoPart);
            // Off the part the arrow is no longer highlighted and does not step, but the press
            // goes on, and sliding back resumes it.
            if (!over)
                continue;
            if (scripted) {
                step();
                continue;
            }
            const UInt32 held = TickCount() - pressed;
            // The number of repeats that should have happened by now. At exactly the delay it is
            // 1, and two repeat intervals later 1 + 2 = 3.
            const UInt32 due = held < kCarbonStandInArrowsDelayTicks
                                   ? 0
                                   : 1 + (held - kCarbonStandInArrowsDelayTicks) / kCarbonStandInArrowsRepeatTicks;
            // At most one step per pass even when several are due, so the pointer is looked at
            // again between steps and a release stops the value at once, however slow the handlers
            // are.
            if (repeats < due) {
                ++repeats;
                step();
            }
        }
        if (!carbon::isView(v))
            return kControlNoPart;
        v->hilite = part;
        // The part is answered even if the button came up elsewhere: the value has already
        // changed, so the hit event must follow.
        return part;
    }
    case Kind::EditText: {
        // The caret goes where the click is; a drag selects from there; a double click selects the word.
        const HIRect inner = CGRectInset(localBounds(v), kCarbonStandInEditTextInset, 2);
        const carbon::text::Face face = carbon::text::controlFace(v, kThemeSmallSystemFont);
        const std::u16string s = carbon::text::fromCF(v->text);
        // How far the text is shifted left to keep the end of the selection in sight: 150 units of
        // text in a field 100 wide give 51, a text that fits gives 0. It is worked out once,
        // before the selection changes, so the same shift applies to every point of the drag.
        const double scroll =
            std::max(0.0, carbon::text::rangeWidth(s, {}, face, 0, size_t(v->selEnd)) - inner.size.width + 1);
        auto offset = [&](HIPoint at) {
            return CFIndex(carbon::text::offsetAt(s, {}, face, 0, s.size(), at.x - inner.origin.x + scroll));
        };
        const CFIndex anchor = offset(start);
        v->selStart = v->selEnd = anchor;
        // A word here is a run without spaces or tabs. In "hello world" a double click at index 8
        // walks back to 6 and forward to 11. Between two spaces both walks stop at once and the
        // selection is a plain caret.
        if (clickCount >= 2) {
            auto word = [&](CFIndex i) {
                return i >= 0 && i < CFIndex(s.size()) && s[size_t(i)] != u' ' && s[size_t(i)] != u'\t';
            };
            CFIndex a = anchor, b = anchor;
            while (word(a - 1))
                --a;
            while (word(b))
                ++b;
            v->selStart = a;
            v->selEnd = b;
        }
        carbon::invalidate(v);
        HIPoint p;
        while (nextInView(v, &p)) {
            const CFIndex at = offset(p);
            // The anchor stays where the press was and the other end follows the pointer, so a
            // drag to the left gives an ordered range as well.
            v->selStart = std::min(anchor, at);
            v->selEnd = std::max(anchor, at);
            carbon::invalidate(v);
        }
        // The loop ends at the release point without using it, so it is applied here, provided it
        // lies in the field. After a double click this is skipped, since it would shrink the
        // selected word to a caret.
        if (clickCount < 2 && standardHitTest(v, p) != kControlNoPart) {
            const CFIndex at = offset(p);
            v->selStart = std::min(anchor, at);
            v->selEnd = std::max(anchor, at);
        }
        return part;
    }
    case Kind::Slider: {
        const HIRect thumb = sliderThumb(v);
        HIPoint grab{0, 0};
        // Pressed on the thumb, the distance from its centre is kept for the whole drag so the
        // thumb does not jump: with the centre at 50 and the press at 54, a pointer at 64 puts the
        // centre at 60. A press beside the thumb leaves grab at zero and brings the thumb to the
        // pointer.
        if (contains(thumb, start))
            grab = CGPointMake(start.x - (thumb.origin.x + thumb.size.width / 2),
                               start.y - (thumb.origin.y + thumb.size.height / 2));
        HIPoint p = start;
        bool down = true;
        while (true) {
            const SInt32 nv = sliderValueAt(v, CGPointMake(p.x - grab.x, p.y - grab.y));
            // The event and the action proc run only when the value changes, not for each pointer
            // point. A release point is evaluated as well, because down is tested after this.
            if (nv != v->value) {
                setValueNotify(v, nv);
                if (v->action)
                    v->action(v, kControlIndicatorPart);
                if (!carbon::isView(v))
                    return kControlNoPart;
            }
            if (!down)
                break;
            down = nextInView(v, &p);
        }
        return kControlIndicatorPart;
    }
    case Kind::Popup: {
        // The menu opens after the button comes up over the control; a release outside opens
        // nothing.
        if (!trackToRelease(v, part))
            return kControlNoPart;
        // The menu opens over the button, its chosen item on the button's face.
        if (v->window) {
            // The menu's place is given in global coordinates, so the content area's corner is
            // added to the window-relative frame. Menu items count from 1, and a control with
            // value 0 opens at item 1.
            HIRect face = carbon::frameInWindow(v);
            face.origin.x += v->window->content.left;
            face.origin.y += v->window->content.top;
            carbon::setMenuPlacement(carbon::MenuPlacement{true, face, MenuItemIndex(std::max<SInt32>(1, v->value))});
        }
        const SInt32 item = carbon::chooseMenuItem(v->menu, "popup-menu");
        // Nothing chosen, or the control gone while the menu was open: no part, so no hit event.
        // Choosing the item already set sends no value event but does answer the part, so the hit
        // still follows.
        if (item <= 0 || !carbon::isView(v))
            return kControlNoPart;
        setValueNotify(v, item);
        return part;
    }
    default:
        break;
    }
    // From here on the press takes effect only if it is released over the control; sliding off
    // cancels it with the value unchanged.
    if (!trackToRelease(v, part))
        return kControlNoPart;
    switch (v->kind) {
    case Kind::CheckBox:
        if (v->autoToggle)
            setValueNotify(v, v->value == 1 ? 0 : 1);
        break;
    case Kind::Bevel:
        if (v->behavior & kControlBehaviorToggles)
            setValueNotify(v, v->value ? 0 : 1);
        break;
    case Kind::RadioButton:
        // Turns this button on, its sibling buttons off and gives the group the button's number,
        // counting radio buttons only: among a label and buttons A, B and C, a click on B makes
        // the group's value 2.
        if (v->autoToggle) {
            setValueNotify(v, 1);
            if (ControlRef g = v->parent; g && g->kind == Kind::RadioGroup) {
                SInt32 index = 0, chosen = 0;
                for (ControlRef c : g->children)
                    if (c->kind == Kind::RadioButton) {
                        ++index;
                        if (c == v)
                            chosen = index;
                        else
                            setValueNotify(c, 0);
                    }
                // The maximum is brought up to date first, because setValueNotify clamps the
                // group's value to it.
                g->maximum = index;
                setValueNotify(g, chosen);
            }
        }
        break;
    case Kind::Tabs:
        setValueNotify(v, part);
        break;
    default:
        break;
    }
    return part;
}

// Refreshes the scroll view's cached image size, view size, line size and origin by asking its
// first subview, which is its content. If the content does not answer noErr the cached figures
// stay as they were. Callers run this before they compute a scroll limit, since the content may
// have grown.
void askScrollInfo(ControlRef scroll) {
    if (scroll->children.empty())
        return;
    ControlRef content = scroll->children.front();
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassScrollable, kEventScrollableGetInfo, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof(content), &content);
    if (SendEventToEventTarget(e, content->target) == noErr) {
        GetEventParameter(e, kEventParamImageSize, typeHISize, nullptr, sizeof(HISize), nullptr, &scroll->imageSize);
        GetEventParameter(e, kEventParamViewSize, typeHISize, nullptr, sizeof(HISize), nullptr, &scroll->viewSize);
        GetEventParameter(e, kEventParamLineSize, typeHISize, nullptr, sizeof(HISize), nullptr, &scroll->lineSize);
        GetEventParameter(e, kEventParamOrigin, typeHIPoint, nullptr, sizeof(HIPoint), nullptr, &scroll->origin);
    }
    ReleaseEvent(e);
}

// The built-in behaviour of each view. newView sets it as the target's standard handler, so it
// runs after the installed handlers and only when they let the event through; a handler that
// answers noErr replaces it. What it declines goes on to the superview's target.
OSStatus viewStandardHandler(EventHandlerCallRef, EventRef e, void* data) {
    auto* v = static_cast<ControlRef>(data);
    const UInt32 cls = GetEventClass(e), kind = GetEventKind(e);
    if (cls == kEventClassControl) {
        switch (kind) {
        case kEventControlHitTest: {
            // A custom view gets no built-in hit test, tracking or drawing: its class handler has
            // to answer these, and unanswered ones move up to the superview.
            if (v->kind == Kind::Custom)
                return eventNotHandledErr;
            HIPoint p{0, 0};
            GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof(p), nullptr, &p);
            // Views with an extension object do their own hit testing, and further down their own
            // tracking, keys and wheel; the rest use the table by kind.
            setPart(e, v->ext ? v->ext->hitTest(v, p) : standardHitTest(v, p));
            return noErr;
        }
        case kEventControlTrack: {
            if (v->kind == Kind::Custom)
                return eventNotHandledErr;
            HIPoint p{0, 0};
            ControlPartCode part = 0;
            GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof(p), nullptr, &p);
            getPart(e, &part);
            if (v->ext) {
                UInt32 clicks = 1;
                GetEventParameter(e, kEventParamClickCount, typeUInt32, nullptr, sizeof(clicks), nullptr, &clicks);
                setPart(e, v->ext->track(v, p, part, clicks));
                return noErr;
            }
            UInt32 clicks = 1;
            GetEventParameter(e, kEventParamClickCount, typeUInt32, nullptr, sizeof(clicks), nullptr, &clicks);
            setPart(e, standardTrack(v, p, part, clicks));
            return noErr;
        }
        case kEventControlDraw: {
            // Without a painter nothing is drawn and the event counts as unhandled. That holds for
            // views with an extension as well, since their own drawing comes on top of the
            // painter's.
            if (v->kind == Kind::Custom || !painter)
                return eventNotHandledErr;
            CGContextRef ctx = nullptr;
            GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof(ctx), nullptr, &ctx);
            painter(v, ctx, painterData);
            if (v->ext)
                v->ext->draw(v, ctx);
            return noErr;
        }
        default:
            return eventNotHandledErr;
        }
    }
    // Keys are taken only by the view that has the focus. A key event that climbs here from a
    // focused subview is passed on and not typed into this one.
    if (cls == kEventClassKeyboard && (kind == kEventRawKeyDown || kind == kEventRawKeyRepeat) &&
        v->kind == Kind::EditText && v->window && v->window->focus == v)
        return editKey(v, e);
    if (cls == kEventClassKeyboard && (kind == kEventRawKeyDown || kind == kEventRawKeyRepeat) && v->ext && v->window &&
        v->window->focus == v)
        return v->ext->key(v, e);
    if (cls == kEventClassMouse && kind == kEventMouseWheelMoved && v->ext) {
        SInt32 delta = 0;
        GetEventParameter(e, kEventParamMouseWheelDelta, typeSInt32, nullptr, sizeof(delta), nullptr, &delta);
        // An extension that cannot use the wheel movement answers false, and the event goes on to
        // the superview, so an outer view can scroll instead.
        return v->ext->wheel(v, delta) ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
    }
    if (cls == kEventClassScrollable && kind == kEventScrollableInfoChanged && v->kind == Kind::ScrollView) {
        askScrollInfo(v);
        return noErr;
    }
    return eventNotHandledErr;
}

// Frees a view and everything under it, subviews first. The destruct event goes out while the view
// is still in the registry and its target still exists, so the class handler can use it normally;
// only then are the target, the registry entry and the owned objects let go. The caller must
// already have taken v out of its superview.
void destroyTree(ControlRef v) {
    // A destruct handler may dispose of a later sibling itself (a view and the control it made).
    for (ControlRef c : std::vector<ControlRef>(v->children))
        if (carbon::isView(c))
            destroyTree(c);
    v->children.clear();
    if (v->window && v->window->focus == v)
        v->window->focus = nullptr;
    // cls is set only once construction has succeeded, so a view whose construct event failed gets
    // no destruct event and is not subtracted from the class's count.
    if (v->cls) {
        carbon::sendSimple(v->target, kEventClassHIObject, kEventHIObjectDestruct, v);
        --v->cls->instances;
    }
    carbon::forgetHelpContent(v);
    CarbonStandInDisposeEventTarget(v->target);
    viewSet().erase(v);
    delete v->ext;
    if (v->title)
        CFRelease(v->title);
    if (v->text)
        CFRelease(v->text);
    if (v->menu)
        ReleaseMenu(v->menu);
    delete v;
    --liveViews;
}

// Takes a view out of its superview and window but keeps it alive, with its subtree intact. The
// caller then owns it and either embeds it again or destroys it. Cutting the target's parent stops
// its events from climbing to the old superview.
void detach(ControlRef v) {
    if (ControlRef p = v->parent) {
        p->children.erase(std::remove(p->children.begin(), p->children.end(), v), p->children.end());
        v->parent = nullptr;
    }
    if (v->window) {
        // Walks up from the focused view: if v is met, the focus is inside the subtree that is
        // leaving. It is cleared directly, without a focus event, so no handler runs in the middle
        // of the change.
        for (ControlRef f = v->window->focus; f; f = f->parent)
            if (f == v) {
                v->window->focus = nullptr;
                break;
            }
        carbon::setViewWindow(v, nullptr);
    }
    CarbonStandInSetEventTargetParent(v->target, nullptr);
}

carbon::HIClass* findClass(CFStringRef id) {
    for (carbon::HIClass* c : classes())
        if (CFEqual(c->id, id))
            return c;
    return nullptr;
}

// Follows the base names up the registry. The base is compared before it is looked up, since its
// name may belong to no registered class, such as the toolbox's own bases. Registration does not
// check for rings (A based on B, B based on A), so the walk stops after 64 steps.
bool isOfClass(carbon::HIClass* c, CFStringRef id) {
    for (int guard = 0; c && guard < 64; ++guard) {
        if (CFEqual(c->id, id))
            return true;
        if (CFEqual(c->base, id))
            return true;
        c = findClass(c->base);
    }
    return false;
}

// Where the action takes the origin (kept within 0 .. image - view); the content is asked for its facts first.
bool navigationTarget(HIViewRef scroll, HIScrollViewAction action, HIPoint* to) {
    if (!carbon::isView(scroll) || scroll->kind != Kind::ScrollView || scroll->children.empty())
        return false;
    askScrollInfo(scroll);
    HIPoint o = scroll->origin;
    // The furthest the origin can go. An image 500 high in a view 200 high gives 300; an image
    // smaller than the view gives 0, so there is nowhere to scroll.
    const double mx = std::max(0.0, scroll->imageSize.width - scroll->viewSize.width);
    const double my = std::max(0.0, scroll->imageSize.height - scroll->viewSize.height);
    if (action & kHIScrollViewScrollToTop)
        o.y = 0;
    if (action & kHIScrollViewScrollToBottom)
        o.y = my;
    if (action & kHIScrollViewScrollToLeft)
        o.x = 0;
    if (action & kHIScrollViewScrollToRight)
        o.x = mx;
    if (action & kHIScrollViewPageUp)
        o.y -= scroll->viewSize.height;
    if (action & kHIScrollViewPageDown)
        o.y += scroll->viewSize.height;
    if (action & kHIScrollViewPageLeft)
        o.x -= scroll->viewSize.width;
    if (action & kHIScrollViewPageRight)
        o.x += scroll->viewSize.width;
    // Pages may overshoot and are cut back here: from 200, a page of 200 down asks for 400 and
    // gets the limit, 300.
    to->x = std::clamp<CGFloat>(o.x, 0, mx);
    to->y = std::clamp<CGFloat>(o.y, 0, my);
    return true;
}

} // namespace

namespace carbon {

// The lookup compares addresses only and never reads through v, so it can be asked about a view
// that a handler may just have disposed of. Null answers false.
bool isView(ControlRef v) {
    return v && viewSet().count(v);
}

// Makes a view that is registered and has its event target but belongs to no superview or window.
// Until it is embedded the caller owns it. The creation functions pass it to finishCreate, which
// embeds it or destroys it.
ControlRef newView(Kind k, const HIRect& frame) {
    auto* v = new OpaqueControlRef;
    v->kind = k;
    v->frame = frame;
    v->features = embeds(k) ? UInt32(kControlSupportsEmbedding) : 0;
    if (k == Kind::EditText || k == Kind::DataBrowser)
        v->features |= kControlSupportsFocus | kControlGetsFocusOnClick;
    if (k == Kind::DataBrowser)
        v->ext = carbon::newDataBrowserExtension();
    else if (k == Kind::TextView)
        v->ext = carbon::newTextViewExtension();
    // The title exists from the start, so the title functions can release and copy it without a
    // null test. The text exists only for the two text kinds; the functions that read it check the
    // kind first.
    v->title = CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    if (k == Kind::EditText || k == Kind::StaticText)
        v->text = CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
    v->multiline = k == Kind::StaticText; // static texts wrap unless told to keep one line
    v->target = CarbonStandInCreateEventTarget(nullptr, viewStandardHandler, v);
    viewSet().insert(v);
    ++liveViews;
    return v;
}

// The last step of the creation functions. Without a window the view is handed out unattached, for
// the caller to embed. If embedding fails the view is destroyed here, and out keeps the null
// CHECK_CREATE put there.
OSStatus finishCreate(WindowRef window, ControlRef v, ControlRef* out) {
    if (window) {
        const OSStatus s = HIViewAddSubview(window->root, v);
        if (s != noErr) {
            destroyTree(v);
            return s;
        }
    }
    *out = v;
    return noErr;
}

void destroyView(ControlRef v) {
    if (!isView(v))
        return;
    // Detached first, so that the superview's list never holds a pointer to a freed view.
    detach(v);
    destroyTree(v);
}

// The root fills the window's content area and its target's parent is the window's target. That
// link is what lets an event no view handled arrive at the window's handlers.
ControlRef makeRoot(WindowRef w) {
    ControlRef r = newView(Kind::Root, CGRectMake(0, 0, w->content.right - w->content.left,
                                                  w->content.bottom - w->content.top));
    r->id = kHIViewWindowContentID;
    setViewWindow(r, w);
    CarbonStandInSetEventTargetParent(r->target, w->target);
    return r;
}

// Each view stores its window itself, so a change has to be carried through the whole subtree; a
// subview left with the old pointer would use the wrong window's focus.
void setViewWindow(ControlRef v, WindowRef w) {
    v->window = w;
    for (ControlRef c : v->children)
        setViewWindow(c, w);
}

// Climbs to the root, adding each frame origin and taking off each bounds origin. A view at (10,
// 20) in the root with a bounds origin of (0, 100) puts its point (5, 110) at (15, 30).
HIPoint toWindow(ControlRef v, HIPoint p) {
    for (; v; v = v->parent) {
        p.x += v->frame.origin.x - v->boundsOrigin.x;
        p.y += v->frame.origin.y - v->boundsOrigin.y;
    }
    return p;
}

HIPoint fromWindow(ControlRef v, HIPoint p) {
    // The mapping is a pure shift without scaling, so where the point (0, 0) lands is all that is
    // needed to reverse it.
    const HIPoint zero = toWindow(v, CGPointMake(0, 0));
    return CGPointMake(p.x - zero.x, p.y - zero.y);
}

HIRect frameInWindow(ControlRef v) {
    // The frame is in the superview's coordinates, so the climb starts at the superview. Starting
    // at v would wrongly bring in its own bounds origin.
    HIPoint o = v->parent ? toWindow(v->parent, v->frame.origin) : v->frame.origin;
    return HIRect{o, v->frame.size};
}

// Carries a press from the window to a finished click: find the deepest view, ask it for the part,
// move the focus, track until release, then send the hit and the command. Each step is an event to
// the view, so its handlers can take over any of them. They may also dispose of the view or
// window, so both are tested again between the steps.
OSStatus windowMouseDown(WindowRef w, EventRef e) {
    if (!isWindow(w))
        return noErr;
    if (FrontNonFloatingWindow() != w)
        SelectWindow(w);
    HIPoint wp{0, 0};
    GetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof(wp), nullptr, &wp);
    UInt32 mods = 0;
    GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof(mods), nullptr, &mods);
    UInt16 button = 1;
    GetEventParameter(e, 0x6d62746e /* 'mbtn' */, typeUInt16, nullptr, sizeof(button), nullptr, &button);
    HIViewRef v = nullptr;
    HIViewGetSubviewHit(w->root, &wp, true, &v);
    if (button == 2) {
        // The view's handlers (or the window's, further up) pop up their context menu.
        if (!v)
            v = w->root;
        const HIPoint p = fromWindow(v, wp);
        EventRef cm = nullptr;
        CreateEvent(nullptr, kEventClassControl, kEventControlContextualMenuClick, 0, 0, &cm);
        SetEventParameter(cm, kEventParamDirectObject, typeControlRef, sizeof(v), &v);
        SetEventParameter(cm, kEventParamMouseLocation, typeHIPoint, sizeof(p), &p);
        SetEventParameter(cm, kEventParamKeyModifiers, typeUInt32, sizeof(mods), &mods);
        SendEventToEventTarget(cm, v->target);
        ReleaseEvent(cm);
        return noErr;
    }
    // A press on a disabled or inactive view is used up without effect; it does not fall through
    // to a view behind it.
    if (!v || !effectivelyEnabled(v) || !effectivelyActive(v))
        return noErr;
    const HIPoint p = fromWindow(v, wp);
    EventRef hit = nullptr;
    CreateEvent(nullptr, kEventClassControl, kEventControlHitTest, 0, 0, &hit);
    SetEventParameter(hit, kEventParamDirectObject, typeControlRef, sizeof(v), &v);
    SetEventParameter(hit, kEventParamMouseLocation, typeHIPoint, sizeof(p), &p);
    SetEventParameter(hit, kEventParamKeyModifiers, typeUInt32, sizeof(mods), &mods);
    SendEventToEventTarget(hit, v->target);
    ControlPartCode part = kControlNoPart;
    getPart(hit, &part);
    ReleaseEvent(hit);
    // No part means there is nothing to press here, as on a static text or a group. The press ends
    // before the focus moves.
    if (part == kControlNoPart || !isView(v))
        return noErr;
    // The focus comes before the tracking: focusView puts the caret at the end of the text, and
    // the track event then moves it to the click. The other way round the click's position would
    // be lost.
    if ((v->features & kControlGetsFocusOnClick) && isWindow(w))
        focusView(w, v, false);
    EventRef track = nullptr;
    CreateEvent(nullptr, kEventClassControl, kEventControlTrack, 0, 0, &track);
    SetEventParameter(track, kEventParamDirectObject, typeControlRef, sizeof(v), &v);
    SetEventParameter(track, kEventParamMouseLocation, typeHIPoint, sizeof(p), &p);
    SetEventParameter(track, kEventParamKeyModifiers, typeUInt32, sizeof(mods), &mods);
    UInt32 clicks = 1;
    GetEventParameter(e, kEventParamClickCount, typeUInt32, nullptr, sizeof(clicks), nullptr, &clicks);
    SetEventParameter(track, kEventParamClickCount, typeUInt32, sizeof(clicks), &clicks);
    setPart(track, part);
    WindowRef outer = trackWindow;
    carbon::invalidate(v);
    trackWindow = w;
    lastPointer = wp;
    v->hilite = part;
    const OSStatus ts = SendEventToEventTarget(track, v->target);
    // The tracking event's answer can change the part, and a part of zero means cancelled. If
    // nothing handled it, the press is followed to its release here and counts only if it ends
    // over the same part.
    if (ts == noErr)
        getPart(track, &part);
    else if (!trackToRelease(v, part))
        part = kControlNoPart;
    ReleaseEvent(track);
    trackWindow = outer;
    pointerScript.clear();
    // Tracking runs action procs and value handlers, so the view may be gone; then there is
    // neither a highlight to clear nor a hit to send.
    if (!isView(v))
        return noErr;
    v->hilite = 0;
    carbon::invalidate(v);
    if (part == kControlNoPart)
        return noErr;
    // A radio button of a radio group is the group's part: the hit (and the command) is the group's,
    // with the group's value already set.
    ControlRef hitView = v;
    if (v->kind == Kind::RadioButton && v->parent && v->parent->kind == Kind::RadioGroup)
        hitView = v->parent;
    // Read before the hit event, whose handler may dispose of the view. A radio button in a group
    // uses the group's command if there is one, otherwise its own.
    const UInt32 command = hitView->command ? hitView->command : v->command;
    sendSimple(hitView->target, kEventClassControl, kEventControlHit, hitView, part);
    // A hit handler that closes the control also cancels its command.
    if (command && isView(hitView))
        sendCommand(hitView->target, command, nullptr, 0);
    return noErr;
}

OSStatus windowMouseWheel(WindowRef w, EventRef e) {
    HIPoint wp{0, 0};
    GetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof(wp), nullptr, &wp);
    HIViewRef v = nullptr;
    HIViewGetSubviewHit(w->root, &wp, true, &v);
    if (!v)
        return eventNotHandledErr;
    // The original event goes to the deepest view under the pointer and climbs from there through
    // the superviews to the window. If none of them uses it, it still counts as handled, because
    // it did land on a view.
    const OSStatus s = SendEventToEventTarget(e, v->target);
    return s == eventNotHandledErr ? OSStatus(noErr) : s;
}

OSStatus routeKey(WindowRef w, EventRef e) {
    // A window showing a sheet hands its keys to the sheet: the user types into what is in front.
    for (int hops = 0; hops < 16 && isWindow(w->sheet) && w->sheet->visible; ++hops)
        w = w->sheet;
    // The focused view gets the key first and its superviews and window after it through the
    // target chain. Without a focus the key starts at the window.
    EventTargetRef t = w->focus ? w->focus->target : w->target;
    const OSStatus s = SendEventToEventTarget(e, t);
    if (s != eventNotHandledErr || !isWindow(w))
        return s;
    char c = 0;
    UInt32 mods = 0;
    GetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &c);
    GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof(mods), nullptr, &mods);
    // Reached when no view took the Tab, as when nothing has the focus yet; it then goes to the
    // first focusable view, or with Shift to the last.
    if (c == 9)
        return HIViewAdvanceFocus(w->root, EventModifiers(mods));
    return s;
}

// The one place pointer points come from during a press. A script goes first, then the live
// source, which needs a tracking window. With neither, the last position is given as the release
// and the answer is false, so a tracking loop ends instead of waiting for a button that never
// comes up.
bool nextPointerPoint(HIPoint* p, bool* released) {
    if (pointerScript.empty()) {
        Boolean up = true;
        HIPoint live = lastPointer;
        if (!pointerSource || !trackWindow || !isWindow(trackWindow) ||
            !pointerSource(trackWindow, &live, &up, pointerSourceData)) {
            *p = lastPointer;
            *released = true;
            return false;
        }
        lastPointer = live;
        *p = live;
        *released = up;
    } else {
        lastPointer = pointerScript.front();
        pointerScript.pop_front();
        *p = lastPointer;
        *released = pointerScript.empty();
    }
    // The global mouse position follows the points, shifted by the content area's corner: (10, 10)
    // in a window whose content starts at left 100, top 50 is (110, 60).
    if (trackWindow && isWindow(trackWindow))
        CarbonStandInSetGlobalMouse(
            CGPointMake(p->x + trackWindow->content.left, p->y + trackWindow->content.top));
    return true;
}

WindowRef trackingWindow() {
    return trackWindow;
}

void setTrackingWindow(WindowRef w) {
    trackWindow = w;
}

OSStatus sendSimple(EventTargetRef target, UInt32 cls, UInt32 kind, ControlRef direct, ControlPartCode part) {
    EventRef e = nullptr;
    if (CreateEvent(nullptr, cls, kind, 0, 0, &e) != noErr)
        return memFullErr;
    if (direct)
        SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof(direct), &direct);
    // A nonzero part is always sent. Hit and focus events carry it even when it is 0, because
    // there 0 has a meaning, such as the focus being lost, and a missing parameter would be an
    // error to the reader.
    if (part || (cls == kEventClassControl && (kind == kEventControlHit || kind == kEventControlSetFocusPart)))
        setPart(e, part);
    // Class handlers find their object under the instance parameter, so HIObject events carry the
    // view there as well as in the direct object.
    if (cls == kEventClassHIObject) {
        HIObjectRef o = direct;
        SetEventParameter(e, kEventParamHIObjectInstance, typeHIObjectRef, sizeof(o), &o);
    }
    const OSStatus s = SendEventToEventTarget(e, target);
    ReleaseEvent(e);
    return s;
}

// Sends the command as if it were chosen at this target; unhandled, it climbs from view to window
// and beyond through the parent targets. Controls pass a null menu and item 0.
OSStatus sendCommand(EventTargetRef target, UInt32 command, MenuRef menu, MenuItemIndex item) {
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &e);
    HICommand cmd{};
    cmd.commandID = command;
    cmd.menu.menuRef = menu;
    cmd.menu.menuItemIndex = item;
    SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof(cmd), &cmd);
    const OSStatus s = SendEventToEventTarget(e, target);
    ReleaseEvent(e);
    return s;
}

} // namespace carbon

extern "C" {

// A UPP is the plain function pointer here, so making one returns the argument and disposing of
// one has nothing to free. The other pairs below are alike.
ControlActionUPP NewControlActionUPP(ControlActionProcPtr r) {
    return r;
}
void DisposeControlActionUPP(ControlActionUPP) {}
ControlKeyFilterUPP NewControlKeyFilterUPP(ControlKeyFilterProcPtr r) {
    return r;
}
void DisposeControlKeyFilterUPP(ControlKeyFilterUPP) {}
ControlEditTextValidationUPP NewControlEditTextValidationUPP(ControlEditTextValidationProcPtr r) {
    return r;
}
void DisposeControlEditTextValidationUPP(ControlEditTextValidationUPP) {}

// The argument check shared by the creation functions. It is a macro because it has to return from
// its caller. out is set to null before anything can fail, and a null window is allowed: the view
// is then made unattached.
#define CHECK_CREATE(window, bounds, out)                                                                              \
    do {                                                                                                               \
        if (out)                                                                                                       \
            *(out) = nullptr;                                                                                          \
        if (!(bounds) || !(out) || ((window) && !carbon::isWindow(window)))                                            \
            return paramErr;                                                                                           \
    } while (0)

OSStatus CreateUserPaneControl(WindowRef window, const Rect* bounds, UInt32 features, ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    ControlRef v = carbon::newView(Kind::UserPane, rectFromQD(bounds));
    // The caller's features replace the defaults altogether, so a pane made without the embedding
    // feature accepts no subviews.
    v->features = features;
    return carbon::finishCreate(window, v, out);
}

OSStatus CreateGroupBoxControl(WindowRef window, const Rect* bounds, CFStringRef title, Boolean, ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    ControlRef v = carbon::newView(Kind::Group, rectFromQD(bounds));
    if (title)
        SetControlTitleWithCFString(v, title);
    return carbon::finishCreate(window, v, out);
}

OSStatus CreateStaticTextControl(WindowRef window, const Rect* bounds, CFStringRef text,
                                 const ControlFontStyleRec* style, ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    ControlRef v = carbon::newView(Kind::StaticText, rectFromQD(bounds));
    if (text)
        setText(v, text);
    if (style)
        v->font = *style;
    return carbon::finishCreate(window, v, out);
}

OSStatus CreateEditUnicodeTextControl(WindowRef window, const Rect* bounds, CFStringRef text, Boolean isPassword,
                                      const ControlFontStyleRec* style, ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    ControlRef v = carbon::newView(Kind::EditText, rectFromQD(bounds));
    if (text)
        setText(v, text);
    // The caret starts after the initial text, so typing appends to it.
    v->selStart = v->selEnd = textLength(v);
    v->password = isPassword;
    if (style)
        v->font = *style;
    return carbon::finishCreate(window, v, out);
}

OSStatus CreatePushButtonControl(WindowRef window, const Rect* bounds, CFStringRef title, ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    ControlRef v = carbon::newView(Kind::PushButton, rectFromQD(bounds));
    if (title)
        SetControlTitleWithCFString(v, title);
    return carbon::finishCreate(window, v, out);
}

OSStatus CreateCheckBoxControl(WindowRef window, const Rect* bounds, CFStringRef title, SInt32 initialValue,
                               Boolean autoToggle, ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    ControlRef v = carbon::newView(Kind::CheckBox, rectFromQD(bounds));
    // The range is 0 to 2 so that mixed can be set by program; a click moves only between 0 and 1.
    v->maximum = 2; // mixed
    v->value = std::max(0, std::min(2, int(initialValue)));
    v->autoToggle = autoToggle;
    if (title)
        SetControlTitleWithCFString(v, title);
    return carbon::finishCreate(window, v, out);
}

OSStatus CreateRadioGroupControl(WindowRef window, const Rect* bounds, ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    ControlRef v = carbon::newView(Kind::RadioGroup, rectFromQD(bounds));
    return carbon::finishCreate(window, v, out);
}

OSStatus CreateRadioButtonControl(WindowRef window, const Rect* bounds, CFStringRef title, SInt32 initialValue,
                                  Boolean autoToggle, ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    ControlRef v = carbon::newView(Kind::RadioButton, rectFromQD(bounds));
    v->maximum = 1;
    v->value = initialValue ? 1 : 0;
    v->autoToggle = autoToggle;
    if (title)
        SetControlTitleWithCFString(v, title);
    return carbon::finishCreate(window, v, out);
}

OSStatus CreateLittleArrowsControl(WindowRef window, const Rect* bounds, SInt32 value, SInt32 minimum,
                                   SInt32 maximum, SInt32 increment, ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    // An empty range (both equal) is allowed and pins the value; a reversed one is refused before
    // any view is made.
    if (maximum < minimum)
        return paramErr;
    ControlRef v = carbon::newView(Kind::LittleArrows, rectFromQD(bounds));
    v->minimum = minimum;
    v->maximum = maximum;
    v->value = std::max(minimum, std::min(maximum, value));
    v->increment = increment;
    return carbon::finishCreate(window, v, out);
}

OSStatus CreateSliderControl(WindowRef window, const Rect* bounds, SInt32 value, SInt32 minimum, SInt32 maximum,
                             ControlSliderOrientation orientation, UInt16, Boolean liveTracking, ControlActionUPP proc,
                             ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    if (maximum < minimum)
        return paramErr;
    ControlRef v = carbon::newView(Kind::Slider, rectFromQD(bounds));
    v->orientation =
        orientation <= kControlSliderDoesNotPoint ? orientation : ControlSliderOrientation(kControlSliderDoesNotPoint);
    v->minimum = minimum;
    v->maximum = maximum;
    v->value = std::max(minimum, std::min(maximum, value));
    // Without live tracking the action proc is dropped, but value events are still sent while the
    // thumb moves. SetControlAction can set a proc later in either case.
    v->action = liveTracking ? proc : nullptr;
    return carbon::finishCreate(window, v, out);
}

OSStatus CreateProgressBarControl(WindowRef window, const Rect* bounds, SInt32 value, SInt32 minimum,
                                  SInt32 maximum, Boolean indeterminate, ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    if (maximum < minimum)
        return paramErr;
    ControlRef v = carbon::newView(Kind::ProgressBar, rectFromQD(bounds));
    v->minimum = minimum;
    v->maximum = maximum;
    v->value = std::max(minimum, std::min(maximum, value));
    v->indeterminate = indeterminate;
    return carbon::finishCreate(window, v, out);
}

OSStatus CreatePopupButtonControl(WindowRef window, const Rect* bounds, CFStringRef title, MenuID menuID, Boolean,
                                  SInt16, SInt16, Style, ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    ControlRef v = carbon::newView(Kind::Popup, rectFromQD(bounds));
    v->menuID = menuID;
    v->minimum = 0;
    if (title)
        SetControlTitleWithCFString(v, title);
    // Menu ID 0 means no menu. Attaching a menu also sets the value range of a popup, and an ID
    // with no menu behind it leaves the control without one until a menu is set.
    if (MenuRef m = menuID ? GetMenuRef(menuID) : nullptr)
        SetControlPopupMenuRef(v, m);
    return carbon::finishCreate(window, v, out);
}

OSStatus CreateBevelButtonControl(WindowRef window, const Rect* bounds, CFStringRef title, UInt16, UInt16 behavior,
                                  const ControlButtonContentInfo* info, SInt16 menuID, UInt16, UInt16,
                                  ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    ControlRef v = carbon::newView(Kind::Bevel, rectFromQD(bounds));
    v->behavior = behavior;
    v->maximum = 1;
    if (info)
        v->content = *info;
    if (title)
        SetControlTitleWithCFString(v, title);
    if (MenuRef m = menuID ? GetMenuRef(menuID) : nullptr)
        SetControlPopupMenuRef(v, m);
    return carbon::finishCreate(window, v, out);
}

OSStatus SetBevelButtonContentInfo(ControlRef inButton, const ControlButtonContentInfo* inContent) {
    if (!inContent)
        return paramErr;
    // Goes through SetControlData, so the checks on the kind of control and the content type are
    // made in one place.
    return SetControlData(inButton, 0, kControlBevelButtonContentTag, sizeof(*inContent), inContent);
}

OSStatus GetBevelButtonContentInfo(ControlRef inButton, ControlButtonContentInfo* outContent) {
    if (!outContent)
        return paramErr;
    return GetControlData(inButton, 0, kControlBevelButtonContentTag, sizeof(*outContent), outContent, nullptr);
}

OSStatus CreateTabsControl(WindowRef window, const Rect* bounds, UInt16, UInt16, UInt16 numTabs, const void*,
                           ControlRef* out) {
    CHECK_CREATE(window, bounds, out);
    ControlRef v = carbon::newView(Kind::Tabs, rectFromQD(bounds));
    // Tabs count from 1 and the first is selected at the start. With no tabs the whole range is 0,
    // the value for none selected.
    v->minimum = numTabs ? 1 : 0;
    v->maximum = numTabs;
    v->value = v->minimum;
    return carbon::finishCreate(window, v, out);
}

OSStatus HIScrollViewCreate(OptionBits options, HIViewRef* out) {
    // The scroll view starts with an empty frame and outside any window; the caller sizes it,
    // embeds it and gives it a content view as its first subview.
    if (!out)
        return paramErr;
    *out = carbon::newView(Kind::ScrollView, CGRectMake(0, 0, 0, 0));
    (*out)->scrollOptions = options;
    return noErr;
}

void DisposeControl(ControlRef v) {
    carbon::destroyView(v);
}

OSStatus GetControlFeatures(ControlRef v, UInt32* out) {
    if (!carbon::isView(v) || !out)
        return errUnknownControl;
    *out = v->features;
    return noErr;
}

EventTargetRef GetControlEventTarget(ControlRef v) {
    return carbon::isView(v) ? v->target : nullptr;
}

OSStatus SetControlID(ControlRef v, const ControlID* id) {
    if (!carbon::isView(v) || !id)
        return paramErr;
    v->id = *id;
    return noErr;
}

OSStatus GetControlID(ControlRef v, ControlID* id) {
    if (!carbon::isView(v) || !id)
        return paramErr;
    *id = v->id;
    return noErr;
}

OSStatus GetControlByID(WindowRef w, const ControlID* id, ControlRef* out) {
    if (out)
        *out = nullptr;
    if (!carbon::isWindow(w) || !id || !out)
        return paramErr;
    return HIViewFindByID(w->root, *id, out);
}

OSStatus SetControlCommandID(ControlRef v, UInt32 command) {
    if (!carbon::isView(v))
        return errUnknownControl;
    v->command = command;
    return noErr;
}

OSStatus GetControlCommandID(ControlRef v, UInt32* out) {
    if (!carbon::isView(v) || !out)
        return errUnknownControl;
    *out = v->command;
    return noErr;
}

void SetControlReference(ControlRef v, intptr_t data) {
    if (carbon::isView(v))
        v->reference = data;
}

intptr_t GetControlReference(ControlRef v) {
    return carbon::isView(v) ? v->reference : 0;
}

void SetControlAction(ControlRef v, ControlActionUPP proc) {
    if (carbon::isView(v))
        v->action = proc;
}

ControlActionUPP GetControlAction(ControlRef v) {
    return carbon::isView(v) ? v->action : nullptr;
}

OSStatus SetControlTitleWithCFString(ControlRef v, CFStringRef s) {
    if (!carbon::isView(v) || !s)
        return paramErr;
    // The copy is made before the old title is released, so passing a control its own title works.
    CFStringRef copy = CFStringCreateCopy(nullptr, s);
    CFRelease(v->title);
    v->title = copy;
    carbon::invalidate(v);
    return noErr;
}

OSStatus CopyControlTitleAsCFString(ControlRef v, CFStringRef* out) {
    if (!carbon::isView(v) || !out)
        return paramErr;
    *out = CFStringCreateCopy(nullptr, v->title);
    return noErr;
}

OSStatus SetControlFontStyle(ControlRef v, const ControlFontStyleRec* style) {
    if (!carbon::isView(v) || !style)
        return paramErr;
    v->font = *style;
    carbon::invalidate(v);
    return noErr;
}

void SetControl32BitValue(ControlRef v, SInt32 value) {
    if (!carbon::isView(v))
        return;
    setValueNotify(v, value);
    // Keeps the buttons in step with the group: with three buttons and value 2, the second is set
    // to 1 and the others to 0, and each button that changes sends its own value event. The list
    // is copied because such a handler may change the tree.
    if (v->kind == Kind::RadioGroup) { // the radio at the index is the one on
        SInt32 index = 0;
        for (ControlRef c : std::vector<ControlRef>(v->children))
            if (carbon::isView(c) && c->kind == Kind::RadioButton)
                setValueNotify(c, ++index == v->value ? 1 : 0);
    }
}

SInt32 GetControl32BitValue(ControlRef v) {
    return carbon::isView(v) ? v->value : 0;
}

void SetControl32BitMinimum(ControlRef v, SInt32 m) {
    if (!carbon::isView(v))
        return;
    // Raising the minimum past the maximum takes the maximum along, so the range never turns over.
    // From 0..10 with value 5, a minimum of 20 gives 20..20 and value 20, with a value event.
    v->minimum = m;
    if (v->maximum < m)
        v->maximum = m;
    if (v->value < m)
        setValueNotify(v, m);
}

SInt32 GetControl32BitMinimum(ControlRef v) {
    return carbon::isView(v) ? v->minimum : 0;
}

void SetControl32BitMaximum(ControlRef v, SInt32 m) {
    if (!carbon::isView(v))
        return;
    // The mirror of the minimum: the minimum is pulled down if need be, and only then is the value
    // cut, so the clamp in setValueNotify works with a valid range.
    v->maximum = m;
    if (v->minimum > m)
        v->minimum = m;
    if (v->value > m)
        setValueNotify(v, m);
}

SInt32 GetControl32BitMaximum(ControlRef v) {
    return carbon::isView(v) ? v->maximum : 0;
}

// The 16-bit calls saturate and do not wrap: a value of 70000 reads as 32767.
static SInt16 clamp16(SInt32 v) {
    return SInt16(std::max<SInt32>(INT16_MIN, std::min<SInt32>(INT16_MAX, v)));
}

void SetControlValue(ControlRef v, SInt16 x) {
    SetControl32BitValue(v, x);
}
SInt16 GetControlValue(ControlRef v) {
    return clamp16(GetControl32BitValue(v));
}
void SetControlMinimum(ControlRef v, SInt16 x) {
    SetControl32BitMinimum(v, x);
}
SInt16 GetControlMinimum(ControlRef v) {
    return clamp16(GetControl32BitMinimum(v));
}
void SetControlMaximum(ControlRef v, SInt16 x) {
    SetControl32BitMaximum(v, x);
}
SInt16 GetControlMaximum(ControlRef v) {
    return clamp16(GetControl32BitMaximum(v));
}

OSStatus EnableControl(ControlRef v) {
    if (!carbon::isView(v))
        return errUnknownControl;
    v->enabled = true;
    carbon::invalidate(v);
    return noErr;
}

OSStatus DisableControl(ControlRef v) {
    if (!carbon::isView(v))
        return errUnknownControl;
    v->enabled = false;
    carbon::invalidate(v);
    // Keys must not go on reaching a view inside a disabled one, so the focus is cleared if it
    // lies in this subtree. Going through focusView lets the view that loses it know. The walk
    // stops there, as a handler may have changed the tree.
    if (v->window)
        for (ControlRef f = v->window->focus; f; f = f->parent)
            if (f == v) {
                focusView(v->window, nullptr, false);
                break;
            }
    return noErr;
}

Boolean IsControlEnabled(ControlRef v) {
    return carbon::isView(v) && effectivelyEnabled(v);
}

OSStatus ActivateControl(ControlRef v) {
    if (!carbon::isView(v))
        return errUnknownControl;
    // The event goes out only when the view's own flag changes, and only to this view; subviews
    // find out through the effective state.
    if (!v->active) {
        v->active = true;
        carbon::invalidate(v);
        carbon::sendSimple(v->target, kEventClassControl, kEventControlActivate, v);
    }
    return noErr;
}

OSStatus DeactivateControl(ControlRef v) {
    if (!carbon::isView(v))
        return errUnknownControl;
    if (v->active) {
        v->active = false;
        carbon::invalidate(v);
        carbon::sendSimple(v->target, kEventClassControl, kEventControlDeactivate, v);
    }
    return noErr;
}

Boolean IsControlActive(ControlRef v) {
    return carbon::isView(v) && effectivelyActive(v);
}

void HiliteControl(ControlRef v, ControlPartCode state) {
    // An unchanged highlight sends nothing, so setting it repeatedly is cheap and does not echo.
    if (!carbon::isView(v) || v->hilite == state)
        return;
    v->hilite = state;
    carbon::invalidate(v);
    carbon::sendSimple(v->target, kEventClassControl, kEventControlHiliteChanged, v, state);
}

ControlPartCode GetControlHilite(ControlRef v) {
    return carbon::isView(v) ? v->hilite : 0;
}

// Each view of the subtree with whether it is shown (its own and its superviews' flags).
void shownStates(ControlRef v, bool parentShown, std::vector<std::pair<ControlRef, bool>>& out) {
    // Shown means the view's own flag and those of its superviews. parentShown carries the
    // superviews' part down, so each view is visited once.
    const bool shown = parentShown && v->visible;
    out.emplace_back(v, shown);
    for (ControlRef c : v->children)
        shownStates(c, shown, out);
}

// Sets the view's own flag and tells the views whose shown state that really changes. Showing a
// group does not tell a child that is hidden by its own flag, since it stays hidden; hiding a
// group whose superview is hidden tells nobody.
OSStatus HIViewSetVisible(HIViewRef v, Boolean visible) {
    if (!carbon::isView(v))
        return errUnknownControl;
    // Both lists come from the same walk with only the flag changed in between and no handler run,
    // so entry i is the same view in each.
    std::vector<std::pair<ControlRef, bool>> before, after;
    const bool parentShown = !v->parent || effectivelyVisible(v->parent);
    shownStates(v, parentShown, before);
    v->visible = visible;
    shownStates(v, parentShown, after);
    // Every view whose shown state changed hears of it (a handler may dispose of views meanwhile).
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].second != after[i].second && carbon::isView(before[i].first))
            carbon::sendSimple(before[i].first->target, kEventClassControl, kEventControlVisibilityChanged,
                               before[i].first);
    if (!carbon::isView(v))
        return noErr;
    carbon::invalidate(v);
    // As in DisableControl, a focus inside the hidden subtree is taken away.
    if (!visible && v->window)
        for (ControlRef f = v->window->focus; f; f = f->parent)
            if (f == v) {
                focusView(v->window, nullptr, false);
                break;
            }
    return noErr;
}

Boolean HIViewIsVisible(HIViewRef v) {
    return carbon::isView(v) && effectivelyVisible(v);
}

Boolean HIViewIsLatentlyVisible(HIViewRef v) {
    return carbon::isView(v) && v->visible;
}

void ShowControl(ControlRef v) {
    HIViewSetVisible(v, true);
}
void HideControl(ControlRef v) {
    HIViewSetVisible(v, false);
}
Boolean IsControlVisible(ControlRef v) {
    return HIViewIsVisible(v);
}

OSStatus HIViewSetNeedsDisplay(HIViewRef v, Boolean needs) {
    if (!carbon::isView(v))
        return errUnknownControl;
    v->needsDisplay = needs;
    if (needs)
        carbon::invalidate(v);
    return noErr;
}

Boolean HIViewGetNeedsDisplay(HIViewRef v) {
    return carbon::isView(v) && v->needsDisplay;
}

void Draw1Control(ControlRef v) {
    if (carbon::isView(v))
        carbon::invalidate(v);
}

// For tags whose data has one exact size. noErr is 0, so callers can return the error straight
// from an if.
static OSStatus fixedSize(Size size, Size want) {
    return size == want ? OSStatus(noErr) : OSStatus(errDataSizeMismatch);
}

// Sets one attribute chosen by tag. Each case first checks that the kind of control has it
// (errDataNotSupported), then the size (errDataSizeMismatch), and only then reads data. Text set
// here is the program's own change: it passes no should-change event and no validator.
OSStatus SetControlData(ControlRef v, ControlPartCode, ResType tag, Size size, const void* data) {
    if (!carbon::isView(v))
        return errUnknownControl;
    if (!data || size < 0)
        return paramErr;
    const bool text = v->kind == Kind::EditText || v->kind == Kind::StaticText;
    switch (tag) {
    case kControlEditTextCFStringTag: {
        if (!text)
            return errDataNotSupported;
        if (OSStatus s = fixedSize(size, sizeof(CFStringRef)))
            return s;
        CFStringRef s = *static_cast<const CFStringRef*>(data);
        // The bytes are only claimed to be a string reference, so the object's type is checked
        // before it is used as one.
        if (!s || CFGetTypeID(s) != CFStringGetTypeID())
            return paramErr;
        setText(v, s);
        v->selStart = v->selEnd = textLength(v);
        return noErr;
    }
    case kControlEditTextTextTag: {
        if (!text)
            return errDataNotSupported;
        // data is counted by size and needs no terminator; size 0 sets an empty text.
        CFStringRef s = CFStringCreateWithBytes(nullptr, static_cast<const UInt8*>(data), CFIndex(size),
                                                kCFStringEncodingMacRoman, false);
        if (!s)
            return paramErr;
        setText(v, s);
        v->selStart = v->selEnd = textLength(v);
        CFRelease(s);
        return noErr;
    }
    case kControlEditTextSelectionTag: {
        if (v->kind != Kind::EditText)
            return errDataNotSupported;
        if (OSStatus s = fixedSize(size, sizeof(ControlEditTextSelectionRec)))
            return s;
        const auto* sel = static_cast<const ControlEditTextSelectionRec*>(data);
        const CFIndex n = textLength(v);
        // Both ends are fitted to the text and then put in order: 9 and 2 over 6 characters give
        // 2..6. The other functions count on start <= end.
        const CFIndex a = std::max<CFIndex>(0, std::min<CFIndex>(n, sel->selStart));
        const CFIndex b = std::max<CFIndex>(0, std::min<CFIndex>(n, sel->selEnd));
        v->selStart = std::min(a, b);
        v->selEnd = std::max(a, b);
        return noErr;
    }
    case kControlEditTextKeyFilterTag:
        if (OSStatus s = fixedSize(size, sizeof(ControlKeyFilterUPP)))
            return s;
        v->keyFilter = *static_cast<const ControlKeyFilterUPP*>(data);
        return noErr;
    case kControlEditTextValidationProcTag:
        if (v->kind != Kind::EditText)
            return errDataNotSupported;
        if (OSStatus s = fixedSize(size, sizeof(ControlEditTextValidationUPP)))
            return s;
        v->validator = *static_cast<const ControlEditTextValidationUPP*>(data);
        return noErr;
    case kControlStaticTextTruncTag:
        if (!text)
            return errDataNotSupported;
        if (OSStatus s = fixedSize(size, sizeof(SInt32)))
            return s;
        std::memcpy(&v->truncation, data, sizeof(SInt32));
        return noErr;
    case kControlStaticTextIsMultilineTag:
        if (!text)
            return errDataNotSupported;
        if (OSStatus s = fixedSize(size, sizeof(Boolean)))
            return s;
        v->multiline = *static_cast<const Boolean*>(data) != 0;
        return noErr;
    case kControlProgressBarIndeterminateTag:
        if (v->kind != Kind::ProgressBar)
            return errDataNotSupported;
        if (OSStatus s = fixedSize(size, sizeof(Boolean)))
            return s;
        v->indeterminate = *static_cast<const Boolean*>(data) != 0;
        return noErr;
    case kControlLittleArrowsIncrementValueTag:
        if (v->kind != Kind::LittleArrows)
            return errDataNotSupported;
        if (OSStatus s = fixedSize(size, sizeof(SInt32)))
            return s;
        std::memcpy(&v->increment, data, sizeof(SInt32));
        return noErr;
    case kControlBevelButtonContentTag:
        if (v->kind != Kind::Bevel)
            return errDataNotSupported;
        if (OSStatus s = fixedSize(size, sizeof(ControlButtonContentInfo)))
            return s;
        // Only content types known here are stored; others are refused with the old content kept.
        switch (static_cast<const ControlButtonContentInfo*>(data)->contentType) {
        case kControlContentTextOnly:
        case kControlContentIconSuiteRes:
        case kControlContentPictRes:
        case kControlContentIconSuiteHandle:
        case kControlContentPictHandle:
            break;
        default:
            return paramErr;
        }
        v->content = *static_cast<const ControlButtonContentInfo*>(data);
        v->needsDisplay = true;
        return noErr;
    case kControlPopupButtonMenuRefTag:
        if (v->kind != Kind::Popup && v->kind != Kind::Bevel)
            return errDataNotSupported;
        if (OSStatus s = fixedSize(size, sizeof(MenuRef)))
            return s;
        return SetControlPopupMenuRef(v, *static_cast<const MenuRef*>(data));
    case kControlFontStyleTag:
        if (OSStatus s = fixedSize(size, sizeof(ControlFontStyleRec)))
            return s;
        v->font = *static_cast<const ControlFontStyleRec*>(data);
        carbon::invalidate(v);
        return noErr;
    case kControlPushButtonDefaultTag:
    case kControlPushButtonCancelTag:
        if (v->kind != Kind::PushButton)
            return errDataNotSupported;
        if (OSStatus s = fixedSize(size, sizeof(Boolean)))
            return s;
        (tag == kControlPushButtonDefaultTag ? v->defaultButton : v->cancelButton) =
            *static_cast<const Boolean*>(data) != 0;
        carbon::invalidate(v);
        return noErr;
    default:
        return errDataNotSupported;
    }
}

// Reads one attribute chosen by tag. A null buffer is a size query: actual is filled and nothing
// is copied. Most tags want the buffer to be exactly the size; the MacRoman text is cut to what
// fits.
OSStatus GetControlData(ControlRef v, ControlPartCode, ResType tag, Size bufferSize, void* buffer, Size* actual) {
    if (!carbon::isView(v))
        return errUnknownControl;
    if (bufferSize < 0 || (bufferSize > 0 && !buffer))
        return paramErr;
    const bool text = v->kind == Kind::EditText || v->kind == Kind::StaticText;
    // Shared ending of the cases. actual is set before the size is compared, so a caller with the
    // wrong size still learns the right one. With fixed false, 10 bytes into a buffer of 4 copy 4
    // and report 10.
    auto give = [&](const void* src, Size n, bool fixed) -> OSStatus {
        if (actual)
            *actual = n;
        if (!buffer)
            return noErr;
        if (fixed && bufferSize != n)
            return errDataSizeMismatch;
        std::memcpy(buffer, src, size_t(std::min(n, bufferSize)));
        return noErr;
    };
    switch (tag) {
    case kControlEditTextCFStringTag: {
        if (!text)
            return errDataNotSupported;
        if (buffer && bufferSize != Size(sizeof(CFStringRef)))
            return errDataSizeMismatch;
        if (actual)
            *actual = sizeof(CFStringRef);
        if (buffer) {
            // The buffer receives a reference of its own, which the caller has to release. A size
            // query makes no copy, so nothing leaks there.
            CFStringRef copy = CFStringCreateCopy(nullptr, v->text);
            std::memcpy(buffer, &copy, sizeof(copy));
        }
        return noErr;
    }
    case kControlEditTextTextTag: {
        if (!text)
            return errDataNotSupported;
        const CFIndex n = textLength(v);
        CFIndex used = 0;
        // The first call only measures, the second converts. The extra byte in the vector gives it
        // storage even for an empty text. Characters MacRoman lacks become '?'.
        CFStringGetBytes(v->text, CFRangeMake(0, n), kCFStringEncodingMacRoman, '?', false, nullptr, 0, &used);
        std::vector<UInt8> bytes(size_t(used) + 1);
        CFStringGetBytes(v->text, CFRangeMake(0, n), kCFStringEncodingMacRoman, '?', false, bytes.data(), used,
                         &used);
        return give(bytes.data(), Size(used), false);
    }
    case kControlEditTextSelectionTag: {
        if (v->kind != Kind::EditText)
            return errDataNotSupported;
        // The record has 16-bit fields, so positions past 32767 are reported as 32767.
        const ControlEditTextSelectionRec sel{SInt16(std::min<CFIndex>(v->selStart, 32767)),
                                              SInt16(std::min<CFIndex>(v->selEnd, 32767))};
        return give(&sel, sizeof(sel), true);
    }
    case kControlEditTextKeyFilterTag:
        return give(&v->keyFilter, sizeof(v->keyFilter), true);
    case kControlEditTextValidationProcTag:
        if (v->kind != Kind::EditText)
            return errDataNotSupported;
        return give(&v->validator, sizeof(v->validator), true);
    case kControlStaticTextTruncTag:
        if (!text)
            return errDataNotSupported;
        return give(&v->truncation, sizeof(SInt32), true);
    case kControlStaticTextIsMultilineTag: {
        if (!text)
            return errDataNotSupported;
        const Boolean b = v->multiline;
        return give(&b, sizeof(b), true);
    }
    case kControlProgressBarIndeterminateTag: {
        if (v->kind != Kind::ProgressBar)
            return errDataNotSupported;
        const Boolean b = v->indeterminate;
        return give(&b, sizeof(b), true);
    }
    case kControlLittleArrowsIncrementValueTag:
        if (v->kind != Kind::LittleArrows)
            return errDataNotSupported;
        return give(&v->increment, sizeof(SInt32), true);
    case kControlBevelButtonContentTag:
        if (v->kind != Kind::Bevel)
            return errDataNotSupported;
        return give(&v->content, sizeof(v->content), true);
    case kControlPopupButtonMenuRefTag:
        if (v->kind != Kind::Popup && v->kind != Kind::Bevel)
            return errDataNotSupported;
        return give(&v->menu, sizeof(v->menu), true);
    case kControlFontStyleTag:
        return give(&v->font, sizeof(v->font), true);
    case kControlPushButtonDefaultTag:
    case kControlPushButtonCancelTag: {
        if (v->kind != Kind::PushButton)
            return errDataNotSupported;
        const Boolean b = tag == kControlPushButtonDefaultTag ? v->defaultButton : v->cancelButton;
        return give(&b, sizeof(b), true);
    }
    default:
        return errDataNotSupported;
    }
}

OSStatus GetControlDataSize(ControlRef v, ControlPartCode part, ResType tag, Size* outMaxSize) {
    if (!outMaxSize)
        return paramErr;
    return GetControlData(v, part, tag, 0, nullptr, outMaxSize);
}

OSStatus SetControlPopupMenuRef(ControlRef v, MenuRef menu) {
    if (!carbon::isView(v))
        return errUnknownControl;
    // The new menu is retained before the old one is released, so setting the same menu again
    // cannot free it in between.
    if (menu)
        RetainMenu(menu);
    if (v->menu)
        ReleaseMenu(v->menu);
    v->menu = menu;
    if (v->kind == Kind::Popup) {
        // The range of a popup follows its menu. A value still in range is kept, 5 with a
        // three-item menu becomes 3, and 0 becomes 1 as long as there are items. The value is
        // written directly, so no value event is sent.
        v->maximum = menu ? carbon::menuItemCount(menu) : 0;
        v->minimum = 0;
        v->value = std::max(v->minimum, std::min(v->maximum, v->value ? v->value : (v->maximum ? 1 : 0)));
    }
    return noErr;
}

MenuRef GetControlPopupMenuRef(ControlRef v) {
    return carbon::isView(v) ? v->menu : nullptr;
}

HIViewRef HIViewGetRoot(WindowRef w) {
    return carbon::isWindow(w) ? w->root : nullptr;
}

// Looks at the view itself, then depth first through its subviews in order. If an ID is used twice
// the first in that order is found, so the other cannot be reached by ID.
static ControlRef findByID(ControlRef v, const HIViewID& id) {
    if (v->id.signature == id.signature && v->id.id == id.id)
        return v;
    for (ControlRef c : v->children)
        if (ControlRef f = findByID(c, id))
            return f;
    return nullptr;
}

OSStatus HIViewFindByID(HIViewRef start, HIViewID id, HIViewRef* out) {
    if (out)
        *out = nullptr;
    if (!carbon::isView(start) || !out)
        return paramErr;
    *out = findByID(start, id);
    return *out ? OSStatus(noErr) : OSStatus(errUnknownControl);
}

// Puts child on top of parent's subviews, moving it there if it already has a superview. The
// checks all come before the first change, so a refused call leaves the tree as it was. The view
// takes over the parent's window and its target passes events to the parent's.
OSStatus HIViewAddSubview(HIViewRef parent, HIViewRef child) {
    if (!carbon::isView(parent) || !carbon::isView(child) || parent == child)
        return paramErr;
    if (!(parent->features & kControlSupportsEmbedding))
        return errControlIsNotEmbedder;
    if (child->kind == Kind::Root)
        return paramErr;
    // Walks up from the new parent: embedding a view in its own descendant would make a ring that
    // the recursive walks never leave.
    for (ControlRef a = parent; a; a = a->parent)
        if (a == child)
            return paramErr; // a view inside itself
    detach(child);
    parent->children.push_back(child);
    child->parent = parent;
    carbon::setViewWindow(child, parent->window);
    CarbonStandInSetEventTargetParent(child->target, parent->target);
    // A group's maximum is its number of radio buttons. If the new button is already on, the
    // group's value becomes its number; the value is written directly, so building a dialog sends
    // no events.
    if (parent->kind == Kind::RadioGroup && child->kind == Kind::RadioButton) {
        SInt32 index = 0;
        for (ControlRef c : parent->children)
            if (c->kind == Kind::RadioButton) {
                ++index;
                if (c == child && child->value)
                    parent->value = index;
            }
        parent->maximum = index;
    }
    // Only the first subview is the content, so only its arrival brings the sizes up to date.
    if (parent->kind == Kind::ScrollView && parent->children.size() == 1)
        askScrollInfo(parent);
    return noErr;
}

OSStatus HIViewRemoveFromSuperview(HIViewRef v) {
    if (!carbon::isView(v) || v->kind == Kind::Root)
        return paramErr;
    // The view stays alive without a superview, and it is now the caller's to embed again or
    // dispose of.
    detach(v);
    return noErr;
}

OSStatus EmbedControl(ControlRef c, ControlRef container) {
    return HIViewAddSubview(container, c);
}

// The order of the list is the depth order: the last subview is in front, drawn last and hit
// first. Without other, above means the very front and below the very back.
static OSStatus place(HIViewRef v, HIViewRef other, bool above) {
    if (!carbon::isView(v) || !v->parent || (other && (!carbon::isView(other) || other->parent != v->parent)))
        return paramErr;
    auto& ch = v->parent->children;
    ch.erase(std::find(ch.begin(), ch.end(), v));
    if (!other)
        ch.insert(above ? ch.end() : ch.begin(), v);
    else {
        // Looked up after v has been erased, since the erase shifts positions and makes earlier
        // iterators invalid.
        auto it = std::find(ch.begin(), ch.end(), other);
        ch.insert(above ? it + 1 : it, v);
    }
    return noErr;
}

OSStatus HIViewPlaceInSuperviewAbove(HIViewRef v, HIViewRef other) {
    return place(v, other, true);
}
OSStatus HIViewPlaceInSuperviewBelow(HIViewRef v, HIViewRef other) {
    return place(v, other, false);
}

HIViewRef HIViewGetFirstSubview(HIViewRef v) {
    return carbon::isView(v) && !v->children.empty() ? v->children.front() : nullptr;
}

HIViewRef HIViewGetLastSubview(HIViewRef v) {
    return carbon::isView(v) && !v->children.empty() ? v->children.back() : nullptr;
}

// A step of 1 goes towards the front, -1 towards the back; past either end the answer is null.
static HIViewRef sibling(HIViewRef v, int step) {
    if (!carbon::isView(v) || !v->parent)
        return nullptr;
    auto& ch = v->parent->children;
    const long i = long(std::find(ch.begin(), ch.end(), v) - ch.begin()) + step;
    return i >= 0 && i < long(ch.size()) ? ch[size_t(i)] : nullptr;
}

HIViewRef HIViewGetNextView(HIViewRef v) {
    return sibling(v, 1);
}
HIViewRef HIViewGetPreviousView(HIViewRef v) {
    return sibling(v, -1);
}

HIViewRef HIViewGetSuperview(HIViewRef v) {
    return carbon::isView(v) ? v->parent : nullptr;
}

WindowRef HIViewGetWindow(HIViewRef v) {
    return carbon::isView(v) ? v->window : nullptr;
}

OSStatus HIViewGetFrame(HIViewRef v, HIRect* out) {
    if (!carbon::isView(v) || !out)
        return paramErr;
    *out = v->frame;
    return noErr;
}

OSStatus HIViewSetFrame(HIViewRef v, const HIRect* r) {
    // The comparisons are written as !(x >= 0) so that NaN is refused along with negative sizes.
    if (!carbon::isView(v) || !r || !(r->size.width >= 0) || !(r->size.height >= 0) || !std::isfinite(r->origin.x) ||
        !std::isfinite(r->origin.y) || !std::isfinite(r->size.width) || !std::isfinite(r->size.height))
        return paramErr;
    const CGFloat dw = r->size.width - v->frame.size.width, dh = r->size.height - v->frame.size.height;
    v->frame = *r;
    carbon::invalidate(v);
    // A pure move needs nothing from the subviews: their frames are relative to this view and go
    // with it.
    if (dw == 0 && dh == 0)
        return noErr;
    if (v->kind == Kind::ScrollView && !v->children.empty()) {
        // The content fills the scroll view, which then learns the content's new view size.
        ControlRef content = v->children.front();
        const HIRect f = CGRectMake(content->frame.origin.x, content->frame.origin.y, r->size.width, r->size.height);
        HIViewSetFrame(content, &f);
        askScrollInfo(v);
        return noErr;
    }
    for (ControlRef c : std::vector<ControlRef>(v->children)) {
        // Along each axis a side bound to the far edge moves with it, one bound to the near edge stays,
        // and a free side (or one bound to another view) keeps the view's size.
        auto follow = [&](const HISideBinding& lo, const HISideBinding& hi, CGFloat d, CGFloat& pos, CGFloat& size) {
            auto bound = [&](const HISideBinding& side) {
                return side.kind != kHILayoutBindNone && (!side.toView || side.toView == v);
            };
            auto far = [](const HISideBinding& side) {
                return side.kind == kHILayoutBindBottom || side.kind == kHILayoutBindRight;
            };
            // Example with the view 30 wider: bound left and right, the left edge stays and the
            // right moves 30, so the width grows by 30. Bound on the right only, both edges move
            // and the width stays. Bound on the left only, or not at all, nothing changes.
            CGFloat loMove = bound(lo) && far(lo) ? d : 0;
            CGFloat hiMove = bound(hi) && far(hi) ? d : 0;
            if (!bound(lo))
                loMove = hiMove;
            if (!bound(hi))
                hiMove = loMove;
            pos += loMove;
            size = std::max<CGFloat>(0, size + hiMove - loMove);
        };
        // A changed subview is resized through the same function, so its own subviews follow in
        // turn.
        HIRect f = c->frame;
        follow(c->layout.binding.left, c->layout.binding.right, dw, f.origin.x, f.size.width);
        follow(c->layout.binding.top, c->layout.binding.bottom, dh, f.origin.y, f.size.height);
        if (!CGRectEqualToRect(f, c->frame) && carbon::isView(c))
            HIViewSetFrame(c, &f);
    }
    return noErr;
}

OSStatus HIViewGetLayoutInfo(HIViewRef v, HILayoutInfo* out) {
    if (!carbon::isView(v) || !out || out->version != kHILayoutInfoVersionZero)
        return paramErr;
    *out = v->layout;
    return noErr;
}

OSStatus HIViewSetLayoutInfo(HIViewRef v, const HILayoutInfo* in) {
    if (!carbon::isView(v) || !in || in->version != kHILayoutInfoVersionZero)
        return paramErr;
    // Only stored: the bindings take effect the next time the superview changes its size.
    v->layout = *in;
    return noErr;
}

OSStatus HIViewGetBounds(HIViewRef v, HIRect* out) {
    if (!carbon::isView(v) || !out)
        return paramErr;
    *out = localBounds(v);
    return noErr;
}

OSStatus HIViewSetBoundsOrigin(HIViewRef v, CGFloat x, CGFloat y) {
    if (!carbon::isView(v) || !std::isfinite(x) || !std::isfinite(y))
        return paramErr;
    // Moves the coordinate system and not the frame, which is how a view scrolls its subviews:
    // with an origin of (0, 50) they appear 50 higher while their frames stay the same.
    v->boundsOrigin = CGPointMake(x, y);
    carbon::invalidate(v);
    return noErr;
}

OSStatus HIViewConvertPoint(HIPoint* io, HIViewRef src, HIViewRef dst) {
    if (!io || (src && !carbon::isView(src)) || (dst && !carbon::isView(dst)))
        return paramErr;
    // Null stands for the window's coordinates. Two views can be converted only within one window,
    // since the way between them leads through it.
    if (src && dst && src->window != dst->window)
        return paramErr;
    HIPoint p = src ? carbon::toWindow(src, *io) : *io;
    *io = dst ? carbon::fromWindow(dst, p) : p;
    return noErr;
}

OSStatus HIViewConvertRect(HIRect* io, HIViewRef src, HIViewRef dst) {
    if (!io)
        return paramErr;
    // Views are shifted but never scaled, so only the origin has to be converted.
    return HIViewConvertPoint(&io->origin, src, dst);
}

// Finds the subview under a point given in v's coordinates; v itself is never the answer, and a
// point over none of its subviews gives null with noErr. With deep the search goes on inside each
// hit, otherwise it stops at the direct subview. Disabled views are found too; the caller decides
// what that means.
OSStatus HIViewGetSubviewHit(HIViewRef v, const HIPoint* p, Boolean deep, HIViewRef* out) {
    if (out)
        *out = nullptr;
    if (!carbon::isView(v) || !p || !out)
        return paramErr;
    HIPoint at = *p;
    HIViewRef found = nullptr;
    for (HIViewRef cur = v;;) {
        HIViewRef next = nullptr;
        // From the back of the list, as the last subview is in front and must win where two
        // overlap.
        for (auto it = cur->children.rbegin(); it != cur->children.rend(); ++it)
            if ((*it)->visible && contains((*it)->frame, at)) {
                next = *it;
                break;
            }
        if (!next)
            break;
        // The next round looks at the subview's own children, whose frames are in its coordinates.
        at = CGPointMake(at.x - next->frame.origin.x + next->boundsOrigin.x,
                         at.y - next->frame.origin.y + next->boundsOrigin.y);
        found = next;
        if (!deep)
            break;
        cur = next;
    }
    *out = found;
    return noErr;
}

OSStatus HIViewGetViewForMouseEvent(HIViewRef v, EventRef e, HIViewRef* out) {
    if (!carbon::isView(v) || !e || !out)
        return paramErr;
    HIPoint wp;
    if (OSStatus s = GetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof(wp), nullptr,
                                       &wp))
        return s;
    HIPoint p = carbon::fromWindow(v, wp);
    HIViewRef hit = nullptr;
    HIViewGetSubviewHit(v, &p, true, &hit);
    *out = hit ? hit : v;
    return noErr;
}

static Rect toQD(const HIRect& r) {
    return Rect{SInt16(std::lround(r.origin.y)), SInt16(std::lround(r.origin.x)),
                SInt16(std::lround(r.origin.y + r.size.height)), SInt16(std::lround(r.origin.x + r.size.width))};
}

Rect* GetControlBounds(ControlRef v, Rect* bounds) {
    if (!bounds)
        return bounds;
    *bounds = carbon::isView(v) ? toQD(carbon::frameInWindow(v)) : Rect{0, 0, 0, 0};
    return bounds;
}

void SetControlBounds(ControlRef v, const Rect* bounds) {
    if (!carbon::isView(v) || !bounds)
        return;
    HIRect r = rectFromQD(bounds);
    // An unattached view has nothing to convert against, so its bounds are taken as its frame.
    if (v->parent)
        r.origin = carbon::fromWindow(v->parent, r.origin);
    HIViewSetFrame(v, &r);
}

OSStatus HIViewGetPartBounds(HIViewRef v, ControlPartCode part, HIRect* out) {
    if (!carbon::isView(v) || !out)
        return paramErr;
    const HIRect b = localBounds(v);
    switch (part) {
    case kControlEntireControl:
        *out = b;
        return noErr;
    case kControlIndicatorPart:
        if (v->kind != Kind::Slider)
            return errInvalidPartCode;
        *out = sliderThumb(v);
        return noErr;
    case kControlUpButtonPart:
    case kControlDownButtonPart:
        if (v->kind != Kind::LittleArrows)
            return errInvalidPartCode;
        *out = CGRectMake(b.origin.x, b.origin.y + (part == kControlDownButtonPart ? b.size.height / 2 : 0),
                          b.size.width, b.size.height / 2);
        return noErr;
    default:
        return errInvalidPartCode;
    }
}

OSStatus GetControlRegion(ControlRef v, ControlPartCode part, RgnHandle rgn) {
    if (!rgn)
        return paramErr;
    HIRect r;
    if (OSStatus s = HIViewGetPartBounds(v, part, &r))
        return s;
    // The part's rectangle is in view coordinates, and the region is wanted in the window's. A
    // failed lookup has already returned, so v is a live view here.
    r.origin = carbon::toWindow(v, r.origin);
    const Rect q = toQD(r);
    RectRgn(rgn, &q);
    return noErr;
}

OSStatus SetKeyboardFocus(WindowRef w, ControlRef v, ControlFocusPart part) {
    if (!carbon::isWindow(w))
        return errInvalidWindowRef;
    // This test comes before the view is looked at, so clearing the focus needs no valid view, and
    // ClearKeyboardFocus can pass null.
    if (part == kControlFocusNoPart) {
        focusView(w, nullptr, false);
        return noErr;
    }
    if (part == kControlFocusNextPart || part == kControlFocusPrevPart)
        return HIViewAdvanceFocus(w->root, part == kControlFocusPrevPart ? EventModifiers(shiftKey) : 0);
    if (!carbon::isView(v) || v->window != w)
        return errUnknownControl;
    // The whole superview chain has to be visible and enabled, as keys sent to a view the user
    // cannot see or use would be lost.
    if (!focusable(v) || !effectivelyVisible(v) || !effectivelyEnabled(v))
        return errControlHiddenOrDisabled;
    focusView(w, v, true);
    return noErr;
}

OSStatus GetKeyboardFocus(WindowRef w, ControlRef* out) {
    if (!carbon::isWindow(w) || !out)
        return errInvalidWindowRef;
    *out = w->focus;
    return noErr;
}

OSStatus ClearKeyboardFocus(WindowRef w) {
    return SetKeyboardFocus(w, nullptr, kControlFocusNoPart);
}

OSStatus HIViewAdvanceFocus(HIViewRef root, EventModifiers mods) {
    if (!carbon::isView(root) || !carbon::isWindow(root->window))
        return paramErr;
    WindowRef w = root->window;
    std::vector<ControlRef> order;
    collectFocusable(root, order);
    if (order.empty())
        return noErr;
    // A focus that is not in the list, or none, gives -1: Tab then starts at the first view and
    // Shift-Tab at the last. Otherwise the position wraps: of three views, Shift-Tab from index 0
    // goes to (0 + 3 - 1) % 3 = 2.
    auto it = std::find(order.begin(), order.end(), w->focus);
    long i = it == order.end() ? -1 : long(it - order.begin());
    const long n = long(order.size());
    if (mods & shiftKey)
        i = i < 0 ? n - 1 : (i + n - 1) % n;
    else
        i = (i + 1) % n;
    focusView(w, order[size_t(i)], true);
    return noErr;
}

OSStatus TrackMouseLocation(GrafPtr port, Point* outPt, MouseTrackingResult* outResult) {
    HIPoint p;
    bool released = false;
    carbon::nextPointerPoint(&p, &released);
    WindowRef tw = carbon::trackingWindow();
    // The point arrives in the tracking window's coordinates. A null port asks for global ones,
    // another window's port for that window's, and the tracking window's own port keeps it as it
    // is. With content corners at left 100, top 50 and left 90, top 40, the point (10, 10) becomes
    // (20, 20) in the second window.
    if (!port && tw && carbon::isWindow(tw))
        p = CGPointMake(p.x + tw->content.left, p.y + tw->content.top);
    else if (port && GetWindowFromPort(port) && tw && GetWindowFromPort(port) != tw && carbon::isWindow(tw)) {
        WindowRef pw = GetWindowFromPort(port);
        p = CGPointMake(p.x + tw->content.left - pw->content.left, p.y + tw->content.top - pw->content.top);
    }
    if (outPt)
        *outPt = Point{SInt16(std::lround(p.y)), SInt16(std::lround(p.x))};
    if (outResult)
        *outResult = released ? kMouseTrackingMouseReleased : kMouseTrackingMouseDragged;
    return noErr;
}

Boolean StillDown(void) {
    HIPoint p;
    bool released = false;
    // Each call takes the next pointer point, just as TrackMouseLocation does, so a loop that uses
    // both moves through a script two points at a time.
    return carbon::nextPointerPoint(&p, &released) && !released;
}

void CarbonStandInSetPointerSource(CarbonStandInPointerSource source, void* data) {
    pointerSource = source;
    pointerSourceData = data;
}

void CarbonStandInSetPointerScript(const HIPoint* points, ItemCount count) {
    // Replaces a script that is still waiting. Null points or a count of 0 leave no script, and
    // tracking goes back to the live source.
    pointerScript.clear();
    for (ItemCount i = 0; points && i < count; ++i)
        pointerScript.push_back(points[i]);
}

OSStatus HIObjectRegisterSubclass(CFStringRef classID, CFStringRef baseID, OptionBits, EventHandlerUPP proc,
                                  ItemCount numEvents, const EventTypeSpec* events, void* constructData,
                                  HIObjectClassRef* out) {
    if (!classID || !proc || (numEvents && !events) || CFGetTypeID(classID) != CFStringGetTypeID())
        return paramErr;
    // Class names are unique, so a second registration under one name is refused. The base need
    // not be registered; it is kept by name and looked up when a class test needs it.
    if (findClass(classID))
        return paramErr;
    auto* c = new carbon::HIClass;
    c->id = CFStringCreateCopy(nullptr, classID);
    c->base = CFStringCreateCopy(nullptr, baseID ? baseID : kHIObjectClassID);
    c->proc = proc;
    c->events.assign(events, events + numEvents);
    c->constructData = constructData;
    classes().push_back(c);
    if (out)
        *out = reinterpret_cast<HIObjectClassRef>(c);
    return noErr;
}

OSStatus HIObjectUnregisterClass(HIObjectClassRef ref) {
    auto* c = reinterpret_cast<carbon::HIClass*>(ref);
    auto& all = classes();
    auto it = std::find(all.begin(), all.end(), c);
    // The reference is looked up before it is read, so an unknown one is refused and never
    // dereferenced. A class with live views stays, because they still use its record.
    if (it == all.end() || c->instances > 0)
        return paramErr;
    all.erase(it);
    CFRelease(c->id);
    CFRelease(c->base);
    delete c;
    return noErr;
}

// Makes a view of a registered class in three steps: the construct event gives the class's own
// instance data, the initialize event passes on the caller's parameters, and the control
// initialize event settles the features. A failure in the first two destroys the view and leaves
// out null. The finished view has an empty frame and no superview.
OSStatus HIObjectCreate(CFStringRef classID, EventRef initEvent, HIObjectRef* out) {
    if (out)
        *out = nullptr;
    if (!classID || !out)
        return paramErr;
    carbon::HIClass* c = findClass(classID);
    if (!c) {
        // The toolbox's own base classes have no record here, so they make a plain custom view
        // without a class handler.
        if (CFEqual(classID, kHIViewClassID) || CFEqual(classID, kHIObjectClassID)) {
            *out = carbon::newView(Kind::Custom, CGRectMake(0, 0, 0, 0));
            return noErr;
        }
        return paramErr;
    }
    ControlRef v = carbon::newView(Kind::Custom, CGRectMake(0, 0, 0, 0));
    std::vector<EventTypeSpec> types = c->events;
    for (UInt32 k : {UInt32(kEventHIObjectConstruct), UInt32(kEventHIObjectInitialize), UInt32(kEventHIObjectDestruct)})
        types.push_back(EventTypeSpec{kEventClassHIObject, k});
    EventHandlerRef h = nullptr;
    // The handler is installed twice. For construction its user data is the constructData from
    // registration, because there is no instance yet; afterwards it is removed and installed again
    // with the instance pointer.
    InstallEventHandler(v->target, c->proc, types.size(), types.data(), c->constructData, &h);
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectConstruct, 0, 0, &e);
    HIObjectRef self = v;
    SetEventParameter(e, kEventParamHIObjectInstance, typeHIObjectRef, sizeof(self), &self);
    OSStatus s = SendEventToEventTarget(e, v->target);
    void* instance = nullptr;
    // The construct handler answers by storing its data pointer under the same name the view came
    // in, now with the type void pointer. If it does not, the type no longer matches and instance
    // stays null.
    GetEventParameter(e, kEventParamHIObjectInstance, typeVoidPtr, nullptr, sizeof(instance), nullptr, &instance);
    ReleaseEvent(e);
    RemoveEventHandler(h);
    if (s != noErr) {
        // A class that does not handle construct cannot make a view, so eventNotHandledErr becomes
        // paramErr.
        destroyTree(v); // not constructed: no destruct event
        return s == eventNotHandledErr ? OSStatus(paramErr) : s;
    }
    // From here the view counts as constructed: destroyTree will send the destruct event and lower
    // the class's count.
    v->cls = c;
    v->instance = instance;
    ++c->instances;
    InstallEventHandler(v->target, c->proc, types.size(), types.data(), instance, &v->classHandler);
    CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &e);
    if (initEvent) {
        std::vector<OpaqueEventRef::Param> params;
        {
            // The lock covers only the copying of the list, since the caller's event may be used
            // by another thread; the values are then written to the new event without holding it.
            std::lock_guard l(initEvent->mutex);
            params = initEvent->params;
        }
        // SetEventParameter retains CF references again for the copy.
        for (const auto& p : params)
            SetEventParameter(e, p.name, p.type, p.bytes.size(), p.bytes.data());
    }
    // Set after the caller's parameters, so that one of the same name among them cannot replace
    // the view.
    SetEventParameter(e, kEventParamHIObjectInstance, typeHIObjectRef, sizeof(self), &self);
    s = SendEventToEventTarget(e, v->target);
    ReleaseEvent(e);
    // Initialize is optional: a class that ignores it still gets its view, and only a real error
    // undoes the work.
    if (s != noErr && s != eventNotHandledErr) {
        destroyTree(v);
        return s;
    }
    // The view's own initialisation: the features it answers become its features.
    CreateEvent(nullptr, kEventClassControl, kEventControlInitialize, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof(v), &v);
    // The event starts with the present features, so a handler that answers noErr without changing
    // them leaves them as they are.
    SetEventParameter(e, kEventParamControlFeatures, typeUInt32, sizeof(v->features), &v->features);
    if (SendEventToEventTarget(e, v->target) == noErr)
        GetEventParameter(e, kEventParamControlFeatures, typeUInt32, nullptr, sizeof(v->features), nullptr,
                          &v->features);
    ReleaseEvent(e);
    *out = v;
    return noErr;
}

Boolean HIObjectIsOfClass(HIObjectRef o, CFStringRef id) {
    auto* v = static_cast<ControlRef>(o);
    if (!carbon::isView(v) || !id)
        return false;
    if (CFEqual(id, kHIObjectClassID) || CFEqual(id, kHIViewClassID))
        return true;
    // A plain view has no class record, and isOfClass answers false for it.
    return isOfClass(v->cls, id);
}

void* HIObjectDynamicCast(HIObjectRef o, CFStringRef id) {
    auto* v = static_cast<ControlRef>(o);
    if (!carbon::isView(v) || !id)
        return nullptr;
    // The instance data belongs to the exact class only. A base class's name gives null, as its
    // data layout is not known to be part of the instance.
    if (v->cls && CFEqual(v->cls->id, id))
        return v->instance;
    // The toolbox's own bases keep their data in the object itself.
    if (CFEqual(id, kHIViewClassID) || CFEqual(id, kHIObjectClassID))
        return v;
    return nullptr;
}

CFStringRef HIObjectCopyClassID(HIObjectRef o) {
    auto* v = static_cast<ControlRef>(o);
    if (!carbon::isView(v))
        return nullptr;
    return CFStringCreateCopy(nullptr, v->cls ? v->cls->id : kHIViewClassID);
}

EventTargetRef HIObjectGetEventTarget(HIObjectRef o) {
    return GetControlEventTarget(static_cast<ControlRef>(o));
}

OSStatus HIScrollViewScrollTo(HIViewRef scroll, HIPoint origin, HIPoint* out) {
    if (!carbon::isView(scroll) || scroll->kind != Kind::ScrollView || scroll->children.empty())
        return paramErr;
    askScrollInfo(scroll);
    const double mx = std::max(0.0, scroll->imageSize.width - scroll->viewSize.width);
    const double my = std::max(0.0, scroll->imageSize.height - scroll->viewSize.height);
    // Kept within 0 and the furthest scroll position; an infinite or undefined coordinate becomes
    // 0, as clamping alone would not catch NaN.
    origin.x = std::isfinite(origin.x) ? std::max(0.0, std::min(mx, origin.x)) : 0.0;
    origin.y = std::isfinite(origin.y) ? std::max(0.0, std::min(my, origin.y)) : 0.0;
    ControlRef content = scroll->children.front();
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassScrollable, kEventScrollableScrollTo, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof(content), &content);
    SetEventParameter(e, kEventParamOrigin, typeHIPoint, sizeof(origin), &origin);
    // The content does the actual moving. Its answer is not looked at: the origin is noted as the
    // scroll view's position in any case.
    SendEventToEventTarget(e, content->target);
    ReleaseEvent(e);
    scroll->origin = origin;
    if (out)
        *out = origin;
    return noErr;
}

OSStatus HIScrollViewNavigate(HIViewRef scroll, HIScrollViewAction action) {
    HIPoint o;
    if (!navigationTarget(scroll, action, &o))
        return paramErr;
    return HIScrollViewScrollTo(scroll, o, nullptr);
}

Boolean HIScrollViewCanNavigate(HIViewRef scroll, HIScrollViewAction action) {
    HIPoint o;
    // True only if the action would move something. navigationTarget has just refreshed the origin
    // from the content, so at the bottom limit of 300 a page down is cut back to 300 and the
    // answer is false.
    return navigationTarget(scroll, action, &o) && (o.x != scroll->origin.x || o.y != scroll->origin.y);
}

OptionBits CarbonStandInScrollViewOptions(HIViewRef scroll) {
    return carbon::isView(scroll) && scroll->kind == Kind::ScrollView ? scroll->scrollOptions : 0;
}

OSStatus HIScrollViewSetScrollBarAutoHide(HIViewRef scroll, Boolean autoHide) {
    if (!carbon::isView(scroll) || scroll->kind != Kind::ScrollView)
        return paramErr;
    scroll->autoHide = autoHide;
    carbon::invalidate(scroll);
    return noErr;
}

Boolean HIScrollViewGetScrollBarAutoHide(HIViewRef scroll) {
    return carbon::isView(scroll) && scroll->kind == Kind::ScrollView && scroll->autoHide;
}

OSStatus CarbonStandInGetScrollViewState(HIViewRef scroll, CarbonStandInScrollViewState* out) {
    if (!carbon::isView(scroll) || scroll->kind != Kind::ScrollView || !out)
        return paramErr;
    out->imageSize = scroll->imageSize;
    out->viewSize = scroll->viewSize;
    out->origin = scroll->origin;
    // A bar needs its option to be set. With auto-hide it also needs an image larger than the view
    // along that axis; without auto-hide it shows even when there is nothing to scroll.
    out->horizontalBarShown = (scroll->scrollOptions & kHIScrollViewOptionsHorizScroll) &&
                              (!scroll->autoHide || scroll->imageSize.width > scroll->viewSize.width);
    out->verticalBarShown = (scroll->scrollOptions & kHIScrollViewOptionsVertScroll) &&
                            (!scroll->autoHide || scroll->imageSize.height > scroll->viewSize.height);
    return noErr;
}

void CarbonStandInSetStandardPainter(CarbonStandInPainter p, void* data) {
    painter = p;
    painterData = data;
}

void CarbonStandInSetViewDrawHook(CarbonStandInViewDrawHook hook, void* data) {
    drawHook = hook;
    drawHookData = data;
}

// Draws a view and then its subviews in list order, so the front ones come out on top. The draw
// hook is called before and after the view's own drawing and not after its subviews'. A hidden
// view skips its whole subtree.
OSStatus CarbonStandInDrawView(HIViewRef v, CGContextRef ctx) {
    if (!carbon::isView(v))
        return errUnknownControl;
    if (!v->visible)
        return noErr;
    const HIRect f = carbon::frameInWindow(v);
    if (drawHook)
        drawHook(v, ctx, f, true, drawHookData);
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassControl, kEventControlDraw, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof(v), &v);
    SetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, sizeof(ctx), &ctx);
    SendEventToEventTarget(e, v->target);
    ReleaseEvent(e);
    if (drawHook)
        drawHook(v, ctx, f, false, drawHookData);
    // Draw handlers are foreign code and may dispose of the view, so it is tested before its flag
    // and children are touched, and each subview is tested again in the loop.
    if (!carbon::isView(v))
        return noErr;
    v->needsDisplay = false;
    for (ControlRef c : std::vector<ControlRef>(v->children))
        if (carbon::isView(c))
            CarbonStandInDrawView(c, ctx);
    return noErr;
}

long CarbonStandInLiveViewCount(void) {
    return liveViews;
}

const char* CarbonStandInViewKind(HIViewRef v) {
    return carbon::isView(v) ? carbon::kindName(v->kind) : "";
}

Boolean CarbonStandInIsView(HIViewRef v) {
    return carbon::isView(v);
}

OSStatus CarbonStandInPasteText(ControlRef v, CFStringRef text) {
    if (!carbon::isView(v) || v->kind != Kind::EditText || !text)
        return paramErr;
    // Pasting replaces the selection through the same path as typing, so the should-change event,
    // the change event and the validator all apply. The key filter is not asked, since no key was
    // pressed.
    return applyEdit(v, CFRangeMake(v->selStart, v->selEnd - v->selStart), text);
}

} // extern "C"
