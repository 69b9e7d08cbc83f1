#pragma once

#include "dravolinex/colour/RGBErweiterung.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/DVektor.h"
#include "dravolinex/foundation/Export.h"

#include <memory>

// Polynomial colour transform: a colour triple is expanded by the term set of a calibration model number and the
// three outputs are the rows of a 3 x n coefficient matrix times the term vector. Operations are declared in
// the order both libraries bind them.
class DLX_API TolunFarbtransformationsInterface {
public:
    virtual ~TolunFarbtransformationsInterface() = default;
    virtual int GetVersion(int& major, int& minor, int& build) = 0;
    virtual int GetLastError() = 0;
    virtual int Init(int model, DMatrix* coefficients) = 0;
    virtual int Transformation(double r, double g, double b, double& out0, double& out1, double& out2) = 0;
    virtual int Transformation(CI2Matrix* plane0, CI2Matrix* plane1, CI2Matrix* plane2, int maximum) = 0;
    virtual int UpdateRGBErweiterung(int model) = 0;
    virtual int Init(DMatrix* coefficients) = 0;
};

// The one implementation. Ready once a term set has been chosen and Init(matrix) has accepted a matrix after
// that choice; the transforms of an object that is not ready change nothing and return 0. One object serves
// one thread at a time (the term and output vectors are members).
class DLX_API TolunFarbtransformationsInterface1 : public TolunFarbtransformationsInterface {
public:
    TolunFarbtransformationsInterface1();
    ~TolunFarbtransformationsInterface1() override;

    // 0; version 1.0.2.
    int GetVersion(int& major, int& minor, int& build) override;
    // 0.
    int GetLastError() override;
    // UpdateRGBErweiterung(model), then Init(coefficients); returns what Init returns.
    int Init(int model, DMatrix* coefficients) override;
    // One triple, unclamped: out_i = sum over j of K[i][j] term[j]. 0.
    int Transformation(double r, double g, double b, double& out0, double& out1, double& out2) override;
    // Every pixel of plane0 (with the pixels of plane1 and plane2 at the same index) in place, each result
    // truncated toward zero and clamped to [0, maximum] (NaN stores 0; maximum above 65535 counts as 65535).
    // 0; -1 (nothing changed) when plane1 or plane2 holds fewer pixels than plane0 or maximum is negative.
    int Transformation(CI2Matrix* plane0, CI2Matrix* plane1, CI2Matrix* plane2, int maximum) override;
    // Chooses the term set of the model number (any number is accepted) and returns the number. The object is
    // not ready again until the next Init(matrix).
    int UpdateRGBErweiterung(int model) override;
    // Copies the matrix and sizes the working vectors for the current term set. 0; -1 (nothing changed) without
    // a term set or for a matrix that is not 3 x n, n the term count.
    int Init(DMatrix* coefficients) override;

private:
    template <typename TermSet> void Planes(uint16_t* p0, uint16_t* p1, uint16_t* p2, size_t count, int maximum);
    inline void Apply(const double* terms, double* out) const;

    int modelNumber_ = 0; // read by nothing but UpdateRGBErweiterung's result
    DMatrix coefficients_{3, 3};
    std::unique_ptr<RGBErweiterung001> termSet_;
    int termSetNumber_ = 2;
    int n_ = 0;
    DVektor output_{1};
    DVektor terms_{1};
    bool ready_ = false;
};

// A new polynomial colour transform (the argument is not used); the caller deletes it.
DLX_API TolunFarbtransformationsInterface* CreateTolunFarbtransformationsInterface(int maximum);
