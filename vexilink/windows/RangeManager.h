// The host range manager: hands out the host address ranges that the cameras write into and read from,
// one after another from 0xA000_0000_0000, and keeps the list of those in use. Shared by every camera of the
// 1394 backend; safe from several threads.
#pragma once

#include "platform/vhpd/vhpd.h"

#include <cstdint>
#include <vector>

class RangeManager {
public:
    struct Range {
        uint32_t startLow;
        uint32_t startHigh;
        uint32_t length;
        uint32_t word;
    };

    static constexpr uint64_t kFirstAddress = 0xA00000000000ull;

    explicit RangeManager(void* owner = nullptr);
    ~RangeManager();
    RangeManager(const RangeManager&) = delete;
    RangeManager& operator=(const RangeManager&) = delete;

    // Places the request (its length and access set by the caller) after the last range in use, fills
    // start and end, and has the driver allocate it on the handle. Returns the driver's status; only a
    // range the driver took is listed.
    VHPD_STATUS Allocate(VHPD_ADDRESS_RANGE* request, CVhpd& handle);
    // Drops the listed range with this start and length (nothing when none is listed).
    void Free(const VHPD_ADDRESS_RANGE& range);

    size_t Count() const;
    std::vector<Range> Ranges() const;

private:
    void* owner_;
    std::vector<Range> list_; // guarded by cs_
    mutable CRITICAL_SECTION cs_;
};
