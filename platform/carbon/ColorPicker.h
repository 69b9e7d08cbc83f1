#pragma once

// The colour picker, named PickColor here: the application has its own GetColor (a wavelength's
// colour), and two overloads of one name would be a trap. App-modal; headless the modal responder
// answers it (kind "color-picker": the driver sets the colour with CarbonStandInAnswerColor and answers
// 1, or answers 0 to cancel); without a responder its window (the prompt, red, green and blue fields of
// 0..65535, Cancel and OK) waits for the user. Main thread.

#include "platform/carbon/Controls.h"
#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// true when the user confirmed: outColor holds the choice. false on cancel: outColor is left as it was.
CARBON_EXPORT Boolean PickColor(Point where, ConstStr255Param prompt, const RGBColor* inColor, RGBColor* outColor);

// ---- For the driver and tests ----
enum { kCarbonStandInColorSignature = 0x636f6c72 }; // 'colr'
enum {
    kCarbonStandInColorPromptID = 1,
    kCarbonStandInColorRedID = 2,
    kCarbonStandInColorGreenID = 3,
    kCarbonStandInColorBlueID = 4,
    kCarbonStandInColorCancelID = 5,
    kCarbonStandInColorOKID = 6
};
typedef struct CarbonStandInColorRequest CarbonStandInColorRequest;
// The colour the picker opened with, and the answer, for the request being answered.
CARBON_EXPORT RGBColor CarbonStandInColorRequestInput(const CarbonStandInColorRequest* request);
CARBON_EXPORT void CarbonStandInAnswerColor(CarbonStandInColorRequest* request, RGBColor color);

#ifdef __cplusplus
}
#endif
