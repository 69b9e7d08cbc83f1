#pragma once
// Where captured images go: the gallery folder that automatic saving makes in its home folder, named after
// the moment it was made ("dd.mm.yyyy_hh.mm.ss"), and the numbered file names in it ("<prefix>00007.tif").
// The counter belongs to the owner, who advances it after each successful save. Names from the user (the
// prefix) must stay one path component: a prefix holding "/" makes no file (bdNamErr). Main thread.

#include "platform/carbon/Files.h"
#include "platform/corefoundation/CoreFoundation.h"

class CGallery {
public:
    CGallery();
    virtual ~CGallery();
    CGallery(const CGallery&) = delete;
    CGallery& operator=(const CGallery&) = delete;

    // Counter 1, no folder.
    void ResetGallery();

    // The alias's target when it resolves, else the user's Desktop folder (FSFindFolder's result).
    static OSErr GetHomeFolder(AliasHandle alias, FSRef* folder);
    // Makes the folder named after now in parent and keeps it; on failure the kept folder stays as it was
    // (the name is the new one either way).
    OSErr CreateGalleryFolder(const FSRef* parent);
    OSErr MakeGalleryFolder(AliasHandle alias);
    bool IsValidFolder() const;
    bool IsInParentFolder(const FSRef* parent) const;
    // True when the kept folder's name now differs from the name it was made with, ignoring case.
    bool IsRenamedGalleryFolder() const;

    // Names the next file (prefix, with useCounter the counter in five digits or more, ".", the extension
    // of extensionCode) and creates it: without autoSave through the Put File dialog, with it in the
    // gallery folder, made anew when the kept one is gone, out of the home folder or renamed. Answers the
    // file system's result (dupFNErr for a name that exists, bdNamErr for a prefix holding "/").
    OSErr GetNextSaveFile(unsigned char autoSave, AliasHandle homeAlias, unsigned char useCounter, CFStringRef prefix,
                          OSType extensionCode, OSType fileType, OSType fileCreator, FSRef* file);

    const FSRef& GetGalleryFolder() const { return folder_; }
    // The name the kept folder was made with (not retained; null while none).
    CFStringRef GetGalleryFolderName() const { return folderName_; }

    UInt32 counter = 1;  // the number of the next image

private:
    FSRef folder_{};  // all zero while none
    CFStringRef folderName_ = nullptr;
};

// The folder's name for a moment: day.month.year_hour.minute.second in the system's time zone, every field
// but the year in two digits, the seconds truncated (a new string).
CFStringRef CopyGalleryFolderName(CFAbsoluteTime at);
// The extension of a four-character code: its text lower-cased in the current locale and trimmed ('TIF '
// gives "tif"; a new string).
CFStringRef CopyExtensionFromCode(OSType code);
// prefix + number in five digits or more + "." + extension (a new string).
CFStringRef CopyNumberedFileName(CFStringRef prefix, UInt32 number, CFStringRef extension);

// The URL of the first numbered name (from 1) that no item of folder has, or null when all are taken or
// the names would not be one path component. The caller releases it.
CFURLRef MakeImageUrl(const FSRef* folder, CFStringRef prefix, CFStringRef extension);
// Creates the file of MakeImageUrl's name; dupFNErr (nothing made) when every number is taken, bdNamErr
// for a prefix holding "/".
OSErr GetNextSaveFile(const FSRef* folder, CFStringRef prefix, OSType extensionCode, OSType fileType,
                      OSType fileCreator, FSRef* file);
// The highest number MakeImageUrl tries (65535; tests shorten the search). 0 restores the default.
void SetImageNumberLimit(UInt32 limit);
