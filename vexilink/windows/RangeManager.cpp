/*
 * Places host address ranges one behind another in a 48-bit space and remembers which are in use.
 * One critical section covers the choice of the address, the driver's allocation and the listing,
 * so two threads cannot be given the same start. A range freed from the middle leaves a gap that
 * is not used again until the ranges behind it are gone too.
 */
#include "vexilink/windows/RangeManager.h"

namespace {
uint64_t startOf(const RangeManager::Range& r) {
    return (uint64_t(r.startHigh & 0xFFFFu) << 32) | r.startLow;
}
} // namespace

RangeManager::RangeManager(void* owner) : owner_(owner) {
    InitializeCriticalSection(&cs_);
}

RangeManager::~RangeManager() {
    DeleteCriticalSection(&cs_);
}

VHPD_STATUS RangeManager::Allocate(VHPD_ADDRESS_RANGE* request, CVhpd& handle) {
    if (!request || request->length == 0)
        return VHPD_STATUS_INVALID_PARAMETER;
    EnterCriticalSection(&cs_);
    // Only ever appended after the last range; the address space starts again once the list is empty.
    const uint64_t start = list_.empty() ? kFirstAddress : startOf(list_.back()) + list_.back().length;
    // The end is inclusive: 0x200 bytes at 0xA00000000000 end at 0xA000000001FF, and the next
    // range starts at 0xA00000000200.
    const uint64_t end = start + request->length - 1;
    request->startLow = uint32_t(start);
    request->startHigh = uint32_t(start >> 32);
    request->constant = VHPD_RANGE_CONSTANT;
    request->endLow = uint32_t(end);
    request->endHigh = uint32_t(end >> 32);
    VHPD_STATUS s = VHPD_STATUS_NO_RESOURCES;
    // An end that needs more than 48 bits keeps the status at no resources, and the driver is not
    // asked.
    if ((end >> 48) == 0)
        s = handle.AllocateAddressRange(request);
    if (s == VHPD_STATUS_SUCCESS)
        list_.push_back({request->startLow, request->startHigh, request->length, request->word});
    LeaveCriticalSection(&cs_);
    return s;
}

void RangeManager::Free(const VHPD_ADDRESS_RANGE& range) {
    EnterCriticalSection(&cs_);
    for (auto it = list_.begin(); it != list_.end(); ++it) {
        if (it->startLow == range.startLow && (it->startHigh & 0xFFFFu) == (range.startHigh & 0xFFFFu) &&
            it->length == range.length) {
            list_.erase(it);
            break;
        }
    }
    LeaveCriticalSection(&cs_);
}

size_t RangeManager::Count() const {
    EnterCriticalSection(&cs_);
    const size_t n = list_.size();
    LeaveCriticalSection(&cs_);
    return n;
}

std::vector<RangeManager::Range> RangeManager::Ranges() const {
    EnterCriticalSection(&cs_);
    std::vector<Range> copy = list_;
    LeaveCriticalSection(&cs_);
    return copy;
}
