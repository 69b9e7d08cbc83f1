/*
 * Checks a class that corrects pixels standing out too bright or too dark from their same-colour
 * Bayer neighbours, alone or in pairs. Small hand-built frames pin down levels, thresholds, return
 * codes and the neighbours that enter each mean. A plain reference then works on the same seeded
 * scenes as the class; both start from equal copies and must end equal pixel for pixel, while
 * counters show which branches of the decision tree the scenes reached. The form that writes a
 * median into a second image has its own tests and its own reference loop.
 */
#include "dravolinex/defects/CSinBlinkerPixel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Blinker = CSinBlinkerPixel<unsigned short>;

// Row-major image filled with one value. The constructor takes width before height, but at() takes
// row before column and checks no bounds.
struct Frame {
    int w, h;
    std::vector<unsigned short> px;
    Frame(int w_, int h_, unsigned short v) : w(w_), h(h_), px(size_t(w_) * h_, v) {}
    unsigned short& at(int r, int c) { return px[size_t(r) * w + c]; }
};

// For 14 bits the maximum is 2^14 - 1 = 16383. The other levels are truncated, not rounded: half
// of it is 8191, 5 % is 819.15 and gives 819, 95 % is 15563.85 and gives 15563.
TEST(CSinBlinkerPixel, Levels) {
    Blinker b(14);
    EXPECT_EQ(b.Maximum, 16383);
    EXPECT_EQ(b.Halb, 8191);
    EXPECT_EQ(b.UntererPegel, 819);
    EXPECT_EQ(b.ObererPegel, 15563);
}

TEST(CSinBlinkerPixel, BrightSingle) {
    // The limit is the pixel times 0.5, truncated, and the neighbours must lie strictly below it.
    // 2002 gives 1001, so 1000 is below and the pixel is corrected; 2001 also gives 1000 and
    // stays.
    struct Case {
        unsigned short v, want;
    } cases[] = {{4000, 1000}, {1900, 1900}, {2002, 1000}, {2001, 2001}};
    for (const Case& cs : cases) {
        Frame f(16, 16, 1000);
        f.at(8, 8) = cs.v;
        Blinker b(14);
        EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), BlinkerHell, 0.5f), 0);
        EXPECT_EQ(f.at(8, 8), cs.want) << cs.v;
        // With the centre set back to the field value, the loop checks that no other pixel was
        // touched.
        f.at(8, 8) = 1000;
        for (unsigned short v : f.px)
            ASSERT_EQ(v, 1000);
    }
}

// At (6, 8) the limit is 2000. The pixel below, 4100, is the one neighbour not under it, and it is
// brighter than 4000, so both take the mean of the ten pixels around the pair.
TEST(CSinBlinkerPixel, VerticalPairFoundAtTheUpperPixel) {
    Frame f(16, 16, 1000);
    f.at(6, 8) = 4000;
    f.at(8, 8) = 4100;
    Blinker b(14);
    b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), BlinkerHell, 0.5f);
    EXPECT_EQ(f.at(6, 8), 1000);
    EXPECT_EQ(f.at(8, 8), 1000);
    // The upper one brighter: no pair at the upper pixel, and the lower one has a bright neighbour above.
    Frame g(16, 16, 1000);
    g.at(6, 8) = 4100;
    g.at(8, 8) = 4000;
    b.RemoveBlinkerPixelOnBayerImage(16, 16, g.px.data(), BlinkerHell, 0.5f);
    EXPECT_EQ(g.at(6, 8), 4100);
    EXPECT_EQ(g.at(8, 8), 4000);
}

TEST(CSinBlinkerPixel, DarkPass) {
    // The dark limit for 300 at f = 0.5 is 600, so both fields lie above it. What separates them
    // is the surroundings: a flat group counts as structured once its level reaches 819, so in the
    // field of 1000 all three groups count and the pixel stays at 300.
    struct Case {
        unsigned short field, want;
    } cases[] = {{700, 700}, {1000, 300}};
    for (const Case& cs : cases) {
        Frame f(16, 16, cs.field);
        f.at(8, 8) = 300;
        Blinker b(14);
        b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), BlinkerDunkel, 0.5f);
        EXPECT_EQ(f.at(8, 8), cs.want) << cs.field;
    }
}

// Only three same-colour neighbours of the corner lie in the image, and the mean divides by that
// number: (900 + 1000 + 1400) / 3 = 1100.
TEST(CSinBlinkerPixel, CornerTakesInsideNeighbours) {
    Frame f(16, 16, 1000);
    f.at(0, 0) = 9000;
    f.at(0, 2) = 900;
    f.at(2, 0) = 1000;
    f.at(2, 2) = 1400;
    Blinker b(14);
    b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), BlinkerHell, 0.5f);
    EXPECT_EQ(f.at(0, 0), 1100);
}

TEST(CSinBlinkerPixel, SmallImagesAndBrightValuesStayInside) {
    for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {5, 5}, {7, 3}, {3, 9}}) {
        Frame f(w, h, 1000);
        f.at(h / 2, w / 2) = 65535; // above the 14-bit tables
        Blinker b(14);
        EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(w, h, f.px.data(), BlinkerHellUndDunkel, 0.5f), 0);
        // A correction needs at least one neighbour two pixels away. In 7 x 3 the centre (1, 3)
        // still has (1, 1) and (1, 5); in 1 x 1 and 2 x 3 the centre has none, so its value is not
        // checked.
        if (w >= 3 && h >= 3) {
            EXPECT_EQ(f.at(h / 2, w / 2), 1000) << w << " x " << h;
        }
    }
}

TEST(CSinBlinkerPixel, BadSettingsChangeNothing) {
    Frame f(16, 16, 1000);
    f.at(8, 8) = 4000;
    const auto before = f.px;
    Blinker b(14);
    // A null image or a factor of zero returns 3, while an unknown type returns 0. In all three
    // calls the image must stay as it was.
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, nullptr, BlinkerHell, 0.5f), 3);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), BlinkerHell, 0.0f), 3);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), blinkertype(7), 0.5f), 0);
    EXPECT_EQ(f.px, before);
    Frame out(16, 16, 7);
    const auto outBefore = out.px;
    // The counts are compared with eight neighbours, so 9 is refused for either one. Non-positive
    // factors and a null input are refused too, and the output must not have been written by then.
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), out.px.data(), 9, 0.5f, 8, 0.5f), 3);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), out.px.data(), 8, 0.5f, 9, 0.5f), 3);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), out.px.data(), 8, -1.0f, 8, 0.5f), 3);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, f.px.data(), out.px.data(), 8, 0.5f, 8, 0.0f), 3);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(16, 16, nullptr, out.px.data(), 8, 0.5f, 8, 0.5f), 3);
    EXPECT_EQ(out.px, outBefore);
}

TEST(CSinBlinkerPixel, Median8) {
    // Sorted, the values are 0, 3, 7, 8, 10, 14, 18, 19; with an even number the median is the
    // mean of the two middle ones, (8 + 10) / 2 = 9.
    EXPECT_EQ(Blinker::median8(18, 0, 14, 3, 19, 7, 10, 8), 9);
    EXPECT_EQ(Blinker::median8(5, 5, 5, 5, 5, 5, 5, 5), 5);
}

TEST(CSinBlinkerPixel, TwoImageFormMedianOfBrightPixels) {
    const int w = 15, h = 13;
    Frame in(w, h, 1000), out(w, h, 7);
    in.at(6, 7) = 4000;
    in.at(4, 5) = 1500; // one neighbour of (6, 7): the median moves, p still above half of each
    in.at(9, 9) = 1999;
    Blinker b(14);
    // The second count cannot exceed 8, so a limit of 8 lets everything pass and the first count
    // alone decides. The pixel (4, 5) is above half of seven neighbours but not above half of
    // 4000, so it reaches 7 of the 8 needed.
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(w, h, in.px.data(), out.px.data(), 8, 0.5f, 8, 0.5f), 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const bool inner = r >= 3 && r <= h - 4 && c >= 3 && c <= w - 4;
            // Every inner pixel above half of each neighbour takes its neighbours' median; (4, 5) is not above
            // half of its neighbour 4000 and is copied.
            const int want = !inner ? 7 : (r == 4 && c == 5) ? 1500 : 1000;
            EXPECT_EQ(out.at(r, c), want) << r << ", " << c;
        }
    // The border is three pixels wide on each side, so a 6 x 6 image has no inner pixel: the call
    // succeeds and writes nothing.
    Frame tiny(6, 6, 1000), tinyOut(6, 6, 7);
    EXPECT_EQ(b.RemoveBlinkerPixelOnBayerImage(6, 6, tiny.px.data(), tinyOut.px.data(), 8, 0.5f, 8, 0.5f), 0);
    for (unsigned short v : tinyOut.px)
        EXPECT_EQ(v, 7);
}


// The removal as its description words it, written plainly: the decision tree on the same-colour neighbours two
// pixels away, tests outside the image dropped, pairs whose partner lies outside absent, means over the
// neighbours inside, and the homogeneity groups taken in the flat buffer. It counts the corrections of each
// case, so that a fixture set can show it reached them all.
class SinBlinkerReference {
public:
    // Apart from kSingle, the names tell where the partner lies seen from p: below, below right,
    // right, above right. kCases is the number of cases and sizes the counters.
    enum Case { kSingle, kVertical, kFalling, kHorizontal, kRising, kCases };
    std::array<int, kCases> bright{}, dark{}; // corrections per case and pass
    int frameCorrections = 0;                // of those, pixels outside the inner area

    explicit SinBlinkerReference(int bits) : max_((1 << bits) - 1) {
        low_ = int(double(max_) * 0.05);
        high_ = int(double(max_) * 0.95);
    }

    // Type 0 runs the bright pass, 1 the dark pass, 2 both. With 2 the dark pass starts from the
    // image the bright pass has already corrected, so the order matters. Pixel values index the
    // table directly and must not exceed the maximum of the bit depth.
    void run(int w, int h, std::vector<uint16_t>& img, int type, float f) {
        w_ = w;
        h_ = h;
        img_ = &img;
        if (type == 0 || type == 2) {
            table_.assign(size_t(max_) + 1, 0);
            for (int i = 0; i <= max_; ++i)
                table_[size_t(i)] = int(float(i) * f);
            pass(true);
        }
        if (type == 1 || type == 2) {
            table_.assign(size_t(max_) + 1, 0);
            // The dark limit is the value divided by f, capped at the maximum. At f = 0.5 and 14
            // bits, 300 gives 600, and from 8192 upwards the limit is 16383, which no neighbour
            // can exceed.
            for (int i = 0; i <= max_; ++i)
                table_[size_t(i)] = int(std::min(float(i) * (1.0f / f), float(max_)));
            pass(false);
        }
    }

private:
    struct Pos {
        int dr, dc;
    };
    using Group = std::vector<Pos>;

    bool inside(int r, int c) const { return r >= 0 && r < h_ && c >= 0 && c < w_; }
    // Does no bounds check, so callers ask inside() first. That test looks at row and column
    // separately, so a column past the edge does not slip into the next row.
    int& at(int r, int c) const { return pix_[size_t(r) * size_t(w_) + size_t(c)]; }

    // Does the neighbour at (r + dr, c + dc) stand out against p? Outside the image the test is dropped.
    bool standsOut(int r, int c, int dr, int dc) const {
        // Counting an outside neighbour as standing out lets a pixel on the frame qualify by the
        // neighbours it does have.
        if (!inside(r + dr, c + dc))
            return true;
        const int n = at(r + dr, c + dc), p = at(r, c);
        return bright_ ? n < table_[size_t(p)] : n > table_[size_t(p)];
    }
    bool allStandOut(int r, int c, std::initializer_list<Pos> ps) const {
        for (const Pos& q : ps)
            if (!standsOut(r, c, q.dr, q.dc))
                return false;
        return true;
    }
    // The partner order test; a partner outside the image makes no pair.
    bool partnerInOrder(int r, int c, int dr, int dc) const {
        if (!inside(r + dr, c + dc))
            return false;
        const int x = at(r + dr, c + dc), p = at(r, c);
        if (bright_)
            return x > p;
        // For the dark pass the comparison depends on where p lies. With h_ = 20, an equal partner
        // is refused at row 15, column 1, but accepted at row 16, column 0.
        const bool strict = r <= 3 || (r >= 4 && r <= h_ - 5 && c <= 1);
        return strict ? x < p : x <= p;
    }
    // Counts the groups that show structure around p. Positions are taken in the flat buffer, so
    // one beyond the right edge reads the start of the next row: in a 16 wide image, one step
    // right of (5, 15) is index 96, which is (6, 0). Only positions before or after the whole
    // buffer are skipped.
    int structuredGroups(int r, int c, const std::array<Group, 3>& groups) const {
        const long long total = (long long)w_ * h_, base = (long long)r * w_ + c;
        int n = 0;
        for (const Group& g : groups) {
            int lo = -1, hi = -1;
            for (const Pos& q : g) {
                const long long i = base + (long long)q.dr * w_ + q.dc;
                if (i < 0 || i >= total)
                    continue;
                const int v = pix_[size_t(i)];
                lo = lo < 0 ? v : std::min(lo, v);
                hi = std::max(hi, v);
            }
            if (hi < 0)
                continue;
            // In the bright pass a group needs spread: at f = 0.5 and a highest value of 1000, its
            // lowest must be 500 or less. In the dark pass the table value is at least the highest
            // value for f up to 1, so the spread test holds and the level range alone decides.
            if (lo <= table_[size_t(std::min(hi, max_))] && hi >= low_ && lo <= high_)
                ++n;
        }
        return n;
    }
    void setMean(int r, int c, std::initializer_list<Pos> from, std::initializer_list<Pos> targets) {
        long long sum = 0;
        int n = 0;
        for (const Pos& q : from)
            if (inside(r + q.dr, c + q.dc)) {
                sum += at(r + q.dr, c + q.dc);
                ++n;
            }
        // Without any neighbour inside there is no mean, and the targets keep their values.
        if (n == 0)
            return;
        // The sum is finished before anything is written, and both pixels of a pair get the same
        // truncated mean. Targets are not bounds-checked here; partnerInOrder has already refused
        // a partner outside.
        for (const Pos& t : targets)
            at(r + t.dr, c + t.dc) = int(sum / n);
    }
    void count(Case k, int r, int c) {
        (bright_ ? bright : dark)[k]++;
        // The bounds follow the reach of the neighbour tests: four rows up and down, two columns
        // left, four columns right. Within them no test is dropped.
        if (r < 4 || r > h_ - 5 || c < 2 || c > w_ - 5)
            ++frameCorrections;
    }

    // Decides whether p is a single, one end of a pair, or neither, and corrects it in place. At
    // most one of the eight neighbours may fail to stand out, and that one is taken as the
    // partner.
    void pixel(int r, int c) {
        // Homogeneity groups, rows and columns relative to p.
        static const std::array<Group, 3> kSingleGroups = {
            Group{{-1, 0}, {-1, 2}, {-1, 4}, {1, 0}, {1, 2}, {1, 4}}, Group{{-1, 1}, {-1, 3}, {1, 1}, {1, 3}},
            Group{{-2, 1}, {-2, 3}, {0, 1}, {0, 3}, {2, 1}, {2, 3}}};
        // In all five tables each group holds positions of one row and column parity, different
        // from that of p. A group therefore compares pixels of one Bayer site with each other, and
        // the different levels of the sites do not look like structure.
        static const std::array<Group, 3> kVerticalGroups = {
            Group{{-1, 0}, {-1, 2}, {-1, 4}, {1, 0}, {1, 2}, {1, 4}, {3, 0}, {3, 2}, {3, 4}},
            Group{{-2, 1}, {-2, 3}, {0, 1}, {0, 3}, {2, 1}, {2, 3}, {4, 1}, {4, 3}},
            Group{{-1, 1}, {-1, 3}, {1, 1}, {1, 3}, {3, 1}, {3, 3}}};
        static const std::array<Group, 3> kFallingGroups = {
            Group{{-1, 0}, {-1, 2}, {-1, 4}, {1, 0}, {1, 2}, {1, 4}, {1, 6}, {3, 2}, {3, 4}, {3, 6}},
            Group{{-1, 1}, {-1, 3}, {1, 1}, {1, 3}, {1, 5}, {3, 3}, {3, 5}},
            Group{{-2, 1}, {-2, 3}, {0, 1}, {0, 3}, {0, 5}, {2, 1}, {2, 3}, {2, 5}, {4, 3}, {4, 5}}};
        static const std::array<Group, 3> kHorizontalGroups = {
            Group{{-1, 0}, {-1, 2}, {-1, 4}, {-1, 6}, {1, 0}, {1, 2}, {1, 4}, {1, 6}},
            Group{{-1, 1}, {-1, 3}, {-1, 5}, {1, 1}, {1, 3}, {1, 5}},
            Group{{-2, 1}, {-2, 3}, {-2, 5}, {0, 1}, {0, 3}, {0, 5}, {2, 1}, {2, 3}, {2, 5}}};
        static const std::array<Group, 3> kRisingGroups = {
            Group{{-3, 2}, {-3, 4}, {-3, 6}, {-1, 0}, {-1, 2}, {-1, 4}, {-1, 6}, {1, 0}, {1, 2}, {1, 4}},
            Group{{-3, 3}, {-3, 5}, {-1, 1}, {-1, 3}, {-1, 5}, {1, 1}, {1, 3}},
            Group{{-4, 3}, {-4, 5}, {-2, 1}, {-2, 3}, {-2, 5}, {0, 1}, {0, 3}, {0, 5}, {2, 1}, {2, 3}}};

        // No case has a partner in these four places. A pair is therefore taken up only from the
        // pixel whose partner lies below, below right, right or above right, and not a second time
        // from the other end.
        if (!allStandOut(r, c, {{-2, -2}, {-2, 0}, {0, -2}, {2, -2}}))
            return;
        // The first of these to fail, in the order ne, e, se, picks the case, and s is left for
        // last. The pair branches then require the neighbours after the failed one as well, so two
        // failures end without a correction.
        const bool ne = standsOut(r, c, -2, 2), e = standsOut(r, c, 0, 2), se = standsOut(r, c, 2, 2),
                   s = standsOut(r, c, 2, 0);
        if (ne && e && se && s) {
            // A single tolerates one structured group, whereas each pair case requires none.
            if (structuredGroups(r, c, kSingleGroups) < 2) {
                setMean(r, c, {{-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 2}, {2, -2}, {2, 0}, {2, 2}}, {{0, 0}});
                count(kSingle, r, c);
            }
        } else if (ne && e && se) {
            // The neighbours around the partner are also compared with the limit of p, not with
            // one of the partner's own: for 4000 and 4100 at f = 0.5 it is 2000 throughout.
            if (partnerInOrder(r, c, 2, 0) && allStandOut(r, c, {{4, -2}, {4, 0}, {4, 2}}) &&
                structuredGroups(r, c, kVerticalGroups) == 0) {
                setMean(r, c, {{-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 2}, {2, -2}, {2, 2}, {4, -2}, {4, 0}, {4, 2}},
                        {{0, 0}, {2, 0}});
                count(kVertical, r, c);
            }
        } else if (ne && e) {
            if (partnerInOrder(r, c, 2, 2) && allStandOut(r, c, {{2, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {0, 4}}) &&
                structuredGroups(r, c, kFallingGroups) == 0) {
                setMean(r, c,
                        {{-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 2}, {0, 4}, {2, -2}, {2, 0}, {2, 4}, {4, 0}, {4, 2},
                         {4, 4}},
                        {{0, 0}, {2, 2}});
                count(kFalling, r, c);
            }
        } else if (ne) {
            if (partnerInOrder(r, c, 0, 2) && allStandOut(r, c, {{2, 0}, {2, 2}, {2, 4}, {0, 4}, {-2, 4}}) &&
                structuredGroups(r, c, kHorizontalGroups) == 0) {
                setMean(r, c,
                        {{-2, -2}, {-2, 0}, {-2, 2}, {-2, 4}, {0, -2}, {0, 4}, {2, -2}, {2, 0}, {2, 2}, {2, 4}},
                        {{0, 0}, {0, 2}});
                count(kHorizontal, r, c);
            }
        } else {
            // Here the partner lies above and the scan has already passed it. It was left alone
            // then, because p, at its lower left, did not stand out against it; now both are
            // written.
            if (partnerInOrder(r, c, -2, 2) &&
                allStandOut(r, c, {{-4, 0}, {-4, 2}, {-4, 4}, {-2, 4}, {0, 4}, {0, 2}, {2, 2}, {2, 0}}) &&
                structuredGroups(r, c, kRisingGroups) == 0) {
                setMean(r, c,
                        {{-4, 0}, {-4, 2}, {-4, 4}, {-2, -2}, {-2, 0}, {-2, 4}, {0, -2}, {0, 2}, {0, 4}, {2, -2},
                         {2, 0}, {2, 2}},
                        {{0, 0}, {-2, 2}});
                count(kRising, r, c);
            }
        }
    }

    // Works in place, so pixels later in the scan see earlier corrections; a second working buffer
    // would change results. pix_ points into the local vector and is valid only until the pass
    // returns.
    void pass(bool bright) {
        bright_ = bright;
        std::vector<int> pix(img_->begin(), img_->end());
        pix_ = pix.data();
        for (int r = 0; r < h_; ++r)
            for (int c = 0; c < w_; ++c)
                pixel(r, c);
        std::copy(pix.begin(), pix.end(), img_->begin());
    }

    int max_, low_, high_;
    int w_ = 0, h_ = 0;
    std::vector<uint16_t>* img_ = nullptr;
    int* pix_ = nullptr;
    std::vector<int> table_;
    bool bright_ = true;
};

// A Bayer field of smooth levels per colour site with blinkers planted alone and in pairs of every orientation
// (partner brighter, darker or equal), some on the frame, and a few sharp edges that make the surroundings
// structured.
std::vector<uint16_t> SinBlinkerScene(int w, int h, uint32_t seed, bool darkField) {
    // All values come from one generator in sequence, so an added or moved draw changes everything
    // after it for every seed.
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<uint16_t> img(size_t(w) * size_t(h));
    // Indexed by row parity times two plus column parity. The dark levels reach at most 720 + 60 =
    // 780, below the 819 at which a flat group counts as structured, so dark pixels can be
    // corrected there.
    const int base[4] = {darkField ? 640 : 1000, darkField ? 700 : 1300, darkField ? 720 : 1250,
                         darkField ? 660 : 900};
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            img[size_t(r) * w + c] = uint16_t(base[(r & 1) * 2 + (c & 1)] + uni(0, 60));
    // Drops positions outside and keeps values within 14 bits, since the reference uses them as
    // table indices.
    auto put = [&](int r, int c, int v) {
        if (r >= 0 && r < h && c >= 0 && c < w)
            img[size_t(r) * w + c] = uint16_t(std::clamp(v, 0, 16383));
    };
    // Edges: a step to four times the level over a few rows or columns.
    for (int k = uni(0, 2); k > 0; --k) {
        const bool rows = uni(0, 1) != 0;
        const int at = uni(0, rows ? h - 1 : w - 1), len = uni(1, 3);
        for (int i = 0; i < len; ++i)
            for (int j = 0; j < (rows ? w : h); ++j) {
                // A step that starts near the border folds onto the last row or column, which is
                // then multiplied again: with len 3 on the last row, 1000 goes to 4000, 16000 and
                // then the cap of 16383.
                const int r = rows ? std::min(at + i, h - 1) : j, c = rows ? j : std::min(at + i, w - 1);
                put(r, c, 4 * img[size_t(r) * w + c]);
            }
    }
    static const int kPartner[5][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {-2, 2}};
    const int blinkers = std::max(2, w * h / 60);
    for (int k = 0; k < blinkers; ++k) {
        const int r = uni(0, h - 1), c = uni(0, w - 1);
        // Two of three blinkers are hot. Three times the level or more, or a third or less, is
        // enough on unstructured ground even for f = 0.4, which asks for a ratio of about 2.5.
        const bool hot = uni(0, 2) != 0;
        const int level = img[size_t(r) * w + c];
        const int v = hot ? level * uni(3, 9) : level / uni(3, 5);
        put(r, c, v);
        const int* d = kPartner[uni(0, 4)];
        if (d[0] != 0 || d[1] != 0) {
            const int mode = uni(0, 2); // partner brighter, darker or equal
            put(r + d[0], c + d[1], mode == 0 ? v + uni(1, 200) : mode == 1 ? v - uni(1, 100) : v);
        }
    }
    return img;
}

// Gives the first difference as row and column, or an empty string when the images agree. Both
// must have the same length.
std::string SinFirstMismatch(const std::vector<uint16_t>& got, const std::vector<uint16_t>& want, int w) {
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "(" + std::to_string(i / size_t(w)) + ", " + std::to_string(i % size_t(w)) + "): " +
                   std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
    return "";
}

// The class against the plain form over planted scenes, every pass, three factors and sizes down to the frame
// rows overlapping; the scenes must reach every case of the tree in both passes, inside and on the frame.
TEST(CSinBlinkerPixel, MatchesThePlainFormOverPlantedScenes) {
    SinBlinkerReference totals(14);
    // At a height of 8 no row satisfies 4 <= r <= h - 5, so every pixel counts as frame; the
    // larger sizes have an inner area as well.
    const std::pair<int, int> sizes[] = {{40, 34}, {17, 23}, {9, 8}, {12, 6}, {64, 48}};
    for (const auto& [w, h] : sizes)
        for (uint32_t seed = 1; seed <= 40; ++seed)
            for (int type : {0, 1, 2})
                for (float f : {0.5f, 0.4f, 0.62f}) {
                    // The scene depends on size and seed but not on type or factor, so each pass
                    // and factor meets the same image. Even seeds give the dark field.
                    const auto scene = SinBlinkerScene(w, h, seed * 7919u + uint32_t(w), seed % 2 == 0);
                    auto want = scene, got = scene;
                    SinBlinkerReference ref(14);
                    ref.run(w, h, want, type, f);
                    Blinker b(14);
                    ASSERT_EQ(b.RemoveBlinkerPixelOnBayerImage(uint16_t(w), uint16_t(h), got.data(), blinkertype(type), f),
                              0);
                    ASSERT_EQ(SinFirstMismatch(got, want, w), "")
                        << w << " x " << h << " seed " << seed << " type " << type << " f " << f;
                    for (int k = 0; k < SinBlinkerReference::kCases; ++k) {
                        totals.bright[size_t(k)] += ref.bright[size_t(k)];
                        totals.dark[size_t(k)] += ref.dark[size_t(k)];
                    }
                    totals.frameCorrections += ref.frameCorrections;
                }
    for (int k = 0; k < SinBlinkerReference::kCases; ++k) {
        EXPECT_GT(totals.bright[size_t(k)], 0) << "bright case " << k << " never reached";
        EXPECT_GT(totals.dark[size_t(k)], 0) << "dark case " << k << " never reached";
    }
    EXPECT_GT(totals.frameCorrections, 0);
}

// Each pair orientation by hand in a flat field: p and its brighter partner both become the field (f = 0.5,
// bright pass); an equal partner is no pair, and a darker partner is found from the partner's side or not at all.
TEST(CSinBlinkerPixel, PairsOfEveryOrientationInAFlatField) {
    struct Case {
        const char* name;
        int dr, dc; // partner relative to p
        unsigned short p, partner;
        bool cleaned;
    } cases[] = {
        {"vertical", 2, 0, 4000, 4100, true},    {"falling", 2, 2, 4000, 4100, true},
        {"horizontal", 0, 2, 4000, 4100, true},  {"rising", -2, 2, 4000, 4100, true},
        {"vertical equal", 2, 0, 4000, 4000, false}, {"horizontal equal", 0, 2, 4000, 4000, false},
        {"vertical upper brighter", 2, 0, 4100, 4000, false},
    };
    // With two equal pixels of 4000 neither end qualifies: the left or upper one has no brighter
    // partner, and the other one has a neighbour of 4000 that is not below its limit of 2000.
    for (const Case& cs : cases) {
        Frame f(20, 20, 1000);
        f.at(10, 8) = cs.p;
        f.at(10 + cs.dr, 8 + cs.dc) = cs.partner;
        Blinker b(14);
        b.RemoveBlinkerPixelOnBayerImage(20, 20, f.px.data(), BlinkerHell, 0.5f);
        EXPECT_EQ(f.at(10, 8), cs.cleaned ? 1000 : cs.p) << cs.name;
        EXPECT_EQ(f.at(10 + cs.dr, 8 + cs.dc), cs.cleaned ? 1000 : cs.partner) << cs.name;
    }
}

// The means are over the pair's own neighbour lists: each neighbour of the list carries a distinct weight, so a
// neighbour swapped for another changes the result.
TEST(CSinBlinkerPixel, PairMeansTakeTheListedNeighbours) {
    struct Case {
        const char* name;
        int dr, dc;
        std::vector<std::pair<int, int>> list; // relative to p
    } cases[] = {
        {"vertical", 2, 0, {{-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 2}, {2, -2}, {2, 2}, {4, -2}, {4, 0}, {4, 2}}},
        {"falling",
         2,
         2,
         {{-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 2}, {0, 4}, {2, -2}, {2, 0}, {2, 4}, {4, 0}, {4, 2}, {4, 4}}},
        {"horizontal",
         0,
         2,
         {{-2, -2}, {-2, 0}, {-2, 2}, {-2, 4}, {0, -2}, {0, 4}, {2, -2}, {2, 0}, {2, 2}, {2, 4}}},
        {"rising",
         -2,
         2,
         {{-4, 0}, {-4, 2}, {-4, 4}, {-2, -2}, {-2, 0}, {-2, 4}, {0, -2}, {0, 2}, {0, 4}, {2, -2}, {2, 0}, {2, 2}}},
    };
    for (const Case& cs : cases) {
        Frame f(24, 24, 1000);
        const int r = 12, c = 8;
        // Same-colour pixels of the window each of its own level, 1000 to 1864: none stands out against another.
        for (int dr = -6; dr <= 6; dr += 2)
            for (int dc = -4; dc <= 8; dc += 2)
                f.at(r + dr, c + dc) = uint16_t(1000 + 18 * ((dr + 6) / 2 * 7 + (dc + 4) / 2));
        // The limit for 9000 is 4500, above all the graded levels, while the limit for the highest
        // of those, 1864, is 932 and below them all. The pixels of the other colours stay at 1000,
        // so no group is structured.
        f.at(r, c) = 9000;
        f.at(r + cs.dr, c + cs.dc) = 9100;
        long long sum = 0;
        for (auto [dr, dc] : cs.list)
            sum += f.at(r + dr, c + dc);
        // The lists contain neither p nor its partner, so the sum may be taken after both are set.
        // For the vertical pair it is 14770 over ten pixels, which gives 1477.
        const int want = int(sum / (long long)cs.list.size());
        Blinker b(14);
        b.RemoveBlinkerPixelOnBayerImage(24, 24, f.px.data(), BlinkerHell, 0.5f);
        EXPECT_EQ(f.at(r, c), want) << cs.name;
        EXPECT_EQ(f.at(r + cs.dr, c + cs.dc), want) << cs.name;
    }
}

// In the dark pass an equal partner counts (X <= p) except in rows 0 to 3 and, below them down to row h - 5, in
// columns 0 and 1 (X < p): the same dark horizontal pair of 300 and 300 in a field of 700 is cleaned or left.
TEST(CSinBlinkerPixel, DarkPartnerOrderIsStrictInTheTopRowsAndLeftColumns) {
    // The field of 700 lies above the dark limit of 600 for 300 and below the structure level of
    // 819, so the partner order alone decides whether the pair is cleaned.
    struct Case {
        int row, col;
        bool strict;
    } cases[] = {{10, 8, false}, {2, 8, true}, {3, 8, true}, {4, 8, false}, {10, 0, true},
                 {15, 1, true},  {16, 0, false}, {16, 8, false}};
    for (const Case& cs : cases) {
        Frame f(20, 20, 700);
        f.at(cs.row, cs.col) = 300;
        f.at(cs.row, cs.col + 2) = 300;
        Blinker b(14);
        b.RemoveBlinkerPixelOnBayerImage(20, 20, f.px.data(), BlinkerDunkel, 0.5f);
        const int want = cs.strict ? 300 : 700;
        EXPECT_EQ(f.at(cs.row, cs.col), want) << cs.row << ", " << cs.col;
        EXPECT_EQ(f.at(cs.row, cs.col + 2), want) << cs.row << ", " << cs.col;
    }
}

// The two-image form against its words: counts k1 and k2, the median of the eight, the inner area only.
TEST(CSinBlinkerPixel, TwoImageFormMatchesItsCounts) {
    const int w = 21, h = 17;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const auto in = SinBlinkerScene(w, h, seed, seed % 3 == 0);
        // Over the twelve seeds both counts take every value from 0 to 8. With q1 = 0 the first
        // test lets every inner pixel through.
        const unsigned short q1 = uint16_t(seed % 9), q2 = uint16_t((seed * 5) % 9);
        const float f1 = seed % 2 ? 0.5f : 0.35f, f2 = seed % 4 < 2 ? 0.5f : 0.8f;
        // Both buffers start at 7 and the reference fills only the inner area, so the comparison
        // also catches a write to the border.
        std::vector<uint16_t> out(in.size(), 7), want(in.size(), 7);
        auto px = [&](int r, int c) { return int(in[size_t(r) * w + c]); };
        for (int r = 3; r <= h - 4; ++r)
            for (int c = 3; c <= w - 4; ++c) {
                const int p = px(r, c);
                std::vector<int> n;
                int k1 = 0;
                for (int dr = -2; dr <= 2; dr += 2)
                    for (int dc = -2; dc <= 2; dc += 2)
                        if (dr || dc) {
                            n.push_back(px(r + dr, c + dc));
                            k1 += p > int(float(n.back()) * f1);
                        }
                int v = p;
                if (k1 >= q1) {
                    int k2 = 0;
                    for (int dr = -1; dr <= 1; ++dr)
                        for (int dc = -1; dc <= 1; ++dc)
                            if (dr || dc)
                                k2 += px(r + dr, c + dc) > int(float(px(r + 3 * dr, c + 3 * dc)) * f2);
                    if (k2 <= q2) {
                        std::sort(n.begin(), n.end());
                        v = (n[3] + n[4]) / 2;
                    }
                }
                want[size_t(r) * w + c] = uint16_t(v);
            }
        auto copy = in;
        Blinker b(14);
        ASSERT_EQ(b.RemoveBlinkerPixelOnBayerImage(w, h, copy.data(), out.data(), q1, f1, q2, f2), 0);
        ASSERT_EQ(SinFirstMismatch(out, want, w), "") << "seed " << seed;
        // The input is handed over through a writable pointer, so this checks that it was only
        // read.
        ASSERT_EQ(copy, in);
    }
}

} // namespace
