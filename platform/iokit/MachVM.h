#pragma once

// Mach virtual memory stand-in for page-backed buffers (part of the iokit library): whole pages,
// zero-filled, page-aligned, from anonymous mappings. A region is given back whole, with the
// address and size it was allocated with. Regions alive count in IOKitStandInLiveObjectCount.

#include "platform/iokit/IOKitLib.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t vm_address_t;
typedef uintptr_t vm_offset_t;
typedef size_t vm_size_t;
typedef mach_port_t vm_map_t;
typedef mach_port_t host_t;

#define KERN_INVALID_ADDRESS 1
#define KERN_NO_SPACE 3
#define KERN_INVALID_ARGUMENT 4
#define VM_FLAGS_FIXED 0x0000
#define VM_FLAGS_ANYWHERE 0x0001

IOKIT_EXPORT vm_map_t mach_task_self(void);
IOKIT_EXPORT host_t mach_host_self(void);
IOKIT_EXPORT kern_return_t host_page_size(host_t host, vm_size_t* outPageSize);
// Only VM_FLAGS_ANYWHERE; the size is rounded up to whole pages; 0 bytes is refused.
IOKIT_EXPORT kern_return_t vm_allocate(vm_map_t task, vm_address_t* address, vm_size_t size, int flags);
// The size rounded up to whole pages must be the region's (0 bytes: nothing happens).
IOKIT_EXPORT kern_return_t vm_deallocate(vm_map_t task, vm_address_t address, vm_size_t size);

#ifdef __cplusplus
}
#endif
