/*
 * Implements the colour management interface around one replaceable block of state, plus the
 * spectra, the fitted model object and four ready-made transforms. A changing operation passes its
 * steps to Change, which copies the state, lets the steps work on the copy, and swaps the result
 * in when they succeed. Steps may call other changing operations; these join the change in
 * progress through pending_ and are committed or dropped with it. The spectra lie outside the
 * copied block, so Change does not roll them back.
 */
#pragma once

#include "dravolinex/colour/KalibriereKoeffModell.h"
#include "dravolinex/colour/TolunFarbmanagementInterface.h"
#include "dravolinex/colour/TolunFarbtransformationsInterface.h"
#include "dravolinex/foundation/DVektor.h"

#include <array>
#include <memory>
#include <new>

// The one implementation of the colour management interface. Every operation that changes the stored state
// works on a copy and commits it at the end, so a refusal or a failed allocation leaves the object as it was.
class DLX_API TolunFarbmanagementInterface1 : public TolunFarbmanagementInterface {
public:
    // The constructor is explicit, so a plain int never turns into a whole colour management
    // object by accident. The default applies only when this class is created directly, as the
    // factory function requires its argument.
    explicit TolunFarbmanagementInterface1(int max = 16383);
    // The unique_ptr members make the class non-copyable, so two objects can never share a state,
    // a model object or a transform.
    ~TolunFarbmanagementInterface1() override;

    int GetVersion(int& major, int& minor, int& build) override;
    int GetLastError() override;
    int SetFarbtafelSpektrum(CI2Matrix* m, int tag) override;
    int GetFarbtafelSpektrum(CI2Matrix* m, int& tag) override;
    int SetFarbtafelSpektrum(CI2Matrix* m, int tag, int white) override;
    int GetFarbtafelSpektrum(CI2Matrix* m, int& tag, int& white) override;
    int SetLichtSpektrum(DVektor* v, int first, int last, int step) override;
    int GetLichtSpektrum(DVektor* v, int& first, int& last, int& step) override;
    int SetFilterSpektrum(DVektor* v, int first, int last, int step) override;
    int GetFilterSpektrum(DVektor* v, int& first, int& last, int& step) override;
    int SetXYZSpektrum(CIE_XYZVektor* v, int first, int last, int step) override;
    int GetXYZSpektrum(CIE_XYZVektor* v, int& first, int& last, int& step) override;
    int SetRGBSpektrum(Sensor_RGBVektor* v, int first, int last, int step) override;
    int GetRGBSpektrum(Sensor_RGBVektor* v, int& first, int& last, int& step) override;
    int GetXYZLichtSpektrum(CIE_XYZVektor* v) override;
    int GetRGBLichtSpektrum(Sensor_RGBVektor* v, int mode) override;
    int GetRGBFilterLichtSpektrum(Sensor_RGBVektor* v, int mode) override;
    int SetMonitorColor(CIE_XYZ* red, CIE_XYZ* green, CIE_XYZ* blue, CIE_XYZ* white) override;
    int GetMonitorColor(CIE_XYZ* red, CIE_XYZ* green, CIE_XYZ* blue, CIE_XYZ* white) override;
    int SetCalibrationColor(CIE_XYZ* white) override;
    int GetCalibrationColor(CIE_XYZ* white) override;
    int SetCalibrationExcludeRange(int first, int end) override;
    int GetCalibrationExcludeRange(int& first, int& end) override;
    int SetCalibrationExcludeRange(IVektor* v) override;
    int GetCalibrationExcludeRange(IVektor* v) override;
    int GetSensorWhite(CIE_XYZ* xyz, Sensor_RGB* rgb) override;
    int GetSensorWhite(CIE_XYZ* xyz, Sensor_RGB* rgb, CIE_XYZ* adapted) override;
    int SetSensorWhite(CIE_XYZ* adapted) override;
    int SetColorChecker240XYZVektor(CIE_XYZVektor* v) override;
    int GetColorChecker240XYZVektor(CIE_XYZVektor* v) override;
    int SetColorCheckerXYZVektor(CIE_XYZVektor* v, int type, int white) override;
    int GetColorCheckerXYZVektor(CIE_XYZVektor* v, int& type, int& white) override;
    int SetColorCheckerRGBVektor(Sensor_RGBVektor* v) override;
    int GetColorCheckerRGBVektor(Sensor_RGBVektor* v) override;
    int SetCC240FarbtafelSuchePrm(ColorCheckerTafelsuche_Prm* p) override;
    int GetCC240FarbtafelSuchePrm(ColorCheckerTafelsuche_Prm* p) override;
    int SetCCFarbtafelSuchePrm(ColorTableSearch_Prm* p) override;
    int GetCCFarbtafelSuchePrm(ColorTableSearch_Prm* p) override;
    int SetCCFarbtafelSucheFlag(int flag) override;
    int GetCCFarbtafelSucheFlag(int& flag) override;
    int SetTransformationsMatrix(int model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb) override;
    int GetTransformationsMatrix(int& model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb) override;
    int GetTransformationsMatrix1(int& model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb, CIE_XYZ* ratio) override;
    int SetTransformationsMatrixXYZk(int model, DMatrix* m) override;
    int GetTransformationsMatrixXYZk(int& model, DMatrix* m) override;
    int SetTransformationsMatrixXYZk1(int model, DMatrix* m, CIE_XYZ* fitted, Sensor_RGB* rgb, CIE_XYZ* ratio) override;
    int GetTransformationsMatrixXYZk1(int& model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb, CIE_XYZ* ratio) override;
    int SetTransformationsMatrixXYZPur(int model, DMatrix* m) override;
    int GetTransformationsMatrixXYZPur(int& model, DMatrix* m) override;
    int SetTransformationsMatrixXYZPur1(int model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb) override;
    int GetTransformationsMatrixXYZPur1(int& model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb) override;
    int SetTransformationsMatrixXYZPurInvers(int model, DMatrix* m) override;
    int GetTransformationsMatrixXYZPurInvers(int& model, DMatrix* m) override;
    int SetSpektrenTransformationsMatrix(DMatrix* a) override;
    int GetSpektrenTransformationsMatrix(DMatrix* a) override;
    int GetTransformationsMatrizen(DMatrix* balance, DMatrix* xyzkMonitor, CIE_XYZ* xyz, Sensor_RGB* rgb) override;
    int GetTransformationsMatrixSensorMonitor(int& model, DMatrix* m) override;
    int GetTransformationsMatrixSensorMonitor(DMatrix* m) override;
    int GetTransformationsMatrixXYZkMonitor(DMatrix* m) override;
    int CC240FarbtafelSuche(CI2Matrix* image, FarbTripelVektor* rgb, FarbTripelVektor* spread) override;
    int CCFarbtafelSuche(CI2Matrix* image, FarbTripelVektor* rgb, FarbTripelVektor* spread) override;
    int CCFarbtafelSuche(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, FarbTripelVektor* rgb,
                         FarbTripelVektor* spread) override;
    int Kalibrierung(int model, Sensor_RGBVektor* rgb, CIE_LabVektor* lab1, CIE_LabVektor* lab2) override;
    int Kalibrierung(int model, CI2Matrix* image, CIE_LabVektor* lab1, CIE_LabVektor* lab2) override;
    int KalibrierungsGuete(int model, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) override;
    int KalibrierungsGuete(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) override;
    int KalibrierungsGuete(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, CIE_LabVektor* lab) override;
    int KalibrierungsGueteXYZ(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                              CIE_LabVektor* lab) override;
    int KalibrierungsGueteB(Sensor_RGBVektor* rgb, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                            CIE_LabVektor* lab) override;
    int KalibrierungsGueteS1(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                             CIE_LabVektor* lab) override;
    int KalibrierungsGueteS2(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                             CIE_LabVektor* lab) override;
    int KalibrierungsGueteSpektren(int model, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int norm) override;
    int ShowXYZFarbtafel(int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) override;
    int ShowRGBFarbtafel(int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) override;
    int FarbGuete(CI2Matrix* sr, CI2Matrix* sg, CI2Matrix* sb, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                  CIE_LabVektor* lab) override;
    int SpektrenKalibrierung(int method, CIE_LabVektor* lab) override;
    int FarbtafelSpektrenKalibrierung(int model, CIE_LabVektor* lab1, CIE_LabVektor* lab2) override;
    int Transformation(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) override;
    int TransformationXYZ(double a, double b, double c, double& x, double& y, double& z) override;
    int TransformationXYZPur(double a, double b, double c, double& x, double& y, double& z) override;
    int TransformationXYZPurInvers(double a, double b, double c, double& x, double& y, double& z) override;
    int CreateTageslichtSpektrum(double T, int first, int last, int step) override;
    int CreatePlanckSpektrum(double T, int first, int last, int step) override;
    int GetPlanckTemperatur(CIE_XYZ* xyz, double& T, double& a, double& b) override;
    int GetTageslichtTemperatur(CIE_XYZ* xyz, double& T, double& a, double& b) override;
    int SetPlanckTemperatur(CIE_XYZ* out, double T, double a, double b) override;
    int SetTageslichtTemperatur(CIE_XYZ* out, double T, double a, double b) override;
    int GetPlanckTemperatur(CIE_XYZ* xyz, double& T, double& d) override;
    int GetTageslichtTemperatur(CIE_XYZ* xyz, double& T, double& dy) override;
    int SetPlanckTemperatur(CIE_XYZ* out, double T, double d) override;
    int SetTageslichtTemperatur(CIE_XYZ* out, double T, double dy) override;
    int GetPlanckTemperatur2(CIE_XYZ* xyz, double& T, double& dy) override;
    int SetPlanckTemperatur2(CIE_XYZ* out, double T, double dy) override;
    int Testbild(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max, int half, int extraRows, int level) override;
    int ShowShadingMatrix(CI2Matrix* image, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) override;
    int BerechneColorCheckerXYZVektorAusSpektren() override;
    int BerechneColorCheckerRGBVektorAusSpektren(int mode) override;
    int BerechneRGBWeissAusSpektren(Sensor_RGB* w) override;
    int BerechneXYZWeissAusSpektren(CIE_XYZ* w) override;
    int BerechneRGBSpektrenAusFarbtafel() override;

    // From here on the operations are not part of the interface and can be reached only through
    // this class. For this one, from and to have the same type, and exchanging them compiles
    // unnoticed while reversing the direction of the balance.
    virtual int UpdateWeissabgleichMatrix(CIE_XYZ* from, CIE_XYZ* to, double d, double n, DMatrix* m);
    virtual int UpdateTransformationsMatrizen_WeissabgleichNachKalibrierung();
    virtual int UpdateTransformationsMatrizen();
    virtual int UpdateKKM(int model);
    // This overload exists only here. A derived class that declares a single Kalibrierung hides
    // all the others for calls made through that class, unless it adds a using declaration.
    virtual int Kalibrierung(CIE_LabVektor* lab1, CIE_LabVektor* lab2);
    virtual int SetCalibrationExcludeRange();
    // The four lookups take a wavelength, not an index. That lets callers combine spectra whose
    // grids differ.
    virtual int GetXYZSpektrumWert(int wavelength, double& X, double& Y, double& Z);
    virtual int GetRGBSpektrumWert(int wavelength, double& R, double& G, double& B);
    virtual int GetLichtSpektrumWert(int wavelength, double& v);
    virtual int GetFilterSpektrumWert(int wavelength, double& v);
    virtual int RGBVektorNormierung0();
    virtual int RGBVektorNormierung1();
    virtual int RGBVektorNormierung1(Sensor_RGBVektor* v);
    virtual int RGBVektorNormierung2(Sensor_RGBVektor* v);
    // Sensor, filter and light each have their own grid, so equal indices need not mean equal
    // wavelengths. Index 5 is 350 on a grid starting at 300 with step 10, but 405 on one starting
    // at 380 with step 5.
    virtual int RGBSpektrumMalFilterSpektrumMalLichtSpektrum(Sensor_RGBVektor* v);
    virtual int RGBSpektrumMalLichtSpektrum(Sensor_RGBVektor* v);
    virtual int XYZSpektrumMalLichtSpektrum(CIE_XYZVektor* v);

    // Everything a calibration or a Set operation may change; copied, changed and committed as one.
    struct State {
        // Change duplicates this struct with its copy constructor. A new field must therefore copy
        // deeply: if it shared storage with the original, a step that fails later would already
        // have altered the committed state.
        CIE_XYZVektor chartXYZ{240};
        Sensor_RGBVektor chartRGB{240};
        Sensor_RGBVektor chartSpread{1};
        int chartType = 1;
        int whiteIndex = 113;
        ColorCheckerTafelsuche_Prm search240;
        ColorTableSearch_Prm searchTable;
        int searchFlag = 0;
        int model = 0;
        // Each of these matrices can be set separately with its own model number, so the numbers
        // may differ from each other and from model.
        int modelXYZk = 0, modelPur = 0, modelPurInvers = 0;
        // Derived matrices sit beside the inputs they come from, so one commit replaces both. A
        // step that alters an input has to refresh the dependent matrices before Change ends, or
        // the old ones are committed with the new input.
        DMatrix xyzPurInvers{3, 3}, xyzPur{3, 3}, transformation{3, 3}, xyzk{3, 3}, whiteBalance{3, 3},
            whiteAdaptation{3, 3}, adaptationBalance{3, 3}, monitorBalance{3, 3}, xyzkMonitor{3, 3}, xyzToMonitor{3, 3},
            sensorToMonitor{3, 3};
        // Each primary sums to 1, for example 0.64 + 0.33 + 0.03, so it carries chromaticity only.
        // The white is instead scaled to Y = 1 and sums to 3.0396; the two kinds of value must not
        // be mixed.
        CIE_XYZ monitorRed{0.64, 0.33, 0.03}, monitorGreen{0.29, 0.70, 0.01}, monitorBlue{0.15, 0.06, 0.79},
            monitorWhite{0.9505, 1.0, 1.0891};
        // Scaled to Y = 1 like the monitor white, so ratios between the two whites need no further
        // normalisation.
        CIE_XYZ calibrationWhite{0.9642, 1.0, 0.8249};
        CIE_XYZ fittedWhite, adaptedChartWhite;
        Sensor_RGB sensorWhite;
        CIE_XYZ chartWhiteXYZ;
        Sensor_RGB chartWhiteRGB;
        // The bounds are kept next to the exclusion vector because the interface can set and
        // return either form; a change to one has to keep the other consistent.
        int excludeFirst = 216, excludeEnd = 228;
        IVektor exclusion{240};
    };

private:
    using Transforms = std::array<std::unique_ptr<TolunFarbtransformationsInterface1>, 4>;
    // A pending change: the copied state, and new transforms or a new model object when the change made them.
    struct Pending {
        // The copy lives on the heap so that committing it is a mere exchange of pointers.
        // Transforms and model object stay empty unless a step fills them, and empty means that
        // the present ones remain in use.
        std::unique_ptr<State> s;
        Transforms transforms;
        std::unique_ptr<KalibriereKoeffModell000> modelObject;
    };
    template <typename F> int Change(F&& f);
    // Points to a local variable of the outermost Change and is null outside one. As it is a plain
    // member without a lock, two threads must not use the same object at once.
    Pending* pending_ = nullptr; // the change in progress, seen by the Update operations
    State& Working();
    // The target is a parameter, so a step can pass the transforms of its Pending and leave those
    // in use untouched until the commit.
    int RebuildTransforms(State& s, Transforms& out);
    // Only declared here, which is enough for passing it by reference and keeps its layout out of
    // this header.
    struct ReportData;
    int PrepareReport(const CIE_XYZ& white, ReportData& d);
    RGBErweiterung001* ModelExpansion();
    // Takes the parameters of KalibrierungsGueteS1 and KalibrierungsGueteS2 plus byHue, the same
    // switch that WhiteCorrection has for its two kinds of correction.
    int SaturationReport(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, CIE_LabVektor* lab, bool byHue);

    // Spectra (set and read by the spectral operations).
    int xyzSpectrumRange_[3] = {300, 790, 10};
    CIE_XYZVektor xyzSpectrum_;
    int rgbSpectrumRange_[3] = {300, 790, 10};
    Sensor_RGBVektor rgbSpectrum_;
    int chartSpectraWhite_ = 0;
    int chartSpectraTag_ = 1;
    CI2Matrix chartSpectra_;
    // The default describes exactly one sample, (0 - 0) / 1 + 1 = 1, matching the one-element
    // vector below. The step is 1 and not 0 because the sample count divides by it.
    int lightSpectrumRange_[3] = {0, 0, 1};
    DVektor lightSpectrum_{1};
    int filterSpectrumRange_[3] = {0, 0, 1};
    DVektor filterSpectrum_{1};
    int spectralMethod_ = 0;

    // Each commit puts another State object here and destroys the previous one. A reference or
    // pointer into the state taken before a Change must not be used after it.
    std::unique_ptr<State> state_;
    // Kept outside State, so it is not copied for each change; it is exchanged only when a step
    // has built a new one.
    std::unique_ptr<KalibriereKoeffModell000> modelObject_;
    // XYZk, sensor-to-monitor, XYZPur and XYZPurInvers.
    Transforms transforms_;
    int max_;
};

namespace dlx {
// The white correction of the saturation reports, f the ratio of adapted chart white to fitted white. By
// saturation: each entry moves towards the full factors by (max - min) / max, grey entries stay. By hue: red
// (when the entry leans to blue) or blue (otherwise) by the difference of the blue and red excess over the
// minimum, relative to the maximum; entries with R = B stay. Entries without a positive maximum are copied.
DLX_API void WhiteCorrection(Sensor_RGBVektor* in, const CIE_XYZ& f, bool byHue, Sensor_RGBVektor* out);
} // namespace dlx

// Runs f on a copy of the state and commits it when f returns a value >= 0. Calls made from inside f share the
// change in progress. A failed allocation gives 2, an integer thrown by a step that integer; nothing is
// committed then.
template <typename F> inline int TolunFarbmanagementInterface1::Change(F&& f) {
    // A nested call works on the copy already open and commits nothing itself. Its changes stay in
    // that copy even if it returns a negative code, so the enclosing step must pass the code on to
    // have them dropped. Exceptions travel to the outermost Change.
    if (pending_ != nullptr)
        return f(*pending_);
    // Declared outside the try block so that it outlives the Reset guard: pending_ is cleared
    // before the object it points to is destroyed.
    Pending p;
    // Clears the pointer on each way out, by return or exception. If it stayed set, the next
    // operation would take itself for a nested one and write to a destroyed copy.
    struct Reset {
        Pending*& slot;
        ~Reset() { slot = nullptr; }
    };
    try {
        // Copying happens inside the try block and before pending_ is set, so running out of
        // memory here ends in code 2 with nothing to clean up.
        p.s = std::make_unique<State>(*state_);
        pending_ = &p;
        Reset reset{pending_};
        const int rc = f(p);
        // Only a negative code abandons the change. Zero and positive codes are both committed, so
        // a step that wants to give up has to return a negative value or throw.
        if (rc < 0)
            return rc;
        // The swaps from here on cannot throw, so the commit is never left half done. The previous
        // state moves into p and is freed when the function returns.
        state_.swap(p.s);
        // Slot 0 stands for the whole set, and the swap exchanges all four slots. A step must
        // therefore fill all four or none: with slot 0 empty the others are discarded, and with
        // only slot 0 filled the remaining transforms become null.
        if (p.transforms[0])
            transforms_.swap(p.transforms);
        // Without a new object the present one stays, so a change that does not refit keeps the
        // fitted model.
        if (p.modelObject)
            modelObject_.swap(p.modelObject);
        return rc;
    } catch (const std::bad_alloc&) {
        // Reached only before the commit, so the copy is dropped and the stored state is
        // unchanged.
        return 2;
    } catch (int e) {
        // The thrown number becomes the return code whatever its sign. A thrown 5 gives 5 and
        // commits nothing, whereas a step that returns 5 is committed.
        return e;
    }
}
