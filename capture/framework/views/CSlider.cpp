/*
 * Maps a float range onto an integer control and back, passing through log10 when logarithmic.
 * SetupSlider stores the bounds already in the chosen scale, so SetValue and GetValue share one
 * linear formula. ConstructSlider has to come first, because it sets the flag that SetupSlider
 * reads.
 */
#include "capture/framework/views/CSlider.h"

#include <cmath>

namespace {

constexpr SInt32 kSliderRange = 10000;
constexpr float kValueArray[11] = {0, 0.5f, 1, 2, 3, 4, 5, 6, 7, 8, 9};

} // namespace

CSlider::~CSlider() {
    if (action_)
        DisposeControlActionUPP(action_);
}

void CSlider::ConstructSlider(ControlRef control, ControlActionProcPtr action, SInt32 reference, bool logarithmic) {
    logarithmic_ = logarithmic;
    control_ = control;
    if (!control)
        return;
    SetControl32BitMinimum(control, 0);
    SetControl32BitMaximum(control, kSliderRange);
    // A repeated call disposes of the previous callback wrapper before making a new one, so the
    // object owns at most one at a time.
    if (action_) {
        DisposeControlActionUPP(action_);
        action_ = nullptr;
        SetControlAction(control, nullptr);
        SetControlReference(control, 0);
    }
    if (action) {
        action_ = NewControlActionUPP(action);
        SetControlAction(control, action_);
        SetControlReference(control, reference);
    }
}

void CSlider::SetupSlider(float minimum, float maximum, float value) {
    minimum_ = logarithmic_ ? std::log10(minimum) : minimum;
    maximum_ = logarithmic_ ? std::log10(maximum) : maximum;
    SetValue(value);
}

void CSlider::SetValue(float value) {
    if (!control_)
        return;
    float v = logarithmic_ ? std::log10(value) : value;
    // Logarithmic from 1 to 100, the bounds are 0 and 2, so the value 10 gives (1 - 0) * 10000 / 2
    // = 5000.
    float position = (v - minimum_) * float(kSliderRange) / (maximum_ - minimum_);
    // A range of zero width, a non-positive value on a logarithmic scale or a bound that is not a
    // number gives no position to convert: the slider rests at its lower end.
    if (!std::isfinite(position))
        position = 0;
    if (position < 0)
        position = 0;
    if (position > float(kSliderRange))
        position = float(kSliderRange);
    SetControl32BitValue(control_, SInt32(position));
}

float CSlider::GetValue() const {
    if (!control_)
        return 0;
    float v = minimum_ + float(GetControl32BitValue(control_)) * (maximum_ - minimum_) / float(kSliderRange);
    if (logarithmic_)
        v = std::pow(10.0f, v);
    // Zero has no logarithm, so it leaves before the decade is worked out.
    if (v == 0 || !std::isfinite(v))
        return v;
    // 29.8 has e = 1 and m = 2.98, within 0.03 of 3, and reads as 30. Below 1 the scale stays 1,
    // so 0.51 reads as 0.5.
    int e = int(std::log10(std::fabs(v)));
    if (e < 0)
        e = 0;
    float scale = std::pow(10.0f, float(e));
    float m = v / scale;
    for (float step : kValueArray)
        if (std::fabs(m - step) < 0.03f)
            return step * scale;
    return m * scale;
}
