// The component registry and its instances. The registry is built once and never changes, except
// whether the test-only exporters are installed; instances are tracked so that a closed or foreign
// instance is answered with badComponentInstance instead of being used.

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>

#include "platform/quicktime/QuickTimeInternal.h"
#include "platform/quicktime/QuickTimeStandIn.h"

namespace {

// Packs the first character into the highest byte, so "none" becomes 0x6E6F6E65. The parameter
// type demands four characters plus the terminator, which makes a literal of the wrong length a
// compile error; shorter codes are padded with a space, as in "lzw ". Going through uint8_t keeps
// characters above 127 from spreading sign bits.
constexpr OSType fourCC(const char (&s)[5]) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

constexpr OSType kApple = fourCC("appl");
constexpr OSType kCreator = fourCC("ogle");

// Atomic because searches read it without taking the registry's mutex.
std::atomic<bool> testExporters{false};

struct Registry {
    // Filled while registry() builds the object and then left unchanged, so it is read without the
    // lock. The address of a record is the Component callers hold, and the unique_ptr keeps it
    // stable while the vector grows.
    std::vector<std::unique_ptr<ComponentRecord>> all;
    std::mutex mutex;  // guards live
    // Addresses of open instances. A caller's pointer is looked up here before it is dereferenced;
    // CloseComponent removes the entry and frees the record.
    std::unordered_set<const ComponentInstanceRecord*> live;
};

// Appends one exporter, so the order of calls is the order in which searches report them. The
// subtype doubles as the file type.
ComponentRecord* exporter(Registry& r, const char* name, OSType subtype, OSType ext, qt::SettingsRules rules,
                          bool testOnly = false, UInt32 flags = 0) {
    auto c = std::make_unique<ComponentRecord>();
    c->desc = {GraphicsExporterComponentType, subtype, kApple, flags, 0};
    c->name = name;
    c->info = std::string(name) + " graphics exporter";
    c->fileType = subtype;
    c->creator = kCreator;
    c->extension = ext;
    c->rules = std::move(rules);
    c->testOnly = testOnly;
    r.all.push_back(std::move(c));
    return r.all.back().get();
}

Registry& registry() {
    // The static's initialiser runs once, even when threads race to the first call. The object is
    // not deleted, so calls made during process exit still find it.
    static Registry* r = [] {
        auto* reg = new Registry;
        const qt::SettingsRules none;
        qt::SettingsRules tiff{true, {24, 32, 40}, false, {fourCC("none"), fourCC("lzw "), fourCC("pack")}, false, {}};
        // The default must be on the list of allowed compressions. GraphicsExportSetDepth checks
        // the complete settings, so a default off the list would make it refuse even a valid
        // depth.
        tiff.defaults.compression = fourCC("none");
        qt::SettingsRules png{true, {24, 32, 40}, false, {}, true, {}};
        qt::SettingsRules jpeg{true, {24, 40}, true, {}, false, {}};
        // The order the platform lists them in: the base exporter, then by name.
        exporter(*reg, "Base Exporter", fourCC("base"), 0, none, false, graphicsExporterIsBaseExporter);
        exporter(*reg, "BMP", kQTFileTypeBMP, fourCC("bmp "), none);
        exporter(*reg, "JPEG", kQTFileTypeJPEG, fourCC("jpg "), jpeg);
        // The last argument marks a test-only exporter: it is skipped by searches and cannot be
        // opened until QTStandInInstallSkippedExporters switches it on.
        exporter(*reg, "MacPaint", kQTFileTypeMacPaint, fourCC("pntg"), none, true);
        exporter(*reg, "PICT", kQTFileTypePicture, fourCC("pct "), none, true);
        exporter(*reg, "PNG", kQTFileTypePNG, fourCC("png "), png);
        exporter(*reg, "QuickTime Image", kQTFileTypeQuickTimeImage, fourCC("qtif"), none, true);
        exporter(*reg, "SGI", kQTFileTypeSGIImage, fourCC("sgi "), none, true);
        exporter(*reg, "TGA", kQTFileTypeTargaImage, fourCC("tga "), none, true);
        exporter(*reg, "TIFF", kQTFileTypeTIFF, fourCC("tif "), tiff);
        // Built by hand because exporter() fixes the type and takes no kind. The kind is what
        // routes instances to the SC calls and away from the GraphicsExport ones.
        auto sc = std::make_unique<ComponentRecord>();
        sc->desc = {StandardCompressionType, StandardCompressionSubTypeImage, kApple, 0, 0};
        sc->name = "Standard Image Compression";
        sc->info = "Compression settings dialog";
        sc->kind = qt::Kind::Compression;
        sc->rules = {true, {24, 40}, true, {fourCC("jpeg"), fourCC("png ")}, false, {}};
        sc->rules.defaults.compression = fourCC("jpeg");
        reg->all.push_back(std::move(sc));
        // The graphics importers, by the file format they read.
        for (const auto& [name, subtype] : {std::pair{"JPEG", kQTFileTypeJPEG}, std::pair{"PNG", kQTFileTypePNG},
                                            std::pair{"TIFF", kQTFileTypeTIFF}}) {
            // These share names and subtypes with exporters above; the component type and the kind
            // tell them apart.
            auto gi = std::make_unique<ComponentRecord>();
            gi->desc = {fourCC("grip"), subtype, kApple, 0, 0};
            gi->name = name;
            gi->info = std::string(name) + " graphics importer";
            gi->kind = qt::Kind::Importer;
            reg->all.push_back(std::move(gi));
        }
        return reg;
    }();
    return *r;
}

// Evaluated on each call, so switching the test exporters takes effect at once and a running
// search sees the change at its next step.
bool installed(const ComponentRecord* c) {
    return !c->testOnly || testExporters.load();
}

bool matches(const ComponentRecord* c, const ComponentDescription* d) {
    if (!d)
        return true;
    const ComponentDescription& m = c->desc;
    // A zero field matches everything. For the flags, XOR leaves a 1 where the two sides differ
    // and the mask keeps the bits the caller cares about; a mask of 0 therefore ignores the flags.
    return (!d->componentType || d->componentType == m.componentType) &&
           (!d->componentSubType || d->componentSubType == m.componentSubType) &&
           (!d->componentManufacturer || d->componentManufacturer == m.componentManufacturer) &&
           ((m.componentFlags ^ d->componentFlags) & d->componentFlagsMask) == 0;
}

// Index of a registered component, or -1.
long indexOf(Component c) {
    // Compares addresses without dereferencing c, so it can be asked about a closed instance or a
    // pointer of another kind.
    Registry& r = registry();
    for (size_t i = 0; i < r.all.size(); ++i)
        if (r.all[i].get() == c)
            return long(i);
    return -1;
}

// Writes a length byte followed by the text: "BMP" becomes four bytes, 3 and the letters. Text
// beyond 255 bytes is cut, since the length must fit one byte. A null handle means the caller does
// not want the string and counts as success.
bool setPascal(Handle h, const std::string& s) {
    if (!h)
        return true;
    const size_t n = std::min<size_t>(s.size(), 255);
    SetHandleSize(h, Size(n + 1));
    // SetHandleSize returns nothing, so its result has to be read here before another memory call
    // replaces it. The handle is dereferenced after this point because resizing may move the
    // block.
    if (MemError() != noErr)
        return false;
    (*h)[0] = char(n);
    std::memcpy(*h + 1, s.data(), n);
    return true;
}

// Answers from the component alone, not from the instance's state. The settings selectors depend
// on the same rules.has that exporterOf tests before giving badComponentSelector, so the two must
// change together.
bool implemented(const ComponentInstanceRecord* ci, SInt16 selector) {
    const ComponentRecord* c = ci->component;
    if (c->kind != qt::Kind::Exporter)
        return false;
    switch (selector) {
    case kGraphicsExportGetDefaultFileTypeAndCreatorSelect:
    case kGraphicsExportGetDefaultFileNameExtensionSelect:
        return true;
    case kGraphicsExportRequestSettingsSelect:
    case kGraphicsExportSetSettingsFromAtomContainerSelect:
    case kGraphicsExportGetSettingsAsAtomContainerSelect:
    case kGraphicsExportGetDepthSelect:
    case kGraphicsExportSetDepthSelect:
        return c->rules.has;
    default:
        return false;
    }
}

} // namespace

namespace qt {

ComponentInstanceRecord* live(ComponentInstance ci) {
    if (!ci)
        return nullptr;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The lock ends with this call. The returned pointer stays usable as long as the instance is
    // not closed, which the caller has to ensure.
    return r.live.count(ci) ? ci : nullptr;
}

} // namespace qt

extern "C" {

Component FindNextComponent(Component after, ComponentDescription* looking) {
    Registry& r = registry();
    size_t i = 0;
    if (after) {
        // The starting component need not be installed: a search can go on from a test exporter
        // that has been switched off meanwhile. An unregistered one ends the search.
        const long at = indexOf(after);
        if (at < 0)
            return nullptr;
        i = size_t(at) + 1;
    }
    for (; i < r.all.size(); ++i)
        if (installed(r.all[i].get()) && matches(r.all[i].get(), looking))
            return r.all[i].get();
    return nullptr;
}

long CountComponents(ComponentDescription* looking) {
    long n = 0;
    for (Component c = FindNextComponent(nullptr, looking); c; c = FindNextComponent(c, looking))
        ++n;
    return n;
}

OSErr GetComponentInfo(Component c, ComponentDescription* cd, Handle name, Handle info, Handle icon) {
    // An instance stands for its component, as the platform allows.
    if (indexOf(c) < 0) {
        // The cast is just for the lookup; the pointer is used as an instance once it is found
        // among the live ones.
        ComponentInstanceRecord* i = qt::live(reinterpret_cast<ComponentInstance>(c));
        if (!i)
            return invalidComponentID;
        c = i->component;
    }
    if (cd) {
        *cd = c->desc;
        // With mask 0 the filled description can be passed back to a search without its flags
        // narrowing the result.
        cd->componentFlagsMask = 0;
    }
    // Stops at the first handle that cannot grow, so after memFullErr the description, and perhaps
    // the name, are already written.
    if (!setPascal(name, c->name) || !setPascal(info, c->info))
        return memFullErr;
    if (icon)
        SetHandleSize(icon, 0);
    return noErr;
}

OSErr OpenAComponent(Component c, ComponentInstance* out) {
    if (!out)
        return paramErr;
    *out = nullptr;
    if (indexOf(c) < 0 || !installed(c))
        return invalidComponentID;
    // Allocation failure must come back as an error code, because this function has a C interface.
    auto* ci = new (std::nothrow) ComponentInstanceRecord;
    if (!ci)
        return memFullErr;
    ci->component = c;
    // Each instance gets its own copy, so changing its settings leaves the component's defaults
    // and other instances alone.
    ci->settings = c->rules.defaults;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Registered before the caller receives the pointer, so the instance is already known when it
    // is first used.
    r.live.insert(ci);
    *out = ci;
    return noErr;
}

ComponentInstance OpenComponent(Component c) {
    ComponentInstance ci = nullptr;
    OpenAComponent(c, &ci);
    return ci;
}

OSErr OpenADefaultComponent(OSType type, OSType subtype, ComponentInstance* out) {
    if (!out)
        return paramErr;
    *out = nullptr;
    // Flags 0 with this mask require the base exporter bit to be clear. Asking for a graphics
    // exporter with subtype 0 thus passes over "Base Exporter" and finds "BMP".
    ComponentDescription d{type, subtype, 0, 0, graphicsExporterIsBaseExporter};
    Component c = FindNextComponent(nullptr, &d);
    if (!c)
        return invalidComponentID;
    return OpenAComponent(c, out);
}

ComponentInstance OpenDefaultComponent(OSType type, OSType subtype) {
    ComponentInstance ci = nullptr;
    OpenADefaultComponent(type, subtype, &ci);
    return ci;
}

OSErr CloseComponent(ComponentInstance ci) {
    // The constant is a 32-bit value and OSErr holds 16 bits, so the cast keeps 0x8001, which
    // reads as -32767.
    if (!ci)
        return OSErr(badComponentInstance);
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        // Erasing under the lock settles who closes: a second call for the same instance finds
        // nothing and must not reach the delete.
        if (!r.live.erase(ci))
            return OSErr(badComponentInstance);
    }
    delete ci;
    return noErr;
}

ComponentResult CallComponentCanDo(ComponentInstance ci, SInt16 selector) {
    ComponentInstanceRecord* i = qt::live(ci);
    return i && implemented(i, selector) ? 1 : 0;
}

ComponentResult ComponentFunctionImplemented(ComponentInstance ci, SInt16 selector) {
    return CallComponentCanDo(ci, selector);
}

Component QTStandInComponentOfInstance(ComponentInstance ci) {
    ComponentInstanceRecord* i = qt::live(ci);
    return i ? i->component : nullptr;
}

void QTStandInInstallSkippedExporters(Boolean on) {
    // Affects finding and opening. Instances of test exporters that are already open keep working.
    testExporters.store(on != 0);
}

long QTStandInLiveComponentInstances(void) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return long(r.live.size());
}

} // extern "C"
