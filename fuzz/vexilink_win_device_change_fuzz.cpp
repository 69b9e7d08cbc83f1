// A device-change broadcast as the notification window gets it: the first byte picks the event and the device
// path's form, the rest is the record (its size field no larger than the record, as the system guarantees).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vexilink/windows/DeviceNotification.h"
#include "vexilink/windows/DispatchAdmin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DeviceNotification part(DispatchAdmin::Instance());
    if (size < 1)
        return 0;
    static const WPARAM events[4] = {DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE, DBT_DEVNODES_CHANGED, 0x0018};
    const WPARAM event = events[data[0] & 3];
    std::vector<uint8_t> record(data + 1, data + size);
    uint64_t guid;
    DeviceNotification::GuidFromPath(reinterpret_cast<const char*>(record.data()), record.size(), data[0] & 4, &guid);
    if (record.size() >= sizeof(DEV_BROADCAST_HDR)) {
        DEV_BROADCAST_HDR h;
        std::memcpy(&h, record.data(), sizeof h);
        if (h.dbch_size > record.size())
            h.dbch_size = DWORD(record.size());
        std::memcpy(record.data(), &h, sizeof h);
        part.OnDeviceChange(event, reinterpret_cast<LPARAM>(record.data()));
    }
    part.OnDeviceChange(event, 0);
    return 0;
}
