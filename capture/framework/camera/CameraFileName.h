#pragma once
// The names of the per-camera files. Model names and serial numbers come from cameras and catalogue
// files, so every file name is made by one sanitiser and always stays a single component inside the
// preferences folder. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/MacTypes.h"
#include "platform/corefoundation/CoreFoundation.h"

namespace camerafile {

// Longest base name kept (characters; all are ASCII after sanitising), leaving room for the extension.
constexpr CFIndex kMaxBaseName = 200;

// A new string: ASCII letters, digits, space, "-", "_" and "." stay, every other character (also "/" and
// NUL) becomes "_"; a longer name is cut to kMaxBaseName with "_" and a 16-digit digest of the whole name
// at its end. Null for null, an empty result, "." and "..".
CAPTURE_EXPORT CFStringRef CreateSafeBaseName(CFStringRef base);
// A new string: the safe base name, ".", the extension "kPrefsFileExtension"; null when the base is refused.
CAPTURE_EXPORT CFStringRef CreateFileName(CFStringRef base);
// The application's preferences folder name "kPrefsFolderName" (new string).
CAPTURE_EXPORT CFStringRef CopyFolderName();
// A new string of the parts joined by "_" (null parts count as empty).
CAPTURE_EXPORT CFStringRef CreateJoined(CFStringRef a, CFStringRef b, CFStringRef c = nullptr);

// A copy of the string, or an empty one for null: names the files and blocks are keyed by.
inline CFStringRef CopyOrEmpty(CFStringRef s) {
    return s ? CFStringCreateCopy(kCFAllocatorDefault, s) : CFSTR("");
}

// Every per-camera file: type 'pref', creator 'ZQAM'.
constexpr OSType kFileType = 0x70726566;     // 'pref'
constexpr OSType kFileCreator = 0x5A51414D;  // 'ZQAM'

}  // namespace camerafile
