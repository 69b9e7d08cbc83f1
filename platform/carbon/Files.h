#pragma once

// File, Folder and Alias Manager stand-in over POSIX files.
//
// An FSRef names an entry of one process-wide item table {path, device, inode}. Copies of an
// FSRef made before a rename through this stand-in find the renamed item (the table entry,
// and those of everything inside a renamed folder, follow it); an item changed behind the
// stand-in's back is reported missing (fnfErr) rather than silently taken for another one.
// Names are single path components: empty, ".", "..", or any name holding "/" or NUL is
// refused with bdNamErr, so items are only ever created and renamed inside their folder.
// Finder type and creator live in a user extended attribute, or in memory where the file
// system has none. Every call may be made from any thread.

#include "platform/carbon/MacTypes.h"
#include "platform/corefoundation/CoreFoundation.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef SInt16 FSVolumeRefNum;
typedef SInt16 FSIORefNum;
typedef UInt32 FSCatalogInfoBitmap;

typedef struct FSRef {
    UInt8 hidden[80];
} FSRef;

#pragma pack(push, 2)
typedef struct FSSpec {
    FSVolumeRefNum vRefNum;
    SInt32 parID;
    Str63 name;
} FSSpec;

typedef struct UTCDateTime {
    UInt16 highSeconds;
    UInt32 lowSeconds;
    UInt16 fraction;
} UTCDateTime;
#pragma pack(pop)

typedef struct HFSUniStr255 {
    UInt16 length;
    UniChar unicode[255];
} HFSUniStr255;

typedef struct FileInfo {
    OSType fileType;
    OSType fileCreator;
    UInt16 finderFlags;
    Point location;
    UInt16 reservedField;
} FileInfo;

typedef struct FSCatalogInfo {
    UInt16 nodeFlags;
    FSVolumeRefNum volume;
    UInt32 parentDirID;
    UInt32 nodeID;
    UTCDateTime createDate;
    UTCDateTime contentModDate;
    UInt8 finderInfo[16];
    UInt64 dataLogicalSize;
    UInt64 dataPhysicalSize;
    UInt32 valence;
} FSCatalogInfo;

enum {
    kFSCatInfoNone = 0,
    kFSCatInfoTextEncoding = 0x00000001,
    kFSCatInfoNodeFlags = 0x00000002,
    kFSCatInfoVolume = 0x00000004,
    kFSCatInfoParentDirID = 0x00000008,
    kFSCatInfoNodeID = 0x00000010,
    kFSCatInfoCreateDate = 0x00000020,
    kFSCatInfoContentMod = 0x00000040,
    kFSCatInfoFinderInfo = 0x00000800,
    kFSCatInfoDataSizes = 0x00004000,
    kFSCatInfoValence = 0x00020000
};
enum { kFSNodeIsDirectoryMask = 0x0010 };
// Finder flags (FileInfo.finderFlags): an item whose name starts with "." reads as invisible too.
enum { kIsInvisible = 0x4000 };
enum { fsCurPerm = 0, fsRdPerm = 1, fsWrPerm = 2, fsRdWrPerm = 3 };
enum { fsAtMark = 0, fsFromStart = 1, fsFromLEOF = 2, fsFromMark = 3 };
enum { kTextEncodingUnknown = 0xFFFF };

// ---- Items ----
CARBON_EXPORT OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);
// Writes the item's POSIX path (UTF-8, NUL-terminated); a path that does not fit: paramErr.
CARBON_EXPORT OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize);
CARBON_EXPORT OSErr FSCompareFSRefs(const FSRef* a, const FSRef* b);
CARBON_EXPORT OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                                       TextEncoding textEncodingHint, FSRef* newRef);
// An existing item of that name: dupFNErr (and nothing changes).
CARBON_EXPORT OSErr FSCreateFileUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                                        FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo,
                                        FSRef* newRef, FSSpec* newSpec);
CARBON_EXPORT OSErr FSCreateDirectoryUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                                             FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo,
                                             FSRef* newRef, FSSpec* newSpec, UInt32* newDirID);
// A folder that is not empty: fBsyErr.
CARBON_EXPORT OSErr FSDeleteObject(const FSRef* ref);
// Renames inside the item's folder; an existing item of the new name: dupFNErr.
CARBON_EXPORT OSErr FSRenameUnicode(const FSRef* ref, UniCharCount nameLength, const UniChar* name,
                                    TextEncoding textEncodingHint, FSRef* newRef);
CARBON_EXPORT OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                                     HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef);
// The creation date is the one set through FSSetCatalogInfo (kept beside type and creator), else the
// file system's birth time, else the content modification time.
// Sets the Finder info (type, creator, flags), the creation date and the content modification date.
CARBON_EXPORT OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo);
CARBON_EXPORT OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef);

// ---- Folder iteration (flat: the folder's own items, in name order as listed at the open) ----
typedef struct OpaqueFSIterator* FSIterator;
enum { kFSIterateFlat = 0, kFSIterateSubtree = 1 };
// errFSBadIteratorFlags for any flags but kFSIterateFlat; errFSNotAFolder for a file.
CARBON_EXPORT OSErr FSOpenIterator(const FSRef* container, UInt32 iteratorFlags, FSIterator* iterator);
CARBON_EXPORT OSErr FSCloseIterator(FSIterator iterator);
// Up to maximumObjects items (their refs, names and catalogue info, each array may be NULL); items gone
// since the open are passed over. errFSNoMoreItems, with the last items counted, once the folder is
// done; containerChanged and specs are not reported (*containerChanged false).
CARBON_EXPORT OSErr FSGetCatalogInfoBulk(FSIterator iterator, ItemCount maximumObjects, ItemCount* actualObjects,
                                         Boolean* containerChanged, FSCatalogInfoBitmap whichInfo,
                                         FSCatalogInfo* catalogInfos, FSRef* refs, FSSpec* specs,
                                         HFSUniStr255* names);

// ---- Forks (the data fork only; fork names other than the data fork's: errFSBadForkRef) ----
CARBON_EXPORT OSErr FSGetDataForkName(HFSUniStr255* dataForkName);
// Write permission opens without truncating: bytes beyond those written stay.
CARBON_EXPORT OSErr FSOpenFork(const FSRef* ref, UniCharCount forkNameLength, const UniChar* forkName,
                               SInt8 permissions, FSIORefNum* forkRefNum);
CARBON_EXPORT OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset,
                               ByteCount requestCount, void* buffer, ByteCount* actualCount);
CARBON_EXPORT OSErr FSWriteFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset,
                                ByteCount requestCount, const void* buffer, ByteCount* actualCount);
CARBON_EXPORT OSErr FSSetForkPosition(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset);
CARBON_EXPORT OSErr FSGetForkPosition(FSIORefNum forkRefNum, SInt64* position);
CARBON_EXPORT OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64* forkSize);
CARBON_EXPORT OSErr FSSetForkSize(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset);
CARBON_EXPORT OSErr FSFlushFork(FSIORefNum forkRefNum);
CARBON_EXPORT OSErr FSCloseFork(FSIORefNum forkRefNum);

// ---- Folders ----
enum {
    kOnSystemDisk = -32768,
    kOnAppropriateDisk = -32767,
    kSystemDomain = -32766,
    kLocalDomain = -32765,
    kNetworkDomain = -32764,
    kUserDomain = -32763
};
enum { kPreferencesFolderType = 0x70726566 /* 'pref' */, kDesktopFolderType = 0x6465736b /* 'desk' */ };
enum { kCreateFolder = 1, kDontCreateFolder = 0 };
// Preferences: $XDG_CONFIG_HOME (when absolute) or ~/.config, created when asked. Desktop: the
// XDG desktop folder (user-dirs.dirs, else ~/Desktop), never created. Missing: fnfErr.
CARBON_EXPORT OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef);

// ---- Aliases (path, device and inode of the target) ----
typedef struct AliasRecord* AliasPtr;
typedef AliasPtr* AliasHandle;
CARBON_EXPORT OSErr FSNewAlias(const FSRef* fromFile, const FSRef* target, AliasHandle* inAlias);
// Finds the target by its path, or by device and inode after a rename through the stand-in
// (wasChanged set); a vanished target: fnfErr.
CARBON_EXPORT OSErr FSResolveAlias(const FSRef* fromFile, AliasHandle alias, FSRef* target, Boolean* wasChanged);

// ---- User ----
// The passwd full name (up to its first comma), else the login name; useShortName: the login name.
CARBON_EXPORT CFStringRef CSCopyUserName(Boolean useShortName);

// ---- CFURL and FSRef ----
// A file URL of the item's present path (a folder's ends in "/"); NULL for a ref that finds nothing.
CARBON_EXPORT CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef* fsRef);
// The ref of the existing item the file URL names; false when there is none.
CARBON_EXPORT Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef);

// ---- Test controls ----
// Off: Finder info is kept in memory only, as on a file system without extended attributes.
CARBON_EXPORT void CarbonStandInUseExtendedAttributes(Boolean use);
CARBON_EXPORT long CarbonStandInOpenForkCount(void);
// Finder info writes (type, creator, flags) so far, by any path.
CARBON_EXPORT long CarbonStandInFinderInfoWriteCount(void);
// The path an FSSpec names (its folder must exist, the item need not): dirNFErr, bdNamErr, paramErr.
CARBON_EXPORT OSErr CarbonStandInFSSpecMakePath(const FSSpec* spec, UInt8* path, UInt32 maxPathSize);
// The counts FSGetCatalogInfoBulk answered since the last call (oldest first, at most capacity of them
// copied); the number of answers. Clears the record.
CARBON_EXPORT long CarbonStandInTakeBulkCounts(ItemCount* counts, long capacity);

#ifdef __cplusplus
}
#endif
