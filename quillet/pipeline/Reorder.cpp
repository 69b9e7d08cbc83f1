// Re-ordering of multi-frame sensor readouts into whole frames, and the brightness equalisation of the five
// frames that make one image. The re-order buffer is kept between frames of one geometry.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "quillet/pipeline/CImageProcessing.h"

namespace {

// Line-pair readout: a group holds two sensor lines interleaved sample by sample.
constexpr size_t kGroup = 1536;
constexpr size_t kLine = 768;
// A frame of this height starts with a group that supplies one line only.
constexpr long kHalfGroupHeight = 234;
constexpr int kSlots = 5;

// Group g of `in` -> output rows 2g (even samples) and 2g + 1 (odd samples, the group's last one first).
// With the short first group, group 0 gives row 0 its odd samples in order and group g rows 2g - 1, 2g.
// Rows at or beyond `rows` are dropped.
template <class T>
void lineGroups(const T* __restrict in, T* __restrict out, size_t groups, size_t rows, bool halfFirst) {
    for (size_t g = 0; g < groups; ++g) {
        const T* __restrict s = in + g * kGroup;
        if (halfFirst && g == 0) {
            if (rows > 0) {
                T* __restrict r0 = out;
                for (size_t c = 0; c < kLine; ++c) r0[c] = s[2 * c + 1];
            }
            continue;
        }
        const size_t even = halfFirst ? 2 * g - 1 : 2 * g;
        const size_t odd = even + 1;
        if (even < rows) {
            T* __restrict re = out + even * kLine;
            for (size_t c = 0; c < kLine; ++c) re[c] = s[2 * c];
        }
        if (odd < rows) {
            T* __restrict ro = out + odd * kLine;
            ro[0] = s[kGroup - 1];
            for (size_t c = 1; c < kLine; ++c) ro[c] = s[2 * c - 1];
        }
    }
}

}  // namespace

// Re-order geometry of the coming acquisition: type 0 none, 1 line-pair readout, 2 five sub-frames in one
// frame, 3 five frames into one image; rows of `rowLength` samples, `rows` rows, `bytesPerSample` (1 when
// the header's mode value reduces to 8 bits). A type outside 1 to 3 or an unusable geometry switches
// re-ordering off.
void CImageProcessing::setReOrderFlag(int type, int rowLength, int rows, int bytesPerSample, int reduce8Mode) {
    const int bytes = reduce8Mode != 0 ? 1 : bytesPerSample;
    if (type < 1 || type > 3 || rowLength <= 0 || rows <= 0 || (bytes != 1 && bytes != 2)) {
        reorderType_ = 0;
        reorderRowLength_ = reorderRows_ = reorderBytes_ = 0;
        reorderBuffer_.Free();
        return;
    }
    reorderType_ = type;
    reorderRowLength_ = rowLength;
    reorderRows_ = rows;
    reorderBytes_ = bytes;
    // A failure here is tried again on the first frame.
    reorderAlloc();
}

// 0 when the re-order buffer holds the geometry's bytes, 1 when it cannot be had.
int CImageProcessing::reorderAlloc() {
    const uint64_t bytes = uint64_t(reorderRowLength_) * uint64_t(reorderRows_) * uint64_t(reorderBytes_);
    if (bytes == 0) return 1;
    if (reorderBuffer_.Buffer() != nullptr && reorderBuffer_.Size() == bytes) return 0;
    if (reorderBuffer_.Alloc(bytes) != 0) return 1;
    // The first image of five frames is processed before the others have come: their rows start black.
    std::memset(reorderBuffer_.Buffer(), 0, bytes);
    return 0;
}

// Re-orders one camera frame into the re-order buffer by the type set. The frame holds the whole buffer's
// samples (types 1 and 2) or one fifth of its rows (type 3, frame `frameIndex` mod 5). 0; 1 with no type set,
// a null frame or no buffer (nothing is written).
int CImageProcessing::doReOrderPixels(uint16_t* frame, unsigned frameIndex) {
    if (reorderType_ == 0 || frame == nullptr || reorderAlloc() != 0) return 1;
    switch (reorderType_) {
    case 1: doReOrderTarviHFR(frame); break;
    case 2: doReOrderTarvi5in1FRAME(frame); break;
    default: doReOrderTarvi5in5FRAME(frame, frameIndex); break;
    }
    return 0;
}

void CImageProcessing::doReOrderTarviHFR(const uint16_t* frame) {
    if (reorderType_ != 1 || frame == nullptr || reorderAlloc() != 0) return;
    const size_t samples = size_t(reorderRowLength_) * size_t(reorderRows_);
    void* buffer = reorderBuffer_.Buffer();
    if (!doReorder_) {
        std::memcpy(buffer, frame, samples * size_t(reorderBytes_));
        return;
    }
    // Output rows are lines of 768 samples; rows past the buffer count as beyond the height.
    const size_t rows = std::min(size_t(reorderRows_), samples / kLine);
    const size_t groups = samples / kGroup;
    const bool halfFirst = reorderRows_ == kHalfGroupHeight;
    if (reorderBytes_ == 2) {
        lineGroups(frame, static_cast<uint16_t*>(buffer), groups, rows, halfFirst);
    } else {
        lineGroups(reinterpret_cast<const uint8_t*>(frame), static_cast<uint8_t*>(buffer), groups, rows, halfFirst);
    }
}

void CImageProcessing::doReOrderTarvi5in1FRAME(const uint16_t* frame) {
    if (reorderType_ != 2 || frame == nullptr || reorderAlloc() != 0) return;
    const size_t rowBytes = size_t(reorderRowLength_) * size_t(reorderBytes_);
    const size_t R = size_t(reorderRows_);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(frame);
    uint8_t* out = static_cast<uint8_t*>(reorderBuffer_.Buffer());
    if (!doReorder_) {
        std::memcpy(out, in, R * rowBytes);
        return;
    }
    // Output row 5k + j is row k of sub-frame j; rows past the last whole group of five stay in place.
    const size_t sub = R / kSlots;
    for (size_t j = 0; j < size_t(kSlots); ++j)
        for (size_t k = 0; k < sub; ++k)
            std::memcpy(out + (kSlots * k + j) * rowBytes, in + (j * sub + k) * rowBytes, rowBytes);
    const size_t done = sub * kSlots;
    if (done < R) std::memcpy(out + done * rowBytes, in + done * rowBytes, (R - done) * rowBytes);
}

void CImageProcessing::doReOrderTarvi5in5FRAME(const uint16_t* frame, unsigned frameIndex) {
    if (reorderType_ != 3 || frame == nullptr || reorderAlloc() != 0) return;
    const size_t rowBytes = size_t(reorderRowLength_) * size_t(reorderBytes_);
    const size_t sub = size_t(reorderRows_) / kSlots;
    const size_t slot = kSlots - 1 - frameIndex % kSlots;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(frame);
    uint8_t* out = static_cast<uint8_t*>(reorderBuffer_.Buffer());
    if (!doReorder_) {
        std::memcpy(out + slot * sub * rowBytes, in, sub * rowBytes);
    } else {
        for (size_t k = 0; k < sub; ++k) std::memcpy(out + (kSlots * k + slot) * rowBytes, in + k * rowBytes, rowBytes);
    }
    if (!doBrightness_ || reorderBytes_ != 1) return;
    // Channel means of this frame (2 x row parity + column parity of the frame's own rows), for its slot.
    const size_t width = size_t(reorderRowLength_);
    uint64_t sums[4] = {};
    for (size_t k = 0; k < sub; ++k) {
        const uint8_t* __restrict row = in + k * rowBytes;
        uint64_t even = 0, odd = 0;
        size_t c = 0;
        for (; c + 1 < width; c += 2) {
            even += row[c];
            odd += row[c + 1];
        }
        if (c < width) even += row[c];
        sums[2 * (k & 1)] += even;
        sums[2 * (k & 1) + 1] += odd;
    }
    for (int ch = 0; ch < 4; ++ch) {
        const size_t rowsOf = (ch >> 1) ? sub / 2 : (sub + 1) / 2;
        const size_t colsOf = (ch & 1) ? width / 2 : (width + 1) / 2;
        const double n = double(rowsOf) * double(colsOf);
        brightnessMeans_[slot * 4 + size_t(ch)] = n > 0 ? double(sums[ch]) / n : 0.0;
    }
}

// Equalises the five frames of a re-ordered image (8-bit samples, slot r mod 5 for row r): per channel each
// slot is multiplied by the largest slot mean over its own mean, limited to 254. Odd slots hold the frame's
// rows with the other row parity, so their channels are read swapped (2, 3, 0, 1). A slot whose mean is 0
// keeps factor 1.
void CImageProcessing::doBrightnessCorrectionTarvi(uint8_t* image, unsigned width, unsigned rows) {
    if (image == nullptr || width == 0 || rows == 0) return;
    double factor[kSlots][4];
    for (int c = 0; c < 4; ++c) {
        double m[kSlots];
        int top = 0;
        for (int s = 0; s < kSlots; ++s) {
            m[s] = brightnessMeans_[s * 4 + ((s & 1) ? (c ^ 2) : c)];
            if (m[s] > m[top]) top = s;
        }
        for (int s = 0; s < kSlots; ++s) factor[s][c] = (s == top || !(m[s] > 0)) ? 1.0 : m[top] / m[s];
    }
    uint8_t table[kSlots][4][256];
    for (int s = 0; s < kSlots; ++s)
        for (int c = 0; c < 4; ++c)
            for (int v = 0; v < 256; ++v) {
                const double x = v * factor[s][c];
                table[s][c][v] = x >= 254.0 ? uint8_t(254) : static_cast<uint8_t>(x);
            }
    for (size_t r = 0; r < rows; ++r) {
        const int s = int(r % kSlots);
        const uint8_t* __restrict t0 = table[s][2 * (r & 1)];
        const uint8_t* __restrict t1 = table[s][2 * (r & 1) + 1];
        uint8_t* __restrict p = image + r * size_t(width);
        size_t c = 0;
        for (; c + 1 < width; c += 2) {
            p[c] = t0[p[c]];
            p[c + 1] = t1[p[c + 1]];
        }
        if (c < width) p[c] = t0[p[c]];
    }
}

bool CImageProcessing::reorderEntry(int* field, uint16_t** data, long* width, long* height) {
    if (reorderType_ == 0) return true;
    // Five frames into one need to know which frame this is.
    if (reorderType_ == 3 && frameIndex_ < 0) return false;
    const unsigned index = static_cast<unsigned>(std::max<int64_t>(frameIndex_, 0));
    if (doReOrderPixels(*data, index) != 0) return false;
    if (reorderType_ == 3) {
        if (index % std::max(notifyPerFrame_.load(std::memory_order_relaxed), 1u) != 0) return false;
        if (activateBrightness_ && doBrightness_ && reorderBytes_ == 1)
            doBrightnessCorrectionTarvi(static_cast<uint8_t*>(reorderBuffer_.Buffer()),
                                        static_cast<unsigned>(reorderRowLength_), static_cast<unsigned>(reorderRows_));
    }
    *data = static_cast<uint16_t*>(reorderBuffer_.Buffer());
    *width = reorderRowLength_;
    *height = reorderRows_;
    *field = 2;
    return true;
}
