#pragma once

// The font panel: shown or hidden, a selection (font id and size) and the target it reports to. Shown,
// it is a floating window (the table's families as radio buttons, a size field in whole points, Apply).
// A choice in the panel (Apply; headless also CarbonStandInFontPanelChoose, the driver's chooseFont) sends
// kEventClassFont/kEventFontSelection to the target with kEventParamATSUFontID and kEventParamATSUFontSize
// (16.16); hiding the panel sends kEventFontPanelClosed. Main thread.

#include "platform/carbon/ATSUnicode.h"
#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/MacWindows.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kEventFontPanelClosed = 1, kEventFontSelection = 2 };
enum {
    kEventParamATSUFontID = 0x61756964,   // 'auid' (typeATSUFontID)
    kEventParamATSUFontSize = 0x6175737a, // 'ausz' (typeATSUSize)
    typeFixed = 0x66697864,               // 'fixd'
    typeATSUFontID = 0x6d61676e,          // typeUInt32
    typeATSUSize = 0x66697864             // typeFixed
};
enum { kFontSelectionATSUIType = 0x6173746c, kFontSelectionQDType = 0x7173746c }; // 'astl' 'qstl'
enum { fontPanelShowErr = -8880, fontPanelSelectionStyleErr = -8881 };

CARBON_EXPORT OSStatus FPShowHideFontPanel(void);
CARBON_EXPORT Boolean FPIsFontPanelVisible(void);
// ATSUI styles only (others: fontPanelSelectionStyleErr): the first style's font and size become the
// panel's selection; iFPEventTarget (NULL: none) receives the panel's events from now on. No styles:
// the selection is cleared.
CARBON_EXPORT OSStatus SetFontInfoForSelection(OSType iStyleType, UInt32 iNumStyles, void* iStyles,
                                               EventTargetRef iFPEventTarget);

// ---- For the driver and tests ----
// The user picks a font and size in the visible panel (fontPanelShowErr when hidden, kATSUInvalidFontErr
// for an id not in the table): the selection changes and the event goes to the target, whose answer is
// returned (noErr without a target).
CARBON_EXPORT OSStatus CarbonStandInFontPanelChoose(ATSUFontID font, Fixed size);
CARBON_EXPORT Boolean CarbonStandInFontPanelSelection(ATSUFontID* outFont, Fixed* outSize);
CARBON_EXPORT EventTargetRef CarbonStandInFontPanelTarget(void);
enum { kCarbonStandInFontPanelSignature = 0x666e7470 }; // 'fntp'
enum { kCarbonStandInFontPanelListID = 1, kCarbonStandInFontPanelSizeID = 2, kCarbonStandInFontPanelApplyID = 3 };
// The panel's window while it is shown, else NULL.
CARBON_EXPORT WindowRef CarbonStandInFontPanelWindow(void);
// Hidden, no selection and no target, without events (between tests).
CARBON_EXPORT void CarbonStandInResetFontPanel(void);

#ifdef __cplusplus
}
#endif
