/*
 * Searches the whole image in one pass, reading it in place instead of through a window copy. bind
 * empties the list, ParameterInitUndCheck sizes the planes and also runs the low-pass, and the
 * difference, marking and extraction steps follow on the shared planes. judged_ links them: once
 * it is false, the later steps return -1.
 */
#include "dravolinex/defects/BlemishBlinkerSuche1.h"

#include "dravolinex/defects/BlinkerSucheKernels.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/FastFilter.h"

using namespace dlx::defects;

BlemishBlinkerSuche1::BlemishBlinkerSuche1(int maxGrauwert)
    : MaxGrauwert(maxGrauwert), timeTable_(std::make_unique<CTimeTable>()) {}

BlemishBlinkerSuche1::~BlemishBlinkerSuche1() = default;

bool BlemishBlinkerSuche1::bind(CI2Matrix* image, CBlemishPixel2* list) noexcept {
    image_ = image;
    list_ = list;
    judged_ = false;
    // Done before the image is looked at, so a missing image also leaves an empty list.
    if (list_) {
        list_->PunktDefektListe->Reset();
        list_->AnzPunktDefekte = 0;
    }
    return image && !image->empty();
}

int BlemishBlinkerSuche1::ParameterInitUndCheck() {
    rows_ = image_->rows;
    columns_ = image_->columns;
    difference_.Ensure(rows_, columns_);
    marks_.Ensure(rows_, columns_);
    marks_.Fill(0);
    // The low-pass goes into difference_ and is overwritten there by BildDifferenz, so each search
    // has to come through here first.
    judged_ = SchnelleGaussMittelungBM(radius_, image_, difference_.get()) == 0;
    return 1;
}

int BlemishBlinkerSuche1::ParameterExit() {
    image_ = nullptr;
    list_ = nullptr;
    return 1;
}

int BlemishBlinkerSuche1::BildDifferenz() {
    if (!judged_ || MaxGrauwert / 2 < 1) {
        judged_ = false;
        return -1;
    }
    blinker::differenceHalved(*image_, *difference_, MaxGrauwert);
    return 0;
}

int BlemishBlinkerSuche1::BlinkerMarkierung() {
    if (!judged_ || MaxGrauwert / 2 < 1)
        return -1;
    blinker::markPlain(*difference_, *marks_, blinker::MarkLimits::make(MaxGrauwert / 2, upper_, lower_), false);
    return 0;
}

int BlemishBlinkerSuche1::BlinkerMarkierung(CI2Matrix* out) {
    if (!out || !marks_ || !out->data || out->rows != rows_ || out->columns != columns_)
        throw dlx::kErrSizeMismatch;
    blinker::writeMarks(*marks_, *out);
    return 0;
}

int BlemishBlinkerSuche1::BlemishExtraktion() {
    if (!list_)
        return 0;
    PunktDefektVektor& points = *list_->PunktDefektListe;
    // The offsets are 0 because plane and image coordinates are the same without a window.
    blinker::extractPlain(*marks_, points, 0, 0);
    list_->AnzPunktDefekte = points.count();
    return 0;
}

int BlemishBlinkerSuche1::Suchen(CI2Matrix* image, CBlemishPixel2* list) {
    if (bind(image, list)) {
        ParameterInitUndCheck();
        // A step that returns -1 ends the chain, and the list stays as empty as bind left it.
        if (BildDifferenz() == 0 && BlinkerMarkierung() == 0)
            BlemishExtraktion();
    }
    ParameterExit();
    return 0;
}

int BlemishBlinkerSuche1::Markieren(CI2Matrix* image, CI2Matrix* out) {
    // Without an image the call returns before out is checked or written.
    if (!bind(image, nullptr)) {
        ParameterExit();
        return 0;
    }
    if (!out || !out->data || !out->sameSize(*image))
        throw dlx::kErrSizeMismatch;
    ParameterInitUndCheck();
    if (BildDifferenz() == 0)
        BlinkerMarkierung();
    // Also runs when nothing could be judged; the marks are then the zeros from the
    // initialisation.
    BlinkerMarkierung(out);
    ParameterExit();
    return 0;
}
