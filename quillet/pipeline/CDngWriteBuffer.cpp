/*
 * Appends values to a caller's byte area, which it does not own. Each public writer asks room for
 * its full size before storing anything, so a refused value leaves both bytes and position
 * unchanged. Init must come first, since without an area room refuses every write.
 */
#include "quillet/pipeline/CDngWriteBuffer.h"

#include <cstring>

#include "quillet/pipeline/DngBytes.h"

void CDngWriteBuffer::Init(unsigned char* area, unsigned capacity) {
    area_ = area;
    capacity_ = area ? capacity : 0;
    pos_ = 0;
}

// Does no check of its own; the caller has already reserved the bytes through room.
void CDngWriteBuffer::put32(uint32_t v) {
    dngbytes::put32(area_ + pos_, v);
    pos_ += 4;
}

unsigned CDngWriteBuffer::Short(uint16_t value, unsigned count) {
    const unsigned even = count + (count & 1u);
    if (count == 0 || !room(2 * even)) {
        return 0;
    }
    unsigned char* p = area_ + pos_;
    for (unsigned i = 0; i < even; ++i) {
        const uint16_t v = i < count ? value : 0;
        p[2 * i] = uint8_t(v);
        p[2 * i + 1] = uint8_t(v >> 8);
    }
    pos_ += 2 * even;
    return 2 * even;
}

unsigned CDngWriteBuffer::Long(uint32_t value) {
    if (!room(4)) {
        return 0;
    }
    put32(value);
    return 4;
}

unsigned CDngWriteBuffer::Rational(uint32_t numerator, uint32_t denominator) {
    if (!room(8)) {
        return 0;
    }
    put32(numerator);
    put32(denominator);
    return 8;
}

unsigned CDngWriteBuffer::Rational(const SRational* value) {
    if (!value) {
        return 0;
    }
    return Rational(uint32_t(value->numerator), uint32_t(value->denominator));
}

// The test against capacity_ / 8 comes first so that 8 * n cannot wrap around before room sees it.
unsigned CDngWriteBuffer::RationalArray(const int* pairs, unsigned n) {
    if (!pairs || n == 0 || n > capacity_ / 8 || !room(8 * n)) {
        return 0;
    }
    for (unsigned i = 0; i < n; ++i) {
        put32(uint32_t(pairs[2 * i]));
        put32(uint32_t(pairs[2 * i + 1]));
    }
    return 8 * n;
}

unsigned CDngWriteBuffer::String(const char* text, unsigned n) { return Block(text, n); }

// Five bytes take a step of 8 with three zeros behind them, but three bytes advance the position
// by only 3. Testing n against capacity_ also refuses sizes so large that rounding up would wrap.
unsigned CDngWriteBuffer::Block(const void* data, unsigned n) {
    const unsigned step = n > 3 ? (n + 3u) & ~3u : n;
    if (!data || n == 0 || n > capacity_ || !room(step)) {
        return 0;
    }
    std::memcpy(area_ + pos_, data, n);
    std::memset(area_ + pos_ + n, 0, step - n);
    pos_ += step;
    return step;
}
