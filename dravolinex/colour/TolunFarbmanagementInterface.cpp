#include "dravolinex/colour/TolunFarbmanagementInterface1.h"

#include "dravolinex/colour/ChartShading.h"
#include "dravolinex/colour/ColourModelTable.h"
#include "dravolinex/colour/ColourTemperature.h"
#include "dravolinex/colour/RGBTestbild.h"
#include "dravolinex/colour/WhiteAndLabError.h"
#include "dravolinex/foundation/ColourVectorFunctions.h"
#include "dravolinex/foundation/LinearAlgebra.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// dst := the first n triples of src, with capacity and count n.
void CopyTriples(const FarbTripelVektor& src, FarbTripelVektor& dst, int n, int capacity) {
    n = std::max(0, n);
    dst.Create(std::max(n, capacity));
    dst.count = n;
    for (int i = 0; i < n; ++i) *dst.GetElement(i) = *src.GetElement(i);
}

double Largest(const Sensor_RGB& c) { return std::max({c.R, c.G, c.B}); }

// The 240- and 140-patch charts get their illumination correction; a chart with too few patches for its grid
// would be read outside its vectors, so it gets none.
void ChartCorrection(TolunFarbmanagementInterface1::State& s) {
    if (s.chartType == 1 && s.chartXYZ.count >= 240 && s.chartRGB.count >= 240)
        CC240Kalibrierung2(&s.chartXYZ, &s.chartRGB);
    else if (s.chartType == 2 && s.chartXYZ.count >= 140 && s.chartRGB.count >= 140)
        CC140Kalibrierung2(&s.chartXYZ, &s.chartRGB);
}

int Fit(KalibriereKoeffModell000& m, dlx::ColourFit fit, Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* white,
        IVektor* ex, DMatrix* K, CIE_LabVektor* lab) {
    switch (fit) {
    case dlx::ColourFit::LabWeighted: return m.KalibriereKoeffModell_SG(rgb, xyz, white, ex, K, lab);
    case dlx::ColourFit::LabWeightedRefit: return m.KalibriereKoeffModell_SGG(rgb, xyz, white, ex, K, lab);
    case dlx::ColourFit::Coupled: return m.KalibriereKoeffModell_K(rgb, xyz, white, ex, K, lab);
    default: return m.KalibriereKoeffModell_SU(rgb, xyz, white, ex, K, lab);
    }
}

} // namespace

TolunFarbmanagementInterface* CreateTolunFarbmanagementInterface(int max) {
    try {
        return new TolunFarbmanagementInterface1(max);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

TolunFarbmanagementInterface1::TolunFarbmanagementInterface1(int max)
    : state_(std::make_unique<State>()), modelObject_(dlx::CreateCalibrationModel(2)), max_(max) {
    InitXYZSpektrum(&xyzSpectrum_, xyzSpectrumRange_[0], xyzSpectrumRange_[1], xyzSpectrumRange_[2]);
    InitXYZSpektrum(&rgbSpectrum_, rgbSpectrumRange_[0], rgbSpectrumRange_[1], rgbSpectrumRange_[2]);
    for (int i = 216; i < 228; ++i) state_->exclusion.data[i] = 1;
    RebuildTransforms(*state_, transforms_);
}

TolunFarbmanagementInterface1::~TolunFarbmanagementInterface1() { chartSpectra_.Clear(); }

TolunFarbmanagementInterface1::State& TolunFarbmanagementInterface1::Working() {
    return pending_ != nullptr ? *pending_->s : *state_;
}

int TolunFarbmanagementInterface1::RebuildTransforms(State& s, Transforms& out) {
    const std::pair<int, DMatrix*> use[4] = {{s.modelXYZk, &s.xyzk},
                                             {s.modelXYZk, &s.sensorToMonitor},
                                             {s.modelPur, &s.xyzPur},
                                             {s.modelPurInvers, &s.xyzPurInvers}};
    Transforms made;
    for (int i = 0; i < 4; ++i) {
        made[i] = std::make_unique<TolunFarbtransformationsInterface1>();
        made[i]->Init(use[i].first, use[i].second);
    }
    out.swap(made);
    return 0;
}

// Version 1.9.22. Returns 0.
int TolunFarbmanagementInterface1::GetVersion(int& major, int& minor, int& build) {
    major = 1;
    minor = 9;
    build = 22;
    return 0;
}

int TolunFarbmanagementInterface1::GetLastError() { return 0; }

// Stores the primaries and white and recomputes the derived matrices. 0, or 2.
int TolunFarbmanagementInterface1::SetMonitorColor(CIE_XYZ* red, CIE_XYZ* green, CIE_XYZ* blue, CIE_XYZ* white) {
    return Change([&](Pending& p) {
        State& s = *p.s;
        s.monitorRed = CIE_XYZ(red->X, red->Y, red->Z);
        s.monitorGreen = CIE_XYZ(green->X, green->Y, green->Z);
        s.monitorBlue = CIE_XYZ(blue->X, blue->Y, blue->Z);
        s.monitorWhite = CIE_XYZ(white->X, white->Y, white->Z);
        return UpdateTransformationsMatrizen();
    });
}

int TolunFarbmanagementInterface1::GetMonitorColor(CIE_XYZ* red, CIE_XYZ* green, CIE_XYZ* blue, CIE_XYZ* white) {
    *red = state_->monitorRed;
    *green = state_->monitorGreen;
    *blue = state_->monitorBlue;
    *white = state_->monitorWhite;
    return 0;
}

// Stores the calibration white and recomputes the derived matrices. 0, or 2.
int TolunFarbmanagementInterface1::SetCalibrationColor(CIE_XYZ* white) {
    return Change([&](Pending& p) {
        p.s->calibrationWhite = CIE_XYZ(white->X, white->Y, white->Z);
        return UpdateTransformationsMatrizen();
    });
}

int TolunFarbmanagementInterface1::GetCalibrationColor(CIE_XYZ* white) {
    *white = state_->calibrationWhite;
    return 0;
}

// Excludes patches first .. end - 1 and nothing else. 0; -1 (nothing changed) when the range does not lie
// inside the exclusion vector; 2.
int TolunFarbmanagementInterface1::SetCalibrationExcludeRange(int first, int end) {
    const int size = state_->exclusion.n;
    if (first < 0 || end < 0 || first > size || end > size) return -1;
    return Change([&](Pending& p) {
        p.s->excludeFirst = first;
        p.s->excludeEnd = end;
        return SetCalibrationExcludeRange();
    });
}

int TolunFarbmanagementInterface1::GetCalibrationExcludeRange(int& first, int& end) {
    first = state_->excludeFirst;
    end = state_->excludeEnd;
    return 0;
}

// Takes the vector's size and entries; the stored range stays. 0, or 2.
int TolunFarbmanagementInterface1::SetCalibrationExcludeRange(IVektor* v) {
    return Change([&](Pending& p) {
        IVektor copy(*v);
        p.s->exclusion = std::move(copy);
        return 0;
    });
}

int TolunFarbmanagementInterface1::GetCalibrationExcludeRange(IVektor* v) {
    try {
        *v = state_->exclusion;
        return 0;
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

// Clears the exclusion vector and sets the stored range (clipped to the vector). 0.
int TolunFarbmanagementInterface1::SetCalibrationExcludeRange() {
    State& s = Working();
    std::fill(s.exclusion.data, s.exclusion.data + s.exclusion.ElementCount(), 0);
    const int end = std::min(s.excludeEnd, s.exclusion.n);
    for (int i = std::max(0, s.excludeFirst); i < end; ++i) s.exclusion.data[i] = 1;
    return 0;
}

int TolunFarbmanagementInterface1::GetSensorWhite(CIE_XYZ* xyz, Sensor_RGB* rgb) {
    *xyz = state_->fittedWhite;
    *rgb = state_->sensorWhite;
    return 0;
}

int TolunFarbmanagementInterface1::GetSensorWhite(CIE_XYZ* xyz, Sensor_RGB* rgb, CIE_XYZ* adapted) {
    GetSensorWhite(xyz, rgb);
    *adapted = state_->adaptedChartWhite;
    return 0;
}

// Sets the adapted chart white only; nothing is recomputed.
int TolunFarbmanagementInterface1::SetSensorWhite(CIE_XYZ* adapted) {
    state_->adaptedChartWhite = CIE_XYZ(adapted->X, adapted->Y, adapted->Z);
    return 0;
}

// The chart XYZ of the 240-patch chart (type 1, white 113). Returns the count, or 2.
int TolunFarbmanagementInterface1::SetColorChecker240XYZVektor(CIE_XYZVektor* v) {
    return Change([&](Pending& p) {
        CopyTriples(*v, p.s->chartXYZ, v->count, v->capacity);
        p.s->chartType = 1;
        p.s->whiteIndex = 113;
        return p.s->chartXYZ.count;
    });
}

// Copies as many triples as v's count announces into v as it is. The count, or -1 (v unchanged) when v or the
// chart holds fewer.
int TolunFarbmanagementInterface1::GetColorChecker240XYZVektor(CIE_XYZVektor* v) {
    const int n = v->count;
    if (n < 0 || n > v->capacity || n > state_->chartXYZ.count) return -1;
    for (int i = 0; i < n; ++i) *v->GetElement(i) = *state_->chartXYZ.GetElement(i);
    return n;
}

// The chart XYZ with its chart type and white patch. Returns the count, or 2.
int TolunFarbmanagementInterface1::SetColorCheckerXYZVektor(CIE_XYZVektor* v, int type, int white) {
    return Change([&](Pending& p) {
        CopyTriples(*v, p.s->chartXYZ, v->count, 0);
        p.s->chartType = type;
        p.s->whiteIndex = white;
        return p.s->chartXYZ.count;
    });
}

int TolunFarbmanagementInterface1::GetColorCheckerXYZVektor(CIE_XYZVektor* v, int& type, int& white) {
    try {
        CopyTriples(state_->chartXYZ, *v, state_->chartXYZ.count, 0);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    type = state_->chartType;
    white = state_->whiteIndex;
    return v->count;
}

int TolunFarbmanagementInterface1::SetColorCheckerRGBVektor(Sensor_RGBVektor* v) {
    return Change([&](Pending& p) {
        CopyTriples(*v, p.s->chartRGB, v->count, 0);
        return p.s->chartRGB.count;
    });
}

int TolunFarbmanagementInterface1::GetColorCheckerRGBVektor(Sensor_RGBVektor* v) {
    try {
        CopyTriples(state_->chartRGB, *v, state_->chartRGB.count, 0);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return v->count;
}

int TolunFarbmanagementInterface1::SetCC240FarbtafelSuchePrm(ColorCheckerTafelsuche_Prm* p) {
    state_->search240 = *p;
    return 0;
}

int TolunFarbmanagementInterface1::GetCC240FarbtafelSuchePrm(ColorCheckerTafelsuche_Prm* p) {
    *p = state_->search240;
    return 0;
}

// Returns 1 (the other Set operations return 0).
int TolunFarbmanagementInterface1::SetCCFarbtafelSuchePrm(ColorTableSearch_Prm* p) {
    state_->searchTable = *p;
    return 1;
}

int TolunFarbmanagementInterface1::GetCCFarbtafelSuchePrm(ColorTableSearch_Prm* p) {
    *p = state_->searchTable;
    return 0;
}

int TolunFarbmanagementInterface1::SetCCFarbtafelSucheFlag(int flag) {
    state_->searchFlag = flag;
    return 0;
}

int TolunFarbmanagementInterface1::GetCCFarbtafelSucheFlag(int& flag) {
    flag = state_->searchFlag;
    return 0;
}

// Sets the transformation matrix and the sensor white; the fitted white is the matrix applied to it.
// 0; -1 for a model number outside 0 .. 78; 2.
int TolunFarbmanagementInterface1::SetTransformationsMatrix(int model, DMatrix* m, CIE_XYZ*, Sensor_RGB* rgb) {
    if (!dlx::ModelInRange(model)) return -1;
    return Change([&](Pending& p) {
        State& s = *p.s;
        s.modelXYZk = model;
        s.transformation = *m;
        s.sensorWhite = Sensor_RGB(rgb->R, rgb->G, rgb->B);
        TolunFarbtransformationsInterface1 t;
        t.Init(model, m);
        t.Transformation(rgb->R, rgb->G, rgb->B, s.fittedWhite.X, s.fittedWhite.Y, s.fittedWhite.Z);
        return UpdateTransformationsMatrizen();
    });
}

int TolunFarbmanagementInterface1::GetTransformationsMatrix(int& model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb) {
    try {
        m->Init(&state_->transformation);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    model = state_->modelXYZk;
    *xyz = state_->calibrationWhite;
    *rgb = state_->sensorWhite;
    return 0;
}

namespace {
// Calibration white over fitted white; a component whose fitted value is not positive gives 0, not infinity.
CIE_XYZ WhiteRatio(const CIE_XYZ& calibration, const CIE_XYZ& fitted) {
    auto q = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
    return CIE_XYZ(q(calibration.X, fitted.X), q(calibration.Y, fitted.Y), q(calibration.Z, fitted.Z));
}
} // namespace

int TolunFarbmanagementInterface1::GetTransformationsMatrix1(int& model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb,
                                                             CIE_XYZ* ratio) {
    const int rc = GetTransformationsMatrix(model, m, xyz, rgb);
    if (rc != 0) return rc;
    *ratio = WhiteRatio(state_->calibrationWhite, state_->fittedWhite);
    return 0;
}

// Takes m as the XYZk matrix with the calibration white it gives (1, 1, 1). 1; -1 for a model number outside
// 0 .. 78; 2.
int TolunFarbmanagementInterface1::SetTransformationsMatrixXYZk(int model, DMatrix* m) {
    if (!dlx::ModelInRange(model)) return -1;
    return Change([&](Pending& p) {
        State& s = *p.s;
        s.modelXYZk = model;
        s.xyzk = *m;
        TolunFarbtransformationsInterface1 t;
        t.Init(model, m);
        CIE_XYZ white;
        t.Transformation(1.0, 1.0, 1.0, white.X, white.Y, white.Z);
        s.calibrationWhite = white;
        s.fittedWhite = white;
        s.adaptedChartWhite = white;
        s.sensorWhite = Sensor_RGB(1.0, 1.0, 1.0);
        s.transformation = *m;
        UpdateTransformationsMatrizen();
        return 1;
    });
}

int TolunFarbmanagementInterface1::GetTransformationsMatrixXYZk(int& model, DMatrix* m) {
    try {
        m->Init(&state_->xyzk);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    model = state_->modelXYZk;
    return 0;
}

// Takes m as the XYZk matrix with its whites; the transformation matrix becomes the inverse white balance
// times m. 0; -1 for a model number outside 0 .. 78; 2.
int TolunFarbmanagementInterface1::SetTransformationsMatrixXYZk1(int model, DMatrix* m, CIE_XYZ* fitted,
                                                                 Sensor_RGB* rgb, CIE_XYZ*) {
    if (!dlx::ModelInRange(model)) return -1;
    return Change([&](Pending& p) {
        State& s = *p.s;
        s.modelXYZk = model;
        s.xyzk = *m;
        s.sensorWhite = Sensor_RGB(rgb->R, rgb->G, rgb->B);
        s.fittedWhite = CIE_XYZ(fitted->X, fitted->Y, fitted->Z);
        TolunFarbtransformationsInterface1 t;
        t.Init(model, m);
        t.Transformation(rgb->R, rgb->G, rgb->B, s.calibrationWhite.X, s.calibrationWhite.Y,
                         s.calibrationWhite.Z);
        UpdateWeissabgleichMatrix(&s.fittedWhite, &s.calibrationWhite, 1.0, Largest(s.sensorWhite),
                                  &s.whiteBalance);
        DMatrix inverse(3, 3);
        MInvers(&s.whiteBalance, &inverse, 0.0001, 1000);
        DMatrix product(m->rows, m->columns);
        if (MatrixMultiplikation(&inverse, m, &product) == 1) s.transformation = product;
        return UpdateTransformationsMatrizen();
    });
}

int TolunFarbmanagementInterface1::GetTransformationsMatrixXYZk1(int& model, DMatrix* m, CIE_XYZ* xyz,
                                                                 Sensor_RGB* rgb, CIE_XYZ* ratio) {
    const int rc = GetTransformationsMatrixXYZk(model, m);
    if (rc != 0) return rc;
    *xyz = state_->fittedWhite;
    *rgb = state_->sensorWhite;
    *ratio = WhiteRatio(state_->calibrationWhite, state_->fittedWhite);
    return 0;
}

int TolunFarbmanagementInterface1::SetTransformationsMatrixXYZPur(int model, DMatrix* m) {
    if (!dlx::ModelInRange(model)) return -1;
    return Change([&](Pending& p) {
        p.s->modelPur = model;
        p.s->xyzPur = *m;
        return RebuildTransforms(*p.s, p.transforms);
    });
}

int TolunFarbmanagementInterface1::GetTransformationsMatrixXYZPur(int& model, DMatrix* m) {
    try {
        m->Init(&state_->xyzPur);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    model = state_->modelPur;
    return 0;
}

int TolunFarbmanagementInterface1::SetTransformationsMatrixXYZPur1(int model, DMatrix* m, CIE_XYZ* xyz,
                                                                   Sensor_RGB* rgb) {
    if (!dlx::ModelInRange(model)) return -1;
    return Change([&](Pending& p) {
        p.s->modelPur = model;
        p.s->xyzPur = *m;
        p.s->chartWhiteXYZ = CIE_XYZ(xyz->X, xyz->Y, xyz->Z);
        p.s->chartWhiteRGB = Sensor_RGB(rgb->R, rgb->G, rgb->B);
        return RebuildTransforms(*p.s, p.transforms);
    });
}

int TolunFarbmanagementInterface1::GetTransformationsMatrixXYZPur1(int& model, DMatrix* m, CIE_XYZ* xyz,
                                                                   Sensor_RGB* rgb) {
    const int rc = GetTransformationsMatrixXYZPur(model, m);
    if (rc != 0) return rc;
    *xyz = state_->chartWhiteXYZ;
    *rgb = state_->chartWhiteRGB;
    return 0;
}

int TolunFarbmanagementInterface1::SetTransformationsMatrixXYZPurInvers(int model, DMatrix* m) {
    if (!dlx::ModelInRange(model)) return -1;
    return Change([&](Pending& p) {
        p.s->modelPurInvers = model;
        p.s->xyzPurInvers = *m;
        return RebuildTransforms(*p.s, p.transforms);
    });
}

int TolunFarbmanagementInterface1::GetTransformationsMatrixXYZPurInvers(int& model, DMatrix* m) {
    try {
        m->Init(&state_->xyzPurInvers);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    model = state_->modelPurInvers;
    return 0;
}

int TolunFarbmanagementInterface1::GetTransformationsMatrizen(DMatrix* balance, DMatrix* xyzkMonitor, CIE_XYZ* xyz,
                                                              Sensor_RGB* rgb) {
    try {
        balance->Init(&state_->whiteBalance);
        xyzkMonitor->Init(&state_->xyzkMonitor);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    *xyz = state_->fittedWhite;
    *rgb = state_->sensorWhite;
    return 0;
}

int TolunFarbmanagementInterface1::GetTransformationsMatrixSensorMonitor(int& model, DMatrix* m) {
    const int rc = GetTransformationsMatrixSensorMonitor(m);
    if (rc == 0) model = state_->modelXYZk;
    return rc;
}

int TolunFarbmanagementInterface1::GetTransformationsMatrixSensorMonitor(DMatrix* m) {
    try {
        m->Init(&state_->sensorToMonitor);
        return 0;
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

int TolunFarbmanagementInterface1::GetTransformationsMatrixXYZkMonitor(DMatrix* m) {
    try {
        m->Init(&state_->xyzkMonitor);
        return 0;
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

// The chart searches write only the two result vectors; the stored records are handed over as copies.
int TolunFarbmanagementInterface1::CC240FarbtafelSuche(CI2Matrix* image, FarbTripelVektor* rgb,
                                                       FarbTripelVektor* spread) {
    try {
        ColorCheckerTafelsuche_Prm prm = state_->search240;
        return ColorCheckerTafelsuche(&prm, image, rgb, spread);
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

int TolunFarbmanagementInterface1::CCFarbtafelSuche(CI2Matrix* image, FarbTripelVektor* rgb,
                                                    FarbTripelVektor* spread) {
    try {
        ColorTableSearch_Prm prm = state_->searchTable;
        return ColorTableSearch(&prm, image, rgb, spread);
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

int TolunFarbmanagementInterface1::CCFarbtafelSuche(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, FarbTripelVektor* rgb,
                                                    FarbTripelVektor* spread) {
    try {
        ColorTableSearch_Prm prm = state_->searchTable;
        return ColorTableSearch(&prm, r, g, b, rgb, spread);
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

// Calibrates model `model` from the measured chart colours. 0; -1 (nothing changed) for a model number outside
// 0 .. 78; 2. lab1 (and lab2) get one Lab difference per patch as the core says.
int TolunFarbmanagementInterface1::Kalibrierung(int model, Sensor_RGBVektor* rgb, CIE_LabVektor* lab1,
                                                CIE_LabVektor* lab2) {
    if (!dlx::ModelInRange(model)) return -1;
    return Change([&](Pending& p) {
        State& s = *p.s;
        s.model = model;
        CopyTriples(*rgb, s.chartRGB, rgb->count, rgb->capacity);
        ChartCorrection(s);
        return Kalibrierung(lab1, lab2);
    });
}

// As the vector form, with the chart colours searched in a chart image.
int TolunFarbmanagementInterface1::Kalibrierung(int model, CI2Matrix* image, CIE_LabVektor* lab1,
                                                CIE_LabVektor* lab2) {
    if (!dlx::ModelInRange(model)) return -1;
    return Change([&](Pending& p) {
        State& s = *p.s;
        s.model = model;
        const int n = std::max(0, s.chartXYZ.count);
        s.chartSpread.Create(n);
        s.chartRGB.Create(n);
        if (s.searchFlag == 1) {
            ColorTableSearch_Prm prm = s.searchTable;
            ColorTableSearch(&prm, image, &s.chartRGB, &s.chartSpread);
        } else {
            ColorCheckerTafelsuche_Prm prm = s.search240;
            ColorCheckerTafelsuche(&prm, image, &s.chartRGB, &s.chartSpread);
        }
        ChartCorrection(s);
        return Kalibrierung(lab1, lab2);
    });
}

// The calibration core for the stored model number: the inverse fit, the raw fit and the fit of the
// white-normalised colours to the chart adapted to the calibration white; then every derived matrix. 0, or 2.
int TolunFarbmanagementInterface1::Kalibrierung(CIE_LabVektor* lab1, CIE_LabVektor* lab2) {
    return Change([&](Pending& p) {
        State& s = *p.s;
        const int w = s.whiteIndex;
        s.modelXYZk = s.modelPur = s.modelPurInvers = s.model;
        CCGetWeiss(w, &s.chartRGB, &s.chartWhiteRGB);
        CCGetWeiss(w, &s.chartXYZ, &s.chartWhiteXYZ);
        Sensor_RGBVektor normalised(0);
        CCWeissAbgleichNorm(&s.chartRGB, w, &normalised);
        // A chart white without positive components cannot be adapted to; the chart is then taken as it is
        // rather than filled with infinities.
        CIE_XYZ factor(1.0, 1.0, 1.0);
        if (dlx::IsUsableWhite(&s.chartWhiteXYZ))
            factor = CIE_XYZ(s.calibrationWhite.X / s.chartWhiteXYZ.X, s.calibrationWhite.Y / s.chartWhiteXYZ.Y,
                             s.calibrationWhite.Z / s.chartWhiteXYZ.Z);
        CIE_XYZVektor adapted(0);
        CCWeissAbgleich(&s.chartXYZ, &factor, &adapted);
        Sensor_RGBVektor swappedRGB(0);
        CCBlindCopy(&s.chartXYZ, &swappedRGB);
        CIE_XYZVektor swappedXYZ(0);
        CCBlindCopy(&s.chartRGB, &swappedXYZ);

        const dlx::ColourModel row = dlx::ColourModelOf(s.model);
        p.modelObject = dlx::CreateCalibrationModel(row.termSet);
        KalibriereKoeffModell000& m = *p.modelObject;
        m.WeissIndex = w;
        s.xyzPur.Create(3, dlx::CreateTermSet(row.termSet)->Len);

        CIE_LabVektor scratch(0);
        CIE_LabVektor* first = lab1 != nullptr ? lab1 : &scratch;
        CIE_LabVektor* third = lab2 != nullptr ? lab2 : first;
        m.KalibriereKoeffModell_SU(&swappedRGB, &swappedXYZ, &s.fittedWhite, &s.exclusion, &s.xyzPurInvers, first);
        Fit(m, row.fit, &s.chartRGB, &s.chartXYZ, &s.fittedWhite, &s.exclusion, &s.xyzPur, first);
        Fit(m, row.fit, &normalised, &adapted, &s.fittedWhite, &s.exclusion, &s.transformation, third);
        CCGetWeiss(w, &normalised, &s.sensorWhite);
        CCGetWeiss(w, &adapted, &s.adaptedChartWhite);
        return UpdateTransformationsMatrizen();
    });
}

// Replaces the model object by the class of `model`. The number, or -1 (nothing changed) outside 0 .. 78; 2.
int TolunFarbmanagementInterface1::UpdateKKM(int model) {
    if (!dlx::ModelInRange(model)) return -1;
    return Change([&](Pending& p) {
        p.s->model = model;
        p.modelObject = dlx::CreateCalibrationModel(dlx::ColourModelOf(model).termSet);
        p.modelObject->WeissIndex = p.s->whiteIndex;
        return model;
    });
}

// m := diag(to / from) * n / d. 0; -1 (m unchanged) unless m is 3 x 3, d > 0 and every component of from > 0.
int TolunFarbmanagementInterface1::UpdateWeissabgleichMatrix(CIE_XYZ* from, CIE_XYZ* to, double d, double n,
                                                             DMatrix* m) {
    if (m->rows != 3 || m->columns != 3 || !(d > 0.0) || !(from->X > 0.0) || !(from->Y > 0.0) || !(from->Z > 0.0))
        return -1;
    const double s = n / d;
    std::fill(m->data, m->data + 9, 0.0);
    m->data[0] = to->X / from->X * s;
    m->data[4] = to->Y / from->Y * s;
    m->data[8] = to->Z / from->Z * s;
    return 0;
}

// Folds the remaining white error into the transformation matrix and swaps the fitted and adapted chart
// whites. 0; -1 (nothing changed) when the fitted white has a component that is not positive; 2.
int TolunFarbmanagementInterface1::UpdateTransformationsMatrizen_WeissabgleichNachKalibrierung() {
    return Change([&](Pending& p) {
        State& s = *p.s;
        DMatrix correction(3, 3);
        if (UpdateWeissabgleichMatrix(&s.fittedWhite, &s.adaptedChartWhite, 1.0, 1.0, &correction) != 0) return -1;
        DMatrix copy(s.transformation);
        MatrixMultiplikation(&correction, &copy, &s.transformation);
        std::swap(s.fittedWhite, s.adaptedChartWhite);
        return 0;
    });
}

// Recomputes the white balance, the monitor matrices and the products from the stored fit and whites, and
// re-initialises the four transforms. A step whose white or shapes do not fit leaves its matrix. 0, or 2.
int TolunFarbmanagementInterface1::UpdateTransformationsMatrizen() {
    return Change([&](Pending& p) {
        State& s = *p.s;
        UpdateWeissabgleichMatrix(&s.fittedWhite, &s.calibrationWhite, 1.0, Largest(s.sensorWhite),
                                  &s.whiteBalance);
        s.xyzk.Create(s.transformation.rows, s.transformation.columns);
        MatrixMultiplikation(&s.whiteBalance, &s.transformation, &s.xyzk);
        UpdateWeissabgleichMatrix(&s.calibrationWhite, &s.monitorWhite, 1.0, 1.0, &s.whiteAdaptation);
        TM_EBU_von_XYZ_nach_RGB(&s.monitorRed, &s.monitorGreen, &s.monitorBlue, &s.monitorWhite, &s.xyzToMonitor);
        MatrixMultiplikation(&s.xyzToMonitor, &s.whiteAdaptation, &s.xyzkMonitor);
        s.sensorToMonitor.Create(s.transformation.rows, s.transformation.columns);
        MatrixMultiplikation(&s.xyzkMonitor, &s.xyzk, &s.sensorToMonitor);
        MatrixMultiplikation(&s.whiteAdaptation, &s.whiteBalance, &s.adaptationBalance);
        MatrixMultiplikation(&s.xyzToMonitor, &s.adaptationBalance, &s.monitorBalance);
        return RebuildTransforms(s, p.transforms);
    });
}

// Sensor RGB planes to monitor RGB in place, clamped to 0 .. max. 0, -1 for planes of unequal size, or the
// integer thrown while transforming.
int TolunFarbmanagementInterface1::Transformation(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
    try {
        return transforms_[1]->Transformation(r, g, b, max_);
    } catch (const std::bad_alloc&) {
        return 2;
    } catch (int e) {
        return e;
    }
}

int TolunFarbmanagementInterface1::TransformationXYZ(double a, double b, double c, double& x, double& y, double& z) {
    return transforms_[0]->Transformation(a, b, c, x, y, z);
}

int TolunFarbmanagementInterface1::TransformationXYZPur(double a, double b, double c, double& x, double& y,
                                                        double& z) {
    return transforms_[2]->Transformation(a, b, c, x, y, z);
}

int TolunFarbmanagementInterface1::TransformationXYZPurInvers(double a, double b, double c, double& x, double& y,
                                                              double& z) {
    return transforms_[3]->Transformation(a, b, c, x, y, z);
}

// The chromaticity triangle of the chart RGB with its white strip. 0; -1 when the planes do not fit the image.
int TolunFarbmanagementInterface1::Testbild(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max, int half,
                                            int extraRows, int level) {
    return Create_rgb_Testbild(&state_->chartRGB, state_->whiteIndex, r, g, b, max, half, extraRows, level) == 1 ? 0
                                                                                                                 : -1;
}

// Searches the 240-patch grid in image into the chart RGB and spread vectors and paints the chart's shading
// into r, g, b (the 140-patch form for chart type 2). 0, or 2.
int TolunFarbmanagementInterface1::ShowShadingMatrix(CI2Matrix* image, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
    return Change([&](Pending& p) {
        State& s = *p.s;
        const bool chart140 = s.chartType == 2;
        s.chartSpread.Create(chart140 ? 140 : 240);
        ColorCheckerTafelsuche_Prm prm = s.search240;
        ColorCheckerTafelsuche(&prm, image, &s.chartRGB, &s.chartSpread);
        if (chart140)
            CC140ShadingMatrix(&s.chartXYZ, &s.chartRGB, r, g, b);
        else
            CC240ShadingMatrix(&s.chartXYZ, &s.chartRGB, r, g, b);
        return 0;
    });
}
