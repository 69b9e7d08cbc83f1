/*
 * Checks who owns the pixel buffer of each plane type through creation, wrapping, moving, failure
 * and destruction. A buffer the plane allocated is released on re-creation, clearing or
 * destruction, while a borrowed one is left to the caller. The dlx owners put scope-bound release
 * around the plain planes, so a thrown integer frees them too. Return codes differ between types:
 * the integer planes give 0 for a successful Create and 1 for a refused one, while CF4Matrix gives
 * 1 in both cases and its data pointer tells them apart.
 */
#include "dravolinex/foundation/CI2Matrix.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

TEST(CI2MatrixTest, FreshPlaneIsEmptyAndClearKeepsItSo) {
    CI2Matrix m;
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(m.columns, 0);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.Clear(), 1);
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(m.data, nullptr);
}

TEST(CI2MatrixTest, CreateReplacesEarlierBufferAndClearFreesIt) {
    CI2Matrix m;
    ASSERT_EQ(m.Create(4, 6), 0);
    ASSERT_NE(m.data, nullptr);
    m.data[4 * 6 - 1] = 7;        // the whole buffer is writable
    ASSERT_EQ(m.Create(3, 5), 0); // LeakSanitizer catches a buffer not released here
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.columns, 5);
    // Index 14 is the last pixel of 3 x 5, so the new buffer is written to its end.
    m.data[14] = 1;
    EXPECT_EQ(m.Clear(), 1);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(m.columns, 0);
}

TEST(CI2MatrixTest, InitWrapsCallerBufferAndDestructionLeavesIt) {
    std::vector<uint16_t> buf(35, 42);
    {
        CI2Matrix m;
        EXPECT_EQ(m.Init(5, 7, buf.data()), 0);
        EXPECT_EQ(m.rows, 5);
        EXPECT_EQ(m.columns, 7);
        EXPECT_EQ(m.data, buf.data());
        // Rows lie back to back without padding: row 2 starts at 2 * 7 = 14.
        EXPECT_EQ(m.row(2), buf.data() + 14);
    }
    for (uint16_t v : buf)
        ASSERT_EQ(v, 42); // still ours, still intact
}

struct BadSize {
    int rows, columns;
};
void PrintTo(const BadSize& s, std::ostream* os) {
    *os << s.rows << "x" << s.columns;
}

class PlaneBadSizeTest : public ::testing::TestWithParam<BadSize> {};

// Negative sizes and products that overflow the address range are refused before any allocation.
TEST_P(PlaneBadSizeTest, CreateReturnsOneWithNullBuffer) {
    const BadSize s = GetParam();
    CI2Matrix m2;
    EXPECT_EQ(m2.Create(s.rows, s.columns), 1);
    EXPECT_EQ(m2.data, nullptr);
    EXPECT_EQ(m2.rows, s.rows); // sizes are kept
    EXPECT_EQ(m2.columns, s.columns);
    EXPECT_TRUE(m2.empty());
    // The refused sizes stay in rows and columns, so code that walks the pixels must go by data,
    // empty() or pixelCount() and not by rows * columns.
    EXPECT_EQ(m2.pixelCount(), 0u);

    CI1Matrix m1;
    EXPECT_EQ(m1.Create(s.rows, s.columns), 1);
    EXPECT_EQ(m1.data, nullptr);

    CI4Matrix m4;
    EXPECT_EQ(m4.Create(s.rows, s.columns), 1);
    EXPECT_EQ(m4.data, nullptr);
    EXPECT_FALSE(m4.owns);
    // Sizes are non-zero here while data is null; Reset must not write through it.
    EXPECT_EQ(m4.Reset(), 1);

    CF4Matrix mf;
    EXPECT_EQ(mf.Create(s.rows, s.columns), 1);
    EXPECT_EQ(mf.data, nullptr);
    EXPECT_FALSE(mf.owns);

    dlx::Plane16 owned;
    // Allocate reports the refusal by its return value, the constructor can only throw it as an
    // integer.
    EXPECT_EQ(owned.Allocate(s.rows, s.columns), 1);
    EXPECT_FALSE(owned);
    EXPECT_THROW(dlx::Plane16(s.rows, s.columns), int);
}

// The pair -3, -3 has the harmless-looking product 9, so testing the product alone would let it
// through; each size needs its own sign check.
INSTANTIATE_TEST_SUITE_P(Sizes, PlaneBadSizeTest,
                         ::testing::Values(BadSize{-1, 5}, BadSize{5, -1}, BadSize{-3, -3}, BadSize{INT_MIN, 2},
                                           BadSize{INT_MAX, INT_MAX}, BadSize{INT_MAX, 1 << 30}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(CI2MatrixTest, CreateAfterFailedCreateWorks) {
    CI2Matrix m;
    // Leaves sizes -1 and 5 with a null buffer, from which the next Create has to start afresh.
    ASSERT_EQ(m.Create(-1, 5), 1);
    ASSERT_EQ(m.Create(2, 2), 0);
    m.data[3] = 9;
    m.Clear();
}

TEST(CI1MatrixTest, LifeCycleMatchesCI2Matrix) {
    CI1Matrix m;
    ASSERT_EQ(m.Create(3, 3), 0);
    ASSERT_EQ(m.Create(2, 8), 0);
    m.data[15] = 255;
    EXPECT_EQ(m.Clear(), 1);
    uint8_t buf[6] = {1, 2, 3, 4, 5, 6};
    {
        CI1Matrix v;
        v.Init(2, 3, buf);
        EXPECT_EQ(v.row(1)[2], 6);
    }
    EXPECT_EQ(buf[5], 6);
}

TEST(CI4MatrixTest, ResetZeroesEveryWordAndEmptyResetDoesNothing) {
    CI4Matrix empty;
    EXPECT_EQ(empty.Reset(), 1);
    CI4Matrix m;
    ASSERT_EQ(m.Create(3, 4), 0);
    EXPECT_TRUE(m.owns);
    // Setting all 64 bits makes a Reset that clears only part of a word or of the plane show up.
    for (int i = 0; i < 12; ++i)
        m.data[i] = ~uint64_t{0};
    EXPECT_EQ(m.Reset(), 1);
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(m.data[i], 0u) << i;
    static_assert(sizeof(*m.data) == 8);
}

TEST(CI4MatrixTest, BorrowedBufferIsNeitherFreedByCreateNorByDestructor) {
    std::vector<uint64_t> buf(8, 5);
    {
        CI4Matrix m;
        m.rows = 2;
        m.columns = 4;
        m.data = buf.data(); // owns stays false
        EXPECT_EQ(m.Reset(), 1);
        EXPECT_EQ(buf[7], 0u);
        // The plane lets go of the borrowed pointer and takes a buffer of its own, which the
        // destructor then has to free.
        ASSERT_EQ(m.Create(1, 1), 0); // must not free the vector's storage
        EXPECT_TRUE(m.owns);
    }
    buf[0] = 1; // still valid memory
}

TEST(CI4MatrixTest, MoveTransfersOwnership) {
    CI4Matrix a;
    ASSERT_EQ(a.Create(2, 2), 0);
    // The owns flag must travel with the pointer. If both sides kept it, the buffer would be freed
    // twice; if neither did, it would leak.
    CI4Matrix b(std::move(a));
    EXPECT_TRUE(b.owns);
    EXPECT_FALSE(a.owns);
    EXPECT_EQ(a.data, nullptr);
    CI4Matrix c;
    ASSERT_EQ(c.Create(1, 1), 0);
    c = std::move(b); // c's first buffer is freed, b's moves over
    EXPECT_EQ(c.rows, 2);
}

TEST(CF4MatrixTest, CreateAndResetAndRecreate) {
    CF4Matrix m;
    EXPECT_EQ(m.Reset(), 1);
    // This is the successful case and still returns 1, hence the check of data on the next line.
    EXPECT_EQ(m.Create(2, 3), 1);
    ASSERT_NE(m.data, nullptr);
    EXPECT_TRUE(m.owns);
    for (int i = 0; i < 6; ++i)
        m.data[i] = 1.5f;
    EXPECT_EQ(m.Reset(), 1);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(m.data[i], 0.0f);
    EXPECT_EQ(m.Create(4, 4), 1);
    m.data[15] = 2.0f;
}

TEST(SmallMatrixTypesTest, ZeroAfterConstruction) {
    CBayerMatrix b;
    CI6Matrix s;
    EXPECT_EQ(b.rows, 0);
    EXPECT_EQ(b.columns, 0);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(s.rows, 0);
    EXPECT_EQ(s.columns, 0);
    EXPECT_EQ(s.data, nullptr);
}

// An algorithm that throws after taking its work planes leaks nothing (LeakSanitizer in the asan build).
TEST(OwnedPlaneTest, ThrownIntegerReleasesWorkPlanes) {
    // The throw leaves the lambda with two live planes, and only their destructors can release
    // them during unwinding.
    auto algorithm = [] {
        dlx::Plane16 work(64, 64);
        auto zeros = dlx::Plane8::Zeroed(16, 16);
        EXPECT_EQ(zeros->data[255], 0);
        work->data[0] = 1;
        throw dlx::kErrCancelled;
    };
    EXPECT_THROW(algorithm(), int);
}

TEST(OwnedPlaneTest, EnsureKeepsBufferOfSameSizeAndMoveEmptiesSource) {
    dlx::Plane16 p;
    p.Ensure(10, 20);
    uint16_t* first = p->data;
    p.Ensure(10, 20);
    EXPECT_EQ(p->data, first);
    // Also 200 pixels, but in another shape; only the new shape is asserted, not whether the
    // buffer stays.
    p.Ensure(20, 10);
    EXPECT_EQ(p->rows, 20);
    dlx::Plane16 q(std::move(p));
    // A moved-from owner can still be reached through the arrow: its plane is there, with no
    // buffer and no rows.
    EXPECT_EQ(p->data, nullptr);
    EXPECT_EQ(p->rows, 0);
    EXPECT_EQ(q->rows, 20);
    // get() lends the plane; q keeps the buffer and releases it.
    CI2Matrix* view = q.get();
    EXPECT_EQ(view->pixelCount(), 200u);
    dlx::Plane16 empty(0, 5); // an empty plane is no failure
    EXPECT_TRUE(empty->empty());
}

} // namespace

TEST(OwnedPlaneTest, ReshapeKeepsTheBufferForEverySizeThatFits) {
    dlx::Plane16 p;
    ASSERT_EQ(p.Reshape(100, 200), 0);
    uint16_t* first = p->data;
    ASSERT_EQ(p.Reshape(30, 70), 0);
    EXPECT_EQ(p->data, first);
    EXPECT_EQ(p->rows, 30);
    EXPECT_EQ(p->columns, 70);
    // The buffer still counts as 20000 pixels although the shape before used only 30 * 70 = 2100.
    // The limit is what was allocated, not the current shape, so 201 * 100 = 20100 is the first
    // size here that needs a new one.
    ASSERT_EQ(p.Reshape(200, 100), 0); // as many pixels as the buffer holds
    EXPECT_EQ(p->data, first);
    ASSERT_EQ(p.Reshape(201, 100), 0); // more: a new buffer
    EXPECT_EQ(p->rows, 201);
    EXPECT_NE(p->data, nullptr);
    dlx::Plane16 q(std::move(p));
    EXPECT_EQ(p.Reshape(1, 1), 0); // the moved-from owner holds nothing to keep
    EXPECT_NE(p->data, q->data);
    // A refused size also drops the buffer q held, so earlier pixels are gone after a failure.
    EXPECT_EQ(q.Reshape(-1, 3), 1);
    EXPECT_EQ(q->data, nullptr);
    p.Release();
    EXPECT_EQ(p.Reshape(0, 0), 0);
}
