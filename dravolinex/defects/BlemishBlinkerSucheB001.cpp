/*
 * Finds blinking pixels in one window of an image and either lists them or adds them to a count
 * plane. Both public search forms end in run, which checks the window, prepares the planes,
 * filters, removes crowded candidates and then extracts. The filter plane carries the candidates
 * through these steps, while the box plane first holds the sums and then the mask multiplied back
 * onto it. The image, window and list are borrowed for one run and dropped at its end, also when
 * an exception passes through.
 */
#include "dravolinex/defects/BlemishBlinkerSucheB001.h"

#include "dravolinex/defects/BlinkerFilter4BM.h"
#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/KastenFilter000.h"

#include <cstdio>

using namespace dlx::defects;

BlemishBlinkerSucheB001::BlemishBlinkerSucheB001(int maxGrauwert)
    : MaxGrauwert(maxGrauwert), timeTable_(std::make_unique<CTimeTable>()), offset_(kBlkOffsetDefault),
      swl_(kBlkSwlDefault), adjacentLimit_(kBlkAdjacentLimitDefault), nachbarR2_(kBlkNachbarR2Default),
      area_(kBlkAreaDefault), areaKante2_(kBlkAreaKante2Default) {}

BlemishBlinkerSucheB001::~BlemishBlinkerSucheB001() = default;

bool BlemishBlinkerSucheB001::windowInside(const CBereich* window, const CI2Matrix* image) noexcept {
    // The null and empty tests come first, because the comparisons below dereference both
    // pointers.
    if (!window || !image || image->empty() || window->isEmpty())
        return false;
    // lastRow and lastColumn are inclusive, so they must stay strictly below the image size.
    return window->firstRow >= 0 && window->firstColumn >= 0 && window->lastRow < image->rows &&
           window->lastColumn < image->columns;
}

void BlemishBlinkerSucheB001::milestone(int id, const char* name) noexcept {
    timeTable_->AddMilestone(id, name, h_, w_, 0, 0);
}

int BlemishBlinkerSucheB001::ParameterInitUndCheck(CI2Matrix* counts) {
    imageRows_ = image_->rows;
    imageColumns_ = image_->columns;
    // The bounds are inclusive, hence the + 1: rows 10 to 19 give h_ = 10.
    h_ = window_->lastRow - window_->firstRow + 1;
    w_ = window_->lastColumn - window_->firstColumn + 1;
    h2_ = 2 * h_;
    w2_ = 2 * w_;
    // The size is checked before a plane is allocated or the list is touched, so a mismatch leaves
    // the caller's data as it was.
    if (counts && (counts->rows != h_ || counts->columns != w_ || !counts->data))
        throw dlx::kErrSizeMismatch;
    filter_.Ensure(h_, w_);
    boxSum_.Ensure(h_, w_);
    // The window is known to lie inside the image, so equal sizes mean it starts at (0, 0) and the
    // image can be filtered directly. A smaller window is copied, so that source_ and filter_ have
    // the same h_ x w_ shape.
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
        list_->Zeilenanzahl = h_;
        list_->Spaltenanzahl = w_;
    }
    return 1;
}

// Only the borrowed pointers are dropped. The work planes and h_, w_ stay for the next search.
int BlemishBlinkerSucheB001::ParameterExit() {
    image_ = nullptr;
    window_ = nullptr;
    list_ = nullptr;
    points_ = nullptr;
    source_ = nullptr;
    return 1;
}

template <class Found> void BlemishBlinkerSucheB001::extract(Found found) {
    const CI2Matrix& f = *filter_;
    // Coordinates are relative to the window. The margins keep the 3 x 3 neighbourhood inside the
    // plane, so no bounds checks are needed. With h_ = w_ = 20 this visits rows 2 to 17 and
    // columns 2 to 15; a window under 5 rows or 7 columns yields nothing.
    for (int r = 2; r <= h_ - 3; ++r) {
        const uint16_t *up = f.row(r - 1), *mid = f.row(r), *down = f.row(r + 1);
        for (int c = 2; c <= w_ - 5; ++c) {
            if (mid[c] == 0)
                continue;
            const int adjacent = int(up[c - 1] != 0) + int(up[c] != 0) + int(up[c + 1] != 0) + int(mid[c - 1] != 0) +
                                 int(mid[c + 1] != 0) + int(down[c - 1] != 0) + int(down[c] != 0) +
                                 int(down[c + 1] != 0);
            // The comparison is strict: a limit of 1 accepts only a candidate with no adjacent
            // candidate, and a limit of 0 accepts none.
            if (adjacent < adjacentLimit_)
                found(r, c);
        }
    }
}

int BlemishBlinkerSucheB001::BlemishExtraktion() {
    if (!list_)
        return 0;
    // The window origin is added because the list holds image coordinates, while the count plane
    // below is indexed relative to the window.
    extract([&](int r, int c) { points_->AddPunktDefekt(window_->firstRow + r, window_->firstColumn + c); });
    list_->AnzPunktDefekte = points_->count();
    return 0;
}

int BlemishBlinkerSucheB001::BlemishExtraktion(CI2Matrix* counts) {
    if (!counts || counts->rows != h_ || counts->columns != w_ || !counts->data)
        throw dlx::kErrSizeMismatch;
    extract([&](int r, int c) {
        uint16_t& n = counts->row(r)[c];
        // Stopping at 65535 keeps a pixel that blinks very often from wrapping round to 0.
        if (n < 65535)
            ++n;
    });
    return 0;
}

int BlemishBlinkerSucheB001::run(CBereich* window, CI2Matrix* image, CBlemishPixel2* list, CI2Matrix* counts) {
    timeTable_->Reset();
    const bool inside = windowInside(window, image);
    // The size is set before the first milestone, since milestone passes h_ and w_ on; an unusable
    // window is recorded as 0 x 0.
    h_ = inside ? int(window->height()) : 0;
    w_ = inside ? int(window->width()) : 0;
    milestone(0, "Start Suche");
    window_ = window;
    image_ = image;
    list_ = list;
    // An unusable window still empties the list, so the caller does not take the points of an
    // earlier search for new ones.
    if (!inside) {
        if (list) {
            list->PunktDefektListe->Reset();
            list->AnzPunktDefekte = 0;
        }
        ParameterExit();
        return 0;
    }
    try {
        ParameterInitUndCheck(counts);
        milestone(1, "Init");
        // A filter result other than 1 is treated as no candidates, and the remaining steps run on
        // a zero plane.
        if (BlinkerFilter4BM(swl_, offset_, nachbarR2_, source_, filter_.get()) != 1)
            filter_.Fill(0);
        char name[CTimeTable::kTextLength];
        std::snprintf(name, sizeof name, "Kontrast Filter <Swl %d> <Offset %d> <NachbarR2 %d>", swl_, offset_,
                      nachbarR2_);
        milestone(2, name);
        // Candidates must be 0 or 1 before the box filter, otherwise the box sum would add up
        // filter values instead of counting candidates.
        Digitalisierung(1, 0, 1, filter_.get());
        milestone(3, "Digitalisierung");
        KastenFilter001 box;
        box.KastenMittelung(areaKante2_, filter_.get(), boxSum_.get());
        std::snprintf(name, sizeof name, "KastenFilter <AreaKante2 %d>", areaKante2_);
        milestone(4, name);
        // The sums are turned into a keep mask in place. With area_ = 5, a box holding 5
        // candidates keeps its centre and one holding 6 drops it.
        Segmentierung0(1, area_, 0, 1, 0, boxSum_.get());
        std::snprintf(name, sizeof name, "Segmentierung0 <Area %d>", area_);
        milestone(5, name);
        // Multiplying by the mask leaves only the surviving candidates in filter_, which is the
        // plane extract reads.
        BildProdukt(boxSum_.get(), filter_.get());
        milestone(6, "BildProdukt");
        if (counts)
            BlemishExtraktion(counts);
        else
            BlemishExtraktion();
        std::snprintf(name, sizeof name, "BlemishExtraktion <NachbarR2 %d>", nachbarR2_);
        milestone(7, name);
    } catch (...) {
        // The borrowed pointers are cleared before the exception travels on, so the object keeps
        // none that the caller may since have freed.
        ParameterExit();
        throw;
    }
    ParameterExit();
    return 0;
}

int BlemishBlinkerSucheB001::Suchen(CBereich* window, CI2Matrix* image, CBlemishPixel2* list) {
    return run(window, image, list, nullptr);
}

int BlemishBlinkerSucheB001::Suchen(CBereich* window, CI2Matrix* image, CI2Matrix* counts) {
    // A null plane is refused here because run takes a null counts pointer to mean the list form.
    if (!counts)
        throw dlx::kErrSizeMismatch;
    return run(window, image, nullptr, counts);
}

int BlemishBlinkerSucheB001::SetParameter(int* ints, double*) {
    // A null array leaves the settings unchanged and still returns 1; the doubles are not used.
    if (ints) {
        offset_ = ints[kBlkOffset];
        swl_ = ints[kBlkSwl];
        adjacentLimit_ = ints[kBlkAdjacentLimit];
        nachbarR2_ = ints[kBlkNachbarR2];
        area_ = ints[kBlkArea];
        areaKante2_ = ints[kBlkAreaKante2];
    }
    return 1;
}

int BlemishBlinkerSucheB001::GetParameter(int* ints, double*) {
    if (ints) {
        ints[kBlkOffset] = offset_;
        ints[kBlkSwl] = swl_;
        ints[kBlkAdjacentLimit] = adjacentLimit_;
        ints[kBlkNachbarR2] = nachbarR2_;
        ints[kBlkArea] = area_;
        ints[kBlkAreaKante2] = areaKante2_;
    }
    return 1;
}
