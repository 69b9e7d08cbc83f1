#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <memory>

// The blinking-pixel search of BlemishBlinkerSuche001 on the whole image in one pass, with radius 1 and the
// constructed limits: no window, stripes, settings or timing. Points are (row, column) of the image; a missing
// image finds nothing (the point list is emptied). Work planes of the image size are kept between searches of
// one size. Throws the int 2 when a plane cannot be allocated and 8 from Markieren for an output of another
// size than the image. One search at a time per object.
class DLX_API BlemishBlinkerSuche1 {
public:
    explicit BlemishBlinkerSuche1(int maxGrauwert);
    virtual ~BlemishBlinkerSuche1();
    BlemishBlinkerSuche1(const BlemishBlinkerSuche1&) = delete;
    BlemishBlinkerSuche1& operator=(const BlemishBlinkerSuche1&) = delete;

    // Replaces the list's points by the blinkers of the image. 0.
    virtual int Suchen(CI2Matrix* image, CBlemishPixel2* list);
    // The marks x 1000 into out (image size) on rows 2 .. rows - 3 and columns 2 .. columns - 3. 0.
    virtual int Markieren(CI2Matrix* image, CI2Matrix* out);

    virtual int ParameterInitUndCheck();
    virtual int ParameterExit();
    virtual int BildDifferenz();
    virtual int BlinkerMarkierung();
    virtual int BlinkerMarkierung(CI2Matrix* out);
    virtual int BlemishExtraktion();

    CTimeTable* GetZeitTabelle() noexcept { return timeTable_.get(); }

    int MaxGrauwert;

protected:
    bool bind(CI2Matrix* image, CBlemishPixel2* list) noexcept;

    CBlemishPixel2* list_ = nullptr;
    CI2Matrix* image_ = nullptr;
    int rows_ = 0, columns_ = 0;
    dlx::Plane16 difference_;
    dlx::Plane8 marks_;
    bool judged_ = false;
    int radius_ = 1;
    int upper_ = 300;
    int lower_ = -300;
    std::unique_ptr<CTimeTable> timeTable_; // never written
};
