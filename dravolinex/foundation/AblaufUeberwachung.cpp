/*
 * Turns pixel tallies into a bounded unit count and calls a progress function at interval marks.
 * Both the pixel updates and the completion call end in one report step, which picks the function
 * by mode and throws the id when the answer is not 0. The pixels left below a whole unit carry
 * over from call to call, so small updates add up.
 */
#include "dravolinex/foundation/AblaufUeberwachung.h"

#include "dravolinex/foundation/SafeMath.h"

namespace {
// Owners may write the divisors directly; a value below 1 would divide by zero.
inline int32_t atLeastOne(int32_t v) noexcept {
    return v < 1 ? 1 : v;
}
} // namespace

int AblaufUeberwachung::ResetCounter() noexcept {
    pixelRemainder = 0;
    count = 0;
    return 1;
}

// A mode whose function is null counts as nothing to report. The count is already stored when this
// runs, so a throw leaves it advanced.
int AblaufUeberwachung::report() {
    int answer = 0;
    if (mode == 1) {
        if (!plainFn)
            return 1;
        answer = plainFn(count, max);
    } else if (mode == 2) {
        if (!contextFn)
            return 1;
        answer = contextFn(count, max, context);
    } else {
        return 1;
    }
    if (answer != 0)
        throw static_cast<int>(id);
    return 1;
}

int AblaufUeberwachung::UpdatePixelCounter(int pixels) {
    const long long perUnit = atLeastOne(pixelsPerUnit);
    // With 1000 pixels per unit, a remainder of 700 plus 2600 pixels gives 3300: 3 units and a new
    // remainder of 300.
    const long long total = static_cast<long long>(pixelRemainder) + pixels;
    const long long units = total / perUnit;
    long long c = static_cast<long long>(count) + units;
    if (c > max)
        c = max;
    count = dlx::ClampTo<int32_t>(c, INT32_MIN, INT32_MAX);
    pixelRemainder = static_cast<int32_t>(total - units * perUnit); // |remainder| < perUnit
    // Without a new unit the count has not moved, and a count resting on a mark would otherwise be
    // reported again by each small update.
    if (mode == 0 || units == 0)
        return 1;
    if (count % atLeastOne(reportInterval) != 0)
        return 1;
    return report();
}

int AblaufUeberwachung::SetSendCountIntervall(int n) noexcept {
    const int32_t next = atLeastOne(n);
    // Keeps the started fraction of a unit: 300 of 1000 becomes 150 of 500.
    const long long scaled = static_cast<long long>(next) * pixelRemainder / atLeastOne(pixelsPerUnit);
    pixelRemainder = dlx::ClampTo<int32_t>(scaled, INT32_MIN, INT32_MAX);
    pixelsPerUnit = next;
    return 1;
}

int AblaufUeberwachung::CompleteMonitoring() {
    long long added = 0;
    if (count < max) {
        added = static_cast<long long>(max) - count;
        count = max;
    }
    if (mode == 0 || added == 0)
        return 1;
    // The final report obeys the interval too: max 1000 with interval 300 sends none.
    if (max % atLeastOne(reportInterval) != 0)
        return 1;
    return report();
}

int AblaufUeberwachung::SetCountMsg(void* fn) noexcept {
    plainFn = reinterpret_cast<CountFn>(fn);
    mode = fn ? 1 : 0;
    return 0;
}

int AblaufUeberwachung::SetCountMsgmC(void* fn) noexcept {
    contextFn = reinterpret_cast<CountFnCtx>(fn);
    mode = fn ? 2 : 0;
    return 0;
}

int AblaufUeberwachung::SetCountMsg(CountFn fn) noexcept {
    plainFn = fn;
    mode = fn ? 1 : 0;
    return 0;
}

int AblaufUeberwachung::SetCountMsgmC(CountFnCtx fn) noexcept {
    contextFn = fn;
    mode = fn ? 2 : 0;
    return 0;
}

int ProgressBarCallBack(int, int) {
    return 0;
}

void AblaufUeberwachung::ReadPointerParameter(int parameterId, void** value) const noexcept {
    switch (parameterId) {
    case 1002:
        *value = reinterpret_cast<void*>(plainFn);
        break;
    case 1004:
        *value = reinterpret_cast<void*>(contextFn);
        break;
    case 1005:
        *value = context;
        break;
    default:
        break;
    }
}
