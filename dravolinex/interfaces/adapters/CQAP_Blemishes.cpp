/*
 * Searches for and corrects defect points, columns and noise blinkers in plain caller buffers
 * through the processing interface. Most calls push blocks 251 and 501 from the mirrors, point the
 * matrix views at the buffers and run one interface routine inside Caught, whose int they return.
 * Three pieces of state link separate calls: ownList feeds the corrections, blinkerBuffer carries
 * the finds of a scan to a later extraction, and hotSpotMarks carries marks to HotSpotCorrect. The
 * buffers behind the last two have to be set before the calls that use them.
 */
#include "dravolinex/interfaces/adapters/CQAP_Blemishes.h"

#include "dravolinex/defects/BlemishMatrixTools.h"
#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/defects/DefectParameterIndex.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/SafeMath.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace ids = dlx::ids;
namespace dd = dlx::defects;

namespace {
// The noise-blinker correction's id; the interface runs one correction whatever the id.
constexpr int kHotSpotCorrection = 522;
} // namespace

CQAP_Blemishes::CQAP_Blemishes(TolunInterpolationsInterface* given) : CQAP_Interface(given) {
    // The marks live in a buffer that the caller hands to SetHotSpotMBuffer, so this matrix must
    // not count as its owner.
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
    // This refills the scratch arrays, so the entries of block 251 have to be copied out before
    // it.
    ReadBlock(ids::kParamCorrection);
    std::copy_n(scratchInts_ + dd::kCorrRowOffset, std::size(correctionInts), correctionInts);
    return 1;
}

// The maximum taken from the interface (block 1999 itself is not written), then blocks 251 and 501 with the
// mirrored entries. Returns 1, -1 without an interface.
int CQAP_Blemishes::UpdateParameterToInterface() {
    if (!iface)
        return -1;
    // This call goes from the interface to the adapter although the method pushes: a maximum
    // changed only in the adapter is overwritten here.
    CQAP_Interface::UpdateParameterFromInterface();
    // Both blocks are read before they are written, so that entries without a mirror keep the
    // interface's values.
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
    return Caught([&] {
        // One list serves every pass, so the count in it after a pass belongs to that pass alone.
        const auto found = std::make_unique<CBlemishPixel2>(kListCapacity);
        // A failing search is not seen: the pass's correction then finds what the search left in the list.
        auto pass = [&] {
            // Without the reset, points of the previous pass could be counted and corrected again.
            found->Reset();
            // The inner Caught keeps a throwing search from leaving the pass, so the correction
            // below still runs; its result is dropped on purpose.
            Caught([&] {
                return area ? iface->BlinkerSuchen(ids::kBlinkerB001, area, &image, found.get())
                            : iface->BlinkerSuchen(ids::kBlinkerB001, &image, found.get());
            });
            return Caught([&] { return iface->BlemishKorrektur(ids::kDefectCorrectFine, &image, found.get()); });
        };
        if (countFound)
            foundPoints = 0;
        // Convergence returns straight away, without the final pass. With passLimit 3 and
        // convergenceThreshold 0, finds of 40, 5 and 0 end in the third pass with foundPoints 45;
        // finds of 40, 5 and 2 use up the limit, give 47 and go on to the final pass. A passLimit
        // of 0 or less runs the final pass alone.
        for (int done = 0; done < passLimit;) {
            const int result = pass();
            // The sum is formed in 64 bits and capped at INT32_MAX, so many large passes cannot
            // wrap it to a negative count.
            if (countFound)
                foundPoints =
                    static_cast<int>(std::min<long long>(INT32_MAX, 0LL + foundPoints + found->AnzPunktDefekte));
            ++done;
            if (found->AnzPunktDefekte <= convergenceThreshold)
                return result;
        }
        // The push above left block 501 in the scratch arrays, so block 251 must be read again
        // before one entry of it is changed.
        ReadBlock(ids::kParamBlinker);
        // The product starts from the mirror, which stays as it is, so the next push restores the
        // normal value. An entry of 100 with a factor of 3 gives 300; 2000000000 with a factor of
        // 2 is held at 2147483647.
        scratchInts_[dd::kBlkOffset] =
            static_cast<int>(std::clamp<long long>(1LL * blinkerInts[0] * finalFactor, INT32_MIN, INT32_MAX));
        WriteBlock(ids::kParamBlinker);
        // Points found in this pass are not added to foundPoints.
        return pass();
    });
}

int CQAP_Blemishes::BlinkerSearchAndCorrect(int width, int height, unsigned short* pixels) {
    return Repeat(width, height, pixels, nullptr, true);
}

// The same with the search over the caller's area; the found-points field is left alone.
int CQAP_Blemishes::BlinkerSearchAndCorrect(int width, int height, unsigned short* pixels, CBereich_Offset* area) {
    // A null area is accepted and searches the whole image, whereas the area form of
    // ScanBlinkerSearch returns an error for it.
    return Repeat(width, height, pixels, area, false);
}

// Corrects from ownList without a search, so the list has to be filled beforehand, for instance by
// ReadFromBuffer.
int CQAP_Blemishes::BlemishCorrect(int width, int height, unsigned short* pixels) {
    if (!iface)
        return -1;
    UpdateParameterToInterface();
    ParameterConversion(width, height, pixels);
    return Caught([&] { return iface->BlemishKorrektur(ids::kDefectCorrectFine, &image, &ownList); });
}

int CQAP_Blemishes::BlemishCorrectColumn(int width, int height, int a, int b, unsigned short* pixels) {
    if (!iface)
        return -1;
    UpdateParameterToInterface();
    ParameterConversion(width, height, pixels);
    return Caught([&] { return iface->BlemishKorrekturSpalte(ids::kDefectCorrectFine, a, b, &image, &ownList); });
}

// The double columns reach the column correction as two columns each through a list made for the call.
int CQAP_Blemishes::BlemishCorrectColumn2(int width, int height, int a, int b, unsigned short* pixels) {
    if (!iface)
        return -1;
    UpdateParameterToInterface();
    ParameterConversion(width, height, pixels);
    return Caught([&] {
        const auto columns = std::make_unique<CBlemishPixel2>(kListCapacity);
        SetSpaBlemish2(&ownList, columns.get());
        return iface->BlemishKorrekturSpalte2(ids::kDefectCorrectFine, a, b, &image, columns.get());
    });
}

// Searches only: the finds go to blinkerBuffer, which SetBlinkerBuffer must have pointed at
// memory, and the image is not corrected here.
int CQAP_Blemishes::ScanBlinkerSearch(int width, int height, unsigned short* pixels) {
    if (!iface)
        return -1;
    UpdateParameterToInterface();
    ParameterConversion(width, height, pixels);
    return Caught([&] { return iface->BlinkerSuchen(ids::kBlinkerB001, &image, &blinkerBuffer); });
}

int CQAP_Blemishes::ScanBlinkerSearch(int width, int height, unsigned short* pixels, CBereich_Offset* area) {
    if (!iface)
        return -1;
    // Tested before the push, so a missing area leaves the interface's settings and the views
    // untouched.
    if (!area)
        return dlx::kErrSizeMismatch;
    UpdateParameterToInterface();
    ParameterConversion(width, height, pixels);
    return Caught([&] { return iface->BlinkerSuchen(ids::kBlinkerB001, area, &image, &blinkerBuffer); });
}

// Pushes no block at all, so the correction runs with whatever settings the interface holds at
// that moment.
int CQAP_Blemishes::HotSpotCorrect(int width, int height, unsigned short* pixels) {
    if (!iface)
        return -1;
    ParameterConversion(width, height, pixels);
    return Caught([&] { return iface->RauschBlinkerKorrigieren(kHotSpotCorrection, &image, &hotSpotMarks); });
}

int CQAP_Blemishes::HotSpotMark(int width, int height, unsigned short* pixels) {
    if (!iface)
        return -1;
    // The base version is named on purpose: it writes block 1999 from the adapter, while the
    // override of this class would take the maximum from the interface and write blocks 251 and
    // 501.
    CQAP_Interface::UpdateParameterToInterface();
    ParameterConversion(width, height, pixels);
    return Caught([&] { return iface->RauschBlinkerMarkieren(hotSpotMethodId, &image, &hotSpotMarks); });
}

// The second image borrows the red view, so a plane left there by an earlier three-plane call is
// replaced.
int CQAP_Blemishes::HotSpotMark(int width, int height, unsigned short* pixels, unsigned short* second) {
    if (!iface)
        return -1;
    CQAP_Interface::UpdateParameterToInterface();
    ParameterConversion(width, height, pixels, second);
    return Caught([&] { return iface->RauschBlinkerMarkieren(hotSpotMethodId, &image, &red, &hotSpotMarks); });
}

int CQAP_Blemishes::BlemishCorrect(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b) {
    if (!iface)
        return -1;
    UpdateParameterToInterface();
    ParameterConversion(width, height, r, g, b);
    return Caught([&] { return iface->RGBBlemishKorrektur(ids::kRgbCorrection001, &red, &green, &blue, &ownList); });
}

int CQAP_Blemishes::BlemishCorrect4Shot(int width, int height, int k, unsigned short* r, unsigned short* g,
                                        unsigned short* b) {
    if (!iface)
        return -1;
    UpdateParameterToInterface();
    ParameterConversion(width, height, r, g, b);
    return Caught(
        [&] { return iface->RGBBlemishKorrektur(ids::kRgbCorrectionFourShot, k, &red, &green, &blue, &ownList); });
}

// Fills the same blinkerBuffer as ScanBlinkerSearch; BlinkerBufferCorrect4Shot can then turn its
// content into a correction.
int CQAP_Blemishes::BlinkerSearch4Shot(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b) {
    if (!iface)
        return -1;
    UpdateParameterToInterface();
    ParameterConversion(width, height, r, g, b);
    return Caught([&] { return iface->BlinkerSuchen4Shot(ids::kBlinker001, &red, &green, &blue, &blinkerBuffer); });
}

// The extraction's result is not examined: an empty or missing buffer leaves the own list as it was.
int CQAP_Blemishes::BlinkerBufferCorrect4Shot(int width, int height, int k, unsigned short* r, unsigned short* g,
                                              unsigned short* b) {
    if (!iface)
        return -1;
    UpdateParameterToInterface();
    ParameterConversion(width, height, r, g, b);
    return Caught([&] {
        // The extraction must come first because the correction reads the list it fills. A throw
        // here skips the correction, whereas an error code does not, and the correction then works
        // with the list as it stands.
        iface->BlinkerExtraktion(extractionMethodId, &blinkerBuffer, &ownList, extractionInts[0], extractionInts[1]);
        return iface->RGBBlemishKorrektur(ids::kRgbCorrectionFourShot, k, &red, &green, &blue, &ownList);
    });
}

// Needs no interface, as only the adapter's own list is touched; the same holds for WriteToBuffer.
int CQAP_Blemishes::ReadFromBuffer(int n, unsigned short* buffer) {
    return ownList.ReadFromBuffer(n, buffer);
}

int CQAP_Blemishes::WriteToBuffer(int n, unsigned short* buffer) {
    return ownList.WriteToBuffer(n, buffer);
}

// Success is 0 here but 1 in SetHotSpotMBuffer. Zero sizes are accepted, and InitBlinkerBuffer
// then has nothing to clear.
int CQAP_Blemishes::SetBlinkerBuffer(int width, int height, unsigned short* buffer) {
    if (width < 0 || height < 0)
        return -1;
    Wrap(blinkerBuffer, width, height, buffer);
    return 0;
}

// Clears the buffer between searches; without memory or with an empty size it does nothing and
// still returns 0.
int CQAP_Blemishes::InitBlinkerBuffer() {
    if (blinkerBuffer.data && blinkerBuffer.rows > 0 && blinkerBuffer.columns > 0)
        std::fill_n(blinkerBuffer.data, blinkerBuffer.pixelCount(), uint16_t{0});
    return 0;
}

// Negative sizes are refused before any field changes, so the previous buffer stays in place. The
// caller has to keep the new one alive while marking and correction use it.
int CQAP_Blemishes::SetHotSpotMBuffer(int width, int height, uint64_t* buffer) {
    if (width < 0 || height < 0)
        return -1;
    hotSpotMarks.rows = height;
    hotSpotMarks.columns = width;
    hotSpotMarks.data = buffer;
    return 1;
}

int CQAP_Blemishes::ParameterConversion(int width, int height, unsigned short* pixels) {
    Wrap(image, width, height, pixels);
    return 1;
}

int CQAP_Blemishes::ParameterConversion(int width, int height, unsigned short* pixels, unsigned short* second) {
    Wrap(image, width, height, pixels);
    Wrap(red, width, height, second);
    return 1;
}

// The image view is left alone, so it may still point at the buffer of an earlier single-image
// call.
int CQAP_Blemishes::ParameterConversion(int width, int height, unsigned short* r, unsigned short* g,
                                        unsigned short* b) {
    Wrap(red, width, height, r);
    Wrap(green, width, height, g);
    Wrap(blue, width, height, b);
    return 1;
}
