/*
 * Wraps File Manager and Alias Manager calls for creating and stamping files, reading their names,
 * paths and dates, and resolving aliases. The functions share no state, and null arguments are
 * turned away before the system is called. File creation goes through the same stamping routine
 * that is offered on its own.
 */
#include "capture/framework/util/FilesAliases.h"

#include <cstring>
#include <vector>

namespace {

OSErr readFinderInfo(const FSRef* file, FSCatalogInfo* info) {
    return FSGetCatalogInfo(file, kFSCatInfoFinderInfo, info, nullptr, nullptr, nullptr);
}

} // namespace

void SetFileInfo(const FSRef* file, OSType fileType, OSType creator) {
    if (!file)
        return;
    FSCatalogInfo info{};
    if (readFinderInfo(file, &info) != noErr)
        return;
    // The Finder info is copied out whole and back whole, so the Finder flags and icon position
    // survive; only type and creator change. When both already match, nothing is written.
    FileInfo finder;
    std::memcpy(&finder, info.finderInfo, sizeof finder);
    if (finder.fileType == fileType && finder.fileCreator == creator)
        return;
    finder.fileType = fileType;
    finder.fileCreator = creator;
    std::memcpy(info.finderInfo, &finder, sizeof finder);
    FSSetCatalogInfo(file, kFSCatInfoFinderInfo, &info);
}

OSErr CreateFile(const FSRef* folder, CFStringRef name, OSType fileType, OSType creator, FSRef* file) {
    if (!folder || !name || !file)
        return paramErr;
    const CFIndex length = CFStringGetLength(name);
    // The extra unit keeps the buffer from being empty for an empty name; the count passed on
    // leaves it out.
    std::vector<UniChar> units(size_t(length) + 1);
    CFStringGetCharacters(name, CFRangeMake(0, length), units.data());
    FSRef made;
    const OSErr err = FSCreateFileUnicode(folder, UniCharCount(length), units.data(), kFSCatInfoNone, nullptr, &made,
                                          nullptr);
    if (err != noErr)
        return err;
    // Stamping reports no result, so the outcome here depends on the creation alone.
    SetFileInfo(&made, fileType, creator);
    *file = made;
    return noErr;
}

CFStringRef GetPathName(const FSRef* file) {
    if (!file)
        return nullptr;
    // The whole path: display texts cut it themselves.
    for (UInt32 size = 1024; size <= (1u << 20); size *= 4) {
        // The buffer grows from 1024 bytes by fours up to 1048576, six tries at most. Only
        // paramErr leads to the next size; another error ends the search with null. The caller
        // owns the returned string and releases it.
        std::vector<UInt8> path(size);
        const OSStatus err = FSRefMakePath(file, path.data(), size);
        if (err == noErr)
            return CFStringCreateWithCString(nullptr, reinterpret_cast<const char*>(path.data()),
                                             kCFStringEncodingUTF8);
        if (err != paramErr)
            return nullptr;
    }
    return nullptr;
}

// The string is a new one that the caller releases; null stands for a null file or a failed
// lookup.
CFStringRef GetFileName(const FSRef* file) {
    if (!file)
        return nullptr;
    HFSUniStr255 name{};
    if (FSGetCatalogInfo(file, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) != noErr)
        return nullptr;
    return CFStringCreateWithCharacters(nullptr, name.unicode, name.length);
}

UTCDateTime GetTimeStamp(const FSRef* file) {
    // A null file or a failed lookup answers this zeroed date, so callers get no separate error.
    UTCDateTime stamp{};
    FSCatalogInfo info{};
    if (file && FSGetCatalogInfo(file, kFSCatInfoContentMod, &info, nullptr, nullptr, nullptr) == noErr)
        stamp = info.contentModDate;
    return stamp;
}

OSErr GetDefaultFolder(FSRef* folder) {
    if (!folder)
        return paramErr;
    // A missing desktop folder is reported as an error rather than created.
    return FSFindFolder(kOnAppropriateDisk, kDesktopFolderType, kDontCreateFolder, folder);
}

bool ValidAlias(AliasHandle alias, FSRef* target) {
    if (!alias)
        return false;
    // Resolving into a local keeps target unchanged on failure; a null target merely tests the
    // alias.
    FSRef found;
    Boolean changed = false;
    if (FSResolveAlias(nullptr, alias, &found, &changed) != noErr)
        return false;
    if (target)
        *target = found;
    return true;
}
