// The gallery image: its reset and what counts as a change, the white balance factors, the wavelength
// tint at the ends of the colour table, renders that never accumulate; the wrapper in front of a single
// file and of a fluorescence set's files.

#include "GalleryFixture.h"

#include "capture/framework/prefs/CFluorescencePrefs.h"
#include "capture/framework/prefs/CPrefsData.h"
#include "capture/windows/gallery/GalleryImageWrap.h"

#include <cmath>
#include <functional>
#include <unistd.h>

namespace {

using namespace gallery_test;

class GalleryImage : public GalleryTest {};

// Applies one change at a time to a freshly reset image: each must count as a change, and the next
// reset must undo it. A parameter that the reset or the comparison forgot would show up under its
// own label.
TEST_F(GalleryImage, OnlyTheResetsValuesCountAsUnchanged) {
    CGalleryImage image;
    image.SetDefaultParameters();
    EXPECT_FALSE(image.ImageParameterChanged());
    image.SetLevel_Lo(10); // the levels are not part of it
    image.SetLevel_Hi(200);
    EXPECT_FALSE(image.ImageParameterChanged());
    // The white balance is given as the colour of a white spot. Its factors are the largest
    // component over each one: 4/1 = 4, 4/2 = 2 and 4/4 = 1, as checked at the end.
    const float white[3] = {1, 2, 4}, balance[3] = {0, 0.2f, 0};
    const std::pair<const char*, std::function<void(CGalleryImage&)>> changes[] = {
        {"gamma 0.5", [](CGalleryImage& i) { i.SetGamma(0.5f); }},
        {"contrast", [](CGalleryImage& i) { i.SetContrast(1.2f); }},
        {"brightness", [](CGalleryImage& i) { i.SetBrightness(0.8f); }},
        {"saturation", [](CGalleryImage& i) { i.SetSaturation(0.1f); }},
        {"black", [](CGalleryImage& i) { i.SetBlackAdjustment(0.05f); }},
        {"grey mode", [](CGalleryImage& i) { i.SetGrayMode(1); }},
        {"red balance", [](CGalleryImage& i) { i.SetColorBalance_Red(-0.1f); }},
        {"balance", [&](CGalleryImage& i) { i.SetColorBalance(balance); }},
        {"white balance", [&](CGalleryImage& i) { i.SetWhiteBalance(white); }}};
    for (const auto& [what, change] : changes) {
        image.SetDefaultParameters();
        change(image);
        EXPECT_TRUE(image.ImageParameterChanged()) << what;
        image.SetDefaultParameters();
        EXPECT_FALSE(image.ImageParameterChanged()) << what << " reset";
    }
    image.SetWhiteBalance(white);
    float factors[3] = {};
    image.GetWhiteBalance(factors);
    EXPECT_FLOAT_EQ(factors[0], 4.0f);
    EXPECT_FLOAT_EQ(factors[1], 2.0f);
    EXPECT_FLOAT_EQ(factors[2], 1.0f);
}

TEST_F(GalleryImage, AWavelengthTintsOnlyInsideTheColourTable) {
    const FSRef grey = file("grey.png", plainPng(6, 4, {200, 200, 200}));
    CGalleryImage image;
    unsigned long h = 0, w = 0;
    // Preset to 9 so that the 0 expected for an 8-bit file must have been written by Allocate.
    unsigned char g = 9, sixteen = 9;
    ASSERT_EQ(image.Allocate(&grey, &h, &w, &g, &sixteen), noErr);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(w, 6u);
    EXPECT_EQ(sixteen, 0);
    image.SetDefaultParameters();
    // 389 and 691 lie one step outside the table, 390 and 690 are its first and last entries. 0
    // stands for passing no wavelength at all.
    for (unsigned long nm : {389ul, 390ul, 500ul, 690ul, 691ul, 0ul}) {
        Pixels out(6, 4);
        image.UpdateImage(out.buffer, nm ? &nm : nullptr);
        float r = 1, gr = 1, b = 1;
        // GetColor supplies the expected tint and also tells whether there is one; outside the
        // table the factors are set to 1, which expects the grey of 200 unchanged.
        const bool tinted = GetColor(nm, &r, &gr, &b);
        EXPECT_EQ(tinted, nm >= 390 && nm <= 690) << nm;
        if (!tinted)
            r = gr = b = 1;
        // Each channel scaled by the wavelength colour's component.
        const Rgb8 want{uint8_t(std::lround(200 * r)), uint8_t(std::lround(200 * gr)), uint8_t(std::lround(200 * b))};
        EXPECT_TRUE(near(out.at(3, 2), want, 1)) << nm << ": " << show(out.at(3, 2)) << " not " << show(want);
    }
    image.Free();
}

// Renders twice with the same settings, then at gamma 0.5 and back at 1. If a render worked on the
// result of the one before, the final picture could not match the first.
TEST_F(GalleryImage, RendersStartFromTheFileEveryTime) {
    const FSRef f = file("ramp.png", pngOf(16, 8, [](int x, int y) {
        return Rgb8{uint8_t(x * 16), uint8_t(y * 30), uint8_t(255 - x * 16)};
    }));
    CGalleryImage image;
    ASSERT_EQ(image.Allocate(&f, nullptr, nullptr, nullptr, nullptr), noErr);
    image.SetDefaultParameters();
    // The second picture starts with another fill, so equal results also show that nothing of the
    // buffer's old content comes through.
    Pixels first(16, 8), second(16, 8, 0x11), third(16, 8);
    image.UpdateImage(first.buffer, nullptr);
    image.UpdateImage(second.buffer, nullptr);
    for (size_t y = 0; y < 8; ++y)
        for (size_t x = 0; x < 16; ++x)
            ASSERT_EQ(show(first.at(x, y)), show(second.at(x, y))) << x << ", " << y;
    image.SetGamma(0.5f);
    image.UpdateImage(third.buffer, nullptr);
    EXPECT_NE(show(third.at(8, 4)), show(first.at(8, 4)));
    image.SetGamma(1.0f);
    image.UpdateImage(third.buffer, nullptr);
    EXPECT_EQ(show(third.at(8, 4)), show(first.at(8, 4)));
    // The file's own colour at (8, 4): 8 × 16 = 128, 4 × 30 = 120 and 255 - 128 = 127, so default
    // parameters leave the picture as it is.
    EXPECT_TRUE(near(first.at(8, 4), {128, 120, 127}, 1)) << show(first.at(8, 4));
    image.Free();
}

// A set of two channels in the folder, loaded.
class GalleryWrap : public GalleryTest {
protected:
    // The channels are loaded before the wrapper is given its references, so each test starts with
    // both images already in memory.
    void SetUp() override {
        GalleryTest::SetUp();
        red_ = file("red.png", plainPng(8, 6, {255, 0, 0}));
        green_ = file("green.png", plainPng(8, 6, {0, 255, 0}));
        set_.AddInfo(new CFluorescenceInfo(CFSTR("Red"), CFSTR("red.png"), 680, true, 1.0f, CGPointMake(0, 0)));
        set_.AddInfo(new CFluorescenceInfo(CFSTR("Green"), CFSTR("green.png"), 550, true, 1.0f, CGPointMake(0, 0)));
        ASSERT_EQ(fluorescence_.Allocate(&folder_, set_), noErr);
        wrap_.SetReference(prefs_, fluorescence_);
    }
    // Taken down in the reverse order of use: the wrapper may be showing one of the set's images,
    // and those images refer to the set's records.
    void TearDown() override {
        wrap_.FreeImage();
        fluorescence_.Free();
        set_.Clear();
        GalleryTest::TearDown();
    }
    FSRef red_{}, green_{};
    CFluorescenceDict set_;
    CFluorescenceImage fluorescence_;
    CPrefsData prefs_;
    CGalleryImageWrap wrap_;
};

TEST_F(GalleryWrap, ASetsFileIsShownWithoutReadingItAndIsNotFreedByTheWrapper) {
    // The file is no image any more: showing it must not read it.
    std::ofstream(path("red.png"), std::ios::trunc) << "not an image";
    // The size must come from the image loaded in SetUp, since the file on disk can no longer
    // supply it.
    unsigned long h = 0, w = 0;
    EXPECT_EQ(wrap_.ShowImage(&red_, &h, &w, nullptr, nullptr), noErr);
    EXPECT_EQ(h, 6u);
    EXPECT_EQ(w, 8u);
    // The same object, not a copy: a change made through the wrapper reaches the set's image, as
    // the gamma does below.
    EXPECT_EQ(wrap_.GetCurrentImage(), fluorescence_.GetImage(0));
    ASSERT_NE(wrap_.GetFluorescenceInfo(), nullptr);
    EXPECT_EQ(wrap_.GetFluorescenceInfo(), set_.GetInfoByIndex(0));
    // A set's image: the reset changes nothing and nothing counts as changed.
    wrap_.SetGamma(0.5f);
    wrap_.SetDefaultParameters();
    EXPECT_FLOAT_EQ(fluorescence_.GetImage(0)->GetGamma(), 0.5f);
    EXPECT_FALSE(wrap_.ImageParameterChanged());
    // Put back by hand, because the wrapper's reset leaves a set's image alone and the gamma would
    // otherwise still apply to the render below.
    fluorescence_.GetImage(0)->SetGamma(1.0f);
    wrap_.FreeImage();
    EXPECT_EQ(wrap_.GetFluorescenceInfo(), nullptr);
    // The set's image keeps its samples.
    EXPECT_EQ(fluorescence_.GetImage(0)->GetImageKind(), 1);
    // Drawing after the wrapper's FreeImage shows that the set's image still has its samples and
    // not just its kind.
    Pixels out(8, 6);
    fluorescence_.GetImage(0)->UpdateImage(out.buffer, nullptr);
    EXPECT_TRUE(near(out.at(4, 3), {255, 0, 0}, 1)) << show(out.at(4, 3));

    // A single file goes through the wrapper's own image, which FreeImage frees.
    const FSRef other = file("blue.png", plainPng(3, 2, {0, 0, 255}));
    ASSERT_EQ(wrap_.ShowImage(&other, &h, &w, nullptr, nullptr), noErr);
    // The file belongs to no channel, so there is no record to report. The kind then goes from 1
    // while loaded to 0 once freed.
    EXPECT_EQ(wrap_.GetFluorescenceInfo(), nullptr);
    EXPECT_EQ(wrap_.GetImageKind(), 1);
    wrap_.FreeImage();
    EXPECT_EQ(wrap_.GetImageKind(), 0);
    // A reference can only be made to a file that exists, so it is created first and deleted
    // again.
    const FSRef missing = text("gone.png");
    unlink(path("gone.png").c_str());
    EXPECT_NE(wrap_.ShowImage(&missing, &h, &w, nullptr, nullptr), noErr);
}

// Draws the same shown file under each kind: 1 gives the file as it is, 2 tints it by wavelength,
// 3 gives the merge of the set, and 7, which is no known kind, leaves the buffer's fill. Red at
// 680 nm stays red, so kinds 1 and 2 look alike here.
TEST_F(GalleryWrap, TheSetsKindDecidesWhatIsDrawn) {
    ASSERT_EQ(wrap_.ShowImage(&red_, nullptr, nullptr, nullptr, nullptr), noErr);
    struct Case {
        int kind;
        Rgb8 want;
    } cases[] = {{1, {255, 0, 0}}, {2, {255, 0, 0}}, {3, {255, 255, 0}}, {7, {0x5A, 0x5A, 0x5A}}};
    for (const Case& c : cases) {
        // Set on the test's own set after loading; the wrapper picks it up at the next render
        // without another Allocate.
        set_.FluorescenceKind.value = c.kind;
        Pixels out(8, 6);
        wrap_.UpdateImage(out.buffer, 1);
        EXPECT_TRUE(near(out.at(2, 2), c.want, 2)) << c.kind << ": " << show(out.at(2, 2));
    }
    // Kind 2 tints by the channel's wavelength: green (550 nm: 28, 255, 0) over a green file stays green,
    // and the histogram follows the picture.
    ASSERT_EQ(wrap_.ShowImage(&green_, nullptr, nullptr, nullptr, nullptr), noErr);
    set_.FluorescenceKind.value = 2;
    Pixels out(8, 6);
    wrap_.UpdateImage(out.buffer, 1);
    EXPECT_TRUE(near(out.at(1, 1), {0, 255, 0}, 1)) << show(out.at(1, 1));
    // All 48 pixels (8 × 6) have the value 255 in channel 2, the green one.
    EXPECT_EQ(wrap_.GetHistogram()->GetValue(2, 255), 48u);
    // Kind 3 renders the merge whichever file is shown.
    set_.FluorescenceKind.value = 3;
    // The buffer still holds the green picture, so yellow here means the merge has written red as
    // well.
    wrap_.UpdateImage(out.buffer, 0);
    EXPECT_TRUE(near(out.at(7, 5), {255, 255, 0}, 2)) << show(out.at(7, 5));
}

} // namespace
