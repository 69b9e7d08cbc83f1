#pragma once

#include "dravolinex/defects/BlemishClusterSuche4.h"

// BlemishClusterSuche4 with a level-and-trend estimate in place of the running mean: the level follows brightness
// gradients along the row, out-of-band samples enter damped for three steps, and below a level of 100 the
// thresholds are the constants band factor x 100.
class DLX_API BlemishClusterSuche5 : public BlemishClusterSuche4 {
public:
    explicit BlemishClusterSuche5(AblaufUeberwachung* monitor);

protected:
    int ParameterInitUndCheck() override;
    int InitMittelwerte() override;
    int InitMittelwerteInvers() override;
    int BlemishMarkierung() override;
    int BlemishMarkierungInvers() override;
    int BlemishSwlHistogramm() override;
    int InitWindow() const override { return 20; }

    double trend_[2] = {0, 0};
    int outOfBand_[2] = {0, 0};
    double constantThresholds_[4] = {10, 40, 10, 40};
    double levelFloor_ = 100.0;

private:
    template <int Dir> int initTrend(const uint16_t* origin);
    template <int Dir, bool Histogram> void walk(const uint16_t* origin, uint8_t* marks);
};
