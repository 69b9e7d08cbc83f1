/*
 * Fills the version record from two constants and the compiler's own name, date and time macros.
 * quillet_build_version hands the date text to parse_build_date, which writes a fixed default
 * first and replaces it once the whole text has been checked, so the record holds either a
 * complete parsed date or the complete default, not a mixture.
 */
#include "quillet/api/BuildVersion.h"

#include <cstdio>
#include <cstring>

namespace {

#if defined(__clang__)
#define QLET_COMPILER "clang " __clang_version__
#elif defined(__GNUC__)
#define QLET_COMPILER "g++ " __VERSION__
#else
#define QLET_COMPILER "an unknown compiler"
#endif

bool digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool parse_build_date(const char* text, int* year, int* month, int* day) {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    *year = 2009;
    *month = 7;
    *day = 6;
    if (text == nullptr || std::strlen(text) != 11 || text[3] != ' ' || text[6] != ' ')
        return false;
    int m = 0;
    for (int k = 0; k < 12; ++k) {
        if (std::strncmp(text, kMonths + 3 * k, 3) == 0)
            m = k + 1;
    }
    // The compiler pads a day below ten with a space: in "Jul  6 2009" d0 becomes '0' and the day
    // comes out as 6.
    const char d0 = text[4] == ' ' ? '0' : text[4];
    if (m == 0 || !digit(d0) || !digit(text[5]))
        return false;
    for (int k = 7; k < 11; ++k) {
        if (!digit(text[k]))
            return false;
    }
    const int d = (d0 - '0') * 10 + (text[5] - '0');
    if (d < 1 || d > 31)
        return false;
    *year = (text[7] - '0') * 1000 + (text[8] - '0') * 100 + (text[9] - '0') * 10 + (text[10] - '0');
    *month = m;
    *day = d;
    return true;
}

void quillet_build_version(QLET_VERSION* version) {
    version->Major = kQuilletMajor;
    version->Minor = kQuilletMinor;
    parse_build_date(__DATE__, &version->Year, &version->Month, &version->Day);
    std::memset(version->Text, 0, sizeof version->Text);
    std::snprintf(version->Text, sizeof version->Text, "Built using %s, %s, %s", QLET_COMPILER, __DATE__, __TIME__);
}
