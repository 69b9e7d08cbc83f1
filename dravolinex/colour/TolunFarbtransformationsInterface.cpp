/*
 * Expands a colour triple into polynomial terms and multiplies them by a 3 x n coefficient matrix,
 * for one triple of doubles or for three 16-bit planes in place. Choosing a model number picks the
 * term set and withdraws readiness; a matrix whose width matches that set restores it. Both
 * transforms then write the expansion to the shared vector terms_ and the products to output_, so
 * calls on one object must not overlap. The plane form selects a loop specialised by term set
 * class before it touches a pixel.
 */
#include "dravolinex/colour/TolunFarbtransformationsInterface.h"

#include "dravolinex/colour/ColourModelTable.h"
#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>

namespace {

// Limits are applied to the integer, after the fraction is gone: with maximum 1023, 1023.9 gives
// 1023, 1500.0 gives 1023 and -0.5 gives 0.
inline uint16_t Clamped(double v, int maximum) {
    const int t = dlx::SaturateToInt(v); // NaN gives 0
    return static_cast<uint16_t>(t < 0 ? 0 : (t > maximum ? maximum : t));
}

} // namespace

TolunFarbtransformationsInterface1::TolunFarbtransformationsInterface1() = default;
TolunFarbtransformationsInterface1::~TolunFarbtransformationsInterface1() = default;

int TolunFarbtransformationsInterface1::GetVersion(int& major, int& minor, int& build) {
    major = 1;
    minor = 0;
    build = 2;
    return 0;
}

int TolunFarbtransformationsInterface1::GetLastError() {
    return 0;
}

// The model must come first, because the matrix is checked against the term count of the new set.
// If the matrix is then refused, the new term set stays chosen and the object is not ready.
int TolunFarbtransformationsInterface1::Init(int model, DMatrix* coefficients) {
    UpdateRGBErweiterung(model);
    return Init(coefficients);
}

int TolunFarbtransformationsInterface1::UpdateRGBErweiterung(int model) {
    modelNumber_ = model;
    termSetNumber_ = dlx::ColourModelOf(model).termSet;
    termSet_ = dlx::CreateTermSet(termSetNumber_);
    // The stored coefficients and n_ still belong to the previous term set, so they must not be
    // used with the new one.
    ready_ = false;
    return modelNumber_;
}

int TolunFarbtransformationsInterface1::Init(DMatrix* coefficients) {
    if (!termSet_ || coefficients == nullptr)
        return -1;
    const int n = termSet_->Len;
    // The width must match exactly, since Apply steps from row to row by n_; a wider matrix would
    // make rows 1 and 2 start at the wrong element.
    if (coefficients->rows != 3 || coefficients->columns != n || coefficients->data == nullptr)
        return -1;
    // All checks come before this point, so a refused matrix leaves an already working transform
    // as it was.
    coefficients_.Init(coefficients);
    n_ = n;
    output_.Create(3);
    terms_.Create(n);
    ready_ = true;
    return 0;
}

void TolunFarbtransformationsInterface1::Apply(const double* terms, double* out) const {
    const double* k = coefficients_.data;
    for (int i = 0; i < 3; ++i) {
        double s = 0.0;
        // Row-major access: with n_ = 4, output 1 sums k[4] to k[7] times terms[0] to terms[3].
        for (int j = 0; j < n_; ++j)
            s += k[i * n_ + j] * terms[j];
        out[i] = s;
    }
}

int TolunFarbtransformationsInterface1::Transformation(double r, double g, double b, double& out0, double& out1,
                                                       double& out2) {
    if (!ready_)
        return 0;
    termSet_->UpdateVektor(r, g, b, terms_.data);
    Apply(terms_.data, output_.data);
    out0 = output_.data[0];
    out1 = output_.data[1];
    out2 = output_.data[2];
    return 0;
}

// The term set's class is known here, so its expansion is called without a virtual dispatch per pixel.
template <typename TermSet>
void TolunFarbtransformationsInterface1::Planes(uint16_t* p0, uint16_t* p1, uint16_t* p2, size_t count, int maximum) {
    // The cast is unchecked; it relies on the switch in Transformation naming the class that
    // matches termSetNumber_.
    TermSet* set = static_cast<TermSet*>(termSet_.get());
    double* terms = terms_.data;
    double* out = output_.data;
    for (size_t i = 0; i < count; ++i) {
        // All three samples are read before any is stored, which is what lets the planes be
        // overwritten in place.
        set->TermSet::UpdateVektor(static_cast<double>(p0[i]), static_cast<double>(p1[i]), static_cast<double>(p2[i]),
                                   terms);
        Apply(terms, out);
        p0[i] = Clamped(out[0], maximum);
        p1[i] = Clamped(out[1], maximum);
        p2[i] = Clamped(out[2], maximum);
    }
}

int TolunFarbtransformationsInterface1::Transformation(CI2Matrix* plane0, CI2Matrix* plane1, CI2Matrix* plane2,
                                                       int maximum) {
    // An absent or empty first plane means no work and is a success, whatever the other arguments
    // are.
    if (plane0 == nullptr || plane0->pixelCount() == 0)
        return 0;
    const size_t count = plane0->pixelCount();
    // Larger second and third planes are accepted; their pixels beyond count stay untouched.
    if (plane1 == nullptr || plane2 == nullptr || plane1->pixelCount() < count || plane2->pixelCount() < count ||
        maximum < 0)
        return -1;
    if (!ready_)
        return 0;
    // Keeps each clamped result inside uint16_t; a result of 70000 under a limit of 70000 would
    // otherwise wrap to 4464.
    const int top = std::min(maximum, 65535);
    uint16_t *p0 = plane0->data, *p1 = plane1->data, *p2 = plane2->data;
    switch (termSetNumber_) {
    case 3:
        Planes<RGBErweiterung003>(p0, p1, p2, count, top);
        break;
    case 4:
        Planes<RGBErweiterung004>(p0, p1, p2, count, top);
        break;
    case 5:
        Planes<RGBErweiterung005>(p0, p1, p2, count, top);
        break;
    case 6:
        Planes<RGBErweiterung006>(p0, p1, p2, count, top);
        break;
    case 7:
        Planes<RGBErweiterung007>(p0, p1, p2, count, top);
        break;
    case 8:
        Planes<RGBErweiterung008>(p0, p1, p2, count, top);
        break;
    case 9:
        Planes<RGBErweiterung009>(p0, p1, p2, count, top);
        break;
    case 10:
        Planes<RGBErweiterung010>(p0, p1, p2, count, top);
        break;
    case 11:
        Planes<RGBErweiterung011>(p0, p1, p2, count, top);
        break;
    case 12:
        Planes<RGBErweiterung012>(p0, p1, p2, count, top);
        break;
    case 13:
        Planes<RGBErweiterung013>(p0, p1, p2, count, top);
        break;
    case 14:
        Planes<RGBErweiterung014>(p0, p1, p2, count, top);
        break;
    case 15:
        Planes<RGBErweiterung015>(p0, p1, p2, count, top);
        break;
    // Takes set number 2, the initial value, and any number without a case of its own.
    default:
        Planes<RGBErweiterung002>(p0, p1, p2, count, top);
        break;
    }
    return 0;
}

TolunFarbtransformationsInterface* CreateTolunFarbtransformationsInterface(int) {
    return new TolunFarbtransformationsInterface1();
}
