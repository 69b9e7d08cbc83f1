#pragma once

// IOKit stand-in, service side: the registry of the simulated 1394 buses (simbus). Each card is
// an "IOFireWireController" whose children are its "IOFireWireLocalNode" and the
// "IOFireWireDevice" services of the nodes on its bus. Services answer "GUID" and
// "FireWire Node ID" (numbers); a controller answers "FireWire Generation ID" (a hexadecimal
// string). Properties are read from the bus when asked, so they follow resets and renumbering.
// Handles are counted objects: every handle returned must be released with IOObjectRelease.

#include "platform/corefoundation/CoreFoundation.h"

#if defined(IOKIT_BUILD)
#define IOKIT_EXPORT __attribute__((visibility("default")))
#else
#define IOKIT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef SInt32 IOReturn;
typedef UInt32 mach_port_t;
typedef UInt32 io_object_t;
typedef io_object_t io_service_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_registry_entry_t;
typedef char io_name_t[128];
typedef UInt32 IOOptionBits;
typedef UInt32 natural_t;
typedef natural_t kern_return_t;

#define MACH_PORT_NULL ((mach_port_t)0)
#define IO_OBJECT_NULL ((io_object_t)0)
#define kIOMasterPortDefault ((mach_port_t)0)
#define KERN_SUCCESS 0

// Results. The first three are the platform's; the rest are this stand-in's choice.
#define kIOReturnSuccess ((IOReturn)0)
#define kIOReturnError ((IOReturn)0xE00002C0)
#define kIOReturnBadArgument ((IOReturn)0xE00002C2)
#define kIOReturnNoMemory ((IOReturn)0xE00002BD)
#define kIOReturnNoDevice ((IOReturn)0xE00002D1)
#define kIOReturnNotOpen ((IOReturn)0xE00002CD)
#define kIOReturnUnsupported ((IOReturn)0xE00002C7)
#define kIOReturnNotFound ((IOReturn)0xE00002F0)
#define kIOReturnIOError ((IOReturn)0xE00002CA)
#define kIOReturnTimeout ((IOReturn)0xE00002D6)
#define kIOReturnNotResponding ((IOReturn)0xE00002ED)
#define kIOFireWireBusReset ((IOReturn)0xE0008010)
#define kIOReturnNoResources ((IOReturn)0xE00002BE)
#define kIOReturnBusy ((IOReturn)0xE00002D5)
#define kIOReturnNotReady ((IOReturn)0xE00002D8)

// Interest messages.
#define kIOMessageServiceIsTerminated ((UInt32)0xE0000010)
#define kIOMessageServiceIsSuspended ((UInt32)0xE0000020)
#define kIOMessageServiceIsResumed ((UInt32)0xE0000030)
#define kIOMessageServiceIsRequestingClose ((UInt32)0xE0000100)
#define kIOFWMessageTopologyChanged ((UInt32)0xE00087D2)

#define kIOServicePlane "IOService"
#define kIOFireWirePlane "IOFireWire"
#define kIORegistryIterateRecursively 0x00000001
#define kIORegistryIterateParents 0x00000002

// ---- Objects and iterators ----
IOKIT_EXPORT kern_return_t IOObjectRelease(io_object_t object);
IOKIT_EXPORT kern_return_t IOObjectRetain(io_object_t object);
IOKIT_EXPORT Boolean IOObjectConformsTo(io_object_t object, const char* className);
IOKIT_EXPORT kern_return_t IOObjectGetClass(io_object_t object, io_name_t className);
IOKIT_EXPORT Boolean IOObjectIsEqualTo(io_object_t a, io_object_t b);
// The next object with a reference for the caller, or 0 at the end.
IOKIT_EXPORT io_object_t IOIteratorNext(io_iterator_t iterator);
IOKIT_EXPORT void IOIteratorReset(io_iterator_t iterator);
IOKIT_EXPORT Boolean IOIteratorIsValid(io_iterator_t iterator);

// ---- Matching ----
// A matching dictionary {"IOProviderClass": className}.
IOKIT_EXPORT CFMutableDictionaryRef IOServiceMatching(const char* name);
// Consumes one reference of `matching`. The iterator holds the services present now, cards in
// order, each card's local node before its devices.
IOKIT_EXPORT kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching,
                                                        io_iterator_t* existing);

// ---- Registry ----
IOKIT_EXPORT CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key,
                                                       CFAllocatorRef allocator, IOOptionBits options);
IOKIT_EXPORT CFTypeRef IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const char* plane, CFStringRef key,
                                                       CFAllocatorRef allocator, IOOptionBits options);
IOKIT_EXPORT kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry, const char* plane,
                                                         io_registry_entry_t* parent);
IOKIT_EXPORT kern_return_t IORegistryEntryGetChildIterator(io_registry_entry_t entry, const char* plane,
                                                           io_iterator_t* iterator);

// ---- Notifications ----
// A port collects matching and interest notifications and hands them to their callbacks on the
// run loop to which its source was added, in the order they happened on the bus.
typedef struct IONotificationPort* IONotificationPortRef;
typedef void (*IOServiceMatchingCallback)(void* refcon, io_iterator_t iterator);
typedef void (*IOServiceInterestCallback)(void* refcon, io_service_t service, natural_t messageType,
                                          void* messageArgument);

#define kIOPublishNotification "IOServicePublish"
#define kIOFirstPublishNotification "IOServiceFirstPublish"
#define kIOMatchedNotification "IOServiceMatched"
#define kIOFirstMatchNotification "IOServiceFirstMatch"
#define kIOTerminatedNotification "IOServiceTerminate"
#define kIOGeneralInterest "IOGeneralInterest"

IOKIT_EXPORT IONotificationPortRef IONotificationPortCreate(mach_port_t masterPort);
// Ends every notification of the port (their handles stay valid until released) and takes its
// source off the run loop it was added to.
IOKIT_EXPORT void IONotificationPortDestroy(IONotificationPortRef notify);
// The port's source (owned by the port; no reference for the caller).
IOKIT_EXPORT CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify);
// Consumes one reference of `matching`. The iterator first holds the services present now;
// services that appear (publish types) or go (terminate type) later are added to it, and the
// callback is called once the caller has taken every earlier one (the notification is armed by
// draining the iterator). Releasing the iterator ends the notification.
IOKIT_EXPORT kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort,
                                                            const char* notificationType, CFDictionaryRef matching,
                                                            IOServiceMatchingCallback callback, void* refCon,
                                                            io_iterator_t* notification);
// General interest: terminated when the node leaves the bus; suspended, then topology changed
// and resumed, around every reset of the service's bus. Releasing the handle ends it; a
// terminated service sends nothing more.
IOKIT_EXPORT kern_return_t IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                                            const char* interestType,
                                                            IOServiceInterestCallback callback, void* refCon,
                                                            io_object_t* notification);

// ---- COM plumbing of plug-in interfaces ----
typedef CFUUIDBytes REFIID;
typedef void* LPVOID;
typedef SInt32 HRESULT;
typedef UInt32 ULONG;
#define S_OK ((HRESULT)0)
#define E_NOINTERFACE ((HRESULT)0x80000004)
#define E_INVALIDARG ((HRESULT)0x80000003)

#define IUNKNOWN_C_GUTS                                                                                                \
    void* _reserved;                                                                                                   \
    HRESULT (*QueryInterface)(void* thisPointer, REFIID iid, LPVOID* ppv);                                             \
    ULONG (*AddRef)(void* thisPointer);                                                                                \
    ULONG (*Release)(void* thisPointer)

typedef struct IOCFPlugInInterfaceStruct {
    IUNKNOWN_C_GUTS;
    UInt32 version;
    UInt32 revision;
} IOCFPlugInInterface;

// C244E858-109C-11D4-91D4-0050E4C6426F
#define kIOCFPlugInInterfaceID                                                                                         \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0xC2, 0x44, 0xE8, 0x58, 0x10, 0x9C, 0x11, 0xD4, 0x91, 0xD4, 0x00, 0x50, 0xE4, \
                                   0xC6, 0x42, 0x6F)

// A plug-in for a FireWire service (plug-in type kIOFireWireLibTypeID, interface
// kIOCFPlugInInterfaceID); its QueryInterface hands out device interfaces.
IOKIT_EXPORT kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, CFUUIDRef pluginType,
                                                             CFUUIDRef interfaceType,
                                                             IOCFPlugInInterface*** theInterface, SInt32* theScore);
IOKIT_EXPORT kern_return_t IODestroyPlugInInterface(IOCFPlugInInterface** interface);

// ---- For tests ----
// Handles and plug-in objects alive (services, iterators, plug-ins, device interfaces, address
// spaces); tests check that it returns to where it started.
IOKIT_EXPORT long IOKitStandInLiveObjectCount(void);
// Makes a property of the nodes with `guid` (or, with guid 0, of every card's controller)
// missing, or brings it back.
IOKIT_EXPORT void IOKitStandInHideProperty(UInt64 guid, const char* key, Boolean hidden);
// Makes "FireWire Node ID" of the nodes with `guid` read 0xFFFF (known to the registry, not yet
// placed on the bus), or gives the real one back.
IOKIT_EXPORT void IOKitStandInSetNodeIdUnknown(UInt64 guid, Boolean unknown);
// Sends an interest message to every live interest notification of the services with `guid`
// (a card's local node or a node on a bus); returns how many were reached.
IOKIT_EXPORT int IOKitStandInSendInterestMessage(UInt64 guid, UInt32 messageType);

#ifdef __cplusplus
}
#endif
