#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <memory>

// Blinking-pixel search in a window of a raw Bayer frame with the same-colour contrast filter BlinkerFilter3BM
// (threshold Swl = entry 10, Offset = entry 9): a candidate with no candidate among its eight adjacent pixels
// becomes a point (image coordinates). Rows 2 .. h - 3 and columns 2 .. w - 5 of the window are extracted.
//
// A window that is empty or not inside the image, or a missing image, finds nothing (the point list is emptied)
// and nothing is read; so does a filter that refuses Swl or Offset below 1. Work planes are kept between
// searches of one size. Throws the int 2 when a plane cannot be allocated. One search at a time per object.
class DLX_API BlemishBlinkerSucheA001 {
public:
    explicit BlemishBlinkerSucheA001(int maxGrauwert);
    virtual ~BlemishBlinkerSucheA001();
    BlemishBlinkerSucheA001(const BlemishBlinkerSucheA001&) = delete;
    BlemishBlinkerSucheA001& operator=(const BlemishBlinkerSucheA001&) = delete;

    // Replaces the list's points by the blinkers of the window. 0.
    virtual int Suchen(CBereich* window, CI2Matrix* image, CBlemishPixel2* list);
    virtual int ParameterInitUndCheck();
    virtual int ParameterExit();
    virtual int BlemishExtraktion();
    // Entries 9 and 10 of the blinker block. 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    CTimeTable* GetZeitTabelle() noexcept { return timeTable_.get(); }

    int MaxGrauwert; // pushed by the owner; the contrast searches do not use it

protected:
    static bool windowInside(const CBereich* window, const CI2Matrix* image) noexcept;
    // The contrast filter of the class into the filter plane (cleared when the filter refuses).
    virtual void KontrastFilter();
    void milestone(int id, const char* name) noexcept;
    // Points of non-zero filter values with fewer than limit non-zero adjacent values.
    void extract(int limit);

    CBlemishPixel2* list_ = nullptr;
    CI2Matrix* image_ = nullptr;
    CBereich* window_ = nullptr;
    int imageRows_ = 0, imageColumns_ = 0;
    int h_ = 0, w_ = 0, h2_ = 0, w2_ = 0;
    dlx::Plane16 filter_;
    dlx::Plane16 windowCopy_;
    CI2Matrix* source_ = nullptr; // the window copy, or the image itself when the window is the whole image
    PunktDefektVektor* points_ = nullptr;
    std::unique_ptr<CTimeTable> timeTable_;
    int offset_;
    int swl_;
};
