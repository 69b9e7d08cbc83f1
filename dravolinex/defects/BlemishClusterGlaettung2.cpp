/*
 * Replaces outstanding pixels inside cluster defects by the mean of two neighbours along the
 * direction of least contrast. Glaettung binds the image and list and walks the clusters. For
 * each, InitMatrizen checks the position and copies the rectangle, then BlemishGlaettung reads
 * from the image, writes to the copy and puts the copy back. The prepared_ flag links the two
 * steps, so smoothing does nothing without a successful preparation.
 */
#include "dravolinex/defects/BlemishClusterGlaettung2.h"

#include "dravolinex/defects/DefectParameterIndex.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

using namespace dlx::defects;

namespace {
constexpr int kBorder = 4;
constexpr int kThreshold = 400;
} // namespace

int BlemishClusterGlaettung2::SetParameter(int* ints, double*) {
    if (ints) {
        rowOffset_ = ints[kCorrRowOffset];
        columnOffset_ = ints[kCorrColumnOffset];
        threshold_ = ints[kCorrContrastThreshold];
    }
    return 1;
}

int BlemishClusterGlaettung2::GetParameter(int* ints, double*) {
    if (ints) {
        ints[kCorrRowOffset] = rowOffset_;
        ints[kCorrColumnOffset] = columnOffset_;
        ints[kCorrContrastThreshold] = threshold_;
    }
    return 1;
}

bool BlemishClusterGlaettung2::reserveWork(size_t pixels) {
    try {
        copy_.resize(pixels);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

int BlemishClusterGlaettung2::Glaettung(CI2Matrix* image, CBlemishPixel1* list) {
    image_ = image;
    list_ = list;
    borderRows_ = borderColumns_ = kBorder;
    // Unusable arguments lead to a count of 0 and null pointers, so the loop does not run and a
    // later direct call for a cluster returns -1.
    const bool ok = image && !image->empty() && list;
    rows_ = ok ? image->rows : 0;
    columns_ = ok ? image->columns : 0;
    twoColumns_ = 2 * columns_;
    pixels_ = ok ? image->data : nullptr;
    count_ = ok ? list->AnzClusterDefekte : 0;
    clusters_ = ok ? list->ClusterDefektListe.get() : nullptr;
    // This resets the threshold on each call, so a value from SetParameter takes effect when
    // ClusterdefektGlaettung is called directly after it.
    threshold_ = kThreshold;
    for (int i = 0; i < count_; ++i)
        ClusterdefektGlaettung(i);
    return 1;
}

int BlemishClusterGlaettung2::InitMatrizen(int i) {
    prepared_ = false;
    if (!pixels_ || !clusters_)
        return -1;
    const ClusterDefekt& d = (*clusters_)[i];
    // Subtracting the offsets turns list coordinates into image coordinates; long long keeps the
    // differences and the border tests from overflowing.
    const long long c0 = (long long)d.col - columnOffset_, r0 = (long long)d.row - rowOffset_;
    // With 100 columns and a border of 4, the rectangle may cover columns 4 to 95. The contrast
    // reads two pixels out in each direction and so stays inside the image.
    if (d.width < 1 || d.height < 1 || !d.mask || c0 < borderColumns_ ||
        c0 + d.width - 1 > (long long)columns_ - 1 - borderColumns_ || r0 < borderRows_ ||
        r0 + d.height - 1 > (long long)rows_ - 1 - borderRows_)
        return -1;
    width_ = d.width;
    height_ = d.height;
    area_ = width_ * height_;
    clusterColumn_ = int(c0);
    clusterRow_ = int(r0);
    if (!reserveWork(size_t(area_)))
        return -1;
    topLeft_ = pixels_ + r0 * columns_ + c0;
    for (int y = 0; y < height_; ++y)
        std::memcpy(copy_.data() + size_t(y) * width_, topLeft_ + ptrdiff_t(y) * columns_, size_t(width_) * 2);
    // The mask still belongs to the list, which must not change before BlemishGlaettung has run.
    mask_ = d.mask;
    prepared_ = true;
    return 1;
}

int BlemishClusterGlaettung2::ClusterdefektGlaettung(int i) {
    if (InitMatrizen(i) != 1)
        return -1;
    BlemishGlaettung();
    return 1;
}

int BlemishClusterGlaettung2::PixelFarbKontrastLine2(unsigned short* p, int step, int& contrast, int& mean) {
    const ptrdiff_t s = step;
    const int p0 = p[0], m2 = p[-2 * s], m1 = p[-s], p2 = p[2 * s];
    // With m2 = 100, m1 = 50, p0 = 400 and p2 = 100 the terms are |300 - 50| + |-300 - 50| = 600,
    // above the default threshold of 400, so the pixel would become 100.
    contrast = std::abs((p0 - m2) - (p2 - m1)) + std::abs((p2 - p0) - (p2 - m1));
    mean = (m2 + p2) / 2;
    return 1;
}

int BlemishClusterGlaettung2::PixelFarbKontrast2(unsigned short* p, int& contrast, int& mean) {
    const int steps[4] = {1, columns_, columns_ - 1, columns_ + 1};
    PixelFarbKontrastLine2(p, steps[0], contrast, mean);
    for (int k = 1; k < 4; ++k) {
        int c, m;
        PixelFarbKontrastLine2(p, steps[k], c, m);
        if (c < contrast) {
            contrast = c;
            mean = m;
        }
    }
    return 1;
}

int BlemishClusterGlaettung2::BlemishGlaettung() {
    if (!prepared_)
        return 1;
    for (int y = 0; y < height_; ++y) {
        const unsigned char* m = mask_ + size_t(y) * width_;
        uint16_t* p = topLeft_ + ptrdiff_t(y) * columns_;
        uint16_t* out = copy_.data() + size_t(y) * width_;
        for (int x = 0; x < width_; ++x) {
            if (m[x] != 1)
                continue;
            int contrast, mean;
            // The contrast is taken from the image while the result goes to the copy, so pixels
            // already smoothed do not influence their neighbours.
            PixelFarbKontrast2(p + x, contrast, mean);
            if (contrast > threshold_)
                out[x] = static_cast<uint16_t>(mean);
        }
    }
    // The whole rectangle is written back; pixels that were not smoothed simply receive their own
    // value again.
    for (int y = 0; y < height_; ++y)
        std::memcpy(topLeft_ + ptrdiff_t(y) * columns_, copy_.data() + size_t(y) * width_, size_t(width_) * 2);
    prepared_ = false;
    return 1;
}
