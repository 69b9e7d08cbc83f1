/*
 * Does component-wise arithmetic on RGB triples in place and gives indexed access to their
 * channels. Both divisions share one helper, which decides what a zero divisor gives, and both
 * index operators share one function that logs and throws.
 */
#include "capture/ImgLib/Types/ImgColor.h"

#include "capture/framework/toolkit/DebugLog.h"

#include <limits>
#include <stdexcept>

// The constexpr constructor makes these constant-initialised, so static objects in other sources
// can use them during start-up.
const ImgColor ImgColor::zero(0.0);
const ImgColor ImgColor::one(1.0);

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Division where a zero divisor answers not-a-number rather than an infinity.
inline double divide(double a, double b) {
    // Negative zero compares equal to 0.0 and takes this branch too.
    return b == 0.0 ? kNaN : a / b;
}

// Being noreturn, it lets the default branches of both index operators end without a value.
[[noreturn]] void outOfRange(int line) {
    const std::out_of_range e("std::out_of_range");
    LogException(e, "ImgLib/Types/ImgColor", line);
    throw e;
}

} // namespace

ImgColor ImgColor::operator+=(const ImgColor& c) {
    red += c.red;
    green += c.green;
    blue += c.blue;
    return *this;
}

ImgColor ImgColor::operator-=(const ImgColor& c) {
    red -= c.red;
    green -= c.green;
    blue -= c.blue;
    return *this;
}

ImgColor ImgColor::operator*=(const ImgColor& c) {
    red *= c.red;
    green *= c.green;
    blue *= c.blue;
    return *this;
}

ImgColor ImgColor::operator/=(const ImgColor& c) {
    red = divide(red, c.red);
    green = divide(green, c.green);
    blue = divide(blue, c.blue);
    return *this;
}

ImgColor ImgColor::operator*=(double f) {
    red *= f;
    green *= f;
    blue *= f;
    return *this;
}

ImgColor ImgColor::operator/=(double f) {
    red = divide(red, f);
    green = divide(green, f);
    blue = divide(blue, f);
    return *this;
}

double ImgColor::Max() const {
    // Comparisons with not-a-number are false, so one in red is returned, while one in green or
    // blue is passed over: (1, NaN, 2) gives 2.
    const double m = red < green ? green : red;
    return m < blue ? blue : m;
}

double& ImgColor::operator[](int index) {
    switch (static_cast<unsigned>(index)) {
    case 0:
        return red;
    case 1:
        return green;
    case 2:
        return blue;
    default:
        outOfRange(167);
    }
}

double ImgColor::operator[](int index) const {
    switch (static_cast<unsigned>(index)) {
    case 0:
        return red;
    case 1:
        return green;
    case 2:
        return blue;
    default:
        outOfRange(175);
    }
}
