#pragma once

#include "dravolinex/foundation/Export.h"

#include <string>

// Field reader of the defect list text loaders. Finds the first separator (the callers pass a tab) in line; with
// k its position + 1 (0 when there is none), line becomes the text from k on, at most remaining - k characters,
// remaining goes down by k, and the decimal integer at the start of the new line (after white space) goes into
// value; without one value stays unchanged. Out-of-range numbers saturate. Returns 1.
DLX_API int GetNextInteger(std::string& line, int& remaining, const std::string& separator, int& value);
