#pragma once

#include "dravolinex/defects/BlemishClusterSuche4.h"
#include "dravolinex/defects/BlemishClusterSuche5.h"
#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/foundation/SchnelleFilterBMmitAbbruch.h"

#include <memory>

// Column defect search: the image is averaged along its columns (2L + 1 same-colour pixels), so that single
// pixels and noise fade while column structures stay; a cluster search marks and classifies the averaged image;
// only its column and double-column defects longer than L / 3 are kept, widened by L at both ends to make up for
// the averaging, and merged into the caller's list with the column correlation of the list.
//
// One run at a time on the caller's thread. The monitor's id is thrown on cancel (from the filter, the cluster
// search or the merge), 2 when the work image cannot be had, 6 when the cluster search meets a row it cannot start
// its means on; the work image is released on every path and the caller's list is left as the run reached it.
class DLX_API BlemishSpaltenSuche1 {
public:
    static constexpr int kClusterVariant4 = 10; // the cluster variant that selects BlemishClusterSuche4

    // The monitor is borrowed; it may be null (no progress, no cancel).
    explicit BlemishSpaltenSuche1(AblaufUeberwachung* monitor);
    virtual ~BlemishSpaltenSuche1();
    BlemishSpaltenSuche1(const BlemishSpaltenSuche1&) = delete;
    BlemishSpaltenSuche1& operator=(const BlemishSpaltenSuche1&) = delete;

    // One run: the list is reset and receives the column and double-column defects found. The image is only
    // read. 0; -1 (nothing changed) for a null argument or an image whose pixels are missing. An image too short
    // for the averaging (fewer than 20 rows) gives the reset list with the image's size.
    virtual int Suchen(CI2Matrix* image, CBlemishPixel2* list);
    // L := ints[1], cluster variant := ints[4], band factors := doubles[7..10] / 100. 1.
    virtual int SetParameter(int* ints, double* doubles);
    // The same back, the band factors in percent. 1.
    virtual int GetParameter(int* ints, double* doubles);
    // Progress units of one run on an a x b image: filter, selected cluster search and the merge.
    virtual int GetMaxSendCount(int a, int b);

    CTimeTable* GetTimeTable() noexcept { return timeTable_.get(); }
    int AveragingLength() const noexcept { return length_; }
    int ClusterVariant() const noexcept { return clusterVariant_; }
    // The cluster search's result of the last run, as the extraction left it.
    const CBlemishPixel2& WorkList() const noexcept { return workList_; }

protected:
    // Column means of the image into the work image. The filter's code: 0, or its refusal.
    virtual int SpaltenMittelung();
    // Keeps the long column and double-column defects of the work list, widened; drops everything else.
    virtual int SpaltenExtraktion();
    virtual int ParameterInitUndCheck();
    virtual int ParameterExit();

    void milestone(int id, const char* name);
    BlemishClusterSuche3& selectedSearch() noexcept;

    int imageColumns_ = 0, imageRows_ = 0;
    CI2Matrix* image_ = nullptr;
    CBlemishPixel2* list_ = nullptr;
    dlx::Plane16 workImage_;
    CBlemishPixel2 workList_{10000};
    int clusterVariant_ = kClusterVariant4;
    std::unique_ptr<BlemishClusterSuche4> search4_;
    std::unique_ptr<BlemishClusterSuche5> search5_;
    std::unique_ptr<SchnelleFilterBMmitAbbruch> filter_;
    int length_ = 10;
    double bands_[4] = {0.02, 0.1, 0.02, 0.1}; // mark above, update above, mark below, update below
    std::unique_ptr<CTimeTable> timeTable_;
    AblaufUeberwachung* monitor_;
};
