/*
 * Marks pixels that stray from a running row mean, or takes the marks from a given image, and
 * turns them into defect lists. Suchen and Erzeugen share one sequence: ParameterInitUndCheck
 * empties the list and obtains the marks, a first pass fills them, clusteringPass grows and closes
 * regions through staged_, and ParameterExit frees the marks even when a step throws. Within a row
 * the order is fixed: InitPointer, a mean start, then the walk that goes on from walkPos_ with the
 * state left in mean_ and thresholds_. SwlHistgramm uses the forward start alone and needs neither
 * marks nor a list.
 */
#include "dravolinex/defects/BlemishClusterSuche3.h"

#include "dravolinex/defects/BlemishClusterSucheKernels.h"
#include "dravolinex/defects/BlemishMatrixTools.h"
#include "dravolinex/defects/DefectParameterIndex.h"
#include "dravolinex/foundation/Errors.h"

#include <climits>

using namespace dlx::defects::cluster;

namespace {

Bands bandsOf(const BlemishClusterSuche3::BandFactors& b) {
    return Bands{{b.markAbove, b.updateAbove, b.markBelow, b.updateBelow}};
}

// An interval below 1 counts as 1, which rules out a division by zero; a quotient too large for
// int is clamped to INT_MAX.
int unitsOf(long long n, int interval) {
    const long long q = n / (interval < 1 ? 1 : interval);
    return q > INT_MAX ? INT_MAX : static_cast<int>(q);
}

} // namespace

BlemishClusterSuche3::BlemishClusterSuche3(AblaufUeberwachung* m)
    : monitor(m), matches_(kRegionCapacity), regions_(kRegionCapacity), timeTable_(std::make_unique<CTimeTable>()) {}

BlemishClusterSuche3::~BlemishClusterSuche3() = default;

// An image without data or with an empty side gets zero rows and columns, so the passes have
// nothing to walk, yet the list is still emptied and given the image's own size.
int BlemishClusterSuche3::ParameterInitUndCheck() {
    const bool usable = image_->data && image_->rows > 0 && image_->columns > 0;
    rows_ = usable ? image_->rows : 0;
    columns_ = usable ? image_->columns : 0;
    firstRow_ = firstColumn_ = 0;
    processedRows_ = rows_;
    processedColumns_ = columns_;
    rowOffset_ = columnOffset_ = 0;
    markStride_ = columns_;
    // Set anew in each run: a value written into the public field beforehand does not survive this
    // step.
    correlationLength = 8;
    regionCount_ = 0;
    list_->Reset();
    list_->Zeilenanzahl = image_->rows;
    list_->Spaltenanzahl = image_->columns;
    marks_ = dlx::Plane8::Zeroed(rows_, columns_);
    return 1;
}

// Touches neither list_ nor marks_, since a histogram run has no list. The bins and counts are set
// even if no row can be walked afterwards.
int BlemishClusterSuche3::ParameterInitUndCheckSwlHist() {
    const bool usable = image_->data && image_->rows > 0 && image_->columns > 0;
    rows_ = usable ? image_->rows : 0;
    columns_ = usable ? image_->columns : 0;
    firstRow_ = firstColumn_ = 0;
    processedRows_ = rows_;
    processedColumns_ = columns_;
    for (int i = 0; i < histogramLength_; ++i) {
        histogramBins_[i] = i;
        histogramCounts_[i] = 0;
    }
    return 1;
}

int BlemishClusterSuche3::ParameterExit() {
    marks_.Release();
    // Points into the marks just released, so it must not outlive them.
    rowMarks_ = nullptr;
    return 1;
}

int BlemishClusterSuche3::InitPointer(int r) {
    rowPixels_ = image_->data + (ptrdiff_t)(firstRow_ + r) * image_->columns + firstColumn_;
    // The pixel row is found with the image's column count, the mark row with the stride and
    // offsets of the marks; the two need not agree.
    rowMarks_ = marks_ ? markRow(firstRow_ + r) + firstColumn_ : nullptr;
    walkPos_ = 0;
    return 1;
}

namespace {

// The kernels work on local channels, while the start and the walk are separate virtual calls.
// load and store carry the two means and their thresholds between them through the members.
void load(const double mean[2], const double t[2][4], MeanChannel ch[2]) {
    for (int i = 0; i < 2; ++i) {
        ch[i].mean = mean[i];
        for (int k = 0; k < 4; ++k)
            ch[i].t[k] = t[i][k];
    }
}

void store(const MeanChannel ch[2], double mean[2], double t[2][4]) {
    for (int i = 0; i < 2; ++i) {
        mean[i] = ch[i].mean;
        for (int k = 0; k < 4; ++k)
            t[i][k] = ch[i].t[k];
    }
}

} // namespace

int BlemishClusterSuche3::InitMittelwerte() {
    MeanChannel ch[2];
    const int n = initMeans<1>(rowPixels_, processedColumns_, ch, bandsOf(bands));
    store(ch, mean_, thresholds_);
    // The start may take more than one window, so the walk has to continue from the returned
    // length and not from a fixed column.
    walkPos_ = n;
    return n;
}

// Positions count from the last pixel of the row here: with 100 columns and a start of 10, the
// walk goes on at column offset 89.
int BlemishClusterSuche3::InitMittelwerteInvers() {
    MeanChannel ch[2];
    const int n = initMeans<-1>(rowPixels_ + processedColumns_ - 1, processedColumns_, ch, bandsOf(bands));
    store(ch, mean_, thresholds_);
    walkPos_ = n;
    return n;
}

int BlemishClusterSuche3::BlemishMarkierung() {
    MeanChannel ch[2];
    load(mean_, thresholds_, ch);
    markMeans<1>(rowPixels_, rowMarks_, walkPos_, processedColumns_, ch, weight, bandsOf(bands));
    store(ch, mean_, thresholds_);
    walkPos_ = processedColumns_;
    return 1;
}

int BlemishClusterSuche3::BlemishMarkierungInvers() {
    MeanChannel ch[2];
    load(mean_, thresholds_, ch);
    const int last = processedColumns_ - 1;
    markMeans<-1>(rowPixels_ + last, rowMarks_ + last, walkPos_, processedColumns_, ch, weight, bandsOf(bands));
    store(ch, mean_, thresholds_);
    walkPos_ = processedColumns_;
    return 1;
}

int BlemishClusterSuche3::BlemishSwlHistogramm() {
    MeanChannel ch[2];
    load(mean_, thresholds_, ch);
    const Bands b = bandsOf(bands);
    const double w = weight, w1 = 1.0 - weight;
    const int n = processedColumns_;
    for (int k = walkPos_; k < n; ++k) {
        // The two channels alternate with the distance from the walk start, so each pixel is
        // compared with the mean of its own parity.
        MeanChannel& c = ch[(k - walkPos_) & 1];
        const double v = rowPixels_[k];
        const double d = v - c.mean;
        ++histogramCounts_[histogramBin(d, c.mean, histogramLength_)];
        // Every pixel is counted, but only one inside the update band moves the mean, so a strong
        // outlier cannot drag it along. With mean 1000, weight 0.8 and update factors 0.4, a pixel
        // of 1300 gives 0.8 x 1000 + 0.2 x 1300 = 1060, while one of 1500 leaves 1000. The
        // thresholds depend on the mean and are renewed with it.
        if (d < c.t[1] && d > -c.t[3]) {
            c.mean = w * c.mean + w1 * v;
            setThresholds(c, b);
        }
    }
    store(ch, mean_, thresholds_);
    walkPos_ = n;
    return 1;
}

void BlemishClusterSuche3::markingPass(bool checkLengths, bool report) {
    dlx::SetPixelsPerUnit(monitor, markingInterval);
    const int window = InitWindow();
    // Each direction needs a full window, so with a window of 10 a row of 19 columns stops here
    // and one of 20 goes on.
    if (processedRows_ > 0 && processedColumns_ < 2 * window) {
        // The two starts alone need more than the row (and a shorter row than one window cannot be read).
        if (checkLengths)
            throw dlx::kErrNoisyRow;
        // Without the length check the rows stay unmarked, but their progress is still reported.
        for (int r = 0; r < processedRows_; ++r)
            if (report)
                dlx::ReportPixels(monitor, columns_);
        return;
    }
    for (int r = 0; r < processedRows_; ++r) {
        InitPointer(r);
        const int forward = InitMittelwerte();
        // Has to finish before the backward start, which overwrites the means, thresholds and walk
        // position.
        BlemishMarkierung();
        walkPos_ = 0;
        const int backward = InitMittelwerteInvers();
        // Restarts can lengthen a start beyond its window: 60 forward and 50 backward do not fit
        // 100 columns. The forward marks of the row are already written by then, but the throw
        // ends the run and the marks are freed.
        if (checkLengths && (long long)forward + backward > processedColumns_)
            throw dlx::kErrNoisyRow;
        BlemishMarkierungInvers();
        if (report)
            dlx::ReportPixels(monitor, columns_);
    }
}

// The loop bounds were taken from this same mark image by ParameterInitUndCheck, so source and
// marks have equal size. Values are reduced to 0 or 1.
void BlemishClusterSuche3::copyMarks(const CI2Matrix* markImage, bool report) {
    dlx::SetPixelsPerUnit(monitor, markingInterval);
    for (int r = 0; r < rows_; ++r) {
        const uint16_t* in = markImage->row(r);
        uint8_t* out = markRow(r);
        for (int c = 0; c < columns_; ++c)
            out[c] = in[c] != 0;
        if (report)
            dlx::ReportPixels(monitor, columns_);
    }
}

int BlemishClusterSuche3::BlemishBereichsvergleich(const CBereich* g, int r, int c, int L) const noexcept {
    return regionTest(*g, r, c, L, marks_->data, markStride_);
}

// Rows have to come in ascending order, because each mark is tested against the regions that
// earlier rows and earlier marks of this row left open. Regions are kept in image coordinates,
// hence y instead of r.
int BlemishClusterSuche3::BlemishClusterung(int r) {
    const int L = correlationLength;
    const uint8_t* m = marks_->data;
    const ptrdiff_t stride = markStride_;
    const int y = firstRow_ + r;
    const uint8_t* row = m + y * stride;
    const int end = firstColumn_ + processedColumns_;
    for (int c = nextNonZero(row, firstColumn_, end); c < end; c = nextNonZero(row, c + 1, end))
        growRegions(regions_.data(), regionCount_, matches_.data(), y, c,
                    [&](const CBereich& g) { return regionTest(g, y, c, L, m, stride) != 0; });
    return 1;
}

int BlemishClusterSuche3::ClusterungBereichReinigung(int i) {
    return removeRegion(regions_.data(), regionCount_, i);
}

// The region is stored before it is removed, because removal reuses its slot.
void BlemishClusterSuche3::closeRegion(int i) {
    staged_.AddClusterDefekt(&regions_[static_cast<size_t>(i)], marks_->data, static_cast<int>(markStride_));
    ClusterungBereichReinigung(i);
}

int BlemishClusterSuche3::ClusterungBereichAussortierung(int r) {
    // The limit is seen from the next row: with firstRow_ 0, r = 20 and length 8 it is 13, so a
    // region ending in row 12 closes and one ending in row 13 can still be reached from row 21.
    const long long limit = (long long)firstRow_ + r + 1 - correlationLength;
    for (int i = 0; i < regionCount_;)
        if (regions_[static_cast<size_t>(i)].lastRow < limit)
            closeRegion(i); // the last region moved into slot i: examine it again
        else
            ++i;
    return 1;
}

// The sorting-out of the whole cluster list after each row only ever takes out clusters closed in that row (the
// older ones are not degenerate), and its deletions move records only among those; running it on the row's new
// clusters alone and appending what stays gives the same lists in the same order.
void BlemishClusterSuche3::sortOutStaged() {
    if (staged_.count() == 0)
        return;
    uint8_t* m = marks_->data;
    const int stride = static_cast<int>(markStride_);
    // Each call works on what the calls before it left in staged_, so their order can decide which
    // list receives a cluster. Only the remainder is copied to the cluster list.
    ClusterAussortierung(&staged_, list_->PunktDefektListe.get(), m, stride);
    ClusterAussortierung(&staged_, list_->SpaltenDefektListe.get(), m, stride);
    ClusterAussortierung(&staged_, list_->ZeilenDefektListe.get(), m, stride);
    ClusterAussortierung(&staged_, list_->DoppelSpaltenDefektListe.get(), m, stride);
    for (int i = 0; i < staged_.count(); ++i)
        list_->ClusterDefektListe->AppendCopy(staged_[i]);
    staged_.Reset();
}

void BlemishClusterSuche3::setListCounts() {
    list_->AnzPunktDefekte = list_->PunktDefektListe->count();
    list_->AnzSpaltenDefekte = list_->SpaltenDefektListe->count();
    list_->AnzZeilenDefekte = list_->ZeilenDefektListe->count();
    list_->AnzClusterDefekte = list_->ClusterDefektListe->count();
    list_->AnzDoppelSpaltenDefekte = list_->DoppelSpaltenDefektListe->count();
}

void BlemishClusterSuche3::clusteringPass(bool report) {
    dlx::SetPixelsPerUnit(monitor, clusterInterval);
    staged_.Reset();
    for (int r = 0; r < processedRows_; ++r) {
        BlemishClusterung(r);
        ClusterungBereichAussortierung(r);
        sortOutStaged();
        if (report)
            dlx::ReportPixels(monitor, columns_);
    }
    // Regions near the lower edge never fall L rows behind the scan; without this step they would
    // be lost. The list counts are taken only after these last clusters are sorted out.
    for (int i = 0; i < regionCount_; ++i)
        staged_.AddClusterDefekt(&regions_[static_cast<size_t>(i)], marks_->data, static_cast<int>(markStride_));
    regionCount_ = 0;
    sortOutStaged();
    setListCounts();
}

int BlemishClusterSuche3::Suchen(CI2Matrix* image, CBlemishPixel2* list) {
    if (!image || !list)
        return -1;
    image_ = image;
    list_ = list;
    ParameterInitUndCheck();
    try {
        markingPass(true, true);
        clusteringPass(true);
    } catch (...) {
        // Clusters closed but not yet sorted out belong to the aborted run and must not appear in
        // the next one.
        staged_.Reset();
        ParameterExit();
        throw;
    }
    ParameterExit();
    return 1;
}

int BlemishClusterSuche3::Erzeugen(CI2Matrix* markImage, CBlemishPixel2* list) {
    if (!markImage || !list)
        return -1;
    // The mark image stands in as the searched image, so its size becomes that of the list and the
    // marks. No running mean is formed, so a narrow row is no error here.
    image_ = markImage;
    list_ = list;
    ParameterInitUndCheck();
    try {
        copyMarks(markImage, false);
        clusteringPass(false);
    } catch (...) {
        staged_.Reset();
        ParameterExit();
        throw;
    }
    ParameterExit();
    return 1;
}

int BlemishClusterSuche3::SwlHistgramm(CI2Matrix* image, int n, int* bins, int* counts) {
    if (!image || n < 1 || !bins || !counts)
        return -1;
    image_ = image;
    histogramLength_ = n;
    histogramBins_ = bins;
    histogramCounts_ = counts;
    ParameterInitUndCheckSwlHist();
    // One window is enough, as only the forward walk runs. A narrower image returns with the bins
    // numbered and all counts zero.
    if (processedColumns_ < InitWindow())
        return 1; // no window fits a row
    for (int r = 0; r < processedRows_; ++r) {
        rowPixels_ = image_->data + (ptrdiff_t)r * image_->columns;
        rowMarks_ = nullptr;
        walkPos_ = 0;
        InitMittelwerte();
        BlemishSwlHistogramm();
    }
    return 1;
}

int BlemishClusterSuche3::SetClusterKrlLen() {
    directionLengths = {correlationLength, correlationLength, correlationLength, correlationLength};
    return 1;
}

int BlemishClusterSuche3::SetSpaltenKrlLen() {
    directionLengths = {1, correlationLength, 1, 1};
    return SetClusterKrlLen();
}

// A null array leaves the factors as they are. The values are percentages: 10 becomes a factor of
// 0.1.
int BlemishClusterSuche3::SetParameter(int*, double* d) {
    if (!d)
        return 1;
    bands.markAbove = d[dlx::defects::kSearchClusterBandFirst] / 100;
    bands.updateAbove = d[dlx::defects::kSearchClusterBandFirst + 1] / 100;
    bands.markBelow = d[dlx::defects::kSearchClusterBandFirst + 2] / 100;
    bands.updateBelow = d[dlx::defects::kSearchClusterBandFirst + 3] / 100;
    return 1;
}

int BlemishClusterSuche3::GetParameter(int*, double* d) {
    if (!d)
        return 1;
    d[dlx::defects::kSearchClusterBandFirst] = bands.markAbove * 100;
    d[dlx::defects::kSearchClusterBandFirst + 1] = bands.updateAbove * 100;
    d[dlx::defects::kSearchClusterBandFirst + 2] = bands.markBelow * 100;
    d[dlx::defects::kSearchClusterBandFirst + 3] = bands.updateBelow * 100;
    return 1;
}

// Doubled for the marking and the clustering pass: 2000 x 3000 pixels at an interval of 10000 give
// 600 units, so 1200. The product is formed in long long, as it can exceed int.
int BlemishClusterSuche3::GetMaxSendCount(int a, int b) {
    const long long u = unitsOf((long long)a * b, markingInterval);
    return u * 2 > INT_MAX ? INT_MAX : static_cast<int>(u * 2);
}
