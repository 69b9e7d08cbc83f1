#pragma once

// The text view's RTF reader: the text of an RTF document and its bold and italic.

#include "platform/carbon/MacTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace carbon {

// noErr with the text in *out (paragraphs and line breaks as CR, tabs as TAB); paramErr when the
// bytes do not start with "{\rtf"; kCarbonStandInRTFMalformedErr for broken structure. *out is
// changed only on success.
OSStatus readRtf(const uint8_t* data, size_t size, std::u16string* out);
// The same with each unit's style in *styles (text::kBold, text::kItalic; as long as *out): \b, \i,
// their \b0 and \i0, \plain, each in force to the end of its group.
OSStatus readRtf(const uint8_t* data, size_t size, std::u16string* out, std::vector<uint8_t>* styles);

} // namespace carbon
