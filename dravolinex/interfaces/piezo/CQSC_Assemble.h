#pragma once

#include "dravolinex/interfaces/piezo/CQSC_Interface.h"

// Scan assembly over plain buffers: the caller's result planes (red, first green, second green, blue, saturation
// counts) receive the shots one by one, are balanced and turned into output planes. Method ids are 15002 plus the
// placement offset, the output steps 15002 plus their own offsets (15005 plain, 15006 filtered by default).
class DLX_API CQSC_Assemble : public CQSC_Interface {
public:
    int phase = 1;
    CI2Matrix shot;
    CI2Matrix red, green1, green2, blue, counts; // views of the caller's planes
    RGBScanPosition current;
    int statisticsWindow = 50;
    int scanFilter[2] = {1, 1}; // mirror of block 15001
    int placementOffset = 0;
    int outputOffset = 3;
    int filteredOffset = 4;

    explicit CQSC_Assemble(TolunInterpolationsInterface* ip = nullptr);
    ~CQSC_Assemble() override;

    int UpdateParameterFromInterface() override;
    int UpdateParameterToInterface() override;

    // The result planes become views {rows = height, columns = width} of the caller's planes. Return 0.
    virtual int SetAssembleMatrizen(int width, int height, uint16_t* R, uint16_t* G, uint16_t* B);
    virtual int SetAssembleMatrizen(int width, int height, uint16_t* R, uint16_t* G1, uint16_t* G2, uint16_t* B);
    virtual int SetAssembleMatrizen(int width, int height, uint16_t* R, uint16_t* G1, uint16_t* G2, uint16_t* B,
                                    uint16_t* N);
    // The red plane's width and height and the planes in the same groupings. Return 0.
    virtual int GetAssembleMatrizen(int& width, int& height, uint16_t*& R, uint16_t*& G, uint16_t*& B);
    virtual int GetAssembleMatrizen(int& width, int& height, uint16_t*& R, uint16_t*& G1, uint16_t*& G2, uint16_t*& B);
    virtual int GetAssembleMatrizen(int& width, int& height, uint16_t*& R, uint16_t*& G1, uint16_t*& G2, uint16_t*& B,
                                    uint16_t*& N);
    // Stores the phase and clears the five result planes. Returns 0.
    virtual int InitAssemble(int phase);
    // One shot placed: with one green (both position forms), with both greens, with both greens at the mirrored
    // offset (step - offset - 1), and with both greens counting samples at the maximum (that position becomes the
    // current one). Each returns the piezo scan object's result.
    virtual int AssembleStep(RGBRotPosition* pos, int width, int height, uint16_t* raw);
    virtual int AssembleStep(RGBScanPosition* pos, int width, int height, uint16_t* raw);
    virtual int AssembleStep2(RGBScanPosition* pos, int width, int height, uint16_t* raw);
    virtual int AssembleStep2i(RGBScanPosition* pos, int width, int height, uint16_t* raw);
    virtual int AssembleStep3(RGBScanPosition* pos, int width, int height, uint16_t* raw);
    // Per-shot means over the whole planes in [2 window, maximum - 1] for classes shot positions.
    virtual int EvaluateScanStatistik(int classes, double* S1, double* S2, double* S3, double* S4);
    // Balances the shots of the current position in place (black = the statistics window).
    virtual int ScanBalance();
    // Borders mirrored, then the output into the caller's region-sized planes; the sum of both results.
    virtual int ScanOutput(CBereich* region, int width, int height, uint16_t* R, uint16_t* G, uint16_t* B);
    virtual int ScanOutputWithFilter(CBereich* region, int width, int height, uint16_t* R, uint16_t* G, uint16_t* B);
    // The same in place in the result planes.
    virtual int ScanOutput(CBereich* region);
    virtual int ScanOutputWithFilter(CBereich* region);

private:
    int Method(int offset) const noexcept { return dlx::piezo::kAssembleBase + offset; }
};
