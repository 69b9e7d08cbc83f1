#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <memory>

// Blinking-pixel search with the tolerant contrast filter BlinkerFilter4BM that drops candidates in crowded
// areas: a candidate survives when the box of radius AreaKante2 (entry 14) around it holds at most Area
// (entry 13) candidates, and is found when fewer than entry 11 of its adjacent pixels survived. Rows 2 .. h - 3
// and columns 2 .. w - 5 of the window are extracted. The counting form adds 1 (saturating) to a count plane at
// every pixel found, so calls over a series of frames count how often each pixel blinked.
//
// A window that is empty or not inside the image, or a missing image, finds nothing (the list form empties the
// point list) and nothing is read. Throws the int 7 when AreaKante2 < 1 or 2 AreaKante2 + 1 exceeds h - 2 or
// w - 2, 8 from the counting form for a count plane that is not h x w, 2 when a plane cannot be allocated.
// Work planes are kept between searches of one size. One search at a time per object.
class DLX_API BlemishBlinkerSucheB001 {
public:
    explicit BlemishBlinkerSucheB001(int maxGrauwert);
    virtual ~BlemishBlinkerSucheB001();
    BlemishBlinkerSucheB001(const BlemishBlinkerSucheB001&) = delete;
    BlemishBlinkerSucheB001& operator=(const BlemishBlinkerSucheB001&) = delete;

    // Replaces the list's points by the blinkers; sets the list's image size to h x w. 0.
    virtual int Suchen(CBereich* window, CI2Matrix* image, CBlemishPixel2* list);
    // Counting form. 0.
    virtual int Suchen(CBereich* window, CI2Matrix* image, CI2Matrix* counts);
    virtual int ParameterInitUndCheck(CI2Matrix* counts);
    virtual int ParameterExit();
    virtual int BlemishExtraktion();
    virtual int BlemishExtraktion(CI2Matrix* counts);
    // Entries 9 to 14 of the blinker block. 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    CTimeTable* GetZeitTabelle() noexcept { return timeTable_.get(); }

    int MaxGrauwert; // pushed by the owner; the search does not use it

protected:
    static bool windowInside(const CBereich* window, const CI2Matrix* image) noexcept;
    void milestone(int id, const char* name) noexcept;
    int run(CBereich* window, CI2Matrix* image, CBlemishPixel2* list, CI2Matrix* counts);
    template <class Found> void extract(Found found);

    CBlemishPixel2* list_ = nullptr;
    CI2Matrix* image_ = nullptr;
    CBereich* window_ = nullptr;
    int imageRows_ = 0, imageColumns_ = 0;
    int h_ = 0, w_ = 0, h2_ = 0, w2_ = 0;
    dlx::Plane16 filter_;
    dlx::Plane16 windowCopy_;
    dlx::Plane16 boxSum_;
    CI2Matrix* source_ = nullptr;
    PunktDefektVektor* points_ = nullptr;
    std::unique_ptr<CTimeTable> timeTable_;
    int offset_;
    int swl_;
    int adjacentLimit_;
    int nachbarR2_;
    int area_;
    int areaKante2_;
};
