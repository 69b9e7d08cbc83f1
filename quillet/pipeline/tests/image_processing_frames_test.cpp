// The first step on camera frames, the one-shot step, the main road against its stages and the steady-state
// allocation count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/testing/BayerTestKit.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/CameraBayer.h"
#include "quillet/pipeline/ColourMatrix.h"
#include "quillet/pipeline/RawFactors.h"
#include "quillet/pipeline/tests/allocation_counter.h"
#include "quillet/pipeline/tests/pipeline_fixtures.h"

namespace {

using pipeline_test::DefectBuffer;
using pipeline_test::OwnedImage;
using pipeline_test::Params;

// Sentinel put into target planes before a call; a sample that still holds 7777 afterwards was not
// written. A check that expects a conversion has to expect some other value.
constexpr uint16_t kUntouched = 7777;

// Clamps to 0..maxv and cuts off the fraction, so callers add 0.5 first to round: 4130.5 gives
// 4130. The negated comparison also sends NaN to 0, where a plain v < 0 would let it reach the
// integer cast.
uint16_t Limit(double v, int maxv) {
    if (!(v >= 0)) return 0;
    return v >= maxv ? uint16_t(maxv) : uint16_t(v);
}

// A prepared object whose first step writes straight into the target (plan entry 1 is the output).
struct FirstStep {
    CImageProcessing ip;
    OwnedImage raw;
    OwnedImage target;
    // Runs ProcessImage0 on blank images so that a test can then feed its own frames to schritt1.
    // The tests keep lut and sd alive until their last schritt1 call, because the object is given
    // pointers to them.
    FirstStep(std::initializer_list<uint32_t> codes, int w, int h, int bits, PROCESS_PARA_INTERN* prmOut = nullptr,
              QLET_LUT* lut = nullptr, QLET_SHADING_DATA* sd = nullptr)
        : raw(OwnedImage::Grey(w, h, bits)), target(OwnedImage::Grey(w, h, bits)) {
        PROCESS_PARA_INTERN p = Params(codes, w, h);
        p.pShadingData = sd;
        // prmOut is an input despite its name: its four raw factors are copied into p and nothing
        // is written back.
        if (prmOut) {
            for (int k = 0; k < 4; ++k) p.RawFactor[k] = prmOut->RawFactor[k];
        }
        // The fill comes before the preparation, so a sample written by ProcessImage0 itself would
        // also show up in the checks for untouched samples.
        std::fill(target.grey.begin(), target.grey.end(), kUntouched);
        EXPECT_EQ(ip.ProcessImage0(&raw.rec, &p, lut, &target.rec, 0, 0, 0), 0);
        // The tests read the result from target right after schritt1. If the plan sent the first
        // step to a work image, they would be looking at the wrong buffer.
        EXPECT_EQ(ip.plan()[1], kPlanOutput);
    }
};

// Recomputes table lookup, gain and offset for each pixel and compares exactly. The maps are
// larger than the frame, so a wrong window origin or a wrong row stride picks other gains and
// fails.
TEST(FirstStep, ShadingWithFourTableLut) {
    constexpr int W = 20, H = 14, X = 2, Y = 4;
    // Maps of the whole sensor; the frame is a window at (X, Y).
    const int MW = W + 6, MH = H + 8;
    std::vector<uint16_t> gain(size_t(MW) * MH);
    std::vector<int16_t> offset(size_t(MW) * MH);
    std::mt19937 rng(5);
    // Gains run from 3000 to 5999, about 0.73 to 1.46 when divided by 4096, and offsets from -50
    // to 50, so samples are both raised and lowered.
    for (auto& g : gain) g = uint16_t(3000 + rng() % 3000);
    for (auto& o : offset) o = int16_t(int(rng() % 101) - 50);
    QLET_SHADING_DATA sd{};
    sd.pGain = gain.data();
    sd.pOffset = offset.data();
    sd.Width = MW;
    sd.Height = MH;
    sd.ShadingMode = 1;
    // Four tables lie one after another, 16384 entries each. The 7 * c term tells the tables
    // apart, and the slope of 0.75 leaves fractions that make the rounding visible.
    std::vector<double> tables(4 * 16384);
    for (int c = 0; c < 4; ++c)
        for (int v = 0; v < 16384; ++v) tables[size_t(c) * 16384 + size_t(v)] = v * 0.75 + 7 * c;
    QLET_LUT lut{4, 16384, tables.data()};
    FirstStep s({28, 3}, W, H, 14, nullptr, &lut, &sd);
    EXPECT_EQ(s.ip.lutMode(), kLutShading);
    std::vector<uint16_t> frame(size_t(W) * H);
    for (auto& v : frame) v = uint16_t(rng() % 16384);
    s.ip.schritt1(2, frame.data(), X, Y, W, H, 14, 14, 1, 1, &s.target.rec, 0, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Table number from the position in the 2x2 cell: row parity counts 2 and column
            // parity 1, so y = 3, x = 4 uses table 2.
            const int c = 2 * (y & 1) + (x & 1);
            const double t = tables[size_t(c) * 16384 + frame[size_t(y) * W + x]];
            // The table value is rounded to an integer before the gain is applied; 750.75 becomes
            // 751. Rounding once at the end would give other results. These tables peak at
            // 12308.25, so neither limit is reached here.
            const long long r = t < 0 ? 0 : (t > 16384 ? 16384 : (long long)(t + 0.5));
            // Frame pixel (0, 0) belongs to map row 4, column 2, which is index 4 * 26 + 2 = 106.
            const size_t m = size_t(y + Y) * MW + size_t(x + X);
            // Integer arithmetic, with the division cut off before the offset is added: gain 5000,
            // r 1000 and offset -50 give 1220 - 50 = 1170. The sum can go below zero, hence the
            // signed type and the clamp afterwards.
            const long long v = gain[m] * r / 4096 + offset[m];
            ASSERT_EQ(s.target.grey[size_t(y) * W + x], uint16_t(std::clamp<long long>(v, 0, 16383)))
                << y << "," << x;
        }
    EXPECT_EQ(s.target.rec.MaxValue, 16383u);
}

TEST(FirstStep, MapsThatDoNotCoverTheFrameLeaveItUnconverted) {
    constexpr int W = 16, H = 10;
    std::vector<uint16_t> gain(size_t(W) * H, 4096);
    QLET_SHADING_DATA sd{};
    // A gain of 4096 is a factor of one, so a converted sample keeps its value of 100. pOffset
    // stays null from the value initialisation, which means this case runs with a gain map alone.
    sd.pGain = gain.data();
    sd.Width = W;
    sd.Height = H;
    FirstStep s({3}, W, H, 14, nullptr, nullptr, &sd);
    std::vector<uint16_t> frame(size_t(W) * H, 100);
    // With origin x = 2 the frame needs map columns up to 17, but the map ends at column 15.
    s.ip.schritt1(2, frame.data(), 2, 0, W, H, 14, 14, 1, 1, &s.target.rec, 0, 0);
    EXPECT_EQ(s.target.grey[0], kUntouched);
    // The same object converts the frame once the window fits, which shows that the refused call
    // left its preparation usable.
    s.ip.schritt1(2, frame.data(), 0, 0, W, H, 14, 14, 1, 1, &s.target.rec, 0, 0);
    EXPECT_EQ(s.target.grey[0], 100);
}

// Feeds a frame as two half-height fields. The first argument of schritt1 selects the rows: 1
// fills the even rows, 0 the odd rows, and 2, as used elsewhere here, takes a whole frame.
TEST(FirstStep, BothFieldForms) {
    constexpr int W = 12, H = 10, HF = H / 2;
    PROCESS_PARA_INTERN f{};
    const double factor[4] = {1.5, 1.25, 1.0, 2.0};
    std::copy(factor, factor + 4, f.RawFactor);
    FirstStep s({2}, W, H, 14, &f);
    std::vector<uint16_t> even(size_t(W) * HF), odd(size_t(W) * HF);
    // Even samples span 1000 to 1413 and odd samples 2000 to 2295. The raw ranges do not overlap,
    // so a row taken from the wrong field stands out.
    for (size_t i = 0; i < even.size(); ++i) {
        even[i] = uint16_t(1000 + i * 7);
        odd[i] = uint16_t(2000 + i * 5);
    }
    s.ip.schritt1(1, even.data(), 0, 0, W, HF, 14, 14, 1, 1, &s.target.rec, 0, 0);
    for (int x = 0; x < W; ++x) EXPECT_EQ(s.target.grey[size_t(1) * W + x], kUntouched) << "odd rows wait for field 0";
    s.ip.schritt1(0, odd.data(), 0, 0, W, HF, 14, 14, 1, 1, &s.target.rec, 0, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const auto& field = (y & 1) ? odd : even;
            const int c = 2 * (y & 1) + (x & 1);
            // The factor follows the row in the full frame, not the row in the field. For y = 3, x
            // = 1 the sample is odd[13] = 2065, factor[3] is 2.0, and 4130.5 is cut to 4130.
            const double v = factor[c] * field[size_t(y / 2) * W + x] + 0.5;
            ASSERT_EQ(s.target.grey[size_t(y) * W + x], Limit(v, 16383)) << y << "," << x;
        }
}

TEST(FirstStep, EightBitCodesWithReduceModes1And2) {
    constexpr int W = 16, H = 16;
    for (int mode : {1, 2}) {
        FirstStep s({1}, W, H, 12);
        // The 256 byte codes are packed two to a word, since schritt1 takes a word pointer even
        // for 8-bit data. With 16 x 16 pixels each code occurs once and pixel k holds code k.
        std::vector<uint16_t> words(W * H / 2);
        auto* bytes = reinterpret_cast<uint8_t*>(words.data());
        for (int i = 0; i < W * H; ++i) bytes[i] = uint8_t(i);
        s.ip.schritt1(2, words.data(), 0, 0, W, H, 8, 12, 1, 1, &s.target.rec, mode, 0);
        for (int k = 0; k < 256; ++k) {
            double v;
            if (mode == 1) {
                // Mode 1 expands by a square law, with code 254 treated as 255. Code 127 gives
                // 4095 / 4 + 0.5 = 1024.25, stored as 1024; code 255 lands above 4095 and is
                // clamped.
                const int kk = k == 254 ? 255 : k;
                v = 4095 / (254.0 * 254.0) * 1.0 * double(kk * kk) + 0 + 0.5;
            } else {
                // Mode 2 is linear, 16 steps per code, so the top is 255 * 16 = 4080. That is
                // 0xff0, the MaxValue expected below, whereas mode 1 reaches the full 4095.
                v = (k == 254 ? 255 : k) * 16.0 * 1.0 + 0 + 0.5;
            }
            ASSERT_EQ(s.target.grey[size_t(k)], Limit(v, 4095)) << "mode " << mode << " code " << k;
        }
        EXPECT_EQ(s.target.rec.MaxValue, mode == 1 ? 4095u : 0xff0u);
    }
}

// An 8-bit sensor delivers bytes: its frames take the byte path, never the word path over the byte buffer.
TEST(FirstStep, EightBitSensorFramesAreReadAsBytes) {
    constexpr int W = 16, H = 8;
    FirstStep s({1}, W, H, 8);
    std::vector<uint8_t> bytes(size_t(W) * H);  // exactly the frame, so a word read overruns under ASan
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    s.ip.schritt1(2, reinterpret_cast<uint16_t*>(bytes.data()), 0, 0, W, H, 8, 8, 1, 1, &s.target.rec, 0, 0);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(s.target.grey[i], bytes[i]) << i;
}

TEST(FirstStep, DepthBetweenNineBitsAndSensorIsLeftUnconverted) {
    constexpr int W = 8, H = 6;
    FirstStep s({1}, W, H, 14);
    std::vector<uint16_t> frame(size_t(W) * H, 1234);
    // 12-bit data for a 14-bit sensor is neither byte data nor data of the sensor's own depth. The
    // call must leave every sample alone, and the next call at 14 bits must still work.
    s.ip.schritt1(2, frame.data(), 0, 0, W, H, 12, 14, 1, 1, &s.target.rec, 0, 0);
    for (uint16_t v : s.target.grey) ASSERT_EQ(v, kUntouched);
    s.ip.schritt1(2, frame.data(), 0, 0, W, H, 14, 14, 1, 1, &s.target.rec, 0, 0);
    EXPECT_EQ(s.target.grey[0], 1234);
}

TEST(FirstStep, ValidBitMask) {
    constexpr int W = 8, H = 6;
    std::vector<uint16_t> frame(size_t(W) * H, 10);
    struct Case { int mode; uint32_t mask; };
    // Expected MaxValue by reduce mode for 14-bit data. Mode 2 keeps the upper eight of the
    // fourteen bits, 255 << 6 = 0x3fc0, and modes 5 and 7 give an empty mask.
    for (Case c : {Case{0, 0x3fff}, Case{1, 0x3fff}, Case{2, 0x3fc0}, Case{3, 0xff}, Case{4, 0xff}, Case{5, 0},
                   Case{7, 0}}) {
        // A new object for each case, because the 8-bit flag set further down would otherwise
        // carry over into the next mode.
        FirstStep s({1}, W, H, 14);
        s.ip.schritt1(2, frame.data(), 0, 0, W, H, 14, 14, 1, 1, &s.target.rec, c.mode, 0);
        EXPECT_EQ(s.target.rec.MaxValue, c.mask) << c.mode;
        // The flag overrides the reduce mode: even modes 5 and 7, whose mask was 0, now report
        // 255.
        s.ip.set8BitFlag(true);
        s.ip.schritt1(2, frame.data(), 0, 0, W, H, 14, 14, 1, 1, &s.target.rec, c.mode, 0);
        EXPECT_EQ(s.target.rec.MaxValue, 255u) << c.mode;
    }
    // A DIB target: the first step writes work image A, the mask is 255.
    CImageProcessing ip;
    OwnedImage raw = OwnedImage::Grey(W, H, 14);
    OwnedImage dib = OwnedImage::Dib(W, H);
    PROCESS_PARA_INTERN p = Params({1, 34}, W, H);
    ASSERT_EQ(ip.ProcessImage0(&raw.rec, &p, nullptr, &dib.rec, 0, 0, 0), 0);
    EXPECT_EQ(ip.plan()[1], kPlanA);
    // Mode 1 gave 0x3fff on a grey target; with the DIB target the same mode has to give 255.
    ip.schritt1(2, frame.data(), 0, 0, W, H, 14, 14, 1, 1, &dib.rec, 1, 0);
    EXPECT_EQ(dib.rec.MaxValue, 255u);
}

// Calls both steps without a prior ProcessImage0. They have to return without writing, since no
// plan has been made for them.
TEST(FirstStep, UnpreparedObjectChangesNothing) {
    CImageProcessing ip;
    OwnedImage target = OwnedImage::Grey(4, 4, 14);
    std::fill(target.grey.begin(), target.grey.end(), kUntouched);
    std::vector<uint16_t> frame(16, 5);
    ip.schritt1(2, frame.data(), 0, 0, 4, 4, 14, 14, 1, 1, &target.rec, 0, 0);
    EXPECT_EQ(target.grey[0], kUntouched);
    ip.schritt2(&target.rec, 0, 0, 0);
    EXPECT_EQ(target.grey[0], kUntouched);
}

// ---- one-shot step

struct Oneshot {
    static constexpr int W = 64, H = 48;
    OwnedImage raw = OwnedImage::Grey(W, H, 14, 1);
    OwnedImage out = OwnedImage::Colour(W, H, 14);
    PROCESS_PARA_INTERN prm = Params({}, W, H);
    Oneshot() {
        dlx::testing::RgbImage scene = dlx::testing::MakeScene(dlx::testing::Scene::Edges, H, W);
        dlx::testing::Plane mosaic = dlx::testing::Mosaic(scene, bayer_phase(1));
        raw.grey = mosaic.values;
        // Assigning the vector may give it a new buffer, so the record's pointer is set again.
        // Without this the step could read through a dangling pointer.
        raw.rec.pData = raw.grey.data();
    }
};

// The interface's interpolation alone, as the reference of the step's interface path.
OwnedImage InterfaceOnly(CImageProcessing& ref, const OwnedImage& raw, int method) {
    // Parameters such as the one-shot border live in the object passed as ref, so the caller has
    // to set them there before this call for the reference to match.
    OwnedImage out = OwnedImage::Colour(raw.rec.Width, raw.rec.Height, raw.rec.Bits);
    CBereich_Offset area;
    // The area takes inclusive corners, hence the -1 on width and height.
    area.Init(0, 0, raw.rec.Width - 1, raw.rec.Height - 1);
    area.phase = bayer_phase(raw.rec.BayerCode);
    CI2Matrix m, r, g, b;
    // The matrix needs a pointer to writable samples and raw is const, so it is laid over a copy.
    OwnedImage rawCopy = raw;
    m.Init(raw.rec.Height, raw.rec.Width, rawCopy.grey.data());
    r.Init(raw.rec.Height, raw.rec.Width, out.red.data());
    g.Init(raw.rec.Height, raw.rec.Width, out.green.data());
    b.Init(raw.rec.Height, raw.rec.Width, out.blue.data());
    ref.interface()->BayermaskenInterpolation(method, &area, &m, &r, &g, &b);
    return out;
}

// Uses EXPECT rather than ASSERT, so one run reports all the planes that differ.
void ExpectSamePlanes(const OwnedImage& a, const OwnedImage& b, const char* what) {
    EXPECT_EQ(a.red, b.red) << what;
    EXPECT_EQ(a.green, b.green) << what;
    EXPECT_EQ(a.blue, b.blue) << what;
}

TEST(OneshotStep, BorderValues) {
    struct Case { int border; int code; int method; int repairWidth; };
    // Each case pairs a border setting and an interpolation code with the interface method it must
    // reach: 8 with 2133, 7 with 2018, 44 with 2019. A repairWidth of 0 means the interface result
    // stands as it is.
    for (Case c : {Case{257, 8, 2133, 0}, Case{2, 8, 2133, 26}, Case{2, 7, 2018, 6}, Case{2, 44, 2019, 6},
                   Case{0x200, 7, 2018, 0}}) {
        Oneshot o;
        CImageProcessing ip;
        ip.set_oneshot_border(c.border);
        ASSERT_EQ(ip.ProcessOneshot(&o.raw.rec, c.code, &o.prm, &o.out.rec, 0, 0, 0), 0) << c.border;
        CImageProcessing ref;
        ref.set_oneshot_border(c.border);
        OwnedImage expect = InterfaceOnly(ref, o.raw, c.method);
        if (c.repairWidth) {
            const int border[4] = {c.repairWidth, c.repairWidth, c.repairWidth, c.repairWidth};
            // The border routine works on planes the interpolation has already filled, so it has
            // to run second. The width depends on the code: 26 for code 8, 6 for codes 7 and 44.
            farbbildhfr_rand(0, o.raw.grey.data(), Oneshot::W, Oneshot::H, 14, 0, 1, 1, expect.red.data(),
                             expect.green.data(), expect.blue.data(), Oneshot::W, Oneshot::H, border);
        }
        ExpectSamePlanes(o.out, expect, "border");
        EXPECT_EQ(o.out.rec.Interpolated, 1);
        EXPECT_EQ(o.out.rec.BayerCode, 1);
        EXPECT_EQ(o.prm.ImagePart.Width, Oneshot::W);
        EXPECT_EQ(o.prm.ImagePart.Divisor, 1);
    }
}

TEST(OneshotStep, BinningFactorsThatDoNotCountAreIgnored) {
    Oneshot plain;
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessOneshot(&plain.raw.rec, 7, &plain.prm, &plain.out.rec, 0, 0, 0), 0);
    // None of these factors may change the picture: the planes must equal those computed with
    // factor 0.
    for (int factor : {4, 17, 1, -3}) {
        Oneshot o;
        ASSERT_EQ(ip.ProcessOneshot(&o.raw.rec, 7, &o.prm, &o.out.rec, 0, factor, factor), 0) << factor;
        ExpectSamePlanes(o.out, plain.out, "binning ignored");
    }
    // Binning 3 asks for an output at least (region width / 3, rounded down to even) wide.
    Oneshot narrow;
    // 64 / 3 is 21, rounded down to the even 20, so 19 is one column too few. The parentheses
    // matter because minus binds tighter than the & operator.
    narrow.out.rec.Width = (Oneshot::W / 3 & ~1) - 1;
    EXPECT_EQ(ip.ProcessOneshot(&narrow.raw.rec, 7, &narrow.prm, &narrow.out.rec, 0, 3, 0), 2);
}

// Codes 31 and 30 are compared with direct calls to farbbild and farbbild1, not with the
// interface's interpolation.
TEST(OneshotStep, OwnRoutines) {
    Oneshot o;
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessOneshot(&o.raw.rec, 31, &o.prm, &o.out.rec, 0, 0, 0), 0);
    OwnedImage expect = OwnedImage::Colour(Oneshot::W, Oneshot::H, 14);
    farbbild(0, o.raw.grey.data(), Oneshot::W, Oneshot::H, 14, expect.red.data(), expect.green.data(),
             expect.blue.data());
    ExpectSamePlanes(o.out, expect, "farbbild");

    Oneshot b;
    ASSERT_EQ(ip.ProcessOneshot(&b.raw.rec, 30, &b.prm, &b.out.rec, 0, 0, 0), 0);
    OwnedImage expect1 = OwnedImage::Colour(Oneshot::W, Oneshot::H, 14);
    farbbild1(0, b.raw.grey.data(), Oneshot::W, Oneshot::H, 14, expect1.red.data(), expect1.green.data(),
              expect1.blue.data());
    ExpectSamePlanes(b.out, expect1, "farbbild1");
}

TEST(OneshotStep, Code31WithSubsampling2RunsFarbbildk) {
    Oneshot o;
    o.prm.ImagePart.Divisor = 2;
    // Output size when every second pixel is taken: 62 / 2 + 1 = 32 columns and 46 / 2 + 1 = 24
    // rows.
    const int ow = (Oneshot::W - 2) / 2 + 1, oh = (Oneshot::H - 2) / 2 + 1;
    o.out = OwnedImage::Colour(ow, oh, 14);
    std::fill(o.out.red.begin(), o.out.red.end(), kUntouched);
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessOneshot(&o.raw.rec, 31, &o.prm, &o.out.rec, 0, 0, 0), 0);
    OwnedImage expect = OwnedImage::Colour(ow, oh, 14);
    // Both red planes start from the same sentinel, so a red sample that only one of the two calls
    // writes shows up as a difference.
    std::fill(expect.red.begin(), expect.red.end(), kUntouched);
    // The region's last column and row are (32 - 1) * 2 + 1 = 63 and (24 - 1) * 2 + 1 = 47, which
    // are the last ones of the 64 x 48 raw image.
    farbbildk(0, o.raw.grey.data(), Oneshot::W, Oneshot::H, 14, 0, 0, (ow - 1) * 2 + 1, (oh - 1) * 2 + 1, 2, 2,
              expect.red.data(), expect.green.data(), expect.blue.data(), ow);
    ExpectSamePlanes(o.out, expect, "farbbildk");
    EXPECT_EQ(o.prm.ImagePart.Width, ow);
    // An output smaller than the region's result is refused.
    Oneshot small;
    small.prm.ImagePart.Divisor = 2;
    small.out = OwnedImage::Colour(ow - 1, oh, 14);
    EXPECT_EQ(ip.ProcessOneshot(&small.raw.rec, 31, &small.prm, &small.out.rec, 0, 0, 0), 2);
}

// The return value tells the causes apart: 2 for an unsuitable image or region, 1 for an
// unsupported mode.
TEST(OneshotStep, RefusedImagesAndModes) {
    CImageProcessing ip;
    Oneshot colourIn;
    OwnedImage colour = OwnedImage::Colour(Oneshot::W, Oneshot::H, 14);
    EXPECT_EQ(ip.ProcessOneshot(&colour.rec, 7, &colourIn.prm, &colourIn.out.rec, 0, 0, 0), 2);
    Oneshot greyOut;
    OwnedImage grey = OwnedImage::Grey(Oneshot::W, Oneshot::H, 14);
    EXPECT_EQ(ip.ProcessOneshot(&greyOut.raw.rec, 7, &greyOut.prm, &grey.rec, 0, 0, 0), 2);
    Oneshot mode15;
    EXPECT_EQ(ip.ProcessOneshot(&mode15.raw.rec, 7, &mode15.prm, &mode15.out.rec, 15, 0, 0), 1);
    Oneshot badRegion;
    badRegion.prm.ImagePart.Width = Oneshot::W + 2;
    EXPECT_EQ(ip.ProcessOneshot(&badRegion.raw.rec, 7, &badRegion.prm, &badRegion.out.rec, 0, 0, 0), 2);
    // The same oversized region must also be refused for code 30 in mode 2, which runs one of the
    // own routines.
    EXPECT_EQ(ip.ProcessOneshot(&badRegion.raw.rec, 30, &badRegion.prm, &badRegion.out.rec, 2, 0, 0), 2);
    // A region away from the origin needs colour planes that reach its last row and column.
    Oneshot offset;
    offset.prm.ImagePart = {10, 8, 40, 30, 1};
    // The planes would hold the 40 x 30 result itself, but the region ends at column 49 and row
    // 37, beyond them.
    offset.out = OwnedImage::Colour(40, 30, 14);
    EXPECT_EQ(ip.ProcessOneshot(&offset.raw.rec, 7, &offset.prm, &offset.out.rec, 0, 0, 0), 2);
}

// Progress callback whose non-zero return asks the interpolation to stop.
int CancelAtOnce(int, int) { return 1; }

// A cancelled (or failed) interpolation is not reported as a success.
TEST(OneshotStep, CancelledInterpolationGives1) {
    Oneshot o;
    CImageProcessing ip;
    // SetParameter takes the address of a variable that holds the function pointer, not the
    // function pointer itself. Code 8 goes through the interface, so the callback can take effect.
    void* fn = reinterpret_cast<void*>(&CancelAtOnce);
    ip.interface()->SetParameter(1002, &fn);
    int interval[1] = {1};
    ip.interface()->SetParameter(1003, interval, nullptr);
    EXPECT_EQ(ip.ProcessOneshot(&o.raw.rec, 8, &o.prm, &o.out.rec, 0, 0, 0), 1);
    EXPECT_EQ(o.out.rec.Interpolated, 0);
}

TEST(OneshotStep, HighFrameRateOwnRoutine) {
    Oneshot o;
    CImageProcessing ip;
    // Code 30 ran farbbild1 in mode 0; in mode 2 the same code has to run farbbildhfr1.
    ASSERT_EQ(ip.ProcessOneshot(&o.raw.rec, 30, &o.prm, &o.out.rec, 2, 0, 0), 0);
    OwnedImage expect = OwnedImage::Colour(Oneshot::W, Oneshot::H, 14);
    farbbildhfr1(0, o.raw.grey.data(), Oneshot::W, Oneshot::H, 14, 0, 3, 2, expect.red.data(), expect.green.data(),
                 expect.blue.data(), Oneshot::W, Oneshot::H);
    ExpectSamePlanes(o.out, expect, "farbbildhfr1 mode 2");
    EXPECT_EQ(o.out.rec.Interpolated, 1);
}

// ---- the main road against its stages

class MainRoad : public ::testing::TestWithParam<int> {};

// Runs the whole chain in one call, then repeats raw factors, defect correction, interpolation and
// colour matrix by hand on a second object. The planes must match exactly, so a change to the
// order or the rounding of a stage fails here.
TEST_P(MainRoad, EqualsTheStagesOneByOne) {
    const int code = GetParam();
    constexpr int W = 96, H = 80, kBits = 14;
    dlx::testing::RgbImage scene = dlx::testing::MakeScene(dlx::testing::Scene::Gradient, H, W);
    dlx::testing::Plane mosaic = dlx::testing::Mosaic(scene, bayer_phase(code));
    OwnedImage raw = OwnedImage::Grey(W, H, kBits, code);
    raw.grey = mosaic.values;
    raw.rec.pData = raw.grey.data();
    OwnedImage out = OwnedImage::Colour(W, H, kBits, 0);
    DefectBuffer defects(W, H, 40, 11);
    // Each row adds up to 1, so a grey pixel stays grey apart from rounding.
    const double m9[9] = {1.2, -0.1, -0.1, -0.05, 1.1, -0.05, 0.0, -0.2, 1.2};
    PROCESS_PARA_INTERN p = Params({1, 5, 8, 15}, W, H);
    const double f[4] = {1.1, 0.95, 1.0, 1.2};
    std::copy(f, f + 4, p.RawFactor);
    p.pBlemishData = &defects.data;
    // The cast only fits the field's type. The array is const, so the pipeline may read the matrix
    // but must not write to it.
    p.pColorMatrix = const_cast<double*>(m9);
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage(raw.rec, p, nullptr, out.rec), 0);

    // Stage by stage on a second object in the same interface state.
    CImageProcessing ref;
    // The maximum for 14 bits, 16383, is set before the interface calls so that the reference
    // stages work with the same range as the main road.
    ref.setzmaxwert((1 << kBits) - 1);
    std::vector<uint16_t> a(size_t(W) * H);
    const int offsets[4] = {0, 0, 0, 0};
    rohfaktorlutc(nullptr, 0, f, offsets, raw.grey.data(), W, H, kBits, 0, 0, W, H, 1, 1, a.data(), W, H);
    CBlemishPixel2 list(10000);
    ASSERT_EQ(list.ReadFromBuffer(defects.data.Length / 2, defects.words.data()), 0);
    int ints[64] = {};
    double doubles[64] = {};
    // Parameter block 501 is read, its first two integers are cleared and the block is written
    // back, so its other entries keep their current values.
    ref.interface()->GetParameter(501, ints, doubles);
    ints[0] = ints[1] = 0;
    ref.interface()->SetParameter(501, ints, doubles);
    CI2Matrix am;
    am.Init(H, W, a.data());
    // The correction works in place through am, which lies over a. The interpolation below reads
    // the same matrix, so the defects have to be corrected first.
    ref.interface()->BlemishKorrektur(504, &am, &list);
    OwnedImage c = OwnedImage::Colour(W, H, kBits);
    CBereich_Offset area;
    area.Init(0, 0, W - 1, H - 1);
    area.phase = bayer_phase(code);
    CI2Matrix r, g, b;
    r.Init(H, W, c.red.data());
    g.Init(H, W, c.green.data());
    b.Init(H, W, c.blue.data());
    ref.interface()->BayermaskenInterpolation(2133, &area, &am, &r, &g, &b);
    OwnedImage expect = OwnedImage::Colour(W, H, kBits);
    // Unit factors, because the raw factors were already applied in the first stage; passing f
    // here would apply white balance twice.
    const double unit[3] = {1, 1, 1};
    convert_9f(c.red.data(), c.green.data(), c.blue.data(), W, H, kBits, 0, 0, W, H, 1, 1, unit, m9,
               expect.red.data(), expect.green.data(), expect.blue.data(), W, H);

    dlx::testing::Plane got(H, W), want(H, W);
    const std::vector<uint16_t>* pairs[3][2] = {{&out.red, &expect.red}, {&out.green, &expect.green},
                                                {&out.blue, &expect.blue}};
    for (auto& pr : pairs) {
        got.values = *pr[0];
        want.values = *pr[1];
        EXPECT_TRUE(dlx::testing::PlanesEqual(want, got, "colour plane"));
    }
    EXPECT_EQ(out.rec.Interpolated, 0) << "records are passed by value to ProcessImage";
}

// Runs the comparison once for each of the four Bayer codes; the code becomes part of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Pipeline, MainRoad, ::testing::Values(1, 2, 3, 4),
                         [](const auto& info) { return "BayerCode" + std::to_string(info.param); });

// ---- steady state

TEST(SteadyState, NoAllocationPerFrameOnTheMainRoad) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kFrames = 4;
#else
    constexpr int kFrames = 50;
#endif
    constexpr int W = 1300, H = 1030;
    OwnedImage raw = OwnedImage::Grey(W, H, 14, 2);
    pipeline_test::FillRaw(raw);
    OwnedImage target = OwnedImage::Colour(W, H, 14);
    DefectBuffer defects(W, H, 1000);
    const double m9[9] = {1.2, -0.1, -0.1, -0.05, 1.1, -0.05, 0.0, -0.2, 1.2};
    PROCESS_PARA_INTERN p = Params({1, 5, 8, 15}, W, H);
    p.RawFactor[0] = 1.1;
    p.pBlemishData = &defects.data;
    p.pColorMatrix = const_cast<double*>(m9);
    CImageProcessing ip;
    ip.setzmaxwert(16383);
    QLET_IMAGE frameRecord = raw.rec;
    // With no sample pointer, the preparation has to manage with the record's sizes and settings
    // alone.
    frameRecord.pData = nullptr;  // the camera's frames come later
    ASSERT_EQ(ip.ProcessImage0(&frameRecord, &p, nullptr, &target.rec, 0, 0, 0), 0);
    std::vector<uint16_t> frame = raw.grey;
    auto oneFrame = [&] {
        // Restores the same input before each frame, so the results stay comparable even if a step
        // changes the frame buffer. The sizes are equal and the copy allocates nothing.
        std::copy(raw.grey.begin(), raw.grey.end(), frame.begin());
        ip.schritt1(2, frame.data(), 0, 0, W, H, 14, 14, 1, 1, &target.rec, 0, 0);
        ip.schritt2(&target.rec, 0, 0, 0);
    };
    // Two warm-up frames let buffers that are created on first use appear before counting starts.
    oneFrame();
    oneFrame();
    // This copy allocates, so it has to be made before the counter exists.
    const std::vector<uint16_t> first = target.green;
    pipeline_test::AllocationCount count;
    for (int i = 0; i < kFrames; ++i) oneFrame();
    EXPECT_EQ(count.Count(), 0);
    EXPECT_EQ(target.green, first);
}

}  // namespace

namespace {

TEST(SteadyState, OwnInterpolationsAllocateNothingPerFrame) {
    for (uint32_t code : {30u, 31u}) {
        Oneshot o;
        CImageProcessing ip;
        // The first call serves as warm-up and supplies the reference plane; only the repeats
        // below are counted.
        ASSERT_EQ(ip.ProcessOneshot(&o.raw.rec, int(code), &o.prm, &o.out.rec, 0, 0, 0), 0);
        const std::vector<uint16_t> first = o.out.green;
        pipeline_test::AllocationCount count;
        for (int i = 0; i < 3; ++i) {
            // The step receives prm by pointer and can write to it, so each round starts from
            // fresh parameters. This line runs while the counter is active, so Params must not
            // allocate for an empty code list.
            o.prm = Params({}, Oneshot::W, Oneshot::H);
            ASSERT_EQ(ip.ProcessOneshot(&o.raw.rec, int(code), &o.prm, &o.out.rec, 0, 0, 0), 0);
        }
        EXPECT_EQ(count.Count(), 0) << code;
        EXPECT_EQ(o.out.green, first) << code;
    }
}

}  // namespace
