#pragma once

// Pascal-string, number and time texts, handle copies, localized texts and error messages. Every
// function returning a CFString returns a new one that the caller releases. Main thread.

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/carbon/MacMemory.h"
#include "platform/carbon/MacTypes.h"
#include "platform/corefoundation/CoreFoundation.h"

// The application's own error codes (shown through ErrorString_System).
enum {
    kMaxMovieSize_Error = 3000,
    kNoSettingsFile_Error = 3001,
    kNoCameraSettings_Error = 3002,
    kNoCameraBalance_Error = 3003
};

// Appends source to destination; the sum is cut at 255 bytes, so nothing is written past the 256-byte string.
CAPTURE_EXPORT void pstrcat(StringPtr destination, ConstStr255Param source);
// StringToNum: an optional sign and decimal digits.
CAPTURE_EXPORT SInt32 String2Num(ConstStr255Param text);
// The decimal text with "0"s after any sign until it has digitCount digits; longer numbers are not cut.
CAPTURE_EXPORT CFStringRef PrefixString(SInt32 number, SInt32 digitCount);
// The value printed with the printf-style format (one floating conversion) and the suffix (or none),
// white space trimmed at both ends.
CAPTURE_EXPORT CFStringRef FloatToCFString(float value, const char* format, CFStringRef suffix = nullptr);
// "hh:mm:ss" and, with the flag, ":mmm"; hours of 100 and more keep all their digits.
CAPTURE_EXPORT void BuildTimeString(SInt16 hours, SInt16 minutes, SInt16 seconds, SInt16 milliseconds, Str255 out,
                                    Boolean withMilliseconds);
// name + "." + extension.
CAPTURE_EXPORT CFStringRef MakeFileName(CFStringRef name, CFStringRef extension);
// A new handle with the source's bytes (NULL for NULL or when memory runs out); the source's lock state
// is as before.
CAPTURE_EXPORT Handle DupHandle(Handle source);

// The key's text in the application bundle's default strings table; the key itself when missing.
CAPTURE_EXPORT CFStringRef MyCFCopyLocalizedString(CFStringRef key);
// The key's text in the named strings table of the application bundle; the key itself when missing.
CAPTURE_EXPORT CFStringRef GetStringFromBundle(CFStringRef key, CFStringRef table);
// The localized message of an operating system or application error code.
CAPTURE_EXPORT CFStringRef ErrorString_System(SInt32 code);
// The exposure text of a time in milliseconds: above 1000 ms in seconds ("1.50 sec"), else "1000 ms".
CAPTURE_EXPORT CFStringRef ExposureString(float milliseconds);
