/*
 * Checks how an area of an input plane is cut into a core and four border strips, and how strip
 * pixels travel through a work plane. A splitter gives a source rectangle in input coordinates,
 * widened by a margin of 2 * border + 2, and a target rectangle in output coordinates. The work
 * plane takes the source rectangle's size; CreateBrcAlgRandCopy fills it with mirroring, and
 * CopyBrc then lifts the strip out from behind the margin. SetRand comes before the rectangles are
 * fetched, because the border width fixes their sizes.
 */
#include "dravolinex/foundation/RandBereiche.h"

#include "FastFilterTestSupport.h"

using namespace flt_test;

namespace {

// Corners are inclusive and go row before column: area(10, 20, 59, 119) is 50 rows by 100 columns.
CBereich_Offset area(int r0, int c0, int r1, int c1, int phase = 0) {
    CBereich_Offset a;
    a.firstRow = r0, a.firstColumn = c0, a.lastRow = r1, a.lastColumn = c1, a.phase = phase;
    return a;
}

// Phase and flag are not compared here, so a test that depends on them checks them itself.
void expectRect(const CBereich& b, int r0, int c0, int r1, int c1) {
    EXPECT_EQ(b.firstRow, r0);
    EXPECT_EQ(b.firstColumn, c0);
    EXPECT_EQ(b.lastRow, r1);
    EXPECT_EQ(b.lastColumn, c1);
}

// Reference for mirroring about an edge pixel that is not repeated: -1 gives 1, and n gives n - 2.
long long refFold(long long i, long long n) {
    // With n = 1 the loop below would swap i and -i without end.
    if (n == 1)
        return 0;
    // One reflection can overshoot the opposite edge of a small plane, hence the loop: for n = 3,
    // -8 goes to 8, -4, 4 and ends at 0.
    while (i < 0 || i > n - 1)
        i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
}

TEST(RandBereiche, GeometryOf000) {
    TestPlane img(100, 200);
    CBereich_Offset a = area(10, 20, 59, 119);
    RandBereiche000 s(img.get(), &a);
    EXPECT_EQ(s.borderWidth, 3);
    EXPECT_EQ(s.outputRows, 50);
    EXPECT_EQ(s.outputColumns, 100);
    CBereich_Offset in, out;
    // Preset values show that the call leaves the target's phase and flag as they were; StripRects
    // sets both before it asks for a strip.
    out.phase = 3;
    out.flag = true;
    ASSERT_EQ(s.GetLinkenRandBereich(&in, &out), 1);
    // Border 3 gives a margin of 8: rows 10 - 8 to 59 + 8, columns 20 - 8 to 20 + 3 - 1 + 8 = 30.
    expectRect(in, 2, 12, 67, 30);
    expectRect(out, 0, 0, 49, 2);
    EXPECT_EQ(out.phase, 3); // left alone
    EXPECT_TRUE(out.flag);
    ASSERT_EQ(s.GetRechtenRandBereich(&in, &out), 1);
    expectRect(in, 2, 109, 67, 127);
    expectRect(out, 0, 97, 49, 99);
    ASSERT_EQ(s.GetOberenRandBereich(&in, &out), 1);
    expectRect(in, 2, 12, 20, 127);
    expectRect(out, 0, 0, 2, 99);
    ASSERT_EQ(s.GetUnterenRandBereich(&in, &out), 1);
    expectRect(in, 49, 12, 67, 127);
    expectRect(out, 47, 0, 49, 99);
    CBereich core;
    // The core is the 50 x 100 output less 3 pixels on each side. Success is 0 here, but 1 for the
    // strip calls.
    EXPECT_EQ(s.SetKernBrc(&core), 0);
    expectRect(core, 3, 3, 46, 96);
    // A request of 1 yields a border of 2, and a following request of 0 still leaves 2.
    EXPECT_EQ(s.SetRand(1), 1);
    EXPECT_EQ(s.borderWidth, 2);
    s.SetRand(0);
    EXPECT_EQ(s.borderWidth, 2);
}

TEST(RandBereiche, StripPhases) {
    TestPlane img(40, 40);
    CBereich_Offset a = area(0, 0, 29, 29, 1), in, out;
    RandBereiche000 s(img.get(), &a);
    s.GetLinkenRandBereich(&in, &out);
    EXPECT_EQ(in.firstRow, -8);
    EXPECT_EQ(in.firstColumn, -8);
    EXPECT_EQ(in.phase, 1); // -8 is even
    // The source phase goes by the parity of plane coordinates, not by the distance from the area:
    // the strip starts 8 rows above row 1, an even shift, yet phase 2 becomes 0 because row -7 is
    // odd.
    CBereich_Offset b = area(1, 0, 29, 29, 2);
    RandBereiche000 t(img.get(), &b);
    t.GetOberenRandBereich(&in, &out);
    EXPECT_EQ(in.firstRow, -7);
    EXPECT_EQ(in.firstColumn, -8);
    EXPECT_EQ(in.phase, 0); // -7 odd against the odd red rows, -8 even against the even red columns
}

TEST(RandBereiche, MirroredCopy) {
    TestPlane img = randomPlane(40, 50, 9);
    CBereich_Offset a = area(0, 0, 29, 29, 1), in, out;
    RandBereiche000 s(img.get(), &a);
    s.GetLinkenRandBereich(&in, &out);
    TestPlane work(int(in.height()), int(in.width()));
    ASSERT_EQ(s.CreateBrcAlgRandCopy(&in, img.get(), work.get()), 1);
    // The source starts at row -8, so work row k stands for input row k - 8; work column 8 is
    // input column 0.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(work.at(k, 8), img.at(8 - k, 0)); // rows 0..7 mirror rows 8..1
    EXPECT_EQ(work.at(8, 8), img.at(0, 0));

    // Every region against the folded reference, also margins as large as or larger than a small plane.
    for (auto [rows, cols] : {std::pair{40, 50}, std::pair{3, 3}, std::pair{1, 5}, std::pair{2, 1}}) {
        TestPlane src = randomPlane(rows, cols, rows * 7 + cols);
        // The last region lies wholly outside even the 40 x 50 plane. The splitter was built for
        // another plane, but the copy goes by the region and planes it is handed.
        for (auto [r0, c0, h, w] : {std::tuple{-8, -8, 20, 30}, std::tuple{30, 40, 19, 19}, std::tuple{-10, 5, 60, 9},
                                    std::tuple{-20, -20, 50, 70}, std::tuple{50, 60, 5, 5}}) {
            CBereich_Offset reg = area(r0, c0, r0 + h - 1, c0 + w - 1);
            TestPlane wp(h + 2, w + 3, 77);
            ASSERT_EQ(s.CreateBrcAlgRandCopy(&reg, src.get(), wp.get()), 1);
            for (int i = 0; i < h + 2; ++i)
                for (int j = 0; j < w + 3; ++j) {
                    // the work plane's row stride is its own width; beyond h x w nothing is touched
                    uint16_t want = 77;
                    if (i < h && j < w)
                        want = src.at(int(refFold(r0 + i, rows)), int(refFold(c0 + j, cols)));
                    ASSERT_EQ(wp.at(i, j), want) << rows << "x" << cols << " at " << i << "," << j;
                }
        }
    }

    // A region one row larger than the work plane is refused and the work plane stays as it was.
    TestPlane small(int(in.height()) - 1, int(in.width()), 5);
    EXPECT_EQ(s.CreateBrcAlgRandCopy(&in, img.get(), small.get()), -1);
    EXPECT_EQ(firstMismatch(small, TestPlane(small.rows, small.cols, 5)), "");
}

TEST(RandBereiche, CopyBackClipsToTheOutput) {
    TestPlane img(100, 200);
    CBereich_Offset a = area(10, 20, 59, 119);
    RandBereiche000 s(img.get(), &a);
    TestPlane work = randomPlane(70, 40, 3), outPlane(50, 100, 1);
    CBereich_Offset strip = area(0, 97, 49, 101); // two columns beyond the output
    EXPECT_EQ(s.CopyBrc(&strip, work.get(), outPlane.get()), 2);
    // Target (0, 97) comes from work (8, 8), just behind the margin of border 3. Columns 100 and
    // 101 are dropped, which the result 2 reports; an unclipped copy gives 1.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(outPlane.at(y, x), x >= 97 ? work.at(y + 8, x - 97 + 8) : 1);
    CBereich_Offset inside = area(0, 0, 49, 2);
    EXPECT_EQ(s.CopyBrc(&inside, work.get(), outPlane.get()), 1);
    EXPECT_EQ(outPlane.at(5, 1), work.at(13, 9));
    TestPlane tinyWork(3, 3); // too small for the strip: clipped, never read outside
    // The strip would start at work pixel (8, 8), already outside 3 x 3.
    EXPECT_EQ(s.CopyBrc(&inside, tinyWork.get(), outPlane.get()), 2);
}

TEST(RandBereiche, RoundTripThroughTheFourStripsRestoresTheArea) {
    TestPlane img = randomPlane(60, 80, 21);
    CBereich_Offset a = area(0, 0, 59, 79, 2);
    TestPlane out(60, 80, 0);
    using Get = int (RandBereiche000::*)(CBereich_Offset*, CBereich_Offset*);
    // The corners belong to two strips each, but both write the same input pixels, so the order of
    // the strips does not matter.
    for (Get g : {&RandBereiche000::GetLinkenRandBereich, &RandBereiche000::GetRechtenRandBereich,
                  &RandBereiche000::GetOberenRandBereich, &RandBereiche000::GetUnterenRandBereich}) {
        RandBereiche000 s(img.get(), &a);
        // Border 4 makes the margin 10, and CopyBrc must skip the same margin that the source
        // rectangle was widened by, so one splitter serves the whole round trip.
        s.SetRand(4);
        CBereich_Offset in, o;
        (s.*g)(&in, &o);
        TestPlane work(int(in.height()), int(in.width()));
        ASSERT_EQ(s.CreateBrcAlgRandCopy(&in, img.get(), work.get()), 1);
        ASSERT_EQ(s.CopyBrc(&o, work.get(), out.get()), 1);
    }
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            // The zeros inside prove that no strip writes beyond its 4 rows or columns.
            bool border = y < 4 || y >= 56 || x < 4 || x >= 76;
            ASSERT_EQ(out.at(y, x), border ? img.at(y, x) : 0) << y << "," << x;
        }
}

TEST(RandBereiche, HighFrameVariants) {
    TestPlane img(100, 200);
    CBereich_Offset a = area(10, 5, 59, 104, 0);
    RandBereiche001 s1(img.get(), &a, 1, 2);
    // The first column is raised to a multiple of the column factor 2, from 5 to 6, and the last
    // column moves along.
    EXPECT_EQ(s1.area.firstColumn, 6);
    EXPECT_EQ(s1.area.lastColumn, 105); // width 100 stays even
    EXPECT_EQ(s1.outputColumns, 100);
    CBereich_Offset odd = area(10, 5, 59, 103, 0);
    RandBereiche001 s1b(img.get(), &odd, 1, 2);
    EXPECT_EQ(s1b.area.lastColumn, 105); // 99 raised to 100
    CBereich_Offset negative = area(-3, -3, 120, 250, 1);
    RandBereiche001 s1c(img.get(), &negative, 1, 2);
    EXPECT_EQ(s1c.area.firstColumn, 0); // -3 moves to -2, then steps of 2 into the plane
    EXPECT_EQ(s1c.area.firstRow, 0);
    EXPECT_EQ(s1c.area.lastRow, 99);
    EXPECT_LE(s1c.area.lastColumn, 199);

    CBereich_Offset in, out;
    s1.GetLinkenRandBereich(&in, &out);
    // Rows keep the margin of 8, while column sizes are doubled: margin 16 and border 6 give
    // columns -10 to 27.
    expectRect(in, 2, 6 - 16, 67, 6 + 6 + 16 - 1);
    expectRect(out, 0, 0, 49, 2);
    s1.GetRechtenRandBereich(&in, &out);
    expectRect(out, 0, 47, 49, 49); // C' = 100 / 2
    CBereich core;
    s1.SetKernBrc(&core);
    expectRect(core, 3, 3, 46, 46);

    RandBereiche002 s2(img.get(), &a, 1, 2, 2, 3);
    EXPECT_EQ(s2.outputRows, 100);
    EXPECT_EQ(s2.outputColumns, 50);
    s2.GetOberenRandBereich(&in, &out);
    expectRect(out, 0, 0, 5, 49);
    s2.SetKernBrc(&core);
    // The border of 3 becomes 6 rows and 9 columns here, so the core spans rows 6 to 93 of 100 and
    // columns 9 to 40 of 50.
    expectRect(core, 6, 9, 93, 40);

    RandBereiche003 s3(img.get(), &a, 2, 2, 1, 1);
    EXPECT_EQ(s3.rowBorderWidth, 3);
    s3.SetRand(2, 4);
    EXPECT_EQ(s3.borderWidth, 2);
    EXPECT_EQ(s3.rowBorderWidth, 4);
    s3.GetOberenRandBereich(&in, &out);
    const int mv = 2 * 4 + 2, m = 2 * 2 + 2;
    // Each direction has its own margin, 10 for rows and 6 for columns, and both are doubled in
    // the input: rows run from -10 to 37.
    expectRect(in, 10 - mv * 2, 6 - m * 2, 10 + 4 * 2 + mv * 2 - 1, s3.area.lastColumn + m * 2);
    // With one argument the row border follows too, so the 4 set before does not survive.
    s3.SetRand(1);
    EXPECT_EQ(s3.rowBorderWidth, 2);
}

TEST(RandBereiche, MatrixAbgleichFitsTheArea) {
    TestPlane img(50, 60);
    CBereich_Offset a = area(-5, -7, 80, 90);
    // This constructor keeps an area that overhangs the plane, hence 80 + 5 + 1 = 86 output rows;
    // only the explicit call below fits it.
    RandBereiche000 s(img.get(), &a);
    EXPECT_EQ(s.RandBereichMatrixAbgleich(), 1);
    expectRect(s.area, 0, 0, 49, 59);
    EXPECT_EQ(s.outputRows, 86); // not recomputed
    // Wholly outside, and with its last column before its first: each corner is clamped by itself,
    // which leaves the plane's last pixel.
    CBereich_Offset b = area(70, 80, 75, 70);
    RandBereiche000 t(img.get(), &b);
    t.RandBereichMatrixAbgleich();
    expectRect(t.area, 49, 59, 49, 59);
}

} // namespace
