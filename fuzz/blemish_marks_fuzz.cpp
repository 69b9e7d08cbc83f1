// Mark words and blinker marks from a caller through the defect adapter: the hot-spot marking and correction over
// the caller's 64-bit words, the blinking-pixel mark searches into the caller's blinker buffer and the four-shot
// correction of the points made from its marks. Each buffer is exactly the size the caller declares, so any
// access past it is a finding; declared sizes that do not fit the image must be refused, never followed.
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "dravolinex/interfaces/adapters/CQAP_Blemishes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Bytes {
    const uint8_t* p;
    size_t n, at = 0;
    uint8_t Next() { return n == 0 ? 0 : p[at++ % n]; }
    uint16_t Word() { return static_cast<uint16_t>(Next() | Next() << 8); }
    uint64_t Mark() {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k)
            v |= uint64_t(Next()) << (8 * k);
        return v;
    }
};

// One interface for the run: making one costs more than the adapters' work on these small frames.
TolunInterpolationsInterface& Shared() {
    static const std::unique_ptr<TolunInterpolationsInterface> i(CreateTolunInterpolationsInterface(16383));
    return *i;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10)
        return 0;
    Bytes in{data, size};
    const int w = 1 + in.Next() % 48, h = 1 + in.Next() % 24;
    const int markColumns = in.Next() % 4, markRows = h - 1 + in.Next() % 3;
    const int blinkerColumns = w - 1 + in.Next() % 3, blinkerRows = h - 1 + in.Next() % 3;
    const int threshold = in.Next() - 8;
    const int columnOffset = static_cast<int8_t>(in.Next()), rowOffset = static_cast<int8_t>(in.Next());
    const int k = in.Next() % 5 - 1;
    const uint8_t ops = in.Next();

    std::vector<uint16_t> image(size_t(w) * h), second(image.size()), r(image.size()), g(image.size()), b(image.size());
    for (auto* plane : {&image, &second, &r, &g, &b})
        for (uint16_t& v : *plane)
            v = in.Word() & 0x3fff;
    std::vector<uint64_t> marks(size_t(markColumns) * markRows);
    for (uint64_t& m : marks)
        m = in.Mark();
    std::vector<uint16_t> blinker(size_t(blinkerColumns) * blinkerRows);
    for (uint16_t& v : blinker)
        v = in.Word();

    CQAP_Blemishes a(&Shared());
    a.maxValue = 1 + in.Word() % 16383;
    a.extractionMethodId = threshold;
    a.extractionInts[0] = columnOffset;
    a.extractionInts[1] = rowOffset;
    a.SetHotSpotMBuffer(markColumns, markRows, marks.data());
    a.SetBlinkerBuffer(blinkerColumns, blinkerRows, blinker.data());
    if (ops & 1)
        a.HotSpotCorrect(w, h, image.data());
    if (ops & 2)
        a.HotSpotMark(w, h, image.data(), second.data());
    if (ops & 4)
        a.HotSpotMark(w, h, image.data());
    if (ops & 8)
        a.BlinkerBufferCorrect4Shot(w, h, k, r.data(), g.data(), b.data());
    if (ops & 16)
        a.ScanBlinkerSearch(w, h, image.data());
    if (ops & 32)
        a.BlinkerSearch4Shot(w, h, r.data(), g.data(), b.data());
    if (ops & 64) {
        a.InitBlinkerBuffer();
        for (uint16_t v : blinker)
            if (v != 0)
                __builtin_trap();
    }
    return 0;
}
