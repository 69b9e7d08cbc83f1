/*
 * Passes the named steps of a filter run to a borrowed time table and progress monitor; Begin must
 * come first, since it sets both pointers and restarts the ids.
 */
#include "dravolinex/filters/FilterSteps.h"

#include <cstdio>

namespace dlx {

void FilterSteps::Begin(AblaufUeberwachung* monitor, CTimeTable* table, bool resetTable) noexcept {
    monitor_ = monitor;
    table_ = table;
    nextId_ = 0;
    SetPixelsPerUnit(monitor_, kPixelsPerStep);
    if (resetTable && table_)
        table_->Reset();
}

void FilterSteps::Entry(const char* text, int a, int b) noexcept {
    if (table_)
        table_->AddMilestone(nextId_, text, a, b, 0, 0);
    ++nextId_;
}

void FilterSteps::Progress() {
    ReportPixels(monitor_, kPixelsPerStep);
}

void FilterSteps::Step(const char* text, int a, int b) {
    Entry(text, a, b);
    Progress();
}

char* FilterSteps::Label(char* out, const char* text, int a, int b) noexcept {
    // Longer labels are cut so that the terminating zero still fits.
    std::snprintf(out, kLabelLength, "%s %d %d ", text ? text : "", a, b);
    return out;
}

} // namespace dlx
