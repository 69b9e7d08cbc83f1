#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/adapters/CQAP_Interface.h"

// The defect adapter: its own defect list, and the mirror of the blinking-pixel block (251) and of the first two
// entries of the correction block (501). Here its block exchanges and the repeated blinking-pixel search and
// correction that the noise adapter runs after the diffusion filter.
class DLX_API CQAP_Blemishes : public CQAP_Interface {
public:
    static constexpr int kListCapacity = 10000;

    CBlemishPixel2 ownList{kListCapacity};
    CI2Matrix image, red, green, blue; // views of the last call's buffers
    CI4Matrix hotSpotMarks;            // aimed at the caller's words, never owned
    CI2Matrix blinkerBuffer;

    int blinkerInts[6] = {256, 500, 1, 1, 5, 5}; // block 251 ints 9 to 14
    int convergenceThreshold = 10;               // the repeated correction stops at a pass finding no more
    int passLimit = 5;                           // passes before the final one
    int foundPoints = 0;                         // sum over the passes of the last plain repeated correction
    int finalFactor = 5;                         // block 251 int 9 is raised by it for the final pass
    int hotSpotMethodId = 283;
    int extractionMethodId = 0;
    int extractionInts[2] = {0, 0};
    int fourShotInts[3] = {20, 4, 2}; // block 251 ints 18 to 20
    int correctionInts[2] = {0, 0};   // block 501 ints 0 and 1

    explicit CQAP_Blemishes(TolunInterpolationsInterface* iface = nullptr);

    int UpdateParameterFromInterface() override;
    int UpdateParameterToInterface() override;

    int BlinkerSearchAndCorrect(int width, int height, unsigned short* pixels);
    int BlinkerSearchAndCorrect(int width, int height, unsigned short* pixels, CBereich_Offset* area);

private:
    int Repeat(int width, int height, unsigned short* pixels, CBereich* area, bool countFound);
};
