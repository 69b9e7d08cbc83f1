#pragma once

#include "dravolinex/foundation/Export.h"

#include <cstdint>

// Timing table: labelled, time-stamped milestones that algorithm objects write for later inspection. Times are
// milliseconds of a monotonic clock; only differences between them mean anything.
class DLX_API CTimeTable {
public:
    static constexpr int kCapacity = 200;
    static constexpr int kTextLength = 80; // including the terminating zero

    // Microseconds of a monotonic clock. Tests install their own.
    using ClockFn = uint64_t (*)(void* context);

    int32_t capacity = kCapacity;
    int32_t count = 0;
    int32_t ids[kCapacity] = {};
    double times[kCapacity] = {};
    char texts[kCapacity][kTextLength] = {};

    CTimeTable() noexcept = default;
    virtual ~CTimeTable() = default;

    // count := 0 (the entries stay but are no longer valid). Returns 1.
    int Reset() noexcept;
    // Appends (id, now, text cut at 79 characters). Once the table holds capacity - 1 entries every further entry
    // goes into the last slot, beyond the count. A null text is stored empty. Returns 1.
    int AddEintrag(int id, const char* text) noexcept;
    // Appends the other table's entries as far as the capacity allows. Returns 1.
    int AddTimeTable(const CTimeTable* other) noexcept;
    // The milestone form of the algorithm classes: text "<name> : a b c d ". Returns 1.
    int AddMilestone(int id, const char* name, int a, int b, int c, int d) noexcept;

    // Replaces the clock (null restores the steady clock).
    void SetClock(ClockFn fn, void* context) noexcept;
    static uint64_t SteadyClockMicroseconds(void* context) noexcept;

private:
    int slotCount() const noexcept; // the usable slots: capacity kept within the arrays
    double nowMs() const noexcept;

    ClockFn clock_ = &CTimeTable::SteadyClockMicroseconds;
    void* clockContext_ = nullptr;
};
