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
#define kIOFireWireLibTypeID                                                                                           \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0xCD, 0xCF, 0xCA, 0x94, 0xF1, 0x97, 0x11, 0xD4, 0x87, 0xE6, 0x00, 0x05, 0x02, \
                                   0x07, 0x2F, 0x80)
// F4B3748B-6945-11D6-8299-0003933F84F0
#define kIOFireWireDeviceInterfaceID                                                                                   \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0xF4, 0xB3, 0x74, 0x8B, 0x69, 0x45, 0x11, 0xD6, 0x82, 0x99, 0x00, 0x03, 0x93, \
                                   0x3F, 0x84, 0xF0)
// 22A258BB-A859-11D8-AA56-000A95992A78 (the later revision; the same interface here)
#define kIOFireWireDeviceInterfaceID_v9                                                                                \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x22, 0xA2, 0x58, 0xBB, 0xA8, 0x59, 0x11, 0xD8, 0xAA, 0x56, 0x00, 0x0A, 0x95, \
                                   0x99, 0x2A, 0x78)
// 0D32AC50-F198-11D4-8DB5-000502072F80
#define kIOFireWirePseudoAddressSpaceInterfaceID                                                                       \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x0D, 0x32, 0xAC, 0x50, 0xF1, 0x98, 0x11, 0xD4, 0x8D, 0xB5, 0x00, 0x05, 0x02, \
                                   0x07, 0x2F, 0x80)

typedef struct IOFireWireDeviceInterfaceStruct** IOFireWireLibDeviceRef;
typedef struct IOFireWirePseudoAddressSpaceInterfaceStruct** IOFireWireLibPseudoAddressSpaceRef;

typedef void (*IOFireWireBusResetHandler)(IOFireWireLibDeviceRef device, FWClientCommandID commandID);
typedef void (*IOFireWireBusResetDoneHandler)(IOFireWireLibDeviceRef device, FWClientCommandID commandID);

typedef void (*IOFireWirePseudoAddressSpaceWriteHandler)(IOFireWireLibPseudoAddressSpaceRef addressSpace,
                                                         FWClientCommandID commandID, UInt32 packetLen, void* packet,
                                                         UInt16 srcNodeID, UInt32 destAddressHi, UInt32 destAddressLo,
                                                         void* refCon);
typedef void (*IOFireWirePseudoAddressSpaceReadHandler)(IOFireWireLibPseudoAddressSpaceRef addressSpace,
                                                        FWClientCommandID commandID, UInt32 packetLen,
                                                        UInt32 packetOffset, UInt16 srcNodeID, UInt32 destAddressHi,
                                                        UInt32 destAddressLo, void* refCon);
typedef void (*IOFireWirePseudoAddressSpaceSkippedPacketHandler)(IOFireWireLibPseudoAddressSpaceRef addressSpace,
                                                                 FWClientCommandID commandID,
                                                                 UInt32 skippedPacketCount);

// ---- Isochronous reception: types ----
// A local port runs a DCL program: each packet of its channel lands in the buffer of the next
// receive command (header quadlet as the bus sends it, payload, trailer quadlet); passing a
// call-procedure command calls its procedure, a jump continues at its label. Everything a port
// calls back runs on the run loop of the isochronous dispatcher of the device that made it.

typedef uintptr_t IOVirtualAddress;
typedef size_t IOByteCount;
typedef struct IOVirtualRangeStruct {
    IOVirtualAddress address;
    IOByteCount length;
} IOVirtualRange;

enum {
    kDCLSendPacketStartOp = 1,
    kDCLSendPacketWithHeaderStartOp = 2,
    kDCLSendPacketOp = 3,
    kDCLSendBufferOp = 4,
    kDCLReceivePacketStartOp = 5,
    kDCLReceivePacketOp = 6,
    kDCLReceiveBufferOp = 7,
    kDCLCallProcOp = 8,
    kDCLLabelOp = 9,
    kDCLJumpOp = 10,
    kDCLSetTagSyncBitsOp = 11,
    kDCLUpdateDCLListOp = 12,
    kDCLTimeStampOp = 13,
    kDCLPtrTimeStampOp = 14
};
// Flag bits that may ride in the high half of an opcode.
#define kFWDCLOpFlagMask 0xFFFF0000u

typedef struct DCLCommandStruct {
    struct DCLCommandStruct* pNextDCLCommand;
    UInt32 compilerData;
    UInt32 opcode;
    UInt32 operands[1];
} DCLCommand;
typedef struct DCLLabelStruct {
    DCLCommand* pNextDCLCommand;
    UInt32 compilerData;
    UInt32 opcode;
} DCLLabel;
typedef struct DCLTransferPacketStruct {
    DCLCommand* pNextDCLCommand;
    UInt32 compilerData;
    UInt32 opcode;
    void* buffer;
    UInt32 size;
} DCLTransferPacket;
typedef void(DCLCallCommandProc)(DCLCommand* dcl);
typedef uintptr_t DCLCallProcDataType;
typedef struct DCLCallProcStruct {
    DCLCommand* pNextDCLCommand;
    UInt32 compilerData;
    UInt32 opcode;
    DCLCallCommandProc* proc;
    DCLCallProcDataType procData;
} DCLCallProc;
typedef struct DCLJumpStruct {
    DCLCommand* pNextDCLCommand;
    UInt32 compilerData;
    UInt32 opcode;
    DCLLabel* pJumpDCLLabel;
} DCLJump;
typedef struct DCLUpdateDCLListStruct {
    DCLCommand* pNextDCLCommand;
    UInt32 compilerData;
    UInt32 opcode;
    DCLCommand** dclCommandList;
    UInt32 numDCLCommands;
} DCLUpdateDCLList;

typedef struct IOFireWireIsochPortInterfaceStruct** IOFireWireLibIsochPortRef;
typedef struct IOFireWireRemoteIsochPortInterfaceStruct** IOFireWireLibRemoteIsochPortRef;
typedef struct IOFireWireLocalIsochPortInterfaceStruct** IOFireWireLibLocalIsochPortRef;
typedef struct IOFireWireDCLCommandPoolInterfaceStruct** IOFireWireLibDCLCommandPoolRef;
typedef struct IOFireWireIsochChannelInterfaceStruct** IOFireWireLibIsochChannelRef;

typedef IOReturn (*IOFireWireLibIsochPortGetSupportedCallback)(IOFireWireLibIsochPortRef port, IOFWSpeed* outMaxSpeed,
                                                               UInt64* outChanSupported);
typedef IOReturn (*IOFireWireLibIsochPortAllocateCallback)(IOFireWireLibIsochPortRef port, IOFWSpeed speed,
                                                           UInt32 channel);
typedef IOReturn (*IOFireWireLibIsochPortCallback)(IOFireWireLibIsochPortRef port);
// Called with the port's reference constant once the port is done with its program after a stop.
typedef IOReturn (*IOFireWireLibIsochPortFinalizeCallback)(void* refcon);

// 5F7A1E30-9C2B-11DA-8F11-0016CB9F3A01 (the identifiers of the isochronous interfaces are this
// stand-in's own)
#define kIOFireWireRemoteIsochPortInterfaceID                                                                          \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x5F, 0x7A, 0x1E, 0x30, 0x9C, 0x2B, 0x11, 0xDA, 0x8F, 0x11, 0x00, 0x16, 0xCB, \
                                   0x9F, 0x3A, 0x01)
// 5F7A1E31-9C2B-11DA-8F11-0016CB9F3A01
#define kIOFireWireLocalIsochPortInterfaceID                                                                           \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x5F, 0x7A, 0x1E, 0x31, 0x9C, 0x2B, 0x11, 0xDA, 0x8F, 0x11, 0x00, 0x16, 0xCB, \
                                   0x9F, 0x3A, 0x01)
// 5F7A1E32-9C2B-11DA-8F11-0016CB9F3A01
#define kIOFireWireDCLCommandPoolInterfaceID                                                                           \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x5F, 0x7A, 0x1E, 0x32, 0x9C, 0x2B, 0x11, 0xDA, 0x8F, 0x11, 0x00, 0x16, 0xCB, \
                                   0x9F, 0x3A, 0x01)
// 5F7A1E33-9C2B-11DA-8F11-0016CB9F3A01
#define kIOFireWireIsochChannelInterfaceID                                                                             \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0x5F, 0x7A, 0x1E, 0x33, 0x9C, 0x2B, 0x11, 0xDA, 0x8F, 0x11, 0x00, 0x16, 0xCB, \
                                   0x9F, 0x3A, 0x01)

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
    IOReturn (*Read)(IOFireWireLibDeviceRef self, io_object_t device, const FWAddress* addr, void* buf, UInt32* size,
                     Boolean failOnReset, UInt32 generation);
    IOReturn (*Write)(IOFireWireLibDeviceRef self, io_object_t device, const FWAddress* addr, const void* buf,
                      UInt32* size, Boolean failOnReset, UInt32 generation);
    IOReturn (*BusReset)(IOFireWireLibDeviceRef self);
    IOReturn (*GetBusGeneration)(IOFireWireLibDeviceRef self, UInt32* generation);
    IOReturn (*GetGenerationAndNodeID)(IOFireWireLibDeviceRef self, UInt32* generation, UInt16* nodeID);
    // The card's local node ID, only for the current generation (else kIOFireWireBusReset).
    IOReturn (*GetLocalNodeIDWithGeneration)(IOFireWireLibDeviceRef self, UInt32 checkGeneration, UInt16* localNodeID);

    IOReturn (*AddCallbackDispatcherToRunLoop)(IOFireWireLibDeviceRef self, CFRunLoopRef runLoop);
    void (*RemoveCallbackDispatcherFromRunLoop)(IOFireWireLibDeviceRef self);
    IOReturn (*AddIsochCallbackDispatcherToRunLoop)(IOFireWireLibDeviceRef self, CFRunLoopRef runLoop);
    void (*RemoveIsochCallbackDispatcherFromRunLoop)(IOFireWireLibDeviceRef self);

    Boolean (*NotificationIsOn)(IOFireWireLibDeviceRef self);
    Boolean (*TurnOnNotification)(IOFireWireLibDeviceRef self);
    void (*TurnOffNotification)(IOFireWireLibDeviceRef self);
    IOFireWireBusResetHandler (*SetBusResetHandler)(IOFireWireLibDeviceRef self, IOFireWireBusResetHandler handler);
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

    // Isochronous objects on the card of the interface; null when they cannot be made.
    IOFireWireLibRemoteIsochPortRef (*CreateRemoteIsochPort)(IOFireWireLibDeviceRef self, Boolean inTalking,
                                                             REFIID iid);
    // Receiving only (inTalking false). Every receive command's buffer must lie in one of the
    // buffer ranges; the program is walked along pNextDCLCommand once here to check it.
    IOFireWireLibLocalIsochPortRef (*CreateLocalIsochPort)(
        IOFireWireLibDeviceRef self, Boolean inTalking, DCLCommand* inDCLProgram, UInt32 inStartEvent,
        UInt32 inStartState, UInt32 inStartMask, IOVirtualRange inDCLProgramRanges[], UInt32 inDCLProgramRangeCount,
        IOVirtualRange inBufferRanges[], UInt32 inBufferRangeCount, REFIID iid);
    IOFireWireLibDCLCommandPoolRef (*CreateDCLCommandPool)(IOFireWireLibDeviceRef self, IOByteCount size, REFIID iid);
    IOFireWireLibIsochChannelRef (*CreateIsochChannel)(IOFireWireLibDeviceRef self, Boolean doIrm, UInt32 packetSize,
                                                       IOFWSpeed prefSpeed, REFIID iid);
} IOFireWireDeviceInterface;

typedef struct IOFireWirePseudoAddressSpaceInterfaceStruct {
    IUNKNOWN_C_GUTS;
    UInt32 version;
    UInt32 revision;

    IOFireWirePseudoAddressSpaceWriteHandler (*SetWriteHandler)(IOFireWireLibPseudoAddressSpaceRef self,
                                                                IOFireWirePseudoAddressSpaceWriteHandler handler);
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

// ---- Isochronous reception: interfaces ----
#define IOFIREWIRELIBISOCHPORT_C_GUTS                                                                                  \
    IOReturn (*GetSupported)(IOFireWireLibIsochPortRef self, IOFWSpeed * maxSpeed, UInt64 * chanSupported);            \
    IOReturn (*AllocatePort)(IOFireWireLibIsochPortRef self, IOFWSpeed speed, UInt32 chan);                            \
    IOReturn (*ReleasePort)(IOFireWireLibIsochPortRef self);                                                           \
    IOReturn (*Start)(IOFireWireLibIsochPortRef self);                                                                 \
    IOReturn (*Stop)(IOFireWireLibIsochPortRef self);                                                                  \
    void (*SetRefCon)(IOFireWireLibIsochPortRef self, void* refCon);                                                   \
    void* (*GetRefCon)(IOFireWireLibIsochPortRef self)

typedef struct IOFireWireIsochPortInterfaceStruct {
    IUNKNOWN_C_GUTS;
    UInt32 version;
    UInt32 revision;
    IOFIREWIRELIBISOCHPORT_C_GUTS;
} IOFireWireIsochPortInterface;

// The camera's side of a channel: the channel asks its handlers (each set returns the old one).
// Without a get-supported handler a port offers every channel at 400 Mbit/s.
typedef struct IOFireWireRemoteIsochPortInterfaceStruct {
    IUNKNOWN_C_GUTS;
    UInt32 version;
    UInt32 revision;
    IOFIREWIRELIBISOCHPORT_C_GUTS;
    IOFireWireLibIsochPortGetSupportedCallback (*SetGetSupportedHandler)(
        IOFireWireLibRemoteIsochPortRef self, IOFireWireLibIsochPortGetSupportedCallback handler);
    IOFireWireLibIsochPortAllocateCallback (*SetAllocatePortHandler)(IOFireWireLibRemoteIsochPortRef self,
                                                                     IOFireWireLibIsochPortAllocateCallback handler);
    IOFireWireLibIsochPortCallback (*SetReleasePortHandler)(IOFireWireLibRemoteIsochPortRef self,
                                                            IOFireWireLibIsochPortCallback handler);
    IOFireWireLibIsochPortCallback (*SetStartHandler)(IOFireWireLibRemoteIsochPortRef self,
                                                      IOFireWireLibIsochPortCallback handler);
    IOFireWireLibIsochPortCallback (*SetStopHandler)(IOFireWireLibRemoteIsochPortRef self,
                                                     IOFireWireLibIsochPortCallback handler);
} IOFireWireRemoteIsochPortInterface;

// Runs its program while its channel runs. Interfaces of version 0, revision 3 or less have no
// finalize callback (SetFinalizeCallback answers kIOReturnUnsupported).
typedef struct IOFireWireLocalIsochPortInterfaceStruct {
    IUNKNOWN_C_GUTS;
    UInt32 version;
    UInt32 revision;
    IOFIREWIRELIBISOCHPORT_C_GUTS;
    IOReturn (*ModifyJumpDCL)(IOFireWireLibLocalIsochPortRef self, DCLJump* inJump, DCLLabel* inLabel);
    IOReturn (*SetFinalizeCallback)(IOFireWireLibLocalIsochPortRef self,
                                    IOFireWireLibIsochPortFinalizeCallback finalizeCallback);
} IOFireWireLocalIsochPortInterface;

// Commands are carved from the pool's memory and live until the pool is released. Each one is
// linked behind `inDCL` when that is not null.
typedef struct IOFireWireDCLCommandPoolInterfaceStruct {
    IUNKNOWN_C_GUTS;
    UInt32 version;
    UInt32 revision;
    DCLCommand* (*Allocate)(IOFireWireLibDCLCommandPoolRef self, IOByteCount inSize);
    DCLCommand* (*AllocateReceivePacketStartDCL)(IOFireWireLibDCLCommandPoolRef self, DCLCommand* inDCL, void* inBuffer,
                                                 IOByteCount inBufferSize);
    DCLCommand* (*AllocateCallProcDCL)(IOFireWireLibDCLCommandPoolRef self, DCLCommand* inDCL,
                                       DCLCallCommandProc* inProc, DCLCallProcDataType inProcData);
    DCLCommand* (*AllocateLabelDCL)(IOFireWireLibDCLCommandPoolRef self, DCLCommand* inDCL);
    DCLCommand* (*AllocateJumpDCL)(IOFireWireLibDCLCommandPoolRef self, DCLCommand* inDCL, DCLLabel* pInJumpDCLLabel);
    DCLCommand* (*AllocateUpdateDCLListDCL)(IOFireWireLibDCLCommandPoolRef self, DCLCommand* inDCL,
                                            DCLCommand** inDCLCommandList, UInt32 inNumCommands);
    void (*Free)(IOFireWireLibDCLCommandPoolRef self, DCLCommand* inDCL);
    IOByteCount (*GetSize)(IOFireWireLibDCLCommandPoolRef self);
    IOByteCount (*GetBytesRemaining)(IOFireWireLibDCLCommandPoolRef self);
} IOFireWireDCLCommandPoolInterface;

// AllocateChannel asks every port what it supports (bit 63 - n of the mask stands for channel
// n) and takes the lowest channel all offer that no other channel of the card holds; Start
// starts the listeners, then the talker; Stop stops the talker, then the listeners. A stopped
// local port still lands what it had received (and calls the procedures it passes), then calls
// its finalize callback; a stop of a port that was not running finalizes too.
typedef struct IOFireWireIsochChannelInterfaceStruct {
    IUNKNOWN_C_GUTS;
    UInt32 version;
    UInt32 revision;
    IOReturn (*SetTalker)(IOFireWireLibIsochChannelRef self, IOFireWireLibIsochPortRef talker);
    IOReturn (*AddListener)(IOFireWireLibIsochChannelRef self, IOFireWireLibIsochPortRef listener);
    IOReturn (*AllocateChannel)(IOFireWireLibIsochChannelRef self);
    IOReturn (*ReleaseChannel)(IOFireWireLibIsochChannelRef self);
    IOReturn (*Start)(IOFireWireLibIsochChannelRef self);
    IOReturn (*Stop)(IOFireWireLibIsochChannelRef self);
    void (*SetRefCon)(IOFireWireLibIsochChannelRef self, void* refCon);
    void* (*GetRefCon)(IOFireWireLibIsochChannelRef self);
    Boolean (*NotificationIsOn)(IOFireWireLibIsochChannelRef self);
    Boolean (*TurnOnNotification)(IOFireWireLibIsochChannelRef self);
    void (*TurnOffNotification)(IOFireWireLibIsochChannelRef self);
} IOFireWireIsochChannelInterface;

// ---- For tests ----
// Commands handed to handlers and not yet completed, over all address spaces.
IOKIT_EXPORT long IOKitStandInOutstandingCommands(void);
// Makes the next `count` calls of one kind fail (< 0: every call; 0: none again).
typedef enum {
    kIOKitStandInFailRemotePort,       // CreateRemoteIsochPort gives null
    kIOKitStandInFailLocalPort,        // CreateLocalIsochPort gives null
    kIOKitStandInFailCommandPool,      // CreateDCLCommandPool gives null
    kIOKitStandInFailChannel,          // CreateIsochChannel gives null
    kIOKitStandInFailFinalizeCallback, // SetFinalizeCallback: kIOReturnError
    kIOKitStandInFailAddListener,      // kIOReturnError
    kIOKitStandInFailSetTalker,        // kIOReturnError
    kIOKitStandInFailAllocateChannel,  // kIOReturnNoResources
    kIOKitStandInFailStartChannel,     // kIOReturnError
    kIOKitStandInFailStopChannel,      // kIOReturnError (the channel stops all the same)
    kIOKitStandInFailReleaseChannel,   // kIOReturnError (the channel is released all the same)
    kIOKitStandInFailVMAllocate,       // vm_allocate: KERN_NO_SPACE
    kIOKitStandInFailCount
} IOKitStandInIsochFault;
IOKIT_EXPORT void IOKitStandInFailIsoch(IOKitStandInIsochFault what, int count);
IOKIT_EXPORT void IOKitStandInClearIsochFaults(void);
// Version and revision that local ports made from now on report (default 1.0).
IOKIT_EXPORT void IOKitStandInSetLocalIsochPortVersion(UInt32 version, UInt32 revision);
// Isochronous packets that reached a running local port and landed in no receive buffer (its
// queue stayed full for a second, or its program had ended), over all ports.
IOKIT_EXPORT long IOKitStandInLostIsochPackets(void);

#ifdef __cplusplus
}
#endif
