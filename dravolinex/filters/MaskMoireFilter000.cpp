/*
 * Evens out local tint by smoothing the shares of red and blue in the pixel sum and rebuilding
 * both channels from the smoothed shares and the unsmoothed green. Each Korrektur overload checks
 * its planes, stores them in members and gives Run a body, which Run places between set-up and
 * restoring the radius. With a mask, only marked pixels feed the means and get rebuilt; without
 * one, plain box means cover the image. The steps pass data through member planes whose storage is
 * reused, so their order matters and one object can serve only one call at a time.
 */
#include "dravolinex/filters/MaskMoireFilter000.h"

#include "dravolinex/filters/FarbGlaettung000.h"
#include "dravolinex/filters/KastenFilter003.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/KastenFilter000.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// One image's channels as row pointers: channel k of row r at base + r * stride + k (interleaved, K = 3) or of its
// own plane (K = 1); marks (the mask or the mark plane) per row with their own stride, a pixel taking part when its
// mark exceeds `above`. Without marks every pixel takes part.
template <class P> struct MoireChannels {
    const P* c[3];
    ptrdiff_t stride;
};
// The comparison is strict: with above = 5 a mark of 5 stays out and 6 takes part. The 16-bit
// steps read the prepared mark plane with a limit of 0, the 8-bit and RGB steps the mask itself
// with T_.
template <class Mk> struct MoireMarks {
    const Mk* base;
    ptrdiff_t stride;
    int above;
};

// c = value * S / (R + G + B), 0 where the sum is 0 or the pixel takes no part.
template <int K, bool Masked, class P, class Mk>
void moireShares(int rows, int columns, const MoireChannels<P>& in, const MoireMarks<Mk>& marks, int S, CI2Matrix* c1,
                 CI2Matrix* c3) {
    // The products are formed in 64 bits because a 16-bit sample times S can exceed an int. With
    // samples 100, 50, 50 and S = 1000 the shares are 500 for red and 250 for blue.
    const int64_t s64 = S;
    for (int r = 0; r < rows; ++r) {
        const P* __restrict a = in.c[0] + ptrdiff_t(r) * in.stride;
        const P* __restrict g = in.c[1] + ptrdiff_t(r) * in.stride;
        const P* __restrict b = in.c[2] + ptrdiff_t(r) * in.stride;
        const Mk* __restrict m = Masked ? marks.base + ptrdiff_t(r) * marks.stride : nullptr;
        uint16_t* __restrict o1 = c1->row(r);
        uint16_t* __restrict o3 = c3->row(r);
        for (int c = 0; c < columns; ++c) {
            const int64_t va = a[c * K], vg = g[c * K], vb = b[c * K];
            const int64_t sum = va + vg + vb;
            // A black pixel has no defined share; leaving it out here also avoids dividing by
            // zero.
            bool take = sum > 0;
            if constexpr (Masked)
                take = take && int(m[c]) > marks.above;
            // A sample is at most as large as the sum it belongs to, so a share does not exceed S.
            o1[c] = take ? static_cast<uint16_t>(va * s64 / sum) : 0;
            o3[c] = take ? static_cast<uint16_t>(vb * s64 / sum) : 0;
        }
    }
}

// Red and blue (channels 0 and 2 of out) recomposed from the smoothed chromaticities and the guide at the pixels
// that take part; 8-bit results saturate at 255 after the clamp to M.
template <int K, bool Masked, class P, class Mk>
void moireRecompose(int rows, int columns, const P* guide, ptrdiff_t guideStride, P* out1, P* out3,
                    ptrdiff_t outStride, const MoireMarks<Mk>& marks, int S, int M, const CI2Matrix* c1,
                    const CI2Matrix* c3) {
    // The limit follows the sample type: a result of 300 is stored as 255 in an 8-bit plane
    // instead of wrapping to 44.
    constexpr int top = std::numeric_limits<P>::max();
    for (int r = 0; r < rows; ++r) {
        // These pointers carry no __restrict because the RGB steps pass a guide and outputs that
        // are interleaved in the same rows.
        const P* g = guide + ptrdiff_t(r) * guideStride;
        P* o1 = out1 + ptrdiff_t(r) * outStride;
        P* o3 = out3 + ptrdiff_t(r) * outStride;
        const uint16_t* a = c1->row(r);
        const uint16_t* b = c3->row(r);
        const Mk* m = Masked ? marks.base + ptrdiff_t(r) * marks.stride : nullptr;
        for (int c = 0; c < columns; ++c) {
            // Skipped pixels keep what the output already holds, so the callers must copy the
            // input there first.
            if constexpr (Masked)
                if (!(int(m[c]) > marks.above))
                    continue;
            int v1, v3;
            dlx::hue::Recompose(a[c], b[c], g[c * K], S, M, v1, v3);
            o1[c * K] = static_cast<P>(std::min(v1, top));
            o3[c * K] = static_cast<P>(std::min(v3, top));
        }
    }
}

template <class Plane> MoireChannels<typename Plane::value_type> moirePlanar(Plane* p1, Plane* p2, Plane* p3) {
    return {{p1->data, p2->data, p3->data}, p1->columns};
}

// The matrix counts columns in bytes, three per pixel, so its width serves directly as the row
// stride while the channels start at offsets 0, 1 and 2.
MoireChannels<uint8_t> moireInterleaved(const CI1Matrix* rows) {
    return {{rows->data, rows->data + 1, rows->data + 2}, rows->columns};
}

// For each k the usability tests come first in the || chain, so sameSize is reached only with
// planes that passed them; in[0] is tested in the first round, before others are compared with it.
template <class Plane> bool moirePlanarOk(Plane* const in[3], Plane* const out[3]) {
    for (int k = 0; k < 3; ++k)
        if (!dlx::Usable(in[k]) || !dlx::Usable(out[k]) || !in[k]->sameSize(*in[0]) || !out[k]->sameSize(*in[0]))
            return false;
    // The 16-bit forms use the outputs as work planes before the inputs are read for the last time.
    for (int i = 0; i < 3; ++i)
        for (int o = 0; o < 3; ++o)
            if (in[i]->data == out[o]->data)
                return false;
    return true;
}

// 3LL keeps the byte width from overflowing for a large n. Rows may be wider than 3 * n bytes and
// the output may have more rows than the input. Input and output may be the same buffer here,
// unlike in the planar forms.
bool moireRgbOk(int n, const CI1Matrix* in, const CI1Matrix* out) {
    return n > 0 && dlx::Usable(in) && dlx::Usable(out) && in->columns >= 3LL * n && out->columns >= 3LL * n &&
           out->rows >= in->rows;
}

} // namespace

MaskMoireFilter000::MaskMoireFilter000() : table_(std::make_unique<CTimeTable>()) {}
MaskMoireFilter000::~MaskMoireFilter000() = default;

// Called on the failure paths of Run; a completed run leaves its planes allocated. Prepare fetches
// the plane pointers again before the next body uses them.
void MaskMoireFilter000::ReleaseWorkPlanes() noexcept {
    A_.Release();
    B_.Release();
    C_.Release();
    D_.Release();
}

// The format must contain exactly one %d. Text longer than the buffer is cut off by snprintf,
// which still terminates it.
void MaskMoireFilter000::Entry(const char* format, int value) {
    char text[CTimeTable::kTextLength];
    std::snprintf(text, sizeof text, format, value);
    steps_.Entry(text, rows_, columns_);
}

// Progress is sent row by row, so one pass over the image makes rows_ updates of columns_ pixels
// each.
void MaskMoireFilter000::ReportImage() {
    if (!monitor_)
        return;
    for (int r = 0; r < rows_; ++r)
        monitor_->UpdatePixelCounter(columns_);
}

// Fits the radius to the image and assigns the work planes for one run. A window wider than 254 is
// cut to radius 126, which is 253 x 253 = 64009 marks at most and fits 16 bits.
void MaskMoireFilter000::Prepare(int rows, int columns, bool fourPlanes) {
    rows_ = rows;
    columns_ = columns;
    // Saved before any reduction, so that the exit step can bring back the radius the caller set.
    savedR_ = r_;
    long long w = 2LL * r_ + 1;
    // The window has to leave at least two columns over. With r_ = 10 and 15 columns, 21 exceeds
    // 13, so the radius becomes 6 and the window 13.
    if (w > columns - 2LL) {
        r_ = (columns - 3) / 2;
        w = 2LL * r_ + 1;
    }
    // Works with the width already reduced for the columns, so this test can only shrink the
    // window further.
    if (w > rows - 2LL) {
        r_ = (rows - 3) / 2;
        w = 2LL * r_ + 1;
    }
    // Window sums of the marks stay within 16 bits.
    if (w > 254)
        r_ = 126;
    A_.Ensure(rows, columns);
    B_.Ensure(rows, columns);
    C_.Ensure(rows, columns);
    // The 16-bit forms get by with three planes because they use their outputs as further work
    // space; 8-bit outputs are too narrow for that.
    if (fourPlanes)
        D_.Ensure(rows, columns);
    else
        D_.Release();
    // A_ and B_ receive the smoothed shares in each form, and C_ starts as the mark plane. The
    // 8-bit and RGB forms later give B_ and C_ a second role.
    smooth1_ = A_.get();
    smooth3_ = B_.get();
    marks_ = C_.get();
}

int MaskMoireFilter000::ParameterInitUndCheck() {
    Prepare(in1_->rows, in1_->columns, false);
    return 1;
}
int MaskMoireFilter000::BParameterInitUndCheck() {
    Prepare(bIn1_->rows, bIn1_->columns, true);
    return 1;
}
// The width is n_ pixels, not the matrix width, which counts bytes.
int MaskMoireFilter000::RGBParameterInitUndCheck() {
    Prepare(rgbIn_->rows, n_, true);
    return 1;
}
// Undoes the reduction made in Prepare, so a small image does not shorten the window for later,
// larger ones.
int MaskMoireFilter000::ParameterExit() {
    r_ = savedR_;
    return 1;
}
int MaskMoireFilter000::BParameterExit() {
    r_ = savedR_;
    return 1;
}
int MaskMoireFilter000::RGBParameterExit() {
    r_ = savedR_;
    return 1;
}

// Common frame of the runs: init, body and exit in this order, with an int thrown on the way or a
// failed allocation turned into the return value. Other exceptions pass through. Success gives 0.
template <class Body> int MaskMoireFilter000::Run(const char* startText, Step init, Step exit, Body&& body) {
    // If something throws before Prepare has run, savedR_ still belongs to an earlier call and
    // exit would restore that radius; kept puts the right one back afterwards.
    const int kept = r_;
    try {
        steps_.Begin(monitor_, table_.get(), true);
        steps_.Entry(startText, rows_, columns_);
        (this->*init)();
        // Has to follow init, which sets columns_ for this image.
        dlx::SetPixelsPerUnit(monitor_, columns_);
        body();
        (this->*exit)();
    } catch (int code) {
        (this->*exit)();
        r_ = kept;
        ReleaseWorkPlanes();
        return code;
    } catch (const std::bad_alloc&) {
        (this->*exit)();
        r_ = kept;
        ReleaseWorkPlanes();
        return dlx::kErrNoMemory;
    }
    return 0;
}

// Expects marks_ to be filled and counts_, chroma1_ and chroma3_ to be assigned by the caller. The
// counts are taken before the shares because in the 8-bit and RGB runs chroma3_ is the same plane
// as marks_, so writing the shares destroys the marks.
void MaskMoireFilter000::MaskedMeans(Step shares) {
    // The counts are window sums of this plane, so it must hold only 0 and 1 by the time the box
    // filter reads it.
    Digitalisierung(T_ + 1, 0, 1, marks_);
    Entry("Digitalisierung MarkierSwl = %d ", T_);
    ReportImage();
    {
        KastenFilter001 box;
        box.Ueberwachung = monitor_;
        box.KastenMittelung(r_, marks_, counts_);
    }
    Entry("Normierungsfaktoren FilterLen = %d ", r_);
    (this->*shares)();
    Entry("Farb_TonReduziert  ColMax = %d ", S_);
    ReportImage();
    KastenFilter003 box;
    box.Ueberwachung = monitor_;
    // Red must be finished first: in the 8-bit and RGB runs chroma1_ and smooth3_ are both B_, so
    // smoothing blue overwrites the red shares. A window sum of 900 over 3 marked pixels gives a
    // mean share of 300.
    box.KastenMittelung(r_, chroma1_, smooth1_, counts_);
    Entry("KastenFilterKrt Rot FilterLen = %d ", r_);
    box.KastenMittelung(r_, chroma3_, smooth3_, counts_);
    Entry("KastenFilterKrt Blau FilterLen = %d ", r_);
}

// The caller chooses the planes for the shares; they must differ from smooth1_ and smooth3_, which
// are written while shares are still needed.
void MaskMoireFilter000::PlainMeans(Step shares, CI2Matrix* c1, CI2Matrix* c3) {
    chroma1_ = c1;
    chroma3_ = c3;
    (this->*shares)();
    Entry("Farb_TonKomplett  ColMax = %d ", S_);
    ReportImage();
    KastenFilter000 box;
    box.Ueberwachung = monitor_;
    box.KastenMittelung(r_, chroma1_, smooth1_);
    Entry("KastenFilterKrt Rot FilterLen = %d ", r_);
    ReportImage();
    box.KastenMittelung(r_, chroma3_, smooth3_);
    Entry("KastenFilterKrt Blau FilterLen = %d ", r_);
    ReportImage();
}

// ---- the steps

int MaskMoireFilter000::Farb_TonReduziert() {
    // The 16-bit runs keep their shares in the outputs, so the mark plane survives and can be read
    // here and again when the channels are rebuilt.
    moireShares<1, true>(rows_, columns_, moirePlanar(in1_, in2_, in3_),
                         MoireMarks<uint16_t>{marks_->data, marks_->columns, 0}, S_, chroma1_, chroma3_);
    return 1;
}

int MaskMoireFilter000::Farb_TonReduziertInvers() {
    moireRecompose<1, true>(rows_, columns_, in2_->data, in2_->columns, out1_->data, out3_->data, out1_->columns,
                            MoireMarks<uint16_t>{marks_->data, marks_->columns, 0}, S_, M_, smooth1_, smooth3_);
    return 1;
}

int MaskMoireFilter000::BFarb_TonReduziert() {
    // Reads the mask rather than marks_, because the blue shares are being written into that very
    // plane.
    moireShares<1, true>(rows_, columns_, moirePlanar(bIn1_, bIn2_, bIn3_),
                         MoireMarks<uint8_t>{mask_->data, mask_->columns, T_}, S_, chroma1_, chroma3_);
    return 1;
}

int MaskMoireFilter000::BFarb_TonReduziertInvers() {
    moireRecompose<1, true>(rows_, columns_, bIn2_->data, bIn2_->columns, bOut1_->data, bOut3_->data,
                            bOut1_->columns, MoireMarks<uint8_t>{mask_->data, mask_->columns, T_}, S_, M_, smooth1_,
                            smooth3_);
    return 1;
}

int MaskMoireFilter000::Farb_TonKomplett() {
    // The empty marks object only settles the template type; with Masked false its null pointer is
    // not used.
    moireShares<1, false>(rows_, columns_, moirePlanar(in1_, in2_, in3_), MoireMarks<uint8_t>{}, S_, chroma1_,
                          chroma3_);
    return 1;
}

int MaskMoireFilter000::Farb_TonKomplettInvers() {
    moireRecompose<1, false>(rows_, columns_, in2_->data, in2_->columns, out1_->data, out3_->data, out1_->columns,
                             MoireMarks<uint8_t>{}, S_, M_, smooth1_, smooth3_);
    return 1;
}

int MaskMoireFilter000::BFarb_TonKomplett() {
    moireShares<1, false>(rows_, columns_, moirePlanar(bIn1_, bIn2_, bIn3_), MoireMarks<uint8_t>{}, S_, chroma1_,
                          chroma3_);
    return 1;
}

int MaskMoireFilter000::BFarb_TonKomplettInvers() {
    moireRecompose<1, false>(rows_, columns_, bIn2_->data, bIn2_->columns, bOut1_->data, bOut3_->data,
                             bOut1_->columns, MoireMarks<uint8_t>{}, S_, M_, smooth1_, smooth3_);
    return 1;
}

// Copies just the n_ columns and rows_ rows of the image, since the mask of an RGB run may be
// larger than the image.
int MaskMoireFilter000::ConvertMrk() {
    for (int r = 0; r < rows_; ++r) {
        const uint8_t* __restrict m = mask_->row(r);
        uint16_t* __restrict d = marks_->row(r);
        for (int c = 0; c < n_; ++c)
            d[c] = m[c];
    }
    return 1;
}

int MaskMoireFilter000::CopyRGBinRGBout() {
    // For an in-place call the pixels are already where they belong, and memcpy must not be given
    // overlapping ranges.
    if (rgbIn_->data == rgbOut_->data)
        return 1;
    const int rows = rgbIn_->rows;
    // Equal row lengths allow one block copy. Otherwise each row is copied up to the shorter
    // length: with 300 input and 320 output bytes per row, the last 20 keep their content.
    if (rgbIn_->columns == rgbOut_->columns) {
        std::memcpy(rgbOut_->data, rgbIn_->data, size_t(rows) * size_t(rgbIn_->columns));
        return 1;
    }
    const size_t bytes = size_t(std::min(rgbIn_->columns, rgbOut_->columns));
    for (int r = 0; r < rows; ++r)
        std::memcpy(rgbOut_->row(r), rgbIn_->row(r), bytes);
    return 1;
}

int MaskMoireFilter000::RGBFarb_TonReduziert() {
    moireShares<3, true>(rows_, n_, moireInterleaved(rgbIn_), MoireMarks<uint8_t>{mask_->data, mask_->columns, T_},
                         S_, chroma1_, chroma3_);
    return 1;
}

int MaskMoireFilter000::RGBFarb_TonReduziertInvers() {
    // Green is read from the output, so CopyRGBinRGBout must have run before; rebuilding writes
    // only offsets 0 and 2 and leaves the guide intact.
    moireRecompose<3, true>(rows_, n_, rgbOut_->data + 1, rgbOut_->columns, rgbOut_->data, rgbOut_->data + 2,
                            rgbOut_->columns, MoireMarks<uint8_t>{mask_->data, mask_->columns, T_}, S_, M_, smooth1_,
                            smooth3_);
    return 1;
}

int MaskMoireFilter000::RGBFarb_TonKomplett() {
    moireShares<3, false>(rows_, n_, moireInterleaved(rgbIn_), MoireMarks<uint8_t>{}, S_, chroma1_, chroma3_);
    return 1;
}

int MaskMoireFilter000::RGBFarb_TonKomplettInvers() {
    moireRecompose<3, false>(rows_, n_, rgbOut_->data + 1, rgbOut_->columns, rgbOut_->data, rgbOut_->data + 2,
                             rgbOut_->columns, MoireMarks<uint8_t>{}, S_, M_, smooth1_, smooth3_);
    return 1;
}

// ---- the runs

// The masked run of the 16-bit planes once the mark plane is filled by `marks`.
template <class Marks> int MaskMoireFilter000::MaskedPlanar16(Marks&& marks) {
    return Run("Start Sigma", &MaskMoireFilter000::ParameterInitUndCheck, &MaskMoireFilter000::ParameterExit, [&] {
        // The outputs serve as work planes until the means are done: out2_ holds the counts, out1_
        // and out3_ the shares.
        counts_ = out2_;
        chroma1_ = out1_;
        chroma3_ = out3_;
        marks();
        ReportImage();
        MaskedMeans(&MaskMoireFilter000::Farb_TonReduziert);
        CI2Matrix* const from[3] = {in1_, in2_, in3_};
        CI2Matrix* const to[3] = {out1_, out2_, out3_};
        // This copy replaces the work values in the outputs. It must come after MaskedMeans, which
        // still needs them, and before the rebuild, which changes red and blue at marked pixels
        // only.
        for (int k = 0; k < 3; ++k) {
            SchnelleBildCopy(from[k], to[k]);
            steps_.Entry("Korrektur SchnelleBildCopy", rows_, columns_);
            ReportImage();
        }
        Farb_TonReduziertInvers();
        Entry("Farb_TonReduziertInver  ColMax = %d ", S_);
        ReportImage();
    });
}

int MaskMoireFilter000::Korrektur(CI2Matrix* mask, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                                  CI2Matrix* out2, CI2Matrix* out3) {
    // Without a usable mask the call becomes the whole-image form. The same rule holds for the
    // other masked overloads.
    if (!mask || !mask->data)
        return Korrektur(in1, in2, in3, out1, out2, out3);
    CI2Matrix* const in[3] = {in1, in2, in3};
    CI2Matrix* const out[3] = {out1, out2, out3};
    // The mask may share storage with an input but not with an output.
    if (!moirePlanarOk(in, out) || !mask->sameSize(*in1) || mask->data == out2->data || mask->data == out1->data ||
        mask->data == out3->data)
        return dlx::kErrSizeMismatch;
    in1_ = in1, in2_ = in2, in3_ = in3, out1_ = out1, out2_ = out2, out3_ = out3;
    return MaskedPlanar16([&] {
        SchnelleBildCopy(mask, marks_);
        steps_.Entry("SchnelleBildCopy ", rows_, columns_);
    });
}

int MaskMoireFilter000::Korrektur(CI1Matrix* mask, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                                  CI2Matrix* out2, CI2Matrix* out3) {
    if (!mask || !mask->data)
        return Korrektur(in1, in2, in3, out1, out2, out3);
    CI2Matrix* const in[3] = {in1, in2, in3};
    CI2Matrix* const out[3] = {out1, out2, out3};
    // The dimensions are compared one by one because the mask and the image have different matrix
    // types.
    if (!moirePlanarOk(in, out) || mask->rows != in1->rows || mask->columns != in1->columns)
        return dlx::kErrSizeMismatch;
    in1_ = in1, in2_ = in2, in3_ = in3, out1_ = out1, out2_ = out2, out3_ = out3;
    mask_ = mask;
    return MaskedPlanar16([&] {
        Convert(mask_, marks_);
        steps_.Entry("Convert", rows_, columns_);
    });
}

int MaskMoireFilter000::Korrektur(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                                  CI2Matrix* out3) {
    CI2Matrix* const in[3] = {in1, in2, in3};
    CI2Matrix* const out[3] = {out1, out2, out3};
    if (!moirePlanarOk(in, out))
        return dlx::kErrSizeMismatch;
    in1_ = in1, in2_ = in2, in3_ = in3, out1_ = out1, out2_ = out2, out3_ = out3;
    return Run("Start Mask", &MaskMoireFilter000::ParameterInitUndCheck, &MaskMoireFilter000::ParameterExit, [&] {
        // The shares go into out1_ and out3_, which the rebuild fills with final values once the
        // smoothed planes exist.
        PlainMeans(&MaskMoireFilter000::Farb_TonKomplett, out1_, out3_);
        // Only green is copied, because without a mask red and blue are rewritten at each pixel.
        SchnelleBildCopy(in2_, out2_);
        steps_.Entry("Korrektur SchnelleBildCopy", rows_, columns_);
        ReportImage();
        Farb_TonKomplettInvers();
        Entry("Farb_TonKomplettInvers  ColMax = %d ", S_);
        ReportImage();
    });
}

int MaskMoireFilter000::Korrektur(CI1Matrix* mask, CI1Matrix* in1, CI1Matrix* in2, CI1Matrix* in3, CI1Matrix* out1,
                                  CI1Matrix* out2, CI1Matrix* out3) {
    if (!mask || !mask->data)
        return Korrektur(in1, in2, in3, out1, out2, out3);
    CI1Matrix* const in[3] = {in1, in2, in3};
    CI1Matrix* const out[3] = {out1, out2, out3};
    if (!moirePlanarOk(in, out) || !mask->sameSize(*in1))
        return dlx::kErrSizeMismatch;
    bIn1_ = in1, bIn2_ = in2, bIn3_ = in3, bOut1_ = out1, bOut2_ = out2, bOut3_ = out3;
    mask_ = mask;
    return Run("Start Sigma", &MaskMoireFilter000::BParameterInitUndCheck, &MaskMoireFilter000::BParameterExit, [&] {
        // The planes change roles during the run. C_ holds the marks until the counts are in D_,
        // then the blue shares; B_ holds the red shares until they are smoothed into A_, then
        // receives the smoothed blue. Four planes are enough only in this order.
        counts_ = D_.get();
        chroma1_ = B_.get();
        chroma3_ = C_.get();
        Convert(mask_, marks_);
        steps_.Entry("Convert", rows_, columns_);
        ReportImage();
        MaskedMeans(&MaskMoireFilter000::BFarb_TonReduziert);
        CI1Matrix* const from[3] = {bIn1_, bIn2_, bIn3_};
        CI1Matrix* const to[3] = {bOut1_, bOut2_, bOut3_};
        for (int k = 0; k < 3; ++k) {
            SchnelleBildCopy(from[k], to[k]);
            steps_.Entry("Korrektur SchnelleBildCopy", rows_, columns_);
            ReportImage();
        }
        BFarb_TonReduziertInvers();
        Entry("Farb_TonReduziertInver  ColMax = %d ", S_);
        ReportImage();
    });
}

int MaskMoireFilter000::Korrektur(CI1Matrix* in1, CI1Matrix* in2, CI1Matrix* in3, CI1Matrix* out1, CI1Matrix* out2,
                                  CI1Matrix* out3) {
    CI1Matrix* const in[3] = {in1, in2, in3};
    CI1Matrix* const out[3] = {out1, out2, out3};
    if (!moirePlanarOk(in, out))
        return dlx::kErrSizeMismatch;
    bIn1_ = in1, bIn2_ = in2, bIn3_ = in3, bOut1_ = out1, bOut2_ = out2, bOut3_ = out3;
    return Run("Start Mask", &MaskMoireFilter000::BParameterInitUndCheck, &MaskMoireFilter000::BParameterExit, [&] {
        // No marks are needed here, so C_ is free for the red shares and D_ for the blue ones, and
        // neither collides with the smoothed planes A_ and B_.
        PlainMeans(&MaskMoireFilter000::BFarb_TonKomplett, C_.get(), D_.get());
        SchnelleBildCopy(bIn2_, bOut2_);
        steps_.Entry("Korrektur SchnelleBildCopy", rows_, columns_);
        ReportImage();
        BFarb_TonKomplettInvers();
        Entry("Farb_TonKomplettInvers  ColMax = %d ", S_);
        ReportImage();
    });
}

int MaskMoireFilter000::Korrektur(int n, CI1Matrix* mask, CI1Matrix* rgbIn, CI1Matrix* rgbOut) {
    if (!mask || !mask->data)
        return Korrektur(n, rgbIn, rgbOut);
    // The mask has one column per pixel, so it is measured against n and not against the byte
    // width.
    if (!moireRgbOk(n, rgbIn, rgbOut) || mask->columns < n || mask->rows < rgbIn->rows)
        return dlx::kErrSizeMismatch;
    n_ = n;
    rgbIn_ = rgbIn;
    rgbOut_ = rgbOut;
    mask_ = mask;
    return Run("Start Sigma", &MaskMoireFilter000::RGBParameterInitUndCheck, &MaskMoireFilter000::RGBParameterExit,
               [&] {
                   counts_ = D_.get();
                   chroma1_ = B_.get();
                   chroma3_ = C_.get();
                   ConvertMrk();
                   steps_.Entry("Convert", rows_, columns_);
                   ReportImage();
                   MaskedMeans(&MaskMoireFilter000::RGBFarb_TonReduziert);
                   // Reading the shares from rgbIn_ is finished by now, so an in-place call may
                   // start changing its buffer in the rebuild that follows.
                   CopyRGBinRGBout();
                   steps_.Entry("Korrektur CopyRGBinRGBout", rows_, columns_);
                   ReportImage();
                   RGBFarb_TonReduziertInvers();
                   Entry("Farb_TonReduziertInver  ColMax = %d ", S_);
                   ReportImage();
               });
}

int MaskMoireFilter000::Korrektur(int n, CI1Matrix* rgbIn, CI1Matrix* rgbOut) {
    if (!moireRgbOk(n, rgbIn, rgbOut))
        return dlx::kErrSizeMismatch;
    n_ = n;
    rgbIn_ = rgbIn;
    rgbOut_ = rgbOut;
    return Run("Start Mask", &MaskMoireFilter000::RGBParameterInitUndCheck, &MaskMoireFilter000::RGBParameterExit,
               [&] {
                   PlainMeans(&MaskMoireFilter000::RGBFarb_TonKomplett, C_.get(), D_.get());
                   // Needed before the rebuild even though red and blue are replaced, because the
                   // copy brings green into the output.
                   CopyRGBinRGBout();
                   steps_.Entry("Korrektur CopyRGBinRGBout", rows_, columns_);
                   ReportImage();
                   RGBFarb_TonKomplettInvers();
                   Entry("Farb_TonKomplettInvers  ColMax = %d ", S_);
                   ReportImage();
               });
}

// A plane of 200 rows gives 2000. The masked planar run makes seven ReportImage calls and gives
// the monitor to three box filters, ten passes in all.
int MaskMoireFilter000::GetMaxSendCount(CBereich_Offset*, CI2Matrix* plane) {
    return plane ? 10 * plane->rows : 0;
}

int MaskMoireFilter000::GetMaxSendCount(CBereich_Offset*, CI1Matrix* plane) {
    return plane ? 10 * plane->rows : 0;
}

// Adds the text to the step list with the size of the image prepared last.
int MaskMoireFilter000::UpdateZeitTabelle(char* text) {
    steps_.Entry(text, rows_, columns_);
    return 1;
}

// The pointer is stored and used by later runs, so the monitor must outlive them; null switches
// the progress reports off.
int MaskMoireFilter000::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    monitor_ = monitor;
    return 1;
}

// Expects at least two ints, radius first and mark limit second, and raises both to 1 or more.
// With the lowest limit a mark of 1 still stays out, as marks must exceed it. A null array changes
// nothing, and the doubles are not read.
int MaskMoireFilter000::SetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    r_ = std::max(ints[0], 1);
    T_ = std::max(ints[1], 1);
    return 1;
}

int MaskMoireFilter000::GetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    // Between runs this is the radius as set, not the one a small image was reduced to, because
    // Run restores it on success and on the failures it catches.
    ints[0] = r_;
    ints[1] = T_;
    return 1;
}
