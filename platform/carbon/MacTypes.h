/*
 * Supplies the shared vocabulary of the toolbox headers: fixed-width integers, text and handle
 * types, integer rectangles and points, and the numbers that calls return. It holds declarations
 * only, with no state and no calls to order. Functions hand back an OSErr or OSStatus, and callers
 * compare it with the codes in the enum, where zero means success.
 */
#pragma once

// Basic types and status codes of the Mac toolbox stand-in. The integer types repeat the
// CoreFoundation stand-in's typedefs exactly, so both headers can be included in any order.

#include <stddef.h>
#include <stdint.h>

#if defined(CARBON_BUILD)
#define CARBON_EXPORT __attribute__((visibility("default")))
#else
#define CARBON_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;

typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;
typedef UInt16 UniChar;
typedef unsigned long UniCharCount;
typedef unsigned long ByteCount;
typedef unsigned long ItemCount;
typedef long Size;
typedef char* Ptr;
// A handle points to a master pointer, which in turn points to the data. The data can therefore
// move while the handle stays the same, so a pointer read from *h may go stale when the block
// grows.
typedef Ptr* Handle;
typedef UInt32 TextEncoding;
typedef SInt16 ResID;
// The low 16 bits are the fraction: 1.5 is stored as 0x18000, or 98304.
typedef SInt32 Fixed; // 16.16
// A Pascal string: byte 0 holds the length, which leaves room for 255 characters.
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str31[32];
typedef const unsigned char* ConstStr255Param;
typedef unsigned char* StringPtr;

// The vertical coordinate comes first, so a braced initialiser is written {y, x}.
typedef struct Point {
    SInt16 v;
    SInt16 h;
} Point;

typedef struct Rect {
    SInt16 top;
    SInt16 left;
    SInt16 bottom;
    SInt16 right;
} Rect;

// Status codes (the toolbox's own numbers, which callers compare against).
enum {
    // The codes listed here all fit in 16 bits, the lowest being -29296, so an OSErr carries them
    // as well as an OSStatus does.
    noErr = 0,
    dskFulErr = -34,
    nsvErr = -35,
    ioErr = -36,
    bdNamErr = -37,
    fnOpnErr = -38,
    eofErr = -39,
    posErr = -40,
    tmfoErr = -42,
    fnfErr = -43,
    wPrErr = -44,
    fBsyErr = -47,
    dupFNErr = -48,
    opWrErr = -49,
    paramErr = -50,
    rfNumErr = -51,
    permErr = -54,
    wrPermErr = -61,
    memFullErr = -108,
    nilHandleErr = -109,
    memWZErr = -111,
    memLockedErr = -117,
    dirNFErr = -120,
    userCanceledErr = -128,
    resNotFound = -192,
    notAFileErr = -1302,
    errFSBadFSRef = -1401,
    errFSBadForkRef = -1402,
    errFSNotAFolder = -1407,
    errFSNoMoreItems = -1417,
    errFSBadItemCount = -1418,
    errFSBadIteratorFlags = -1419,
    errFSRefsDifferent = -1420,
    errAECoercionFail = -1700,
    afpAccessDenied = -5000,
    eventAlreadyPostedErr = -9860,
    eventParameterNotFoundErr = -9870,
    eventNotHandledErr = -9874,
    eventLoopTimedOutErr = -9875,
    eventLoopQuitErr = -9876,
    eventNotInQueueErr = -9877,
    kMPTimeoutErr = -29296,
    kMPDeletedErr = -29295,
    kMPInsufficientResourcesErr = -29294,
    kMPInvalidIDErr = -29292
};

#ifdef __cplusplus
}
#endif
