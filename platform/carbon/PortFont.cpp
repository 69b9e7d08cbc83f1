// The current port's text font and the font-to-family mapping. The theme text boxes of font id 200 are
// drawn by the quartz stand-in, which keeps the face; this file turns the family ids into the faces of the
// font table.

#include "platform/carbon/Fonts.h"
#include "platform/quartz/QuartzStandIn.h"

#include <mutex>

namespace {

constexpr SInt16 kPortDefaultTextSize = 12;

struct PortText {
    FMFontFamily font = kCarbonStandInDefaultFontID;
    SInt16 size = kPortDefaultTextSize;
    StyleParameter face = normal;
};

std::mutex gPortTextMutex;
PortText gPortText;  // guarded by gPortTextMutex

// Gives the quartz stand-in the face the state names; called with gPortTextMutex held, so two setters on
// different threads cannot leave quartz with the older state.
void publishPortText(const PortText& t) {
    const CarbonStandInFont* f = CarbonStandInFindFont(UInt32(t.font));
    QuartzStandInSetCurrentPortFontFace(f ? f->face : nullptr, t.size, (t.face & bold) != 0, (t.face & italic) != 0);
}

template <typename Change>
void updatePortText(Change change) {
    std::lock_guard lock(gPortTextMutex);
    change(gPortText);
    publishPortText(gPortText);
}

} // namespace

extern "C" {

OSStatus FMGetFontFamilyInstanceFromFont(FMFont iFont, FMFontFamily* oFontFamily, FMFontStyle* oStyle) {
    const CarbonStandInFont* f = iFont <= 0x7FFF ? CarbonStandInFindFont(iFont) : nullptr;
    if (oFontFamily)
        *oFontFamily = f ? f->id : FMFontFamily(kInvalidFontFamily);
    if (oStyle)
        *oStyle = normal;
    return f ? OSStatus(noErr) : OSStatus(kFMInvalidFontErr);
}

void TextFont(SInt16 font) {
    updatePortText([font](PortText& t) {
        t.font = font > 0 && CarbonStandInFindFont(UInt32(font)) ? font : FMFontFamily(kCarbonStandInDefaultFontID);
    });
}

void TextSize(SInt16 size) {
    updatePortText([size](PortText& t) { t.size = size > 0 ? size : kPortDefaultTextSize; });
}

void TextFace(StyleParameter face) {
    updatePortText([face](PortText& t) { t.face = face; });
}

void CarbonStandInGetPortTextFont(FMFontFamily* font, SInt16* size, StyleParameter* face) {
    std::lock_guard lock(gPortTextMutex);
    if (font)
        *font = gPortText.font;
    if (size)
        *size = gPortText.size;
    if (face)
        *face = gPortText.face;
}

} // extern "C"
