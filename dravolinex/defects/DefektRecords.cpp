/*
 * Implements the mask memory and the box operations of the cluster records. Operations that
 * replace a mask build the new block first, then free the old one and set the fields, so a failed
 * allocation leaves the record as it was.
 */
#include "dravolinex/defects/DefektRecords.h"

#include "dravolinex/foundation/Errors.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace dlx::defects {

// An empty box yields null without an error, so callers must tell that case from a failure, which
// throws.
unsigned char* allocMask(long long height, long long width, int fill) {
    const long long area = boxArea(height, width);
    if (area == 0)
        return nullptr;
    auto* m = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(area)));
    if (!m)
        throw kErrNoMemory;
    std::memset(m, fill, static_cast<size_t>(area));
    return m;
}

unsigned char* copyMask(const unsigned char* source, long long height, long long width) {
    // The zero fill matters when source is null: the copy is then an all-zero mask.
    unsigned char* m = allocMask(height, width, 0);
    if (m && source)
        std::memcpy(m, source, static_cast<size_t>(boxArea(height, width)));
    return m;
}

// Takes the pointer by reference and clears it, so a repeated call does nothing.
void freeMask(unsigned char*& mask) noexcept {
    std::free(mask);
    mask = nullptr;
}

} // namespace dlx::defects

using namespace dlx::defects;

int ClusterDefekt::Init(const ClusterDefekt* source) {
    // Copying before freeing also keeps the source mask readable when source is this record.
    unsigned char* m = copyMask(source->mask, source->height, source->width);
    freeMask(mask);
    row = source->row;
    col = source->col;
    height = source->height;
    width = source->width;
    mask = m;
    return 1;
}

int ClusterDefekt::Init(int r, int c, int h, int w) {
    unsigned char* m = allocMask(h, w, 1);
    freeMask(mask);
    row = r;
    col = c;
    height = h;
    width = w;
    mask = m;
    return 1;
}

int ClusterDefektmS::Init(const ClusterDefektmS* source) {
    unsigned char* m = copyMask(source->mask, source->height, source->width);
    freeMask(mask);
    row = source->row;
    col = source->col;
    height = source->height;
    width = source->width;
    mask = m;
    key = boxArea(height, width);
    return 1;
}

// Compares inclusive ends in 64 bits. Columns 2 to 4 overlap a box starting at column 4, but not
// one starting at column 5, which merely touches.
int ClusterDefektmS::Ueberlagerung(const ClusterDefektmS* o) const {
    const long long lastCol = (long long)col + width - 1, oLastCol = (long long)o->col + o->width - 1;
    const long long lastRow = (long long)row + height - 1, oLastRow = (long long)o->row + o->height - 1;
    if (lastCol < o->col || col > oLastCol || lastRow < o->row || row > oLastRow)
        return 0;
    return 1;
}

// Boxes need not overlap: 2 x 2 boxes at (0, 0) and (1, 3) give rows 0 to 2 and columns 0 to 4, so
// the result is 15. Pixels belonging to neither box stay 0.
long long ClusterDefektmS::Vereinigung(const ClusterDefektmS* o) {
    const long long r0 = std::min(row, o->row), c0 = std::min(col, o->col);
    const long long r1 = std::max((long long)row + height - 1, (long long)o->row + o->height - 1);
    const long long c1 = std::max((long long)col + width - 1, (long long)o->col + o->width - 1);
    const long long h = r1 - r0 + 1, w = c1 - c0 + 1;
    if (h > INT_MAX || w > INT_MAX)
        throw dlx::kErrNoMemory; // no box of the image is this large
    unsigned char* m = allocMask(h, w, 0);
    if (m) {
        // This mask is copied unchanged, then the other's non-zero bytes are laid over it.
        if (mask && height > 0 && width > 0)
            for (long long y = 0; y < height; ++y)
                std::memcpy(m + (row - r0 + y) * w + (col - c0), mask + y * width, static_cast<size_t>(width));
        if (o->mask && o->height > 0 && o->width > 0)
            for (long long y = 0; y < o->height; ++y) {
                // Offsets are relative to the union's corner, while row, col and width still
                // describe the old box; they may change only after both copies.
                unsigned char* dst = m + (o->row - r0 + y) * w + (o->col - c0);
                const unsigned char* src = o->mask + y * o->width;
                // Zero bytes are skipped so that they do not erase ones of this mask where the
                // boxes overlap.
                for (long long x = 0; x < o->width; ++x)
                    if (src[x])
                        dst[x] = src[x];
            }
    }
    freeMask(mask);
    row = static_cast<int>(r0);
    col = static_cast<int>(c0);
    height = static_cast<int>(h);
    width = static_cast<int>(w);
    mask = m;
    // The key must follow the new size, because operator< sorts by it.
    key = boxArea(h, w);
    return key;
}
