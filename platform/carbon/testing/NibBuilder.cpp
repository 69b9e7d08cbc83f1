/*
 * Turns window and menu descriptions held in memory into an XML property list, and writes that
 * into a bundle directory. The builder only collects named descriptions; copyData() walks them
 * when called and makes nested Core Foundation dictionaries and arrays, so it can be called
 * repeatedly. Fields left empty or unset are mostly omitted from the output. Objects are handed on
 * as owned references: each helper returns one that its caller must release or pass to Dict::set,
 * which consumes it.
 */
#include "platform/carbon/testing/NibBuilder.h"

#include <cstdio>
#include <sys/stat.h>

namespace carbon::testing {

namespace {

// Owns one reference to a mutable dictionary for the length of a scope. Pass it by reference: a
// copy would release the same dictionary twice.
struct Dict {
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    ~Dict() { CFRelease(d); }
    // Consumes the caller's reference to v. The dictionary retains key and value itself, so both
    // local references are dropped here. Setting a key again replaces its value.
    void set(const char* k, CFTypeRef v) {
        CFStringRef key = CFStringCreateWithCString(nullptr, k, kCFStringEncodingUTF8);
        CFDictionarySetValue(d, key, v);
        CFRelease(key);
        CFRelease(v);
    }
    void str(const char* k, const std::string& s) {
        set(k, CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8));
    }
    void num(const char* k, double x) { set(k, CFNumberCreate(nullptr, kCFNumberDoubleType, &x)); }
    void integer(const char* k, SInt64 x) { set(k, CFNumberCreate(nullptr, kCFNumberSInt64Type, &x)); }
    // The two boolean constants are shared, so they are retained first to balance the release in
    // set().
    void boolean(const char* k, bool b) { set(k, CFRetain(b ? kCFBooleanTrue : kCFBooleanFalse)); }
    // Adds a reference for the caller, which keeps the dictionary alive after the destructor drops
    // the Dict's own.
    CFTypeRef take() { return CFRetain(d); }
};

// Four doubles in the order x, y, width, height. The array retains each number, and the caller
// owns the array.
CFArrayRef rect(const HIRect& r) {
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 4, &kCFTypeArrayCallBacks);
    for (double x : {r.origin.x, r.origin.y, r.size.width, r.size.height}) {
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberDoubleType, &x);
        CFArrayAppendValue(a, n);
        CFRelease(n);
    }
    return a;
}

// Builds one control's dictionary, calling itself for nested subviews. Kind, id and frame are
// always written; the rest only when given.
CFTypeRef control(const NibControl& c) {
    Dict d;
    d.str("kind", c.kind);
    d.integer("id", c.id);
    if (!c.signature.empty())
        d.str("signature", c.signature);
    d.set("frame", rect(c.frame));
    if (!c.title.empty())
        d.str("title", c.title);
    if (!c.text.empty())
        d.str("text", c.text);
    if (!c.command.empty())
        d.str("command", c.command);
    if (!c.menu.empty())
        d.str("menu", c.menu);
    if (!c.cls.empty())
        d.str("class", c.cls);
    // These tests ask whether the optional is set, not what it holds: a value of 0 or an enabled
    // of false is still written, while an unset one leaves no key.
    if (c.value)
        d.integer("value", *c.value);
    if (c.minimum)
        d.integer("minimum", *c.minimum);
    if (c.maximum)
        d.integer("maximum", *c.maximum);
    if (c.increment)
        d.integer("increment", *c.increment);
    if (c.picture)
        d.integer("picture", *c.picture);
    if (c.icon)
        d.integer("icon", *c.icon);
    if (c.enabled)
        d.boolean("enabled", *c.enabled);
    if (c.visible)
        d.boolean("visible", *c.visible);
    if (c.toggles)
        d.boolean("toggles", *c.toggles);
    if (!c.subviews.empty()) {
        CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (const auto& s : c.subviews) {
            CFTypeRef v = control(s);
            CFArrayAppendValue(a, v);
            CFRelease(v);
        }
        d.set("subviews", a);
    }
    if (!c.columns.empty()) {
        CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (const auto& col : c.columns) {
            Dict cd;
            cd.str("property", col.property);
            cd.str("type", col.type);
            if (!col.title.empty())
                cd.str("title", col.title);
            // Unlike the control's optionals, a column's width is a plain number, so 0 means not
            // given and leaves no key.
            if (col.width)
                cd.integer("width", col.width);
            if (col.editable)
                cd.boolean("editable", true);
            CFTypeRef v = cd.take();
            CFArrayAppendValue(a, v);
            CFRelease(v);
        }
        d.set("columns", a);
    }
    return d.take();
}

bool writeFile(const std::string& path, CFDataRef data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const size_t n = size_t(CFDataGetLength(data));
    // A short write is remembered rather than returned at once, so that the file is still closed.
    // The result of fclose counts too, because buffered bytes may reach the disk only then.
    const bool ok = std::fwrite(CFDataGetBytePtr(data), 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

} // namespace

// Appends without looking for the name. If a name is added twice, copyData() sets the same key
// twice and the later window wins; menus behave the same way.
NibBuilder& NibBuilder::window(const std::string& name, NibWindow w) {
    windows_.emplace_back(name, std::move(w));
    return *this;
}

NibBuilder& NibBuilder::menu(const std::string& name, NibMenu m) {
    menus_.emplace_back(name, std::move(m));
    return *this;
}

// Windows and menus become dictionaries keyed by name under one root, and both keys are present
// even when nothing was added.
CFDataRef NibBuilder::copyData() const {
    Dict root, windows, menus;
    root.integer("format", 1);
    for (const auto& [name, w] : windows_) {
        Dict d;
        d.str("class", w.cls);
        if (!w.title.empty())
            d.str("title", w.title);
        d.set("bounds", rect(w.bounds));
        if (!w.attributes.empty()) {
            CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
            for (const auto& s : w.attributes) {
                CFStringRef v = CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
                CFArrayAppendValue(a, v);
                CFRelease(v);
            }
            d.set("attributes", a);
        }
        // The controls array is written even when empty, unlike the attributes above.
        CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (const auto& c : w.controls) {
            CFTypeRef v = control(c);
            CFArrayAppendValue(a, v);
            CFRelease(v);
        }
        d.set("controls", a);
        windows.set(name.c_str(), d.take());
    }
    for (const auto& [name, m] : menus_) {
        Dict d;
        d.integer("id", m.id);
        d.str("title", m.title);
        CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (const auto& it : m.items) {
            Dict i;
            if (!it.title.empty())
                i.str("title", it.title);
            if (!it.command.empty())
                i.str("command", it.command);
            // Item flags are written only where they differ from the NibMenuItem defaults, so a
            // plain enabled item carries no flag at all.
            if (!it.enabled)
                i.boolean("enabled", false);
            if (it.separator)
                i.boolean("separator", true);
            if (it.checked)
                i.boolean("checked", true);
            if (!it.submenu.empty())
                i.str("submenu", it.submenu);
            CFTypeRef v = i.take();
            CFArrayAppendValue(a, v);
            CFRelease(v);
        }
        d.set("items", a);
        menus.set(name.c_str(), d.take());
    }
    root.set("windows", windows.take());
    root.set("menus", menus.take());
    // The XML is a separate object, so it stays valid when the dictionaries are released on
    // return.
    return CFPropertyListCreateXMLData(nullptr, root.d);
}

// The mkdir results are not checked: a directory that already exists is fine, and one that could
// not be made shows up as a failed write. Only one level is created for root, so its parent must
// exist.
bool NibBuilder::writeBundle(const std::string& root, const std::string& bundleID, const std::string& nibName) const {
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/Resources").c_str(), 0755);
    Dict info;
    info.str("CFBundleIdentifier", bundleID);
    CFDataRef infoData = CFPropertyListCreateXMLData(nullptr, info.d);
    CFDataRef nib = copyData();
    // Evaluation stops at the first failure, so Info.plist may be left on disk without the nib.
    const bool ok = infoData && nib && writeFile(root + "/Info.plist", infoData) &&
                    writeFile(root + "/Resources/" + nibName + ".nib", nib);
    if (infoData)
        CFRelease(infoData);
    if (nib)
        CFRelease(nib);
    // The identifier is registered only once both files are written, so a failed call leaves the
    // registration as it was.
    if (ok) {
        CFStringRef id = CFStringCreateWithCString(nullptr, bundleID.c_str(), kCFStringEncodingUTF8);
        CFStandInSetBundleRoot(id, root.c_str());
        CFRelease(id);
    }
    return ok;
}

} // namespace carbon::testing
