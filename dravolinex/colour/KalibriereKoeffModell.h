#pragma once

#include "dravolinex/colour/RGBErweiterung.h"
#include "dravolinex/colour/RGBErweiterungVektor.h"
#include "dravolinex/foundation/CIE_Types.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"
#include "dravolinex/foundation/IVektor.h"

#include <memory>

// Calibration models: fit the coefficient matrix K (3 x the model's term count) that maps the expanded sensor
// colours of a chart to its reference XYZ, and report every patch's Lab error (reference minus fit) and the XYZ
// the fit gives the white patch.
//
// Arguments of the fitting procedures: rgb the measured colours, xyz the references (n = xyz's count), weiss
// out the fitted white, the excluded patches (from <= i < to, or ex[i] != 0), K out (re-created 3 x L), lab out
// (emptied, then one triple per patch of xyz, excluded patches included).
// _SU uniform weights; _SG Lab-sensitivity weights; _SGG _SG then one refit with the patches whose error
// exceeds twice the RMS error weighted ten times; _K the coupled fit in linearised Lab on the kept patches.
// The range forms take the Lab errors against the chart white (patch WeissIndex of xyz); the exclusion-vector
// forms against the fitted white of the fit that made them, or against the chart white when the fitted white
// has a component that is not positive (Lab against it would not be finite).
//
// Results: 1; -1 when something could not be done as described (no expansion, a chart whose references or
// term lists differ in their number of patches, a channel without information, a chart white that is not
// positive, or the fallback from the fitted white). Outputs are then still finite: a row of K that could not
// be fitted is 0, and the Lab errors are left out (lab empty) when no white allows them.
//
// A model fills its own expansion patch by patch, so one model object runs one fit at a time.
class DLX_API KalibriereKoeffModell000 {
public:
    // Index of the white patch in the chart vectors; the owner sets 3 for the 24-patch chart, 44 for the
    // 140-patch chart. A white index outside the chart picks patch 0.
    int WeissIndex = 113;

    KalibriereKoeffModell000() = default;
    virtual ~KalibriereKoeffModell000();
    KalibriereKoeffModell000(const KalibriereKoeffModell000&) = delete;
    KalibriereKoeffModell000& operator=(const KalibriereKoeffModell000&) = delete;

    // t := the model's terms of every colour of rgb (count set to 0 first); 1, or -1 without an expansion.
    virtual int InitRGBErweiterungsVektor(Sensor_RGBVektor* rgb, RGBErweiterungVektor* t);

    virtual int KalibriereKoeffModell_SU(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, int from, int to,
                                         DMatrix* K, CIE_LabVektor* lab);
    virtual int KalibriereKoeffModell_SG(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, int from, int to,
                                         DMatrix* K, CIE_LabVektor* lab);
    virtual int KalibriereKoeffModell_SGG(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, int from, int to,
                                          DMatrix* K, CIE_LabVektor* lab);
    virtual int KalibriereKoeffModell_K(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, int from, int to,
                                        DMatrix* K, CIE_LabVektor* lab);
    virtual int KalibriereKoeffModell_SU(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, IVektor* ex,
                                         DMatrix* K, CIE_LabVektor* lab);
    virtual int KalibriereKoeffModell_SG(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, IVektor* ex,
                                         DMatrix* K, CIE_LabVektor* lab);
    virtual int KalibriereKoeffModell_SGG(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, IVektor* ex,
                                          DMatrix* K, CIE_LabVektor* lab);
    virtual int KalibriereKoeffModell_K(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, IVektor* ex,
                                        DMatrix* K, CIE_LabVektor* lab);

    // The model's expansion (null on a plain KalibriereKoeffModell000, whose fits then return -1).
    const RGBErweiterung001* GetErweiterung() const { return Erweiterung.get(); }

protected:
    explicit KalibriereKoeffModell000(std::unique_ptr<RGBErweiterung001> e) : Erweiterung(std::move(e)) {}

    std::unique_ptr<RGBErweiterung001> Erweiterung;

private:
    struct Exclusion;
    enum class Weighting { Uniform, LabSensitivity };

    int Weighted(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, const Exclusion& exclusion, DMatrix* K,
                 CIE_LabVektor* lab, Weighting weighting, bool refit);
    int Coupled(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* weiss, const Exclusion& exclusion, DMatrix* K,
                CIE_LabVektor* lab);
    // weiss := K t at the white patch; lab := the Lab errors against the white the exclusion form asks for.
    // True when both were formed as described.
    bool Report(CIE_XYZVektor* xyz, RGBErweiterungVektor* t, const CIE_XYZ& chartWhite, const Exclusion& exclusion,
                DMatrix* K, CIE_XYZ* weiss, CIE_LabVektor* lab);
};

// One model per term set: model N fits the terms of RGBErweiterungN.
class DLX_API KalibriereKoeffModell002 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell002() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung002>()) {}
};
class DLX_API KalibriereKoeffModell003 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell003() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung003>()) {}
};
class DLX_API KalibriereKoeffModell004 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell004() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung004>()) {}
};
class DLX_API KalibriereKoeffModell005 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell005() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung005>()) {}
};
class DLX_API KalibriereKoeffModell006 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell006() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung006>()) {}
};
class DLX_API KalibriereKoeffModell007 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell007() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung007>()) {}
};
class DLX_API KalibriereKoeffModell008 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell008() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung008>()) {}
};
class DLX_API KalibriereKoeffModell009 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell009() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung009>()) {}
};
class DLX_API KalibriereKoeffModell010 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell010() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung010>()) {}
};
class DLX_API KalibriereKoeffModell011 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell011() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung011>()) {}
};
class DLX_API KalibriereKoeffModell012 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell012() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung012>()) {}
};
class DLX_API KalibriereKoeffModell013 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell013() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung013>()) {}
};
class DLX_API KalibriereKoeffModell014 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell014() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung014>()) {}
};
class DLX_API KalibriereKoeffModell015 : public KalibriereKoeffModell000 {
public:
    KalibriereKoeffModell015() : KalibriereKoeffModell000(std::make_unique<RGBErweiterung015>()) {}
};
