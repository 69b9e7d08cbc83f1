#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <vector>

// Seams of sensors read out through several output amplifiers, hidden in a raw Bayer frame in place: in a band
// across each seam, pixels on either side are replaced by normal pixels of the same colour taken from the other
// side, densely next to the seam and more sparsely away from it, so that the two sides interleave instead of
// meeting at a line. Values are only moved, never rescaled or limited. This class handles the two vertical
// seams at about one and two thirds of the width (mode bit 0) and the horizontal one at half height (bit 1),
// vertical seams first.
//
// A band that does not fit inside the image, or is narrower than the reference width (or than 2), is skipped.
// The work images are kept between calls of one size. Not for several threads at once.
class CDualOutputCorrectionRR00 {
public:
    CDualOutputCorrectionRR00() = default;
    virtual ~CDualOutputCorrectionRR00() = default;
    CDualOutputCorrectionRR00(const CDualOutputCorrectionRR00&) = delete;
    CDualOutputCorrectionRR00& operator=(const CDualOutputCorrectionRR00&) = delete;

    // Corrects the image in place. Returns 0; throws 2 (the image unchanged) when a work image cannot be allocated.
    virtual int Destitch(CI2Matrix* image);
    // Ints 0, 1, 2: band width, reference width, mode; double 0: the tolerance factor. Return 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    // The band kernels on lines x width values (row-major), seam between columns width / 2 - 1 and width / 2.
    // Lines are taken in pairs; each of the four colour classes of a pair (line, column parity) measures its
    // normal level from `referenceWidth` columns around the seam, and a class with fewer than two normal samples
    // on either side stays as it is. 01 thins the replacements out by distance from the seam; 02 replaces every
    // second normal pixel after the first. Nothing happens for a null buffer or a band the reference window does
    // not fit in.
    void DualOutputCorrection01(int width, int lines, unsigned short* data, int referenceWidth, float factor);
    void DualOutputCorrection02(int width, int lines, unsigned short* data, int referenceWidth, float factor);

    int BandWidth = 576;     // width of the band processed across a seam
    int ReferenceWidth = 40; // window across the seam from which the normal level is measured
    double Factor = 2.6;     // a value is normal when its squared deviation is at most Factor^2 x the mean
    int Mode = 3;            // bit 0 the two vertical seams, bit 1 the horizontal one

protected:
    // The horizontal seam: the band of rows around half height, transposed, through one kernel, transposed back.
    void HorizontalSeam(CI2Matrix& image, bool distanceBands);
    void Kernel(int width, int lines, unsigned short* data, int referenceWidth, float factor, bool distanceBands);
    // Whether a band of w lines (or columns) starting at `start` lies inside `extent` and suits the kernel.
    bool BandFits(long long start, int w, int extent) const;

    dlx::Plane16 bandWork_;               // R x w for the vertical bands
    dlx::Plane16 transposed_;             // C x w for the horizontal band
    std::vector<unsigned short> samples_; // the right samples of one class, copied before its walks
};
