#pragma once

#include "dravolinex/filters/GaussZeilenFilter000.h"
#include "dravolinex/filters/RauschfilterLM001.h"
#include "dravolinex/filters/ZeilenFilter000.h"

// The blending filter in two passes of row filters: each pass filters along the rows and hands on its result
// transposed, so the second pass works along the input's columns and gives the result back in the input's
// shape. The input planes are work space; their row and column counts are handed back as they came in.
class DLX_API RauschfilterLM002 : public RauschfilterLM001 {
public:
    using RauschfilterLM001::Filterung;
    int Filterung(CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, CI2Matrix* oR, CI2Matrix* oG, CI2Matrix* oB) override;
    int Filterung(CI2Matrix* in, CI2Matrix* out) override;
    int FilterungBayermask(CI2Matrix* in, CI2Matrix* out) override;
    int GetMaxSendCount(CBereich_Offset* area, CI2Matrix* plane) override;  // 47
    int GetMaxSendCount0(CBereich_Offset* area, CI2Matrix* plane) override; // 15

    // dst takes the transposed shape of src and its transpose. 0.
    virtual int Spiegelung(CI2Matrix* src, CI2Matrix* dst);
    // Exchanges the plane's row and column counts, the pixels untouched. 0.
    virtual int SpiegelungP(CI2Matrix* plane);
    // dst takes the shape of src and a copy of it. 0.
    virtual int CopySpiegelung(CI2Matrix* src, CI2Matrix* dst);
    virtual int SpiegelungHinRGB(); // inputs := the outputs of the first pass, work planes transposed
    virtual int SpiegelungHinR();

    // Row low-pass: radius <= 0 copy, method 1 binomial, 2 box sum, others box mean. 0; throws 7 or 8.
    int TPFilterZ(int method, int radius, CI2Matrix* src, CI2Matrix* dst);
    int TPFilterS(int method, int radius, CI2Matrix* src, CI2Matrix* dst); // the same along columns
    int FilterA2Z(CI2Matrix* in, CI2Matrix* out, CI2Matrix* weight, CI2Matrix* work, int T, int m1, int r1, int m2,
                  int r2);
    int FilterB2Z(CI2Matrix* in, CI2Matrix* out, CI2Matrix* weightB, CI2Matrix* work, int T1, int T2, int m3,
                  int r3, int m4, int r4);

protected:
    // Keeps the row and column counts of the caller's planes and puts them back when the call ends, however
    // it ends: the passes hand transposed shapes through them.
    class ShapeKeeper {
    public:
        ShapeKeeper(std::initializer_list<CI2Matrix*> planes) noexcept;
        ~ShapeKeeper();

    private:
        CI2Matrix* planes_[6] = {};
        int rows_[6] = {}, columns_[6] = {};
        int count_ = 0;
    };

    dlx::Plane16 work5_; // unused, kept for the layout of the family
    GaussZeilenFilter000 rowGauss_;
    ZeilenFilter000 rowMean_;
    ZeilenFilter001 rowSum_;
};
