#pragma once

// The text view's RTF reader: the plain text of an RTF document.

#include "platform/carbon/MacTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace carbon {

// noErr with the text in *out (paragraphs and line breaks as CR, tabs as TAB); paramErr when the
// bytes do not start with "{\rtf"; kCarbonStandInRTFMalformedErr for broken structure. *out is
// changed only on success.
OSStatus readRtf(const uint8_t* data, size_t size, std::u16string* out);

} // namespace carbon
