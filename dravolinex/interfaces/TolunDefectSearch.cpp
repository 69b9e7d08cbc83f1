// Defect search of the processing interface: point, cluster and column searches by id, the combined search that
// builds a camera's defect list, and the blinking-pixel searches.

#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <algorithm>
#include <climits>
#include <memory>

using namespace dlx::ifc;
namespace ids = dlx::ids;

using I1 = TolunInterpolationsInterface1;

namespace {

constexpr int kSuche4 = 5, kClusterSuche1 = 7, kSuche2 = 3, kClusterSuche3 = 9;

// Clears a flag of the interface on every way out of an operation.
class BusyGuard {
public:
    explicit BusyGuard(bool& flag) noexcept : flag_(flag) { flag_ = true; }
    ~BusyGuard() { flag_ = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    bool& flag_;
};

CBereich WholeImage(const CI2Matrix* image) noexcept {
    CBereich a;
    a.Init(0, 0, image->columns - 1, image->rows - 1);
    return a;
}

} // namespace

// 5: BlemishSuche4; any other id: BlemishSuche2. Returns 0; thrown ints pass.
int I1::BlemishSuchen(int id, CI2Matrix* image, CBlemishPixel* list) {
    if (!image || !list)
        return 0;
    if (id == kSuche4) {
        lastRan_ = "BlemishSuche4";
        suche4_.Suchen(image, list);
    } else {
        lastRan_ = "BlemishSuche2";
        suche2_.Suchen(image, list);
    }
    return 0;
}

// 5: BlemishSuche4; 7: BlemishClusterSuche1; any other id: BlemishSuche2. Returns 0; thrown ints pass.
int I1::BlemishSuchen(int id, CI2Matrix* image, CBlemishPixel1* list) {
    if (!image || !list)
        return 0;
    if (id == kClusterSuche1) {
        lastRan_ = "BlemishClusterSuche1";
        clusterSuche1_.Suchen(image, list);
        return 0;
    }
    return BlemishSuchen(id, image, static_cast<CBlemishPixel*>(list));
}

// 3, 5, 7, 9 and 11 name their searches; any other id BlemishClusterSuche4. Returns 0; thrown ints pass.
int I1::BlemishClusterSuchen(int id, CI2Matrix* image, CBlemishPixel2* list) {
    if (!image || !list)
        return 0;
    switch (id) {
    case kSuche2:
        lastRan_ = "BlemishSuche2";
        suche2_.Suchen(image, list);
        return 0;
    case kSuche4:
        lastRan_ = "BlemishSuche4";
        suche4_.Suchen(image, list);
        return 0;
    case kClusterSuche1:
        lastRan_ = "BlemishClusterSuche1";
        clusterSuche1_.Suchen(image, list);
        return 0;
    default:
        break;
    }
    BlemishClusterSuche3* search = clusterSuche4_.get();
    lastRan_ = "BlemishClusterSuche4";
    if (id == kClusterSuche3) {
        search = clusterSuche3_.get();
        lastRan_ = "BlemishClusterSuche3";
    } else if (id == ids::kClusterSuche5) {
        search = clusterSuche5_.get();
        lastRan_ = "BlemishClusterSuche5";
    }
    search->SetClusterKrlLen();
    search->Suchen(image, list);
    return 0;
}

// The progress total of the combined search: the cluster search's estimate and the column search's, and the merge
// when both run.
int I1::GetMaxSendCountBlemish(int id, CI2Matrix* image, CBlemishPixel2* list) {
    if (!image)
        return 0;
    int parts = 0;
    long long total = 0;
    if (clusterSwitch_) {
        BlemishClusterSuche3* search = id == kClusterSuche3        ? clusterSuche3_.get()
                                       : id == ids::kClusterSuche4 ? clusterSuche4_.get()
                                                                   : clusterSuche5_.get();
        total += search->GetMaxSendCount(image->rows, image->columns);
        ++parts;
    }
    if (columnSwitch_) {
        total += spaltenSuche2_->GetMaxSendCount(image->rows, image->columns);
        ++parts;
    }
    if (parts == 2 && list)
        total += list->GetMaxSendCount_Add(image->rows, image->columns);
    return static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
}

// The camera's defect search: the cluster search and the column search under the two switches of the search
// block; with both, the image is corrected in place (504) between them and the two lists are merged. Returns 0,
// or the int thrown inside (the list then holds what was found before).
int I1::BlemishSuchen(int id, CI2Matrix* image, CBlemishPixel2* list) {
    if (!image || !list)
        return 0;
    list->Zeilenanzahl = image->rows;
    list->Spaltenanzahl = image->columns;
    list->Reset();
    monitor_.ResetCounter();
    const int n = std::max(GetMaxSendCountBlemish(id, image, list), 1);
    monitor_.max = n;
    algorithmTable_->Reset();
    stepTable_->Reset();
    AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", image->rows, image->columns, 0, 0);
    BusyGuard busy(busyFlag_);
    return CatchInt([&] {
        const auto work = std::make_unique<CBlemishPixel2>(10000);
        int step = 1;
        const bool clusters = clusterSwitch_;
        if (clusters) {
            BlemishClusterSuchen(id, image, list);
            AddStep(stepTable_.get(), step++, "BlemishClusterSuchen : %d %d %d %d", image->rows, image->columns, 0, 0);
            algorithmTable_->AddTimeTable(GetZeittabelle(id));
        }
        if (columnSwitch_) {
            if (clusters) {
                BlemishKorrektur(ids::kDefectCorrect, image, list);
                BlemishSpaltenSuchen(ids::kSpaltenSuche2, image, work.get());
            } else {
                BlemishSpaltenSuchen(ids::kSpaltenSuche2, image, list);
            }
            AddStep(stepTable_.get(), step++, "BlemishSpaltenSuchen : %d %d %d %d", image->rows, image->columns,
                    monitor_.pixelRemainder, monitor_.count);
            algorithmTable_->AddTimeTable(GetZeittabelle(ids::kSpaltenSuche2));
            if (clusters) {
                list->SetAblaufUeberwachung(&monitor_);
                struct Reset {
                    CBlemishPixel2* list;
                    ~Reset() { list->ResetAblaufUeberwachung(); }
                } reset{list};
                list->AddCBlemishPixel2(work.get());
                AddStep(stepTable_.get(), step++, "AddCBlemishPixel2 : %d %d %d %d", image->rows, image->columns,
                        monitor_.pixelRemainder, monitor_.count);
            }
        }
        monitor_.UpdatePixelCounter(n);
        AddStep(stepTable_.get(), step, "BlemishSuchen : %d %d %d %d", image->rows, image->columns, monitor_.max,
                monitor_.count);
        return 0;
    });
}

// 272: BlemishSpaltenSuche1; any other id BlemishSpaltenSuche2. Writes its step texts unless the combined search
// runs it. Returns 0; thrown ints pass.
int I1::BlemishSpaltenSuchen(int id, CI2Matrix* image, CBlemishPixel2* list) {
    if (!image || !list)
        return 0;
    const bool own = !busyFlag_;
    if (own) {
        algorithmTable_->Reset();
        stepTable_->Reset();
        AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", image->rows, image->columns, 0, 0);
    }
    if (id == ids::kSpaltenSuche1) {
        lastRan_ = "BlemishSpaltenSuche1";
        spaltenSuche1_->Suchen(image, list);
    } else {
        lastRan_ = "BlemishSpaltenSuche2";
        spaltenSuche2_->Suchen(image, list);
    }
    if (own) {
        AddStep(stepTable_.get(), 1, "BlemishSpaltenSuche : %d %d %d %d", image->rows, image->columns, 0, 0);
        algorithmTable_->AddTimeTable(GetZeittabelle(id));
    }
    return 0;
}

// The exposure series search; the id is not used. Returns 0; thrown ints pass.
int I1::BlemishNLPSuchen(int, int n, CI2Matrix** images, int* times, CBlemishPixel2* list) {
    lastRan_ = "BlemishNLPSuche1";
    nlpSuche1_.Suchen(n, images, times, list);
    return 0;
}

// ---- Blinking pixels ----

int I1::BlinkerSuchen(int id, CI2Matrix* image, CBlemishPixel2* list) {
    if (!image)
        return 0;
    CBereich whole = WholeImage(image);
    return BlinkerSuchen(id, &whole, image, list);
}

// 252, 253, 254, 256, 257, 258 name their searches; any other id BlemishBlinkerSucheB001. Returns 0; thrown ints
// pass.
int I1::BlinkerSuchen(int id, CBereich* area, CI2Matrix* image, CBlemishPixel2* list) {
    if (!area || !image || !list)
        return 0;
    algorithmTable_->Reset();
    stepTable_->Reset();
    AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", area->height(), area->width(), 0, 0);
    switch (id) {
    case ids::kBlinker001:
        lastRan_ = "BlemishBlinkerSuche001";
        blinker001_.Suchen(area, image, list);
        break;
    case ids::kBlinker002:
        lastRan_ = "BlemishBlinkerSuche002";
        blinker002_.Suchen(area, image, list);
        break;
    case ids::kBlinker003:
        lastRan_ = "BlemishBlinkerSuche003";
        blinker003_.Suchen(area, image, list);
        break;
    case ids::kBlinker005:
        lastRan_ = "BlemishBlinkerSuche005";
        blinker005_.Suchen(area, image, list);
        break;
    case ids::kBlinkerA001:
        lastRan_ = "BlemishBlinkerSucheA001";
        blinkerA001_.Suchen(area, image, list);
        break;
    case ids::kBlinkerA002:
        lastRan_ = "BlemishBlinkerSucheA002";
        blinkerA002_.Suchen(area, image, list);
        break;
    default:
        lastRan_ = "BlemishBlinkerSucheB001";
        blinkerB001_.Suchen(area, image, list);
        break;
    }
    AddStep(stepTable_.get(), 1, "BlinkerSuche : %d %d %d %d", area->height(), area->width(), 0, 0);
    algorithmTable_->AddTimeTable(GetZeittabelle(id));
    return 0;
}

int I1::BlinkerSuchen(int id, CI2Matrix* image, CI2Matrix* marks) {
    if (!image)
        return 0;
    CBereich whole = WholeImage(image);
    return BlinkerSuchen(id, &whole, image, marks);
}

// BlemishBlinkerSucheB001 into a mark image whatever the id. Returns 0; thrown ints pass.
int I1::BlinkerSuchen(int id, CBereich* area, CI2Matrix* image, CI2Matrix* marks) {
    if (!area || !image || !marks)
        return 0;
    algorithmTable_->Reset();
    stepTable_->Reset();
    AddStep(stepTable_.get(), 0, "Start : %d %d %d %d", area->height(), area->width(), 0, 0);
    lastRan_ = "BlemishBlinkerSucheB001";
    blinkerB001_.Suchen(area, image, marks);
    AddStep(stepTable_.get(), 1, "BlinkerSuche : %d %d %d %d", area->height(), area->width(), 0, 0);
    algorithmTable_->AddTimeTable(GetZeittabelle(id));
    return 0;
}
