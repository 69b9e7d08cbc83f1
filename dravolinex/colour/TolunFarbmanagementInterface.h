/*
 * Declares the abstract contract by which a caller describes chart, light, filter, sensor and
 * monitor, has a colour model fitted, and reads back matrices, reports and transformed images.
 * Chart colours can be handed in directly, searched for in an image, or computed from spectra. The
 * operations share the object's stored state, so a result depends on what was set or fitted by
 * earlier calls. Each operation returns an int code, and its data travels through pointers and
 * references.
 */
#pragma once

#include "dravolinex/colour/ChartSampling.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CIE_Types.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/DVektor.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"
#include "dravolinex/foundation/IVektor.h"
#include "dravolinex/foundation/Sensor_RGB.h"

// The colour management interface: chart colours, whites and monitor primaries in, a fitted colour model and
// the matrices from sensor RGB to XYZ and monitor RGB out. Created by CreateTolunFarbmanagementInterface and
// deleted through the virtual destructor. One caller at a time; no operation lets an exception out (a failed
// allocation returns 2 and leaves the stored state as it was).
class DLX_API TolunFarbmanagementInterface {
public:
    // The object is held and deleted through this type, so without a virtual destructor the
    // implementation's own members would not be released. It can be defaulted because the
    // interface has no data of its own.
    virtual ~TolunFarbmanagementInterface() = default;

    // On the usual ABIs the virtual function table follows the order of these declarations.
    // Inserting, removing or reordering an operation shifts the slots, so callers built with the
    // previous header have to be rebuilt together with the library.
    virtual int GetVersion(int& major, int& minor, int& build) = 0;
    virtual int GetLastError() = 0;
    // The light, filter, XYZ and RGB spectra below come with first, last and step; the chart
    // spectra are passed without such a grid.
    virtual int SetFarbtafelSpektrum(CI2Matrix* m, int tag) = 0;
    virtual int GetFarbtafelSpektrum(CI2Matrix* m, int& tag) = 0;
    virtual int SetFarbtafelSpektrum(CI2Matrix* m, int tag, int white) = 0;
    virtual int GetFarbtafelSpektrum(CI2Matrix* m, int& tag, int& white) = 0;
    // The three integers lay out the wavelength grid of v, with last included: 380, 780, 5
    // describes (780 - 380) / 5 + 1 = 81 samples. The getter hands the same triple back, because
    // an entry's position gives its wavelength only together with first and step.
    virtual int SetLichtSpektrum(DVektor* v, int first, int last, int step) = 0;
    virtual int GetLichtSpektrum(DVektor* v, int& first, int& last, int& step) = 0;
    virtual int SetFilterSpektrum(DVektor* v, int first, int last, int step) = 0;
    virtual int GetFilterSpektrum(DVektor* v, int& first, int& last, int& step) = 0;
    virtual int SetXYZSpektrum(CIE_XYZVektor* v, int first, int last, int step) = 0;
    virtual int GetXYZSpektrum(CIE_XYZVektor* v, int& first, int& last, int& step) = 0;
    virtual int SetRGBSpektrum(Sensor_RGBVektor* v, int first, int last, int step) = 0;
    virtual int GetRGBSpektrum(Sensor_RGBVektor* v, int& first, int& last, int& step) = 0;
    virtual int GetXYZLichtSpektrum(CIE_XYZVektor* v) = 0;
    virtual int GetRGBLichtSpektrum(Sensor_RGBVektor* v, int mode) = 0;
    virtual int GetRGBFilterLichtSpektrum(Sensor_RGBVektor* v, int mode) = 0;
    // All four arguments have the same type, so a swapped order compiles without a warning.
    // Primaries given as chromaticities fix only the direction of the columns of an RGB to XYZ
    // matrix; the white is needed to scale them.
    virtual int SetMonitorColor(CIE_XYZ* red, CIE_XYZ* green, CIE_XYZ* blue, CIE_XYZ* white) = 0;
    virtual int GetMonitorColor(CIE_XYZ* red, CIE_XYZ* green, CIE_XYZ* blue, CIE_XYZ* white) = 0;
    virtual int SetCalibrationColor(CIE_XYZ* white) = 0;
    virtual int GetCalibrationColor(CIE_XYZ* white) = 0;
    // A pair of bounds can describe only one unbroken run of chart fields. Scattered fields need
    // the vector overload.
    virtual int SetCalibrationExcludeRange(int first, int end) = 0;
    virtual int GetCalibrationExcludeRange(int& first, int& end) = 0;
    virtual int SetCalibrationExcludeRange(IVektor* v) = 0;
    virtual int GetCalibrationExcludeRange(IVektor* v) = 0;
    virtual int GetSensorWhite(CIE_XYZ* xyz, Sensor_RGB* rgb) = 0;
    // The overload is picked by the number of arguments. The first and third pointer share a type,
    // so their order matters: xyz before the sensor values, adapted after them.
    virtual int GetSensorWhite(CIE_XYZ* xyz, Sensor_RGB* rgb, CIE_XYZ* adapted) = 0;
    virtual int SetSensorWhite(CIE_XYZ* adapted) = 0;
    virtual int SetColorChecker240XYZVektor(CIE_XYZVektor* v) = 0;
    virtual int GetColorChecker240XYZVektor(CIE_XYZVektor* v) = 0;
    virtual int SetColorCheckerXYZVektor(CIE_XYZVektor* v, int type, int white) = 0;
    virtual int GetColorCheckerXYZVektor(CIE_XYZVektor* v, int& type, int& white) = 0;
    virtual int SetColorCheckerRGBVektor(Sensor_RGBVektor* v) = 0;
    virtual int GetColorCheckerRGBVektor(Sensor_RGBVektor* v) = 0;
    virtual int SetCC240FarbtafelSuchePrm(ColorCheckerTafelsuche_Prm* p) = 0;
    virtual int GetCC240FarbtafelSuchePrm(ColorCheckerTafelsuche_Prm* p) = 0;
    virtual int SetCCFarbtafelSuchePrm(ColorTableSearch_Prm* p) = 0;
    virtual int GetCCFarbtafelSuchePrm(ColorTableSearch_Prm* p) = 0;
    virtual int SetCCFarbtafelSucheFlag(int flag) = 0;
    virtual int GetCCFarbtafelSucheFlag(int& flag) = 0;
    // A matrix is passed together with its model number. The setter takes the number by value,
    // while the getters write it through a reference and therefore need a variable, not a
    // constant.
    virtual int SetTransformationsMatrix(int model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb) = 0;
    virtual int GetTransformationsMatrix(int& model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb) = 0;
    virtual int GetTransformationsMatrix1(int& model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb, CIE_XYZ* ratio) = 0;
    virtual int SetTransformationsMatrixXYZk(int model, DMatrix* m) = 0;
    virtual int GetTransformationsMatrixXYZk(int& model, DMatrix* m) = 0;
    // Here too two CIE_XYZ pointers, fitted and ratio, stand on either side of the sensor values,
    // and the compiler cannot notice when they are exchanged.
    virtual int SetTransformationsMatrixXYZk1(int model, DMatrix* m, CIE_XYZ* fitted, Sensor_RGB* rgb,
                                              CIE_XYZ* ratio) = 0;
    virtual int GetTransformationsMatrixXYZk1(int& model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb,
                                              CIE_XYZ* ratio) = 0;
    virtual int SetTransformationsMatrixXYZPur(int model, DMatrix* m) = 0;
    virtual int GetTransformationsMatrixXYZPur(int& model, DMatrix* m) = 0;
    virtual int SetTransformationsMatrixXYZPur1(int model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb) = 0;
    virtual int GetTransformationsMatrixXYZPur1(int& model, DMatrix* m, CIE_XYZ* xyz, Sensor_RGB* rgb) = 0;
    virtual int SetTransformationsMatrixXYZPurInvers(int model, DMatrix* m) = 0;
    virtual int GetTransformationsMatrixXYZPurInvers(int& model, DMatrix* m) = 0;
    virtual int SetSpektrenTransformationsMatrix(DMatrix* a) = 0;
    virtual int GetSpektrenTransformationsMatrix(DMatrix* a) = 0;
    // This getter and the three after it have no setter. Their matrices are results, which a
    // caller influences only through other inputs such as the monitor colours.
    virtual int GetTransformationsMatrizen(DMatrix* balance, DMatrix* xyzkMonitor, CIE_XYZ* xyz, Sensor_RGB* rgb) = 0;
    virtual int GetTransformationsMatrixSensorMonitor(int& model, DMatrix* m) = 0;
    virtual int GetTransformationsMatrixSensorMonitor(DMatrix* m) = 0;
    virtual int GetTransformationsMatrixXYZkMonitor(DMatrix* m) = 0;
    // Both result vectors have the same type; the colours come first and the spread second, in the
    // CCFarbtafelSuche overloads as well.
    virtual int CC240FarbtafelSuche(CI2Matrix* image, FarbTripelVektor* rgb, FarbTripelVektor* spread) = 0;
    virtual int CCFarbtafelSuche(CI2Matrix* image, FarbTripelVektor* rgb, FarbTripelVektor* spread) = 0;
    virtual int CCFarbtafelSuche(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, FarbTripelVektor* rgb,
                                 FarbTripelVektor* spread) = 0;
    // The two four-argument overloads differ only in the pointer type of the second argument, so a
    // bare nullptr there is ambiguous and needs a cast.
    virtual int Kalibrierung(int model, Sensor_RGBVektor* rgb, CIE_LabVektor* lab1, CIE_LabVektor* lab2) = 0;
    virtual int Kalibrierung(int model, CI2Matrix* image, CIE_LabVektor* lab1, CIE_LabVektor* lab2) = 0;
    virtual int KalibrierungsGuete(int model, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) = 0;
    virtual int KalibrierungsGuete(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) = 0;
    virtual int KalibrierungsGuete(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                                   CIE_LabVektor* lab) = 0;
    // The parameter list equals that of the longest KalibrierungsGuete overload, as do those of
    // KalibrierungsGueteS1 and KalibrierungsGueteS2. Overloading cannot tell them apart, hence the
    // separate names.
    virtual int KalibrierungsGueteXYZ(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                                      CIE_LabVektor* lab) = 0;
    virtual int KalibrierungsGueteB(Sensor_RGBVektor* rgb, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                                    CIE_LabVektor* lab) = 0;
    virtual int KalibrierungsGueteS1(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                                     CIE_LabVektor* lab) = 0;
    virtual int KalibrierungsGueteS2(int model, int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                                     CIE_LabVektor* lab) = 0;
    virtual int KalibrierungsGueteSpektren(int model, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int norm) = 0;
    virtual int ShowXYZFarbtafel(int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) = 0;
    virtual int ShowRGBFarbtafel(int rows, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) = 0;
    virtual int FarbGuete(CI2Matrix* sr, CI2Matrix* sg, CI2Matrix* sb, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                          CIE_LabVektor* lab) = 0;
    virtual int SpektrenKalibrierung(int method, CIE_LabVektor* lab) = 0;
    virtual int FarbtafelSpektrenKalibrierung(int model, CIE_LabVektor* lab1, CIE_LabVektor* lab2) = 0;
    // There is no separate target: r, g and b are both source and result. A caller that still
    // needs the sensor values has to copy them first.
    virtual int Transformation(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) = 0;
    // The inputs are taken by value, so the same three variables may be passed again as x, y and z
    // without disturbing the calculation.
    virtual int TransformationXYZ(double a, double b, double c, double& x, double& y, double& z) = 0;
    virtual int TransformationXYZPur(double a, double b, double c, double& x, double& y, double& z) = 0;
    virtual int TransformationXYZPurInvers(double a, double b, double c, double& x, double& y, double& z) = 0;
    // No output vector is passed, so the generated spectrum stays inside the object.
    virtual int CreateTageslichtSpektrum(double T, int first, int last, int step) = 0;
    virtual int CreatePlanckSpektrum(double T, int first, int last, int step) = 0;
    virtual int GetPlanckTemperatur(CIE_XYZ* xyz, double& T, double& a, double& b) = 0;
    virtual int GetTageslichtTemperatur(CIE_XYZ* xyz, double& T, double& a, double& b) = 0;
    virtual int SetPlanckTemperatur(CIE_XYZ* out, double T, double a, double b) = 0;
    virtual int SetTageslichtTemperatur(CIE_XYZ* out, double T, double a, double b) = 0;
    // The short forms describe the distance from the curve by one number, the long forms by two. A
    // value read with one form should go back through the setter of the same form.
    virtual int GetPlanckTemperatur(CIE_XYZ* xyz, double& T, double& d) = 0;
    virtual int GetTageslichtTemperatur(CIE_XYZ* xyz, double& T, double& dy) = 0;
    virtual int SetPlanckTemperatur(CIE_XYZ* out, double T, double d) = 0;
    virtual int SetTageslichtTemperatur(CIE_XYZ* out, double T, double dy) = 0;
    // The parameter types are those of the three-argument GetPlanckTemperatur, so this variant
    // needs its own name. Its dy belongs with SetPlanckTemperatur2, not with the d of the other
    // pair.
    virtual int GetPlanckTemperatur2(CIE_XYZ* xyz, double& T, double& dy) = 0;
    virtual int SetPlanckTemperatur2(CIE_XYZ* out, double T, double dy) = 0;
    virtual int Testbild(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max, int half, int extraRows, int level) = 0;
    virtual int ShowShadingMatrix(CI2Matrix* image, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) = 0;
    // This calculation takes no arguments at all: it reads and writes stored state, so the spectra
    // it uses have to be set beforehand.
    virtual int BerechneColorCheckerXYZVektorAusSpektren() = 0;
    virtual int BerechneColorCheckerRGBVektorAusSpektren(int mode) = 0;
    virtual int BerechneRGBWeissAusSpektren(Sensor_RGB* w) = 0;
    virtual int BerechneXYZWeissAusSpektren(CIE_XYZ* w) = 0;
    virtual int BerechneRGBSpektrenAusFarbtafel() = 0;
};

// A new interface whose image transform clamps to 0 .. max. The caller owns it; null when memory runs out.
DLX_API TolunFarbmanagementInterface* CreateTolunFarbmanagementInterface(int max);
