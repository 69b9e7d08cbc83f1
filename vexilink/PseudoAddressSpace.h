// Host address ranges: the pseudo address spaces through which cameras answer, report and exchange data,
// and the handlers IOKit calls for them on the event thread.
#pragma once

#include "platform/iokit/IOFireWireLib.h"
#include "vexilink/vexilinkprivate.h"

#include <cstdint>

// A pseudo address space with what the handlers need to find its camera.
struct vlk_range_t {
    IOFireWireLibPseudoAddressSpaceRef space = nullptr;
    _VLKCard* card = nullptr; // whose local node holds the range
    uint32_t tag = 0;
    uint32_t size = 0;
    void* buffer = nullptr;
};

int vlk_is_camera_full_connected(_VLKNode* node);
// 0 released (or parked, see sSnowLeopardPanicWorkaround); 1 no range; 2 no address space behind it.
int vlk_pseudoaddressspace_release(vlk_range_t* range);

void vlk_arm_write_handler(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID command, UInt32 length,
                           void* packet, UInt16 srcNodeId, UInt32 destHi, UInt32 destLo, void* tag);
void vlk_arm_read_handler(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID command, UInt32 length,
                          UInt32 offset, UInt16 srcNodeId, UInt32 destHi, UInt32 destLo, void* tag);
void vlk_arm_skipped_handler(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID command, UInt32 skipped);
// The range record of an address space, or null when it was removed.
vlk_range_t* vlk_range_of_space(IOFireWireLibPseudoAddressSpaceRef space);

// Ranges registered and not yet removed.
uint32_t vlk_arm_live_count();
// Told of every range registered (tag, size, bus address), on the registering thread; null to stop.
using vlk_arm_observer_t = void (*)(uint32_t tag, uint32_t size, uint64_t address);
void vlk_arm_set_observer(vlk_arm_observer_t observer);
