/*
 * Checks how defect lists are written to and read from a buffer of 16-bit words. Three list types
 * produce three layouts, with version words 1.0, 1.1 and 1.2; each starts with a 16-word header,
 * followed by points, runs and clusters with packed masks as far as the layout has them. Callers
 * ask for the size with a null buffer, allocate and write. Reading accepts both byte orders, and a
 * refused buffer must leave the list and the buffer as they were.
 */
#include "DefectTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using dfx::Fixed;
using Words = std::vector<unsigned short>;

// Exchanges the two bytes of each word, so 0x1234 becomes 0x3412. It works on its own copy, so the
// caller's words stay in their original order.
Words swapped(Words w) {
    for (auto& x : w)
        x = static_cast<unsigned short>((x << 8) | (x >> 8));
    return w;
}

TEST(BlemishBuffer, EmptyListWritesExactlyTheHeader) {
    Fixed<CBlemishPixel2> l;
    l.Zeilenanzahl = 1024;
    l.Spaltenanzahl = 1536;
    // A negative result is the number of words needed, a positive one the number written. That is
    // why a null buffer with size 0 serves as a size query.
    EXPECT_EQ(l.WriteToBuffer(0, nullptr), -16);
    Words buf(20, 0xABCD);
    const Words before = buf;
    EXPECT_EQ(l.WriteToBuffer(15, buf.data()), -16);
    EXPECT_EQ(buf, before); // too small: untouched
    ASSERT_EQ(l.WriteToBuffer(20, buf.data()), 16);
    // The constant is stored low word first. Words 12 to 15 belong to the 16 reported words, yet
    // they keep the caller's contents, so their value must not be relied on; words 16 to 19 lie
    // past the end.
    const Words expected = {1,
                            2,
                            1234567890 & 0xFFFF,
                            1234567890u >> 16,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            1024,
                            1536,
                            0xABCD,
                            0xABCD,
                            0xABCD,
                            0xABCD,
                            0xABCD,
                            0xABCD,
                            0xABCD,
                            0xABCD};
    EXPECT_EQ(buf, expected);
}

TEST(BlemishBuffer, SizesOfEachLayout) {
    Fixed<CBlemishPixel2> l2;
    l2.Zeilenanzahl = l2.Spaltenanzahl = 10; // clusters must lie inside the image
    for (int i = 0; i < 3; ++i)
        l2.AnzPunktDefekte = l2.PunktDefektListe->AddPunktDefekt(i, i);
    l2.AnzClusterDefekte = l2.ClusterDefektListe->AddClusterDefekt(0, 0, 3, 5);
    // Three points take two words each. The cluster takes four words for position and size, and
    // its 3 x 5 = 15 mask bits fit into one more, which makes 27 in total.
    EXPECT_EQ(l2.WriteToBuffer(0, nullptr), -(16 + 6 + 4 + 1));

    Fixed<CBlemishPixel> l0;
    l0.AnzPunktDefekte = l0.PunktDefektListe->AddPunktDefekt(1, 2);
    l0.AnzPunktDefekte = l0.PunktDefektListe->AddPunktDefekt(3, 4);
    l0.AnzSpaltenDefekte = l0.SpaltenDefektListe->AddSpaltenDefekt(9, 10, 11);
    Words b0(23);
    ASSERT_EQ(l0.WriteToBuffer(23, b0.data()), 23);
    EXPECT_EQ(b0[1], 0);
    // The points were added as (row, col) but are stored column first, so (1, 2) becomes 2, 1. The
    // run starts at 16 + 2 * 2 = 20 and keeps its order.
    EXPECT_EQ((Words{b0[16], b0[17], b0[20], b0[21], b0[22]}), (Words{2, 1, 9, 10, 11})); // (col, row), then the run

    Fixed<CBlemishPixel1> l1;
    l1.Zeilenanzahl = l1.Spaltenanzahl = 10;
    l1.AnzClusterDefekte = l1.ClusterDefektListe->AddClusterDefekt(0, 0, 3, 3);
    l1.AnzClusterDefekte = l1.ClusterDefektListe->AddClusterDefekt(5, 5, 5, 5);
    Words b1(27);
    // Nine mask bits need one word and 25 need two, so the size is 16 + 2 * 4 + 3 = 27.
    ASSERT_EQ(l1.WriteToBuffer(27, b1.data()), 27);
    EXPECT_EQ(b1[1], 1);
    EXPECT_EQ(b1[7], 2);
    EXPECT_EQ(b1[8], 3); // 1 + 2 mask words
}

TEST(BlemishBuffer, MaskPacking) {
    unsigned short w = 7;
    const unsigned char row[3] = {1, 0, 1};
    // The first byte goes to bit 0, so 1, 0, 1 gives 1 + 4 = 5, and the old value 7 is replaced
    // instead of being added to. Counts outside 1 to 16 return -1 and leave the word alone.
    EXPECT_EQ(ConvertNcharTo1short(w, row, 3), 3);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(ConvertNcharTo1short(w, row, 0), -1);
    EXPECT_EQ(ConvertNcharTo1short(w, row, 17), -1);
    EXPECT_EQ(w, 5);
    unsigned char out[16] = {9, 9, 9, 9};
    // In 0x8005 bits 0, 2 and 15 are set, which puts ones into bytes 0, 2 and 15.
    EXPECT_EQ(Convert1shortToNchar(0x8005, out, 16), 16);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[15], 1);
    EXPECT_EQ(Convert1shortToNchar(1, out, 0), -1);

    // A 17 x 1 cluster: two words, the second holding only bit 0; a 4 x 5 one: the second holds bits 0-3.
    Fixed<CBlemishPixel2> l;
    l.Zeilenanzahl = l.Spaltenanzahl = 100;
    // The arguments are row, column, height and width, while the buffer stores width before
    // height. A cluster added without a mask counts as completely filled, which gives the 0xFFFF
    // below.
    l.AnzClusterDefekte = l.ClusterDefektListe->AddClusterDefekt(0, 0, 1, 17);
    l.AnzClusterDefekte = l.ClusterDefektListe->AddClusterDefekt(0, 0, 5, 4);
    Words b(16 + 4 + 2 + 4 + 2);
    ASSERT_EQ(l.WriteToBuffer(static_cast<int>(b.size()), b.data()), 28);
    // This header word holds the mask words of all clusters together, 2 + 2; in layout 1.1 the
    // same total sits one word earlier.
    EXPECT_EQ(b[9], 4);
    EXPECT_EQ(b[20], 0xFFFF);
    EXPECT_EQ(b[21], 1);
    EXPECT_EQ(b[24], 4); // width
    EXPECT_EQ(b[25], 5); // height
    EXPECT_EQ(b[27], 0x000F);
}

TEST(BlemishBuffer, RoundTripBothByteOrders) {
    Fixed<CBlemishPixel2> src;
    dfx::fillSample(src);
    // The negated size query gives the exact length, so the write below has no word to spare.
    const int n = -src.WriteToBuffer(0, nullptr);
    Words buf(n);
    ASSERT_EQ(src.WriteToBuffer(n, buf.data()), n);

    CBlemishPixel2 back(10000);
    ASSERT_EQ(back.ReadFromBuffer(n, buf.data()), 0);
    dfx::expectSameLists(src, back);

    Words other = swapped(buf);
    const Words otherBefore = other;
    CBlemishPixel2 back2(10000);
    // The reader has to recognise the foreign byte order by itself, as the call says nothing about
    // it.
    ASSERT_EQ(back2.ReadFromBuffer(n, other.data()), 0);
    dfx::expectSameLists(src, back2);
    EXPECT_EQ(other, otherBefore); // the caller's buffer is as it was
}

TEST(BlemishBuffer, OlderLayoutsReadByEveryReader) {
    Fixed<CBlemishPixel> l0;
    l0.Zeilenanzahl = 30;
    l0.Spaltenanzahl = 40;
    l0.AnzPunktDefekte = l0.PunktDefektListe->AddPunktDefekt(4, 6);
    l0.AnzZeilenDefekte = l0.ZeilenDefektListe->AddZeilenDefekt(1, 2, 3);
    // The list fills only 16 + 2 + 3 = 21 of the 32 words; readers accept the unused rest.
    Words b0(32);
    l0.WriteToBuffer(32, b0.data());

    Fixed<CBlemishPixel1> l1;
    l1.Zeilenanzahl = 30;
    l1.Spaltenanzahl = 40;
    dfx::addCluster(l1, 2, 3, {"101", "010"});
    Words b1(32);
    l1.WriteToBuffer(32, b1.data());

    CBlemishPixel2 r(10000);
    // Filling the list first shows that kinds of defect which layout 1.0 does not have come out
    // empty instead of keeping old entries.
    dfx::fillSample(r); // the reader replaces everything
    ASSERT_EQ(r.ReadFromBuffer(32, b0.data()), 0);
    EXPECT_EQ(r.Zeilenanzahl, 30);
    EXPECT_EQ(r.Spaltenanzahl, 40);
    EXPECT_EQ(r.AnzClusterDefekte, 0);
    EXPECT_EQ(r.AnzDoppelSpaltenDefekte, 0);
    EXPECT_EQ(r.DoppelSpaltenDefektListe->count(), 0);
    EXPECT_EQ((*r.PunktDefektListe)[0], PunktDefekt(4, 6));
    EXPECT_EQ((*r.ZeilenDefektListe)[0], ZeilenDefekt(1, 2, 3));

    ASSERT_EQ(r.ReadFromBuffer(32, b1.data()), 0);
    ASSERT_EQ(r.AnzClusterDefekte, 1);
    EXPECT_EQ(r.AnzPunktDefekte, 0);
    const ClusterDefekt& c = (*r.ClusterDefektListe)[0];
    EXPECT_EQ((std::vector<int>{c.row, c.col, c.height, c.width}), (std::vector<int>{2, 3, 2, 3}));
    // Both mask rows come back one after the other, one byte per pixel: 101, then 010.
    EXPECT_EQ((std::vector<int>(c.mask, c.mask + 6)), (std::vector<int>{1, 0, 1, 0, 1, 0}));

    // A reader takes its own layout and the older ones, so this type reads 1.0 and 1.1, while the
    // type below reads nothing but 1.0.
    CBlemishPixel1 r1(10000);
    EXPECT_EQ(r1.ReadFromBuffer(32, b0.data()), 0);
    EXPECT_EQ(r1.AnzClusterDefekte, 0);
    EXPECT_EQ(r1.Zeilenanzahl, 30);
    EXPECT_EQ(r1.ReadFromBuffer(32, b1.data()), 0);
    EXPECT_EQ(r1.AnzClusterDefekte, 1);

    CBlemishPixel r0(10000);
    EXPECT_EQ(r0.ReadFromBuffer(32, b0.data()), 0);
    EXPECT_EQ(r0.AnzPunktDefekte, 1);
    EXPECT_EQ(r0.ReadFromBuffer(32, b1.data()), -1); // 1.1 is not its layout
}

TEST(BlemishBuffer, RefusedBuffersLeaveTheListAlone) {
    Fixed<CBlemishPixel2> src;
    dfx::fillSample(src);
    const int n = -src.WriteToBuffer(0, nullptr);
    Words good(n);
    src.WriteToBuffer(n, good.data());

    // The list under test gets the same sample as src, so a comparison with src after the refusal
    // reveals any change. The word count is passed separately, which lets a test claim fewer words
    // than the buffer holds.
    auto refused = [&](Words w, int nWords, const char* what) {
        CBlemishPixel2 l(10000);
        dfx::fillSample(l);
        const Words before = w;
        EXPECT_EQ(l.ReadFromBuffer(nWords, w.data()), -1) << what;
        EXPECT_EQ(w, before) << what;
        dfx::expectSameLists(src, l);
    };
    Words v13 = good;
    v13[1] = 3;
    refused(v13, n, "version 1.3");
    Words v20 = good;
    v20[0] = 2;
    v20[1] = 0;
    refused(v20, n, "version 2.0");
    // The version must be checked after the byte order is settled, or a swapped buffer would get
    // past the test.
    refused(swapped(v13), n, "version 1.3, other byte order");
    refused(good, n - 1, "body one word short");
    refused(good, 15, "header short");
    Words hugeMask = good;
    // Skips the header, two points of two words and three runs of three words, and lands on word
    // 29. Width and height are the cluster's third and fourth words.
    const int firstCluster = 16 + 4 + 3 + 3 + 3;
    // 65535 * 65535 is 4294836225, more than a signed 32-bit integer holds, so the size has to be
    // computed in a wider type before it is compared with the buffer's length.
    hugeMask[firstCluster + 2] = hugeMask[firstCluster + 3] = 0xFFFF; // 4 GB of mask, 268 M words past the end
    refused(hugeMask, n, "huge mask");
    Words manyPoints = good;
    // 65535 points would need 131070 words, far more than the buffer has.
    manyPoints[4] = 0xFFFF;
    refused(manyPoints, n, "count past the end");
    Words largerThanImage = good;
    largerThanImage[10] = largerThanImage[11] = 2; // a 2 x 3 cluster no longer fits a 2 x 2 image
    refused(largerThanImage, n, "cluster larger than the image");

    CBlemishPixel2 l(10000);
    EXPECT_EQ(l.ReadFromBuffer(16, nullptr), -1);
    CBlemishPixel r0(10000);
    EXPECT_EQ(r0.ReadFromBuffer(n, good.data()), -1); // 1.2 is not its layout
    CBlemishPixel1 r1(10000);
    EXPECT_EQ(r1.ReadFromBuffer(n, good.data()), -1);

    // Major 0 is read as layout 1.2.
    Words major0 = good;
    major0[0] = 0;
    CBlemishPixel2 m0(10000);
    EXPECT_EQ(m0.ReadFromBuffer(n, major0.data()), 0);
    dfx::expectSameLists(src, m0);
}

TEST(BlemishBuffer, WriterRefusesWhatSixteenBitsCannotHold) {
    Fixed<CBlemishPixel2> l;
    for (int i = 0; i < 65536; ++i)
        l.PunktDefektListe->AddPunktDefekt(i & 255, i >> 8);
    l.AnzPunktDefekte = 65536;
    // The result -1 cannot be mistaken for a size, since even an empty list needs 16 words.
    EXPECT_EQ(l.WriteToBuffer(0, nullptr), -1);
    // The list still holds 65536 points, so the accepted size shows that the writer goes by the
    // count field and not by the list's length.
    l.AnzPunktDefekte = 65535;
    EXPECT_EQ(l.WriteToBuffer(0, nullptr), -(16 + 2 * 65535));

    Fixed<CBlemishPixel2> c;
    // A width of 70000 does not fit into a 16-bit word, whose largest value is 65535.
    c.AnzClusterDefekte = c.ClusterDefektListe->AddClusterDefekt(0, 0, 1, 70000);
    EXPECT_EQ(c.WriteToBuffer(0, nullptr), -1);
}

// Random words, and mutations of a valid buffer, never crash, over-read or allocate wildly (ASan watches).
TEST(BlemishBuffer, RandomBuffersAreHandledSafely) {
    Fixed<CBlemishPixel2> src;
    dfx::fillSample(src);
    const int n = -src.WriteToBuffer(0, nullptr);
    Words good(n);
    src.WriteToBuffer(n, good.data());
    // A fixed seed makes a failing sequence repeatable. The list is reused for all rounds, so
    // leftovers of an accepted buffer would show up in later ones.
    std::mt19937 rng(7);
    CBlemishPixel2 l(10000);
    for (int iter = 0; iter < 200000; ++iter) {
        Words w;
        if (iter % 2) {
            w = good;
            // Overwrites one to four words at random places, possibly the same one twice, and
            // leaves the rest of the valid buffer intact.
            for (int k = 0, m = 1 + rng() % 4; k < m; ++k)
                w[rng() % w.size()] = static_cast<unsigned short>(rng());
        } else {
            w.resize(rng() % 64);
            for (auto& x : w)
                x = static_cast<unsigned short>(rng() % 4 ? rng() % 8 : rng());
            if (w.size() > 1)
                w[0] = static_cast<unsigned short>(rng() % 2), w[1] = static_cast<unsigned short>(rng() % 3);
        }
        const int r = l.ReadFromBuffer(static_cast<int>(w.size()), w.data());
        ASSERT_TRUE(r == 0 || r == -1);
        // An accepted buffer must leave the count fields equal to the real list lengths, whatever
        // the words contained.
        if (r == 0) {
            EXPECT_EQ(l.PunktDefektListe->count(), l.AnzPunktDefekte);
            EXPECT_EQ(l.ClusterDefektListe->count(), l.AnzClusterDefekte);
        }
    }
}

} // namespace
