#pragma once
// The listener of a graphics list: told which scale bar alone is selected and how long it is, or that no
// scale bar alone is (null graphic and texts). The texts are lent for the call. Main thread.

#include "capture/framework/interfaces/CGraphic.h"
#include "platform/corefoundation/CoreFoundation.h"

class CGraphicListCallbackIF {
public:
    virtual void SelectionChanged(CGraphicList* list, CGraphic* graphic, CFStringRef valueText,
                                  CFStringRef unitText) = 0;
    virtual ~CGraphicListCallbackIF() = default;
};
