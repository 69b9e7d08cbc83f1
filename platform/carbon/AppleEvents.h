#pragma once

// Apple Event Manager stand-in: in-process descriptors (plain data, lists, records, object
// specifiers, Apple events with attributes and parameters), the coercions the application
// uses, AEBuildAppleEvent for the forms "kw:[type(@@), ...]", "kw:(@)" and "kw:@", and AESend
// over a pluggable transport (AppleEventTransport.h): by default the Linux backend, which
// carries out the Finder's events on files and opens or quits launched programs. No wire
// format exists; a descriptor owns its data until AEDisposeDesc.

#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/Files.h"
#include "platform/carbon/MacMemory.h"
#include "platform/carbon/MacTypes.h"
#include "platform/carbon/Processes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef FourCharCode DescType;
typedef FourCharCode AEKeyword;
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
typedef SInt32 AESendMode;
typedef SInt16 AESendPriority;
typedef SInt16 AEReturnID;
typedef SInt32 AETransactionID;

typedef struct OpaqueAEDataStorageType* AEDataStorage;
typedef struct AEDesc {
    DescType descriptorType;
    AEDataStorage dataHandle;
} AEDesc;
typedef AEDesc AEDescList;
typedef AEDesc AERecord;
typedef AEDesc AEAddressDesc;
typedef AEDesc AppleEvent;

// Status codes.
enum {
    errAEDescNotFound = -1701,
    errAECorruptData = -1702,
    errAEWrongDataType = -1703,
    errAENotAEDesc = -1704,
    errAEBadListItem = -1705,
    errAENotAppleEvent = -1707,
    errAEEventNotHandled = -1708,
    errAEReplyNotValid = -1709,
    errAEUnknownSendMode = -1710,
    errAEWaitCanceled = -1711,
    errAETimeout = -1712,
    errAEParamMissed = -1715,
    errAEUnknownAddressType = -1716,
    errAEIllegalIndex = -1719,
    errAENoSuchObject = -1728,
    errAEBuildSyntaxError = -1740
};

// Descriptor types (the scalar ones are in CarbonEvents.h).
enum {
    typeNull = 0x6E756C6C,                // 'null'
    typeAEList = 0x6C697374,              // 'list'
    typeAERecord = 0x7265636F,            // 'reco'
    typeAppleEvent = 0x61657674,          // 'aevt'
    typeObjectSpecifier = 0x6F626A20,     // 'obj '
    typeAlias = 0x616C6973,               // 'alis'
    typeFSS = 0x66737320,                 // 'fss '
    typeApplSignature = 0x7369676E,       // 'sign'
    typeProcessSerialNumber = 0x70736E20, // 'psn '
    typeKernelProcessID = 0x6B706964,     // 'kpid'
    typeEnumerated = 0x656E756D           // 'enum'
};

// Keywords.
enum {
    keyDirectObject = 0x2D2D2D2D,    // '----'
    keyErrorNumber = 0x6572726E,     // 'errn'
    keyErrorString = 0x65727273,     // 'errs'
    keyAEInsertHere = 0x696E7368,    // 'insh'
    keyAERequestedType = 0x72747970, // 'rtyp'
    keyAEDesiredClass = 0x77616E74,  // 'want'
    keyAEContainer = 0x66726F6D,     // 'from'
    keyAEKeyForm = 0x666F726D,       // 'form'
    keyAEKeyData = 0x73656C64,       // 'seld'
    // Attributes of an Apple event.
    keyEventClassAttr = 0x6576636C,   // 'evcl'
    keyEventIDAttr = 0x65766964,      // 'evid'
    keyAddressAttr = 0x61646472,      // 'addr'
    keyReturnIDAttr = 0x72746964,     // 'rtid'
    keyTransactionIDAttr = 0x7472616E // 'tran'
};

// Event classes and ids, object classes and key forms.
enum {
    kCoreEventClass = 0x61657674,       // 'aevt'
    kAEOpenDocuments = 0x6F646F63,      // 'odoc'
    kAEQuitApplication = 0x71756974,    // 'quit'
    kAEAnswer = 0x616E7372,             // 'ansr'
    kAEMiscStandards = 0x6D697363,      // 'misc'
    kAEMakeObjectsVisible = 0x6D766973, // 'mvis'
    kAECoreSuite = 0x636F7265,          // 'core'
    kAEMove = 0x6D6F7665,               // 'move'
    kAEClone = 0x636C6F6E,              // 'clon'
    kAEGetData = 0x67657464,            // 'getd'
    cProperty = 0x70726F70,             // 'prop'
    cFile = 0x66696C65,                 // 'file'
    formPropertyID = 0x70726F70,        // 'prop'
    formAlias = 0x616C6973              // 'alis': key data an alias (the backend's answers)
};

enum { kAutoGenerateReturnID = -1, kAnyTransactionID = 0 };

// Send modes: one reply mode, one interaction level, and flags.
enum {
    kAENoReply = 0x00000001,
    kAEQueueReply = 0x00000002,
    kAEWaitReply = 0x00000003,
    kAEDontReconnect = 0x00000080,
    kAEWantReceipt = 0x00000200,
    kAENeverInteract = 0x00000010,
    kAECanInteract = 0x00000020,
    kAEAlwaysInteract = 0x00000030,
    kAECanSwitchLayer = 0x00000040,
    kAEDontRecord = 0x00001000,
    kAEDontExecute = 0x00002000,
    kAEProcessNonReplyEvents = 0x00008000
};
enum { kAENormalPriority = 0, kAEHighPriority = 1 };
// kAEDefaultTimeout waits kAEDefaultTimeoutTicks (about a minute).
enum { kAEDefaultTimeout = -1, kNoTimeOut = -2, kAEDefaultTimeoutTicks = 3600 };

typedef Boolean (*AEIdleProcPtr)(EventRecord* theEvent, SInt32* sleepTime, RgnHandle* mouseRgn);
typedef AEIdleProcPtr AEIdleUPP;
typedef Boolean (*AEFilterProcPtr)(EventRecord* theEvent, SInt32 returnID, AETransactionID transactionID,
                                   const AEAddressDesc* sender);
typedef AEFilterProcPtr AEFilterUPP;
CARBON_EXPORT AEIdleUPP NewAEIdleUPP(AEIdleProcPtr proc);
CARBON_EXPORT void DisposeAEIdleUPP(AEIdleUPP upp);

// ---- Descriptors ----
// Lists, records, object specifiers and events are made by their own calls: AECreateDesc of one
// of those types with data answers errAEWrongDataType (without data: an empty one).
CARBON_EXPORT OSErr AECreateDesc(DescType typeCode, const void* dataPtr, Size dataSize, AEDesc* result);
CARBON_EXPORT void AEInitializeDesc(AEDesc* desc);
// Frees the descriptor and everything it holds; it becomes the null descriptor.
CARBON_EXPORT OSErr AEDisposeDesc(AEDesc* desc);
CARBON_EXPORT OSErr AEDuplicateDesc(const AEDesc* source, AEDesc* result);
// The bytes of a plain descriptor (0 for the others).
CARBON_EXPORT Size AEGetDescDataSize(const AEDesc* desc);
CARBON_EXPORT OSErr AEGetDescData(const AEDesc* desc, void* dataPtr, Size maximumSize);
// Coercions: between the integer and floating types (errAECoercionFail when out of range or not
// whole), among 'type', 'enum' and 'sign', among 'alis', 'fss ' and 'fsrf' (through the item:
// a vanished one gives its File Manager status, an FSSpec naming no single item bdNamErr),
// between 'reco' and 'obj ', and any descriptor to a one-item list. typeWildCard: a copy.
CARBON_EXPORT OSErr AECoerceDesc(const AEDesc* desc, DescType toType, AEDesc* result);

// ---- Lists and records ----
CARBON_EXPORT OSErr AECreateList(const void* factoringPtr, Size factoredSize, Boolean isRecord, AEDescList* resultList);
CARBON_EXPORT OSErr AECountItems(const AEDescList* list, long* count);
// index 0 or count + 1 appends; 1..count replaces (a copy of desc is stored).
CARBON_EXPORT OSErr AEPutDesc(AEDescList* list, long index, const AEDesc* desc);
CARBON_EXPORT OSErr AEPutPtr(AEDescList* list, long index, DescType typeCode, const void* dataPtr, Size dataSize);
// 1-based; errAEIllegalIndex outside. keyword (may be NULL) gets the item's key (0 in a list).
CARBON_EXPORT OSErr AEGetNthDesc(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword,
                                 AEDesc* result);
CARBON_EXPORT OSErr AEGetNthPtr(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword,
                                DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize);
CARBON_EXPORT OSErr AEDeleteItem(AEDescList* list, long index);
CARBON_EXPORT OSErr AEPutKeyDesc(AERecord* record, AEKeyword keyword, const AEDesc* desc);
CARBON_EXPORT OSErr AEPutKeyPtr(AERecord* record, AEKeyword keyword, DescType typeCode, const void* dataPtr,
                                Size dataSize);
// errAEDescNotFound for a missing key.
CARBON_EXPORT OSErr AEGetKeyDesc(const AERecord* record, AEKeyword keyword, DescType desiredType, AEDesc* result);
CARBON_EXPORT OSErr AEGetKeyPtr(const AERecord* record, AEKeyword keyword, DescType desiredType, DescType* typeCode,
                                void* dataPtr, Size maximumSize, Size* actualSize);

// ---- Apple events ----
CARBON_EXPORT OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID,
                                       const AEAddressDesc* target, AEReturnID returnID, AETransactionID transactionID,
                                       AppleEvent* result);
CARBON_EXPORT OSErr AEPutParamDesc(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, const AEDesc* theAEDesc);
CARBON_EXPORT OSErr AEPutParamPtr(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType typeCode,
                                  const void* dataPtr, Size dataSize);
CARBON_EXPORT OSErr AEGetParamDesc(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                                   AEDesc* result);
// Copies at most maximumSize bytes of the coerced value; actualSize gets its whole size.
CARBON_EXPORT OSErr AEGetParamPtr(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                                  DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize);
CARBON_EXPORT OSErr AEGetAttributeDesc(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                                       AEDesc* result);
CARBON_EXPORT OSErr AEGetAttributePtr(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                                      DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize);

typedef struct AEBuildError {
    UInt32 fError;    // one of the aeBuildSyntax codes
    UInt32 fErrorPos; // offset into the format
} AEBuildError;
enum {
    aeBuildSyntaxNoErr = 0,
    aeBuildSyntaxBadToken = 1,
    aeBuildSyntaxBadEOF = 2,
    aeBuildSyntaxNoEOF = 3,
    aeBuildSyntaxMissingQuote = 5,
    aeBuildSyntaxBadDesc = 11,
    aeBuildSyntaxNoCloseParen = 13,
    aeBuildSyntaxNoCloseBracket = 14,
    aeBuildSyntaxNoKey = 16,
    aeBuildSyntaxNoColon = 17,
    aeBuildSyntaxUncoercedDoubleAt = 19
};
// Builds the event with the parameters of format: "key:value, ..." where a key is 'abcd' or up
// to four letters, and a value is "[value, ...]" (a list), "type(@@)" (the next argument, a
// Handle, as a descriptor of that type), "(@)" or "@" (the next argument, a const AEDesc*, copied).
// Anything else: errAEBuildSyntaxError with the error's code and offset, and a null result.
CARBON_EXPORT OSStatus AEBuildAppleEvent(AEEventClass theClass, AEEventID theID, DescType addressType,
                                         const void* addressData, Size addressLength, SInt16 returnID,
                                         SInt32 transactionID, AppleEvent* result, AEBuildError* error,
                                         const char* paramsFmt, ...);

// A record of class desiredClass (want), container (from; NULL: the null descriptor), key form
// (form, an 'enum') and key data (seld), as an 'obj ' descriptor. disposeInputs: the container
// and key data are disposed, also on failure.
CARBON_EXPORT OSErr CreateObjSpecifier(DescType desiredClass, AEDesc* theContainer, DescType keyForm, AEDesc* keyData,
                                       Boolean disposeInputs, AEDesc* objSpecifier);

// Sends the event through the transport. Reply modes: kAENoReply (*reply the null descriptor) and
// kAEWaitReply (*reply the answer event, its parameters as the receiver set them, 'errn' among
// them when it failed); kAEQueueReply and no mode: errAEUnknownSendMode. A delivery failure
// (procNotFound for a process not in the table) is returned. While waiting, the idle procedure
// is called with each event posted by CarbonStandInPostIdleEvent (else a null event) and the
// time handed to the system for the sleep it asks (WaitNextEvent with osMask); its true ends
// the wait with errAEWaitCanceled. timeOutInTicks (kAEDefaultTimeout, kNoTimeOut or ticks) runs
// on the process clock: errAETimeout. The event and the reply's ownership stay with the caller.
CARBON_EXPORT OSErr AESend(const AppleEvent* theAppleEvent, AppleEvent* reply, AESendMode sendMode,
                           AESendPriority sendPriority, SInt32 timeOutInTicks, AEIdleUPP idleProc,
                           AEFilterUPP filterProc);

// ---- Tests and front ends ----
// An event (a key-down, say) for the idle procedure of the next waiting send; any thread.
CARBON_EXPORT void CarbonStandInPostIdleEvent(const EventRecord* event);
CARBON_EXPORT void CarbonStandInFlushIdleEvents(void);
// Whether a send is waiting for its reply now (a front end then posts its key-downs above).
CARBON_EXPORT Boolean CarbonStandInAESendIsWaiting(void);
// Live descriptor storages (tests check it returns to its start).
CARBON_EXPORT long CarbonStandInLiveAEDescCount(void);

#ifdef __cplusplus
}
#endif
