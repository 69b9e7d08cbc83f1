#pragma once

// Multilingual text engine stand-in, the subset the application uses: a text view (HITextView) whose
// text object holds UTF-16 text with bold and italic runs and a selection. Files load as RTF when
// they start with "{\rtf" (read by our own reader: the text with its bold and italic, the rest of the
// formatting dropped; paragraph and line breaks become CR) and otherwise as UTF-8, else Mac Roman,
// text. The view wraps the lines at its width (at spaces; a longer word between characters), draws
// them in the small system font from its top line, and has a scroll bar of its own at its right edge
// (a click above or below the thumb scrolls a page less a line, the thumb drags, the wheel scrolls
// three lines a notch). A click in the text puts the insertion point there, a drag selects, a double
// click selects a word. Offsets count UTF-16 units. Main thread.

#include "platform/carbon/Controls.h"
#include "platform/corefoundation/CoreFoundation.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueTXNObject* TXNObject;
typedef UInt32 TXNOffset;
typedef OSType TXNDataType;
typedef UInt32 TXNFrameOptions;

enum { kTXNStartOffset = 0, kTXNUseCurrentSelection = 0xFFFFFFFFu, kTXNEndOffset = 0x7FFFFFFFu };
enum {
    kTXNTextData = 0x54455854,       // 'TEXT': Mac Roman bytes
    kTXNUnicodeTextData = 0x75747874 // 'utxt': UTF-16 in the machine's order
};
enum { kTXNReadOnlyMask = 1u << 5, kTXNAlwaysWrapAtViewEdgeMask = 1u << 11, kTXNMonostyledTextMask = 1u << 17 };
// A file or buffer that cannot be read: not found (fnfErr), not RTF though it says so, or RTF that
// breaks its own rules (kCarbonStandInRTFMalformedErr); the text is left as it was.
enum { kCarbonStandInRTFMalformedErr = -22090, kTXNInvalidTXNObjectErr = -22002 };
// The text view's line height, and the width of its scroll bar (the text is inset 4 points on the left and
// right of the rest, 2 at the top and bottom).
enum { kCarbonStandInTextViewLineHeight = 14, kCarbonStandInTextViewScrollBarWidth = 15 };

// A text view (not embedded); its text object lives as long as the view.
CARBON_EXPORT OSStatus HITextViewCreate(const HIRect* inBoundsRect, OptionBits inOptions,
                                        TXNFrameOptions inTXNFrameOptions, HIViewRef* outTextView);
// NULL for a view that is not a text view.
CARBON_EXPORT TXNObject HITextViewGetTXNObject(HIViewRef inTextView);

// Replaces the range (kTXNUseCurrentSelection: the selection) with the file's text; the selection
// goes to the end of the inserted text.
CARBON_EXPORT OSStatus TXNSetDataFromCFURLRef(TXNObject iTXNObject, CFURLRef iURL, TXNOffset iStartOffset,
                                              TXNOffset iEndOffset);
// The same with bytes of kTXNTextData or kTXNUnicodeTextData (other types: paramErr).
CARBON_EXPORT OSStatus TXNSetData(TXNObject iTXNObject, TXNDataType iDataType, const void* iDataPtr,
                                  ByteCount iDataSize, TXNOffset iStartOffset, TXNOffset iEndOffset);
// The range as a new handle of UTF-16 units (the caller disposes of it).
CARBON_EXPORT OSStatus TXNGetData(TXNObject iTXNObject, TXNOffset iStartOffset, TXNOffset iEndOffset,
                                  Handle* oDataHandle);
// In bytes (two a unit).
CARBON_EXPORT ByteCount TXNDataSize(TXNObject iTXNObject);
CARBON_EXPORT void TXNGetSelection(TXNObject iTXNObject, TXNOffset* oStartOffset, TXNOffset* oEndOffset);
// Offsets past the end (kTXNEndOffset) mean the end; start and end are put in order.
CARBON_EXPORT OSStatus TXNSetSelection(TXNObject iTXNObject, TXNOffset iStartOffset, TXNOffset iEndOffset);
CARBON_EXPORT void TXNSelectAll(TXNObject iTXNObject);
// Scrolls so the selection's start (showEnd: its end) is on a shown line.
CARBON_EXPORT void TXNShowSelection(TXNObject iTXNObject, Boolean iShowEnd);
// Deletes the selection.
CARBON_EXPORT OSStatus TXNClear(TXNObject iTXNObject);

// For tests: the first shown line (0-based, of the wrapped lines), and how many lines the text wraps to
// at the view's width.
CARBON_EXPORT UInt32 CarbonStandInTextViewTopLine(HIViewRef inTextView);
CARBON_EXPORT UInt32 CarbonStandInTextViewLineCount(HIViewRef inTextView);
// Reads RTF bytes to plain text (its bold and italic dropped) (a new string in *outText, NULL until it succeeds):
// paramErr for bytes that do not start with "{\rtf", kCarbonStandInRTFMalformedErr for a group left open, a closing
// brace too many, groups nested deeper than 256, or \bin past the end.
CARBON_EXPORT OSStatus CarbonStandInReadRTF(const void* bytes, size_t size, CFStringRef* outText);

#ifdef __cplusplus
}
#endif
