#pragma once

// Font Manager stand-in over one font table {id, family name, full name}: 3 Geneva (the default, the
// small interface face), 4 Monaco, 20 Times (full name "Times Roman"), 21 Helvetica, 22 Courier. The
// renderer maps them to installed faces; ATSUI (ATSUnicode.h) and the font panel (FontPanel.h) use the
// same ids.

#include "platform/carbon/FixMath.h"
#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef SInt16 FMFontFamily;
typedef SInt16 FMFontSize;
enum { kInvalidFontFamily = -1 };
enum { kCarbonStandInDefaultFontID = 3 };

// The family's id by its name (Mac Roman, any case); a family the table lacks answers the default id.
CARBON_EXPORT FMFontFamily FMGetFontFamilyFromName(ConstStr255Param iName);
CARBON_EXPORT void GetFNum(ConstStr255Param name, SInt16* familyID);
// The family's name as a Pascal string; an unknown id: kFMInvalidFontFamilyErr and an empty name.
CARBON_EXPORT OSStatus FMGetFontFamilyName(FMFontFamily iFontFamily, Str255 oName);
enum { kFMInvalidFontFamilyErr = -985 };

// Fonts: each family of the table has one font, its plain face, whose identifier is the family's id.
typedef UInt32 FMFont;
typedef SInt16 FMFontStyle;
typedef SInt16 StyleParameter;
enum { kFMInvalidFontErr = -986 };
enum { systemFont = 0, applFont = 1 };  // family ids QuickDraw reads as the default family
enum { normal = 0, bold = 1, italic = 2 };
// The family and style of a font; an unknown font: kFMInvalidFontErr, kInvalidFontFamily and normal.
// Either out pointer may be NULL.
CARBON_EXPORT OSStatus FMGetFontFamilyInstanceFromFont(FMFont iFont, FMFontFamily* oFontFamily, FMFontStyle* oStyle);

// The current port's text font (QuickDraw's calls): one state for every port, set on the main thread,
// that the theme text boxes of font id 200 (kThemeCurrentPortFont) draw in. TextFont takes a family
// of the table (0, 1 and unknown ids: the default family), TextSize a size in points (0 or less: 12),
// TextFace the style bits (bold and italic are drawn, the others ignored). At first: Geneva, 12, normal.
CARBON_EXPORT void TextFont(SInt16 font);
CARBON_EXPORT void TextSize(SInt16 size);
CARBON_EXPORT void TextFace(StyleParameter face);
// What the port's text font is now (family id, size, style); any pointer may be NULL.
CARBON_EXPORT void CarbonStandInGetPortTextFont(FMFontFamily* font, SInt16* size, StyleParameter* face);

// ---- For the renderer and tests ----
typedef struct CarbonStandInFont {
    FMFontFamily id;
    const char* family;
    const char* fullName;
    const char* face; // the face drawn for it when none of its own names is installed
} CarbonStandInFont;
CARBON_EXPORT ItemCount CarbonStandInFontCount(void);
// NULL past the end.
CARBON_EXPORT const CarbonStandInFont* CarbonStandInFontAt(ItemCount index);
CARBON_EXPORT const CarbonStandInFont* CarbonStandInFindFont(UInt32 id);
// The installed families that draw the family, best first (its own name, then faces of the same
// metrics or look), NULL-terminated; NULL for an id not in the table. The renderer takes the first one
// fontconfig has, else the table's face.
CARBON_EXPORT const char* const* CarbonStandInFontCandidates(UInt32 id);
// The family the renderer draws the table's font in (UTF-8; "" for an id not in the table).
CARBON_EXPORT const char* CarbonStandInFontInstalledFamily(UInt32 id);

#ifdef __cplusplus
}
#endif
