#pragma once

#include "dravolinex/defects/BlemishClusterSuche3.h"

// The older form of the running-mean cluster search for a CBlemishPixel1: it leaves a three-pixel image margin
// unsearched, appends to the list's point, column and row runs (only the clusters are emptied), reports no
// progress and knows no double columns. Rows whose searched part is narrower than the 10-pixel start window are
// not marked. One caller at a time; throws 2 when the mark matrix cannot be obtained.
class DLX_API BlemishClusterSuche1 {
public:
    using BandFactors = BlemishClusterSuche3::BandFactors;
    static constexpr int kMargin = 3;
    static constexpr int kCorrelationLength = 8;

    BlemishClusterSuche1();
    virtual ~BlemishClusterSuche1();
    BlemishClusterSuche1(const BlemishClusterSuche1&) = delete;
    BlemishClusterSuche1& operator=(const BlemishClusterSuche1&) = delete;

    // 1.
    virtual int Suchen(CI2Matrix* image, CBlemishPixel1* list);
    // As BlemishClusterSuche3.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    BandFactors bands;
    double weight = 0.8;

protected:
    void markRow(int r);
    void clusterRow(int r);
    void closeRegions(long long limit);
    void sortOutStaged();

    CBlemishPixel1* list_ = nullptr;
    CI2Matrix* image_ = nullptr;
    int rows_ = 0, columns_ = 0;
    int firstRow_ = 0, firstColumn_ = 0, processedRows_ = 0, processedColumns_ = 0;
    dlx::Plane8 marks_;
    int regionCount_ = 0;
    std::vector<int> matches_;
    std::vector<CBereich> regions_;
    ClusterDefektVektor staged_{0};
};
