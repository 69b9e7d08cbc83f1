/*
 * Searches a frame for cluster defects in two passes: all rows are marked forward and backward
 * first, then the marks are grown row by row into regions. A region that has fallen far enough
 * behind the scan goes into staged_, is sorted out against the point, column and row runs of the
 * list, and only what stays is appended to the cluster list. The marks and the open regions are
 * members shared by these steps, so Suchen sets them up before it calls the helpers.
 */
#include "dravolinex/defects/BlemishClusterSuche1.h"

#include "dravolinex/defects/BlemishClusterSucheKernels.h"
#include "dravolinex/defects/BlemishMatrixTools.h"

using namespace dlx::defects::cluster;

BlemishClusterSuche1::BlemishClusterSuche1() : matches_(kRegionCapacity), regions_(kRegionCapacity) {}

BlemishClusterSuche1::~BlemishClusterSuche1() = default;

// The values are read by a temporary BlemishClusterSuche3, so both searches use the same positions
// and percent scale. With null doubles the temporary keeps its default factors, and these are what
// bands then receives.
int BlemishClusterSuche1::SetParameter(int* ints, double* doubles) {
    BlemishClusterSuche3 s(nullptr);
    s.SetParameter(ints, doubles);
    bands = s.bands;
    return 1;
}

int BlemishClusterSuche1::GetParameter(int* ints, double* doubles) {
    BlemishClusterSuche3 s(nullptr);
    s.bands = bands;
    return s.GetParameter(ints, doubles);
}

void BlemishClusterSuche1::markRow(int r) {
    const Bands b{{bands.markAbove, bands.updateAbove, bands.markBelow, bands.updateBelow}};
    const int n = processedColumns_;
    const uint16_t* px = image_->row(firstRow_ + r) + firstColumn_;
    uint8_t* mk = marks_->row(firstRow_ + r) + firstColumn_;
    MeanChannel ch[2];
    // The start only forms the means and gets no mark pointer; the pixels it uses are reached by
    // the walk from the other end.
    const int forward = initMeans<1>(px, n, ch, b);
    markMeans<1>(px, mk, forward, n, ch, weight, b);
    const int backward = initMeans<-1>(px + n - 1, n, ch, b);
    markMeans<-1>(px + n - 1, mk + n - 1, backward, n, ch, weight, b);
}

void BlemishClusterSuche1::clusterRow(int r) {
    const uint8_t* m = marks_->data;
    const ptrdiff_t stride = columns_;
    const int y = firstRow_ + r, end = firstColumn_ + processedColumns_;
    const uint8_t* row = m + y * stride;
    for (int c = nextNonZero(row, firstColumn_, end); c < end; c = nextNonZero(row, c + 1, end))
        growRegions(regions_.data(), regionCount_, matches_.data(), y, c,
                    [&](const CBereich& g) { return regionTest(g, y, c, kCorrelationLength, m, stride) != 0; });
}

void BlemishClusterSuche1::closeRegions(long long limit) {
    // Removal puts another region into slot i, so i advances only when the region stays.
    for (int i = 0; i < regionCount_;)
        if (regions_[static_cast<size_t>(i)].lastRow < limit) {
            staged_.AddClusterDefekt(&regions_[static_cast<size_t>(i)], marks_->data, columns_);
            removeRegion(regions_.data(), regionCount_, i);
        } else {
            ++i;
        }
}

void BlemishClusterSuche1::sortOutStaged() {
    if (staged_.count() == 0)
        return;
    ClusterAussortierung(&staged_, list_->PunktDefektListe.get(), marks_->data, columns_);
    ClusterAussortierung(&staged_, list_->SpaltenDefektListe.get(), marks_->data, columns_);
    ClusterAussortierung(&staged_, list_->ZeilenDefektListe.get(), marks_->data, columns_);
    for (int i = 0; i < staged_.count(); ++i)
        list_->ClusterDefektListe->AppendCopy(staged_[i]);
    staged_.Reset();
}

int BlemishClusterSuche1::Suchen(CI2Matrix* image, CBlemishPixel1* list) {
    if (!image || !list)
        return -1;
    image_ = image;
    list_ = list;
    const bool usable = image->data && image->rows > 0 && image->columns > 0;
    rows_ = usable ? image->rows : 0;
    columns_ = usable ? image->columns : 0;
    // The margin is taken off both sides: 16 columns leave 10, the narrowest row that is still
    // marked.
    firstRow_ = firstColumn_ = kMargin;
    processedRows_ = std::max(rows_ - 2 * kMargin, 0);
    processedColumns_ = std::max(columns_ - 2 * kMargin, 0);
    regionCount_ = 0;
    list->ClusterDefektListe->Reset();
    list->AnzClusterDefekte = 0;
    list->Zeilenanzahl = image->rows;
    list->Spaltenanzahl = image->columns;
    marks_ = dlx::Plane8::Zeroed(rows_, columns_);
    try {
        if (processedColumns_ >= 10)
            for (int r = 0; r < processedRows_; ++r)
                markRow(r);
        // At r = 10 the image row is 13 and the limit 5: a region ending in row 4 closes, one
        // ending in row 5 stays open.
        for (int r = 0; r < processedRows_; ++r) {
            clusterRow(r);
            // The row is counted from the mark position after the row, so a region closes one row later.
            closeRegions((long long)firstRow_ + r - kCorrelationLength);
            sortOutStaged();
        }
        // No further row can extend the regions still open, so they are stored without regard to
        // the limit.
        for (int i = 0; i < regionCount_; ++i)
            staged_.AddClusterDefekt(&regions_[static_cast<size_t>(i)], marks_->data, columns_);
        regionCount_ = 0;
        sortOutStaged();
    } catch (...) {
        staged_.Reset();
        marks_.Release();
        throw;
    }
    // Counted at the end, because sorting out clusters can lengthen these lists.
    list->AnzPunktDefekte = list->PunktDefektListe->count();
    list->AnzSpaltenDefekte = list->SpaltenDefektListe->count();
    list->AnzZeilenDefekte = list->ZeilenDefektListe->count();
    list->AnzClusterDefekte = list->ClusterDefektListe->count();
    marks_.Release();
    return 1;
}
