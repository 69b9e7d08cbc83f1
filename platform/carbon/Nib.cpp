// Nib files of the stand-in's own format: an XML property list of windows and menus (the README
// describes it). Every entry is checked before it is used; a bad one fails the window or menu it is
// in and leaves nothing behind.

#include "platform/carbon/DataBrowser.h"
#include "platform/carbon/IBCarbonRuntime.h"
#include "platform/carbon/ToolboxInternal.h"

#include <algorithm>
#include <cmath>
#include <functional>

// Turns a parsed property list into live windows, control trees and menus. A nib reference is made
// once from bytes or a bundle file, keeps the root dictionary, and is then read by name for each
// window or menu asked for. Small typed readers fetch values and throw Bad on a wrong type or
// range; the exported creators catch it and return a status. Building is recursive: controls build
// their subviews, popups and bevel buttons build their menus, and menus build their submenus.
// Values read from the dictionary are borrowed from the root, so the nib must stay alive
// throughout a creation call.
struct OpaqueIBNibRef {
    CFDictionaryRef root = nullptr; // retained
};

namespace {

// Used for a control whose entry has no "signature".
constexpr OSType kDefaultSignature = 0x5a51414d; // 'ZQAM'
// Bounds the magnitude of frame, bounds and resize-limit numbers; window bounds must also fit 16
// bits.
constexpr double kCoordinateLimit = 1e6;
// Limits the recursion of controlFrom. A window's own controls are at depth 0, so depth 64 still
// passes and 65 throws.
constexpr int kMaxNesting = 64;

// Carries no detail on purpose of control flow: it only unwinds to the nearest catch. It must not
// leave the extern "C" functions, so a new one that uses the readers needs its own catch.
struct Bad {};

// The caller owns the string and must release it.
CFStringRef key(const char* k) {
    return CFStringCreateWithCString(nullptr, k, kCFStringEncodingUTF8);
}

// Looks up k in d; NULL when absent.
CFTypeRef get(CFDictionaryRef d, const char* k) {
    CFStringRef s = key(k);
    CFTypeRef v = CFDictionaryGetValue(d, s);
    // Only the lookup key is owned here. The value still belongs to the dictionary, so callers
    // must not release it.
    CFRelease(s);
    return v;
}

// Null counts as a mismatch, so callers can pass a lookup result straight in; CFGetTypeID itself
// must not be given null.
bool isType(CFTypeRef v, CFTypeID t) {
    return v && CFGetTypeID(v) == t;
}

// "required" decides only what absence means. A value that is present with the wrong type throws
// even when the key is optional.
CFDictionaryRef dictAt(CFDictionaryRef d, const char* k, bool required) {
    CFTypeRef v = get(d, k);
    if (!v) {
        if (required)
            throw Bad{};
        return nullptr;
    }
    if (!isType(v, CFDictionaryGetTypeID()))
        throw Bad{};
    return static_cast<CFDictionaryRef>(v);
}

CFArrayRef arrayAt(CFDictionaryRef d, const char* k) {
    CFTypeRef v = get(d, k);
    if (!v)
        return nullptr;
    if (!isType(v, CFArrayGetTypeID()))
        throw Bad{};
    return static_cast<CFArrayRef>(v);
}

CFStringRef stringAt(CFDictionaryRef d, const char* k, bool required) {
    CFTypeRef v = get(d, k);
    if (!v) {
        if (required)
            throw Bad{};
        return nullptr;
    }
    if (!isType(v, CFStringGetTypeID()))
        throw Bad{};
    return static_cast<CFStringRef>(v);
}

// Throws for null as well as for other types. NaN has to be stopped here, because comparisons with
// it are false and the callers' range tests would let it pass.
double number(CFTypeRef v) {
    if (!isType(v, CFNumberGetTypeID()))
        throw Bad{};
    double x = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, &x);
    if (!std::isfinite(x))
        throw Bad{};
    return x;
}

SInt32 intAt(CFDictionaryRef d, const char* k, SInt32 fallback) {
    CFTypeRef v = get(d, k);
    if (!v)
        return fallback;
    const double x = number(v);
    // The range is tested before the cast, since converting an out-of-range double to an integer
    // is undefined. 2.0 gives 2, while 2.5 and 2147483648 throw.
    if (x < INT32_MIN || x > INT32_MAX || x != std::floor(x))
        throw Bad{};
    return SInt32(x);
}

bool boolAt(CFDictionaryRef d, const char* k, bool fallback) {
    CFTypeRef v = get(d, k);
    if (!v)
        return fallback;
    // Only a real boolean is accepted; the number 1 throws.
    if (!isType(v, CFBooleanGetTypeID()))
        throw Bad{};
    return CFBooleanGetValue(static_cast<CFBooleanRef>(v));
}

// A four-character code: a string of four Mac Roman characters, or an integer.
OSType codeAt(CFDictionaryRef d, const char* k, OSType fallback) {
    CFTypeRef v = get(d, k);
    if (!v)
        return fallback;
    if (isType(v, CFNumberGetTypeID())) {
        // Integers cover the whole unsigned 32-bit range, which intAt could not return.
        const double x = number(v);
        if (x < 0 || x > UINT32_MAX || x != std::floor(x))
            throw Bad{};
        return OSType(x);
    }
    if (!isType(v, CFStringGetTypeID()))
        throw Bad{};
    auto s = static_cast<CFStringRef>(v);
    UInt8 b[4];
    CFIndex used = 0;
    // With a loss byte of 0, conversion stops at a character Mac Roman lacks, so the converted
    // count falls below 4 and the code is refused instead of altered.
    if (CFStringGetLength(s) != 4 ||
        CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingMacRoman, 0, false, b, 4, &used) != 4 || used != 4)
        throw Bad{};
    // The first character becomes the highest byte: "APPL" gives 0x4150504c.
    return (OSType(b[0]) << 24) | (OSType(b[1]) << 16) | (OSType(b[2]) << 8) | OSType(b[3]);
}

// [x, y, width, height].
HIRect rectAt(CFDictionaryRef d, const char* k) {
    CFArrayRef a = arrayAt(d, k);
    // There is no fallback: a missing rectangle throws just like one with the wrong number of
    // elements.
    if (!a || CFArrayGetCount(a) != 4)
        throw Bad{};
    double r[4];
    for (CFIndex i = 0; i < 4; ++i) {
        r[i] = number(CFArrayGetValueAtIndex(a, i));
        if (std::fabs(r[i]) > kCoordinateLimit)
            throw Bad{};
    }
    // A negative origin is allowed, a negative size is not; zero width or height passes.
    if (r[2] < 0 || r[3] < 0)
        throw Bad{};
    return CGRectMake(r[0], r[1], r[2], r[3]);
}

// Holds a control that no parent has taken yet, so that a Bad thrown meanwhile disposes it. Call
// release() once the control has been handed over, and don't copy an Owned, or two destructors
// would dispose the same view.
struct Owned {
    ControlRef view = nullptr;
    ~Owned() {
        if (view)
            DisposeControl(view);
    }
    ControlRef release() {
        ControlRef v = view;
        view = nullptr;
        return v;
    }
};

// What one menu's making may still do: its submenus nest at most kMaxSubmenuDepth deep, never contain
// a menu of their own chain, and make at most kMaxMenusMade menus in all (names may be shared, so a
// small nib could otherwise ask for exponentially many).
constexpr int kMaxSubmenuDepth = 16;
// Counts repeats too: a menu reached through two different items is made, and counted, twice.
constexpr int kMaxMenusMade = 1024;
// One budget serves a whole menu tree. "chain" shrinks again as each submenu is finished, but
// "made" only grows, so siblings add up. The names are borrowed from the nib or the caller.
struct MenuBudget {
    std::vector<CFStringRef> chain; // the names being made, outermost first
    int made = 0;
};

// Declared early because menuMade and menuNamed call each other, once per submenu level.
MenuRef menuMade(IBNibRef nib, CFDictionaryRef m, MenuBudget& budget);

MenuRef menuNamed(IBNibRef nib, CFStringRef name, MenuBudget& budget) {
    CFDictionaryRef menus = dictAt(nib->root, "menus", false);
    CFTypeRef m = menus ? CFDictionaryGetValue(menus, name) : nullptr;
    // The size is tested before this name is pushed, and the outermost menu counts as a level: a
    // chain of 16 menus passes and a seventeenth throws.
    if (!isType(m, CFDictionaryGetTypeID()) || int(budget.chain.size()) >= kMaxSubmenuDepth)
        throw Bad{};
    // Names are compared by content. A containing B containing A throws, while two sibling items
    // may both name B, since B has left the chain before the second is made.
    for (CFStringRef outer : budget.chain)
        if (CFEqual(outer, name))
            throw Bad{};
    budget.chain.push_back(name);
    MenuRef menu = menuMade(nib, static_cast<CFDictionaryRef>(m), budget);
    // Skipped when menuMade throws, which has no effect because the exception also ends the build
    // that owns the budget.
    budget.chain.pop_back();
    return menu;
}

// Starts a fresh budget, so each control's menu in a window has its own allowance. The caller
// releases the result.
MenuRef menuNamed(IBNibRef nib, CFStringRef name) {
    MenuBudget budget;
    return menuNamed(nib, name, budget);
}

// Builds one control and, through recursion, everything inside it; the caller owns the unattached
// result. The order matters: kind defaults come before the nib's range, the range before the
// value, and the menu or subviews before the values that depend on them.
ControlRef controlFrom(IBNibRef nib, CFTypeRef entry, int depth) {
    if (!isType(entry, CFDictionaryGetTypeID()) || depth > kMaxNesting)
        throw Bad{};
    auto d = static_cast<CFDictionaryRef>(entry);
    carbon::Kind kind;
    const std::string kindName = carbon::cfToUtf8(stringAt(d, "kind", true));
    if (!carbon::kindFromName(kindName, &kind))
        throw Bad{};
    const HIRect frame = rectAt(d, "frame");
    // From here on a throw disposes the view, so the checks below need no cleanup of their own.
    Owned v;
    if (kind == carbon::Kind::Custom) {
        // The class must already be registered with HIObject when the window is made, or creation
        // fails and takes the window with it.
        CFStringRef cls = stringAt(d, "class", true);
        HIObjectRef o = nullptr;
        if (HIObjectCreate(cls, nullptr, &o) != noErr)
            throw Bad{};
        v.view = static_cast<ControlRef>(o);
    } else {
        v.view = carbon::newView(kind, frame);
    }
    ControlRef c = v.view;
    // Needed for custom views, which are created without being given the frame.
    c->frame = frame;
    c->id = ControlID{codeAt(d, "signature", kDefaultSignature), intAt(d, "id", 0)};
    c->command = codeAt(d, "command", 0);
    if (CFStringRef t = stringAt(d, "title", false))
        SetControlTitleWithCFString(c, t);
    if (CFStringRef t = stringAt(d, "text", false)) {
        // "text" is an error for a control that has no text storage, not something to ignore.
        if (!c->text)
            throw Bad{};
        SetControlData(c, 0, kControlEditTextCFStringTag, sizeof(t), &t);
    }
    // These defaults must be set before "maximum" is read, because they are its fallback. A check
    // box goes to 2 because that is its mixed state.
    switch (kind) {
    case carbon::Kind::CheckBox:
        c->maximum = 2;
        break;
    case carbon::Kind::RadioButton:
    case carbon::Kind::Bevel:
        c->maximum = 1;
        break;
    default:
        break;
    }
    c->minimum = intAt(d, "minimum", c->minimum);
    c->maximum = intAt(d, "maximum", c->maximum);
    // Tabs are numbered from 1. With "maximum" 3 and neither "minimum" nor "value" given, the
    // minimum becomes 1 and so does the value; an explicit "minimum" of 0 is kept.
    if (kind == carbon::Kind::Tabs && c->maximum > 0 && !get(d, "minimum"))
        c->minimum = 1;
    if (c->maximum < c->minimum)
        throw Bad{};
    // An out-of-range value is clamped, not refused: with a range of 0 to 1, a value of 5 becomes
    // 1. Popups and radio groups set theirs again below.
    c->value = std::max(c->minimum, std::min(c->maximum, intAt(d, "value", c->minimum)));
    c->increment = intAt(d, "increment", 1);
    c->features = SInt32(intAt(d, "features", SInt32(c->features)));
    c->enabled = boolAt(d, "enabled", true);
    c->visible = boolAt(d, "visible", true);
    // "toggles" is read only for bevel buttons; on other kinds it is ignored, whatever its type.
    if (kind == carbon::Kind::Bevel && boolAt(d, "toggles", false))
        c->behavior = kControlBehaviorToggles;
    // Bevel content: a picture resource or an icon family resource by id.
    const bool picture = get(d, "picture") != nullptr, icon = get(d, "icon") != nullptr;
    if (picture || icon) {
        const SInt32 res = intAt(d, picture ? "picture" : "icon", 0);
        // Resource IDs are signed 16-bit, and a button can show a picture or an icon but not both.
        if (kind != carbon::Kind::Bevel || (picture && icon) || res < -32768 || res > 32767)
            throw Bad{};
        c->content.contentType = picture ? kControlContentPictRes : kControlContentIconSuiteRes;
        c->content.u.resID = SInt16(res);
    }
    if (CFStringRef name = stringAt(d, "menu", false)) {
        if (kind != carbon::Kind::Popup && kind != carbon::Kind::Bevel)
            throw Bad{};
        MenuRef m = menuNamed(nib, name);
        // The nib's value, not the one clamped to the range the menu has not set yet.
        const SInt32 value = intAt(d, "value", c->value);
        SetControlPopupMenuRef(c, m);
        // Gives up the reference menuNamed returned, now that the control has the menu.
        ReleaseMenu(m);
        // Without a "value" in the nib, whatever setting the menu left in place stays. With one,
        // it is clamped again: had the maximum been 0 earlier, a value of 3 would have been cut to
        // 0, and it becomes 3 here if the menu has raised the maximum to at least 3.
        if (kind == carbon::Kind::Popup && get(d, "value"))
            c->value = std::max(c->minimum, std::min(c->maximum, value));
    }
    if (CFArrayRef cols = arrayAt(d, "columns")) {
        // Data browser columns: {property, type text|checkbox|custom|slider, title, width, editable}.
        if (kind != carbon::Kind::DataBrowser || CFArrayGetCount(cols) > 64)
            throw Bad{};
        static const std::pair<const char*, DataBrowserPropertyType> types[] = {{"text", kDataBrowserTextType},
                                                                                {"checkbox", kDataBrowserCheckboxType},
                                                                                {"custom", kDataBrowserCustomType},
                                                                                {"slider", kDataBrowserSliderType}};
        for (CFIndex i = 0; i < CFArrayGetCount(cols); ++i) {
            CFTypeRef e = CFArrayGetValueAtIndex(cols, i);
            if (!isType(e, CFDictionaryGetTypeID()))
                throw Bad{};
            auto cd = static_cast<CFDictionaryRef>(e);
            DataBrowserListViewColumnDesc desc{};
            desc.propertyDesc.propertyID = codeAt(cd, "property", 0);
            const std::string type = carbon::cfToUtf8(stringAt(cd, "type", true));
            bool known = false;
            for (const auto& t : types)
                if (type == t.first) {
                    desc.propertyDesc.propertyType = t.second;
                    known = true;
                }
            const SInt32 width = intAt(cd, "width", 0);
            // The upper limit also keeps the width within the UInt16 fields below. An unknown type
            // name fails the whole window.
            if (!known || width < 0 || width > 4096)
                throw Bad{};
            desc.propertyDesc.propertyFlags = boolAt(cd, "editable", false) ? kDataBrowserPropertyIsEditable : 0;
            // Equal minimum and maximum fix the column at the nib's width; a missing "width" gives
            // 0.
            desc.headerBtnDesc.minimumWidth = UInt16(width);
            desc.headerBtnDesc.maximumWidth = UInt16(width);
            desc.headerBtnDesc.titleString = stringAt(cd, "title", false);
            if (AddDataBrowserListViewColumn(c, &desc, kDataBrowserListViewAppendColumn) != noErr)
                throw Bad{};
        }
    }
    if (CFArrayRef subs = arrayAt(d, "subviews")) {
        // Tests the features after the nib's own "features" value has been applied, so an entry
        // can grant or remove embedding.
        if (!(c->features & kControlSupportsEmbedding))
            throw Bad{};
        for (CFIndex i = 0; i < CFArrayGetCount(subs); ++i) {
            Owned child;
            child.view = controlFrom(nib, CFArrayGetValueAtIndex(subs, i), depth + 1);
            // The guard is released only after the parent has accepted the child; if adding fails,
            // the guard disposes the child and the outer one disposes the parent.
            if (HIViewAddSubview(c, child.view) != noErr)
                throw Bad{};
            child.release();
        }
        if (kind == carbon::Kind::RadioGroup && get(d, "value")) {
            // The radio at the group's value is the one on.
            c->value = std::max(0, std::min(c->maximum, intAt(d, "value", 0)));
            // Counts radio buttons only, from 1, and overrides the values they were built with.
            // For a label followed by two radios and a group value of 2, the first radio gets 0
            // and the second 1. A value of 0 turns all of them off; without "value" the radios
            // keep their own.
            SInt32 index = 0;
            for (ControlRef r : c->children)
                if (r->kind == carbon::Kind::RadioButton)
                    r->value = ++index == c->value ? 1 : 0;
        }
    }
    return v.release();
}

// Names match exactly, including case, and there is no default class.
WindowClass classFrom(const std::string& s) {
    static const std::pair<const char*, WindowClass> names[] = {
        {"document", kDocumentWindowClass}, {"sheet", kSheetWindowClass},     {"drawer", kDrawerWindowClass},
        {"plain", kPlainWindowClass},       {"floating", kFloatingWindowClass}, {"overlay", kOverlayWindowClass},
        {"alert", kAlertWindowClass},       {"movable-modal", kMovableModalWindowClass},
        {"utility", kUtilityWindowClass}};
    for (const auto& n : names)
        if (s == n.first)
            return n.second;
    throw Bad{};
}

WindowAttributes attributesFrom(CFArrayRef a) {
    static const std::pair<const char*, WindowAttributes> names[] = {
        {"close", kWindowCloseBoxAttribute},          {"zoom", kWindowFullZoomAttribute},
        {"collapse", kWindowCollapseBoxAttribute},    {"resizable", kWindowResizableAttribute},
        {"no-title-bar", kWindowNoTitleBarAttribute}, {"standard-handler", kWindowStandardHandlerAttribute},
        {"compositing", kWindowCompositingAttribute}, {"no-activates", kWindowNoActivatesAttribute}};
    WindowAttributes out = 0;
    // A missing array means no attributes. Repeated names do no harm because the bits are OR-ed,
    // but an unknown name throws.
    for (CFIndex i = 0; a && i < CFArrayGetCount(a); ++i) {
        CFTypeRef v = CFArrayGetValueAtIndex(a, i);
        if (!isType(v, CFStringGetTypeID()))
            throw Bad{};
        const std::string s = carbon::cfToUtf8(static_cast<CFStringRef>(v));
        bool found = false;
        for (const auto& n : names)
            if (s == n.first) {
                out |= n.second;
                found = true;
            }
        if (!found)
            throw Bad{};
    }
    return out;
}

// The fallback applies only when the key is absent; a malformed pair throws.
HISize sizeAt(CFDictionaryRef d, const char* k, HISize fallback) {
    CFArrayRef a = arrayAt(d, k);
    if (!a)
        return fallback;
    if (CFArrayGetCount(a) != 2)
        throw Bad{};
    const double w = number(CFArrayGetValueAtIndex(a, 0)), h = number(CFArrayGetValueAtIndex(a, 1));
    if (w < 0 || h < 0 || w > kCoordinateLimit || h > kCoordinateLimit)
        throw Bad{};
    return CGSizeMake(w, h);
}

// Throws Bad, leaving nothing made behind.
MenuRef menuMade(IBNibRef nib, CFDictionaryRef m, MenuBudget& budget) {
    // Counted before anything is created, so the 1024th menu is made and the next one throws.
    if (++budget.made > kMaxMenusMade)
        throw Bad{};
    // Declared outside the try block so that the handler can release a half-built menu.
    MenuRef menu = nullptr;
    try {
        const SInt32 id = intAt(m, "id", 0);
        if (id < INT16_MIN || id > INT16_MAX)
            throw Bad{};
        CreateNewMenu(MenuID(id), 0, &menu);
        if (CFStringRef t = stringAt(m, "title", false))
            SetMenuTitleWithCFString(menu, t);
        CFArrayRef items = arrayAt(m, "items");
        for (CFIndex i = 0; items && i < CFArrayGetCount(items); ++i) {
            CFTypeRef e = CFArrayGetValueAtIndex(items, i);
            if (!isType(e, CFDictionaryGetTypeID()))
                throw Bad{};
            auto it = static_cast<CFDictionaryRef>(e);
            const bool separator = boolAt(it, "separator", false);
            // Only separators may omit the title; the "-" below then stands in for it.
            CFStringRef title = stringAt(it, "title", !separator);
            const MenuItemAttributes attrs = (separator ? kMenuItemAttrSeparator : 0) |
                                             (boolAt(it, "enabled", true) ? 0 : kMenuItemAttrDisabled);
            const MenuCommand command = codeAt(it, "command", 0);
            const bool checked = boolAt(it, "checked", false);
            CFStringRef submenu = stringAt(it, "submenu", false);
            // Created after the last read that can throw, and released before the status is
            // tested, so neither way out leaks it.
            CFStringRef empty = key("-");
            MenuItemIndex index = 0;
            // index receives the position of the new item, which the check mark and the submenu
            // need.
            const OSStatus s = AppendMenuItemTextWithCFString(menu, title ? title : empty, attrs, command, &index);
            CFRelease(empty);
            if (s != noErr)
                throw Bad{};
            if (checked)
                CheckMenuItem(menu, index, true);
            if (submenu) {
                MenuRef sub = menuNamed(nib, submenu, budget);
                SetMenuItemHierarchicalMenu(menu, index, sub);
                // Drops the reference from menuNamed once the item has the submenu.
                ReleaseMenu(sub);
            }
        }
    } catch (const Bad&) {
        if (menu)
            ReleaseMenu(menu);
        // Rethrown so that each enclosing menuMade releases its own partial menu in turn, until a
        // caller turns Bad into a status.
        throw;
    }
    return menu;
}

// Turns Bad into a status code. *out is assigned only when the whole menu has been built.
OSStatus menuFromNib(IBNibRef nib, CFStringRef name, MenuRef* out) {
    try {
        *out = menuNamed(nib, name);
    } catch (const Bad&) {
        return kIBCarbonRuntimeObjectNotOfRequestedType;
    }
    return noErr;
}

// A null nib or a missing or mistyped section gives an empty array instead of an error. The caller
// releases the array.
CFArrayRef copyNames(IBNibRef nib, const char* section) {
    CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFTypeRef d = nib && nib->root ? get(nib->root, section) : nullptr;
    if (!isType(d, CFDictionaryGetTypeID()))
        return out;
    auto dict = static_cast<CFDictionaryRef>(d);
    const CFIndex n = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(static_cast<size_t>(n));
    CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
    std::vector<CFStringRef> names;
    for (const void* k : keys)
        if (isType(k, CFStringGetTypeID()))
            names.push_back(static_cast<CFStringRef>(k));
    // A dictionary returns its keys in no defined order, so sorting keeps the result the same from
    // call to call.
    std::sort(names.begin(), names.end(),
              [](CFStringRef a, CFStringRef b) { return CFStringCompare(a, b, 0) == kCFCompareLessThan; });
    // The array's callbacks retain each name, so the result stays valid after the nib is disposed.
    for (CFStringRef s : names)
        CFArrayAppendValue(out, s);
    return out;
}

} // namespace

extern "C" {

OSStatus CarbonStandInCreateNibReferenceFromData(CFDataRef data, IBNibRef* out) {
    // Cleared before the argument check, so the caller finds null after any failure.
    if (out)
        *out = nullptr;
    if (!data || !out)
        return paramErr;
    CFIndex code = 0;
    CFTypeRef root = CFStandInPropertyListCreateFromBytes(CFDataGetBytePtr(data), CFDataGetLength(data), 0, &code);
    if (!root)
        return kIBCarbonRuntimeObjectNotOfRequestedType;
    bool ok = isType(root, CFDictionaryGetTypeID());
    if (ok) {
        try {
            auto d = static_cast<CFDictionaryRef>(root);
            // A missing "format" reads as 0 and is refused along with every version other than 1.
            ok = intAt(d, "format", 0) == 1;
            // Called only for the type check: a section may be absent, but if present it must be a
            // dictionary. The entries inside are not examined until one is asked for.
            dictAt(d, "windows", false);
            dictAt(d, "menus", false);
        } catch (const Bad&) {
            ok = false;
        }
    }
    if (!ok) {
        CFRelease(root);
        return kIBCarbonRuntimeObjectNotOfRequestedType;
    }
    auto* nib = new OpaqueIBNibRef;
    // The reference from parsing passes to the nib, and DisposeNibReference releases it.
    nib->root = static_cast<CFDictionaryRef>(root);
    *out = nib;
    return noErr;
}

OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef name, IBNibRef* out) {
    if (out)
        *out = nullptr;
    if (!bundle || !name || !out)
        return paramErr;
    CFStringRef ext = key("nib");
    CFURLRef url = CFBundleCopyResourceURL(bundle, name, ext, nullptr);
    CFRelease(ext);
    if (!url)
        return kIBCarbonRuntimeCantFindNibFile;
    CFDataRef data = nullptr;
    SInt32 err = 0;
    const bool read = CFURLCreateDataAndPropertiesFromResource(nullptr, url, &data, nullptr, nullptr, &err);
    CFRelease(url);
    if (!read || !data) {
        // The read can fail and still have produced data, which is owned here.
        if (data)
            CFRelease(data);
        return kIBCarbonRuntimeCantFindNibFile;
    }
    const OSStatus s = CarbonStandInCreateNibReferenceFromData(data, out);
    CFRelease(data);
    return s;
}

OSStatus CreateNibReference(CFStringRef name, IBNibRef* out) {
    CFBundleRef main = CFBundleGetMainBundle();
    if (!main) {
        // CreateNibReferenceWithCFBundle, which would otherwise clear it, is not reached on this
        // path.
        if (out)
            *out = nullptr;
        return kIBCarbonRuntimeCantFindNibFile;
    }
    return CreateNibReferenceWithCFBundle(main, name, out);
}

void DisposeNibReference(IBNibRef nib) {
    if (!nib)
        return;
    CFRelease(nib->root);
    delete nib;
}

// Makes the window first, then its limits and controls, and sets *out only when all of it has
// succeeded. The new window belongs to the caller.
OSStatus CreateWindowFromNib(IBNibRef nib, CFStringRef name, WindowRef* out) {
    if (out)
        *out = nullptr;
    if (!nib || !name || !out)
        return paramErr;
    WindowRef w = nullptr;
    try {
        CFDictionaryRef windows = dictAt(nib->root, "windows", false);
        CFTypeRef entry = windows ? CFDictionaryGetValue(windows, name) : nullptr;
        // An unknown name gets its own status, distinct from an entry that exists but is
        // malformed.
        if (!entry)
            return kIBCarbonRuntimeCantFindObject;
        if (!isType(entry, CFDictionaryGetTypeID()))
            throw Bad{};
        auto d = static_cast<CFDictionaryRef>(entry);
        const WindowClass cls = classFrom(carbon::cfToUtf8(stringAt(d, "class", true)));
        const WindowAttributes attrs = attributesFrom(arrayAt(d, "attributes"));
        const HIRect b = rectAt(d, "bounds");
        // Rect holds signed 16-bit edges, so the far edges are checked before the casts: x 32000
        // with width 1000 would end at 33000 and is refused.
        if (std::fabs(b.origin.x) > 32767 || std::fabs(b.origin.y) > 32767 || b.origin.x + b.size.width > 32767 ||
            b.origin.y + b.size.height > 32767)
            throw Bad{};
        // Rect is ordered top, left, bottom, right: bounds of [10, 20, 300, 200] become {20, 10,
        // 220, 310}.
        const Rect r{SInt16(b.origin.y), SInt16(b.origin.x), SInt16(b.origin.y + b.size.height),
                     SInt16(b.origin.x + b.size.width)};
        if (CreateNewWindow(cls, attrs, &r, &w) != noErr)
            throw Bad{};
        w->name = carbon::cfToUtf8(name);
        if (CFStringRef t = stringAt(d, "title", false))
            SetWindowTitleWithCFString(w, t);
        // The fallbacks are the limits the new window already has, so a nib may give just one of
        // the two.
        const HISize mn = sizeAt(d, "resize-min", w->minSize), mx = sizeAt(d, "resize-max", w->maxSize);
        if (SetWindowResizeLimits(w, &mn, &mx) != noErr)
            throw Bad{};
        if (cls == kDrawerWindowClass)
            w->drawerEdge = OptionBits(intAt(d, "edge", kWindowEdgeDefault));
        CFArrayRef controls = arrayAt(d, "controls");
        for (CFIndex i = 0; controls && i < CFArrayGetCount(controls); ++i) {
            // Same handover as for subviews: the guard lets go only after the root view has
            // accepted the control.
            Owned c;
            c.view = controlFrom(nib, CFArrayGetValueAtIndex(controls, i), 0);
            if (HIViewAddSubview(w->root, c.view) != noErr)
                throw Bad{};
            c.release();
        }
    } catch (const Bad&) {
        // A control not yet attached has already been disposed by its guard during unwinding, so
        // only the window is left to clean up.
        if (w)
            DisposeWindow(w);
        return kIBCarbonRuntimeObjectNotOfRequestedType;
    }
    *out = w;
    return noErr;
}

OSStatus CreateMenuFromNib(IBNibRef nib, CFStringRef name, MenuRef* out) {
    if (out)
        *out = nullptr;
    if (!nib || !name || !out)
        return paramErr;
    CFTypeRef entry = nullptr;
    try {
        CFDictionaryRef menus = dictAt(nib->root, "menus", false);
        entry = menus ? CFDictionaryGetValue(menus, name) : nullptr;
    } catch (const Bad&) {
        return kIBCarbonRuntimeObjectNotOfRequestedType;
    }
    // Looked up here as well as in menuNamed, which throws the same Bad for a missing and a
    // malformed menu and so could not tell them apart.
    if (!entry)
        return kIBCarbonRuntimeCantFindObject;
    if (!isType(entry, CFDictionaryGetTypeID()))
        return kIBCarbonRuntimeObjectNotOfRequestedType;
    return menuFromNib(nib, name, out);
}

OSStatus SetMenuBarFromNib(IBNibRef nib, CFStringRef name) {
    MenuRef bar = nullptr;
    const OSStatus s = CreateMenuFromNib(nib, name, &bar);
    // On failure the current menu bar stays as it was.
    if (s != noErr)
        return s;
    SetRootMenu(bar);
    // The root menu keeps its own reference, so the one from creation is dropped.
    ReleaseMenu(bar);
    return noErr;
}

CFArrayRef CarbonStandInCopyNibWindowNames(IBNibRef nib) {
    return copyNames(nib, "windows");
}

CFArrayRef CarbonStandInCopyNibMenuNames(IBNibRef nib) {
    return copyNames(nib, "menus");
}

} // extern "C"
