/* The dialogs' public headers compile as C, and a C caller reaches them. */
#include "platform/carbon/AEDataModel.h"
#include "platform/carbon/ATSUnicode.h"
#include "platform/carbon/ColorPicker.h"
#include "platform/carbon/Cursors.h"
#include "platform/carbon/Dialogs.h"
#include "platform/carbon/FixMath.h"
#include "platform/carbon/FontPanel.h"
#include "platform/carbon/Fonts.h"
#include "platform/carbon/Navigation.h"

int carbon_c_caller_reads_defaults(void) {
    /* A Pascal string: the leading octal 6 is the length of the name that follows. */
    static const unsigned char geneva[] = "\006Geneva";
    AlertStdCFStringAlertParamRec p;
    NavDialogCreationOptions o;
    ByteCount length = 0;
    if (GetStandardAlertDefaultParams(&p, kStdCFStringAlertVersionOne) != noErr ||
        p.defaultButton != kAlertStdAlertOKButton || NavGetDefaultDialogCreationOptions(&o) != noErr ||
        o.modality != kWindowModalityAppModal)
        return 0;
    /* A null buffer of size 0 asks just for the length of the name. */
    if (ATSUFindFontName(20, kFontFullName, kFontMacintoshPlatform, kFontNoScriptCode, kFontNoLanguageCode, 0, NULL,
                         &length, NULL) != noErr)
        return 0;
    /* Packs both results into one int, so a family number of 3 and a length of 12 would give 312;
       a failure above returns 0. */
    return FMGetFontFamilyFromName(geneva) * 100 + Fix2Long(Long2Fix((SInt32)length));
}
