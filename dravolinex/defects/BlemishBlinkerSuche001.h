#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <memory>

// Blinking-pixel search in a window of a raw Bayer frame: each pixel is compared with the same-colour Gauss
// low-pass of its surroundings (here the halved difference around M / 2) and marked when it leaves the limits
// while its same-colour neighbours stay inside; a marked pixel with no marked adjacent pixel becomes a point
// (image coordinates) of the list. Numbered variants override the difference, marking and extraction steps.
//
// Large windows are searched in horizontal stripes of about 262144 pixels. Each row of the result is taken from
// exactly one stripe, at least as far from the stripe's cut edges as a point's judgement reaches (2r + 3 rows),
// so the striped result equals the one-pass result, in the same order and without duplicates.
//
// A window that is empty or not inside the image, or a missing image, finds nothing (the one-pass forms empty
// the point list) and nothing is read. A low-pass that refuses the radius finds nothing. Work planes are kept
// between searches of one size. Throws the int 2 when a plane cannot be allocated and 8 from Markieren for an
// output that is not h x w. One search at a time per object.
class DLX_API BlemishBlinkerSuche001 {
public:
    explicit BlemishBlinkerSuche001(int maxGrauwert);
    virtual ~BlemishBlinkerSuche001();
    BlemishBlinkerSuche001(const BlemishBlinkerSuche001&) = delete;
    BlemishBlinkerSuche001& operator=(const BlemishBlinkerSuche001&) = delete;

    // Striped search; appends to the list when it stripes, empties its points first when it runs one pass. 0.
    virtual int Suchen(CBereich* window, CI2Matrix* image, CBlemishPixel2* list);
    // One pass over the window into the list (points emptied first). 0.
    virtual int Suchen1(CBereich* window, CI2Matrix* image, CBlemishPixel2* list);
    // The marks x 1000 into out (h x w) on rows 2 .. h - 3 and columns 2 .. w - 3; no list. 0.
    virtual int Markieren(CBereich* window, CI2Matrix* image, CI2Matrix* out);

    virtual int ParameterInitUndCheck();
    virtual int ParameterExit();
    // Low-pass values into difference values; -1 when nothing could be judged.
    virtual int BildDifferenz();
    virtual int BlinkerMarkierung();
    virtual int BlinkerMarkierung(CI2Matrix* out);
    virtual int BlemishExtraktion();
    // Appends the source's points with a row in [lowRow, highRow], in order, to the target. 0.
    virtual int AddBlinkerPixel(int lowRow, int highRow, CBlemishPixel2* source, CBlemishPixel2* target);
    // Entries 0 (radius), 1 and 2 (limits) of the blinker block. 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    CTimeTable* GetZeitTabelle() noexcept { return timeTable_.get(); }

    int MaxGrauwert; // pushed by the owner

protected:
    static bool windowInside(const CBereich* window, const CI2Matrix* image) noexcept;
    bool bind(CBereich* window, CI2Matrix* image, CBlemishPixel2* list) noexcept;
    void emptyPoints() noexcept;
    bool lowPass();
    void milestone(int id, const char* name) noexcept;

    CBlemishPixel2* list_ = nullptr;
    CI2Matrix* image_ = nullptr;
    CBereich* window_ = nullptr;
    int imageRows_ = 0, imageColumns_ = 0;
    int h_ = 0, w_ = 0, h2_ = 0, w2_ = 0;
    dlx::Plane16 difference_;
    dlx::Plane16 windowCopy_;
    dlx::Plane8 marks_;
    bool judged_ = false; // the difference plane holds difference values of this search
    PunktDefektVektor* points_ = nullptr;
    std::unique_ptr<CTimeTable> timeTable_;

    int windowSize_ = 3;
    int radius_ = 1;
    int upper_ = 300;
    int lower_ = -300;
    int stripeBudget_ = 0x40000;
};
