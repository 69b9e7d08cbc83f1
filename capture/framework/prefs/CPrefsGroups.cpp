/*
 * Implements the settings groups, each a set of keyed values stored under the group's own key.
 * Default fills a group, GetFromDict then overlays what a dictionary holds, operator= carries
 * values between two copies of a group, and PutToDict stores them. The constructors only attach
 * keys. A new value therefore has to be added to the constructor, to Default, to both value lists
 * and to operator= where the group has one; if one is missed, the value is lost on that path
 * alone. The time-lapse group also converts its times to and from milliseconds.
 */
#include "capture/framework/prefs/CPrefsGroups.h"

#include <limits>

#include "capture/framework/prefs/PrefsDict.h"
#include "platform/carbon/Fonts.h"
#include "platform/carbon/MacMemory.h"

using prefsdict::readAll;
using prefsdict::writeAll;

namespace {

// The string from localized is owned here and released after use. CFRelease does not accept null,
// so key has to be one for which localized gives a string.
void setLocalized(CPrefsVal_String& value, CFStringRef key) {
    CFStringRef s = prefsdict::localized(key);
    value.SetValue(s);
    CFRelease(s);
}

void setText(CPrefsVal_String& value, const CPrefsVal_String& from) { value.SetValue(from.GetValue()); }

// "© ", the current year (Gregorian, system time zone), a space and the user's full name.
CFStringRef copyrightText() {
    // The year is taken in the system time zone, so around New Year it follows the user's clock
    // and not GMT.
    CFTimeZoneRef tz = CFTimeZoneCopySystem();
    const CFGregorianDate date = CFAbsoluteTimeGetGregorianDate(CFAbsoluteTimeGetCurrent(), tz);
    if (tz) {
        CFRelease(tz);
    }
    // false asks for the full name; true would give the short account name.
    CFStringRef user = CSCopyUserName(false);
    CFStringRef text = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("\u00a9 %d %@"),
                                                static_cast<int>(date.year), user ? user : CFSTR(""));
    if (user) {
        CFRelease(user);
    }
    return text;
}

int32_t genevaFontID() {
    // The Font Manager takes a Pascal string: the first byte is the length, 6, and there is no
    // terminator.
    const unsigned char geneva[] = {6, 'G', 'e', 'n', 'e', 'v', 'a'};
    return FMGetFontFamilyFromName(geneva);
}

}  // namespace

// ---------------------------------------------------------------------------------------- CAppPrefs

CAppPrefs::CAppPrefs(CFStringRef key)
    : CPrefsKey(key),
      mainWindowPos(CFSTR("MainWindowPos")),
      infoWindowPos(CFSTR("InfoWindowPos")),
      measureWindowPos(CFSTR("MeasureWindowPos")),
      fluorescenceWindowPos(CFSTR("FluorescenceWindowPos")),
      mainWindowMode(CFSTR("MainWindowMode")),
      prefsWindowMode(CFSTR("PrefsWindowMode")),
      cameraID(CFSTR("CameraID")),
      gallery(CFSTR("Gallery")) {}

// These values stand until GetFromDict finds stored ones, so Default has to run before a read and
// not after it, or it would wipe what was read.
void CAppPrefs::Default() {
    const Rect zero{0, 0, 0, 0};
    mainWindowPos.SetValue(zero);
    infoWindowPos.SetValue(zero);
    measureWindowPos.SetValue(zero);
    fluorescenceWindowPos.SetValue(zero);
    mainWindowMode.value = 1;
    prefsWindowMode.value = 1;
    cameraID.value = 0;
    gallery.SetValue(nullptr);
}

// The result tells whether dict holds this group's key. Keys need to be unique only within a
// group: "Gallery" is a value here and also the key of a whole group in the settings container.
bool CAppPrefs::GetFromDict(CFDictionaryRef dict) {
    return readAll(dict, GetKey(), mainWindowPos, infoWindowPos, measureWindowPos, fluorescenceWindowPos,
                   mainWindowMode, prefsWindowMode, cameraID, gallery);
}

// Lists the same values as GetFromDict. One that stood only here would be stored but never read
// back, and one that stood only there would stay at its default.
void CAppPrefs::PutToDict(CFMutableDictionaryRef dict) const {
    writeAll(dict, GetKey(), mainWindowPos, infoWindowPos, measureWindowPos, fluorescenceWindowPos, mainWindowMode,
             prefsWindowMode, cameraID, gallery);
}

// Stores the folder as an alias record. A null folder or a failed FSNewAlias returns early and
// leaves the gallery value that was there before.
void CAppPrefs::SetGallery(const FSRef* folder) {
    AliasHandle alias = nullptr;
    // The null first argument asks for an alias that is not relative to another file.
    if (!folder || FSNewAlias(nullptr, folder, &alias) != noErr || !alias) {
        return;
    }
    gallery.SetValue(reinterpret_cast<Handle>(alias));
    // The alias handle belongs to this method. It is disposed only after SetValue, which still
    // needs a live handle to work from.
    DisposeHandle(reinterpret_cast<Handle>(alias));
}

// ---------------------------------------------------------------------------------------- CUIPrefs

CUIPrefs::CUIPrefs(CFStringRef key)
    : CPrefsKey(key),
      overExposureAlarm(CFSTR("OverExposureAlarm")),
      overExposureThreshold(CFSTR("OverExposureThreshold")),
      overExposureColor(CFSTR("OverExposureColor")),
      underExposureAlarm(CFSTR("UnderExposureAlarm")),
      underExposureThreshold(CFSTR("UnderExposureThreshold")),
      underExposureColor(CFSTR("UnderExposureColor")),
      detailRectColor(CFSTR("DetailRectColor")),
      detailRectOpaque(CFSTR("DetailRectOpaque")) {}

// Copies values and not keys, so both sides keep the names they were built with. Plain numbers and
// flags go through value, colours through SetValue. A value left out here would be lost when a
// working copy is copied back.
CUIPrefs& CUIPrefs::operator=(const CUIPrefs& o) {
    overExposureAlarm.value = o.overExposureAlarm.value;
    overExposureThreshold.value = o.overExposureThreshold.value;
    overExposureColor.SetValue(o.overExposureColor.GetValue());
    underExposureAlarm.value = o.underExposureAlarm.value;
    underExposureThreshold.value = o.underExposureThreshold.value;
    underExposureColor.SetValue(o.underExposureColor.GetValue());
    detailRectColor.SetValue(o.detailRectColor.GetValue());
    detailRectOpaque.value = o.detailRectOpaque.value;
    return *this;
}

void CUIPrefs::Default() {
    // Both alarms start switched on, with thresholds 255 and 10 and with different colours, red
    // for over-exposure and blue for under-exposure.
    overExposureAlarm.value = true;
    overExposureThreshold.value = 255;
    overExposureColor.SetValue(kMacRedCol);
    underExposureAlarm.value = true;
    underExposureThreshold.value = 10;
    underExposureColor.SetValue(kMacBlueCol);
    detailRectColor.SetValue(kMacYellowCol);
    detailRectOpaque.value = true;
}

// A false result means that the group's key is absent, and the values then stay as they were.
bool CUIPrefs::GetFromDict(CFDictionaryRef dict) {
    return readAll(dict, GetKey(), overExposureAlarm, overExposureThreshold, overExposureColor, underExposureAlarm,
                   underExposureThreshold, underExposureColor, detailRectColor, detailRectOpaque);
}

void CUIPrefs::PutToDict(CFMutableDictionaryRef dict) const {
    writeAll(dict, GetKey(), overExposureAlarm, overExposureThreshold, overExposureColor, underExposureAlarm,
             underExposureThreshold, underExposureColor, detailRectColor, detailRectOpaque);
}

// ---------------------------------------------------------------------------------------- CImageInfoPrefs

CImageInfoPrefs::CImageInfoPrefs(CFStringRef key)
    : CPrefsKey(key),
      useAuthor(CFSTR("UseAuthor")),
      author(CFSTR("Author")),
      useCopyright(CFSTR("UseCopyright")),
      copyright(CFSTR("Copyright")),
      useCity(CFSTR("UseCity")),
      city(CFSTR("City")),
      useCountry(CFSTR("UseCountry")),
      country(CFSTR("Country")),
      useDescription(CFSTR("UseDescription")),
      description(CFSTR("Description")) {}

// Each flag is copied with its text. The two are independent values, so a text survives while its
// flag is off.
CImageInfoPrefs& CImageInfoPrefs::operator=(const CImageInfoPrefs& o) {
    useAuthor.value = o.useAuthor.value;
    setText(author, o.author);
    useCopyright.value = o.useCopyright.value;
    setText(copyright, o.copyright);
    useCity.value = o.useCity.value;
    setText(city, o.city);
    useCountry.value = o.useCountry.value;
    setText(country, o.country);
    useDescription.value = o.useDescription.value;
    setText(description, o.description);
    return *this;
}

void CImageInfoPrefs::Default() {
    CFStringRef user = CSCopyUserName(false);
    useAuthor.value = false;
    // An empty string stands in when the system gives no user name, so the author is not set to
    // null.
    author.SetValue(user ? user : CFSTR(""));
    if (user) {
        CFRelease(user);
    }
    useCopyright.value = false;
    CFStringRef text = copyrightText();
    copyright.SetValue(text);
    CFRelease(text);
    useCity.value = false;
    city.SetValue(CFSTR(""));
    useCountry.value = false;
    country.SetValue(CFSTR(""));
    useDescription.value = false;
    description.SetValue(CFSTR(""));
}

// Flags and texts are separate entries, so a dictionary that holds only "Author" changes the text
// and leaves UseAuthor alone.
bool CImageInfoPrefs::GetFromDict(CFDictionaryRef dict) {
    return readAll(dict, GetKey(), useAuthor, author, useCopyright, copyright, useCity, city, useCountry, country,
                   useDescription, description);
}

void CImageInfoPrefs::PutToDict(CFMutableDictionaryRef dict) const {
    writeAll(dict, GetKey(), useAuthor, author, useCopyright, copyright, useCity, city, useCountry, country,
             useDescription, description);
}

// ---------------------------------------------------------------------------------------- CAcquirePrefs

CAcquirePrefs::CAcquirePrefs(CFStringRef key)
    : CPrefsKey(key),
      exporterType(CFSTR("ExporterType")),
      is16Bit(CFSTR("Is16Bit")),
      autoSave(CFSTR("AutoSave")),
      prefix(CFSTR("Prefix")),
      autoOpen(CFSTR("AutoOpen")),
      exporterSettings(CFSTR("ExporterSettings")),
      autoSaveTarget(CFSTR("AutoSaveTarget")),
      autoOpenTarget(CFSTR("AutoOpenTarget")),
      loLevel(CFSTR("LoLevel")),
      hiLevel(CFSTR("HiLevel")),
      colorBalanceRed(CFSTR("ColorBalance_Red")),
      colorBalanceGreen(CFSTR("ColorBalance_Green")),
      colorBalanceBlue(CFSTR("ColorBalance_Blue")),
      contrast(CFSTR("Contrast")),
      brightness(CFSTR("Brightness")),
      gamma(CFSTR("Gamma")),
      saturation(CFSTR("Saturation")),
      minimizeGain(CFSTR("MinimizeGain")),
      optimzeGain(CFSTR("OptimzeGain")) {}

// The exporter settings and the two targets are assigned as whole objects through their own
// operators; the prefix goes through setText, and the other values are copied directly.
CAcquirePrefs& CAcquirePrefs::operator=(const CAcquirePrefs& o) {
    exporterType.value = o.exporterType.value;
    is16Bit.value = o.is16Bit.value;
    autoSave.value = o.autoSave.value;
    setText(prefix, o.prefix);
    autoOpen.value = o.autoOpen.value;
    exporterSettings = o.exporterSettings;
    autoSaveTarget = o.autoSaveTarget;
    autoOpenTarget = o.autoOpenTarget;
    loLevel.value = o.loLevel.value;
    hiLevel.value = o.hiLevel.value;
    colorBalanceRed.value = o.colorBalanceRed.value;
    colorBalanceGreen.value = o.colorBalanceGreen.value;
    colorBalanceBlue.value = o.colorBalanceBlue.value;
    contrast.value = o.contrast.value;
    brightness.value = o.brightness.value;
    gamma.value = o.gamma.value;
    saturation.value = o.saturation.value;
    minimizeGain.value = o.minimizeGain.value;
    optimzeGain.value = o.optimzeGain.value;
    return *this;
}

void CAcquirePrefs::Default() {
    // A four-character code packed into one number, first character in the highest byte: 0x54 'T',
    // 0x49 'I', 0x46 'F', 0x46 'F'.
    exporterType.value = 0x54494646;  // 'TIFF'
    is16Bit.value = false;
    autoSave.value = true;
    // The prefix depends on the language in use when Default runs. Once it is stored, the file's
    // text is used, even after a change of language.
    setLocalized(prefix, CFSTR("k_ImagePrefix_Key"));
    autoOpen.value = false;
    // Null clears whatever an earlier read or assignment left, so a reset does not keep old
    // exporter settings or folders.
    exporterSettings.SetValue(nullptr);
    autoSaveTarget.SetValue(nullptr);
    autoOpenTarget.SetValue(nullptr);
    // The two levels start at the ends of the range 0 to 255.
    loLevel.value = 0;
    hiLevel.value = 255;
    colorBalanceRed.value = colorBalanceGreen.value = colorBalanceBlue.value = 0.0f;
    contrast.value = 1.0f;
    brightness.value = 1.0f;
    gamma.value = 0.5f;
    saturation.value = 0.0f;
    minimizeGain.value = true;
    // The stored name is "OptimzeGain", exactly as the constructor spells it. With any other
    // spelling, the value in existing preferences files would no longer be found.
    optimzeGain.value = true;
}

// exporterType is taken as stored, without a look at the installed exporters; CPrefs makes that
// check after reading.
bool CAcquirePrefs::GetFromDict(CFDictionaryRef dict) {
    return readAll(dict, GetKey(), exporterType, is16Bit, autoSave, prefix, autoOpen, exporterSettings, autoSaveTarget,
                   autoOpenTarget, loLevel, hiLevel, colorBalanceRed, colorBalanceGreen, colorBalanceBlue, contrast,
                   brightness, gamma, saturation, minimizeGain, optimzeGain);
}

void CAcquirePrefs::PutToDict(CFMutableDictionaryRef dict) const {
    writeAll(dict, GetKey(), exporterType, is16Bit, autoSave, prefix, autoOpen, exporterSettings, autoSaveTarget,
             autoOpenTarget, loLevel, hiLevel, colorBalanceRed, colorBalanceGreen, colorBalanceBlue, contrast,
             brightness, gamma, saturation, minimizeGain, optimzeGain);
}

// ---------------------------------------------------------------------------------------- CTimeLapsePrefs

CTimeLapsePrefs::CTimeLapsePrefs(CFStringRef key)
    : CPrefsKey(key),
      dealProtocol(CFSTR("DealProtocol")),
      saveAsMovie(CFSTR("SaveAsMovie")),
      useMinimalInterval(CFSTR("UseMinimalInterval")),
      movieSettings(CFSTR("MovieSettings")),
      autoSaveTarget(CFSTR("AutoSaveTarget")),
      totalTime(CFSTR("TotalTime")),
      intervalTime(CFSTR("IntervalTime")),
      delayTime(CFSTR("DelayTime")),
      images(CFSTR("Images")),
      lockedItem(CFSTR("LockedItem")) {}

// The three times are copied as whole Time values through SetValue, so they are not normalised on
// the way: 90 minutes stay 90 minutes.
CTimeLapsePrefs& CTimeLapsePrefs::operator=(const CTimeLapsePrefs& o) {
    dealProtocol.value = o.dealProtocol.value;
    saveAsMovie.value = o.saveAsMovie.value;
    useMinimalInterval.value = o.useMinimalInterval.value;
    movieSettings = o.movieSettings;
    autoSaveTarget = o.autoSaveTarget;
    totalTime.SetValue(o.totalTime.GetValue());
    intervalTime.SetValue(o.intervalTime.GetValue());
    delayTime.SetValue(o.delayTime.GetValue());
    images.value = o.images.value;
    lockedItem.value = o.lockedItem.value;
    return *this;
}

// Clears the movie settings and the target as well, so nothing of an earlier time-lapse setup
// remains after a reset.
void CTimeLapsePrefs::Default() {
    dealProtocol.value = 0;
    saveAsMovie.value = false;
    useMinimalInterval.value = true;
    movieSettings.SetValue(nullptr);
    autoSaveTarget.SetValue(nullptr);
    totalTime.SetValue(Time{0, 0, 0, 1});
    intervalTime.SetValue(Time{0, 0, 0, 1});
    delayTime.SetValue(Time{0, 0, 10, 0});
    images.value = 1;
    lockedItem.value = 2;
}

// "AutoSaveTarget" is also a key in the acquire group. The two do not collide, because each group
// reads from under its own key.
bool CTimeLapsePrefs::GetFromDict(CFDictionaryRef dict) {
    return readAll(dict, GetKey(), dealProtocol, saveAsMovie, useMinimalInterval, movieSettings, autoSaveTarget,
                   images, totalTime, intervalTime, delayTime, lockedItem);
}

void CTimeLapsePrefs::PutToDict(CFMutableDictionaryRef dict) const {
    writeAll(dict, GetKey(), dealProtocol, saveAsMovie, useMinimalInterval, movieSettings, autoSaveTarget, images,
             totalTime, intervalTime, delayTime, lockedItem);
}

// Sums the fields without requiring them to be in range. 1 h 2 min 3 s 4 ms gives 3600000 + 120000
// + 3000 + 4 = 3723004, and 90 min gives the same 5400000 as 1 h 30 min.
uint64_t CTimeLapsePrefs::Milliseconds(const Time& t) {
    // 64-bit products: 597 h and more no longer overflow.
    const int64_t ms = int64_t(t.hours) * 3600000 + int64_t(t.minutes) * 60000 + int64_t(t.seconds) * 1000 +
                       int64_t(t.milliseconds);
    return static_cast<uint64_t>(ms);
}

// The inverse of Milliseconds for values whose hours fit in 32 bits. The result is normalised:
// minutes and seconds stay below 60, milliseconds below 1000.
Time CTimeLapsePrefs::FromMilliseconds(uint64_t ms) {
    Time t;
    const uint64_t hours = ms / 3600000;
    // Compared in 64 bits before narrowing, since a uint64_t can hold about 5.1e12 hours and an
    // int32_t only 2147483647. Larger values stop at that limit, while the smaller fields still
    // come from the remainder.
    t.hours = hours > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                   : int32_t(hours);
    // Each step keeps the remainder for the next smaller unit: 3723004 leaves 123004 after 1 h,
    // then 3004 after 2 min, which gives 3 s and 4 ms.
    ms %= 3600000;
    t.minutes = int32_t(ms / 60000);
    ms %= 60000;
    t.seconds = int32_t(ms / 1000);
    t.milliseconds = int32_t(ms % 1000);
    return t;
}

// The getters convert from the stored Time on each call, so a value just read from a file or
// copied from another group shows at once and no cached number has to be refreshed.
uint64_t CTimeLapsePrefs::Get_TimeLapse_TotalTime() const { return Milliseconds(totalTime.GetValue()); }
uint64_t CTimeLapsePrefs::Get_TimeLapse_IntervalTime() const { return Milliseconds(intervalTime.GetValue()); }
uint64_t CTimeLapsePrefs::Get_TimeLapse_DelayTime() const { return Milliseconds(delayTime.GetValue()); }
// The setters store a normalised Time: 5400000 ms is kept as 1 h 30 min. Setting one time changes
// neither the other times nor images, so a caller that wants them to agree has to set each.
void CTimeLapsePrefs::Set_TimeLapse_TotalTime(uint64_t ms) { totalTime.SetValue(FromMilliseconds(ms)); }
void CTimeLapsePrefs::Set_TimeLapse_IntervalTime(uint64_t ms) { intervalTime.SetValue(FromMilliseconds(ms)); }

// ---------------------------------------------------------------------------------------- CImageViewPrefs

CImageViewPrefs::CImageViewPrefs(CFStringRef key)
    : CPrefsKey(key),
      rotation(CFSTR("Rotation")),
      flipHor(CFSTR("FlipHor")),
      flipVer(CFSTR("FlipVer")),
      zoom(CFSTR("Zoom")),
      originH(CFSTR("OriginH")),
      originV(CFSTR("OriginV")),
      showCropRect(CFSTR("ShowCropRect")),
      showGraphics(CFSTR("ShowGraphics")),
      graphTool(CFSTR("GraphTool")),
      showExposureWarning(CFSTR("ShowExposureWarning")) {}

// All values here are plain numbers and flags, so direct copies are enough.
CImageViewPrefs& CImageViewPrefs::operator=(const CImageViewPrefs& o) {
    rotation.value = o.rotation.value;
    flipHor.value = o.flipHor.value;
    flipVer.value = o.flipVer.value;
    zoom.value = o.zoom.value;
    originH.value = o.originH.value;
    originV.value = o.originV.value;
    showCropRect.value = o.showCropRect.value;
    showGraphics.value = o.showGraphics.value;
    graphTool.value = o.graphTool.value;
    showExposureWarning.value = o.showExposureWarning.value;
    return *this;
}

// Resets the view to unrotated and unflipped, at zoom 1 and origin 0, with the overlays and the
// exposure warning off.
void CImageViewPrefs::Default() {
    rotation.value = 0;
    flipHor.value = flipVer.value = false;
    zoom.value = 1.0f;
    originH.value = originV.value = 0.0f;
    showCropRect.value = showGraphics.value = false;
    graphTool.value = 3;
    showExposureWarning.value = false;
}

// "Zoom" and "ShowExposureWarning" are keys of the gallery group too; the group key keeps the two
// sets apart.
bool CImageViewPrefs::GetFromDict(CFDictionaryRef dict) {
    return readAll(dict, GetKey(), rotation, flipHor, flipVer, zoom, originH, originV, showCropRect, showGraphics,
                   graphTool, showExposureWarning);
}

void CImageViewPrefs::PutToDict(CFMutableDictionaryRef dict) const {
    writeAll(dict, GetKey(), rotation, flipHor, flipVer, zoom, originH, originV, showCropRect, showGraphics, graphTool,
             showExposureWarning);
}

// ---------------------------------------------------------------------------------------- CGalleryPrefs

CGalleryPrefs::CGalleryPrefs(CFStringRef key)
    : CPrefsKey(key), zoom(CFSTR("Zoom")), cropRect(CFSTR("CropRect")), showExposureWarning(CFSTR("ShowExposureWarning")) {}

// cropRect goes through SetValue and GetValue as one rectangle, so its origin and size are
// replaced together.
CGalleryPrefs& CGalleryPrefs::operator=(const CGalleryPrefs& o) {
    zoom.value = o.zoom.value;
    cropRect.SetValue(o.cropRect.GetValue());
    showExposureWarning.value = o.showExposureWarning.value;
    return *this;
}

void CGalleryPrefs::Default() {
    zoom.value = 1.0f;
    // CGRectMake takes origin and then size, so the rectangle runs from 10 to 262 across and from
    // 10 to 194 down.
    cropRect.SetValue(CGRectMake(10, 10, 252, 184));
    showExposureWarning.value = false;
}

bool CGalleryPrefs::GetFromDict(CFDictionaryRef dict) {
    return readAll(dict, GetKey(), zoom, cropRect, showExposureWarning);
}

// Writes the crop rectangle as it stands; no limit is applied to it here or when it is read.
void CGalleryPrefs::PutToDict(CFMutableDictionaryRef dict) const {
    writeAll(dict, GetKey(), zoom, cropRect, showExposureWarning);
}

// ---------------------------------------------------------------------------------------- CMeasurementPrefs

CMeasurementPrefs::CMeasurementPrefs(CFStringRef key)
    : CPrefsKey(key),
      lineWidth(CFSTR("LineWidth")),
      lineColor(CFSTR("LineColor")),
      lineTransparency(CFSTR("LineTransparency")),
      fontID(CFSTR("FontID")),
      fontSize(CFSTR("FontSize")),
      fontColor(CFSTR("FontColor")),
      fontTransparency(CFSTR("FontTransparency")),
      subdivisons(CFSTR("Subdivisons")),
      showFrame(CFSTR("ShowFrame")),
      showLength(CFSTR("ShowLength")),
      showID(CFSTR("ShowID")),
      saveGrayAsColor(CFSTR("SaveGrayAsColor")),
      currentCalibration(CFSTR("CurrentCalibration")),
      currentUnit(CFSTR("CurrentUnit")),
      units(CFSTR("Units")),
      calibrations(CFSTR("Calibrations")) {}

// units and calibrations are copied through their own operators, together with currentUnit and
// currentCalibration, so the numbers and the lists on this side come from the same source.
CMeasurementPrefs& CMeasurementPrefs::operator=(const CMeasurementPrefs& o) {
    lineWidth.value = o.lineWidth.value;
    lineColor.SetValue(o.lineColor.GetValue());
    lineTransparency.value = o.lineTransparency.value;
    fontID.value = o.fontID.value;
    fontSize.value = o.fontSize.value;
    fontColor.SetValue(o.fontColor.GetValue());
    fontTransparency.value = o.fontTransparency.value;
    subdivisons.value = o.subdivisons.value;
    showFrame.value = o.showFrame.value;
    showLength.value = o.showLength.value;
    showID.value = o.showID.value;
    saveGrayAsColor.value = o.saveGrayAsColor.value;
    currentCalibration.value = o.currentCalibration.value;
    currentUnit.value = o.currentUnit.value;
    units = o.units;
    calibrations = o.calibrations;
    return *this;
}

void CMeasurementPrefs::Default() {
    lineWidth.value = 1;
    lineColor.SetValue(kMacBlackCol);
    lineTransparency.value = 1.0f;
    // The ID is looked up at run time instead of being a constant, so it belongs to the system on
    // which Default runs. After that it is stored and read back as a plain number.
    fontID.value = genevaFontID();
    fontSize.value = 12;
    fontColor.SetValue(kMacBlackCol);
    fontTransparency.value = 1.0f;
    // The stored name is "Subdivisons", spelled as in the constructor; changing it would leave the
    // value in existing files unread.
    subdivisons.value = 5;
    showFrame.value = true;
    showLength.value = true;
    showID.value = false;
    saveGrayAsColor.value = true;
    currentCalibration.value = 0;
    currentUnit.value = 1;
    // The lists are reset along with the two current numbers above, so these do not outlive the
    // entries they were set with.
    units.Default();
    calibrations.Default();
}

// units and calibrations stand in the list like single values, each under its own key inside this
// group, so one call restores the numbers and both lists.
bool CMeasurementPrefs::GetFromDict(CFDictionaryRef dict) {
    return readAll(dict, GetKey(), lineWidth, lineColor, lineTransparency, fontID, fontSize, fontColor,
                   fontTransparency, subdivisons, showFrame, showLength, showID, saveGrayAsColor, currentCalibration,
                   currentUnit, units, calibrations);
}

// const like the other PutToDict methods: storing changes nothing in the group, so it can be
// repeated or run on a working copy.
void CMeasurementPrefs::PutToDict(CFMutableDictionaryRef dict) const {
    writeAll(dict, GetKey(), lineWidth, lineColor, lineTransparency, fontID, fontSize, fontColor, fontTransparency,
             subdivisons, showFrame, showLength, showID, saveGrayAsColor, currentCalibration, currentUnit, units,
             calibrations);
}
