// Whole-image operations of the preview: the Bayer channels of a raw image into three half-size planes, a
// low-pass of three planes and their subsampling, each with its start and end line in the step table.

#include "dravolinex/foundation/GaussFilter000.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/KastenFilter000.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"
#include "dravolinex/interfaces/WholeImageFrame.h"

using namespace dlx::ifc;
namespace ids = dlx::ids;
using I1 = TolunInterpolationsInterface1;

namespace {

// The result of the low-pass and the subsampling when their block value asks for no filtering.
constexpr int kNothingFiltered = 7;

// The Bayer cell neighbours of a position (bit 0 the column, bit 1 the row).
constexpr int Horizontal(int p) noexcept {
    return p ^ 1;
}
constexpr int Vertical(int p) noexcept {
    return p ^ 2;
}
constexpr int Diagonal(int p) noexcept {
    return p ^ 3;
}

} // namespace

// Planes from the raw image's Bayer cell sites, relative to position p:
//   17002 and unlisted ids: p, horizontal, diagonal      17003: p, vertical, diagonal
//   17004: p, (horizontal + vertical) >> 1, diagonal     17005: horizontal, (horizontal + vertical) >> 1, vertical
// A plane too small for its site is left as it was. Returns 0; 8 without the images.
int I1::RGBAbtastung(int method, int position, CI2Matrix* raw, CI2Matrix* plane1, CI2Matrix* plane2,
                     CI2Matrix* plane3) {
    if (!raw || !plane1 || !plane2 || !plane3)
        return dlx::kErrSizeMismatch;
    const int p = position;
    return WholeImageFrame(stepTable_.get(), busyFlag_, raw, [&] {
        switch (method) {
        case ids::kSamplingSiteVerticalDiagonal:
            ExtractFarbeAusBayermatrix(p, raw, plane1);
            ExtractFarbeAusBayermatrix(Vertical(p), raw, plane2);
            ExtractFarbeAusBayermatrix(Diagonal(p), raw, plane3);
            break;
        case ids::kSamplingSiteMeanDiagonal:
        case ids::kSamplingGreens:
            // The mean forms in plane 2 from the horizontal neighbour parked in plane 1.
            ExtractFarbeAusBayermatrix(Horizontal(p), raw, plane1);
            ExtractFarbeAusBayermatrix(Vertical(p), raw, plane2);
            BildSummeShift(1, plane1, plane2);
            if (method == ids::kSamplingSiteMeanDiagonal) {
                ExtractFarbeAusBayermatrix(p, raw, plane1);
                ExtractFarbeAusBayermatrix(Diagonal(p), raw, plane3);
            } else {
                ExtractFarbeAusBayermatrix(Vertical(p), raw, plane3);
            }
            break;
        default:
            ExtractFarbeAusBayermatrix(p, raw, plane1);
            ExtractFarbeAusBayermatrix(Horizontal(p), raw, plane2);
            ExtractFarbeAusBayermatrix(Diagonal(p), raw, plane3);
            break;
        }
        return 0;
    });
}

// Radius r = int 1 of block 17001 on each plane pair: 17012 the Gauss averaging, any other id the box mean. With
// r <= 0 the planes are copied (pairs of one size only) and the result is 7. Otherwise 0, or the int a filter
// throws (7 for a radius the planes cannot take, 8 for pairs of different sizes, 2 without memory); 8 without the
// images.
int I1::TiefpassGlaettung(int method, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                          CI2Matrix* greenOut, CI2Matrix* blueOut) {
    if (!redIn || !greenIn || !blueIn || !redOut || !greenOut || !blueOut)
        return dlx::kErrSizeMismatch;
    CI2Matrix* in[3] = {redIn, greenIn, blueIn};
    CI2Matrix* out[3] = {redOut, greenOut, blueOut};
    const int r = Store(Block::Subsampling).ints[1];
    return WholeImageFrame(stepTable_.get(), busyFlag_, redIn, [&] {
        return CatchInt([&] {
            if (r <= 0) {
                for (int k = 0; k < 3; ++k)
                    SchnelleBildCopy(in[k], out[k]);
                return kNothingFiltered;
            }
            if (method == ids::kLowPassGauss) {
                lastRan_ = "GaussFilter000";
                GaussFilter000 filter;
                for (int k = 0; k < 3; ++k)
                    filter.GaussMittelung(r, in[k], out[k]);
            } else {
                lastRan_ = "KastenFilter000";
                KastenFilter000 filter;
                for (int k = 0; k < 3; ++k)
                    filter.KastenMittelung(r, in[k], out[k]);
            }
            return 0;
        });
    });
}

// Factor f = int 0 of block 17001: f >= 2 takes every f-th pixel of every f-th row from row and column 0 (as many
// as each output holds), result 0; f = 1 copies (pairs of one size only) and f <= 0 does nothing, both 7. 8
// without the images.
int I1::UnterAbtastung(int, CI2Matrix* redIn, CI2Matrix* greenIn, CI2Matrix* blueIn, CI2Matrix* redOut,
                       CI2Matrix* greenOut, CI2Matrix* blueOut) {
    if (!redIn || !greenIn || !blueIn || !redOut || !greenOut || !blueOut)
        return dlx::kErrSizeMismatch;
    CI2Matrix* in[3] = {redIn, greenIn, blueIn};
    CI2Matrix* out[3] = {redOut, greenOut, blueOut};
    const int f = Store(Block::Subsampling).ints[0];
    return WholeImageFrame(stepTable_.get(), busyFlag_, redIn, [&] {
        if (f <= 0)
            return kNothingFiltered;
        for (int k = 0; k < 3; ++k) {
            if (f == 1)
                SchnelleBildCopy(in[k], out[k]);
            else
                BildUnterAbtastung(f, 0, 0, in[k], out[k]);
        }
        return f == 1 ? kNothingFiltered : 0;
    });
}
