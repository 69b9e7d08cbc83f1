#pragma once

// Progress callbacks, timing texts and parameter sets shared by the filter tests.

#include "dravolinex/filters/RauschfilterLM000.h"
#include "dravolinex/foundation/CTimeTable.h"

#include <string>
#include <vector>

namespace flt_test {

// Progress callbacks for the monitors: countUnits keeps the last count in gCount, recordCount every count in
// gCounts; both ask to cancel when the count reaches gCancelAt (-1: never). A test sets the ones it reads.
inline int gCount = 0;
inline int gCancelAt = -1;
inline std::vector<int> gCounts;
inline int countUnits(int count, int) {
    gCount = count;
    return count == gCancelAt ? 1 : 0;
}
inline int recordCount(int count, int) {
    gCounts.push_back(count);
    return count == gCancelAt ? 1 : 0;
}

// The texts of a timing table, in order.
inline std::vector<std::string> texts(const CTimeTable& t) {
    std::vector<std::string> v;
    for (int i = 0; i < t.count; ++i)
        v.emplace_back(t.texts[i]);
    return v;
}

// The low-pass blending filter's defaults with threshold T and its two low-passes' modes and radii.
inline std::vector<int> lm000Params(int T, int m1, int r1, int m2, int r2) {
    std::vector<int> p(40, 0);
    RauschfilterLM000().GetParameter(p.data(), nullptr);
    p[4] = m1, p[5] = r1, p[6] = m2, p[7] = r2, p[16] = T;
    return p;
}

} // namespace flt_test
