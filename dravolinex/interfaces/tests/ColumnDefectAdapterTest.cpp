// The column defect adapter over a defect list.

#include "dravolinex/interfaces/adapters/CQSF_Interface.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Three column runs go into a defect list as parallel arrays, and one adapter counts them and
// reads them back through a window given as first column, first row, width and height.
TEST(CQSF_Interface, ColumnDefectsRoundTripThroughTheArrays) {
    CQSF_Interface a;
    int x = 0, y = 0, z = 0;
    EXPECT_EQ(a.GetVersion(x, y, z), 1);
    EXPECT_EQ((std::vector<int>{x, y, z}), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(a.GetLastError(), 1);

    unsigned short columns[3] = {4, 9, 30}, firstRows[3] = {2, 0, 5}, lengths[3] = {10, 3, 1};
    CBlemishPixel2 list(10000);
    EXPECT_EQ(a.SetColumnBlemish(3, columns, firstRows, lengths, &list), 3);
    EXPECT_EQ(a.GetColumnBlemishCount(0, 0, 64, 64, &list), 3);
    EXPECT_EQ(a.GetColumnBlemishCount(0, 0, 10, 64, &list), 2); // column 30 outside
    unsigned short c[3] = {}, f[3] = {}, n[3] = {};
    ASSERT_EQ(a.GetColumnBlemish(0, 0, 64, 64, &list, 3, c, f, n), 3);
    std::vector<int> got, want;
    for (int k = 0; k < 3; ++k) {
        got.insert(got.end(), {c[k], f[k], n[k]});
        want.insert(want.end(), {columns[k], firstRows[k], lengths[k]});
    }
    EXPECT_EQ(got, want);
    // A window clips the runs; the count limits the copy.
    ASSERT_EQ(a.GetColumnBlemish(0, 4, 64, 4, &list, 1, c, f, n), 1);
    // Column 4 covers rows 2 to 11. The window covers rows 4 to 7, so the run comes back as first
    // row 4, length 4. Column 30 also reaches into the window, but the count of 1 stops the copy.
    EXPECT_EQ((std::vector<int>{c[0], f[0], n[0]}), (std::vector<int>{4, 4, 4}));

    // A missing list gives -1, which no count can be.
    EXPECT_EQ(a.GetColumnBlemishCount(0, 0, 64, 64, nullptr), -1);
    EXPECT_EQ(a.GetColumnBlemish(0, 0, 64, 64, nullptr, 3, c, f, n), -1);
    EXPECT_EQ(a.SetColumnBlemish(3, columns, firstRows, lengths, nullptr), -1);
}

} // namespace
