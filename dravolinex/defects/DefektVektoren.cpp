/*
 * Keeps a list of cluster records whose masks are raw heap blocks that the list itself must free.
 * The adds build a mask first and pass it to appendOwned, which takes it over even when growing
 * fails. Create, Reset and the destructor free masks through freeValidMasks, which goes by count_,
 * so the count may be cleared only afterwards.
 */
#include "dravolinex/defects/DefektVektoren.h"

#include <climits>
#include <cstdlib>

using namespace dlx::defects;

ClusterDefektVektor::~ClusterDefektVektor() {
    freeValidMasks();
}

void ClusterDefektVektor::freeValidMasks() noexcept {
    for (int i = 0; i < count_; ++i)
        freeMask(storage_[static_cast<size_t>(i)].mask);
}

int ClusterDefektVektor::Create(int n) {
    freeValidMasks();
    count_ = 0;
    // If this throws, the list is already empty and keeps its old capacity.
    DefektVektorBasis::Create(n);
    for (auto& r : storage_)
        r.mask = nullptr;
    return 1;
}

int ClusterDefektVektor::Reset() noexcept {
    freeValidMasks();
    count_ = 0;
    return 1;
}

int ClusterDefektVektor::appendOwned(int row, int col, int height, int width, unsigned char* mask) {
    try {
        // Growing can move the storage, so it has to happen before the slot reference is taken.
        if (count_ >= capacity_)
            grow();
    } catch (...) {
        std::free(mask);
        throw;
    }
    ClusterDefekt& slot = storage_[static_cast<size_t>(count_)];
    freeMask(slot.mask); // a refilled slot never keeps an old mask
    slot.row = row;
    slot.col = col;
    slot.height = height;
    slot.width = width;
    slot.mask = mask;
    return ++count_;
}

int ClusterDefektVektor::AddClusterDefekt(int row, int col, int height, int width) {
    return appendOwned(row, col, height, width, allocMask(height, width, 1));
}

int ClusterDefektVektor::AddClusterDefekt(int row, int col, int height, int width, const unsigned char* source,
                                          int stride) {
    unsigned char* m = allocMask(height, width, 0);
    if (m && source)
        for (long long r = 0; r < height; ++r) {
            // r is long long, so the product with stride is not formed in int: row 50000 at stride
            // 50000 starts at byte 2500000000.
            const unsigned char* s = source + r * stride;
            unsigned char* d = m + r * width;
            for (long long c = 0; c < width; ++c)
                d[c] = s[c] != 0;
        }
    return appendOwned(row, col, height, width, m);
}

int ClusterDefektVektor::AddClusterDefekt(const CBereich* area, const unsigned char* image, int stride) {
    return AddClusterDefekt(area, image, stride, 0, 0);
}

// The offsets shift only the stored position: firstRow 100 with rowOffset 20 is read from image
// row 100 and stored as row 80. Without a mask the size is stored as 0 x 0, while the adds taking
// row and col keep the size they were given.
int ClusterDefektVektor::AddClusterDefekt(const CBereich* area, const unsigned char* image, int stride, int rowOffset,
                                          int colOffset) {
    const long long h = area->height(), w = area->width();
    if (h > INT_MAX || w > INT_MAX)
        throw dlx::kErrNoMemory; // no mask of an image is this large
    unsigned char* m = allocMask(h, w, 0);
    if (m && image)
        for (long long r = 0; r < h; ++r) {
            const unsigned char* s = image + (area->firstRow + r) * stride + area->firstColumn;
            unsigned char* d = m + r * w;
            for (long long c = 0; c < w; ++c)
                d[c] = s[c] != 0;
        }
    const auto narrow = [](long long v) { return static_cast<int>(v); }; // the box of an int area fits an int
    return appendOwned(narrow((long long)area->firstRow - rowOffset), narrow((long long)area->firstColumn - colOffset),
                       m ? narrow(h) : 0, m ? narrow(w) : 0, m);
}

int ClusterDefektVektor::AppendCopy(const ClusterDefekt& source) {
    return appendOwned(source.row, source.col, source.height, source.width,
                       copyMask(source.mask, source.height, source.width));
}

int ClusterDefektVektor::DelClusterDefekt(int i) noexcept {
    if (!valid(i))
        return count_;
    freeMask(storage_[static_cast<size_t>(i)].mask);
    --count_;
    if (i != count_) {
        storage_[static_cast<size_t>(i)] = storage_[static_cast<size_t>(count_)];
        // Left in place, the pointer would be freed by the next append into this slot while slot i
        // still uses it.
        storage_[static_cast<size_t>(count_)].mask = nullptr; // the moved mask now belongs to slot i
    }
    return count_;
}
