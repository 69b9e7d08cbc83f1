// Test hooks of the VHPD1394 kit stand-in: injected driver failures, the driver's version and speed, and
// counters that show what a test left behind.
#pragma once

#include "platform/vhpd/vhpd.h"

namespace vhpd {

enum class Op {
    Open,
    GetNodeId,
    GetConfigInfo,
    GetLocalHostInfo,
    GetDriverVersion,
    BusReset,
    AsyncWrite,
    AsyncRead,
    AllocateAddressRange,
    EnableAddressRange,
    AddressRangeArmWait,
    AddressRangeWait,
    AddressRangeReadBuffer,
    AddressRangeWriteBuffer,
    IsoAllocResources,
    IsoSubmitReadBuffer,
    IsoStart,
};

// After `skip` calls of op pass, the next `count` (< 0: every one) fail with status and do nothing.
VHPD_API void failNext(Op op, VHPD_STATUS status, int skip = 0, int count = 1);
VHPD_API void clearFaults();

// The version every device answers (interface 1.2, driver 3.4 unless set); an interface major other than 1
// makes Open refuse the device.
VHPD_API void setDriverVersion(const VHPD_DRIVER_VERSION& version);
VHPD_API void resetDriverVersion();
// The speed code of every pair in the host information (S400 unless set).
VHPD_API void setSpeedCode(BYTE code);

// A camera's frame status reaches its data slave only after the library has taken the isochronous requests
// that completed before it, as a driver's completion order gives it; early delivery drops that wait.
VHPD_API void setFrameStatusEarly(bool on);
// Completed requests are handed out only this many simulated ms after they completed (0: at once).
VHPD_API void setCompletionDelayMs(DWORD ms);
VHPD_API long isochAllocatedCount();
// A packet that finds no request waits up to 1000 simulated ms for one (so that tests do not depend on the host's
// speed); with overrun drops it is lost at once and marks the next request, as a real DMA overrun would.
VHPD_API void setOverrunDrops(bool on);
// The most bytes of requests that one handle had submitted and not yet taken back (since the last reset).
VHPD_API uint64_t maxOutstandingBytes(bool reset = false);

VHPD_API long allocatedRangeCount();
VHPD_API long openHandleCount();

} // namespace vhpd
