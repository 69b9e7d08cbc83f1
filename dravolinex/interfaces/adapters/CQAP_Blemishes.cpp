#include "dravolinex/interfaces/adapters/CQAP_Blemishes.h"

#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/defects/DefectParameterIndex.h"
#include "dravolinex/foundation/SafeMath.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace ids = dlx::ids;
namespace dd = dlx::defects;

CQAP_Blemishes::CQAP_Blemishes(TolunInterpolationsInterface* given) : CQAP_Interface(given) {
    hotSpotMarks.owns = false;
}

// Block 1999 (the maximum), block 251 ints 9 to 14 and 18 to 20, block 501 ints 0 and 1. Returns 1, -1 without an
// interface.
int CQAP_Blemishes::UpdateParameterFromInterface() {
    if (!iface)
        return -1;
    CQAP_Interface::UpdateParameterFromInterface();
    ReadBlock(ids::kParamBlinker);
    std::copy_n(scratchInts_ + dd::kBlkOffset, std::size(blinkerInts), blinkerInts);
    std::copy_n(scratchInts_ + dd::kBlkFourShotFactor, std::size(fourShotInts), fourShotInts);
    ReadBlock(ids::kParamCorrection);
    std::copy_n(scratchInts_ + dd::kCorrRowOffset, std::size(correctionInts), correctionInts);
    return 1;
}

// The maximum taken from the interface (block 1999 itself is not written), then blocks 251 and 501 with the
// mirrored entries. Returns 1, -1 without an interface.
int CQAP_Blemishes::UpdateParameterToInterface() {
    if (!iface)
        return -1;
    CQAP_Interface::UpdateParameterFromInterface();
    ReadBlock(ids::kParamBlinker);
    std::copy_n(blinkerInts, std::size(blinkerInts), scratchInts_ + dd::kBlkOffset);
    std::copy_n(fourShotInts, std::size(fourShotInts), scratchInts_ + dd::kBlkFourShotFactor);
    WriteBlock(ids::kParamBlinker);
    ReadBlock(ids::kParamCorrection);
    std::copy_n(correctionInts, std::size(correctionInts), scratchInts_ + dd::kCorrRowOffset);
    WriteBlock(ids::kParamCorrection);
    return 1;
}

// Search (259) and correction (509) in turn until a pass finds at most convergenceThreshold points, at most
// passLimit passes; then one final pass with block 251 int 9 raised by finalFactor, which stays in the interface
// until the next push. Returns the last correction's result; -1 without an interface.
int CQAP_Blemishes::Repeat(int width, int height, unsigned short* pixels, CBereich* area, bool countFound) {
    if (!iface)
        return -1;
    Wrap(image, width, height, pixels);
    UpdateParameterToInterface();
    const auto found = std::make_unique<CBlemishPixel2>(kListCapacity);
    auto pass = [&] {
        found->Reset();
        if (area)
            iface->BlinkerSuchen(ids::kBlinkerB001, area, &image, found.get());
        else
            iface->BlinkerSuchen(ids::kBlinkerB001, &image, found.get());
        return iface->BlemishKorrektur(ids::kDefectCorrectFine, &image, found.get());
    };
    if (countFound)
        foundPoints = 0;
    for (int done = 0; done < passLimit;) {
        const int result = pass();
        if (countFound)
            foundPoints = static_cast<int>(std::min<long long>(INT32_MAX, 0LL + foundPoints + found->AnzPunktDefekte));
        ++done;
        if (found->AnzPunktDefekte <= convergenceThreshold)
            return result;
    }
    ReadBlock(ids::kParamBlinker);
    scratchInts_[dd::kBlkOffset] =
        static_cast<int>(std::clamp<long long>(1LL * blinkerInts[0] * finalFactor, INT32_MIN, INT32_MAX));
    WriteBlock(ids::kParamBlinker);
    return pass();
}

int CQAP_Blemishes::BlinkerSearchAndCorrect(int width, int height, unsigned short* pixels) {
    return Repeat(width, height, pixels, nullptr, true);
}

// The same with the search over the caller's area; the found-points field is left alone.
int CQAP_Blemishes::BlinkerSearchAndCorrect(int width, int height, unsigned short* pixels, CBereich_Offset* area) {
    return Repeat(width, height, pixels, area, false);
}
