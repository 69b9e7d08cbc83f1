#include "quillet/pipeline/dng_codes.h"

#include <cstring>

namespace {

struct CodeTable {
    uint8_t code[kDngMaxSample + 1];
    CodeTable() {
        // floor(2 sqrt(v) + 0.5) is the largest c with (2c - 1)^2 <= 16 v: exact in integers.
        unsigned c = 0;
        for (unsigned v = 0; v <= kDngMaxSample; ++v) {
            while ((2 * (c + 1) - 1) * (2 * (c + 1) - 1) <= 16 * v) {
                ++c;
            }
            code[v] = uint8_t(c > 255 ? 255 : c);
        }
    }
};

const CodeTable& table() {
    static const CodeTable t;  // built once, thread-safely
    return t;
}

// A block of codes is taken aside before its values are stored over it.
constexpr size_t kExpandBlock = 64;

inline void expandBlock(unsigned char* __restrict out, const unsigned char* __restrict codes, size_t n) {
    uint16_t values[kExpandBlock];
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = codes[i];
        values[i] = uint16_t((c * c) >> 2);
    }
    std::memcpy(out, values, 2 * n);
}

}  // namespace

const uint8_t* dng_code_table() { return table().code; }

void dng_compress(unsigned char* codes, const unsigned char* samples, size_t n) {
    // Blocks are taken aside first, so the lookups need not fear the codes overwriting the samples.
    const uint8_t* code = table().code;
    size_t i = 0;
    for (; i + kExpandBlock <= n; i += kExpandBlock) {
        uint16_t v[kExpandBlock];
        uint8_t out[kExpandBlock];
        std::memcpy(v, samples + 2 * i, sizeof v);
        for (size_t k = 0; k < kExpandBlock; ++k) {
            out[k] = code[v[k] < kDngMaxSample ? v[k] : kDngMaxSample];
        }
        std::memcpy(codes + i, out, sizeof out);
    }
    for (; i < n; ++i) {
        const unsigned v = unsigned(samples[2 * i]) | (unsigned(samples[2 * i + 1]) << 8);
        codes[i] = code[v < kDngMaxSample ? v : kDngMaxSample];
    }
}

void dng_expand_codes(unsigned char* buffer, size_t n) {
    // Block [i, i + B) is written to bytes [2i, 2i + 2B): only codes at or after i, which are either
    // this block (copied aside first) or blocks already expanded.
    size_t i = n;
    while (i >= kExpandBlock) {
        i -= kExpandBlock;
        unsigned char codes[kExpandBlock];
        std::memcpy(codes, buffer + i, kExpandBlock);
        expandBlock(buffer + 2 * i, codes, kExpandBlock);
    }
    if (i > 0) {
        unsigned char codes[kExpandBlock];
        std::memcpy(codes, buffer, i);
        expandBlock(buffer, codes, i);
    }
}
