#include "dravolinex/foundation/CTimeTable.h"

#include <chrono>
#include <cstdio>

uint64_t CTimeTable::SteadyClockMicroseconds(void*) noexcept {
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(t).count());
}

void CTimeTable::SetClock(ClockFn fn, void* context) noexcept {
    clock_ = fn ? fn : &CTimeTable::SteadyClockMicroseconds;
    clockContext_ = fn ? context : nullptr;
}

double CTimeTable::nowMs() const noexcept {
    return static_cast<double>(clock_(clockContext_)) / 1000.0;
}

int CTimeTable::slotCount() const noexcept {
    // capacity is a public field; the arrays are what bounds every write.
    return capacity < 1 ? 1 : (capacity > kCapacity ? kCapacity : capacity);
}

int CTimeTable::Reset() noexcept {
    count = 0;
    return 1;
}

int CTimeTable::AddEintrag(int id, const char* text) noexcept {
    const int cap = slotCount();
    if (count < 0)
        count = 0;
    int slot = count;
    if (slot > cap - 1)
        slot = cap - 1; // a table filled to the last slot keeps overwriting that slot
    ids[slot] = id;
    times[slot] = nowMs();
    // The caller's text is an argument, never the format; the precision bounds the read as well as the write.
    std::snprintf(texts[slot], kTextLength, "%.79s", text ? text : "");
    if (slot == count) {
        ++count;
        if (count == cap)
            count = cap - 1;
    }
    return 1;
}

int CTimeTable::AddTimeTable(const CTimeTable* other) noexcept {
    if (!other)
        return 1;
    const int cap = slotCount();
    int n = other->count < 0 ? 0 : (other->count > kCapacity ? kCapacity : other->count);
    const int from = count < 0 ? 0 : count;
    if (from + n > cap)
        n = cap - from;
    if (n <= 0)
        return 1;
    for (int i = 0; i < n; ++i) {
        const int dst = from + i;
        ids[dst] = other->ids[i];
        times[dst] = other->times[i];
        if (other != this || dst != i)
            std::snprintf(texts[dst], kTextLength, "%.79s", other->texts[i]);
    }
    count = from + n;
    return 1;
}

int CTimeTable::AddMilestone(int id, const char* name, int a, int b, int c, int d) noexcept {
    char text[kTextLength];
    std::snprintf(text, sizeof text, "%s : %d %d %d %d ", name ? name : "", a, b, c, d);
    return AddEintrag(id, text);
}
