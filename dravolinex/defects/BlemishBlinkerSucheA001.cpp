/*
 * Finds candidates with a contrast filter and keeps those that stand alone. Suchen checks the
 * window, lets ParameterInitUndCheck choose the source plane and empty the list, then runs
 * KontrastFilter into filter_ and BlemishExtraktion from it. ParameterExit drops the caller's
 * pointers on both the normal and the refused path, while the work planes stay. The filter step is
 * virtual and extract takes its limit as an argument, so a derived class can vary either.
 */
#include "dravolinex/defects/BlemishBlinkerSucheA001.h"

#include "dravolinex/defects/BlinkerFilter3BM.h"
#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/foundation/ImageFunctions.h"

using namespace dlx::defects;

BlemishBlinkerSucheA001::BlemishBlinkerSucheA001(int maxGrauwert)
    : MaxGrauwert(maxGrauwert), timeTable_(std::make_unique<CTimeTable>()), offset_(kBlkOffsetDefault),
      swl_(kBlkSwlDefault) {}

BlemishBlinkerSucheA001::~BlemishBlinkerSucheA001() = default;

bool BlemishBlinkerSucheA001::windowInside(const CBereich* window, const CI2Matrix* image) noexcept {
    if (!window || !image || image->empty() || window->isEmpty())
        return false;
    return window->firstRow >= 0 && window->firstColumn >= 0 && window->lastRow < image->rows &&
           window->lastColumn < image->columns;
}

void BlemishBlinkerSucheA001::milestone(int id, const char* name) noexcept {
    timeTable_->AddMilestone(id, name, h_, w_, 0, 0);
}

int BlemishBlinkerSucheA001::ParameterInitUndCheck() {
    imageRows_ = image_->rows;
    imageColumns_ = image_->columns;
    h_ = window_->lastRow - window_->firstRow + 1;
    w_ = window_->lastColumn - window_->firstColumn + 1;
    h2_ = 2 * h_;
    w2_ = 2 * w_;
    filter_.Ensure(h_, w_);
    // The window has already been checked to lie inside the image, so equal sizes mean that it
    // starts at row 0, column 0 and the image can be filtered directly. The copy plane is not
    // needed then and is given back.
    if (h_ == imageRows_ && w_ == imageColumns_) {
        windowCopy_.Release();
        source_ = image_;
    } else {
        windowCopy_.Ensure(h_, w_);
        BVA_CopyMatrix(window_, image_, windowCopy_.get());
        source_ = windowCopy_.get();
    }
    if (list_) {
        points_ = list_->PunktDefektListe.get();
        points_->Reset();
        list_->AnzPunktDefekte = 0;
    }
    return 1;
}

int BlemishBlinkerSucheA001::ParameterExit() {
    image_ = nullptr;
    window_ = nullptr;
    list_ = nullptr;
    points_ = nullptr;
    source_ = nullptr;
    return 1;
}

void BlemishBlinkerSucheA001::KontrastFilter() {
    // A refused call must not leave the values of an earlier search in the reused plane, as
    // extract would turn them into points; zeros give no points.
    if (BlinkerFilter3BM(swl_, offset_, source_, filter_.get()) != 1)
        filter_.Fill(0);
}

// Needs window_, list_ and points_ to be set. The margins keep the reads at r and c plus or minus
// 1 inside the plane, and small windows give no points: with h = 4 the last row would be 1, below
// the first row 2, and with w = 7 only column 2 is visited.
void BlemishBlinkerSucheA001::extract(int limit) {
    const int h = h_, w = w_;
    const CI2Matrix& f = *filter_;
    for (int r = 2; r <= h - 3; ++r) {
        const uint16_t *up = f.row(r - 1), *mid = f.row(r), *down = f.row(r + 1);
        for (int c = 2; c <= w - 5; ++c) {
            if (mid[c] == 0)
                continue;
            const int adjacent = int(up[c - 1] != 0) + int(up[c] != 0) + int(up[c + 1] != 0) + int(mid[c - 1] != 0) +
                                 int(mid[c + 1] != 0) + int(down[c - 1] != 0) + int(down[c] != 0) +
                                 int(down[c + 1] != 0);
            if (adjacent < limit)
                points_->AddPunktDefekt(window_->firstRow + r, window_->firstColumn + c);
        }
    }
    list_->AnzPunktDefekte = points_->count();
}

int BlemishBlinkerSucheA001::BlemishExtraktion() {
    // A limit of 1 demands no candidate among the eight adjacent values, so two touching
    // candidates rule each other out.
    if (list_)
        extract(1);
    return 0;
}

int BlemishBlinkerSucheA001::Suchen(CBereich* window, CI2Matrix* image, CBlemishPixel2* list) {
    timeTable_->Reset();
    const bool inside = windowInside(window, image);
    // ParameterInitUndCheck sets the size again, but the first milestone needs it already.
    h_ = inside ? int(window->height()) : 0;
    w_ = inside ? int(window->width()) : 0;
    milestone(0, "Start Suche");
    window_ = window;
    image_ = image;
    list_ = list;
    if (!inside) {
        if (list) {
            list->PunktDefektListe->Reset();
            list->AnzPunktDefekte = 0;
        }
        ParameterExit();
        return 0;
    }
    ParameterInitUndCheck();
    milestone(1, "Init");
    KontrastFilter();
    milestone(2, "Kontrast Filter");
    BlemishExtraktion();
    milestone(3, "BlemishExtraktion");
    ParameterExit();
    return 0;
}

// Values are stored unchecked; one below 1 shows up only in the next search, where the filter
// refuses it and no points are found.
int BlemishBlinkerSucheA001::SetParameter(int* ints, double*) {
    if (ints) {
        offset_ = ints[kBlkOffset];
        swl_ = ints[kBlkSwl];
    }
    return 1;
}

int BlemishBlinkerSucheA001::GetParameter(int* ints, double*) {
    if (ints) {
        ints[kBlkOffset] = offset_;
        ints[kBlkSwl] = swl_;
    }
    return 1;
}
