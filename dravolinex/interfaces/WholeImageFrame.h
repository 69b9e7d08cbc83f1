#pragma once

// Private to the processing interface: the start and end lines of its whole-image operations.

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/interfaces/InterfaceMembers.h"

#include <cstdio>

namespace dlx::ifc {

// "Start" and "Ende" lines with the first image's rows and columns around the work, the step table emptied first
// (the algorithm table is left alone); the busy flag is set in between and cleared on every way out. Returns
// the work's result.
template <class F> int WholeImageFrame(CTimeTable* steps, bool& busy, const CI2Matrix* first, F&& work) {
    steps->Reset();
    char text[CTimeTable::kTextLength];
    std::snprintf(text, sizeof text, "Start : %d %d %d %d", first->rows, first->columns, 0, 0);
    steps->AddEintrag(0, text);
    FlagScope scope(busy);
    const int result = work();
    std::snprintf(text, sizeof text, "Ende : %d %d %d %d", first->rows, first->columns, 0, 0);
    steps->AddEintrag(1, text);
    return result;
}

} // namespace dlx::ifc
