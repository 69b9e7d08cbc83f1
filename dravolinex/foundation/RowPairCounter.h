#pragma once

#include <algorithm>
#include <climits>

namespace dlx {

// Progress of the full-frame pass walkers: every finished row pair adds its pixels, whole units of
// PixelProEinheit are counted and the rest carried, and a report goes out when the count lands on a multiple of
// the interval. The owner writes and reads the public fields between calls, so that one count can run over a
// region and its border strips.
struct RowPairCounter {
    using CountFn = int (*)(int count, int max);
    using CountFnCtx = int (*)(int count, int max, void* context);

    int PixelRest = 0;
    int PixelRestStart = 0;
    int PixelProEinheit = 1000;
    int SendCounter = 0;
    int MaxSendCount = 0;
    int SendCountIntervall = 1; // a value below 1 counts as 1
    int CountMsgModus = 0;      // 0 no reports, 1 plain function, 2 function with context
    CountFn CountMsgFunktion = nullptr;
    CountFnCtx CountMsgFunktionmC = nullptr;
    void* CountMsgKontext = nullptr; // passed in mode 2; the owner may set it

    // Adds the pixels and reports when due. Returns the progress function's answer (non-zero asks to stop), 0
    // when none was asked.
    int CountPixels(long long pixels) noexcept {
        const long long unit = std::max(PixelProEinheit, 1);
        const long long t = (long long)PixelRest + std::max(pixels, 0LL);
        const long long q = t / unit;
        PixelRest = Saturated(t % unit);
        SendCounter = Saturated((long long)SendCounter + q);
        if (CountMsgModus == 0 || q == 0 || SendCounter % std::max(SendCountIntervall, 1) != 0)
            return 0;
        if (CountMsgModus == 1 && CountMsgFunktion)
            return CountMsgFunktion(SendCounter, MaxSendCount);
        if (CountMsgModus == 2 && CountMsgFunktionmC)
            return CountMsgFunktionmC(SendCounter, MaxSendCount, CountMsgKontext);
        return 0;
    }
    void SetPlainFunction(void* fn) noexcept {
        CountMsgFunktion = reinterpret_cast<CountFn>(fn);
        CountMsgModus = fn ? 1 : 0;
    }
    void SetContextFunction(void* fn) noexcept {
        CountMsgFunktionmC = reinterpret_cast<CountFnCtx>(fn);
        CountMsgModus = fn ? 2 : 0;
    }

private:
    static int Saturated(long long v) noexcept { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }
};

} // namespace dlx
