#pragma once

// IOKit stand-in, FireWire user client: device interfaces and pseudo address spaces over simbus.
// A device interface of a service reads and writes its node by 64-bit address from the local node
// of the node's card; a pseudo address space is a host range on that card's local node. What the
// bus delivers (camera writes, reads, lost packets, bus-reset-done) is queued and handed to the
// handlers on the run loop to which the device's callback dispatcher was added, in arrival order.

#include "platform/iokit/IOKitLib.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FWAddressStruct {
    UInt16 nodeID;
    UInt16 addressHi;
    UInt32 addressLo;
} FWAddress;

typedef void* FWClientCommandID;
typedef UInt32 IOFWSpeed;
#define kFWSpeed400MBit ((IOFWSpeed)2)

// Pseudo address space flags: reads answered from the backing store without the handler.
#define kFWAddressSpaceNoFlags 0
#define kFWAddressSpaceAutoReadReply 8

// CDCFCA94-F197-11D4-87E6-000502072F80
#define kIOFireWireLibTypeID                                                                                     \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0xCD, 0xCF, 0xCA, 0x94, 0xF1, 0x97, 0x11, 0xD4, 0x87, 0xE6, 0x00, 0x05, \
                                   0x02, 0x07, 0x2F, 0x80)
// F4B3748B-6945-11D6-8299-0003933F84F0
#define kIOFireWireDeviceInterfaceID                                                                             \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0xF4, 0xB3, 0x74, 0x8B, 0x69, 0x45, 0x11, 0xD6, 0x82, 0x99, 0x00, 0x03, \
                                   0x93, 0x3F, 0x84, 0xF0)
// 22A258BB-A859-11D8-AA56-000A95992A78 (the later revision; the same interface here)
#define kIOFireWireDeviceInterfaceID_v9                                                                          \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x22, 0xA2, 0x58, 0xBB, 0xA8, 0x59, 0x11, 0xD8, 0xAA, 0x56, 0x00, 0x0A, \
                                   0x95, 0x99, 0x2A, 0x78)
// 0D32AC50-F198-11D4-8DB5-000502072F80
#define kIOFireWirePseudoAddressSpaceInterfaceID                                                                 \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x0D, 0x32, 0xAC, 0x50, 0xF1, 0x98, 0x11, 0xD4, 0x8D, 0xB5, 0x00, 0x05, \
                                   0x02, 0x07, 0x2F, 0x80)

typedef struct IOFireWireDeviceInterfaceStruct** IOFireWireLibDeviceRef;
typedef struct IOFireWirePseudoAddressSpaceInterfaceStruct** IOFireWireLibPseudoAddressSpaceRef;

typedef void (*IOFireWireBusResetHandler)(IOFireWireLibDeviceRef device, FWClientCommandID commandID);
typedef void (*IOFireWireBusResetDoneHandler)(IOFireWireLibDeviceRef device, FWClientCommandID commandID);

typedef void (*IOFireWirePseudoAddressSpaceWriteHandler)(IOFireWireLibPseudoAddressSpaceRef addressSpace,
                                                         FWClientCommandID commandID, UInt32 packetLen,
                                                         void* packet, UInt16 srcNodeID, UInt32 destAddressHi,
                                                         UInt32 destAddressLo, void* refCon);
typedef void (*IOFireWirePseudoAddressSpaceReadHandler)(IOFireWireLibPseudoAddressSpaceRef addressSpace,
                                                        FWClientCommandID commandID, UInt32 packetLen,
                                                        UInt32 packetOffset, UInt16 srcNodeID,
                                                        UInt32 destAddressHi, UInt32 destAddressLo, void* refCon);
typedef void (*IOFireWirePseudoAddressSpaceSkippedPacketHandler)(IOFireWireLibPseudoAddressSpaceRef addressSpace,
                                                                 FWClientCommandID commandID,
                                                                 UInt32 skippedPacketCount);

typedef struct IOFireWireDeviceInterfaceStruct {
    IUNKNOWN_C_GUTS;
    UInt32 version;
    UInt32 revision;

    Boolean (*InterfaceIsInited)(IOFireWireLibDeviceRef self);
    // The service of the interface (no reference for the caller).
    io_object_t (*GetDevice)(IOFireWireLibDeviceRef self);
    IOReturn (*Open)(IOFireWireLibDeviceRef self);
    void (*Close)(IOFireWireLibDeviceRef self);
    Boolean (*IsOpen)(IOFireWireLibDeviceRef self);

    // Block transfers with the interface's own node; the node field of `addr` is ignored and a
    // generation of 0 means "current". Both need an opened interface (kIOReturnNotOpen).
    IOReturn (*Read)(IOFireWireLibDeviceRef self, io_object_t device, const FWAddress* addr, void* buf,
                     UInt32* size, Boolean failOnReset, UInt32 generation);
    IOReturn (*Write)(IOFireWireLibDeviceRef self, io_object_t device, const FWAddress* addr, const void* buf,
                      UInt32* size, Boolean failOnReset, UInt32 generation);
    IOReturn (*BusReset)(IOFireWireLibDeviceRef self);
    IOReturn (*GetBusGeneration)(IOFireWireLibDeviceRef self, UInt32* generation);
    IOReturn (*GetGenerationAndNodeID)(IOFireWireLibDeviceRef self, UInt32* generation, UInt16* nodeID);
    // The card's local node ID, only for the current generation (else kIOFireWireBusReset).
    IOReturn (*GetLocalNodeIDWithGeneration)(IOFireWireLibDeviceRef self, UInt32 checkGeneration,
                                             UInt16* localNodeID);

    IOReturn (*AddCallbackDispatcherToRunLoop)(IOFireWireLibDeviceRef self, CFRunLoopRef runLoop);
    void (*RemoveCallbackDispatcherFromRunLoop)(IOFireWireLibDeviceRef self);
    IOReturn (*AddIsochCallbackDispatcherToRunLoop)(IOFireWireLibDeviceRef self, CFRunLoopRef runLoop);
    void (*RemoveIsochCallbackDispatcherFromRunLoop)(IOFireWireLibDeviceRef self);

    Boolean (*NotificationIsOn)(IOFireWireLibDeviceRef self);
    Boolean (*TurnOnNotification)(IOFireWireLibDeviceRef self);
    void (*TurnOffNotification)(IOFireWireLibDeviceRef self);
    IOFireWireBusResetHandler (*SetBusResetHandler)(IOFireWireLibDeviceRef self,
                                                          IOFireWireBusResetHandler handler);
    // Called on the dispatcher's run loop after every reset of the card's bus while
    // notification is on.
    IOFireWireBusResetDoneHandler (*SetBusResetDoneHandler)(IOFireWireLibDeviceRef self,
                                                                  IOFireWireBusResetDoneHandler handler);
    void (*ClientCommandIsComplete)(IOFireWireLibDeviceRef self, FWClientCommandID commandID, IOReturn status);

    // A range of `size` bytes in the host's address space on the card's local node, at an
    // address of the stand-in's choice (node field 0). Null when the interface has no card or
    // the range cannot be mapped.
    IOFireWireLibPseudoAddressSpaceRef (*CreatePseudoAddressSpace)(IOFireWireLibDeviceRef self, UInt32 size,
                                                                   void* refCon, UInt32 queueBufferSize,
                                                                   void* backingStore, UInt32 flags, REFIID iid);
} IOFireWireDeviceInterface;

typedef struct IOFireWirePseudoAddressSpaceInterfaceStruct {
    IUNKNOWN_C_GUTS;
    UInt32 version;
    UInt32 revision;

    IOFireWirePseudoAddressSpaceWriteHandler (*SetWriteHandler)(
        IOFireWireLibPseudoAddressSpaceRef self, IOFireWirePseudoAddressSpaceWriteHandler handler);
    IOFireWirePseudoAddressSpaceReadHandler (*SetReadHandler)(IOFireWireLibPseudoAddressSpaceRef self,
                                                                    IOFireWirePseudoAddressSpaceReadHandler handler);
    IOFireWirePseudoAddressSpaceSkippedPacketHandler (*SetSkippedPacketHandler)(
        IOFireWireLibPseudoAddressSpaceRef self, IOFireWirePseudoAddressSpaceSkippedPacketHandler handler);
    Boolean (*NotificationIsOn)(IOFireWireLibPseudoAddressSpaceRef self);
    Boolean (*TurnOnNotification)(IOFireWireLibPseudoAddressSpaceRef self);
    void (*TurnOffNotification)(IOFireWireLibPseudoAddressSpaceRef self);
    // Gives the command's room in the queue back; every handler call must be completed.
    void (*ClientCommandIsComplete)(IOFireWireLibPseudoAddressSpaceRef self, FWClientCommandID commandID,
                                    IOReturn status);
    void (*GetFWAddress)(IOFireWireLibPseudoAddressSpaceRef self, FWAddress* address);
    void* (*GetBuffer)(IOFireWireLibPseudoAddressSpaceRef self);
    UInt32 (*GetBufferSize)(IOFireWireLibPseudoAddressSpaceRef self);
    const void* (*GetRefCon)(IOFireWireLibPseudoAddressSpaceRef self);
} IOFireWirePseudoAddressSpaceInterface;

// ---- For tests ----
// Commands handed to handlers and not yet completed, over all address spaces.
IOKIT_EXPORT long IOKitStandInOutstandingCommands(void);

#ifdef __cplusplus
}
#endif
