#pragma once

#include "dravolinex/colour/RGBErweiterung.h"
#include "dravolinex/colour/RGBrgbErweiterung.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/DVektor.h"
#include "dravolinex/foundation/Export.h"

// Applies a fitted colour model to single colours: the expansion's terms of (R, G, B) times a 3 x Len
// coefficient matrix. The expansion is borrowed and must outlive the object. One caller at a time (the work
// vectors are the object's own).
class DLX_API FarbTransformation000 {
public:
    FarbTransformation000();
    FarbTransformation000(DMatrix* m, RGBErweiterung001* e);
    virtual ~FarbTransformation000() = default;
    FarbTransformation000(const FarbTransformation000&) = delete;
    FarbTransformation000& operator=(const FarbTransformation000&) = delete;

    virtual int Init(DMatrix* m, RGBErweiterung001* e);
    virtual int Transformation(double r, double g, double b, double& x, double& y, double& z);
    virtual int Transformation(double r, double g, double b, double* out);

    // True after an accepted Init: the transformations have an expansion and a matching matrix.
    bool ready() const noexcept { return expansion_ != nullptr; }

protected:
    DMatrix matrix_;
    RGBErweiterung001* expansion_ = nullptr;
    int termCount_ = 0;
    DVektor result_;
    DVektor terms_;
};

DLX_API int Farbe_Trf2(FarbTransformation000* t, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max);
DLX_API int Farbe_Trf3(DMatrix* m1, DMatrix* m2, RGBrgbErweiterung000* e, CI2Matrix* r, CI2Matrix* g,
                       CI2Matrix* b);
DLX_API int Farbe_Trf4(DMatrix* m1, DMatrix* m2, RGBrgbErweiterung000* e, CI2Matrix* r, CI2Matrix* g,
                       CI2Matrix* b);
DLX_API int FarbTransformationEinfach_3x3(int max, double* m, int rows, int cols, unsigned short* r,
                                          unsigned short* g, unsigned short* b);
