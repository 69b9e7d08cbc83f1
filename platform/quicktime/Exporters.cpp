// Exporter and standard compression calls, their headless dialogs and the settings atoms.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/carbon/Appearance.h"
#include "platform/quicktime/QuickTimeInternal.h"

namespace {

constexpr OSType kRoot = 0x7365616E;         // 'sean'
constexpr OSType kOwner = 0x6F776E72;        // 'ownr'
constexpr OSType kDepth = 0x64707468;        // 'dpth'
constexpr OSType kQuality = 0x7175616C;      // 'qual'
constexpr OSType kCompression = 0x636D7072;  // 'cmpr'
constexpr OSType kInterlace = 0x696E746C;    // 'intl'
constexpr size_t kAtom = 12;                 // size, type, 32-bit value
// Limits what readSettings accepts to 8 + 64 * 12 = 776 bytes.
constexpr size_t kMaxAtoms = 64;

// Highest byte first whatever the host's byte order, so stored settings read the same on another
// machine.
void put32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
uint32_t get32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

std::string code(OSType t) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(t >> (24 - 8 * i));
    // Drops the padding of short codes, so 'png ' reads "png".
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// An exporter's live instance (or NULL; *err says which answer to give).
ComponentInstanceRecord* exporterOf(ComponentInstance ci, ComponentResult* err, bool needsSettings) {
    // The kind is tested before the rules, so a compression or importer instance gets
    // badComponentInstance, and badComponentSelector is kept for an exporter without settings. On
    // success *err is left untouched.
    ComponentInstanceRecord* i = qt::live(ci);
    if (!i || i->component->kind != qt::Kind::Exporter) {
        *err = badComponentInstance;
        return nullptr;
    }
    if (needsSettings && !i->component->rules.has) {
        *err = badComponentSelector;
        return nullptr;
    }
    return i;
}

ComponentInstanceRecord* compressionOf(ComponentInstance ci) {
    ComponentInstanceRecord* i = qt::live(ci);
    return i && i->component->kind == qt::Kind::Compression ? i : nullptr;
}

// Lists the values the component's rules use. A TIFF exporter at depth 24 without compression
// gives "TIFF: depth 24, compression none", with no word on quality or interlace.
std::string describe(const ComponentInstanceRecord* i, const qt::Settings& s) {
    const qt::SettingsRules& r = i->component->rules;
    std::string t = i->component->name + ": depth " + std::to_string(s.depth);
    if (r.quality)
        t += ", quality " + std::to_string(s.quality);
    if (!r.compressions.empty())
        t += ", compression " + code(s.compression);
    if (r.interlace)
        t += std::string(", interlace ") + (s.interlace ? "on" : "off");
    return t;
}

// Headless, the responder sees and may edit the values; on screen, the user does. True when confirmed.
bool runDialog(ComponentInstanceRecord* i, const char* kind, qt::Settings& edited) {
    if (!CarbonStandInHasModalResponder())
        return qt::runSettingsWindow(i->component->name, i->component->rules, edited);
    // The responder gets a copy of the values to edit. The test picture is reduced to a yes or no,
    // and the subtype tells it which component is asking.
    QTStandInSettingsDialog d{i->component->desc.componentSubType,
                              edited.depth,
                              edited.quality,
                              edited.compression,
                              edited.interlace,
                              Boolean(i->testPicture != nullptr),
                              i->testFlags};
    // Composed before the question is asked, so it shows the values as they were, not the
    // responder's edits.
    const std::string text = describe(i, edited);
    const SInt32 answer = CarbonStandInAskModal(kind, text.c_str(), &d);
    // Copied back even when the answer is a cancel. That does no harm because the callers pass a
    // scratch copy and drop it on false.
    edited.depth = d.depth;
    edited.quality = d.quality;
    edited.compression = d.compression;
    edited.interlace = d.interlace;
    // An answer of 1 confirms; other values count as cancel.
    return answer == 1;
}

} // namespace

namespace qt {

bool valid(const SettingsRules& r, const Settings& s) {
    // The depth must be on the list, so JPEG with 24 and 40 refuses 32, and an empty list refuses
    // every depth. The checks below run just for the values the rules use: a stray quality in TIFF
    // settings does not make them invalid.
    if (std::find(r.depths.begin(), r.depths.end(), s.depth) == r.depths.end())
        return false;
    if (r.quality && (s.quality < codecMinQuality || s.quality > codecMaxQuality))
        return false;
    if (!r.compressions.empty() &&
        std::find(r.compressions.begin(), r.compressions.end(), s.compression) == r.compressions.end())
        return false;
    if (r.interlace && s.interlace != 0 && s.interlace != 1)
        return false;
    return true;
}

// Lays out an 8-byte header, holding the total size and the root type, followed by atoms of 12
// bytes. Owner and depth are written in every case, the rest as the rules ask. TIFF has owner,
// depth and compression, so 8 + 3 * 12 = 44 bytes. The caller owns the returned handle.
Handle writeSettings(OSType owner, const SettingsRules& r, const Settings& s) {
    std::vector<std::pair<OSType, uint32_t>> atoms{{kOwner, owner}, {kDepth, uint32_t(s.depth)}};
    if (r.quality)
        atoms.emplace_back(kQuality, uint32_t(s.quality));
    if (!r.compressions.empty())
        atoms.emplace_back(kCompression, s.compression);
    if (r.interlace)
        atoms.emplace_back(kInterlace, uint32_t(s.interlace));
    const size_t size = 8 + atoms.size() * kAtom;
    Handle h = NewHandle(Size(size));
    if (!h)
        return nullptr;
    // The raw pointer holds while the block stays put, so no call that could move memory may come
    // between here and the last write.
    auto* p = reinterpret_cast<unsigned char*>(*h);
    put32(p, uint32_t(size));
    put32(p + 4, kRoot);
    p += 8;
    for (auto [type, value] : atoms) {
        put32(p, kAtom);
        put32(p + 4, type);
        put32(p + 8, value);
        p += kAtom;
    }
    return h;
}

OSErr readSettings(Handle h, OSType owner, const SettingsRules& r, Settings* out) {
    if (!h || !*h)
        return paramErr;
    const Size hs = GetHandleSize(h);
    // The size and root fields take 8 bytes, which must be there before they are read.
    if (hs < 8)
        return paramErr;
    const auto* p = reinterpret_cast<const unsigned char*>(*h);
    const size_t size = get32(p);
    // The stored size, not the handle's, bounds the loop, so it may not exceed the handle; extra
    // bytes behind it are ignored. Testing for less than 8 first keeps the unsigned size - 8 from
    // wrapping. The remainder test makes sure the last atom is complete.
    if (get32(p + 4) != kRoot || size < 8 || size > size_t(hs) || (size - 8) % kAtom != 0 ||
        (size - 8) / kAtom > kMaxAtoms)
        return paramErr;
    // Starts from the current values, so a setting with no atom keeps what it had, and a repeated
    // atom overrides the earlier one. *out is written once at the end, so a refused container
    // changes nothing.
    Settings s = *out;
    OSType from = 0;
    for (size_t off = 8; off < size; off += kAtom) {
        // Atoms of another length are refused, since the loop steps by a fixed 12 bytes.
        if (get32(p + off) != kAtom)
            return paramErr;
        const OSType type = get32(p + off + 4);
        const uint32_t v = get32(p + off + 8);
        switch (type) {
        case kOwner:
            // Only noted here, because the owner atom may stand anywhere; it is compared after the
            // loop.
            from = v;
            break;
        case kDepth:
            // Going through int32_t keeps the sign where long has 64 bits: 0xFFFFFFFF becomes -1,
            // not 4294967295.
            s.depth = long(int32_t(v));
            break;
        case kQuality:
            s.quality = long(int32_t(v));
            break;
        case kCompression:
            s.compression = v;
            break;
        case kInterlace:
            s.interlace = long(int32_t(v));
            break;
        default:
            break;  // values of other components
        }
    }
    // Tested before valid(), so a depth this component does not support is no error in foreign
    // settings. A container without an owner atom leaves 0 here and is treated as foreign too.
    // Malformed data has already been refused above, whoever owns it.
    if (from != owner)
        return noErr;  // another component's settings: nothing of them applies here
    if (!valid(r, s))
        return paramErr;
    *out = s;
    return noErr;
}

} // namespace qt

extern "C" {

ComponentResult GraphicsExportGetDefaultFileTypeAndCreator(GraphicsExportComponent ci, OSType* type,
                                                           OSType* creator) {
    ComponentResult err = noErr;
    // Passes false because the file type is known for exporters without settings as well, such as
    // BMP.
    ComponentInstanceRecord* i = exporterOf(ci, &err, false);
    if (!i)
        return err;
    if (!type || !creator)
        return paramErr;
    *type = i->component->fileType;
    *creator = i->component->creator;
    return noErr;
}

ComponentResult GraphicsExportGetDefaultFileNameExtension(GraphicsExportComponent ci, OSType* ext) {
    ComponentResult err = noErr;
    ComponentInstanceRecord* i = exporterOf(ci, &err, false);
    if (!i)
        return err;
    if (!ext)
        return paramErr;
    *ext = i->component->extension;
    return noErr;
}

ComponentResult GraphicsExportRequestSettings(GraphicsExportComponent ci, ModalFilterYDUPP, void*) {
    ComponentResult err = noErr;
    ComponentInstanceRecord* i = exporterOf(ci, &err, true);
    if (!i)
        return err;
    // The dialog works on a copy. A cancel or a refused value returns early and the instance keeps
    // its settings.
    qt::Settings edited = i->settings;
    if (!runDialog(i, "exporter-settings", edited))
        return userCanceledErr;
    // The responder can put arbitrary numbers into the values, so a confirmed dialog is no proof
    // that they fit the rules.
    if (!qt::valid(i->component->rules, edited))
        return paramErr;
    i->settings = edited;
    return noErr;
}

ComponentResult GraphicsExportSetSettingsFromAtomContainer(GraphicsExportComponent ci, QTAtomContainer atoms) {
    ComponentResult err = noErr;
    ComponentInstanceRecord* i = exporterOf(ci, &err, true);
    if (!i)
        return err;
    // The subtype acts as the owner: a PNG exporter handed a TIFF exporter's settings returns
    // noErr and stays as it was.
    return qt::readSettings(atoms, i->component->desc.componentSubType, i->component->rules, &i->settings);
}

ComponentResult GraphicsExportGetSettingsAsAtomContainer(GraphicsExportComponent ci, QTAtomContainer* atoms) {
    ComponentResult err = noErr;
    ComponentInstanceRecord* i = exporterOf(ci, &err, true);
    if (!i)
        return err;
    if (!atoms)
        return paramErr;
    *atoms = qt::writeSettings(i->component->desc.componentSubType, i->component->rules, i->settings);
    // On success the new handle belongs to the caller; when it could not be allocated, *atoms is
    // left null.
    return *atoms ? noErr : memFullErr;
}

ComponentResult GraphicsExportGetDepth(GraphicsExportComponent ci, long* depth) {
    ComponentResult err = noErr;
    ComponentInstanceRecord* i = exporterOf(ci, &err, true);
    if (!i)
        return err;
    if (!depth)
        return paramErr;
    *depth = i->settings.depth;
    return noErr;
}

ComponentResult GraphicsExportSetDepth(GraphicsExportComponent ci, long depth) {
    ComponentResult err = noErr;
    ComponentInstanceRecord* i = exporterOf(ci, &err, true);
    if (!i)
        return err;
    // Checked as a complete set on a copy, so a refused depth, such as 32 for JPEG, leaves the old
    // one in place.
    qt::Settings s = i->settings;
    s.depth = depth;
    if (!qt::valid(i->component->rules, s))
        return paramErr;
    i->settings = s;
    return noErr;
}

ComponentResult SCSetTestImagePictHandle(ComponentInstanceSC ci, PicHandle pict, Rect*, SInt16 flags) {
    ComponentInstanceRecord* i = compressionOf(ci);
    if (!i)
        return badComponentInstance;
    // Stores the handle itself, not a copy of the picture. The dialog code asks just whether it is
    // null, so passing null takes the test picture away again. The rectangle is ignored.
    i->testPicture = pict;
    i->testFlags = flags;
    return noErr;
}

ComponentResult SCRequestImageSettings(ComponentInstanceSC ci) {
    ComponentInstanceRecord* i = compressionOf(ci);
    if (!i)
        return badComponentInstance;
    // Same course as GraphicsExportRequestSettings, but a cancel is reported with the dialog
    // component's own code, scUserCancelled.
    qt::Settings edited = i->settings;
    if (!runDialog(i, "compression-settings", edited))
        return scUserCancelled;
    if (!qt::valid(i->component->rules, edited))
        return paramErr;
    i->settings = edited;
    return noErr;
}

ComponentResult SCSetSettingsFromAtomContainer(ComponentInstanceSC ci, QTAtomContainer atoms) {
    ComponentInstanceRecord* i = compressionOf(ci);
    if (!i)
        return badComponentInstance;
    // Settings saved by an exporter carry that exporter's subtype as owner, so here they are
    // accepted without effect.
    return qt::readSettings(atoms, i->component->desc.componentSubType, i->component->rules, &i->settings);
}

ComponentResult SCGetSettingsAsAtomContainer(ComponentInstanceSC ci, QTAtomContainer* atoms) {
    ComponentInstanceRecord* i = compressionOf(ci);
    if (!i)
        return badComponentInstance;
    if (!atoms)
        return paramErr;
    *atoms = qt::writeSettings(i->component->desc.componentSubType, i->component->rules, i->settings);
    return *atoms ? noErr : memFullErr;
}

ComponentResult SCGetInfo(ComponentInstanceSC ci, OSType infoType, void* info) {
    ComponentInstanceRecord* i = compressionOf(ci);
    if (!i)
        return badComponentInstance;
    // The type is checked before info is touched, because it decides which struct the untyped
    // pointer must refer to: SCSpatialSettings for the one type answered here.
    if (infoType != scSpatialSettingsType)
        return badComponentSelector;
    if (!info)
        return paramErr;
    auto* s = static_cast<SCSpatialSettings*>(info);
    s->codecType = i->settings.compression;
    s->codec = nullptr;
    // Narrowed to 16 bits, which loses nothing for the depths the compression rules allow, 24 and
    // 40.
    s->depth = SInt16(i->settings.depth);
    s->spatialQuality = UInt32(i->settings.quality);
    return noErr;
}

} // extern "C"
