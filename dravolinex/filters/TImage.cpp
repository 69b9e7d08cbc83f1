/*
 * Manages the storage of an image whose samples can exist as 16-bit integers and as doubles.
 * setSizes fixes count, and the allocations, copies and conversions run over that many elements,
 * so sizes come before buffers. Short2Double and Double2Short carry pixels between the two forms
 * without allocating, so both buffers must already exist. The borrowed flag decides whether
 * FreeImage may delete the 16-bit buffer, so it is changed here only after the old buffer is
 * released.
 */
#include "dravolinex/filters/TImage.h"

#include "dravolinex/foundation/Errors.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Buffers of count values; a count of 0 still gets one element so that "has a buffer" stays meaningful.
unsigned short* NewShorts(unsigned int n) {
    auto* p = new (std::nothrow) unsigned short[n ? n : 1]();
    if (!p)
        throw dlx::kErrNoMemory;
    return p;
}

double* NewDoubles(unsigned int n) {
    auto* p = new (std::nothrow) double[n ? n : 1];
    if (!p)
        throw dlx::kErrNoMemory;
    return p;
}

} // namespace

TImage::TImage(unsigned int w, unsigned int h, unsigned int s, unsigned int p) {
    SetImageParams(w, h, s, p, false);
}

TImage::TImage(TImage* other, bool copy) {
    setSizes(other->width, other->height, other->stride, other->planes);
    data = NewShorts(count);
    if (copy && other->data)
        std::memcpy(data, other->data, size_t(count) * sizeof(unsigned short));
}

TImage::~TImage() {
    FreeImage();
    FreeDoubleImage();
}

void TImage::setSizes(unsigned int w, unsigned int h, unsigned int s, unsigned int p) {
    const uint64_t n = uint64_t(p) * h * s;
    // The division catches products that wrap even 64 bits: with p, h and s all 4194304 the
    // product 2^66 wraps to 0, and 0 / p / h differs from s. Zero planes or rows skip it to avoid
    // dividing by zero.
    if (n > 0xFFFFFFFFull || (p != 0 && h != 0 && n / p / h != s))
        throw dlx::kErrNoMemory; // not addressable with the 32-bit count
    width = w;
    height = h;
    stride = s;
    planes = p;
    count = static_cast<unsigned int>(n);
}

void TImage::SetImageParams(unsigned int w, unsigned int h, unsigned int s, unsigned int p, bool allocate) {
    if (data && doubleData && w == width && h == height && s == stride && p == planes)
        return;
    // Both buffers go before the new sizes are checked, so a throw from setSizes leaves the old
    // sizes with no buffers.
    FreeImage();
    FreeDoubleImage();
    setSizes(w, h, s, p);
    borrowed = false;
    if (allocate) {
        data = NewShorts(count);
        doubleData = NewDoubles(count);
    }
}

void TImage::CreateData() {
    CreateImage(nullptr);
}

void TImage::CreateImage(const unsigned short* source) {
    unsigned short* fresh = NewShorts(count);
    if (source)
        std::memcpy(fresh, source, size_t(count) * sizeof(unsigned short));
    // Freeing waits until the copy is done, so source may be this image's own buffer and a failed
    // allocation leaves the old pixels intact.
    FreeImage();
    data = fresh;
    borrowed = false;
}

void TImage::CreateDoubleData() {
    double* fresh = NewDoubles(count);
    FreeDoubleImage();
    doubleData = fresh;
}

void TImage::SetData(unsigned short* pixels) noexcept {
    FreeImage();
    data = pixels;
    borrowed = true;
}

void TImage::CopyFrom(const unsigned short* source) noexcept {
    if (source && data && source != data)
        std::memcpy(data, source, size_t(count) * sizeof(unsigned short));
}

void TImage::CopyFrom(const double* source) noexcept {
    if (source && doubleData && source != doubleData)
        std::memcpy(doubleData, source, size_t(count) * sizeof(double));
}

void TImage::CopyFrom(const TImage* other, TImgPicBufSel which) noexcept {
    // Only the totals are compared: a 4 x 2 image copies into a 2 x 4 one in linear order.
    if (!other || other->count != count)
        return;
    if (which == TImgShortBuffer || which == TImgBothBuffers)
        CopyFrom(other->data);
    if (which == TImgDoubleBuffer || which == TImgBothBuffers)
        CopyFrom(other->doubleData);
}

void TImage::Short2Double() noexcept {
    if (!data || !doubleData)
        return;
    const unsigned short* __restrict s = data;
    double* __restrict d = doubleData;
    for (size_t i = 0, n = count; i < n; ++i)
        d[i] = s[i];
}

void TImage::Double2Short(unsigned short maximum) noexcept {
    if (!data || !doubleData)
        return;
    const double* __restrict s = doubleData;
    unsigned short* __restrict d = data;
    const double top = maximum;
    for (size_t i = 0, n = count; i < n; ++i) {
        const double v = s[i];
        // The comparisons keep every converted value inside 0 .. maximum; NaN fails both and is caught by the last.
        const double c = v < 0.0 ? 0.0 : (v > top ? top : v + 0.5);
        d[i] = c == c ? static_cast<unsigned short>(c) : 0;
    }
}

void TImage::ZeroDoubleImage() noexcept {
    if (doubleData)
        for (size_t i = 0, n = count; i < n; ++i)
            doubleData[i] = 0.0;
}

void TImage::FreeImage() noexcept {
    if (!borrowed)
        delete[] data;
    data = nullptr;
}

void TImage::FreeDoubleImage() noexcept {
    delete[] doubleData;
    doubleData = nullptr;
}
