#pragma once
// Append-only little-endian writer over a byte area. A value that would pass the area's end is not
// written and its call returns 0.

#include <cstdint>

#include "quillet/pipeline/MetaData.h"

class CDngWriteBuffer {
public:
    void Init(unsigned char* area, unsigned capacity);

    // `count` 16-bit values, padded with zeros to an even count; returns the bytes written.
    unsigned Short(uint16_t value, unsigned count);
    unsigned Long(uint32_t value);
    unsigned Rational(uint32_t numerator, uint32_t denominator);
    unsigned Rational(const SRational* value);
    // n (numerator, denominator) pairs of signed values.
    unsigned RationalArray(const int* pairs, unsigned n);
    // Copy n bytes; above 3 bytes the position advances to the next multiple of 4 (zero padding).
    unsigned String(const char* text, unsigned n);
    unsigned Block(const void* data, unsigned n);

    unsigned Position() const { return pos_; }

private:
    bool room(unsigned n) const { return area_ && n <= capacity_ - pos_; }
    void put32(uint32_t v);

    unsigned char* area_ = nullptr;
    unsigned capacity_ = 0;
    unsigned pos_ = 0;
};
