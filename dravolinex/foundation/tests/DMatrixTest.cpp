/*
 * Checks the ownership rules that DMatrix, DVektor and IVektor share: storage exists only for
 * positive sizes, copies own separate storage, and a move leaves the source's data null. Create
 * reports 1 even when the size yields no storage, so callers have to look at data itself. Sizes
 * are kept as asked for, negative ones included.
 */
#include "dravolinex/foundation/DMatrix.h"

#include "dravolinex/foundation/DVektor.h"
#include "dravolinex/foundation/IVektor.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Gives each element a distinct value, 0.5 plus its index, so a misplaced element shows up;
// element 5 of a 2 x 3 matrix is 5.5.
void Fill(DMatrix& m) {
    for (std::size_t i = 0; i < m.ElementCount(); ++i)
        m.data[i] = 0.5 + static_cast<double>(i);
}

} // namespace

TEST(DMatrixTest, StorageExistsOnlyForPositiveSizes) {
    struct Case {
        int rows, columns;
        bool storage;
    };
    // The -1 x -1 case has a positive product, so a test of rows * columns alone would wrongly
    // allocate.
    for (const Case c : {Case{2, 3, true}, Case{1, 1, true}, Case{0, 3, false}, Case{3, 0, false}, Case{-1, -1, false},
                         Case{-2, 4, false}}) {
        DMatrix m(c.rows, c.columns);
        EXPECT_EQ(m.rows, c.rows);
        EXPECT_EQ(m.columns, c.columns);
        EXPECT_EQ(m.data != nullptr, c.storage) << c.rows << "x" << c.columns;
        EXPECT_EQ(m.Create(c.columns, c.rows), 1);
        EXPECT_EQ(m.data != nullptr, c.storage);
        EXPECT_EQ(m.rows, c.columns);
    }
}

TEST(DMatrixTest, InitIsADeepCopyAndCopiesAreIndependent) {
    DMatrix a(2, 3);
    Fill(a);
    // Starts with another size, so Init has to replace both the dimensions and the 49-element
    // storage.
    DMatrix b(7, 7);
    EXPECT_EQ(b.Init(&a), 0);
    ASSERT_EQ(b.rows, 2);
    ASSERT_EQ(b.columns, 3);
    ASSERT_NE(b.data, a.data);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b.data[i], a.data[i]);

    EXPECT_EQ(b.Init(&b), 0); // onto itself: unchanged
    EXPECT_EQ(b.data[5], 5.5);

    DMatrix empty;
    EXPECT_EQ(b.Init(&empty), 0);
    EXPECT_EQ(b.rows, 0);
    EXPECT_EQ(b.data, nullptr);

    DMatrix c(a);
    c.data[0] = -1;
    EXPECT_EQ(a.data[0], 0.5);
    DMatrix d = std::move(c);
    EXPECT_EQ(c.data, nullptr);
    EXPECT_EQ(d.data[0], -1);
    // Here d already owns storage taken over from c; the assignment must replace its contents
    // without sharing a's.
    d = a;
    EXPECT_EQ(d.data[0], 0.5);
    EXPECT_NE(d.data, a.data);
}

TEST(DMatrixTest, VectorsFollowTheSameRules) {
    DVektor v(3);
    ASSERT_NE(v.data, nullptr);
    EXPECT_EQ(v.Create(0), 1);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.Create(-4), 1);
    EXPECT_EQ(v.n, -4);
    EXPECT_EQ(v.data, nullptr);
    v.Create(2);
    v.data[1] = 3.0;
    DVektor w(v);
    EXPECT_EQ(w.data[1], 3.0);
    EXPECT_NE(w.data, v.data);

    IVektor labels(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(labels.data[i], 0);
    IVektor moved = std::move(labels);
    EXPECT_EQ(moved.n, 4);
    EXPECT_EQ(labels.data, nullptr);
    EXPECT_EQ(IVektor(0).data, nullptr);
}
