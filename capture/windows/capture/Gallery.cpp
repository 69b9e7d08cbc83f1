/*
 * Builds names for captured images and creates their files in two separate ways. The free
 * functions work on a folder the caller gives: MakeImageUrl tries numbers from 1 until a name has
 * no item behind it, and the free GetNextSaveFile creates that file. The CGallery method takes its
 * number from the object's counter instead, and either asks the user or saves into the kept
 * gallery folder, replacing that folder first when it no longer fits. On the automatic routes a
 * name is checked to be one path component before anything is created.
 */
#include "capture/windows/capture/Gallery.h"

#include "capture/framework/util/Choosers.h"
#include "capture/framework/util/FilesAliases.h"
#include "platform/carbon/Appearance.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr UInt32 kDefaultImageNumberLimit = 65535;
// One value for the whole process, not one per gallery: a changed limit holds until
// SetImageNumberLimit is called again.
UInt32 gImageNumberLimit = kDefaultImageNumberLimit;

bool isZeroRef(const FSRef& ref) {
    static const FSRef zero{};
    return std::memcmp(&ref, &zero, sizeof ref) == 0;
}

// A name from the user stays in its folder: no "/" and no NUL (the file calls refuse "." and "..").
bool galleryNameStaysInFolder(CFStringRef name) {
    const CFIndex n = CFStringGetLength(name);
    // The extra unit keeps the buffer non-empty for an empty name, so data() has storage behind
    // it.
    std::vector<UniChar> units(size_t(n) + 1);
    CFStringGetCharacters(name, CFRangeMake(0, n), units.data());
    // Comparing UTF-16 units is enough, as surrogate halves (0xD800 to 0xDFFF) can equal neither
    // "/" nor 0.
    for (CFIndex i = 0; i < n; ++i)
        if (units[size_t(i)] == '/' || units[size_t(i)] == 0)
            return false;
    return true;
}

// Both branches answer a new string that the caller releases. Without the counter a null prefix
// leaves only the dot and the extension, such as ".tif".
CFStringRef copyFileName(CFStringRef prefix, bool useCounter, UInt32 counter, OSType extensionCode) {
    CFStringRef extension = CopyExtensionFromCode(extensionCode);
    CFStringRef name = nullptr;
    if (useCounter) {
        name = CopyNumberedFileName(prefix, counter, extension);
    } else {
        CFMutableStringRef m = CFStringCreateMutable(nullptr, 0);
        if (prefix)
            CFStringAppend(m, prefix);
        CFStringAppend(m, CFSTR("."));
        CFStringAppend(m, extension);
        name = m;
    }
    CFRelease(extension);
    return name;
}

} // namespace

CFStringRef CopyGalleryFolderName(CFAbsoluteTime at) {
    CFTimeZoneRef zone = CFTimeZoneCopySystem();
    const CFGregorianDate d = CFAbsoluteTimeGetGregorianDate(at, zone);
    CFRelease(zone);
    char text[64];
    // The cast drops the fraction of the seconds, so 59.9 gives 59; rounding could print 60.
    std::snprintf(text, sizeof text, "%02d.%02d.%d_%02d.%02d.%02d", int(d.day), int(d.month), int(d.year),
                  int(d.hour), int(d.minute), int(d.second));
    return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

CFStringRef CopyExtensionFromCode(OSType code) {
    // Shifting takes the bytes from the highest down whatever the machine's byte order: 0x54494620
    // gives "T", "I", "F" and a space.
    const UInt8 bytes[4] = {UInt8(code >> 24), UInt8(code >> 16), UInt8(code >> 8), UInt8(code)};
    CFStringRef text = CFStringCreateWithBytes(nullptr, bytes, 4, kCFStringEncodingMacRoman, false);
    CFMutableStringRef extension = CFStringCreateMutableCopy(nullptr, 0, text ? text : CFSTR(""));
    if (text)
        CFRelease(text);
    CFLocaleRef locale = CFLocaleCopyCurrent();
    CFStringLowercase(extension, locale);
    CFRelease(locale);
    CFStringTrimWhitespace(extension);
    return extension;
}

CFStringRef CopyNumberedFileName(CFStringRef prefix, UInt32 number, CFStringRef extension) {
    CFMutableStringRef name = CFStringCreateMutable(nullptr, 0);
    if (prefix)
        CFStringAppend(name, prefix);
    char digits[16];
    // Five is a minimum width: 7 gives "00007" and 123456 keeps its six digits. The largest UInt32
    // has ten digits, which fits the buffer.
    std::snprintf(digits, sizeof digits, "%05lu", static_cast<unsigned long>(number));
    CFStringAppendCString(name, digits, kCFStringEncodingASCII);
    CFStringAppend(name, CFSTR("."));
    if (extension)
        CFStringAppend(name, extension);
    return name;
}

void SetImageNumberLimit(UInt32 limit) {
    gImageNumberLimit = limit ? limit : kDefaultImageNumberLimit;
}

// Only looks and reserves nothing, so the result of the later creation decides. The search starts
// at 1 each time and therefore fills gaps: with 1 and 3 taken it answers 2.
CFURLRef MakeImageUrl(const FSRef* folder, CFStringRef prefix, CFStringRef extension) {
    if (!folder)
        return nullptr;
    CFURLRef base = CFURLCreateFromFSRef(nullptr, folder);
    if (!base)
        return nullptr;
    CFURLRef found = nullptr;
    for (UInt32 n = 1; n <= gImageNumberLimit && !found; ++n) {
        CFStringRef name = CopyNumberedFileName(prefix, n, extension);
        // Prefix and extension are the same for every number, so when one name fails the others
        // would too, and the search ends.
        if (!galleryNameStaysInFolder(name)) {
            CFRelease(name);
            break;
        }
        CFURLRef url = CFURLCreateCopyAppendingPathComponent(nullptr, base, name, false);
        CFRelease(name);
        FSRef existing;
        // An FSRef can be had only for an existing item, so failure here means a free name. That
        // URL passes to the caller; those of taken names are released.
        if (url && !CFURLGetFSRef(url, &existing))
            found = url;
        else if (url)
            CFRelease(url);
    }
    CFRelease(base);
    return found;
}

OSErr GetNextSaveFile(const FSRef* folder, CFStringRef prefix, OSType extensionCode, OSType fileType,
                      OSType fileCreator, FSRef* file) {
    if (!folder || !file)
        return paramErr;
    // Checked here although MakeImageUrl checks as well, because its null would be answered as
    // dupFNErr below.
    if (prefix && !galleryNameStaysInFolder(prefix))
        return bdNamErr;
    CFStringRef extension = CopyExtensionFromCode(extensionCode);
    CFURLRef url = MakeImageUrl(folder, prefix, extension);
    CFRelease(extension);
    if (!url)
        return dupFNErr;  // every number is taken
    CFStringRef name = CFURLCopyLastPathComponent(url);
    CFRelease(url);
    const OSErr err = name ? CreateFile(folder, name, fileType, fileCreator, file) : OSErr(paramErr);
    if (name)
        CFRelease(name);
    return err;
}

CGallery::CGallery() = default;

CGallery::~CGallery() {
    if (folderName_)
        CFRelease(folderName_);
}

// Only forgets the folder; nothing on disk changes. The next automatic save makes a new one, since
// IsValidFolder refuses the zeroed reference.
void CGallery::ResetGallery() {
    counter = 1;
    folder_ = FSRef{};
    if (folderName_)
        CFRelease(folderName_);
    folderName_ = nullptr;
}

OSErr CGallery::GetHomeFolder(AliasHandle alias, FSRef* folder) {
    if (!folder)
        return paramErr;
    if (ValidAlias(alias, folder))
        return noErr;
    return FSFindFolder(kOnAppropriateDisk, kDesktopFolderType, kDontCreateFolder, folder);
}

OSErr CGallery::CreateGalleryFolder(const FSRef* parent) {
    if (!parent)
        return paramErr;
    CFStringRef name = CopyGalleryFolderName(CFAbsoluteTimeGetCurrent());
    if (folderName_)
        CFRelease(folderName_);
    // The name is replaced before the creation is tried. If that fails while an older folder is
    // kept, the names differ, the old folder counts as renamed, and the next automatic save tries
    // again.
    folderName_ = name;
    const CFIndex length = CFStringGetLength(name);
    std::vector<UniChar> units(size_t(length) + 1);
    CFStringGetCharacters(name, CFRangeMake(0, length), units.data());
    FSRef made;
    const OSErr err = FSCreateDirectoryUnicode(parent, UniCharCount(length), units.data(), kFSCatInfoNone, nullptr,
                                               &made, nullptr, nullptr);
    if (err == noErr)
        folder_ = made;
    return err;
}

OSErr CGallery::MakeGalleryFolder(AliasHandle alias) {
    FSRef home;
    const OSErr err = GetHomeFolder(alias, &home);
    return err != noErr ? err : CreateGalleryFolder(&home);
}

bool CGallery::IsValidFolder() const {
    return !isZeroRef(folder_) && FSGetCatalogInfo(&folder_, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr) == noErr;
}

// Only the direct parent counts: a folder moved one level deeper inside parent is no longer in it.
bool CGallery::IsInParentFolder(const FSRef* parent) const {
    FSRef actual;
    if (!parent || isZeroRef(folder_) ||
        FSGetCatalogInfo(&folder_, kFSCatInfoNone, nullptr, nullptr, nullptr, &actual) != noErr)
        return false;
    return FSCompareFSRefs(&actual, parent) == noErr;
}

bool CGallery::IsRenamedGalleryFolder() const {
    if (!folderName_ || isZeroRef(folder_))
        return false;
    CFStringRef now = GetFileName(&folder_);
    if (!now)
        return false;
    const bool renamed = CFStringCompare(now, folderName_, kCFCompareCaseInsensitive) != kCFCompareEqualTo;
    CFRelease(now);
    return renamed;
}

OSErr CGallery::GetNextSaveFile(unsigned char autoSave, AliasHandle homeAlias, unsigned char useCounter,
                                CFStringRef prefix, OSType extensionCode, OSType fileType, OSType fileCreator,
                                FSRef* file) {
    if (!file)
        return paramErr;
    // Built before the branch, as both routes use it: the dialog is given it and the gallery
    // folder gets a file of that name.
    CFStringRef name = copyFileName(prefix, useCounter != 0, counter, extensionCode);
    OSErr err = noErr;
    if (!autoSave) {
        SetThemeCursor(kThemeArrowCursor);
        err = PutFile(name, fileCreator, fileType, file);
    } else if (!galleryNameStaysInFolder(name)) {
        err = bdNamErr;  // nothing is made, not even the gallery folder
    } else {
        FSRef home;
        // The home folder is looked up on each automatic save, so an alias with a new target makes
        // the kept folder fail IsInParentFolder and a fresh one is made there.
        err = GetHomeFolder(homeAlias, &home);
        if (err == noErr && (!IsValidFolder() || !IsInParentFolder(&home) || IsRenamedGalleryFolder()))
            err = CreateGalleryFolder(&home);
        if (err == noErr)
            err = CreateFile(&folder_, name, fileType, fileCreator, file);
    }
    CFRelease(name);
    return err;
}
