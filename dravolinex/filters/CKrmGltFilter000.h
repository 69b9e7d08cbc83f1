#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>

// Curvature smoothing: each pixel is averaged with its neighbours along the direction in which the image curves
// least, so that edges and lines are followed instead of blurred across. A region of the input is smoothed into
// an output that holds the region's pixels from its own (0, 0); region samples on the outermost rows and columns
// of the whole input pass through unchanged, every other region sample is filtered and reads its neighbours from
// the input, also outside the region. Input and output must be different planes.
//
// Stack objects without buffers; each Glaettung call prepares its own working state. One call at a time.
class DLX_API CKrmGltFilter000 {
public:
    CKrmGltFilter000() noexcept = default;
    virtual ~CKrmGltFilter000() = default;

    // Smooths the region of in into out. Returns 0; -1 with nothing written when a plane is missing, the region
    // is empty or leaves the input, or out has fewer rows or columns than the region.
    virtual int Glaettung(CBereich* region, CI2Matrix* in, CI2Matrix* out);
    // The whole input; out needs at least the input's size. Returns as above.
    virtual int Glaettung(CI2Matrix* in, CI2Matrix* out);
    // Checks the region and planes, copies the pass-through samples and prepares the rows and columns left to
    // filter. Returns 0, or -1 (nothing written, nothing left to filter) on a refusal as above.
    virtual int ParameterInitUndCheck();
    // Filters every prepared pixel. Returns 0.
    virtual int GlaettungPur();

protected:
    // Runs a pixel rule over the prepared rows: rule(m, l, r, u, d, ul, ur, dl, dr) gives the output sample.
    template <class Rule> void Smooth(const Rule& rule) noexcept;

    CI2Matrix* input_ = nullptr;
    CI2Matrix* output_ = nullptr;
    int32_t inputRows_ = 0;
    int32_t inputColumns_ = 0;
    int32_t outputColumns_ = 0;
    CBereich region_;
    // Prepared state (indices rather than pointers, so no position is formed outside the buffers): input rows
    // [row_, endRow_) and columns [column_, column_ + width_) are filtered.
    int32_t row_ = 0;
    int32_t endRow_ = 0;
    int32_t column_ = 0;
    int32_t width_ = 0;
};

// Only where the axis curvature dominates the diagonal one (max(k1, k2) < max(kh, kv) >> KrmShift) the axis rule
// applies; elsewhere the pixel keeps its value. Shift counts below 0 count as 0 and above 63 as 63.
class DLX_API CKrmGltFilter001 : public CKrmGltFilter000 {
public:
    CKrmGltFilter001() noexcept = default;
    int GlaettungPur() override;

    int KrmShift = 0;
};

// Axis and diagonal estimates, each weighted with the harmonic mean of the other pair's curvatures.
class DLX_API CKrmGltFilter002 : public CKrmGltFilter000 {
public:
    CKrmGltFilter002() noexcept = default;
    int GlaettungPur() override;
};

// As 002 with every curvature raised by max(1, KrmOffset), so no direction ever has weight 0.
class DLX_API CKrmGltFilter006 : public CKrmGltFilter000 {
public:
    explicit CKrmGltFilter006(int e) noexcept : KrmOffset(e) {}
    int GlaettungPur() override;

    int KrmOffset;
};

// As 006 with two-point means that leave the centre out.
class DLX_API CKrmGltFilter008 : public CKrmGltFilter000 {
public:
    explicit CKrmGltFilter008(int e) noexcept : KrmOffset(e) {}
    int GlaettungPur() override;

    int KrmOffset;
};
