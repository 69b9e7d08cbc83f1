#pragma once

// A slider control (always 0..10000) mapped linearly or logarithmically onto [minimum, maximum]; values
// read back snap to 0, 0.5, 1, 2, ... 9 times their decade's power of ten when that close.

#include "platform/carbon/Controls.h"

class CSlider {
public:
    CSlider() = default;
    virtual ~CSlider();
    CSlider(const CSlider&) = delete;
    CSlider& operator=(const CSlider&) = delete;

    // action (live tracking) may be null; reference becomes the control's reference with an action.
    void ConstructSlider(ControlRef control, ControlActionProcPtr action, SInt32 reference, bool logarithmic);
    // The caller passes minimum < maximum, both above 0 when logarithmic.
    void SetupSlider(float minimum, float maximum, float value);
    void SetValue(float value);
    // 0 when no control is attached.
    float GetValue() const;

private:
    bool logarithmic_ = false;
    ControlRef control_ = nullptr;
    float minimum_ = 0;
    float maximum_ = 10000;
    ControlActionUPP action_ = nullptr;
};
