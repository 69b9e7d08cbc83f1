#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/adapters/CQAP_Interface.h"

// The defect adapter: its own defect list, and the mirror of the blinking-pixel block (251) and of the first two
// entries of the correction block (501), pushed before the searches and corrections. The blinker buffer and the
// hot-spot marks are the caller's memory; the adapter only points at them.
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

    // Corrections of one image width x height in place from the own list (509): points and clusters, the columns,
    // and the columns with each double column taken as two columns. a and b go to the interface unchanged. Each
    // returns the interface's result; -1 without an interface.
    int BlemishCorrect(int width, int height, unsigned short* pixels);
    int BlemishCorrectColumn(int width, int height, int a, int b, unsigned short* pixels);
    int BlemishCorrectColumn2(int width, int height, int a, int b, unsigned short* pixels);
    // Blinking pixels marked into the blinker buffer (259), over the whole image or the caller's area (8 without
    // one).
    int ScanBlinkerSearch(int width, int height, unsigned short* pixels);
    int ScanBlinkerSearch(int width, int height, unsigned short* pixels, CBereich_Offset* area);
    // Hot spots through the caller's mark words: correction (522, nothing pushed) and marking with
    // hotSpotMethodId (only block 1999 pushed), from one image or an image and a second one of its size.
    int HotSpotCorrect(int width, int height, unsigned short* pixels);
    int HotSpotMark(int width, int height, unsigned short* pixels);
    int HotSpotMark(int width, int height, unsigned short* pixels, unsigned short* second);
    // Colour planes width x height from the own list: the plain correction (804) and the four-shot one (805) with
    // the caller's k; the four-shot search into the blinker buffer (252); and the blinker buffer's marks turned
    // into the own list's points (extractionMethodId as the threshold, extractionInts as the offsets), then
    // corrected with 805.
    int BlemishCorrect(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b);
    int BlemishCorrect4Shot(int width, int height, int k, unsigned short* r, unsigned short* g, unsigned short* b);
    int BlinkerSearch4Shot(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b);
    int BlinkerBufferCorrect4Shot(int width, int height, int k, unsigned short* r, unsigned short* g,
                                  unsigned short* b);

    // The own list from and into a caller's buffer of n words; the list's result.
    int ReadFromBuffer(int n, unsigned short* buffer);
    int WriteToBuffer(int n, unsigned short* buffer);
    // The caller's blinker buffer (width x height words). Returns 0; -1 for a negative size (nothing changes).
    int SetBlinkerBuffer(int width, int height, unsigned short* buffer);
    // Every word of the blinker buffer set to 0. Returns 0.
    int InitBlinkerBuffer();
    // The caller's hot-spot marks: height rows of width 64-bit words. Returns 1; -1 for a negative size (nothing
    // changes).
    int SetHotSpotMBuffer(int width, int height, uint64_t* buffer);

    // Only the views. Return 1.
    int ParameterConversion(int width, int height, unsigned short* pixels);
    int ParameterConversion(int width, int height, unsigned short* pixels, unsigned short* second);
    int ParameterConversion(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b);

private:
    int Repeat(int width, int height, unsigned short* pixels, CBereich* area, bool countFound);
};
