// The noise filter step: its checks, its three forms and its place in a list.

#include <gtest/gtest.h>

#include <vector>

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/adapters/CQAP_NoiseFilter.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/tests/pipeline_fixtures.h"

namespace {

using pipeline_test::OwnedImage;
using pipeline_test::Params;

// Width and height differ, so a reference that exchanged them would not line up with the step's
// result.
constexpr int W = 40, H = 32;

// The adapter set up as the step describes, on a second object's interface: the reference of the step.
void LikeTheStep(CQAP_NoiseFilter& f, int method) {
    // The refresh comes first so that it cannot overwrite the four fields set after it.
    f.UpdateParameterFromInterface();
    f.methodId = method;
    f.lowPass[2] = f.lowPass[3] = 1;
    f.lowPass16 = 20;
}

// The end coordinates are inclusive, 39 and 31 here. The phase has to come from the same Bayer
// code as the image the area is used with, or the reference would treat the sites as other
// colours.
CBereich_Offset Whole(int bayerCode) {
    CBereich_Offset a;
    a.Init(0, 0, W - 1, H - 1);
    a.phase = bayer_phase(bayerCode);
    return a;
}

OwnedImage Noisy(int bayerCode) {
    OwnedImage im = OwnedImage::Grey(W, H, 14, bayerCode);
    pipeline_test::FillRaw(im, 9);
    return im;
}

TEST(NoiseStep, RefusesMissingIdenticalAndMismatchedImages) {
    CImageProcessing ip;
    // The small image differs from the input in width alone, so one unequal dimension must be
    // enough for a refusal.
    OwnedImage a = Noisy(1), b = OwnedImage::Grey(W, H, 14), small = OwnedImage::Grey(W - 2, H, 14);
    EXPECT_EQ(ip.RauschFilter(&a.rec, 35, nullptr), 2);
    EXPECT_EQ(ip.RauschFilter(nullptr, 35, &b.rec), 2);
    EXPECT_EQ(ip.RauschFilter(&a.rec, 35, &a.rec), 2);
    EXPECT_EQ(ip.RauschFilter(&a.rec, 35, &small.rec), 2);
    // Copying the record copies its plane pointer too. The two records have different addresses,
    // so comparing record addresses would not catch this pair.
    QLET_IMAGE alias = a.rec;
    EXPECT_EQ(ip.RauschFilter(&a.rec, 36, &alias), 2) << "one plane under two records";
    OwnedImage colour = OwnedImage::Colour(W, H, 14);
    EXPECT_EQ(ip.RauschFilter(&a.rec, 41, &colour.rec), 2) << "types differ";
    // These two records agree in size and type and have planes of their own; 34 is the DIB step in
    // the lists below, not a form of the filter.
    EXPECT_EQ(ip.RauschFilter(&a.rec, 34, &b.rec), 2);
}

// Code 36 on a colour pair: refused when the output is the input, else the input's grey plane is filtered.
TEST(NoiseStep, Code36OnColourPairFiltersTheGreyPlane) {
    CImageProcessing ip;
    OwnedImage in = OwnedImage::Colour(W, H, 14, 1), out = OwnedImage::Colour(W, H, 14, 1);
    OwnedImage greyIn = Noisy(1), greyOut = OwnedImage::Grey(W, H, 14);
    // The colour records only borrow these planes, so both grey images have to live until the last
    // comparison.
    in.rec.pData = greyIn.grey.data();
    out.rec.pData = greyOut.grey.data();
    EXPECT_EQ(ip.RauschFilter(&in.rec, 36, &in.rec), 2);
    ASSERT_EQ(ip.RauschFilter(&in.rec, 36, &out.rec), 0);
    CImageProcessing ref;
    CQAP_NoiseFilter f(ref.interface());
    // Code 36 is compared with method 6006, while codes 38 and 41 are compared with method 6003
    // further down.
    LikeTheStep(f, 6006);
    std::vector<uint16_t> expect(size_t(W) * H);
    CBereich_Offset area = Whole(1);
    ASSERT_EQ(f.NoiseFilter(W, H, greyIn.grey.data(), &area, expect.data(), nullptr), 0);
    EXPECT_EQ(greyOut.grey, expect);
}

TEST(NoiseStep, MosaicAndColourFormsInLists) {
    // [38, 7]: the mosaic filter writes A, the interpolation the output.
    {
        OwnedImage raw = Noisy(2), out = OwnedImage::Colour(W, H, 14);
        CImageProcessing ip;
        PROCESS_PARA_INTERN p = Params({38, 7}, W, H);
        ASSERT_EQ(ip.ProcessImage(raw.rec, p, nullptr, out.rec), 0);
        // Entry 0 of the plan is what the first step reads and entry 1 what it writes, here the
        // filtered mosaic.
        EXPECT_EQ(ip.plan()[1], kPlanA);
        CImageProcessing ref;
        // 16383 is 2^14 - 1, the largest sample of the 14-bit images.
        ref.setzmaxwert(16383);
        CQAP_NoiseFilter f(ref.interface());
        LikeTheStep(f, 6003);
        OwnedImage a = OwnedImage::Grey(W, H, 14, 2);
        CBereich_Offset area = Whole(2);
        // The filter has to fill a before the interpolation reads it, the same order as in the
        // list.
        ASSERT_EQ(f.NoiseFilterBayerMask(W, H, raw.grey.data(), &area, a.grey.data(), nullptr), 0);
        OwnedImage expect = OwnedImage::Colour(W, H, 14);
        CI2Matrix m, r, g, b;
        // Init takes rows before columns, the reverse of OwnedImage. The matrices work on the
        // vectors themselves, so the interpolation leaves its result in expect without a copy.
        m.Init(H, W, a.grey.data());
        r.Init(H, W, expect.red.data());
        g.Init(H, W, expect.green.data());
        b.Init(H, W, expect.blue.data());
        ref.interface()->BayermaskenInterpolation(2018, &area, &m, &r, &g, &b);
        EXPECT_EQ(out.red, expect.red);
        EXPECT_EQ(out.blue, expect.blue);
    }
    // [7, 41]: the interpolation writes C, the colour filter the output.
    {
        OwnedImage raw = Noisy(3), out = OwnedImage::Colour(W, H, 14);
        CImageProcessing ip;
        PROCESS_PARA_INTERN p = Params({7, 41}, W, H);
        ASSERT_EQ(ip.ProcessImage(raw.rec, p, nullptr, out.rec), 0);
        EXPECT_EQ(ip.plan()[1], kPlanC);
        CImageProcessing ref;
        ref.setzmaxwert(16383);
        OwnedImage c = OwnedImage::Colour(W, H, 14), expect = OwnedImage::Colour(W, H, 14);
        CBereich_Offset area = Whole(3);
        CI2Matrix m, r, g, b;
        m.Init(H, W, raw.grey.data());
        r.Init(H, W, c.red.data());
        g.Init(H, W, c.green.data());
        b.Init(H, W, c.blue.data());
        ref.interface()->BayermaskenInterpolation(2018, &area, &m, &r, &g, &b);
        CQAP_NoiseFilter f(ref.interface());
        LikeTheStep(f, 6003);
        // The reference runs the steps in the other order here: c is complete before the filter
        // reads its three planes.
        ASSERT_EQ(f.NoiseFilter(W, H, c.red.data(), c.green.data(), c.blue.data(), &area, expect.red.data(),
                                expect.green.data(), expect.blue.data(), nullptr),
                  0);
        EXPECT_EQ(out.red, expect.red);
        EXPECT_EQ(out.green, expect.green);
        EXPECT_EQ(out.blue, expect.blue);
    }
}

// [5, 7, 41, 10, 34] -> [5, 7, 41, 514] runs through A, C and D into the DIB.
TEST(NoiseStep, FullListIntoDib) {
    OwnedImage raw = Noisy(1), dib = OwnedImage::Dib(W, H);
    pipeline_test::DefectBuffer defects(W, H, 5, 3, false);
    CImageProcessing ip;
    PROCESS_PARA_INTERN p = Params({5, 7, 41, 10, 34}, W, H);
    p.pBlemishData = &defects.data;
    // A factor other than 1 gives step 10 something to do; it is then carried out together with
    // the DIB conversion as 514.
    p.ColorGain[1] = 1.25;
    ASSERT_EQ(ip.ProcessImage(raw.rec, p, nullptr, dib.rec), 0);
    bool any = false;
    for (uint8_t v : dib.dib) any = any || v != 0;
    EXPECT_TRUE(any);
}

}  // namespace
