/*
 * Keeps a fixed table of five font families and builds on it name lookups, ATSUI styles and the
 * font panel. Styles are heap objects listed in a registry, which the style calls consult before
 * touching a pointer. The panel is one shared state: SetFontInfoForSelection fills it from a
 * style, the window displays it, and Apply goes through panelHandler to
 * CarbonStandInFontPanelChoose, which updates it and sends an event to the target. A target has to
 * be set before the panel can report anything. The registry and the panel state have no locking.
 */
#include "platform/carbon/Fonts.h"

#include "platform/carbon/ATSUnicode.h"
#include "platform/carbon/DialogsInternal.h"
#include "platform/carbon/FontPanel.h"
#include "platform/carbon/TextRuns.h"
#include "platform/carbon/ToolboxInternal.h"

#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The position in this table matters as well as the id: entry i pairs with kCandidates[i] and with
// radio button i + 1 in the panel, so a new family must go into both arrays at the same place.
const CarbonStandInFont kFonts[] = {
    {3, "Geneva", "Geneva", "DejaVu Sans"},         {4, "Monaco", "Monaco", "DejaVu Sans Mono"},
    {20, "Times", "Times Roman", "DejaVu Serif"},   {21, "Helvetica", "Helvetica", "DejaVu Sans"},
    {22, "Courier", "Courier", "DejaVu Sans Mono"},
};

// Best first: the family itself, then faces of its metrics (or at least its look) that Linux systems carry.
const char* const kGeneva[] = {"Geneva", "Verdana", "DejaVu Sans", nullptr};
const char* const kMonaco[] = {"Monaco", "Menlo", "DejaVu Sans Mono", nullptr};
const char* const kTimes[] = {"Times",        "Times New Roman", "Liberation Serif",
                              "Nimbus Roman", "TeX Gyre Termes", nullptr};
const char* const kHelvetica[] = {"Helvetica", "Arial", "Liberation Sans", "Nimbus Sans", "TeX Gyre Heros", nullptr};
const char* const kCourier[] = {"Courier",        "Courier New",     "Liberation Mono",
                                "Nimbus Mono PS", "TeX Gyre Cursor", nullptr};
const char* const* const kCandidates[] = {kGeneva, kMonaco, kTimes, kHelvetica, kCourier};
// Checks only that the counts agree; the order has to be kept by hand.
static_assert(std::size(kCandidates) == std::size(kFonts));

// 12 points in 16.16, that is 12 * 65536 = 786432.
constexpr Fixed kDefaultSize = 12 << 16;

struct NameRecord {
    FontNameCode code;
    FontPlatformCode platform;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> macRoman(const char* s) {
    return std::vector<uint8_t>(s, s + std::strlen(s)); // the table's names are ASCII
}

std::vector<uint8_t> utf16(const char* s) {
    std::vector<uint8_t> out;
    for (const char* p = s; *p; ++p) {
        // Each ASCII character becomes one 16-bit unit in native byte order, so "Geneva" gives 12
        // bytes here and 6 from macRoman.
        const UniChar u = UniChar(uint8_t(*p));
        const auto* b = reinterpret_cast<const uint8_t*>(&u);
        out.insert(out.end(), b, b + sizeof u);
    }
    return out;
}

// Unicode records first, as a font's name table lists them.
std::vector<NameRecord> namesOf(const CarbonStandInFont& f) {
    // The position in this list is the index that ATSUFindFontName reports: 0 and 1 are the
    // Unicode family and full names, 2 and 3 the Macintosh ones.
    return {{kFontFamilyName, kFontUnicodePlatform, utf16(f.family)},
            {kFontFullName, kFontUnicodePlatform, utf16(f.fullName)},
            {kFontFamilyName, kFontMacintoshPlatform, macRoman(f.family)},
            {kFontFullName, kFontMacintoshPlatform, macRoman(f.fullName)}};
}

bool matches(UInt32 filter, UInt32 value) {
    // All bits set is the wildcard that accepts any platform, script or language.
    return filter == 0xFFFFFFFFu || filter == value;
}

bool anyCaseEqual(const std::string& a, const char* b) {
    // Equal lengths are required first, so the loop can't run past the end of b.
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i])))
            return false;
    return true;
}

} // namespace

struct OpaqueATSUStyle {
    // Raw bytes by tag. A tag with no entry counts as not set, which differs from an entry with
    // zero bytes.
    std::map<ATSUAttributeTag, std::vector<uint8_t>> attributes;
};

namespace {

std::set<ATSUStyle>& styles() {
    static std::set<ATSUStyle> s;
    return s;
}

bool isStyle(ATSUStyle s) {
    // Looks the pointer up without dereferencing it, so a null or unregistered pointer yields an
    // error code instead of a read through it.
    return s && styles().count(s);
}

// The initial values double as the reset state, which CarbonStandInResetFontPanel assigns.
struct Panel {
    bool visible = false;
    bool hasSelection = false;
    ATSUFontID font = kCarbonStandInDefaultFontID;
    Fixed size = kDefaultSize;
    EventTargetRef target = nullptr;
    WindowRef window = nullptr; // while visible
} panel;

constexpr UInt32 kApplyCommand = 0x66704170; // 'fpAp'

ControlRef panelControl(SInt32 id) {
    ControlRef c = nullptr;
    const ControlID cid{kCarbonStandInFontPanelSignature, id};
    // Without a window the result stays null, which panelHandler allows for when it reads the size
    // field.
    if (panel.window)
        GetControlByID(panel.window, &cid, &c);
    return c;
}

// The window shows the selection: its family's radio on, its size in whole points.
void showSelection() {
    if (!panel.window)
        return;
    for (ItemCount i = 0; i < CarbonStandInFontCount(); ++i)
        if (ATSUFontID(CarbonStandInFontAt(i)->id) == panel.font)
            SetControl32BitValue(panelControl(kCarbonStandInFontPanelListID), SInt32(i + 1));
    // Only the shown text is rounded. A size of 12.5 stays as it is in panel.size but appears as
    // 13, and pressing Apply would then send 13.
    CFStringRef t = carbon::dialogs::cfstr(std::to_string(Fix2Long(panel.size)).c_str());
    SetControlData(panelControl(kCarbonStandInFontPanelSizeID), 0, kControlEditTextCFStringTag, sizeof t, &t);
    CFRelease(t);
}

OSStatus panelHandler(EventHandlerCallRef, EventRef e, void*) {
    HICommand cmd{};
    // cmd starts zeroed, so if the parameter can't be read the command doesn't match and the event
    // is left to other handlers.
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    if (cmd.commandID != kApplyCommand)
        return eventNotHandledErr;
    const SInt32 item = GetControl32BitValue(panelControl(kCarbonStandInFontPanelListID));
    ControlRef field = panelControl(kCarbonStandInFontPanelSizeID);
    const std::string text = field ? carbon::cfToUtf8(field->text) : std::string();
    // At most three digits, and digits only, keeps the size within 0 to 999. So stol can't throw,
    // and Long2Fix stays far below its limit of 32767.
    const bool digits = !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
    const long points = digits ? std::stol(text) : 0;
    // A value of 0 means that no radio is on; the test comes first because item - 1 would
    // otherwise wrap to a huge index.
    const CarbonStandInFont* f = item >= 1 ? CarbonStandInFontAt(ItemCount(item - 1)) : nullptr;
    // An unusable choice, such as an empty field or "0", only beeps. The command still counts as
    // handled and the selection stays.
    if (!f || points < 1) {
        SysBeep(1);
        return noErr;
    }
    CarbonStandInFontPanelChoose(ATSUFontID(f->id), Long2Fix(SInt32(points)));
    return noErr;
}

void openWindow() {
    using namespace carbon::dialogs;
    const int rows = int(CarbonStandInFontCount());
    // Five families give a height of 90 + 5 * 20 = 190: the list ends at 118, the size field spans
    // 130 to 150 and the button 160 to 180.
    const int width = 220, height = 90 + rows * 20;
    Rect screen{};
    GetAvailableWindowPositioningBounds(nullptr, &screen);
    // Rect fields run top, left, bottom, right. With a right screen edge of 1024 the window spans
    // 764 to 984, which leaves a 40-pixel margin.
    const Rect bounds{SInt16(screen.top + 60), SInt16(screen.right - width - 40), SInt16(screen.top + 60 + height),
                      SInt16(screen.right - 40)};
    CreateNewWindow(kFloatingWindowClass, kWindowCompositingAttribute | kWindowStandardHandlerAttribute, &bounds,
                    &panel.window);
    CFStringRef title = cfstr("Fonts");
    SetWindowTitleWithCFString(panel.window, title);
    CFRelease(title);
    ControlRef group = nullptr;
    const Rect listRect{10, 10, SInt16(18 + rows * 20), SInt16(width - 10)};
    CreateRadioGroupControl(panel.window, &listRect, &group);
    const ControlID gid{kCarbonStandInFontPanelSignature, kCarbonStandInFontPanelListID};
    SetControlID(group, &gid);
    for (int i = 0; i < rows; ++i) {
        CFStringRef name = cfstr(CarbonStandInFontAt(ItemCount(i))->family);
        // Each row is 18 high on a 20-pixel pitch, so row 2 spans 44 to 62. The radio is made
        // without a window and joins the group below.
        const Rect r{SInt16(4 + i * 20), 4, SInt16(22 + i * 20), SInt16(width - 28)};
        ControlRef radio = nullptr;
        CreateRadioButtonControl(nullptr, &r, name, 0, true, &radio);
        CFRelease(name);
        // Each family's name in its own face (the installed one drawn for it).
        const ControlFontStyleRec face{kControlUseFontMask, CarbonStandInFontAt(ItemCount(i))->id, 0, 0, 0, 0, {}, {}};
        SetControlFontStyle(radio, &face);
        // Counting from 100 keeps the radios clear of the list, size and Apply ids 1 to 3 and of
        // the label's 10, so panelControl finds the right control.
        const ControlID rid{kCarbonStandInFontPanelSignature, 100 + i};
        SetControlID(radio, &rid);
        HIViewAddSubview(group, radio);
    }
    // The maximum equals the number of rows, so each value that showSelection may set, 1 to 5, is
    // in range. It has to be set before that call.
    SetControl32BitMaximum(group, rows);
    CFStringRef sizeLabel = cfstr("Size"), empty = cfstr(""), apply = cfstr("Apply");
    const SInt16 top = SInt16(height - 60);
    addText(panel.window, Rect{SInt16(top + 2), 10, SInt16(top + 20), 50}, sizeLabel, kCarbonStandInFontPanelSignature,
            10);
    addEdit(panel.window, Rect{top, 60, SInt16(top + 20), 110}, empty, kCarbonStandInFontPanelSignature,
            kCarbonStandInFontPanelSizeID);
    addButton(panel.window, Rect{SInt16(height - 30), SInt16(width - 90), SInt16(height - 10), SInt16(width - 10)},
              apply, kCarbonStandInFontPanelSignature, kCarbonStandInFontPanelApplyID, kApplyCommand);
    CFRelease(sizeLabel);
    CFRelease(empty);
    CFRelease(apply);
    static const EventTypeSpec events[] = {{kEventClassCommand, kEventCommandProcess}};
    InstallEventHandler(GetWindowEventTarget(panel.window), &panelHandler, 1, events, nullptr, nullptr);
    // Runs once the controls have their ids, since it finds them by id, and before the window is
    // shown, so that it opens with the current selection.
    showSelection();
    ShowWindow(panel.window);
}

void closeWindow() {
    if (!panel.window)
        return;
    carbon::dialogs::flushPresses(panel.window);
    DisposeWindow(panel.window);
    // Cleared so that panelControl and showSelection see no window and don't use the disposed one.
    panel.window = nullptr;
}

OSStatus sendToTarget(UInt32 kind, bool withSelection) {
    // Having no target isn't an error: the selection still changes and the caller gets noErr.
    if (!panel.target)
        return noErr;
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassFont, kind, 0, 0, &e);
    if (withSelection) {
        SetEventParameter(e, kEventParamATSUFontID, typeATSUFontID, sizeof panel.font, &panel.font);
        SetEventParameter(e, kEventParamATSUFontSize, typeATSUSize, sizeof panel.size, &panel.size);
    }
    // The target's answer is kept across the release, because CarbonStandInFontPanelChoose passes
    // it on to its caller.
    const OSStatus s = SendEventToEventTarget(e, panel.target);
    ReleaseEvent(e);
    return s;
}

} // namespace

extern "C" {

ItemCount CarbonStandInFontCount(void) {
    return sizeof kFonts / sizeof kFonts[0];
}

const CarbonStandInFont* CarbonStandInFontAt(ItemCount i) {
    return i < CarbonStandInFontCount() ? &kFonts[i] : nullptr;
}

const CarbonStandInFont* CarbonStandInFindFont(UInt32 id) {
    for (const CarbonStandInFont& f : kFonts)
        if (UInt32(f.id) == id)
            return &f;
    return nullptr;
}

const char* const* CarbonStandInFontCandidates(UInt32 id) {
    // Finds the id's position in kFonts and uses it in kCandidates. The list returned ends with a
    // null pointer; an unknown id gives null instead of a list.
    for (size_t i = 0; i < CarbonStandInFontCount(); ++i)
        if (UInt32(kFonts[i].id) == id)
            return kCandidates[i];
    return nullptr;
}

const char* CarbonStandInFontInstalledFamily(UInt32 id) {
    if (!CarbonStandInFindFont(id))
        return "";
    return carbon::text::familyOf(SInt16(id)).c_str();
}

FMFontFamily FMGetFontFamilyFromName(ConstStr255Param name) {
    if (!name)
        return kCarbonStandInDefaultFontID;
    // The first byte of a Pascal string is its length, so the text starts at name + 1 and needs no
    // terminator.
    const std::string n(reinterpret_cast<const char*>(name + 1), name[0]);
    for (const CarbonStandInFont& f : kFonts)
        if (anyCaseEqual(n, f.family))
            return f.id;
    // An unknown name gives the default family, so a caller can't tell it from a real match by the
    // result alone.
    return kCarbonStandInDefaultFontID;
}

void GetFNum(ConstStr255Param name, SInt16* familyID) {
    if (familyID)
        *familyID = FMGetFontFamilyFromName(name);
}

OSStatus FMGetFontFamilyName(FMFontFamily id, Str255 out) {
    if (!out)
        return paramErr;
    // Set first, so a failed lookup leaves an empty string in the caller's buffer.
    out[0] = 0;
    const CarbonStandInFont* f = CarbonStandInFindFont(UInt32(SInt32(id)));
    if (!f || id < 0)
        return kFMInvalidFontFamilyErr;
    const size_t n = std::min<size_t>(255, std::strlen(f->family));
    out[0] = UInt8(n);
    std::memcpy(out + 1, f->family, n);
    return noErr;
}

OSStatus ATSUCreateStyle(ATSUStyle* out) {
    if (!out)
        return paramErr;
    *out = new OpaqueATSUStyle;
    // Registering makes the style valid for the other calls. The caller owns it and ends its life
    // with ATSUDisposeStyle.
    styles().insert(*out);
    return noErr;
}

OSStatus ATSUDisposeStyle(ATSUStyle s) {
    if (!isStyle(s))
        return kATSUInvalidStyleErr;
    styles().erase(s);
    delete s;
    return noErr;
}

OSStatus ATSUSetAttributes(ATSUStyle s, ItemCount n, const ATSUAttributeTag tags[], const ByteCount sizes[],
                           const ATSUAttributeValuePtr values[]) {
    if (!isStyle(s))
        return kATSUInvalidStyleErr;
    if (n && (!tags || !sizes || !values))
        return paramErr;
    // The first pass only checks and the second stores, so a call takes effect as a whole or not
    // at all. A valid size followed by an unknown font id returns kATSUInvalidFontErr and leaves
    // the old size in place.
    for (ItemCount i = 0; i < n; ++i) {
        if (tags[i] != kATSUFontTag && tags[i] != kATSUSizeTag)
            continue; // other attributes are kept as given
        if (sizes[i] != 4 || !values[i])
            return kATSUInvalidAttributeSizeErr;
        UInt32 v = 0;
        std::memcpy(&v, values[i], 4);
        if (tags[i] == kATSUFontTag && !CarbonStandInFindFont(v))
            return kATSUInvalidFontErr;
        // Read as signed, so zero and negative sizes are both refused.
        if (tags[i] == kATSUSizeTag && SInt32(v) <= 0)
            return kATSUInvalidAttributeValueErr;
    }
    for (ItemCount i = 0; i < n; ++i) {
        const auto* b = static_cast<const uint8_t*>(values[i]);
        // A null value is stored as an empty entry. That can't happen for the font or size tag,
        // which the first pass refuses without a value.
        s->attributes[tags[i]] = b ? std::vector<uint8_t>(b, b + sizes[i]) : std::vector<uint8_t>();
    }
    return noErr;
}

OSStatus ATSUGetAttribute(ATSUStyle s, ATSUAttributeTag tag, ByteCount expected, ATSUAttributeValuePtr out,
                          ByteCount* actual) {
    if (!isStyle(s))
        return kATSUInvalidStyleErr;
    const auto it = s->attributes.find(tag);
    std::vector<uint8_t> bytes;
    OSStatus status = noErr;
    if (it != s->attributes.end()) {
        bytes = it->second;
    } else {
        // An unset font or size still delivers its default along with kATSUNotSetErr, so callers
        // can use the output despite the status. Other unset tags deliver no bytes.
        status = kATSUNotSetErr;
        const UInt32 v = tag == kATSUFontTag ? UInt32(kCarbonStandInDefaultFontID) : UInt32(kDefaultSize);
        if (tag == kATSUFontTag || tag == kATSUSizeTag)
            bytes.assign(reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
    }
    // Reports the full length even when the copy below is cut to expected, so a caller can pass a
    // null buffer to learn the size first.
    if (actual)
        *actual = bytes.size();
    if (out && expected && !bytes.empty())
        std::memcpy(out, bytes.data(), std::min<size_t>(expected, bytes.size()));
    return status;
}

OSStatus ATSUFindFontName(ATSUFontID id, FontNameCode code, FontPlatformCode platform, FontScriptCode script,
                          FontLanguageCode language, ByteCount maximum, Ptr out, ByteCount* actual, ItemCount* index) {
    if (actual)
        *actual = 0;
    const CarbonStandInFont* f = CarbonStandInFindFont(id);
    if (!f)
        return kATSUInvalidFontErr;
    const auto names = namesOf(*f);
    for (size_t i = 0; i < names.size(); ++i) {
        const NameRecord& r = names[i];
        // Every record is of script 0 (Roman, or Unicode's default) and language 0 (English).
        if (r.code != code || !matches(platform, r.platform) || !matches(script, 0) || !matches(language, 0))
            continue;
        // Copies no more than maximum bytes and adds no terminator; the full length goes to
        // actual.
        if (out && maximum)
            std::memcpy(out, r.bytes.data(), std::min<size_t>(maximum, r.bytes.size()));
        if (actual)
            *actual = r.bytes.size();
        if (index)
            *index = i;
        return noErr;
    }
    return kATSUNoFontNameErr;
}

OSStatus ATSUFindFontFromName(const void* name, ByteCount length, FontNameCode code, FontPlatformCode platform,
                              FontScriptCode script, FontLanguageCode language, ATSUFontID* out) {
    if (!out || (length && !name))
        return paramErr;
    *out = kATSUInvalidFontID;
    const auto* b = static_cast<const uint8_t*>(name);
    for (const CarbonStandInFont& f : kFonts)
        for (const NameRecord& r : namesOf(f))
            if (r.code == code && matches(platform, r.platform) && matches(script, 0) && matches(language, 0) &&
                r.bytes.size() == length && std::equal(r.bytes.begin(), r.bytes.end(), b)) {
                *out = ATSUFontID(f.id);
                return noErr;
            }
    return kATSUInvalidFontErr;
}

OSStatus FPShowHideFontPanel(void) {
    panel.visible = !panel.visible;
    if (panel.visible) {
        openWindow();
    } else {
        // The window goes before the event, so a target that asks during kEventFontPanelClosed
        // finds the panel hidden and without a window.
        closeWindow();
        sendToTarget(kEventFontPanelClosed, false);
    }
    return noErr;
}

Boolean FPIsFontPanelVisible(void) {
    return panel.visible;
}

OSStatus SetFontInfoForSelection(OSType type, UInt32 count, void* given, EventTargetRef target) {
    if (count && type != kFontSelectionATSUIType)
        return fontPanelSelectionStyleErr;
    if (count) {
        if (!given)
            return paramErr;
        // Only the first style is looked at, whatever the count.
        ATSUStyle s = *static_cast<ATSUStyle*>(given);
        if (!isStyle(s))
            return kATSUInvalidStyleErr;
        // The status is ignored on purpose of the defaults: an unset attribute still writes the
        // default font or size into the panel.
        ATSUGetAttribute(s, kATSUFontTag, sizeof panel.font, &panel.font, nullptr);
        ATSUGetAttribute(s, kATSUSizeTag, sizeof panel.size, &panel.size, nullptr);
    }
    // A count of 0 clears the flag but leaves font and size as they were. The target is replaced
    // in either case, while the error returns above leave the panel untouched.
    panel.hasSelection = count != 0;
    panel.target = target;
    showSelection();
    return noErr;
}

OSStatus CarbonStandInFontPanelChoose(ATSUFontID font, Fixed size) {
    if (!panel.visible)
        return fontPanelShowErr;
    if (!CarbonStandInFindFont(font))
        return kATSUInvalidFontErr;
    // The state and window are updated before the event is sent, so a target that reads the
    // selection from its handler sees the new values.
    panel.font = font;
    panel.size = size;
    panel.hasSelection = true;
    showSelection();
    return sendToTarget(kEventFontSelection, true);
}

Boolean CarbonStandInFontPanelSelection(ATSUFontID* font, Fixed* size) {
    if (font)
        *font = panel.font;
    if (size)
        *size = panel.size;
    // Font and size are written even without a selection, so the result has to be checked before
    // they are relied on.
    return panel.hasSelection;
}

EventTargetRef CarbonStandInFontPanelTarget(void) {
    return panel.target;
}

void CarbonStandInResetFontPanel(void) {
    // Must come before the assignment, which overwrites the window pointer that closeWindow needs.
    // The target gets no closing event.
    closeWindow();
    panel = Panel{};
}

WindowRef CarbonStandInFontPanelWindow(void) {
    return panel.window;
}

} // extern "C"
