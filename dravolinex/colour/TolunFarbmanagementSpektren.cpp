// Spectra, colour temperature and the chart vectors computed from spectra.
#include "dravolinex/colour/ColourModelTable.h"
#include "dravolinex/colour/ColourTemperature.h"
#include "dravolinex/colour/SpektrenKalibrierung001.h"
#include "dravolinex/colour/TolunFarbmanagementInterface1.h"
#include "dravolinex/foundation/ColourVectorFunctions.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/foundation/LinearAlgebra.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Entries a range first .. last in steps of step needs: at least one, so that the first and the last entry
// exist for every lookup. 0 for a step below 1 (no range).
long long RangeEntries(int first, int last, int step) {
    if (step < 1)
        return 0;
    const long long n = (static_cast<long long>(last) - first) / step + 1;
    return std::max(1LL, n);
}

bool RangeFits(int first, int last, int step, long long length) {
    const long long need = RangeEntries(first, last, step);
    return need >= 1 && length >= need;
}

int Wavelength(const int range[3], int k) {
    const long long l = static_cast<long long>(range[0]) + static_cast<long long>(k) * range[2];
    return static_cast<int>(std::clamp<long long>(l, INT_MIN, INT_MAX));
}

// The lookup of a value at a wavelength: below the range the first entry, from its last wavelength on the last
// entry, else the linear interpolation between the two neighbouring samples. get(i) reads entry i.
template <typename Get> void ValueAt(const int range[3], int length, int wavelength, Get&& get) {
    const int first = range[0], last = range[1], step = std::max(1, range[2]);
    if (length < 1)
        return;
    if (wavelength < first) {
        get(0, 0, 0.0);
        return;
    }
    if (wavelength >= last) {
        get(length - 1, length - 1, 0.0);
        return;
    }
    const long long d = static_cast<long long>(wavelength) - first;
    const long long i = d / step;
    const double f = static_cast<double>(d - i * step) / step;
    // A range whose last wavelength is no sample end holds no entry after its last sample.
    const int i0 = static_cast<int>(std::min<long long>(i, length - 1));
    const int i1 = static_cast<int>(std::min<long long>(i + 1, length - 1));
    get(i0, i1, f);
}

void TripelAt(const FarbTripelVektor& v, const int range[3], int wavelength, double out[3]) {
    out[0] = out[1] = out[2] = 0.0;
    ValueAt(range, v.count, wavelength, [&](int i0, int i1, double f) {
        const FarbTripel& a = *v.GetElement(i0);
        const FarbTripel& b = *v.GetElement(i1);
        for (int c = 0; c < 3; ++c)
            out[c] = a[c] + f * (b[c] - a[c]);
    });
}

double ScalarAt(const DVektor& v, const int range[3], int wavelength) {
    double out = 0.0;
    ValueAt(range, v.n, wavelength,
            [&](int i0, int i1, double f) { out = v.data[i0] + f * (v.data[i1] - v.data[i0]); });
    return out;
}

template <typename Vec> int SetTriples(Vec* v, int first, int last, int step, Vec& member, int range[3]) {
    if (!RangeFits(first, last, step, v->count))
        return -1;
    try {
        Vec copy(v->count);
        for (int i = 0; i < v->count; ++i)
            copy.AddFarbTripel((*v)[i]->v[0], (*v)[i]->v[1], (*v)[i]->v[2]);
        member = std::move(copy);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    range[0] = first;
    range[1] = last;
    range[2] = step;
    return member.count;
}

template <typename Vec>
int GetTriples(const Vec& member, const int range[3], Vec* v, int& first, int& last, int& step) {
    try {
        Vec copy(member.count);
        for (int i = 0; i < member.count; ++i)
            copy.AddFarbTripel(member[i]->v[0], member[i]->v[1], member[i]->v[2]);
        *v = std::move(copy);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    first = range[0];
    last = range[1];
    step = range[2];
    return v->count;
}

int SetValues(DVektor* v, int first, int last, int step, DVektor& member, int range[3]) {
    if (!RangeFits(first, last, step, v->n))
        return -1;
    try {
        DVektor copy(*v);
        member = std::move(copy);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    range[0] = first;
    range[1] = last;
    range[2] = step;
    return 0;
}

int GetValues(const DVektor& member, const int range[3], DVektor* v, int& first, int& last, int& step) {
    try {
        DVektor copy(member);
        *v = std::move(copy);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    first = range[0];
    last = range[1];
    step = range[2];
    return 0;
}

// Maxima of the three channels over a vector, starting from 0.
void ChannelMaxima(const FarbTripelVektor& v, double m[3]) {
    m[0] = m[1] = m[2] = 0.0;
    for (int i = 0; i < v.count; ++i)
        for (int c = 0; c < 3; ++c)
            m[c] = std::max(m[c], (*v.GetElement(i))[c]);
}

void Scale(FarbTripelVektor& v, const double f[3]) {
    for (int i = 0; i < v.count; ++i)
        for (int c = 0; c < 3; ++c)
            (*v.GetElement(i))[c] *= f[c];
}

FarbTripel Tripel(const CIE_XYZ* c) {
    return FarbTripel(c->X, c->Y, c->Z);
}

double OrOne(double v) {
    return v == 0.0 ? 1.0 : v;
}

} // namespace

// --- Chart spectra, light, filter, XYZ and RGB spectra

int TolunFarbmanagementInterface1::SetFarbtafelSpektrum(CI2Matrix* m, int tag) {
    return SetFarbtafelSpektrum(m, tag, tag);
}

int TolunFarbmanagementInterface1::GetFarbtafelSpektrum(CI2Matrix* m, int& tag) {
    int white = 0;
    return GetFarbtafelSpektrum(m, tag, white);
}

// A copy of the chart spectra with its tag and white patch. 0, or 2 (nothing changed).
int TolunFarbmanagementInterface1::SetFarbtafelSpektrum(CI2Matrix* m, int tag, int white) {
    CI2Matrix copy;
    if (!m->empty()) {
        if (copy.Create(m->rows, m->columns) != 0)
            return 2;
        std::memcpy(copy.data, m->data, m->pixelCount() * sizeof(uint16_t));
    }
    chartSpectra_.Clear();
    chartSpectra_ = copy;
    chartSpectraTag_ = tag;
    chartSpectraWhite_ = white;
    return 0;
}

// m gets a buffer of its own holding the chart spectra (its old buffer is released). 0, or 2.
int TolunFarbmanagementInterface1::GetFarbtafelSpektrum(CI2Matrix* m, int& tag, int& white) {
    if (chartSpectra_.empty()) {
        m->Clear();
    } else {
        if (m->Create(chartSpectra_.rows, chartSpectra_.columns) != 0)
            return 2;
        std::memcpy(m->data, chartSpectra_.data, chartSpectra_.pixelCount() * sizeof(uint16_t));
    }
    tag = chartSpectraTag_;
    white = chartSpectraWhite_;
    return 0;
}

// The Set operations of spectra refuse a step below 1 and a vector shorter than its range with -1, so that
// every lookup stays inside the vector.
int TolunFarbmanagementInterface1::SetLichtSpektrum(DVektor* v, int first, int last, int step) {
    return SetValues(v, first, last, step, lightSpectrum_, lightSpectrumRange_);
}

int TolunFarbmanagementInterface1::GetLichtSpektrum(DVektor* v, int& first, int& last, int& step) {
    return GetValues(lightSpectrum_, lightSpectrumRange_, v, first, last, step);
}

int TolunFarbmanagementInterface1::SetFilterSpektrum(DVektor* v, int first, int last, int step) {
    return SetValues(v, first, last, step, filterSpectrum_, filterSpectrumRange_);
}

int TolunFarbmanagementInterface1::GetFilterSpektrum(DVektor* v, int& first, int& last, int& step) {
    return GetValues(filterSpectrum_, filterSpectrumRange_, v, first, last, step);
}

int TolunFarbmanagementInterface1::SetXYZSpektrum(CIE_XYZVektor* v, int first, int last, int step) {
    return SetTriples(v, first, last, step, xyzSpectrum_, xyzSpectrumRange_);
}

int TolunFarbmanagementInterface1::GetXYZSpektrum(CIE_XYZVektor* v, int& first, int& last, int& step) {
    return GetTriples(xyzSpectrum_, xyzSpectrumRange_, v, first, last, step);
}

int TolunFarbmanagementInterface1::SetRGBSpektrum(Sensor_RGBVektor* v, int first, int last, int step) {
    return SetTriples(v, first, last, step, rgbSpectrum_, rgbSpectrumRange_);
}

int TolunFarbmanagementInterface1::GetRGBSpektrum(Sensor_RGBVektor* v, int& first, int& last, int& step) {
    return GetTriples(rgbSpectrum_, rgbSpectrumRange_, v, first, last, step);
}

// --- Product spectra and their normalisations

int TolunFarbmanagementInterface1::GetXYZLichtSpektrum(CIE_XYZVektor* v) {
    try {
        return XYZSpektrumMalLichtSpektrum(v);
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

int TolunFarbmanagementInterface1::GetRGBLichtSpektrum(Sensor_RGBVektor* v, int mode) {
    try {
        const int n = RGBSpektrumMalLichtSpektrum(v);
        if (mode == 1)
            RGBVektorNormierung1(v);
        else
            RGBVektorNormierung2(v);
        return n;
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

int TolunFarbmanagementInterface1::GetRGBFilterLichtSpektrum(Sensor_RGBVektor* v, int mode) {
    try {
        const int n = RGBSpektrumMalFilterSpektrumMalLichtSpektrum(v);
        if (mode == 1)
            RGBVektorNormierung1(v);
        else
            RGBVektorNormierung2(v);
        return n;
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

// One triple per light sample: the light value times the RGB spectrum (and the filter) at its wavelength.
// Returns the light's length; v is replaced only when the product is complete.
int TolunFarbmanagementInterface1::RGBSpektrumMalFilterSpektrumMalLichtSpektrum(Sensor_RGBVektor* v) {
    const int n = lightSpectrum_.n;
    Sensor_RGBVektor out(n);
    for (int k = 0; k < n; ++k) {
        const int l = Wavelength(lightSpectrumRange_, k);
        const double L = lightSpectrum_.data[k] * ScalarAt(filterSpectrum_, filterSpectrumRange_, l);
        double rgb[3];
        TripelAt(rgbSpectrum_, rgbSpectrumRange_, l, rgb);
        out.AddRGB(L * rgb[0], L * rgb[1], L * rgb[2]);
    }
    *v = std::move(out);
    return n;
}

int TolunFarbmanagementInterface1::RGBSpektrumMalLichtSpektrum(Sensor_RGBVektor* v) {
    const int n = lightSpectrum_.n;
    Sensor_RGBVektor out(n);
    for (int k = 0; k < n; ++k) {
        const double L = lightSpectrum_.data[k];
        double rgb[3];
        TripelAt(rgbSpectrum_, rgbSpectrumRange_, Wavelength(lightSpectrumRange_, k), rgb);
        out.AddRGB(L * rgb[0], L * rgb[1], L * rgb[2]);
    }
    *v = std::move(out);
    return n;
}

int TolunFarbmanagementInterface1::XYZSpektrumMalLichtSpektrum(CIE_XYZVektor* v) {
    const int n = lightSpectrum_.n;
    CIE_XYZVektor out(n);
    for (int k = 0; k < n; ++k) {
        const double L = lightSpectrum_.data[k];
        double xyz[3];
        TripelAt(xyzSpectrum_, xyzSpectrumRange_, Wavelength(lightSpectrumRange_, k), xyz);
        out.AddXYZ(L * xyz[0], L * xyz[1], L * xyz[2]);
    }
    *v = std::move(out);
    return n;
}

// Each channel of the chart RGB to full scale M, the spread by the square roots of the factors. A channel
// without a positive maximum keeps factor 1. 0; -1 (nothing changed) when no channel has one.
int TolunFarbmanagementInterface1::RGBVektorNormierung0() {
    return Change([&](Pending& p) {
        State& s = *p.s;
        double m[3];
        ChannelMaxima(s.chartRGB, m);
        if (!(std::max({m[0], m[1], m[2]}) > 0.0))
            return -1;
        double f[3], r[3];
        for (int c = 0; c < 3; ++c) {
            f[c] = m[c] > 0.0 ? max_ / m[c] : 1.0;
            r[c] = std::sqrt(f[c]);
        }
        Scale(s.chartRGB, f);
        Scale(s.chartSpread, r);
        return 0;
    });
}

// One factor for the chart RGB so that its largest value becomes M; the spread by its square root.
int TolunFarbmanagementInterface1::RGBVektorNormierung1() {
    return Change([&](Pending& p) {
        State& s = *p.s;
        double m[3];
        ChannelMaxima(s.chartRGB, m);
        const double top = std::max({m[0], m[1], m[2]});
        if (!(top > 0.0))
            return -1;
        const double f[3] = {max_ / top, max_ / top, max_ / top};
        const double r[3] = {std::sqrt(f[0]), std::sqrt(f[1]), std::sqrt(f[2])};
        Scale(s.chartRGB, f);
        Scale(s.chartSpread, r);
        return 0;
    });
}

// The same on a spectrum; the chart's spread vector is no part of it and stays.
int TolunFarbmanagementInterface1::RGBVektorNormierung1(Sensor_RGBVektor* v) {
    double m[3];
    ChannelMaxima(*v, m);
    const double top = std::max({m[0], m[1], m[2]});
    if (!(top > 0.0))
        return -1;
    const double f[3] = {max_ / top, max_ / top, max_ / top};
    Scale(*v, f);
    return 0;
}

// Equal channel sums with the highest peak at M. A channel whose sum is not positive takes no part and keeps
// factor 1 (its ratio would be undefined). 0.
int TolunFarbmanagementInterface1::RGBVektorNormierung2(Sensor_RGBVektor* v) {
    double mx[3] = {0.0, 0.0, 0.0}, sum[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < v->count; ++i)
        for (int c = 0; c < 3; ++c) {
            const double x = (*v->GetElement(i))[c];
            mx[c] = i == 0 ? x : std::max(mx[c], x);
            sum[c] += x;
        }
    double q = 0.0;
    for (int c = 0; c < 3; ++c)
        if (sum[c] > 0.0)
            q = std::max(q, mx[c] / sum[c]);
    if (!(q > 0.0) || !std::isfinite(q))
        return 0;
    double f[3];
    for (int c = 0; c < 3; ++c)
        f[c] = sum[c] > 0.0 ? max_ / (sum[c] * q) : 1.0;
    Scale(*v, f);
    return 0;
}

// --- Values at a wavelength

int TolunFarbmanagementInterface1::GetXYZSpektrumWert(int wavelength, double& X, double& Y, double& Z) {
    double v[3];
    TripelAt(xyzSpectrum_, xyzSpectrumRange_, wavelength, v);
    X = v[0];
    Y = v[1];
    Z = v[2];
    return 0;
}

int TolunFarbmanagementInterface1::GetRGBSpektrumWert(int wavelength, double& R, double& G, double& B) {
    double v[3];
    TripelAt(rgbSpectrum_, rgbSpectrumRange_, wavelength, v);
    R = v[0];
    G = v[1];
    B = v[2];
    return 0;
}

int TolunFarbmanagementInterface1::GetLichtSpektrumWert(int wavelength, double& v) {
    v = ScalarAt(lightSpectrum_, lightSpectrumRange_, wavelength);
    return 0;
}

int TolunFarbmanagementInterface1::GetFilterSpektrumWert(int wavelength, double& v) {
    v = ScalarAt(filterSpectrum_, filterSpectrumRange_, wavelength);
    return 0;
}

// --- Spectral transformation matrix and the spectral calibrations

// The transformation matrix in its spectral form. 0; -1 when the spectra or the matrix do not allow it; 2.
int TolunFarbmanagementInterface1::GetSpektrenTransformationsMatrix(DMatrix* a) {
    try {
        SpektrenKalibrierung001 k;
        Sensor_RGBVektor rgb(rgbSpectrum_);
        CIE_XYZVektor xyz(xyzSpectrum_);
        Sensor_RGB sensor = state_->sensorWhite;
        CIE_XYZ fitted = state_->fittedWhite;
        DMatrix m(state_->transformation);
        DMatrix out(3, 3);
        const int rc = k.GetSpektrenTransformationsMatrix(&rgb, &xyz, &sensor, &fitted, &out, &m);
        if (rc != 0)
            return rc;
        *a = std::move(out);
        return 0;
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

// The transformation matrix and both whites from a spectral matrix; the derived matrices stay. 0; -1
// (nothing changed) when the spectra or a do not allow it; 2.
int TolunFarbmanagementInterface1::SetSpektrenTransformationsMatrix(DMatrix* a) {
    return Change([&](Pending& p) {
        State& s = *p.s;
        SpektrenKalibrierung001 k;
        Sensor_RGBVektor rgb(rgbSpectrum_);
        CIE_XYZVektor xyz(xyzSpectrum_);
        DMatrix in(*a);
        s.transformation.Create(3, 3);
        return k.SetSpektrenTransformationsMatrix(&rgb, &xyz, &s.sensorWhite, &s.fittedWhite, &in, &s.transformation);
    });
}

// Calibration from the spectra: methods 0 and 2 fit a 3 x 3 matrix to the product spectra (normalised by
// equal sums or by one factor), method 1 calibrates the stored model on synthetic band-sum charts. 0; -1
// (nothing changed) for a method outside 0 .. 2 or spectra the fit refuses; 2.
int TolunFarbmanagementInterface1::SpektrenKalibrierung(int method, CIE_LabVektor* lab) {
    if (static_cast<unsigned>(method) > 2u)
        return -1;
    const int rc = Change([&](Pending& p) {
        State& s = *p.s;
        if (method == 1) {
            s.whiteIndex = 0;
            Sensor_RGBVektor rgb(rgbSpectrum_);
            CIE_XYZVektor xyz(xyzSpectrum_);
            if (CreateFarbtafelAusSpektrum(&rgb, &s.chartRGB, 20) < 0)
                return -1;
            if (CreateFarbtafelAusSpektrum(&xyz, &s.chartXYZ, 20) < 0)
                return -1;
            const int core = Kalibrierung(lab, nullptr);
            if (core != 0)
                return core;
            return UpdateTransformationsMatrizen();
        }
        // The spectral fit gives a 3 x 3 matrix, so every transform goes back to the plain R, G, B terms.
        p.modelObject = dlx::CreateCalibrationModel(2);
        p.modelObject->WeissIndex = s.whiteIndex;
        s.model = 0;
        s.modelXYZk = s.modelPur = s.modelPurInvers = 0;
        s.transformation.Create(3, 3);
        Sensor_RGBVektor rgb(0);
        CIE_XYZVektor xyz(0);
        RGBSpektrumMalLichtSpektrum(&rgb);
        XYZSpektrumMalLichtSpektrum(&xyz);
        if (method == 0)
            RGBVektorNormierung2(&rgb);
        else
            RGBVektorNormierung1(&rgb);
        CIE_LabVektor scratch(0);
        SpektrenKalibrierung001 k;
        if (k.Kalibrierung(&rgb, &xyz, &s.sensorWhite, &s.fittedWhite, &s.transformation,
                           lab != nullptr ? lab : &scratch) != 0)
            return -1;
        return UpdateTransformationsMatrizen();
    });
    if (rc == 0)
        spectralMethod_ = method;
    return rc;
}

// Calibrates model `model` on the chart computed from the chart spectra, with no patch excluded and no
// illumination correction. 0; -1 (nothing changed) for a model outside 0 .. 78; 2.
int TolunFarbmanagementInterface1::FarbtafelSpektrenKalibrierung(int model, CIE_LabVektor* lab1, CIE_LabVektor* lab2) {
    if (!dlx::ModelInRange(model))
        return -1;
    return Change([&](Pending& p) {
        State& s = *p.s;
        s.model = model;
        BerechneColorCheckerXYZVektorAusSpektren();
        BerechneColorCheckerRGBVektorAusSpektren(1);
        s.excludeFirst = 0;
        s.excludeEnd = 0;
        s.exclusion.Create(std::max(0, s.chartXYZ.count));
        return Kalibrierung(lab1, lab2);
    });
}

// --- Light spectra and colour temperature

namespace {

// A refused temperature or range keeps the old light range and spectrum.
template <class Radiator>
int ReplaceLightSpectrum(DVektor& spectrum, int range[3], int first, int last, int step, Radiator radiate) {
    if (RangeEntries(first, last, step) < 1)
        return -1;
    try {
        DVektor v(0);
        const int rc = radiate(&v);
        if (rc != 0)
            return rc;
        if (!RangeFits(first, last, step, v.n))
            return -1;
        spectrum = std::move(v);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    range[0] = first;
    range[1] = last;
    range[2] = step;
    return 0;
}

} // namespace

int TolunFarbmanagementInterface1::CreateTageslichtSpektrum(double T, int first, int last, int step) {
    return ReplaceLightSpectrum(lightSpectrum_, lightSpectrumRange_, first, last, step,
                                [&](DVektor* v) { return TageslichtStrahlungsSpektrum(T, first, last, step, v); });
}

int TolunFarbmanagementInterface1::CreatePlanckSpektrum(double T, int first, int last, int step) {
    return ReplaceLightSpectrum(lightSpectrum_, lightSpectrumRange_, first, last, step,
                                [&](DVektor* v) { return PlanckStrahlungsSpektrum(T, first, last, step, v); });
}

namespace {

using TempFn = int (*)(double&, double, double, double, FarbTripelVektor*, FarbTripel*);
using TripelFn = int (*)(double, double, double, double, FarbTripelVektor*, FarbTripel*);

// T of the colour c by the radiator's search (starting at t), and the radiator's white w at that T.
int SearchTemperature(TempFn temp, TripelFn tripel, const int range[3], FarbTripelVektor* cmf, CIE_XYZ* xyz, double& t,
                      FarbTripel& c, FarbTripel& w) {
    c = Tripel(xyz);
    const int rc = temp(t, range[0], range[1], range[2], cmf, &c);
    if (rc != 0)
        return rc;
    return tripel(t, range[0], range[1], range[2], cmf, &w);
}

// T of the colour and its a*, b* against the radiator's white at T, both scaled to Y = 1.
int TemperatureAndLab(TempFn temp, TripelFn tripel, const int range[3], FarbTripelVektor* cmf, CIE_XYZ* xyz, double& T,
                      double& a, double& b) {
    FarbTripel c, w;
    double t = T;
    if (const int rc = SearchTemperature(temp, tripel, range, cmf, xyz, t, c, w); rc != 0)
        return rc;
    const double wy = OrOne(w[1]);
    const CIE_XYZ white(w[0] / wy, w[1] / wy, w[2] / wy);
    const double cy = OrOne(xyz->Y);
    CIE_Lab lab;
    lab.XYZInit(xyz->X / cy, xyz->Y / cy, xyz->Z / cy, &white);
    T = t;
    a = lab.a;
    b = lab.b;
    return 0;
}

// The colour of a*, b* around the radiator's white at T, as a chromaticity.
int WhiteFromLab(TripelFn tripel, const int range[3], FarbTripelVektor* cmf, CIE_XYZ* out, double T, double a,
                 double b) {
    FarbTripel w;
    const int rc = tripel(T, range[0], range[1], range[2], cmf, &w);
    if (rc != 0)
        return rc;
    const double ws = OrOne(w[0] + w[1] + w[2]);
    const CIE_XYZ white(w[0] / ws, w[1] / ws, w[2] / ws);
    CIE_Lab lab;
    lab.XYZInit(white.X, white.Y, white.Z, &white);
    lab.a = a;
    lab.b = b;
    double X = 0, Y = 0, Z = 0;
    lab.ConvertToXYZ(X, Y, Z, &white);
    const double s = OrOne(X + Y + Z);
    *out = CIE_XYZ(X / s, Y / s, Z / s);
    return 0;
}

// T of the colour by the search on x, and the distance of its y from the radiator's y at T.
int TemperatureAndDy(TempFn temp, TripelFn tripel, const int range[3], FarbTripelVektor* cmf, CIE_XYZ* xyz, double& T,
                     double& dy) {
    FarbTripel c, w;
    double t = T;
    if (const int rc = SearchTemperature(temp, tripel, range, cmf, xyz, t, c, w); rc != 0)
        return rc;
    T = t;
    dy = NormiertesXYZ_y(&c) - NormiertesXYZ_y(&w);
    return 0;
}

// The radiator's chromaticity at T with y moved by dy, kept inside 0 .. 1 - x.
int WhiteFromDy(TripelFn tripel, const int range[3], FarbTripelVektor* cmf, CIE_XYZ* out, double T, double dy) {
    FarbTripel w;
    const int rc = tripel(T, range[0], range[1], range[2], cmf, &w);
    if (rc != 0)
        return rc;
    NormierungXYZ_xyz(&w);
    const double x = w[0];
    double y = w[1] + dy;
    y = std::min(std::max(y, 0.0), 1.0 - x);
    *out = CIE_XYZ(x, y, 1.0 - x - y);
    return 0;
}

} // namespace

int TolunFarbmanagementInterface1::GetPlanckTemperatur(CIE_XYZ* xyz, double& T, double& a, double& b) {
    return TemperatureAndLab(PlanckStrahlungsTemperatur, PlanckStrahlungsTripel, xyzSpectrumRange_, &xyzSpectrum_, xyz,
                             T, a, b);
}

int TolunFarbmanagementInterface1::GetTageslichtTemperatur(CIE_XYZ* xyz, double& T, double& a, double& b) {
    return TemperatureAndLab(TageslichtStrahlungsTemperatur, TageslichtStrahlungsTripel, xyzSpectrumRange_,
                             &xyzSpectrum_, xyz, T, a, b);
}

int TolunFarbmanagementInterface1::SetPlanckTemperatur(CIE_XYZ* out, double T, double a, double b) {
    return WhiteFromLab(PlanckStrahlungsTripel, xyzSpectrumRange_, &xyzSpectrum_, out, T, a, b);
}

int TolunFarbmanagementInterface1::SetTageslichtTemperatur(CIE_XYZ* out, double T, double a, double b) {
    return WhiteFromLab(TageslichtStrahlungsTripel, xyzSpectrumRange_, &xyzSpectrum_, out, T, a, b);
}

int TolunFarbmanagementInterface1::GetPlanckTemperatur(CIE_XYZ* xyz, double& T, double& d) {
    return PlanckStrahlungsTemperaturRobertson(T, d, xyz);
}

int TolunFarbmanagementInterface1::GetTageslichtTemperatur(CIE_XYZ* xyz, double& T, double& dy) {
    return TemperatureAndDy(TageslichtStrahlungsTemperatur2, TageslichtStrahlungsTripel, xyzSpectrumRange_,
                            &xyzSpectrum_, xyz, T, dy);
}

int TolunFarbmanagementInterface1::SetPlanckTemperatur(CIE_XYZ* out, double T, double d) {
    return PlanckStrahlungsXYZTripelRobertson(T, d, out);
}

int TolunFarbmanagementInterface1::SetTageslichtTemperatur(CIE_XYZ* out, double T, double dy) {
    return WhiteFromDy(TageslichtStrahlungsTripel, xyzSpectrumRange_, &xyzSpectrum_, out, T, dy);
}

int TolunFarbmanagementInterface1::GetPlanckTemperatur2(CIE_XYZ* xyz, double& T, double& dy) {
    return TemperatureAndDy(PlanckStrahlungsTemperatur2, PlanckStrahlungsTripel, xyzSpectrumRange_, &xyzSpectrum_, xyz,
                            T, dy);
}

int TolunFarbmanagementInterface1::SetPlanckTemperatur2(CIE_XYZ* out, double T, double dy) {
    return WhiteFromDy(PlanckStrahlungsTripel, xyzSpectrumRange_, &xyzSpectrum_, out, T, dy);
}

// --- Chart vectors and whites from the spectra

// Per patch row of the chart spectra the sum of reflectance x light x colour matching over its columns.
int TolunFarbmanagementInterface1::BerechneColorCheckerXYZVektorAusSpektren() {
    return Change([&](Pending& p) {
        State& s = *p.s;
        const CI2Matrix& m = chartSpectra_;
        const int rows = m.empty() ? 0 : m.rows;
        CIE_XYZVektor out(rows);
        for (int r = 1; r < rows; ++r) {
            double X = 0.0, Y = 0.0, Z = 0.0;
            for (int c = 0; c < m.columns; ++c) {
                const int l = m.row(0)[c] / 10;
                const double refl = m.row(r)[c] / 10000.0;
                double cmf[3];
                TripelAt(xyzSpectrum_, xyzSpectrumRange_, l, cmf);
                const double L = ScalarAt(lightSpectrum_, lightSpectrumRange_, l);
                X += refl * L * cmf[0];
                Y += refl * L * cmf[1];
                Z += refl * L * cmf[2];
            }
            out.AddXYZ(X, Y, Z);
        }
        s.chartXYZ = std::move(out);
        s.whiteIndex = chartSpectraWhite_;
        return 0;
    });
}

// Per patch row the sum of reflectance x light x filter x sensor sensitivity, its square roots as the spread,
// then normalised (mode 0 per channel, any other mode by one factor).
int TolunFarbmanagementInterface1::BerechneColorCheckerRGBVektorAusSpektren(int mode) {
    return Change([&](Pending& p) {
        State& s = *p.s;
        const CI2Matrix& m = chartSpectra_;
        const int rows = m.empty() ? 0 : m.rows;
        Sensor_RGBVektor rgb(rows), spread(rows);
        for (int r = 1; r < rows; ++r) {
            double sum[3] = {0.0, 0.0, 0.0};
            for (int c = 0; c < m.columns; ++c) {
                const int l = m.row(0)[c] / 10;
                const double refl = m.row(r)[c] / 10000.0;
                double sens[3];
                TripelAt(rgbSpectrum_, rgbSpectrumRange_, l, sens);
                const double LF = ScalarAt(lightSpectrum_, lightSpectrumRange_, l) *
                                  ScalarAt(filterSpectrum_, filterSpectrumRange_, l);
                for (int k = 0; k < 3; ++k)
                    sum[k] += refl * LF * sens[k];
            }
            rgb.AddRGB(sum[0], sum[1], sum[2]);
            spread.AddRGB(std::sqrt(sum[0]), std::sqrt(sum[1]), std::sqrt(sum[2]));
        }
        s.chartRGB = std::move(rgb);
        s.chartSpread = std::move(spread);
        if (mode == 0)
            RGBVektorNormierung0();
        else
            RGBVektorNormierung1();
        return 0;
    });
}

namespace {

// The sum over a product vector, scaled so that its middle component is 1; a third each when that is not positive.
template <class Vektor, class Value, class Fill>
int WhiteOfProducts(Value* w, Fill fill) {
    try {
        Vektor v(0);
        fill(&v);
        double sum[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < v.count; ++i)
            for (int k = 0; k < 3; ++k)
                sum[k] += (*v[i])[k];
        *w = sum[1] > 0.0 ? Value(sum[0] / sum[1], 1.0, sum[2] / sum[1]) : Value(1.0 / 3, 1.0 / 3, 1.0 / 3);
        return 0;
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

} // namespace

int TolunFarbmanagementInterface1::BerechneRGBWeissAusSpektren(Sensor_RGB* w) {
    return WhiteOfProducts<Sensor_RGBVektor>(w, [&](Sensor_RGBVektor* v) {
        RGBSpektrumMalFilterSpektrumMalLichtSpektrum(v);
    });
}

int TolunFarbmanagementInterface1::BerechneXYZWeissAusSpektren(CIE_XYZ* w) {
    return WhiteOfProducts<CIE_XYZVektor>(w, [&](CIE_XYZVektor* v) { XYZSpektrumMalLichtSpektrum(v); });
}

// The sensor sensitivity that explains the measured chart colours: per channel the regularised least-squares
// solution over the usable patches. 0; -1 when the chart spectra have not one row more than the chart has
// patches; -2 when fewer than columns + 1 patches are usable; -3 when row 0 holds fewer than two wavelengths
// or they do not rise by at least 1 nm (no range); 2. The RGB spectrum is replaced only on success.
int TolunFarbmanagementInterface1::BerechneRGBSpektrenAusFarbtafel() {
    try {
        State& s = *state_;
        const CI2Matrix& m = chartSpectra_;
        const int P = s.chartRGB.count;
        if (m.empty() || m.rows != P + 1)
            return -1;
        const int W = m.columns;
        CI2Matrix view = m;
        IVektor rowMarks(0), patchMarks(0);
        MatrixZeilenKorrelation(&view, 100.0, &rowMarks);
        Sensor_RGBVektor chart(s.chartRGB);
        RGBVektorKorrelation(&chart, 25.0, &patchMarks);
        std::vector<int> used;
        for (int j = 0; j < P; ++j) {
            const bool rowFlag = j + 1 < rowMarks.n && rowMarks.data[j + 1] != 0;
            const bool patchFlag = j < patchMarks.n && patchMarks.data[j] != 0;
            if (!rowFlag && !patchFlag)
                used.push_back(j);
        }
        const int n = static_cast<int>(used.size());
        if (n < W + 1)
            return -2;
        const int first = m.row(0)[0] / 10, last = m.row(0)[W - 1] / 10;
        const int step = W >= 2 ? (static_cast<int>(m.row(0)[1]) - static_cast<int>(m.row(0)[0])) / 10 : 0;
        if (W < 2 || step < 1 || last < first)
            return -3;

        double floor[3];
        ChannelMaxima(s.chartRGB, floor);
        for (double& f : floor)
            f /= 1000.0;
        std::vector<double> LF(W);
        for (int k = 0; k < W; ++k) {
            const int l = m.row(0)[k] / 10;
            LF[k] =
                ScalarAt(lightSpectrum_, lightSpectrumRange_, l) * ScalarAt(filterSpectrum_, filterSpectrumRange_, l);
        }
        DMatrix x[3] = {DMatrix(W, 1), DMatrix(W, 1), DMatrix(W, 1)};
        for (int c = 0; c < 3; ++c) {
            DMatrix A(n, W), b(n, 1);
            for (int j = 0; j < n; ++j) {
                const int patch = used[j];
                // A channel without signal and spread would divide by 0; it is taken unscaled then.
                double sc = std::max(floor[c], (*s.chartSpread.GetElement(patch))[c]);
                if (!(sc > 0.0))
                    sc = 1.0;
                b.data[j] = (*s.chartRGB.GetElement(patch))[c] / sc;
                for (int k = 0; k < W; ++k)
                    A.data[j * W + k] = m.row(patch + 1)[k] / 10000.0 * LF[k] / sc;
            }
            DMatrix N(W, W), Ni(W, W), Atb(W, 1);
            for (int r = 0; r < W; ++r) {
                for (int q = 0; q < W; ++q) {
                    double sum = 0.0;
                    for (int j = 0; j < n; ++j)
                        sum += A.data[j * W + r] * A.data[j * W + q];
                    N.data[r * W + q] = sum;
                }
                double t = 0.0;
                for (int j = 0; j < n; ++j)
                    t += A.data[j * W + r] * b.data[j];
                Atb.data[r] = t;
            }
            for (int r = 0; r < W; ++r)
                N.data[r * W + r] -= 0.001;
            MInvers(&N, &Ni, 1e-07, 1000);
            MatrixMultiplikation(&Ni, &Atb, &x[c]);
        }
        Sensor_RGBVektor spectrum(W);
        for (int k = 0; k < W; ++k)
            spectrum.AddRGB(x[0].data[k], x[1].data[k], x[2].data[k]);
        rgbSpectrum_ = std::move(spectrum);
        rgbSpectrumRange_[0] = first;
        rgbSpectrumRange_[1] = last;
        rgbSpectrumRange_[2] = step;
        return 0;
    } catch (const std::bad_alloc&) {
        return 2;
    } catch (int e) {
        return e;
    }
}
