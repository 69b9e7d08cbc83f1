#pragma once

#include "dravolinex/filters/FilterSteps.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <memory>

// Mask anti-moire: at every pixel whose mask value exceeds T the two chromaticities (red and blue shares of
// R + G + B, scale 32767) become the mean chromaticity of the marked pixels in the (2r + 1)² window around
// it, and red and blue are recomposed with the unchanged green; unmarked pixels keep their values. Without a
// mask (or a mask without buffer) every pixel's chromaticities get a plain box mean. Forms for 16-bit planes,
// 8-bit planes and interleaved 8-bit RGB rows. The work planes are kept between calls of one size and freed
// on a size change, on failure and at destruction. One run at a time.
//
// Every form returns 0, or: 8 with nothing written when a plane or the mask is missing or of another size, an
// output shares a buffer with an input (planar forms), or an interleaved row, stride or row count is too small
// for n pixels; 7 when the image has fewer than 5 rows or columns; 2 when no memory; the monitor's id on
// cancel. The radius, reduced for small images, is restored on every path.
class DLX_API MaskMoireFilter000 {
public:
    MaskMoireFilter000();
    virtual ~MaskMoireFilter000();
    MaskMoireFilter000(const MaskMoireFilter000&) = delete;
    MaskMoireFilter000& operator=(const MaskMoireFilter000&) = delete;

    virtual int Korrektur(CI2Matrix* mask, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                          CI2Matrix* out2, CI2Matrix* out3);
    virtual int Korrektur(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                          CI2Matrix* out3);
    virtual int Korrektur(CI1Matrix* mask, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                          CI2Matrix* out2, CI2Matrix* out3);
    virtual int Korrektur(CI1Matrix* mask, CI1Matrix* in1, CI1Matrix* in2, CI1Matrix* in3, CI1Matrix* out1,
                          CI1Matrix* out2, CI1Matrix* out3);
    virtual int Korrektur(CI1Matrix* in1, CI1Matrix* in2, CI1Matrix* in3, CI1Matrix* out1, CI1Matrix* out2,
                          CI1Matrix* out3);
    // Interleaved: n pixels per row (bytes 3k, 3k + 1, 3k + 2), the column counts of mask, rgbIn and rgbOut
    // being their row strides in bytes; rgbIn gives the rows.
    virtual int Korrektur(int n, CI1Matrix* mask, CI1Matrix* rgbIn, CI1Matrix* rgbOut);
    virtual int Korrektur(int n, CI1Matrix* rgbIn, CI1Matrix* rgbOut);

    // 10 x the plane's rows (0 without a plane).
    virtual int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* plane);
    virtual int GetMaxSendCount(CBereich_Offset* region, CI1Matrix* plane);
    virtual int UpdateZeitTabelle(char* text);
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor);
    // r = ints[0], T = ints[1], each at least 1. Returns 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    CTimeTable* ZeitTabelle() noexcept { return table_.get(); }
    int Maximum() const noexcept { return M_; }
    void SetMaximum(int m) noexcept { M_ = m; }
    bool HoldsWorkPlanes() const noexcept { return static_cast<bool>(A_); }
    void ReleaseWorkPlanes() noexcept;

protected:
    template <class Form> int Run(Form& form);
    template <class Form> void MaskedSteps(Form& form);
    template <class Form> void PlainSteps(Form& form);
    // Reduces r for the image and takes the work planes.
    void Prepare(int rows, int columns);
    void Entry(const char* format, int value);
    void ReportImage();

    AblaufUeberwachung* monitor_ = nullptr;
    int rows_ = 0;
    int columns_ = 0;
    dlx::Plane16 A_, B_, C_, D_;
    dlx::FilterSteps steps_;
    std::unique_ptr<CTimeTable> table_;
    int M_ = 16383;
    int S_ = 32767;
    int r_ = 10;
    int savedR_ = 10;
    int T_ = 20;
};
