#pragma once
// Display tables and the 24-bit bottom-up bitmaps (DIBs) made with them.

#include <cstdint>

#include "Toolkit_Orvanta/Common/TKMemory.h"
#include "quillet/api/QuilletRecords.h"

// Four 8-bit tables of one length: grey, red, green, blue.
class CDibLuts {
public:
    CDibLuts() = default;
    CDibLuts(const CDibLuts&) = delete;
    CDibLuts& operator=(const CDibLuts&) = delete;

    void init(int n);
    int setzen(const uint8_t* grey, const uint8_t* red, const uint8_t* green, const uint8_t* blue, int n);
    void standard(uint8_t* table) const;

    int length() const { return n_; }
    const uint8_t* getlut_bw() const;
    const uint8_t* getlut_rgb(int channel) const;
    const uint8_t* getlut_roh(int code, int position) const;

    int berechbm_bw(const uint16_t* plane, int width, int height, int bits, uint8_t* dib, int dibSize) const;
    int berechbm_roh(const uint16_t* plane, int width, int height, int bits, int code, uint8_t* dib,
                     int dibSize) const;
    int berechbm_rgb(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int width, int height,
                     int bits, uint8_t* dib, int dibSize) const;

private:
    uint8_t* table(int index) const;

    TKMemory tables_;
    int n_ = 0;
};

// Explicit-table forms of the three conversions; the raw form takes one table per 2 x 2 cell position
// (top left, top right, bottom left, bottom right).
int bitmapbw_berech(const uint16_t* plane, int width, int height, int bits, const uint8_t* grey, int tableLength,
                    uint8_t* dib, int dibSize);
int bitmaproh_berech(const uint16_t* plane, int width, int height, int bits, const uint8_t* const cell[4],
                     int tableLength, uint8_t* dib, int dibSize);
int bitmap_rgbberech(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int width, int height,
                     int bits, const uint8_t* redTable, const uint8_t* greenTable, const uint8_t* blueTable,
                     int tableLength, uint8_t* dib, int dibSize);

int berechdib0(const QLET_IMAGE* source, int* kind, int* dibSize);
int berechdib1(const CDibLuts* luts, const QLET_IMAGE* source, int kind, int dibSize, QLET_IMAGE* target);
int berechdib(const CDibLuts* luts, const QLET_IMAGE* source, QLET_IMAGE* target);

int64_t bitmap_size(int width, int height);
int64_t lut_size(int bits);
