#pragma once

// The colour swatch view, and the pixel readout (position, red, green, blue and a swatch) built in a
// window item.

#include "platform/carbon/Controls.h"

OSStatus HIColorCreate(HIViewRef* outView);
// Nothing for a view of another class.
void HIColorSetColor(HIViewRef view, float red, float green, float blue, float alpha);

struct Pixel {
    UInt8 red, green, blue;
};

class CColorView {
public:
    // Built inside the window's item of that number.
    CColorView(WindowRef window, SInt32 itemNumber);
    virtual ~CColorView();
    CColorView(const CColorView&) = delete;
    CColorView& operator=(const CColorView&) = delete;

    void SetColorView(Point where, const Pixel* pixel);
    // Once until the next SetColorView.
    void ResetColorView();

private:
    ControlRef pane_ = nullptr;
    HIViewRef swatch_ = nullptr;
    ControlRef xText_ = nullptr, yText_ = nullptr, rText_ = nullptr, gText_ = nullptr, bText_ = nullptr;
    bool cleared_ = true;
};
