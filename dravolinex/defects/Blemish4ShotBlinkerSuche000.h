#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"

#include <memory>
#include <vector>

// Blinking pixels of a four-shot image: BlinkerFilter4Shot runs over a region of the red, green and blue planes
// (increments 1, 4, 16), along the rows and on the transposed plane along the columns; a pixel that one colour
// marked exactly once in each direction is a blinker. Results as a point list, added weights in a mark image, or
// raw sums. Made for one search; the work planes are freed after each search.
class DLX_API Blemish4ShotBlinkerSuche000 {
public:
    Blemish4ShotBlinkerSuche000();
    virtual ~Blemish4ShotBlinkerSuche000() = default;

    // Each returns 0. Each throws 8 (nothing written) when a plane or the output is missing, the planes differ in
    // size or the output is smaller than the region, 7 when the region does not lie inside the planes, and 2
    // when the work planes cannot be allocated (all freed).
    virtual int Suchen(CBereich* region, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue, CBlemishPixel2* list);
    virtual int Suchen(CBereich* region, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue, CI2Matrix* marks);
    virtual int SuchenE(CBereich* region, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue, CI2Matrix* sums);
    virtual int ParameterInitUndCheck();
    virtual int ParameterInitUndCheck(CI2Matrix* plane);
    virtual int ParameterExit();
    virtual int BlemishExtraktion(CBlemishPixel2* list);
    virtual int BlemishExtraktion(CI2Matrix* marks);
    virtual int BlemishExtraktionE(CI2Matrix* sums);
    // Factor, shift and weight from ints 18 to 20 of the blinker block. 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);
    // Timing entry id with "<name> : height width 0 0 ". 0.
    virtual int AddLogEintrag(const char* name, int id);

    CTimeTable* GetTimeTable() noexcept { return timeTable_.get(); }

    int Faktor = 20;
    int Shift = 4;
    int Gewicht = 2;

private:
    enum class Output { List, Marks, Sums };
    void search(CBereich* region, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue, Output kind, void* out);
    void allocate(std::vector<uint16_t>& buffer, CI2Matrix& view, int rows, int cols);

    CI2Matrix *red_ = nullptr, *green_ = nullptr, *blue_ = nullptr;
    CBereich* region_ = nullptr;
    int imageRows_ = 0, imageColumns_ = 0;
    int regionHeight_ = 0, regionWidth_ = 0;
    std::vector<uint16_t> horizontalBuf_, verticalBuf_, copyBuf_, transposedBuf_;
    CI2Matrix horizontal_, vertical_, copy_, transposed_;
    CI2Matrix* current_ = nullptr;
    std::unique_ptr<CTimeTable> timeTable_;
};
