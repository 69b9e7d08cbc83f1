/*
 * Builds a piezo scan object over a processing interface and moves parameters to and from it as
 * numbered blocks. The constructor settles who owns the interface, and the update methods carry
 * maxValue between the mirror and the object. ReadBlock and WriteBlock share one pair of scratch
 * arrays, so a block must be read, changed and written back before the next one is read.
 */
#include "dravolinex/interfaces/piezo/CQSC_Interface.h"

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <algorithm>
#include <memory>

namespace ids = dlx::ids;

namespace {
constexpr int kAdapterMajor = 1, kAdapterMinor = 14, kAdapterBuild = 3;
} // namespace

CQSC_Interface::CQSC_Interface(TolunInterpolationsInterface* given) : ip(given) {
    // Holds a self-made interface until the piezo scan object exists: if that creation throws, the
    // class destructor does not run and this pointer frees the interface.
    std::unique_ptr<TolunInterpolationsInterface> own;
    if (!ip) {
        own.reset(CreateTolunInterpolationsInterface(16383));
        ip = own.get();
    }
    piezo = CreateTolunPiezoScanKalibrierungsInterface(ip);
    ownsIp = own != nullptr;
    own.release();
}

CQSC_Interface::~CQSC_Interface() {
    // The piezo scan object was made over ip, so it goes first.
    delete piezo;
    if (ownsIp)
        delete ip;
}

void CQSC_Interface::ReadBlock(int id) {
    // Zeroing keeps entries the block does not fill from showing values of the block read before.
    std::fill(std::begin(scratchInts_), std::end(scratchInts_), 0);
    std::fill(std::begin(scratchDoubles_), std::end(scratchDoubles_), 0.0);
    piezo->GetParameter(id, scratchInts_, scratchDoubles_);
}

void CQSC_Interface::WriteBlock(int id) {
    piezo->SetParameter(id, scratchInts_, scratchDoubles_);
}

CI2Matrix CQSC_Interface::View(int width, int height, uint16_t* pixels) noexcept {
    CI2Matrix m;
    // Init takes rows first, hence height before width.
    m.Init(height, width, pixels);
    return m;
}

int CQSC_Interface::GetVersion(int& a, int& b, int& c) {
    a = kAdapterMajor;
    b = kAdapterMinor;
    c = kAdapterBuild;
    return 1;
}

int CQSC_Interface::GetLastError() {
    return 1;
}

int CQSC_Interface::SetProgressFunction(void* fn, int interval) {
    if (!piezo)
        return -1;
    piezo->SetParameter(ids::kParamProgressFn, &fn);
    int ints[kScratchInts] = {interval};
    double doubles[kScratchDoubles] = {};
    piezo->SetParameter(ids::kParamReportInterval, ints, doubles);
    return 0;
}

int CQSC_Interface::SetProgressFunction_mC(void* fn, int interval, uintptr_t context) {
    if (!piezo)
        return -1;
    piezo->SetParameter(ids::kParamProgressFnCtx, &fn);
    int ints[kScratchInts] = {interval};
    double doubles[kScratchDoubles] = {};
    piezo->SetParameter(ids::kParamReportInterval, ints, doubles);
    void* p = reinterpret_cast<void*>(context);
    piezo->SetParameter(ids::kParamProgressContext, &p);
    return 0;
}

int CQSC_Interface::UpdateParameterFromInterface() {
    if (!piezo)
        return -1;
    ReadBlock(ids::kParamMaxGrey);
    maxValue = scratchInts_[0];
    return 1;
}

int CQSC_Interface::UpdateParameterToInterface() {
    if (!piezo)
        return -1;
    // Reading first preserves the block's other entries; int 0 alone changes.
    ReadBlock(ids::kParamMaxGrey);
    scratchInts_[0] = maxValue;
    WriteBlock(ids::kParamMaxGrey);
    return 1;
}
