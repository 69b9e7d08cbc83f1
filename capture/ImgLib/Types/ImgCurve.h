#pragma once

// A curve through a few points of the unit square, evaluated by linear interpolation or by a
// natural cubic spline. The points must stay in ascending x order (nothing sorts them). Every
// operation holds the curve's lock, evaluation included (it updates the cached bracket).

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"
#include "capture/framework/toolkit/TKLink.h"

#include <memory>

class ImgCurve : public TKLink {
public:
    enum CurveMode { kLinear = 0, kSpline = 1 };

    // Points (0, 0) and (1, 1); a capacity below 2 counts as 2.
    ImgCurve(int capacity, CurveMode mode, bool flag);
    ~ImgCurve() override;

    // Inserts (x, y), as given, at index (0 <= index < count) when the curve has room; false (nothing
    // changed) otherwise, so a point cannot be appended after the last one.
    bool AddPt(int index, double x, double y);
    // Moves point index to (x, y) clipped to 0..1; false for an index outside the points.
    bool SetPt(int index, double x, double y);
    // The curve at x: the first point's y at or below 0, the last one's at or above 1, in between the
    // interpolation (a bracket of no width gives 0 in linear mode), clipped to 0..1.
    double operator()(double x) const;
    // The natural cubic spline at x (0 for a bracket of no width).
    double Spline(double x) const;
    // Recomputes the spline's second derivatives (0 at both ends).
    void Derivate2() const;

    int GetCount() const;
    double GetX(int index) const;
    double GetY(int index) const;
    double GetSecond(int index) const;

private:
    // Finds (or keeps) the bracket [lowerIndex, upperIndex] around x. These two with the lock held.
    void Bracket(double x) const;
    double SplineAt(double x) const;

    CurveMode mode;
    int capacity;
    int count = 2;
    mutable int upperIndex = 1;
    mutable int lowerIndex = 0;
    std::unique_ptr<double[]> xs;
    std::unique_ptr<double[]> ys;
    std::unique_ptr<double[]> second;
    mutable TKCriticalSection curveLock;
};
