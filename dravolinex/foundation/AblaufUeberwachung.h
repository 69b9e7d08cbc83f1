#pragma once

#include "dravolinex/foundation/Export.h"

#include <cstddef>
#include <cstdint>

// Progress and cancel monitor. An algorithm reports the pixels it has processed; the monitor turns them into
// units 0..max and, whenever the count lands on a multiple of the report interval, calls the caller's progress
// function. A non-zero answer cancels by throwing the monitor's id as an int, which the interface object that
// started the call catches and returns. One monitor serves one call at a time on the caller's thread.
class DLX_API AblaufUeberwachung {
public:
    using CountFn = int (*)(int count, int max);
    using CountFnCtx = int (*)(int count, int max, void* context);

    int32_t id;                   // thrown on cancel; the interface objects set 5
    int32_t pixelRemainder = 0;   // pixels reported but not yet a unit
    int32_t pixelsPerUnit = 1000; // at least 1; a smaller value written by an owner counts as 1
    int32_t count = 0;            // units done, never above max
    int32_t max = 1000;           // the count that stands for the whole work
    int32_t reportInterval = 100; // at least 1; a smaller value written by an owner counts as 1
    void* context = nullptr;      // passed to the mode-2 function; the owner writes it
    int32_t mode = 0;             // 0 no reports, 1 plain function, 2 function with context
    CountFn plainFn = nullptr;
    CountFnCtx contextFn = nullptr;

    explicit AblaufUeberwachung(int id = 0) noexcept : id(id) {}
    virtual ~AblaufUeberwachung() = default;

    // Remainder and count to 0; mode, functions, context and id stay. Returns 1.
    virtual int ResetCounter() noexcept;
    // Adds pixels, advances the count (clamped at max) and reports when the count lands on a multiple of the
    // interval. Returns 1; throws the id when the progress function answers non-zero.
    virtual int UpdatePixelCounter(int pixels);
    // Sets pixels per unit to n (n < 1 counts as 1), rescaling the remainder by n / old. Returns 1.
    virtual int SetSendCountIntervall(int pixelsPerUnitNew) noexcept;
    // Moves the count to max and sends the final (max, max) report unless the count was already there.
    // Returns 1; throws the id on cancel.
    virtual int CompleteMonitoring();
    // Installs the plain function (an int(int, int) given untyped); mode 1, or 0 for null. Returns 0.
    virtual int SetCountMsg(void* fn) noexcept;
    // Installs the context function (an int(int, int, void*) given untyped); mode 2, or 0 for null. Returns 0.
    virtual int SetCountMsgmC(void* fn) noexcept;

    // Typed forms of the two setters for code of this system.
    int SetCountMsg(CountFn fn) noexcept;
    int SetCountMsg(std::nullptr_t) noexcept { return SetCountMsg(static_cast<void*>(nullptr)); }
    int SetCountMsgmC(CountFnCtx fn) noexcept;
    int SetCountMsgmC(std::nullptr_t) noexcept { return SetCountMsgmC(static_cast<void*>(nullptr)); }

    // The pointer parameters of the interfaces that own a monitor: 1002 the plain function, 1004 the context
    // function, 1005 the context. Any other id leaves *value as it was.
    void ReadPointerParameter(int parameterId, void** value) const noexcept;

private:
    int report(); // calls the function of the mode with (count, max); throws the id on a non-zero answer
};

namespace dlx {

// Null-safe forms for algorithms whose monitor pointer may be unset.
inline void ReportPixels(AblaufUeberwachung* m, int pixels) {
    if (m)
        m->UpdatePixelCounter(pixels);
}
inline void ResetMonitor(AblaufUeberwachung* m) noexcept {
    if (m)
        m->ResetCounter();
}
inline void SetPixelsPerUnit(AblaufUeberwachung* m, int n) noexcept {
    if (m)
        m->SetSendCountIntervall(n);
}
inline void CompleteMonitor(AblaufUeberwachung* m) {
    if (m)
        m->CompleteMonitoring();
}

} // namespace dlx

// An exported progress function of the plain type that never cancels. Returns 0.
DLX_API int ProgressBarCallBack(int count, int max);
