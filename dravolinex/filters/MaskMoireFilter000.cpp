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
#include <type_traits>

namespace {

enum class Kind { Planar16, Planar8, Rgb };

// One run's planes as row pointers: planar planes have one channel each and step 1, interleaved rows hold the
// three channels at offsets 0, 1, 2 with step 3. The mask (when there is one) is read per row with its own
// stride.
template <class P, class Mk, Kind K> struct Form {
    static constexpr Kind kind = K;
    static constexpr int step = K == Kind::Rgb ? 3 : 1;
    using Pixel = P;
    int rows = 0;
    int columns = 0;
    P* inBase[3] = {};
    P* outBase[3] = {};
    ptrdiff_t inStride = 0;
    ptrdiff_t outStride = 0;
    const Mk* maskBase = nullptr;
    ptrdiff_t maskStride = 0;
    bool masked = false;
    // The planes for the copies.
    CI2Matrix* in16[3] = {};
    CI2Matrix* out16[3] = {};
    CI1Matrix* in8[3] = {};
    CI1Matrix* out8[3] = {};
    CI1Matrix* rgbIn = nullptr;
    CI1Matrix* rgbOut = nullptr;

    P* in(int k, int r) const { return inBase[k] + ptrdiff_t(r) * inStride; }
    P* out(int k, int r) const { return outBase[k] + ptrdiff_t(r) * outStride; }
    const Mk* mask(int r) const { return maskBase + ptrdiff_t(r) * maskStride; }
    // Green of the recomposition: the input plane, or in the interleaved form the copied output row.
    const P* guide(int r) const { return K == Kind::Rgb ? out(1, r) : in(1, r); }
};

template <class Plane> bool planarOk(Plane* const in[3], Plane* const out[3]) {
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

template <class P, class Mk, Kind K, class Plane>
Form<P, Mk, K> planarForm(Plane* const in[3], Plane* const out[3]) {
    Form<P, Mk, K> f;
    f.rows = in[0]->rows;
    f.columns = in[0]->columns;
    f.inStride = f.outStride = f.columns;
    for (int k = 0; k < 3; ++k) {
        f.inBase[k] = in[k]->data;
        f.outBase[k] = out[k]->data;
    }
    return f;
}

// "CopyRGBinRGBout": nothing for one shared buffer, one block for equal strides, else the shorter stride of
// every row.
void copyRgbRows(const CI1Matrix* in, CI1Matrix* out, int rows) {
    if (in->data == out->data)
        return;
    if (in->columns == out->columns) {
        std::memcpy(out->data, in->data, size_t(rows) * size_t(in->columns));
        return;
    }
    const size_t bytes = size_t(std::min(in->columns, out->columns));
    for (int r = 0; r < rows; ++r)
        std::memcpy(out->row(r), in->row(r), bytes);
}

} // namespace

MaskMoireFilter000::MaskMoireFilter000() : table_(std::make_unique<CTimeTable>()) {}
MaskMoireFilter000::~MaskMoireFilter000() = default;

void MaskMoireFilter000::ReleaseWorkPlanes() noexcept {
    A_.Release();
    B_.Release();
    C_.Release();
    D_.Release();
}

void MaskMoireFilter000::Entry(const char* format, int value) {
    char text[CTimeTable::kTextLength];
    std::snprintf(text, sizeof text, format, value);
    steps_.Entry(text, rows_, columns_);
}

void MaskMoireFilter000::ReportImage() {
    if (!monitor_)
        return;
    for (int r = 0; r < rows_; ++r)
        monitor_->UpdatePixelCounter(columns_);
}

void MaskMoireFilter000::Prepare(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    savedR_ = r_;
    long long w = 2LL * r_ + 1;
    if (w > columns - 2LL) {
        r_ = (columns - 3) / 2;
        w = 2LL * r_ + 1;
    }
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
    D_.Ensure(rows, columns);
}

template <class Form> int MaskMoireFilter000::Run(Form& f) {
    const int kept = r_;
    try {
        steps_.Begin(monitor_, table_.get(), true);
        steps_.Entry(f.masked ? "Start Sigma" : "Start Mask", rows_, columns_);
        Prepare(f.rows, f.columns);
        dlx::SetPixelsPerUnit(monitor_, columns_);
        if (f.masked)
            MaskedSteps(f);
        else
            PlainSteps(f);
    } catch (int code) {
        r_ = kept;
        ReleaseWorkPlanes();
        return code;
    } catch (const std::bad_alloc&) {
        r_ = kept;
        ReleaseWorkPlanes();
        return dlx::kErrNoMemory;
    }
    r_ = kept;
    return 0;
}

namespace {

// Chromaticities of the marked pixels (every pixel without a mask) into c1 and c3, 0 elsewhere:
// c = value * S / (R + G + B), 0 where the sum is 0.
template <class Form> void shares(const Form& f, bool masked, int T, int S, CI2Matrix* c1, CI2Matrix* c3) {
    constexpr int K = Form::step;
    const int64_t s64 = S;
    for (int r = 0; r < f.rows; ++r) {
        const auto* a = f.in(0, r);
        const auto* g = f.in(1, r);
        const auto* b = f.in(2, r);
        uint16_t* o1 = c1->row(r);
        uint16_t* o3 = c3->row(r);
        const auto* m = masked ? f.mask(r) : nullptr;
        for (int c = 0; c < f.columns; ++c) {
            const int64_t va = a[c * K], vg = g[c * K], vb = b[c * K];
            const int64_t sum = va + vg + vb;
            const bool take = !m || m[c] > T;
            o1[c] = take && sum > 0 ? static_cast<uint16_t>(va * s64 / sum) : 0;
            o3[c] = take && sum > 0 ? static_cast<uint16_t>(vb * s64 / sum) : 0;
        }
    }
}

// Red and blue recomposed from the smoothed chromaticities and green at the marked pixels (every pixel
// without a mask); 8-bit results saturate at 255 after the clamp to M.
template <class Form> void recompose(const Form& f, bool masked, int T, int S, int M, CI2Matrix* c1, CI2Matrix* c3) {
    constexpr int K = Form::step;
    using P = typename Form::Pixel;
    constexpr int top = std::numeric_limits<P>::max();
    for (int r = 0; r < f.rows; ++r) {
        const P* g = f.guide(r);
        P* o1 = f.out(0, r);
        P* o3 = f.out(2, r);
        const uint16_t* a = c1->row(r);
        const uint16_t* b = c3->row(r);
        const auto* m = masked ? f.mask(r) : nullptr;
        for (int c = 0; c < f.columns; ++c) {
            if (m && !(m[c] > T))
                continue;
            int v1, v3;
            dlx::hue::Recompose(a[c], b[c], g[c * K], S, M, v1, v3);
            o1[c * K] = static_cast<P>(std::min(v1, top));
            o3[c * K] = static_cast<P>(std::min(v3, top));
        }
    }
}

} // namespace

template <class Form> void MaskMoireFilter000::MaskedSteps(Form& f) {
    constexpr Kind kind = Form::kind;
    // Planes of the run: marks, counts, the two chromaticity planes and the two means.
    CI2Matrix* marks = kind == Kind::Planar16 ? C_.get() : A_.get();
    CI2Matrix* counts = kind == Kind::Planar16 ? f.out16[1] : D_.get();
    CI2Matrix* c1 = kind == Kind::Planar16 ? f.out16[0] : B_.get();
    CI2Matrix* c3 = kind == Kind::Planar16 ? f.out16[2] : C_.get();

    for (int r = 0; r < rows_; ++r) {
        const auto* m = f.mask(r);
        uint16_t* dst = marks->row(r);
        for (int c = 0; c < columns_; ++c)
            dst[c] = m[c];
    }
    steps_.Entry(std::is_same_v<std::remove_cv_t<std::remove_pointer_t<decltype(f.maskBase)>>, uint16_t>
                     ? "SchnelleBildCopy "
                     : "Convert",
                 rows_, columns_);
    ReportImage();
    Digitalisierung(T_ + 1, 0, 1, marks);
    Entry("Digitalisierung MarkierSwl = %d ", T_);
    ReportImage();
    {
        KastenFilter001 box;
        box.Ueberwachung = monitor_;
        box.KastenMittelung(r_, marks, counts);
    }
    Entry("Normierungsfaktoren FilterLen = %d ", r_);
    shares(f, true, T_, S_, c1, c3);
    Entry("Farb_TonReduziert  ColMax = %d ", S_);
    ReportImage();
    {
        KastenFilter003 box;
        box.Ueberwachung = monitor_;
        box.KastenMittelung(r_, c1, A_.get(), counts);
        Entry("KastenFilterKrt Rot FilterLen = %d ", r_);
        box.KastenMittelung(r_, c3, B_.get(), counts);
        Entry("KastenFilterKrt Blau FilterLen = %d ", r_);
    }
    if constexpr (kind == Kind::Rgb) {
        copyRgbRows(f.rgbIn, f.rgbOut, rows_);
        steps_.Entry("Korrektur CopyRGBinRGBout", rows_, columns_);
        ReportImage();
    } else {
        for (int k = 0; k < 3; ++k) {
            if constexpr (kind == Kind::Planar16)
                SchnelleBildCopy(f.in16[k], f.out16[k]);
            else
                SchnelleBildCopy(f.in8[k], f.out8[k]);
            steps_.Entry("Korrektur SchnelleBildCopy", rows_, columns_);
            ReportImage();
        }
    }
    recompose(f, true, T_, S_, M_, A_.get(), B_.get());
    Entry("Farb_TonReduziertInver  ColMax = %d ", S_);
    ReportImage();
}

template <class Form> void MaskMoireFilter000::PlainSteps(Form& f) {
    constexpr Kind kind = Form::kind;
    CI2Matrix* c1 = kind == Kind::Planar16 ? f.out16[0] : C_.get();
    CI2Matrix* c3 = kind == Kind::Planar16 ? f.out16[2] : D_.get();
    shares(f, false, T_, S_, c1, c3);
    Entry("Farb_TonKomplett  ColMax = %d ", S_);
    ReportImage();
    {
        KastenFilter000 box;
        box.Ueberwachung = monitor_;
        box.KastenMittelung(r_, c1, A_.get());
        Entry("KastenFilterKrt Rot FilterLen = %d ", r_);
        ReportImage();
        box.KastenMittelung(r_, c3, B_.get());
        Entry("KastenFilterKrt Blau FilterLen = %d ", r_);
        ReportImage();
    }
    if constexpr (kind == Kind::Rgb) {
        copyRgbRows(f.rgbIn, f.rgbOut, rows_);
        steps_.Entry("Korrektur CopyRGBinRGBout", rows_, columns_);
    } else {
        if constexpr (kind == Kind::Planar16)
            SchnelleBildCopy(f.in16[1], f.out16[1]);
        else
            SchnelleBildCopy(f.in8[1], f.out8[1]);
        steps_.Entry("Korrektur SchnelleBildCopy", rows_, columns_);
    }
    ReportImage();
    recompose(f, false, T_, S_, M_, A_.get(), B_.get());
    Entry("Farb_TonKomplettInvers  ColMax = %d ", S_);
    ReportImage();
}

int MaskMoireFilter000::Korrektur(CI2Matrix* mask, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                                  CI2Matrix* out2, CI2Matrix* out3) {
    if (!mask || !mask->data)
        return Korrektur(in1, in2, in3, out1, out2, out3);
    CI2Matrix* const in[3] = {in1, in2, in3};
    CI2Matrix* const out[3] = {out1, out2, out3};
    if (!planarOk(in, out) || !mask->sameSize(*in1) || mask->data == out2->data || mask->data == out1->data ||
        mask->data == out3->data)
        return dlx::kErrSizeMismatch;
    auto f = planarForm<uint16_t, uint16_t, Kind::Planar16>(in, out);
    f.masked = true;
    f.maskBase = mask->data;
    f.maskStride = mask->columns;
    std::copy(in, in + 3, f.in16);
    std::copy(out, out + 3, f.out16);
    return Run(f);
}

int MaskMoireFilter000::Korrektur(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                                  CI2Matrix* out3) {
    CI2Matrix* const in[3] = {in1, in2, in3};
    CI2Matrix* const out[3] = {out1, out2, out3};
    if (!planarOk(in, out))
        return dlx::kErrSizeMismatch;
    auto f = planarForm<uint16_t, uint8_t, Kind::Planar16>(in, out);
    std::copy(in, in + 3, f.in16);
    std::copy(out, out + 3, f.out16);
    return Run(f);
}

int MaskMoireFilter000::Korrektur(CI1Matrix* mask, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                                  CI2Matrix* out2, CI2Matrix* out3) {
    if (!mask || !mask->data)
        return Korrektur(in1, in2, in3, out1, out2, out3);
    CI2Matrix* const in[3] = {in1, in2, in3};
    CI2Matrix* const out[3] = {out1, out2, out3};
    if (!planarOk(in, out) || mask->rows != in1->rows || mask->columns != in1->columns)
        return dlx::kErrSizeMismatch;
    auto f = planarForm<uint16_t, uint8_t, Kind::Planar16>(in, out);
    f.masked = true;
    f.maskBase = mask->data;
    f.maskStride = mask->columns;
    std::copy(in, in + 3, f.in16);
    std::copy(out, out + 3, f.out16);
    return Run(f);
}

int MaskMoireFilter000::Korrektur(CI1Matrix* mask, CI1Matrix* in1, CI1Matrix* in2, CI1Matrix* in3, CI1Matrix* out1,
                                  CI1Matrix* out2, CI1Matrix* out3) {
    if (!mask || !mask->data)
        return Korrektur(in1, in2, in3, out1, out2, out3);
    CI1Matrix* const in[3] = {in1, in2, in3};
    CI1Matrix* const out[3] = {out1, out2, out3};
    if (!planarOk(in, out) || !mask->sameSize(*in1))
        return dlx::kErrSizeMismatch;
    auto f = planarForm<uint8_t, uint8_t, Kind::Planar8>(in, out);
    f.masked = true;
    f.maskBase = mask->data;
    f.maskStride = mask->columns;
    std::copy(in, in + 3, f.in8);
    std::copy(out, out + 3, f.out8);
    return Run(f);
}

int MaskMoireFilter000::Korrektur(CI1Matrix* in1, CI1Matrix* in2, CI1Matrix* in3, CI1Matrix* out1, CI1Matrix* out2,
                                  CI1Matrix* out3) {
    CI1Matrix* const in[3] = {in1, in2, in3};
    CI1Matrix* const out[3] = {out1, out2, out3};
    if (!planarOk(in, out))
        return dlx::kErrSizeMismatch;
    auto f = planarForm<uint8_t, uint8_t, Kind::Planar8>(in, out);
    std::copy(in, in + 3, f.in8);
    std::copy(out, out + 3, f.out8);
    return Run(f);
}

namespace {

bool rgbOk(int n, const CI1Matrix* in, const CI1Matrix* out) {
    return n > 0 && dlx::Usable(in) && dlx::Usable(out) && in->columns >= 3LL * n && out->columns >= 3LL * n &&
           out->rows >= in->rows;
}

Form<uint8_t, uint8_t, Kind::Rgb> rgbForm(int n, CI1Matrix* in, CI1Matrix* out) {
    Form<uint8_t, uint8_t, Kind::Rgb> f;
    f.rows = in->rows;
    f.columns = n;
    f.inStride = in->columns;
    f.outStride = out->columns;
    for (int k = 0; k < 3; ++k) {
        f.inBase[k] = in->data + k;
        f.outBase[k] = out->data + k;
    }
    f.rgbIn = in;
    f.rgbOut = out;
    return f;
}

} // namespace

int MaskMoireFilter000::Korrektur(int n, CI1Matrix* mask, CI1Matrix* rgbIn, CI1Matrix* rgbOut) {
    if (!mask || !mask->data)
        return Korrektur(n, rgbIn, rgbOut);
    if (!rgbOk(n, rgbIn, rgbOut) || mask->columns < n || mask->rows < rgbIn->rows)
        return dlx::kErrSizeMismatch;
    auto f = rgbForm(n, rgbIn, rgbOut);
    f.masked = true;
    f.maskBase = mask->data;
    f.maskStride = mask->columns;
    return Run(f);
}

int MaskMoireFilter000::Korrektur(int n, CI1Matrix* rgbIn, CI1Matrix* rgbOut) {
    if (!rgbOk(n, rgbIn, rgbOut))
        return dlx::kErrSizeMismatch;
    auto f = rgbForm(n, rgbIn, rgbOut);
    return Run(f);
}

int MaskMoireFilter000::GetMaxSendCount(CBereich_Offset*, CI2Matrix* plane) {
    return plane ? 10 * plane->rows : 0;
}

int MaskMoireFilter000::GetMaxSendCount(CBereich_Offset*, CI1Matrix* plane) {
    return plane ? 10 * plane->rows : 0;
}

int MaskMoireFilter000::UpdateZeitTabelle(char* text) {
    steps_.Entry(text, rows_, columns_);
    return 1;
}

int MaskMoireFilter000::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    monitor_ = monitor;
    return 1;
}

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
    ints[0] = r_;
    ints[1] = T_;
    return 1;
}
