#include "dravolinex/interfaces/adapters/CQAP_Interface.h"

#include "dravolinex/interfaces/TolunMethodIds.h"

#include <algorithm>

namespace ids = dlx::ids;

namespace {
constexpr int kAdapterMajor = 2, kAdapterMinor = 20, kAdapterPatch = 20;
// Block 1999 as the base exchanges hand it to their vector forms.
constexpr int kMaxGreyInts = 3, kMaxGreyDoubles = 1;
} // namespace

CQAP_Interface::CQAP_Interface(TolunInterpolationsInterface* given) : iface(given) {
    if (!iface) {
        iface = CreateTolunInterpolationsInterface(16383);
        ownsIface = true;
    }
}

CQAP_Interface::~CQAP_Interface() {
    if (ownsIface && iface)
        delete iface;
}

void CQAP_Interface::ReadBlock(int id) {
    std::fill(std::begin(scratchInts_), std::end(scratchInts_), 0);
    std::fill(std::begin(scratchDoubles_), std::end(scratchDoubles_), 0.0);
    iface->GetParameter(id, scratchInts_, scratchDoubles_);
}

void CQAP_Interface::WriteBlock(int id) {
    iface->SetParameter(id, scratchInts_, scratchDoubles_);
}

void CQAP_Interface::SetMaxGrey() {
    ReadBlock(ids::kParamMaxGrey);
    scratchInts_[0] = maxValue;
    WriteBlock(ids::kParamMaxGrey);
}

void CQAP_Interface::Wrap(CI2Matrix& image, int width, int height, unsigned short* pixels) noexcept {
    image.rows = height;
    image.columns = width;
    image.data = pixels;
}

void CQAP_Interface::WrapArea(CI2Matrix& image, const CBereich& area, unsigned short* pixels) noexcept {
    const long long rows = area.height(), columns = area.width();
    const bool fits = rows > 0 && columns > 0 && rows <= INT32_MAX && columns <= INT32_MAX;
    Wrap(image, fits ? static_cast<int>(columns) : 0, fits ? static_cast<int>(rows) : 0, pixels);
}

void CQAP_Interface::CopyArea(CBereich_Offset& copy, const CBereich_Offset& given) noexcept {
    copy = given;
    copy.flag = false;
}

// The adapters' version 2.20.20. Returns 1.
int CQAP_Interface::GetVersion(int& a, int& b, int& c) {
    a = kAdapterMajor;
    b = kAdapterMinor;
    c = kAdapterPatch;
    return 1;
}

int CQAP_Interface::GetLastError() {
    return 1;
}

// The interface's plain progress function and its report interval (at least 1 there). Returns 0, -1 without an
// interface.
int CQAP_Interface::SetProgressFunction(void* fn, int interval) {
    if (!iface)
        return -1;
    iface->SetParameter(ids::kParamProgressFn, &fn);
    int ints[kScratchInts] = {interval};
    double doubles[kScratchDoubles] = {};
    iface->SetParameter(ids::kParamReportInterval, ints, doubles);
    return 0;
}

// The progress function with context, the interval and the context (pointer-sized). Returns 0, -1 without an
// interface.
int CQAP_Interface::SetProgressFunction_mC(void* fn, int interval, uintptr_t context) {
    if (!iface)
        return -1;
    iface->SetParameter(ids::kParamProgressFnCtx, &fn);
    int ints[kScratchInts] = {interval};
    double doubles[kScratchDoubles] = {};
    iface->SetParameter(ids::kParamReportInterval, ints, doubles);
    void* p = reinterpret_cast<void*>(context);
    iface->SetParameter(ids::kParamProgressContext, &p);
    return 0;
}

// Block 1999 into the fields through the (possibly overridden) vector form. The interface reports only the
// maximum, so the second value keeps the adapter's. Returns 1, -1 without an interface.
int CQAP_Interface::UpdateParameterFromInterface() {
    if (!iface)
        return -1;
    ReadBlock(ids::kParamMaxGrey);
    scratchInts_[1] = secondValue;
    UpdateParameterFromVektoren(kMaxGreyInts, kMaxGreyDoubles, scratchInts_, scratchDoubles_);
    return 1;
}

// Block 1999 read, filled by the vector form and written back. Returns 1, -1 without an interface.
int CQAP_Interface::UpdateParameterToInterface() {
    if (!iface)
        return -1;
    ReadBlock(ids::kParamMaxGrey);
    UpdateParameterToVektoren(kMaxGreyInts, kMaxGreyDoubles, scratchInts_, scratchDoubles_);
    WriteBlock(ids::kParamMaxGrey);
    return 1;
}

// maxValue and secondValue from ints 0 and 1. Returns 0; -1 for fewer than 2 ints (or none given), -2 for a
// negative double count; nothing changes then.
int CQAP_Interface::UpdateParameterFromVektoren(int nInts, int nDoubles, int* ints, double*) {
    if (nInts < 2 || !ints)
        return -1;
    if (nDoubles < 0)
        return -2;
    maxValue = ints[0];
    secondValue = ints[1];
    return 0;
}

// The same checks; ints 0 and 1 from the fields. Returns 1.
int CQAP_Interface::UpdateParameterToVektoren(int nInts, int nDoubles, int* ints, double*) {
    if (nInts < 2 || !ints)
        return -1;
    if (nDoubles < 0)
        return -2;
    ints[0] = maxValue;
    ints[1] = secondValue;
    return 1;
}

// The interface's lengths of block 1999. Returns 0, -1 without an interface.
int CQAP_Interface::GetParameterLenFromInterface(int& nInts, int& nDoubles) {
    if (!iface)
        return -1;
    iface->GetParameterLen(ids::kParamMaxGrey, nInts, nDoubles);
    return 0;
}

int CQAP_Interface::GetTimeTable(CTimeTable*) {
    return 0;
}
