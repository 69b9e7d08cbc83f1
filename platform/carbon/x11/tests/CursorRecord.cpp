/*
 * Builds a zeroed cursor record, fills its first rows and hot spot, sets it.
 */
#include "CursorRecord.h"

#include "platform/carbon/Cursors.h"

void showCursorRecord(UInt16 firstData, UInt16 firstMask, SInt16 hotV, SInt16 hotH) {
    Cursor record{};
    record.data[0] = firstData;
    record.mask[0] = firstMask;
    record.hotSpot = Point{hotV, hotH};
    SetCursor(&record);
}
