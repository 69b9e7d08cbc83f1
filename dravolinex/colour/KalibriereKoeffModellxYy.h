#pragma once

#include "dravolinex/colour/RGBErweiterungVektor.h"
#include "dravolinex/colour/RGBrgbErweiterung.h"
#include "dravolinex/foundation/CIE_Types.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"

#include <memory>

// Chromaticity calibration models of the 240-patch chart: x and y are fitted on chromaticity terms, Y (xYy) or
// the intensity X + Y + Z (xIy) on R, G, B. Their white patch is always 113.
//
// Arguments as the calibration models': rgb the measured colours (shading-corrected in place against xyz first),
// xyz the references, weiss out the fitted white, patches from <= i < to excluded, K out (re-created 3 x L, L
// the chromaticity term count; row 1 padded with zeros), lab out (one error per patch, reference minus fit,
// against the chart white).
//
// Results: 1; -1 when something could not be done as described (no expansion, a chart whose references and
// term lists differ in their number of patches, a channel without information, a chart white that is not
// positive, or a fitted white with a component that is not positive). Outputs are then still finite: a row of
// K that could not be fitted is 0 and the Lab errors are left out (lab empty) when the chart white allows none.
// One model object runs one fit at a time.
class DLX_API KalibriereKoeffModellxYy000 {
public:
    KalibriereKoeffModellxYy000() = default;
    virtual ~KalibriereKoeffModellxYy000();
    KalibriereKoeffModellxYy000(const KalibriereKoeffModellxYy000&) = delete;
    KalibriereKoeffModellxYy000& operator=(const KalibriereKoeffModellxYy000&) = delete;

    // t := the R, G, B terms (or the chromaticity terms) of every colour of rgb; 1, or -1 without an expansion.
    virtual int InitErweiterungsVektor_RGB(Sensor_RGBVektor* rgb, RGBErweiterungVektor* t);
    virtual int InitErweiterungsVektor_rgb(Sensor_RGBVektor* rgb, RGBErweiterungVektor* t);
    // Uniform weights.
    virtual int KalibriereKoeffModell_SU(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, int from, int to,
                                         DMatrix* K, CIE_LabVektor* lab);
    // Lab-sensitivity weights of the xYy targets.
    virtual int KalibriereKoeffModell_SG(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, int from, int to,
                                         DMatrix* K, CIE_LabVektor* lab);

    const RGBrgbErweiterung000* GetErweiterung() const { return Erweiterung.get(); }

protected:
    explicit KalibriereKoeffModellxYy000(std::unique_ptr<RGBrgbErweiterung000> e) : Erweiterung(std::move(e)) {}
    std::unique_ptr<RGBrgbErweiterung000> Erweiterung;

private:
    int Fit(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, int from, int to, DMatrix* K, CIE_LabVektor* lab,
            bool labWeights);
};

// The intensity form: evaluated with ComputeXYZ1. Its _SG is its _SU (uniform weights).
class DLX_API KalibriereKoeffModellxIy000 {
public:
    KalibriereKoeffModellxIy000() = default;
    virtual ~KalibriereKoeffModellxIy000();
    KalibriereKoeffModellxIy000(const KalibriereKoeffModellxIy000&) = delete;
    KalibriereKoeffModellxIy000& operator=(const KalibriereKoeffModellxIy000&) = delete;

    virtual int InitErweiterungsVektor_RGB(Sensor_RGBVektor* rgb, RGBErweiterungVektor* t);
    virtual int InitErweiterungsVektor_rgb(Sensor_RGBVektor* rgb, RGBErweiterungVektor* t);
    virtual int KalibriereKoeffModell_SU(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, int from, int to,
                                         DMatrix* K, CIE_LabVektor* lab);
    virtual int KalibriereKoeffModell_SG(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, int from, int to,
                                         DMatrix* K, CIE_LabVektor* lab);

    const RGBrgbErweiterung000* GetErweiterung() const { return Erweiterung.get(); }

protected:
    explicit KalibriereKoeffModellxIy000(std::unique_ptr<RGBrgbErweiterung000> e) : Erweiterung(std::move(e)) {}
    std::unique_ptr<RGBrgbErweiterung000> Erweiterung;
};

// Model N uses RGBrgbErweiterungN (3, 6 or 9 chromaticity terms).
class DLX_API KalibriereKoeffModellxYy001 : public KalibriereKoeffModellxYy000 {
public:
    KalibriereKoeffModellxYy001() : KalibriereKoeffModellxYy000(std::make_unique<RGBrgbErweiterung001>()) {}
};
class DLX_API KalibriereKoeffModellxYy002 : public KalibriereKoeffModellxYy000 {
public:
    KalibriereKoeffModellxYy002() : KalibriereKoeffModellxYy000(std::make_unique<RGBrgbErweiterung002>()) {}
};
class DLX_API KalibriereKoeffModellxYy003 : public KalibriereKoeffModellxYy000 {
public:
    KalibriereKoeffModellxYy003() : KalibriereKoeffModellxYy000(std::make_unique<RGBrgbErweiterung003>()) {}
};
class DLX_API KalibriereKoeffModellxIy001 : public KalibriereKoeffModellxIy000 {
public:
    KalibriereKoeffModellxIy001() : KalibriereKoeffModellxIy000(std::make_unique<RGBrgbErweiterung001>()) {}
};
class DLX_API KalibriereKoeffModellxIy002 : public KalibriereKoeffModellxIy000 {
public:
    KalibriereKoeffModellxIy002() : KalibriereKoeffModellxIy000(std::make_unique<RGBrgbErweiterung002>()) {}
};
class DLX_API KalibriereKoeffModellxIy003 : public KalibriereKoeffModellxIy000 {
public:
    KalibriereKoeffModellxIy003() : KalibriereKoeffModellxIy000(std::make_unique<RGBrgbErweiterung003>()) {}
};
