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

    // The per-sample steps of the marking, for channel A (0) and B (1). The class itself runs them inline; a
    // subclass's walk calls these, so an override takes effect.
    // Marks the pixel at markPixel_ when d leaves the mark bands and counts the out-of-band run; returns the
    // damping factor f of the update (threshold / d for the first three out-of-band samples, else 1).
    virtual double UpdateMarkierung0(double d);
    virtual double UpdateMarkierung1(double d);
    // level' = (level + trend) a + value (1 - a); trend = (1 - a)(level' - level) + trend a. 1.
    virtual int UpdateZustand(double value, double& level, double& trend, double a);
    // Thresholds of the channel: band factor x level above the level floor, else the constants. 1.
    virtual int UpdateSchwellen0(double level);
    virtual int UpdateSchwellen1(double level);
    bool ownTrendSteps() const noexcept;
    bool ownDirectionTests() const noexcept override;

    double trend_[2] = {0, 0};
    int outOfBand_[2] = {0, 0};
    double constantThresholds_[4] = {10, 40, 10, 40};
    double levelFloor_ = 100.0;
    uint8_t* markPixel_ = nullptr; // the mark of the sample being judged; null in the histogram walk

private:
    template <int Dir> int initTrend(const uint16_t* origin);
    template <int Dir, bool Histogram> void walk(const uint16_t* origin, uint8_t* marks);
    template <int Dir, bool Histogram> void walkSteps(const uint16_t* origin, uint8_t* marks);
    double markStep(int channel, double d);
    void thresholdStep(int channel, double level);
};
