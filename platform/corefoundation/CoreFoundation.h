#pragma once

// CoreFoundation stand-in: the object basics (reference counts, type ids, strings, numbers,
// UUIDs, a small dictionary) and the run loop with sources, timers and sockets over a native
// descriptor. Absolute time runs on the process's simulated clock (simbus), so a test's clock
// scale speeds up every timer. Every function may be called from any thread unless it says so.

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(CF_BUILD)
#define CF_EXPORT __attribute__((visibility("default")))
#else
#define CF_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef unsigned long CFOptionFlags;
typedef double CFTimeInterval;
typedef double CFAbsoluteTime;

typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef struct __CFString* CFMutableStringRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFUUID* CFUUIDRef;
typedef const struct __CFData* CFDataRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
typedef struct __CFRunLoopTimer* CFRunLoopTimerRef;
typedef struct __CFSocket* CFSocketRef;

// Allocators are accepted and ignored: everything comes from the C++ heap.
#define kCFAllocatorDefault ((CFAllocatorRef)0)

// ---- Objects ----
CF_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
CF_EXPORT void CFRelease(CFTypeRef cf);
CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
CF_EXPORT Boolean CFEqual(CFTypeRef a, CFTypeRef b);
CF_EXPORT CFHashCode CFHash(CFTypeRef cf);

// ---- Ranges ----
typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;
static inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
    CFRange r = {location, length};
    return r;
}
enum { kCFNotFound = -1 };
typedef CFIndex CFComparisonResult;
enum { kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1 };

// ---- Strings (UTF-16 held: lengths, ranges and indices count UTF-16 units) ----
typedef UInt32 CFStringEncoding;
typedef UInt16 UniChar;
typedef const unsigned char* ConstStringPtr; // a Pascal string: length byte, then the bytes
#define kCFStringEncodingMacRoman ((CFStringEncoding)0)
#define kCFStringEncodingASCII ((CFStringEncoding)0x0600)
#define kCFStringEncodingUTF8 ((CFStringEncoding)0x08000100)
#define kCFStringEncodingUTF16 ((CFStringEncoding)0x0100)

typedef CFOptionFlags CFStringCompareFlags;
enum {
    kCFCompareCaseInsensitive = 1,
    kCFCompareBackwards = 4,
    kCFCompareAnchored = 8,
    kCFCompareNonliteral = 16,
    kCFCompareLocalized = 32,
    kCFCompareNumerically = 64
};

CF_EXPORT CFTypeID CFStringGetTypeID(void);
// NULL when the bytes are not valid in the encoding (UTF-8, Mac Roman or ASCII).
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                              CFStringEncoding encoding, Boolean isExternalRepresentation);
CF_EXPORT CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex numChars);
CF_EXPORT CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStringPtr pStr,
                                                     CFStringEncoding encoding);
// printf conversions plus %@ (a CF object's text: a string as it is, a number or boolean as its value).
CF_EXPORT CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                               CFStringRef format, ...);
CF_EXPORT CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                                           CFStringRef format, va_list arguments);
CF_EXPORT CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef s);
// NULL when the range is not inside the string.
CF_EXPORT CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef s, CFRange range);
CF_EXPORT CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
CF_EXPORT CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength, CFStringRef s);

CF_EXPORT CFIndex CFStringGetLength(CFStringRef s);
CF_EXPORT UniChar CFStringGetCharacterAtIndex(CFStringRef s, CFIndex idx);
// Nothing is copied when the range is not inside the string.
CF_EXPORT void CFStringGetCharacters(CFStringRef s, CFRange range, UniChar* buffer);
// Copies the text with its terminating zero; false when the buffer is too small or the text
// cannot be given in the encoding.
CF_EXPORT Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
// The UTF-8 (or ASCII, when the text is ASCII) bytes of an immutable string; NULL for mutable strings.
CF_EXPORT const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding encoding);
// Converts the range; characters the encoding lacks become lossByte, or stop the conversion when it is 0.
// Answers the number of characters converted and, in usedBufLen, the bytes (buffer may be NULL to measure).
CF_EXPORT CFIndex CFStringGetBytes(CFStringRef s, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                                   Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                                   CFIndex* usedBufLen);
CF_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

CF_EXPORT void CFStringAppend(CFMutableStringRef s, CFStringRef appended);
CF_EXPORT void CFStringAppendCString(CFMutableStringRef s, const char* cStr, CFStringEncoding encoding);
CF_EXPORT void CFStringAppendCharacters(CFMutableStringRef s, const UniChar* chars, CFIndex numChars);
CF_EXPORT void CFStringAppendPascalString(CFMutableStringRef s, ConstStringPtr pStr, CFStringEncoding encoding);
CF_EXPORT void CFStringAppendFormat(CFMutableStringRef s, CFDictionaryRef formatOptions, CFStringRef format, ...);
CF_EXPORT void CFStringInsert(CFMutableStringRef s, CFIndex idx, CFStringRef inserted);
CF_EXPORT void CFStringDelete(CFMutableStringRef s, CFRange range);
CF_EXPORT void CFStringReplace(CFMutableStringRef s, CFRange range, CFStringRef replacement);
CF_EXPORT void CFStringReplaceAll(CFMutableStringRef s, CFStringRef replacement);
// Replaces every match inside range; answers the number replaced.
CF_EXPORT CFIndex CFStringFindAndReplace(CFMutableStringRef s, CFStringRef find, CFStringRef replace, CFRange range,
                                         CFStringCompareFlags options);
// Removes white space (spaces, tabs, line ends) at both ends.
CF_EXPORT void CFStringTrimWhitespace(CFMutableStringRef s);
// ASCII letters only.
CF_EXPORT void CFStringLowercase(CFMutableStringRef s, const void* locale);
CF_EXPORT void CFStringUppercase(CFMutableStringRef s, const void* locale);

// A range of kCFNotFound location and 0 length when absent.
CF_EXPORT CFRange CFStringFind(CFStringRef s, CFStringRef find, CFStringCompareFlags options);
CF_EXPORT Boolean CFStringFindWithOptions(CFStringRef s, CFStringRef find, CFRange rangeToSearch,
                                          CFStringCompareFlags options, CFRange* result);
CF_EXPORT Boolean CFStringHasPrefix(CFStringRef s, CFStringRef prefix);
CF_EXPORT Boolean CFStringHasSuffix(CFStringRef s, CFStringRef suffix);
// By UTF-16 units (case-insensitive folds ASCII letters).
CF_EXPORT CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);
// Reading stops at the first character that cannot continue the number; 0 when there is none.
CF_EXPORT double CFStringGetDoubleValue(CFStringRef s);
CF_EXPORT SInt32 CFStringGetIntValue(CFStringRef s);

// A string that lives as long as the process, the same object for the same text.
CF_EXPORT CFStringRef __CFStringMakeConstantString(const char* cStr);
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")

// The character a Mac Roman byte stands for.
CF_EXPORT UniChar CFStandInMacRomanCharacter(UInt8 byte);

// ---- Numbers ----
typedef CFIndex CFNumberType;
enum {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14
};
CF_EXPORT CFTypeID CFNumberGetTypeID(void);
CF_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* valuePtr);
CF_EXPORT CFNumberType CFNumberGetType(CFNumberRef number);
CF_EXPORT Boolean CFNumberIsFloatType(CFNumberRef number);
// Stores the value converted to `type`; false when the conversion lost information
// (out of range, or a fraction dropped).
CF_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);

// ---- UUIDs ----
typedef struct {
    UInt8 byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7;
    UInt8 byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15;
} CFUUIDBytes;
CF_EXPORT CFTypeID CFUUIDGetTypeID(void);
// The process-lifetime UUID of these bytes (the same object every time).
CF_EXPORT CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef alloc, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3,
                                                   UInt8 b4, UInt8 b5, UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9,
                                                   UInt8 b10, UInt8 b11, UInt8 b12, UInt8 b13, UInt8 b14, UInt8 b15);
CF_EXPORT CFUUIDRef CFUUIDCreateWithBytes(CFAllocatorRef alloc, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4,
                                          UInt8 b5, UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10, UInt8 b11,
                                          UInt8 b12, UInt8 b13, UInt8 b14, UInt8 b15);
CF_EXPORT CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef alloc, CFUUIDBytes bytes);
CF_EXPORT CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);

// ---- Dictionaries (keys compared with CFEqual; keys and values retained) ----
typedef struct {
    CFIndex version;
} CFDictionaryKeyCallBacks;
typedef struct {
    CFIndex version;
} CFDictionaryValueCallBacks;
CF_EXPORT extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
CF_EXPORT extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
CF_EXPORT CFTypeID CFDictionaryGetTypeID(void);
CF_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                           const CFDictionaryKeyCallBacks* keyCallBacks,
                                                           const CFDictionaryValueCallBacks* valueCallBacks);
CF_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value);
CF_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key);
CF_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef dict);
CF_EXPORT void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key);

// ---- Booleans (their own type, never a number) ----
typedef const struct __CFBoolean* CFBooleanRef;
CF_EXPORT extern const CFBooleanRef kCFBooleanTrue;
CF_EXPORT extern const CFBooleanRef kCFBooleanFalse;
CF_EXPORT CFTypeID CFBooleanGetTypeID(void);
CF_EXPORT Boolean CFBooleanGetValue(CFBooleanRef boolean);

// ---- Data ----
typedef struct __CFData* CFMutableDataRef;
CF_EXPORT CFTypeID CFDataGetTypeID(void);
CF_EXPORT CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
CF_EXPORT CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);
CF_EXPORT CFIndex CFDataGetLength(CFDataRef data);
CF_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef data);
CF_EXPORT UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data);
// Nothing is copied when the range is not inside the data.
CF_EXPORT void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer);
CF_EXPORT void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length);
CF_EXPORT void CFDataSetLength(CFMutableDataRef data, CFIndex length);

// ---- Arrays (values retained) ----
typedef const struct __CFArray* CFArrayRef;
typedef struct __CFArray* CFMutableArrayRef;
typedef struct {
    CFIndex version;
} CFArrayCallBacks;
CF_EXPORT extern const CFArrayCallBacks kCFTypeArrayCallBacks;
CF_EXPORT CFTypeID CFArrayGetTypeID(void);
CF_EXPORT CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex numValues,
                                   const CFArrayCallBacks* callBacks);
CF_EXPORT CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                 const CFArrayCallBacks* callBacks);
CF_EXPORT CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity, CFArrayRef array);
CF_EXPORT CFIndex CFArrayGetCount(CFArrayRef array);
// NULL outside the array.
CF_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx);
CF_EXPORT void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
CF_EXPORT void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex idx, const void* value);
CF_EXPORT void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex idx, const void* value);
CF_EXPORT void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex idx);
CF_EXPORT void CFArrayRemoveAllValues(CFMutableArrayRef array);
CF_EXPORT Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void* value);
typedef CFComparisonResult (*CFComparatorFunction)(const void* val1, const void* val2, void* context);
// Sorts the values in range by the comparator (a stable sort: equal values keep their order); a range
// outside the array does nothing. The comparator runs without the array's lock.
CF_EXPORT void CFArraySortValues(CFMutableArrayRef array, CFRange range, CFComparatorFunction comparator,
                                 void* context);

// ---- More of dictionaries (kept in insertion order) ----
CF_EXPORT CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values,
                                             CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                             const CFDictionaryValueCallBacks* valueCallBacks);
CF_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity,
                                                               CFDictionaryRef dict);
CF_EXPORT Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void* key);
CF_EXPORT Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value);
// keys and values may be NULL; each has room for CFDictionaryGetCount entries.
CF_EXPORT void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values);
CF_EXPORT void CFDictionaryAddValue(CFMutableDictionaryRef dict, const void* key, const void* value);
CF_EXPORT void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict);

// A new string describing the object (a string's text, a number's or boolean's value).
CF_EXPORT CFStringRef CFCopyDescription(CFTypeRef cf);

// ---- Dates (seconds since 2001-01-01 00:00:00 UTC) ----
typedef const struct __CFDate* CFDateRef;
CF_EXPORT CFTypeID CFDateGetTypeID(void);
CF_EXPORT CFDateRef CFDateCreate(CFAllocatorRef alloc, CFAbsoluteTime at);
CF_EXPORT CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);

// ---- Calendar dates and date texts (the C locale's English forms; the system time zone follows TZ) ----
typedef const struct __CFTimeZone* CFTimeZoneRef;
typedef const struct __CFLocale* CFLocaleRef;
typedef struct __CFDateFormatter* CFDateFormatterRef;
typedef struct {
    SInt32 year;
    SInt8 month;
    SInt8 day;
    SInt8 hour;
    SInt8 minute;
    double second;
} CFGregorianDate;
typedef CFIndex CFDateFormatterStyle;
enum {
    kCFDateFormatterNoStyle = 0,
    kCFDateFormatterShortStyle = 1,  // 12/17/26, 6:40 PM
    kCFDateFormatterMediumStyle = 2, // Dec 17, 2026, 6:40:05 PM
    kCFDateFormatterLongStyle = 3,   // December 17, 2026, 6:40:05 PM CET
    kCFDateFormatterFullStyle = 4    // Thursday, December 17, 2026, 6:40:05 PM CET
};
CF_EXPORT CFTypeID CFTimeZoneGetTypeID(void);
// The zone of TZ (or the system's setting) as it is when the zone is asked for.
CF_EXPORT CFTimeZoneRef CFTimeZoneCopySystem(void);
CF_EXPORT CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef tz, CFAbsoluteTime at);
// tz NULL: GMT.
CF_EXPORT CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef tz);
CF_EXPORT CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate, CFTimeZoneRef tz);
CF_EXPORT CFTypeID CFLocaleGetTypeID(void);
CF_EXPORT CFLocaleRef CFLocaleCopyCurrent(void);
CF_EXPORT CFTypeID CFDateFormatterGetTypeID(void);
CF_EXPORT CFDateFormatterRef CFDateFormatterCreate(CFAllocatorRef alloc, CFLocaleRef locale,
                                                   CFDateFormatterStyle dateStyle, CFDateFormatterStyle timeStyle);
// The date text, a comma and a space, then the time text, in the system time zone.
CF_EXPORT CFStringRef CFDateFormatterCreateStringWithAbsoluteTime(CFAllocatorRef alloc, CFDateFormatterRef formatter,
                                                                  CFAbsoluteTime at);
CF_EXPORT CFStringRef CFDateFormatterCreateStringWithDate(CFAllocatorRef alloc, CFDateFormatterRef formatter,
                                                          CFDateRef date);

// ---- XML property lists ----
typedef CFTypeRef CFPropertyListRef;
typedef CFOptionFlags CFPropertyListMutabilityOptions;
enum {
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2
};
enum {
    kCFPropertyListReadCorruptError = 3840,        // not a property list, or a kind the reader does not know
    kCFPropertyListReadUnknownVersionError = 3841, // a DTD, an entity or a processing the reader refuses
    kCFPropertyListReadStreamError = 3842,         // over the size or depth limit
    kCFPropertyListWriteStreamError = 3851         // a value that has no property-list form
};
// Dictionaries and arrays read are always mutable (the option is accepted and not told apart).
// NULL on bad input, with a new description in *errorString when asked for.
CF_EXPORT CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef alloc, CFDataRef xmlData,
                                                            CFOptionFlags mutabilityOption, CFStringRef* errorString);
// The XML form; NULL when something inside has no property-list form (keys not strings, control characters, a
// value nested deeper than the depth limit).
CF_EXPORT CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef alloc, CFPropertyListRef propertyList);

// Reads from bytes; expectedType 0 takes any top level, otherwise a top level of another type is refused
// (kCFPropertyListReadCorruptError). *errorCode is 0 on success. The reader loads no DTD and no entity,
// never touches the network and refuses input over the limits.
CF_EXPORT CFPropertyListRef CFStandInPropertyListCreateFromBytes(const UInt8* bytes, CFIndex length,
                                                                 CFTypeID expectedType, CFIndex* errorCode);
// Writes the XML form to a file descriptor in blocks as it is made (large data never held twice);
// 0 on success, kCFPropertyListWriteStreamError or an errno value otherwise.
CF_EXPORT CFIndex CFStandInPropertyListWriteToFileDescriptor(CFPropertyListRef propertyList, int fd);
// The reader's limits (defaults 64 MiB and 512 levels); answers the previous ones. For tests.
CF_EXPORT void CFStandInSetPropertyListLimits(CFIndex maxBytes, CFIndex maxDepth, CFIndex* oldMaxBytes,
                                              CFIndex* oldMaxDepth);

// ---- URLs (file URLs over POSIX paths) ----
typedef const struct __CFURL* CFURLRef;
typedef CFIndex CFURLPathStyle;
enum { kCFURLPOSIXPathStyle = 0 };
enum {
    kCFURLUnknownError = -10,
    kCFURLResourceNotFoundError = -12,
    kCFURLResourceAccessViolationError = -13,
    kCFURLImproperArgumentsError = -15
};
CF_EXPORT CFTypeID CFURLGetTypeID(void);
// A relative path is taken from the current directory; NULL for an empty path.
CF_EXPORT CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath, CFURLPathStyle style,
                                                 Boolean isDirectory);
CF_EXPORT CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer, CFIndex bufLen,
                                                           Boolean isDirectory);
// The path with its terminating zero; false when it does not fit.
CF_EXPORT Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                                   CFIndex maxBufLen);
CF_EXPORT CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);
// "file://" and the path, percent-escaped where needed.
CF_EXPORT CFStringRef CFURLGetString(CFURLRef url);
CF_EXPORT Boolean CFURLHasDirectoryPath(CFURLRef url);
CF_EXPORT CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
CF_EXPORT CFStringRef CFURLCopyPathExtension(CFURLRef url);
CF_EXPORT CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef alloc, CFURLRef url);
// NULL when the component is empty or holds "/" or NUL, or is "." or "..": the result stays inside the folder.
CF_EXPORT CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef alloc, CFURLRef url,
                                                         CFStringRef pathComponent, Boolean isDirectory);
CF_EXPORT CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef alloc, CFURLRef url);
// Reads the whole file; *errorCode 0 or one of the codes above. Properties are not offered (NULL).
CF_EXPORT Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef alloc, CFURLRef url, CFDataRef* resourceData,
                                                           CFDictionaryRef* properties, CFArrayRef desiredProperties,
                                                           SInt32* errorCode);
// Replaces the file's whole contents through a temporary file in the same folder renamed over it, so a failed
// write leaves the old file; false with the code (kCFURLUnknownError, or kCFURLResourceAccessViolationError
// when the folder cannot be written) when it fails.
CF_EXPORT Boolean CFURLWriteDataAndPropertiesToResource(CFURLRef url, CFDataRef data, CFDictionaryRef properties,
                                                        SInt32* errorCode);

// ---- Bundles ----
typedef struct __CFBundle* CFBundleRef;
// A bundle's root holds Info.plist and the folder Resources (localized tables in Resources/<lang>.lproj).
CF_EXPORT CFTypeID CFBundleGetTypeID(void);
// The program's own bundle: the folder of the executable, or its parent when that holds Info.plist (the
// Contents/MacOS layout). Not retained for the caller.
CF_EXPORT CFBundleRef CFBundleGetMainBundle(void);
// A registered bundle or the main bundle whose Info.plist names the identifier; not retained for the caller.
CF_EXPORT CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);
CF_EXPORT CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
CF_EXPORT CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CF_EXPORT CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
CF_EXPORT CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CF_EXPORT CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
// name plus "." plus type (type may be NULL when name has it), in Resources/subDirName, then in the
// localized folder.
CF_EXPORT CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                           CFStringRef subDirName);
// Every item of Resources/subDirName ending in "." plus type (every item for NULL), sorted by name.
CF_EXPORT CFArrayRef CFBundleCopyResourceURLsOfType(CFBundleRef bundle, CFStringRef resourceType,
                                                    CFStringRef subDirName);
// The text of key in the table (NULL: "Localizable"), read from <table>.strings; when missing, value if it is
// not empty, else the key itself.
CF_EXPORT CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value,
                                                  CFStringRef tableName);
#define CFCopyLocalizedString(key, comment) CFBundleCopyLocalizedString(CFBundleGetMainBundle(), (key), (key), NULL)
#define CFCopyLocalizedStringFromTable(key, tbl, comment)                                                       \
    CFBundleCopyLocalizedString(CFBundleGetMainBundle(), (key), (key), (tbl))
// Registers (or, with a NULL root, forgets) the bundle of an identifier rooted at a folder; for tests and for
// programs that keep their resources apart. A new registration replaces the old one.
CF_EXPORT void CFStandInSetBundleRoot(CFStringRef bundleID, const char* rootPath);
// Parses the text of a .strings table (UTF-8, or UTF-16 with a byte-order mark): "key" = "value"; lines with
// comments. NULL on malformed text.
CF_EXPORT CFDictionaryRef CFStandInCreateStringsTable(const UInt8* bytes, CFIndex length);

// ---- Time ----
// Seconds since 2001-01-01 UTC on simbus's calendar: the real date when the clock started plus the
// simulated time since (so it follows the clock's scale and manual advances; tests may pin the start
// with simbus_time_pin_calendar_start_us).
CF_EXPORT CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

// ---- Run loop ----
// Modes are accepted and not told apart: every source and timer of a loop runs in every mode.
CF_EXPORT extern const CFStringRef kCFRunLoopDefaultMode;
CF_EXPORT extern const CFStringRef kCFRunLoopCommonModes;

enum { kCFRunLoopRunFinished = 1, kCFRunLoopRunStopped = 2, kCFRunLoopRunTimedOut = 3, kCFRunLoopRunHandledSource = 4 };
typedef SInt32 CFRunLoopRunResult;

CF_EXPORT CFTypeID CFRunLoopGetTypeID(void);
// The calling thread's run loop, made on first use (not retained for the caller). The thread
// holds one reference until it ends; another thread that keeps the loop retains it.
CF_EXPORT CFRunLoopRef CFRunLoopGetCurrent(void);
// The loop of the process's main thread (the thread whose id is the process id), from any thread; it
// lives as long as the process. Not retained for the caller.
CF_EXPORT CFRunLoopRef CFRunLoopGetMain(void);
// Runs the calling thread's loop until CFRunLoopStop, or until it has no source and no timer.
// Only the thread that owns the loop may run it.
CF_EXPORT void CFRunLoopRun(void);
CF_EXPORT CFRunLoopRunResult CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds,
                                                Boolean returnAfterSourceHandled);
// Makes a running loop return from its current run; from its own callbacks or any thread.
CF_EXPORT void CFRunLoopStop(CFRunLoopRef rl);
CF_EXPORT void CFRunLoopWakeUp(CFRunLoopRef rl);
CF_EXPORT Boolean CFRunLoopIsWaiting(CFRunLoopRef rl);

typedef struct {
    CFIndex version; // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
    Boolean (*equal)(const void* info1, const void* info2);
    CFHashCode (*hash)(const void* info);
    void (*schedule)(void* info, CFRunLoopRef rl, CFStringRef mode);
    void (*cancel)(void* info, CFRunLoopRef rl, CFStringRef mode);
    void (*perform)(void* info);
} CFRunLoopSourceContext;

CF_EXPORT CFTypeID CFRunLoopSourceGetTypeID(void);
CF_EXPORT CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef alloc, CFIndex order,
                                                   CFRunLoopSourceContext* context);
// Marks the source ready; its perform runs on the loop's thread after CFRunLoopWakeUp.
CF_EXPORT void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
CF_EXPORT void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
CF_EXPORT Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);
CF_EXPORT void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
CF_EXPORT void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);
CF_EXPORT Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);

typedef struct {
    CFIndex version; // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
} CFRunLoopTimerContext;
typedef void (*CFRunLoopTimerCallBack)(CFRunLoopTimerRef timer, void* info);

CF_EXPORT CFTypeID CFRunLoopTimerGetTypeID(void);
// interval 0: one-shot (invalidated after it fired); a fire date at or above 1e300 never comes. Due
// timers fire earliest date first, each at most once a pass of the loop, and never again while their
// own callback still runs (in a run nested inside it).
CF_EXPORT CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef alloc, CFAbsoluteTime fireDate, CFTimeInterval interval,
                                                 CFOptionFlags flags, CFIndex order, CFRunLoopTimerCallBack callout,
                                                 CFRunLoopTimerContext* context);
CF_EXPORT CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer);
CF_EXPORT void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate);
CF_EXPORT CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer);
CF_EXPORT Boolean CFRunLoopTimerDoesRepeat(CFRunLoopTimerRef timer);
CF_EXPORT void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);
CF_EXPORT Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer);
CF_EXPORT void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef mode);
CF_EXPORT void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef mode);
CF_EXPORT Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef mode);

// ---- Sockets over a native descriptor (read callbacks only) ----
typedef int CFSocketNativeHandle;
typedef CFOptionFlags CFSocketCallBackType;
enum {
    kCFSocketNoCallBack = 0,
    kCFSocketReadCallBack = 1,
    kCFSocketAcceptCallBack = 2,
    kCFSocketDataCallBack = 3,
    kCFSocketConnectCallBack = 4,
    kCFSocketWriteCallBack = 8
};
enum { kCFSocketAutomaticallyReenableReadCallBack = 1, kCFSocketCloseOnInvalidate = 128 };
typedef struct {
    CFIndex version; // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
} CFSocketContext;
typedef void (*CFSocketCallBack)(CFSocketRef s, CFSocketCallBackType type, CFDataRef address, const void* data,
                                 void* info);

CF_EXPORT CFTypeID CFSocketGetTypeID(void);
// Read callbacks come on the loop's thread while the descriptor is readable; the callback reads.
// Flags start as automatic re-enable plus close-on-invalidate (the descriptor is closed when the
// socket is invalidated or freed); clear kCFSocketCloseOnInvalidate to keep it open.
CF_EXPORT CFSocketRef CFSocketCreateWithNative(CFAllocatorRef alloc, CFSocketNativeHandle sock,
                                               CFOptionFlags callBackTypes, CFSocketCallBack callout,
                                               const CFSocketContext* context);
CF_EXPORT CFSocketNativeHandle CFSocketGetNative(CFSocketRef s);
CF_EXPORT CFOptionFlags CFSocketGetSocketFlags(CFSocketRef s);
CF_EXPORT void CFSocketSetSocketFlags(CFSocketRef s, CFOptionFlags flags);
CF_EXPORT void CFSocketEnableCallBacks(CFSocketRef s, CFOptionFlags callBackTypes);
CF_EXPORT void CFSocketDisableCallBacks(CFSocketRef s, CFOptionFlags callBackTypes);
CF_EXPORT void CFSocketInvalidate(CFSocketRef s);
CF_EXPORT Boolean CFSocketIsValid(CFSocketRef s);
CF_EXPORT CFRunLoopSourceRef CFSocketCreateRunLoopSource(CFAllocatorRef alloc, CFSocketRef s, CFIndex order);

// ---- For tests and other stand-ins ----
// Objects alive that a caller owns (constant strings and UUIDs and run loops are not counted). Tests check that it
// returns to where it started.
CF_EXPORT long CFStandInLiveObjectCount(void);

#ifdef __cplusplus
}
#endif
