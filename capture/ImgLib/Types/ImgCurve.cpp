/*
 * Evaluates a curve given by points, either linearly or as a natural cubic spline, and clips the
 * result to 0..1. In spline mode every point change recomputes the second derivatives that
 * evaluation reads. Evaluation remembers its last interval, so even const calls write shared state
 * and need curveLock. Callers must keep x strictly increasing, as points are neither sorted nor
 * checked.
 */
#include "capture/ImgLib/Types/ImgCurve.h"

#include <vector>

namespace {

inline double clip01(double v) {
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

} // namespace

// A cap below 2 is raised to hold the line from (0, 0) to (1, 1); the zeroed arrays already
// contain its first point.
ImgCurve::ImgCurve(int cap, CurveMode m, bool flag)
    : TKLink(0, flag), mode(m), capacity(cap < 2 ? 2 : cap), xs(new double[size_t(capacity)]()),
      ys(new double[size_t(capacity)]()), second(new double[size_t(capacity)]()) {
    SetClassName("ImgCurve");
    xs[1] = 1.0;
    ys[1] = 1.0;
    if (mode == kSpline)
        Derivate2();
}

ImgCurve::~ImgCurve() = default;

bool ImgCurve::AddPt(int index, double x, double y) {
    TKCriticalSectionAutoBlock block(curveLock);
    // An index equal to count is refused too: points go in before an existing one, not after the
    // last.
    if (count >= capacity || index < 0 || index >= count)
        return false;
    // Runs from the end so that no point is overwritten before it has moved.
    for (int i = count; i > index; --i) {
        xs[i] = xs[i - 1];
        ys[i] = ys[i - 1];
    }
    xs[index] = x;
    ys[index] = y;
    ++count;
    if (mode == kSpline)
        Derivate2();
    return true;
}

bool ImgCurve::SetPt(int index, double x, double y) {
    TKCriticalSectionAutoBlock block(curveLock);
    if (index < 0 || index >= count)
        return false;
    xs[index] = clip01(x);
    ys[index] = clip01(y);
    if (mode == kSpline)
        Derivate2();
    return true;
}

// Needs curveLock held. Keeps the last interval while x lies in it, otherwise bisects: with points
// at 0, 0.5 and 1, x = 0.7 tests index 1 and settles on 1 and 2.
void ImgCurve::Bracket(double x) const {
    int lo = lowerIndex, hi = upperIndex;
    if (x < xs[lo] || x >= xs[hi]) {
        lo = 0;
        hi = count - 1;
        while (hi - lo > 1) {
            const int k = (hi + lo) / 2;
            if (xs[k] <= x)
                lo = k;
            else
                hi = k;
        }
        lowerIndex = lo;
        upperIndex = hi;
    }
}

double ImgCurve::operator()(double x) const {
    TKCriticalSectionAutoBlock block(curveLock);
    // Written as a negation so that not-a-number also takes the first point's value.
    if (!(x > 0.0))
        return clip01(ys[0]);
    if (x >= 1.0)
        return clip01(ys[count - 1]);
    if (mode == kSpline)
        return clip01(SplineAt(x));
    Bracket(x);
    const double h = xs[upperIndex] - xs[lowerIndex];
    if (h == 0.0)
        return 0.0;
    return clip01((x - xs[lowerIndex]) * ((ys[upperIndex] - ys[lowerIndex]) / h) + ys[lowerIndex]);
}

// Unlike the call operator this does not clip, and x beyond the points continues the end piece's
// cubic.
double ImgCurve::Spline(double x) const {
    TKCriticalSectionAutoBlock block(curveLock);
    return SplineAt(x);
}

double ImgCurve::SplineAt(double x) const {
    Bracket(x);
    const int lo = lowerIndex, hi = upperIndex;
    const double h = xs[hi] - xs[lo];
    if (h == 0.0)
        return 0.0;
    const double a = (xs[hi] - x) / h;
    const double b = (x - xs[lo]) / h;
    // The cubic terms vanish where a or b is 0 or 1, so the curve meets its points.
    return a * ys[lo] + b * ys[hi] + ((a * a * a - a) * second[lo] + (b * b * b - b) * second[hi]) * (h * h) / 6.0;
}

void ImgCurve::Derivate2() const {
    // AddPt and SetPt already hold this lock, so it must be recursive.
    TKCriticalSectionAutoBlock block(curveLock);
    const int n = count;
    std::vector<double> u(size_t(n), 0.0);
    second[0] = 0.0;
    second[n - 1] = 0.0;
    // Forward sweep of a tridiagonal system, with second holding factors until the back
    // substitution. For (0, 0), (0.5, 0.6), (1, 1), sig is 0.5, p is 2 and u[1] is (6 × -0.4) / 2
    // = -1.2, which becomes the middle second derivative.
    for (int i = 1; i < n - 1; ++i) {
        const double sig = (xs[i] - xs[i - 1]) / (xs[i + 1] - xs[i - 1]);
        const double p = sig * second[i - 1] + 2.0;
        second[i] = (sig - 1.0) / p;
        u[i] = (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]) - (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]);
        u[i] = (6.0 * u[i] / (xs[i + 1] - xs[i - 1]) - sig * u[i - 1]) / p;
    }
    for (int k = n - 2; k >= 0; --k)
        second[k] = second[k] * second[k + 1] + u[k];
}

int ImgCurve::GetCount() const {
    TKCriticalSectionAutoBlock block(curveLock);
    return count;
}

double ImgCurve::GetX(int index) const {
    TKCriticalSectionAutoBlock block(curveLock);
    return index >= 0 && index < count ? xs[index] : 0.0;
}

double ImgCurve::GetY(int index) const {
    TKCriticalSectionAutoBlock block(curveLock);
    return index >= 0 && index < count ? ys[index] : 0.0;
}

double ImgCurve::GetSecond(int index) const {
    TKCriticalSectionAutoBlock block(curveLock);
    return index >= 0 && index < count ? second[index] : 0.0;
}
