#pragma once

// ATSUI stand-in: styles holding attributes by tag (font id and size are the ones used) and font names
// from the font table of Fonts.h. Each font has family (code 1) and full (code 4) names, first as a
// Unicode record (UTF-16 in the machine's order), then as a Macintosh Roman one.

#include "platform/carbon/Fonts.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 ATSUFontID;
typedef UInt32 ATSUAttributeTag;
typedef void* ATSUAttributeValuePtr;
typedef const void* ConstATSUAttributeValuePtr;
typedef Fixed ATSUTextMeasurement;
typedef struct OpaqueATSUStyle* ATSUStyle;
typedef UInt32 FontNameCode;
typedef UInt32 FontPlatformCode;
typedef UInt32 FontScriptCode;
typedef UInt32 FontLanguageCode;

enum { kATSUFontTag = 261, kATSUSizeTag = 262, kATSUColorTag = 263 };
enum { kFontCopyrightName = 0, kFontFamilyName = 1, kFontStyleName = 2, kFontUniqueName = 3, kFontFullName = 4 };
enum { kFontUnicodePlatform = 0, kFontMacintoshPlatform = 1 };
enum { kFontRomanScript = 0 };
enum { kFontEnglishLanguage = 0 };
// Match any platform, script or language.
#define kFontNoPlatformCode ((FontPlatformCode)0xFFFFFFFFu)
#define kFontNoScriptCode ((FontScriptCode)0xFFFFFFFFu)
#define kFontNoLanguageCode ((FontLanguageCode)0xFFFFFFFFu)
enum { kATSUInvalidFontID = 0 };
enum {
    kATSUInvalidStyleErr = -8791,
    kATSUInvalidAttributeTagErr = -8792,
    kATSUInvalidAttributeSizeErr = -8793,
    kATSUInvalidAttributeValueErr = -8794,
    kATSUInvalidFontErr = -8796,
    kATSUNotSetErr = -8775,
    kATSUNoFontNameErr = -8809
};

CARBON_EXPORT OSStatus ATSUCreateStyle(ATSUStyle* oStyle);
CARBON_EXPORT OSStatus ATSUDisposeStyle(ATSUStyle iStyle);
// Font ids must be in the table (kATSUInvalidFontErr), sizes positive; each value's size must be its
// type's (kATSUInvalidAttributeSizeErr). Nothing is set when one attribute is refused.
CARBON_EXPORT OSStatus ATSUSetAttributes(ATSUStyle iStyle, ItemCount iAttributeCount, const ATSUAttributeTag iTag[],
                                         const ByteCount iValueSize[], const ATSUAttributeValuePtr iValue[]);
// An attribute not set: kATSUNotSetErr with the default (font 3, size 12 points).
CARBON_EXPORT OSStatus ATSUGetAttribute(ATSUStyle iStyle, ATSUAttributeTag iTag, ByteCount iExpectedValueSize,
                                        ATSUAttributeValuePtr oValue, ByteCount* oActualValueSize);
// The first name record of the font that matches the code, platform, script and language (the No codes
// match any). Copies at most iMaximumNameLength bytes (oName may be NULL to ask the length) and answers
// the whole length. An id not in the table: kATSUInvalidFontErr; no such record: kATSUNoFontNameErr.
CARBON_EXPORT OSStatus ATSUFindFontName(ATSUFontID iFontID, FontNameCode iFontNameCode,
                                        FontPlatformCode iFontNamePlatform, FontScriptCode iFontNameScript,
                                        FontLanguageCode iFontNameLanguage, ByteCount iMaximumNameLength, Ptr oName,
                                        ByteCount* oActualNameLength, ItemCount* oFontNameIndex);
// The font whose name record matches exactly (the bytes in the record's encoding); none: kATSUInvalidFontErr
// and kATSUInvalidFontID.
CARBON_EXPORT OSStatus ATSUFindFontFromName(const void* iName, ByteCount iNameLength, FontNameCode iFontNameCode,
                                            FontPlatformCode iFontNamePlatform, FontScriptCode iFontNameScript,
                                            FontLanguageCode iFontNameLanguage, ATSUFontID* oFontID);

#ifdef __cplusplus
}
#endif
