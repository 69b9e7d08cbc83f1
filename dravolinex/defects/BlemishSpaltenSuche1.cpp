/*
 * Finds column defects by averaging the image along its columns into a work image, running one of
 * two cluster searches on that and merging the long column and double-column runs into the
 * caller's list. Suchen drives the steps in a fixed order: the set-up settles the averaging length
 * and passes the band factors on, the averaging fills the work image, the search fills the work
 * list, and the extraction thins that list before the merge. The work image lives only for the
 * run, while the work list keeps its content until the next one.
 */
#include "dravolinex/defects/BlemishSpaltenSuche1.h"

#include "dravolinex/defects/DefectParameterIndex.h"
#include "dravolinex/foundation/Errors.h"

#include <algorithm>
#include <climits>
#include <cstdio>

using namespace dlx::defects;

namespace {

// Widens an inclusive run by L rows at each end, within 0 .. rows - 1.
template <class Run> void widen(Run& d, int L, int rows) noexcept {
    // The sums are formed in long long so that they cannot overflow before the clamp.
    d.firstRow = int(std::max<long long>((long long)d.firstRow - L, 0));
    const long long last = (long long)d.lastRow + L;
    d.lastRow = last < rows ? int(last) : rows - 1;
}

// Keeps the runs longer than m rows (widened), deleting the others by moving the last run into their place.
template <class List, class At> int keepLongRuns(List& runs, int m, int L, int rows, At at) {
    // i stays put after a deletion, because the run moved into its place has not been tested yet.
    for (int i = 0; i < runs.count();) {
        auto& d = at(runs, i);
        if ((long long)d.lastRow - d.firstRow + 1 > m) {
            widen(d, L, rows);
            ++i;
        } else {
            runs.DelSpaltenDefekt(i);
        }
    }
    return runs.count();
}

// Attaches the search's monitor to the caller's list for the merge and detaches it on every way out; without a
// monitor the list keeps the one it has.
class MonitorAttachment {
public:
    MonitorAttachment(CBlemishPixel2* list, AblaufUeberwachung* monitor) : list_(monitor ? list : nullptr) {
        if (list_)
            list_->SetAblaufUeberwachung(monitor);
    }
    ~MonitorAttachment() {
        if (list_)
            list_->ResetAblaufUeberwachung();
    }
    // A copy would detach the monitor a second time.
    MonitorAttachment(const MonitorAttachment&) = delete;
    MonitorAttachment& operator=(const MonitorAttachment&) = delete;

private:
    CBlemishPixel2* list_;
};

} // namespace

BlemishSpaltenSuche1::BlemishSpaltenSuche1(AblaufUeberwachung* monitor)
    : search4_(std::make_unique<BlemishClusterSuche4>(monitor)),
      search5_(std::make_unique<BlemishClusterSuche5>(monitor)),
      filter_(std::make_unique<SchnelleFilterBMmitAbbruch>(monitor)), timeTable_(std::make_unique<CTimeTable>()),
      monitor_(monitor) {}

BlemishSpaltenSuche1::~BlemishSpaltenSuche1() = default;

BlemishClusterSuche3& BlemishSpaltenSuche1::selectedSearch() noexcept {
    // Any variant number other than kClusterVariant4 selects the second search.
    if (clusterVariant_ == kClusterVariant4)
        return *search4_;
    return *search5_;
}

void BlemishSpaltenSuche1::milestone(int id, const char* name) {
    char text[CTimeTable::kTextLength];
    std::snprintf(text, sizeof text, "%s : %d %d %d %d", name, imageRows_, imageColumns_,
                  monitor_ ? monitor_->pixelRemainder : 0, monitor_ ? monitor_->count : 0);
    timeTable_->AddEintrag(id, text);
}

int BlemishSpaltenSuche1::ParameterInitUndCheck() {
    imageColumns_ = image_->columns;
    imageRows_ = image_->rows;
    // Ties the averaging length to the image height: 40 rows allow 40 / 4 - 4 = 6, so a set length
    // of 10 becomes 6. The clamped value stays in length_ for later runs until SetParameter sets
    // it again.
    length_ = std::max(std::min(length_, imageRows_ / 4 - 4), 1);
    // Both searches get the factors, so whichever one the variant selects is ready.
    for (BlemishClusterSuche3* s :
         {static_cast<BlemishClusterSuche3*>(search4_.get()), static_cast<BlemishClusterSuche3*>(search5_.get())}) {
        s->bands.markAbove = bands_[0];
        s->bands.updateAbove = bands_[1];
        s->bands.markBelow = bands_[2];
        s->bands.updateBelow = bands_[3];
    }
    // The lists are emptied before the allocation, so when that fails the caller is left with a
    // reset list.
    list_->Reset();
    workList_.Reset();
    if (workImage_.Allocate(imageRows_, imageColumns_) != 0)
        throw dlx::kErrNoMemory;
    return 1;
}

int BlemishSpaltenSuche1::ParameterExit() {
    // A full run comes here twice, after the search and again from the guard in Suchen, so a
    // repeated release must do no harm.
    workImage_.Release();
    return 1;
}

int BlemishSpaltenSuche1::SpaltenMittelung() {
    return filter_->SchnelleKastenMittelungBMSpalte(length_, image_, workImage_.get());
}

int BlemishSpaltenSuche1::SpaltenExtraktion() {
    CBlemishPixel2& w = workList_;
    // The counters are stored apart from the lists, so each is cleared together with its list.
    w.ClusterDefektListe->Reset();
    w.AnzClusterDefekte = 0;
    w.PunktDefektListe->Reset();
    w.AnzPunktDefekte = 0;
    w.ZeilenDefektListe->Reset();
    w.AnzZeilenDefekte = 0;
    // With a length of 10, m is 3 and a run needs 4 rows: rows 5..8 are kept and become 0..18, the
    // start being cut at the first row. Lengths 1 and 2 give m = 0, which keeps even single-row
    // runs.
    const int m = length_ / 3;
    w.AnzSpaltenDefekte = keepLongRuns(*w.SpaltenDefektListe, m, length_, imageRows_,
                                       [](SpaltenDefektVektor& l, int i) -> SpaltenDefekt& { return l[i]; });
    w.AnzDoppelSpaltenDefekte =
        keepLongRuns(*w.DoppelSpaltenDefektListe, m, length_, imageRows_,
                     [](DoppelSpaltenDefektVektor& l, int i) -> DoppelSpaltenDefekt& { return *l[i]; });
    return 1;
}

int BlemishSpaltenSuche1::Suchen(CI2Matrix* image, CBlemishPixel2* list) {
    // An image without rows or columns may have null data.
    if (!image || !list || image->rows < 0 || image->columns < 0 ||
        (!image->data && image->rows > 0 && image->columns > 0))
        return -1;
    timeTable_->Reset();
    image_ = image;
    list_ = list;
    // Declared before the set-up, so that a throw from there or from a later step still releases
    // the work image.
    struct ReleaseWorkImage {
        BlemishSpaltenSuche1* s;
        ~ReleaseWorkImage() { s->ParameterExit(); }
    } release{this};

    ParameterInitUndCheck();
    milestone(0, "ParameterInitUndCheck");
    const int averaged = SpaltenMittelung();
    milestone(1, "SpaltenMittelung");
    if (averaged != 0) {
        // The filter refused the image (too few rows for any window) and wrote nothing: there is nothing to
        // classify, and the result is the empty list of the image's size.
        list_->Zeilenanzahl = imageRows_;
        list_->Spaltenanzahl = imageColumns_;
        return 0;
    }

    BlemishClusterSuche3& search = selectedSearch();
    search.SetSpaltenKrlLen();
    search.Suchen(workImage_.get(), &workList_);
    timeTable_->AddTimeTable(search.GetTimeTable());
    // The search was the last reader of the work image, so its memory is given back before the
    // merge.
    ParameterExit();

    SpaltenExtraktion();
    milestone(2, "SpaltenExtraktion");

    {
        // The inner scope ends the attachment right after the merge, also when the merge throws.
        MonitorAttachment attached(list_, monitor_);
        list_->Zeilenanzahl = workList_.Zeilenanzahl;
        list_->Spaltenanzahl = workList_.Spaltenanzahl;
        list_->AddCBlemishPixel2mitSpaKrl(&workList_);
    }
    milestone(3, "AddCBlemishPixel2");
    return 0;
}

// A null array leaves its parameters as they are. The length is stored unchecked and clamped by
// the next run; percentages become factors, so 2 is stored as 0.02.
int BlemishSpaltenSuche1::SetParameter(int* ints, double* doubles) {
    if (ints) {
        length_ = ints[kSearchColumnLength];
        clusterVariant_ = ints[kSearchClusterVariant];
    }
    if (doubles)
        for (int k = 0; k < 4; ++k)
            bands_[k] = doubles[kSearchColumnBandFirst + k] / 100.0;
    return 1;
}

int BlemishSpaltenSuche1::GetParameter(int* ints, double* doubles) {
    if (ints) {
        ints[kSearchColumnLength] = length_;
        ints[kSearchClusterVariant] = clusterVariant_;
    }
    if (doubles)
        for (int k = 0; k < 4; ++k)
            doubles[kSearchColumnBandFirst + k] = bands_[k] * 100.0;
    return 1;
}

int BlemishSpaltenSuche1::GetMaxSendCount(int a, int b) {
    // Three int counts could overflow together, so they are added in long long and capped at
    // INT_MAX.
    const long long units = (long long)filter_->GetMaxSendCount_SKM(length_, a, b) +
                            selectedSearch().GetMaxSendCount(a, b) + workList_.GetMaxSendCount_Add(a, b);
    return units > INT_MAX ? INT_MAX : int(units);
}
