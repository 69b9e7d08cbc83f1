#include "platform/corefoundation/CFInternal.h"

#include <cmath>
#include <cstdio>

namespace {

// Seconds from 1970-01-01 to 2001-01-01.
constexpr double kUnixToAbsolute = 978307200.0;

struct DateObject : cf::Object {
    explicit DateObject(double t) : cf::Object(CFDateGetTypeID()), at(t) {}
    bool equals(const cf::Object& o) const override {
        return o.typeId() == typeId() && static_cast<const DateObject&>(o).at == at;
    }
    CFHashCode hash() const override { return CFHashCode(int64_t(std::isfinite(at) ? at : 0)); }
    const double at;
};

} // namespace

namespace cf {

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int64_t(yoe) + era * 400 + (m <= 2);
}

std::string isoDate(double at) {
    // Years 1 to 9999 only, as the text form has four digits.
    double unix = std::floor(at + kUnixToAbsolute);
    unix = std::fmin(std::fmax(std::isnan(unix) ? 0 : unix, -62135596800.0), 253402300799.0);
    const int64_t secs = int64_t(unix);
    int64_t days = secs / 86400, rem = secs % 86400;
    if (rem < 0)
        rem += 86400, --days;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(y), m, d,
                  static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                  static_cast<long long>(rem % 60));
    return buf;
}

bool parseIsoDate(const std::string& s, double& at) {
    unsigned y, mo, d, h, mi, se;
    char z = 0;
    int used = 0;
    if (s.size() != 20 || std::sscanf(s.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c%n", &y, &mo, &d, &h, &mi, &se, &z, &used) != 7 ||
        used != 20 || z != 'Z')
        return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (s[i] < '0' || s[i] > '9')
            return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60)
        return false;
    at = double(daysFromCivil(y, mo, d)) * 86400.0 + h * 3600.0 + mi * 60.0 + se - kUnixToAbsolute;
    return true;
}

} // namespace cf

extern "C" {

CFTypeID CFDateGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFDate");
    return id;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
    return reinterpret_cast<CFDateRef>(static_cast<const cf::Object*>(new DateObject(at)));
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date) {
    const cf::Object* o = cf::fromRef(date);
    return o && o->typeId() == CFDateGetTypeID() ? static_cast<const DateObject*>(o)->at : 0;
}

} // extern "C"
