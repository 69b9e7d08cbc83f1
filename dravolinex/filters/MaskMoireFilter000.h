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
// 8-bit planes (the B steps) and interleaved 8-bit RGB rows (the RGB steps).
//
// A run stores its planes in the fields, then calls its form's steps in order: the preparation, the mark plane
// (work plane C), the count plane, the chromaticities, the two window means into A and B, the copies, the
// recomposition and the exit step. Each step is one pass over the image and may be overridden by a variant; the
// pixel loops inside a step are plain rows. The work planes are kept between calls of one size and freed on a
// size change, on failure and at destruction. One run at a time.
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

    // Preparation of the 16-bit, 8-bit and interleaved runs: rows and columns of the run, r reduced to the image
    // (saved), the work planes (A, B, C; the 8-bit and interleaved forms also D). Return 1; throw 2 for no memory.
    virtual int ParameterInitUndCheck();
    virtual int ParameterExit(); // r restored; returns 1
    virtual int BParameterInitUndCheck();
    virtual int BParameterExit();
    virtual int RGBParameterInitUndCheck();
    virtual int RGBParameterExit();
    // Chromaticities of the marked pixels (mark plane != 0) into output planes 1 and 3, 0 elsewhere; the inverse
    // recomposes output planes 1 and 3 at the marked pixels from A, B and input plane 2.
    virtual int Farb_TonReduziert();
    virtual int Farb_TonReduziertInvers();
    // The 8-bit forms (mask value > T): chromaticities into B and C; recomposed bytes from A, B and input plane 2.
    virtual int BFarb_TonReduziert();
    virtual int BFarb_TonReduziertInvers();
    // Every pixel: 16-bit chromaticities into output planes 1 and 3, 8-bit ones into C and D; the inverses
    // recompose every pixel from A and B.
    virtual int Farb_TonKomplett();
    virtual int Farb_TonKomplettInvers();
    virtual int BFarb_TonKomplett();
    virtual int BFarb_TonKomplettInvers();
    // n mask bytes of every mask row into the mark plane.
    virtual int ConvertMrk();
    // Nothing for one shared buffer, one block for equal strides, else the shorter stride of every row.
    virtual int CopyRGBinRGBout();
    // The interleaved steps: chromaticities from rgbIn into B and C (the plain form C and D), recomposition of
    // bytes 0 and 2 of rgbOut with its own green byte.
    virtual int RGBFarb_TonReduziert();
    virtual int RGBFarb_TonReduziertInvers();
    virtual int RGBFarb_TonKomplett();
    virtual int RGBFarb_TonKomplettInvers();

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
    using Step = int (MaskMoireFilter000::*)();
    // The run frame: the start entry, the preparation, the body, the exit step on every path; a caught integer
    // (or no memory as 2) is returned with the work planes freed.
    template <class Body> int Run(const char* startText, Step init, Step exit, Body&& body);
    // The masked run's middle: binarised marks (work plane C) -> count plane -> chromaticities -> masked means.
    void MaskedMeans(Step shares);
    // The plain run's middle: chromaticities -> box means of c1 into A and of c3 into B.
    void PlainMeans(Step shares, CI2Matrix* c1, CI2Matrix* c3);
    template <class Marks> int MaskedPlanar16(Marks&& marks);
    void Prepare(int rows, int columns, bool fourPlanes);
    void Entry(const char* format, int value);
    void ReportImage();

    // The planes of the run (borrowed).
    CI2Matrix* in1_ = nullptr;
    CI2Matrix* in2_ = nullptr;
    CI2Matrix* in3_ = nullptr;
    CI2Matrix* out1_ = nullptr;
    CI2Matrix* out2_ = nullptr;
    CI2Matrix* out3_ = nullptr;
    CI1Matrix* bIn1_ = nullptr;
    CI1Matrix* bIn2_ = nullptr;
    CI1Matrix* bIn3_ = nullptr;
    CI1Matrix* bOut1_ = nullptr;
    CI1Matrix* bOut2_ = nullptr;
    CI1Matrix* bOut3_ = nullptr;
    CI1Matrix* rgbIn_ = nullptr;
    CI1Matrix* rgbOut_ = nullptr;
    CI2Matrix* marks_ = nullptr;  // the mark plane (work plane C)
    CI2Matrix* counts_ = nullptr; // marked pixels per window (output plane 2, or work plane D)
    CI1Matrix* mask_ = nullptr;
    CI2Matrix* chroma1_ = nullptr; // the chromaticity planes of the run
    CI2Matrix* chroma3_ = nullptr;
    AblaufUeberwachung* monitor_ = nullptr;
    int rows_ = 0;
    int columns_ = 0;
    dlx::Plane16 A_, B_, C_, D_;
    CI2Matrix* smooth1_ = nullptr; // the two smoothed chromaticity planes (A and B)
    CI2Matrix* smooth3_ = nullptr;
    dlx::FilterSteps steps_;
    std::unique_ptr<CTimeTable> table_;
    int M_ = 16383;
    int S_ = 32767;
    int r_ = 10;
    int savedR_ = 10;
    int T_ = 20;
    int n_ = 0; // pixels per interleaved row
};
