/*
 * Reports the library's fixed version numbers together with sums gathered from live components.
 * Both query overloads write their constants first and then call Query, which creates the
 * components one after another, lets Sums read each one's GetVersion triple, and releases them
 * before it returns. The factory-made components pass through Made, so a null from a factory ends
 * the query with std::bad_alloc before a sum reaches the caller. No state is kept between calls.
 */
#include "dravolinex/interfaces/LibraryVersion.h"

#include "dravolinex/colour/ICCProfileFarbtransformationsInterface.h"
#include "dravolinex/colour/TolunFarbmanagementInterface.h"
#include "dravolinex/colour/TolunFarbtransformationsInterface.h"
#include "dravolinex/filters/CQAMA_Interface.h"
#include "dravolinex/filters/TolunAntiMoireInterface.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/adapters/CQAP_Interface.h"
#include "dravolinex/interfaces/adapters/CQSF_Interface.h"
#include "dravolinex/interfaces/piezo/CQSC_Interface.h"
#include "dravolinex/interfaces/piezo/TolunPiezoScanKalibrierungsInterface.h"

#include <memory>
#include <new>

extern "C" {
// A namespace-scope const has internal linkage by default; the extern declarations in the header
// are what export these two, so the header has to stay included here.
const double DravolinexVersionNumber = 2.88;
// __DATE__ is fixed when this source is compiled, so relinking alone does not renew the build
// date.
const char DravolinexVersionString[] = "Dravolinex 2.88.86, project 2.88, built " __DATE__;
}

namespace {

struct Sums {
    int major = 0, minor = 0, patch = 0;
    template <class T> void Add(T& component) {
        int a = 0, b = 0, c = 0;
        component.GetVersion(a, b, c);
        major += a;
        minor += b;
        patch += c;
    }
};

// A factory that answers null ran out of memory: the query leaves as an allocation failure would.
template <class T> std::unique_ptr<T> Made(T* component) {
    if (!component)
        throw std::bad_alloc();
    return std::unique_ptr<T>(component);
}

// The components in query order; the colour transform interfaces only when asked for. The processing and the
// anti-moire interface live until the adapters built on them are gone.
Sums Query(bool withColourTransforms) {
    Sums s;
    const auto processing = Made(CreateTolunInterpolationsInterface(16383));
    s.Add(*processing);
    const auto antiMoire = Made(CreateTolunAntiMoireInterface(16383));
    s.Add(*antiMoire);
    // The temporary unique_ptr lives until the end of the full statement, long enough for
    // GetVersion, and frees the component right after.
    s.Add(*Made(CreateTolunFarbmanagementInterface(16383)));
    if (withColourTransforms) {
        s.Add(*Made(CreateTolunFarbtransformationsInterface(16383)));
        s.Add(*Made(CreateICCProfileFarbtransformationsInterface(16383)));
    }
    s.Add(*Made(CreateTolunPiezoScanKalibrierungsInterface(nullptr)));
    CQAP_Interface adapter(processing.get());
    s.Add(adapter);
    CQAMA_Interface antiMoireAdapter(antiMoire.get());
    s.Add(antiMoireAdapter);
    CQSF_Interface columnDefects;
    s.Add(columnDefects);
    CQSC_Interface scan(processing.get());
    s.Add(scan);
    return s;
}

} // namespace

int GetTolunInterpolationLibVersion(int& major, int& minor, int& patch, int& project, int& sumMajor, int& sumMinor,
                                    int& sumPatch) {
    major = 2;
    minor = 88;
    patch = 86;
    project = 8;
    // If Query throws, the four constants above are already written while the three sums keep the
    // caller's old values.
    const Sums s = Query(true);
    sumMajor = s.major;
    sumMinor = s.minor;
    sumPatch = s.patch;
    return 0;
}

int GetTolunInterpolationLibVersion(int& major, int& minor, int& patch, int& build, int& project, int& sumMajor,
                                    int& sumMinor, int& sumPatch) {
    major = 2;
    minor = 88;
    patch = 86;
    build = 1;
    project = 8;
    const Sums s = Query(false);
    sumMajor = s.major;
    sumMinor = s.minor;
    sumPatch = s.patch;
    return 0;
}
