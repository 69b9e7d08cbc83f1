#pragma once

// The image views' zoom steps: 15 factors from 1/8 to 8, index 7 being 100 %.

#include "platform/carbon/Menus.h"
#include "platform/corefoundation/CoreFoundation.h"

#include <cstdint>

constexpr int kZoomCount = 15;
extern const float kZoomArray[kZoomCount];

// The first index whose factor lies within 0.00001 of factor; -1 when none.
int GetZoomIndex(float factor);
// The next larger table factor; factor itself at or above 8.
float GetZoomInFactor(float factor);
// The next smaller table factor; factor itself at or below 1/8.
float GetZoomOutFactor(float factor);
// The table factor of index 0..14; 1/8 for any other index.
float GetIndexedZoomFactor(int16_t index);
// factor * 100 as "%7.1f" and " %" (the field's leading spaces kept); the caller releases it.
CFStringRef BuildZoomString(float factor);
// Inserts the 15 zoom texts in table order: item k is index k - 1.
void BuildZoomMenu(MenuRef menu);
