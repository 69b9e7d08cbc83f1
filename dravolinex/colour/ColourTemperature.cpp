/*
 * Samples radiator spectra over a wavelength range, weights them into colour triples, and inverts
 * that to find the temperature whose colour best fits a target. The exported functions validate
 * temperature and range first, then pass to helpers that assume a positive step and a bounded
 * sample count. Both temperature searches start from the bracket 4993 to 5121 K and evaluate a
 * complete triple for each new bracket end, through the same functions callers use. The Robertson
 * pair uses no spectra: it interpolates in a table of isotemperature lines, once in each
 * direction.
 */
#include "dravolinex/colour/ColourTemperature.h"

#include "dravolinex/colour/ColourTemperatureTables.h"
#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kC1 = 3.7417713721929587e17; // 2 pi h c^2 in W nm^4 / m^2
constexpr double kC2 = 14387752.339950355;    // h c / k in nm K
constexpr double kDaylightMin = 4000.0;
constexpr double kDaylightMax = 25000.0;
constexpr double kSearchMax = 25000.0;
// A search halves its step at most about 40 times and walks at most 25000 / 1 steps; the cap only guards
// targets that no comparison can order.
constexpr int kSearchLimit = 100000;

// Spectra have a few hundred samples; a range of more than a million is refused rather than allocated.
constexpr double kMaxSamples = 1.0e6;

// A reversed range passes, because its quotient is negative; it then yields no samples. If last -
// first overflows to infinity, the comparison fails and the range is refused.
bool UsableRange(double first, double last, double step) {
    return std::isfinite(first) && std::isfinite(last) && std::isfinite(step) && step > 0.0 &&
           (last - first) / step + 1.0 <= kMaxSamples;
}

// For 300 to 790 in steps of 10 this is 490 / 10 + 1 = 50. The lower bound of 0 covers reversed
// ranges.
int SampleCount(double first, double last, double step) {
    return std::max(dlx::SaturateToInt((last - first) / step + 1.0), 0);
}

// Calls f(j, L) for the samples of the range, at most n of them.
template <typename F> void ForEachSample(double first, double last, double step, F f) {
    const int n = SampleCount(first, last, step);
    // L is accumulated, so rounding can push the final sample just past last or leave it just
    // below. The test on n keeps j inside vectors sized by SampleCount; the test on L can end the
    // loop one call early.
    double L = first;
    for (int j = 0; j < n && L <= last; ++j, L += step)
        f(j, L);
}

// At T = 5000 and L = 500 the exponent is 14387752 / 2500000 = 5.755, which gives a value of about
// 38.
double Planck(double T, double L) {
    return kC1 / ((std::exp(kC2 / (L * T)) - 1.0) * std::pow(L, 5.0));
}

int DaylightRefusal(double T) {
    // The negated comparison makes a NaN temperature return -1 as well.
    if (!(T >= kDaylightMin))
        return -1;
    if (T > kDaylightMax)
        return -2;
    return 0;
}

// The CIE daylight method for one temperature.
class Daylight {
public:
    explicit Daylight(double T) {
        double xD, yD;
        dlx::DaylightChromaticity(T, xD, yD);
        // M is the shared denominator of both weights. At 6500 K, with xD = 0.3128 and yD =
        // 0.3292, m1_ is about -0.296 and m2_ about -0.688.
        const double M = 0.0241 + 0.2562 * xD - 0.7341 * yD;
        m1_ = (-1.3515 - 1.7703 * xD + 5.9114 * yD) / M;
        m2_ = (0.03 - 31.4424 * xD + 30.0717 * yD) / M;
    }

    // Interpolates linearly between the 5 nm table positions. L = 562 gives i = 52, whose position
    // is 560 nm, so the result is D(52) plus 0.4 of the way to D(53).
    double At(double L) const {
        const int i = dlx::SaturateToInt((L - 300.0) / 5.0);
        if (i < 0)
            return D(0);
        // 106 is the last table index, so this also keeps D(i + 1) below inside the 107 entries.
        if (i >= 106)
            return D(106);
        return D(i) + ((L - (300.0 + 5.0 * i)) / 5.0) * (D(i + 1) - D(i));
    }

private:
    double D(int k) const { return dlx::TL_S0[k] + m1_ * dlx::TL_S1[k] + m2_ * dlx::TL_S2[k]; }

    double m1_ = 0.0, m2_ = 0.0;
};

template <typename Value>
void Tripel(double first, double last, double step, FarbTripelVektor* cmf, FarbTripel* out, Value value) {
    // Sums are kept locally and stored once at the end, so a range without samples stores a zero
    // triple.
    double s[3] = {0.0, 0.0, 0.0};
    ForEachSample(first, last, step, [&](int j, double L) {
        const double v = value(L);
        const FarbTripel* w = cmf->GetElement(j);
        for (int c = 0; c < 3; ++c)
            s[c] += v * w->v[c];
    });
    *out = FarbTripel(s[0], s[1], s[2]);
}

// Bundles what a search needs to turn a temperature into a colour. The vector is borrowed for the
// duration of the call.
struct Radiator {
    bool daylight;
    double first, last, step;
    FarbTripelVektor* cmf;

    // Walking down from 4993 in steps of 128 reaches 4097 for daylight and 1025 for Planck before
    // the next step crosses the limit.
    double LowerLimit() const { return daylight ? 4096.0 : 1024.0; }
    // The radiator colour of T; outside the daylight range (only reached as a search ends) a zero triple.
    FarbTripel At(double T) const {
        // The status codes are dropped here, which is why Search checks the range beforehand.
        FarbTripel p;
        if (daylight)
            TageslichtStrahlungsTripel(T, first, last, step, cmf, &p);
        else
            PlanckStrahlungsTripel(T, first, last, step, cmf, &p);
        return p;
    }
};

// The order of the tests matters, as a later one overrides an earlier one: an end beyond its limit
// is discarded in favour of the other end. Walking up in steps of 128 stops with low = 24961 and
// high = 25089, and reports 24961. If no test holds, the result is 0.
double SearchResult(double low, double high, double lowerLimit) {
    double T = 0.0;
    if (high - low < 1.0)
        T = (high + low) / 2.0;
    if (high > kSearchMax)
        T = low;
    if (low < lowerLimit)
        T = high;
    return T;
}

// These are the same three conditions that SearchResult tells apart; keep the two in step.
bool SearchDone(double low, double high, double lowerLimit) {
    return low < lowerLimit || high > kSearchMax || high - low < 1.0;
}

// Works on the sign of the cosine at one bracket end: negative means the target lies on the far
// side from the other end. After each iteration high - low equals step. For a target at 5000 K,
// the test at 5121 points back, then the test at 4993 points up, so step becomes 64 and high 5057;
// the bracket keeps narrowing this way until it is less than 1 K wide.
double SearchByDirection(const Radiator& rad, FarbTripel* target) {
    double high = 5121.0, low = 4993.0, step = 128.0;
    FarbTripel pHigh = rad.At(high), pLow = rad.At(low);
    // The two flags are never reset. Once both are set, each iteration halves step, whichever
    // branch it takes; until then the bracket can walk at full step in one direction.
    bool testHigh = true, movedUp = false, turnedDown = false;
    const double limit = rad.LowerLimit();
    for (int iteration = 0; iteration < kSearchLimit; ++iteration) {
        if (testHigh) {
            if (NormiertesSkalarprodukt2D(&pHigh, target, &pLow) < 0.0) {
                if (turnedDown)
                    step /= 2.0;
                low = high;
                pLow = pHigh;
                high += step;
                pHigh = rad.At(high);
                movedUp = true;
            } else {
                if (movedUp)
                    step /= 2.0;
                low = high - step;
                pLow = rad.At(low);
                turnedDown = true;
                testHigh = false;
            }
        } else {
            if (NormiertesSkalarprodukt2D(&pLow, target, &pHigh) < 0.0) {
                if (movedUp)
                    step /= 2.0;
                high = low;
                pHigh = pLow;
                low -= step;
                pLow = rad.At(low);
            } else {
                if (turnedDown)
                    step /= 2.0;
                high = low + step;
                pHigh = rad.At(high);
                testHigh = true;
            }
        }
        if (SearchDone(low, high, limit))
            break;
    }
    return SearchResult(low, high, limit);
}

// Relies on x falling as the temperature rises. The bracket first walks in steps of 128 until its
// ends enclose xt, then bisects. A target at 6500 K moves it up 11 times to 6401 to 6529, and the
// first midpoint is 6465.
double SearchByX(const Radiator& rad, FarbTripel* target) {
    const double xt = NormiertesXYZ_x(target);
    double high = 5121.0, low = 4993.0, step = 128.0;
    auto xOf = [&](double T) {
        FarbTripel p = rad.At(T);
        return NormiertesXYZ_x(&p);
    };
    double xHigh = xOf(high), xLow = xOf(low);
    const double limit = rad.LowerLimit();
    for (int iteration = 0; iteration < kSearchLimit; ++iteration) {
        if (xHigh > xt) { // the target is hotter
            low = high;
            xLow = xHigh;
            high += step;
            xHigh = xOf(high);
        } else if (xLow < xt) { // the target is colder
            high = low;
            xHigh = xLow;
            low -= step;
            xLow = xOf(low);
        } else {
            // The width equals step here, so low + step is the middle once step is halved. Both
            // branches keep xHigh <= xt <= xLow, so bisection continues until the width is 0.5.
            step /= 2.0;
            const double mid = low + step;
            const double xMid = xOf(mid);
            if (xt > xMid) {
                high = mid;
                xHigh = xMid;
            } else {
                low = mid;
                xLow = xMid;
            }
        }
        if (SearchDone(low, high, limit))
            break;
    }
    return SearchResult(low, high, limit);
}

int Search(double& T, const Radiator& rad, FarbTripel* target, bool byX) {
    // Refusing before either search runs leaves T unchanged.
    if (!UsableRange(rad.first, rad.last, rad.step))
        return -3;
    T = byX ? SearchByX(rad, target) : SearchByDirection(rad, target);
    return 0;
}

struct ChromaPoint {
    double x, y;
};

// Only the sum clamps negative components; the numerators keep their sign, unlike in
// NormiertesXYZ_x. The substitute sum avoids a division by zero when no component is positive.
ChromaPoint ChromaticityPoint(const FarbTripel* t) {
    double s = std::max(t->v[0], 0.0) + std::max(t->v[1], 0.0) + std::max(t->v[2], 0.0);
    if (s == 0.0)
        s = 0.001;
    return {t->v[0] / s, t->v[1] / s};
}

} // namespace

// For T = 6500 the lower polynomial gives x = 0.3128, and the quadratic then gives y = 0.3292.
void dlx::DaylightChromaticity(double T, double& x, double& y) {
    const double T2 = T * T, T3 = T2 * T;
    x = T >= 7000.0 ? -2.0064e9 / T3 + 1.9018e6 / T2 + 0.24748e3 / T + 0.23704
                    : -4.607e9 / T3 + 2.9678e6 / T2 + 0.09911e3 / T + 0.244063;
    y = -3.0 * x * x + 2.87 * x - 0.275;
}

int PlanckStrahlungsSpektrum(double T, double first, double last, double step, DVektor* out) {
    if (!UsableRange(first, last, step))
        return -3;
    out->Create(SampleCount(first, last, step));
    ForEachSample(first, last, step, [&](int j, double L) { out->data[j] = Planck(T, L); });
    return 0;
}

int TageslichtStrahlungsSpektrum(double T, double first, double last, double step, DVektor* out) {
    // The temperature is checked before the range, so -1 or -2 takes precedence over -3 when both
    // are bad.
    if (const int refused = DaylightRefusal(T))
        return refused;
    if (!UsableRange(first, last, step))
        return -3;
    const Daylight d(T);
    out->Create(SampleCount(first, last, step));
    ForEachSample(first, last, step, [&](int j, double L) { out->data[j] = d.At(L); });
    return 0;
}

int PlanckStrahlungsTripel(double T, double first, double last, double step, FarbTripelVektor* cmf, FarbTripel* out) {
    if (!UsableRange(first, last, step))
        return -3;
    Tripel(first, last, step, cmf, out, [T](double L) { return Planck(T, L); });
    return 0;
}

int TageslichtStrahlungsTripel(double T, double first, double last, double step, FarbTripelVektor* cmf,
                               FarbTripel* out) {
    if (const int refused = DaylightRefusal(T))
        return refused;
    if (!UsableRange(first, last, step))
        return -3;
    // The weights depend on T alone, so they are computed once and reused for each sample.
    const Daylight d(T);
    Tripel(first, last, step, cmf, out, [&d](double L) { return d.At(L); });
    return 0;
}

int PlanckStrahlungsTemperatur(double& T, double first, double last, double step, FarbTripelVektor* cmf,
                               FarbTripel* target) {
    return Search(T, Radiator{false, first, last, step, cmf}, target, false);
}

int PlanckStrahlungsTemperatur2(double& T, double first, double last, double step, FarbTripelVektor* cmf,
                                FarbTripel* target) {
    return Search(T, Radiator{false, first, last, step, cmf}, target, true);
}

int TageslichtStrahlungsTemperatur(double& T, double first, double last, double step, FarbTripelVektor* cmf,
                                   FarbTripel* target) {
    return Search(T, Radiator{true, first, last, step, cmf}, target, false);
}

int TageslichtStrahlungsTemperatur2(double& T, double first, double last, double step, FarbTripelVektor* cmf,
                                    FarbTripel* target) {
    return Search(T, Radiator{true, first, last, step, cmf}, target, true);
}

// Walks the isotemperature lines until the signed distance of (u, v) from a line is no longer
// positive; the colour then lies between that line and the previous one. Interpolation is done in
// reciprocal temperature, not in T.
int PlanckStrahlungsTemperaturRobertson(double& T, double& tint, CIE_XYZ* colour) {
    const double S = colour->X + colour->Y + colour->Z;
    double u = 0.0, v = 0.0;
    if (S > 0.0) {
        const double x = colour->X / S, y = colour->Y / S;
        u = 2.0 * x / (1.5 - x + 6.0 * y);
        v = 3.0 * y / (1.5 - x + 6.0 * y);
    }
    const dlx::RobertsonRow* tab = dlx::kTempTable;
    double lastDt = 0.0, lastDu = 0.0, lastDv = 0.0;
    for (int i = 1; i <= 30; ++i) {
        const double len = std::sqrt(1.0 + tab[i].t * tab[i].t);
        double du = 1.0 / len, dv = tab[i].t / len;
        // (du, dv) is the unit vector along line i, so this cross product is the perpendicular
        // distance from it.
        double dt = (v - tab[i].v) * du - (u - tab[i].u) * dv;
        // The last row is accepted whatever the sign. A distance still positive there is set to 0,
        // which makes f = 0 and reports the temperature of row 30.
        if (dt <= 0.0 || i == 30) {
            if (dt > 0.0)
                dt = 0.0;
            dt = -dt;
            // f is the weight of the previous row. Distances 0.003 and then -0.001 give f = 0.001
            // / 0.004 = 0.25. At i = 1 no previous distance exists, so row 1 is used alone.
            const double f = i == 1 ? 0.0 : dt / (lastDt + dt);
            T = 1.0e6 / (tab[i - 1].r * f + tab[i].r * (1.0 - f));
            const double uu = u - (tab[i - 1].u * f + tab[i].u * (1.0 - f));
            const double vv = v - (tab[i - 1].v * f + tab[i].v * (1.0 - f));
            du = du * (1.0 - f) + lastDu * f;
            dv = dv * (1.0 - f) + lastDv * f;
            const double l = std::sqrt(du * du + dv * dv);
            if (l > 0.0) {
                du /= l;
                dv /= l;
            }
            // Projects the offset from the locus onto the blended line direction. An offset of
            // 0.01 along it gives a tint of -30.
            tint = (uu * du + vv * dv) * -3000.0;
            break;
        }
        lastDt = dt;
        lastDu = du;
        lastDv = dv;
    }
    return 0;
}

// The reverse of the Robertson search: finds the locus point for T, then shifts it along the
// isotemperature direction by the tint.
int PlanckStrahlungsXYZTripelRobertson(double T, double tint, CIE_XYZ* out) {
    if (!std::isfinite(T) || !(T > 0.0))
        return -1;
    const double r = 1.0e6 / T;
    const double offset = tint / -3000.0;
    const dlx::RobertsonRow* tab = dlx::kTempTable;
    for (int i = 0; i < 30; ++i) {
        // Relies on r rising from row to row. Segment 29 takes whatever is left, so a temperature
        // beyond the last row is extrapolated with a negative f.
        if (!(r < tab[i + 1].r) && i != 29)
            continue;
        const double f = (tab[i + 1].r - r) / (tab[i + 1].r - tab[i].r);
        double u = tab[i].u * f + tab[i + 1].u * (1.0 - f);
        double v = tab[i].v * f + tab[i + 1].v * (1.0 - f);
        const double len0 = std::sqrt(1.0 + tab[i].t * tab[i].t);
        const double len1 = std::sqrt(1.0 + tab[i + 1].t * tab[i + 1].t);
        double du = f / len0 + (1.0 - f) / len1;
        double dv = f * tab[i].t / len0 + (1.0 - f) * tab[i + 1].t / len1;
        // A blend of two unit vectors is shorter than 1 unless they agree, so it is normalised
        // before the offset is applied.
        const double l = std::sqrt(du * du + dv * dv);
        if (l > 0.0) {
            du /= l;
            dv /= l;
        }
        u += du * offset;
        v += dv * offset;
        // Converts CIE 1960 (u, v) back to (x, y), undoing the formulas in
        // PlanckStrahlungsTemperaturRobertson.
        const double d = u - 4.0 * v + 2.0;
        const double x = 1.5 * u / d, y = v / d;
        *out = CIE_XYZ(x, y, 1.0 - x - y);
        break;
    }
    return 0;
}

int InitXYZSpektrum(FarbTripelVektor* out, int& first, int& last, int& step) {
    out->count = 0;
    out->Create(50);
    for (int i = 0; i < 50; ++i)
        out->AddFarbTripel(dlx::X_Lambda[i], dlx::Y_Lambda[i], dlx::Z_Lambda[i]);
    // This range has exactly 50 samples, so element j belongs to wavelength 300 + 10 j.
    first = 300;
    last = 790;
    step = 10;
    return 0;
}

double NormiertesXYZ_x(FarbTripel* t) {
    const double X = std::max(t->v[0], 0.0), Y = std::max(t->v[1], 0.0), Z = std::max(t->v[2], 0.0);
    // A positive X also guarantees a positive sum, so the division needs no separate check.
    return X > 0.0 ? X / (X + Y + Z) : 0.0;
}

double NormiertesXYZ_y(FarbTripel* t) {
    const double X = std::max(t->v[0], 0.0), Y = std::max(t->v[1], 0.0), Z = std::max(t->v[2], 0.0);
    return Y > 0.0 ? Y / (X + Y + Z) : 0.0;
}

int NormierungXYZ_xyz(FarbTripel* t) {
    for (double& c : t->v)
        c = std::max(c, 0.0);
    const double s = t->v[0] + t->v[1] + t->v[2];
    if (s > 0.0)
        for (double& c : t->v)
            c /= s;
    return 0;
}

double NormiertesSkalarprodukt2D(FarbTripel* a, FarbTripel* b, FarbTripel* c) {
    const ChromaPoint pa = ChromaticityPoint(a), pb = ChromaticityPoint(b), pc = ChromaticityPoint(c);
    const double px = pb.x - pa.x, py = pb.y - pa.y;
    const double qx = pc.x - pa.x, qy = pc.y - pa.y;
    const double dot = px * qx + py * qy;
    const double lengths = std::sqrt(px * px + py * py) * std::sqrt(qx * qx + qy * qy);
    // When a coincides with b or c the dot product is 0, which SearchByDirection treats as not
    // beyond the bracket end.
    return lengths > 0.0 ? dot / lengths : dot;
}
