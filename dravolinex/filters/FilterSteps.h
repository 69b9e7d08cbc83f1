#pragma once

#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"

namespace dlx {

// The step report that the filter objects share: at the start of a run the attached monitor counts in units of
// 100 pixels, and every named step of the run adds one time-table entry "<text> : a b 0 0 " (ids from 0 in
// each run) and one unit of progress. Monitor and table are borrowed and may be null.
class DLX_API FilterSteps {
public:
    static constexpr int kPixelsPerStep = 100;
    static constexpr int kLabelLength = CTimeTable::kTextLength;

    // Starts a run: the monitor's unit becomes 100 pixels, the entry ids restart at 0 and, for the filters that
    // own their table, the table is emptied.
    void Begin(AblaufUeberwachung* monitor, CTimeTable* table, bool resetTable = false) noexcept;

    // Adds "<text> : a b 0 0 " under the next id when a table is attached; the id advances either way.
    void Entry(const char* text, int a, int b) noexcept;
    // One unit of progress; throws the monitor's id when its progress function cancels.
    void Progress();
    // A named step: the entry, then the progress unit (so a cancelled step is still in the table).
    void Step(const char* text, int a, int b);

    // "<text> a b " into out (kLabelLength bytes), the inner label of the steps that carry two values of their
    // own in the text. Returns out.
    static char* Label(char* out, const char* text, int a, int b) noexcept;

    int NextId() const noexcept { return nextId_; }
    AblaufUeberwachung* Monitor() const noexcept { return monitor_; }
    CTimeTable* Table() const noexcept { return table_; }

private:
    AblaufUeberwachung* monitor_ = nullptr;
    CTimeTable* table_ = nullptr;
    int nextId_ = 0;
};

} // namespace dlx
