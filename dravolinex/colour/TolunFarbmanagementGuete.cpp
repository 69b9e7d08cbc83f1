// Calibration quality reports: comparison charts of the current chart data painted into the caller's planes,
// with the Lab difference per patch.
#include "dravolinex/colour/ChartSampling.h"
#include "dravolinex/colour/ColourModelTable.h"
#include "dravolinex/colour/RGBErweiterungVektor.h"
#include "dravolinex/colour/TolunFarbmanagementInterface1.h"
#include "dravolinex/colour/WhiteAndLabError.h"
#include "dravolinex/colour/XYZRGBVergleich000.h"
#include "dravolinex/foundation/LinearAlgebra.h"

#include <algorithm>
#include <new>

namespace {

// Runs a report; a thrown int is its result, a failed allocation 2.
template <typename F> int Guarded(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return 2;
    } catch (int e) {
        return e;
    }
}

// Rows of a chart of n patches: at least one, and no more than there are patches (else no column).
bool RowsFit(int rows, int n) {
    return rows >= 1 && rows <= n;
}

// a / b per component; a component of b that is no positive finite number gives factor 1, not infinity.
CIE_XYZ Ratio(const CIE_XYZ& a, const CIE_XYZ& b) {
    auto q = [](double x, double y) { return y > 0.0 && y < 1e308 ? x / y : 1.0; };
    return CIE_XYZ(q(a.X, b.X), q(a.Y, b.Y), q(a.Z, b.Z));
}

struct Painter {
    XYZRGBVergleich000 v;
    Painter(int rows, int columns, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) : v(rows, columns) { v.Init(r, g, b); }
};

} // namespace

namespace dlx {

void WhiteCorrection(Sensor_RGBVektor* in, const CIE_XYZ& f, bool byHue, Sensor_RGBVektor* out) {
    Sensor_RGBVektor corrected(in->count);
    for (int i = 0; i < in->count; ++i) {
        const FarbTripel& e = *in->GetElement(i);
        double R = e[0], G = e[1], B = e[2];
        const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
        if (mx > 0.0) {
            if (!byHue) {
                const double t = (mx - mn) / mx;
                R *= t * f.X + (1 - t);
                G *= t * f.Y + (1 - t);
                B *= t * f.Z + (1 - t);
            } else {
                const double u = (B - mn) / mx, v = (R - mn) / mx;
                if (u > v) {
                    const double w = u - v;
                    R *= w * f.X + (1 - w);
                } else {
                    const double w = v - u;
                    B *= (1 - w) + w * f.Z;
                }
            }
        }
        corrected.AddRGB(R, G, B);
    }
    *out = std::move(corrected);
}

} // namespace dlx

namespace {

// Patch rows and columns of the charts by chart type; 0 rows for a type without a chart.
void ChartSize(int type, int& rows, int& columns) {
    switch (type) {
    case 1:
        rows = 12, columns = 20;
        break;
    case 2:
        rows = 10, columns = 14;
        break;
    case 3:
        rows = 4, columns = 6;
        break;
    case 4:
    case 5:
        rows = 5, columns = 10;
        break;
    case 6:
        rows = 10, columns = 10;
        break;
    default:
        rows = columns = 0;
    }
}

} // namespace

// The white-normalised chart RGB and the chart XYZ adapted from `white` to the calibration white.
struct TolunFarbmanagementInterface1::ReportData {
    Sensor_RGBVektor rgb{0};
    CIE_XYZVektor reference{0};
};

int TolunFarbmanagementInterface1::PrepareReport(const CIE_XYZ& white, ReportData& d) {
    State& s = *state_;
    CCWeissAbgleichNorm(&s.chartRGB, s.whiteIndex, &d.rgb);
    CIE_XYZ f = Ratio(s.calibrationWhite, white);
    CCWeissAbgleich(&s.chartXYZ, &f, &d.reference);
    return 0;
}

// Monitor balance times the reference against monitor balance times transformation times the terms.
int TolunFarbmanagementInterface1::KalibrierungsGuete(int model, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
    if (!dlx::ModelInRange(model))
        return -1;
    return Guarded([&] {
        state_->model = model;
        ReportData d;
        PrepareReport(state_->adaptedChartWhite, d);
        RGBErweiterungVektor t(0);
        modelObject_->InitRGBErweiterungsVektor(&d.rgb, &t);
        int rows = 0, columns = 0;
        ChartSize(state_->chartType, rows, columns);
        if (rows == 0)
            return 0;
        Painter p(rows, columns, r, g, b);
        p.v.FarbvergleichsTafel(&d.reference, &t, &state_->transformation, &state_->monitorBalance);
        return 0;
    });
}

int TolunFarbmanagementInterface1::KalibrierungsGuete(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
    if (!dlx::ModelInRange(model) || !RowsFit(rows, state_->chartRGB.count))
        return -1;
    return Guarded([&] {
        state_->model = model;
        ReportData d;
        PrepareReport(state_->adaptedChartWhite, d);
        RGBErweiterungVektor t(0);
        modelObject_->InitRGBErweiterungsVektor(&d.rgb, &t);
        Painter p(rows, d.rgb.count / rows, r, g, b);
        p.v.FarbvergleichsTafel(&d.reference, &t, &state_->transformation, &state_->monitorBalance);
        return 0;
    });
}

// Through the interface's XYZk and sensor-to-monitor transforms and two made for the call (white balance and
// XYZk monitor matrices, plain R, G, B terms); the reference is adapted from the chart's white patch as stored.
int TolunFarbmanagementInterface1::KalibrierungsGuete(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                                                      CIE_LabVektor* lab) {
    if (!dlx::ModelInRange(model) || !RowsFit(rows, state_->chartRGB.count))
        return -1;
    return Guarded([&] {
        state_->model = model;
        CIE_XYZ white;
        CCGetWeiss(state_->whiteIndex, &state_->chartXYZ, &white);
        ReportData d;
        PrepareReport(white, d);
        TolunFarbtransformationsInterface1 balance, monitor;
        balance.Init(-1, &state_->whiteBalance);
        monitor.Init(-1, &state_->xyzkMonitor);
        Painter p(rows, d.rgb.count / rows, r, g, b);
        p.v.FarbvergleichsTafel(&d.reference, &d.rgb, transforms_[0].get(), transforms_[1].get(), &balance, &monitor,
                                state_->whiteIndex, lab);
        return 0;
    });
}

RGBErweiterung001* TolunFarbmanagementInterface1::ModelExpansion() {
    // The chart forms read the expansion's terms only; the object stays the model's.
    return const_cast<RGBErweiterung001*>(modelObject_->GetErweiterung());
}

int TolunFarbmanagementInterface1::KalibrierungsGueteXYZ(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                                                         CIE_LabVektor* lab) {
    if (!dlx::ModelInRange(model) || !RowsFit(rows, state_->chartRGB.count))
        return -1;
    return Guarded([&] {
        state_->model = model;
        ReportData d;
        PrepareReport(state_->adaptedChartWhite, d);
        State& s = *state_;
        Painter p(rows, d.rgb.count / rows, r, g, b);
        p.v.FarbvergleichsTafelXYZ(&d.reference, &d.rgb, ModelExpansion(), &s.xyzk, &s.xyzkMonitor, &s.whiteBalance,
                                   s.whiteIndex, lab);
        return 0;
    });
}

// A caller's RGB vector already in monitor RGB, normalised by its own white patch.
int TolunFarbmanagementInterface1::KalibrierungsGueteB(Sensor_RGBVektor* rgb, int rows, CI2Matrix* r, CI2Matrix* g,
                                                       CI2Matrix* b, CIE_LabVektor* lab) {
    const int n = state_->chartRGB.count;
    if (!RowsFit(rows, n))
        return -1;
    return Guarded([&] {
        State& s = *state_;
        ReportData d;
        PrepareReport(s.adaptedChartWhite, d);
        Sensor_RGBVektor normalised(0);
        CCWeissAbgleichNorm(rgb, s.whiteIndex, &normalised);
        Painter p(rows, n / rows, r, g, b);
        p.v.FarbvergleichsTafelB(&d.reference, &normalised, &s.xyzkMonitor, s.whiteIndex, lab);
        return 0;
    });
}

// The white-normalised RGB corrected towards the adapted chart white by its saturation (S1) or by the
// red-blue balance of each entry (S2), then the expansion chart.
int TolunFarbmanagementInterface1::SaturationReport(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                                                    CIE_LabVektor* lab, bool byHue) {
    if (!dlx::ModelInRange(model) || !RowsFit(rows, state_->chartRGB.count))
        return -1;
    return Guarded([&] {
        state_->model = model;
        State& s = *state_;
        ReportData d;
        PrepareReport(s.adaptedChartWhite, d);
        const CIE_XYZ f = Ratio(s.adaptedChartWhite, s.fittedWhite);
        Sensor_RGBVektor corrected(0);
        dlx::WhiteCorrection(&d.rgb, f, byHue, &corrected);
        const int columns = (byHue ? s.chartRGB.count : d.rgb.count) / rows;
        Painter p(rows, columns, r, g, b);
        p.v.FarbvergleichsTafel(&d.reference, &corrected, ModelExpansion(), &s.xyzk, &s.xyzkMonitor, &s.whiteBalance,
                                s.whiteIndex, lab);
        return 0;
    });
}

int TolunFarbmanagementInterface1::KalibrierungsGueteS1(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                                                        CIE_LabVektor* lab) {
    return SaturationReport(model, rows, r, g, b, lab, false);
}

int TolunFarbmanagementInterface1::KalibrierungsGueteS2(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                                                        CIE_LabVektor* lab) {
    return SaturationReport(model, rows, r, g, b, lab, true);
}

// One patch per light wavelength, one column per 100 nm: the XYZ product spectrum against the fitted colour of
// the RGB product spectrum.
int TolunFarbmanagementInterface1::KalibrierungsGueteSpektren(int model, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                                                              int norm) {
    if (!dlx::ModelInRange(model))
        return -1;
    const int first = lightSpectrumRange_[0], last = lightSpectrumRange_[1], step = lightSpectrumRange_[2];
    if (step < 1 || step > 100)
        return -1;
    const int rows = 100 / step;
    const long long columns = (static_cast<long long>(last) - first) / (static_cast<long long>(step) * rows);
    if (columns < 1 || columns > 100000)
        return -1;
    return Guarded([&] {
        state_->model = model;
        Sensor_RGBVektor rgb(0);
        CIE_XYZVektor xyz(0);
        RGBSpektrumMalLichtSpektrum(&rgb);
        XYZSpektrumMalLichtSpektrum(&xyz);
        if (norm == 1)
            RGBVektorNormierung1(&rgb);
        else
            RGBVektorNormierung2(&rgb);
        RGBErweiterungVektor t(0);
        modelObject_->InitRGBErweiterungsVektor(&rgb, &t);
        Painter p(rows, static_cast<int>(columns), r, g, b);
        p.v.FarbvergleichsTafel(&xyz, &t, &state_->transformation, &state_->monitorBalance);
        return 0;
    });
}

int TolunFarbmanagementInterface1::ShowXYZFarbtafel(int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
    const int n = state_->chartXYZ.count;
    if (!RowsFit(rows, n))
        return -1;
    return Guarded([&] {
        Painter p(rows, n / rows, r, g, b);
        p.v.FarbvergleichsTafel(&state_->chartXYZ);
        return 0;
    });
}

int TolunFarbmanagementInterface1::ShowRGBFarbtafel(int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
    const int n = state_->chartRGB.count;
    if (!RowsFit(rows, n))
        return -1;
    return Guarded([&] {
        Painter p(rows, n / rows, r, g, b);
        p.v.FarbvergleichsTafel(&state_->chartRGB);
        return 0;
    });
}

// Judges planes already in monitor RGB that show the chart: the searched patch means, scaled so that the white
// patch's green matches the reference's, against the chart XYZ. -1 when the search finds no full column of
// patches or the white patch's green mean is 0.
int TolunFarbmanagementInterface1::FarbGuete(CI2Matrix* sr, CI2Matrix* sg, CI2Matrix* sb, CI2Matrix* r, CI2Matrix* g,
                                             CI2Matrix* b, CIE_LabVektor* lab) {
    return Guarded([&] {
        State& s = *state_;
        ColorTableSearch_Prm prm = s.searchTable;
        Sensor_RGBVektor means(0), spreads(0);
        ColorTableSearch(&prm, sr, sg, sb, &means, &spreads);
        const int rows = s.searchTable.patchesPerLine;
        if (!RowsFit(rows, means.count))
            return -1;
        DMatrix mi(3, 3);
        DMatrix monitor(s.xyzkMonitor);
        if (monitor.rows == 3 && monitor.columns == 3)
            MInvers(&monitor, &mi, 0.0001, 1000);
        CIE_XYZ c;
        CCGetWeiss(s.whiteIndex, &s.chartXYZ, &c);
        Sensor_RGB m;
        CCGetWeiss(s.whiteIndex, &means, &m);
        if (!(m.G != 0.0))
            return -1;
        const DMatrix& mb = s.monitorBalance;
        const double balancedG =
            mb.rows == 3 && mb.columns == 3 ? mb.data[3] * c.X + mb.data[4] * c.Y + mb.data[5] * c.Z : 0.0;
        const double k = balancedG / m.G;
        for (int i = 0; i < means.count; ++i)
            for (int ch = 0; ch < 3; ++ch)
                (*means.GetElement(i))[ch] *= k;
        RGBErweiterung002 plain;
        Painter p(rows, means.count / rows, r, g, b);
        p.v.FarbvergleichsTafel(&s.chartXYZ, &means, &plain, &mi, &s.xyzkMonitor, &s.whiteBalance, s.whiteIndex, lab);
        return 0;
    });
}
