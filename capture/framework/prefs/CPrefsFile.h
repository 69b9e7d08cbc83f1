#pragma once
// The file layer under every preferences file: the application's folder inside the user's preferences
// folder, reading a property-list file into a dictionary and writing one back, existence and
// modification time, deletion. Main thread.
//
// Reading refuses what it cannot trust: a file that does not parse, breaks the reader's size or depth
// limits, holds a DTD or an entity, or whose top level is not a dictionary gives no dictionary (noErr,
// null out), so callers treat it as missing. Writing never leaves a half-written file: the bytes go to
// a temporary file in the same folder, which is renamed over the old one only when complete.

#include <string>

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/Files.h"
#include "platform/corefoundation/CoreFoundation.h"

class CAPTURE_EXPORT CPrefsFile {
public:
    virtual ~CPrefsFile() = default;

    // The URL of fileName in the application folder folderName (its first 255 UTF-16 units) of the
    // user's preferences folder. A missing folder: fnfErr unless create, then it is made. bdNamErr for
    // a name that is not a single path component.
    static OSStatus GetSaveFileURL(CFStringRef folderName, CFStringRef fileName, Boolean create, CFURLRef* out);
    static OSStatus GetSaveFileURL(const FSRef* folder, CFStringRef fileName, CFURLRef* out);

    // *out is a new dictionary for the caller or null. fnfErr for a missing file or folder (the
    // application folder is not created), paramErr for null arguments.
    OSStatus ReadDictionary(const FSRef* file, CFDictionaryRef* out);
    OSStatus ReadDictionary(const FSRef* folder, CFStringRef fileName, CFDictionaryRef* out);
    OSStatus ReadDictionary(CFStringRef folderName, CFStringRef fileName, CFDictionaryRef* out);

    // Replaces the file's whole contents, then stamps type and creator. A failed write gives its error
    // (dskFulErr for a full disk, wrPermErr for a folder that cannot be written) and leaves the old file
    // as it was. The folder-name form creates the application folder when missing.
    OSStatus WriteDictionary(const FSRef* file, OSType type, OSType creator, CFDictionaryRef dict);
    OSStatus WriteDictionary(const FSRef* folder, CFStringRef fileName, OSType type, OSType creator,
                             CFDictionaryRef dict);
    OSStatus WriteDictionary(CFStringRef folderName, CFStringRef fileName, OSType type, OSType creator,
                             CFDictionaryRef dict);

    // True when the file is there; *modified (may be null) gets its last content change as absolute time.
    bool FileExists(CFStringRef folderName, CFStringRef fileName, CFAbsoluteTime* modified);
    OSStatus Delete(CFStringRef folderName, CFStringRef fileName);

    // Tests: the next write fails with this errno after half of its bytes (0: no failure).
    static void InjectWriteFailure(int errnoValue);

protected:
    // Path-level forms the others share.
    static OSStatus ReadPath(const std::string& path, CFDictionaryRef* out);
    static OSStatus WritePath(const std::string& path, OSType type, OSType creator, CFDictionaryRef dict);
    static OSStatus AppFolderPath(CFStringRef folderName, bool create, std::string* out);
    static OSStatus FilePath(CFStringRef folderName, CFStringRef fileName, bool create, std::string* out);
};
