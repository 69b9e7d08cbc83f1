/*
 * Collects a series of shots into colour planes and turns them into output, with the work done by
 * the piezo scan object. The planes are bound first, InitAssemble then sets the phase and clears
 * them, one step call places each shot, and statistics, balance and output follow. Those last
 * stages use the current position, which among the methods here only AssembleStep3 stores; after
 * the other steps the caller has to set it. Settings are pushed before each piezo operation, so
 * changed members apply from the next call.
 */
#include "dravolinex/interfaces/piezo/CQSC_Assemble.h"

#include <algorithm>

using dlx::piezo::kAssembleBase;

namespace {
void Clear(CI2Matrix& m) noexcept {
    // Skips a plane without pixels, for instance the counts plane when only three or four planes
    // were bound.
    if (!m.empty())
        std::fill_n(m.data, m.pixelCount(), uint16_t{0});
}
} // namespace

CQSC_Assemble::CQSC_Assemble(TolunInterpolationsInterface* given) : CQSC_Interface(given) {}

CQSC_Assemble::~CQSC_Assemble() {
    shot = red = green1 = green2 = blue = counts = CI2Matrix();
}

int CQSC_Assemble::UpdateParameterToInterface() {
    if (!piezo)
        return -1;
    // The object keeps block 15001 without handing it out: the mirror is the block.
    ReadBlock(dlx::piezo::kParamScanFilter);
    std::copy_n(scanFilter, 2, scratchInts_);
    WriteBlock(dlx::piezo::kParamScanFilter);
    return CQSC_Interface::UpdateParameterToInterface();
}

// The scanFilter mirror is not refreshed here; its values travel only toward the interface.
int CQSC_Assemble::UpdateParameterFromInterface() {
    if (!piezo)
        return -1;
    return CQSC_Interface::UpdateParameterFromInterface();
}

// Leaves green2 and counts as they were. Views from an earlier call with more planes stay bound
// and InitAssemble clears them too, so their buffers must still exist.
int CQSC_Assemble::SetAssembleMatrizen(int width, int height, uint16_t* R, uint16_t* G, uint16_t* B) {
    red = View(width, height, R);
    green1 = View(width, height, G);
    blue = View(width, height, B);
    return 0;
}

int CQSC_Assemble::SetAssembleMatrizen(int width, int height, uint16_t* R, uint16_t* G1, uint16_t* G2, uint16_t* B) {
    SetAssembleMatrizen(width, height, R, G1, B);
    green2 = View(width, height, G2);
    return 0;
}

int CQSC_Assemble::SetAssembleMatrizen(int width, int height, uint16_t* R, uint16_t* G1, uint16_t* G2, uint16_t* B,
                                       uint16_t* N) {
    SetAssembleMatrizen(width, height, R, G1, G2, B);
    counts = View(width, height, N);
    return 0;
}

int CQSC_Assemble::GetAssembleMatrizen(int& width, int& height, uint16_t*& R, uint16_t*& G, uint16_t*& B) {
    width = red.columns;
    height = red.rows;
    R = red.data;
    G = green1.data;
    B = blue.data;
    return 0;
}

int CQSC_Assemble::GetAssembleMatrizen(int& width, int& height, uint16_t*& R, uint16_t*& G1, uint16_t*& G2,
                                       uint16_t*& B) {
    GetAssembleMatrizen(width, height, R, G1, B);
    G2 = green2.data;
    return 0;
}

int CQSC_Assemble::GetAssembleMatrizen(int& width, int& height, uint16_t*& R, uint16_t*& G1, uint16_t*& G2,
                                       uint16_t*& B, uint16_t*& N) {
    GetAssembleMatrizen(width, height, R, G1, G2, B);
    N = counts.data;
    return 0;
}

int CQSC_Assemble::InitAssemble(int p) {
    phase = p;
    // Clearing here keeps samples of an earlier scan out of the new one.
    for (CI2Matrix* m : {&red, &green1, &green2, &blue, &counts})
        Clear(*m);
    return 0;
}

int CQSC_Assemble::AssembleStep(RGBRotPosition* pos, int width, int height, uint16_t* raw) {
    if (!piezo)
        return -1;
    shot = View(width, height, raw);
    UpdateParameterToInterface();
    return piezo->AssembleStep(Method(placementOffset), phase, pos, &shot, &red, &green1, &blue);
}

int CQSC_Assemble::AssembleStep(RGBScanPosition* pos, int width, int height, uint16_t* raw) {
    if (!piezo)
        return -1;
    shot = View(width, height, raw);
    UpdateParameterToInterface();
    return piezo->AssembleStep(Method(placementOffset), phase, pos, &shot, &red, &green1, &blue);
}

int CQSC_Assemble::AssembleStep2(RGBScanPosition* pos, int width, int height, uint16_t* raw) {
    if (!piezo)
        return -1;
    shot = View(width, height, raw);
    UpdateParameterToInterface();
    return piezo->AssembleStep(Method(placementOffset), phase, pos, &shot, &red, &green1, &green2, &blue);
}

int CQSC_Assemble::AssembleStep2i(RGBScanPosition* pos, int width, int height, uint16_t* raw) {
    // Without a position there is nothing to mirror, so the null goes on to AssembleStep2 as it
    // is.
    if (!pos)
        return AssembleStep2(pos, width, height, raw);
    RGBScanPosition mirrored = *pos;
    // Reverses the offset within its step: with a step of 4, offsets 0, 1, 2 and 3 become 3, 2, 1
    // and 0. The sum runs in 64 bits so that it cannot overflow before narrowing. The work is done
    // on a copy, which leaves the caller's position unchanged.
    mirrored.xOffset = static_cast<int32_t>(static_cast<long long>(pos->xStep) - pos->xOffset - 1);
    mirrored.yOffset = static_cast<int32_t>(static_cast<long long>(pos->yStep) - pos->yOffset - 1);
    return AssembleStep2(&mirrored, width, height, raw);
}

int CQSC_Assemble::AssembleStep3(RGBScanPosition* pos, int width, int height, uint16_t* raw) {
    if (!piezo)
        return -1;
    // Kept for the statistics, balance and output calls, and stored before the step whatever its
    // result. A null position leaves the earlier one in place.
    if (pos)
        current = *pos;
    shot = View(width, height, raw);
    UpdateParameterToInterface();
    return piezo->AssembleStep(Method(placementOffset), phase, pos, &shot, &red, &green1, &green2, &blue, maxValue,
                               &counts);
}

int CQSC_Assemble::EvaluateScanStatistik(int classes, double* S1, double* S2, double* S3, double* S4) {
    if (!piezo)
        return -1;
    UpdateParameterToInterface();
    CBereich_Offset whole;
    // The bounds are inclusive, hence the - 1: a plane of 640 columns and 480 rows gives 639 and
    // 479. The red plane stands for the size of all four.
    whole.Init(0, 0, red.columns - 1, red.rows - 1);
    // The default window of 50 gives a lower limit of 100. Doubling in 64 bits and clamping keeps
    // a large window from overflowing int.
    const int low = static_cast<int>(std::clamp(2LL * statisticsWindow, -2147483648LL, 2147483647LL));
    return piezo->EvaluateScanStatistik(Method(placementOffset), &current, &whole, &red, &green1, &green2, &blue, low,
                                        maxValue, classes, S1, S2, S3, S4);
}

int CQSC_Assemble::ScanBalance() {
    if (!piezo)
        return -1;
    UpdateParameterToInterface();
    // The window goes in as it is here, 50 by default, not doubled as for the statistics.
    return piezo->ScanBalance(Method(placementOffset), &current, statisticsWindow, maxValue, &red, &green1, &green2,
                              &blue);
}

int CQSC_Assemble::ScanOutput(CBereich* region, int width, int height, uint16_t* R, uint16_t* G, uint16_t* B) {
    if (!piezo)
        return -1;
    UpdateParameterToInterface();
    CI2Matrix o1 = View(width, height, R), o2 = View(width, height, G), o3 = View(width, height, B);
    // Completion uses the base id whatever placementOffset says. It stands in its own statement
    // because it must finish before ScanOut reads the planes, and the operands of + have no fixed
    // order of evaluation.
    const int a = piezo->CompleteAssemble(kAssembleBase, phase, &current, &red, &green1, &green2, &blue);
    return a + piezo->ScanOut(Method(outputOffset), region, maxValue, &red, &green1, &green2, &blue, &o1, &o2, &o3);
}

int CQSC_Assemble::ScanOutputWithFilter(CBereich* region, int width, int height, uint16_t* R, uint16_t* G,
                                        uint16_t* B) {
    if (!piezo)
        return -1;
    UpdateParameterToInterface();
    CI2Matrix o1 = View(width, height, R), o2 = View(width, height, G), o3 = View(width, height, B);
    const int a = piezo->CompleteAssemble(kAssembleBase, phase, &current, &red, &green1, &green2, &blue);
    // With the default offset of 4 this is method 15002 + 4 = 15006.
    return a +
           piezo->ScanFilter(Method(filteredOffset), region, maxValue, &red, &green1, &green2, &blue, &o1, &o2, &o3);
}

int CQSC_Assemble::ScanOutput(CBereich* region) {
    if (!piezo)
        return -1;
    UpdateParameterToInterface();
    const int a = piezo->CompleteAssemble(kAssembleBase, phase, &current, &red, &green1, &green2, &blue);
    // No output planes are passed, so the result replaces the assembled samples. Another scan then
    // has to begin with InitAssemble and new steps.
    return a + piezo->ScanOut(Method(outputOffset), region, maxValue, &red, &green1, &green2, &blue);
}

int CQSC_Assemble::ScanOutputWithFilter(CBereich* region) {
    if (!piezo)
        return -1;
    UpdateParameterToInterface();
    const int a = piezo->CompleteAssemble(kAssembleBase, phase, &current, &red, &green1, &green2, &blue);
    return a + piezo->ScanFilter(Method(filteredOffset), region, maxValue, &red, &green1, &green2, &blue);
}
