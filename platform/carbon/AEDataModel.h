#pragma once

// Apple event descriptor lists, as far as the choosers' replies need them: a list of typed items
// (the Navigation Services reply's selection holds FSRefs). The list's storage is a Handle of
// [type, size, bytes] records in the machine's order; storage that is not whole records answers
// errAECorruptData from every call and is left as it is.

#include "platform/carbon/MacMemory.h"
#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef OSType DescType;
typedef OSType AEKeyword;
typedef Handle AEDataStorage;
typedef struct AEDesc {
    DescType descriptorType;
    AEDataStorage dataHandle;
} AEDesc;
typedef AEDesc AEDescList;
typedef AEDescList AERecord;
typedef AERecord AppleEvent;

enum { typeNull = 0x6e756c6c, typeAEList = 0x6c697374 }; // 'null' 'list'
enum { errAEDescNotFound = -1701, errAECorruptData = -1702, errAEWrongDataType = -1703, errAEIllegalIndex = -1719 };

CARBON_EXPORT void AEInitializeDesc(AEDesc* desc);
// Records (isRecord true) and factoring are not offered: paramErr.
CARBON_EXPORT OSErr AECreateList(const void* factoringPtr, Size factoredSize, Boolean isRecord, AEDescList* resultList);
CARBON_EXPORT OSErr AECountItems(const AEDescList* list, long* count);
// index 1..count replaces, 0 or count + 1 appends; another index: errAEIllegalIndex.
CARBON_EXPORT OSErr AEPutPtr(AEDescList* list, long index, DescType typeCode, const void* dataPtr, Size dataSize);
// The item's bytes (at most maximumSize; actualSize the full size). desiredType typeWildCard takes
// any; another type than the item's: errAECoercionFail. A missing item: errAEIllegalIndex.
CARBON_EXPORT OSErr AEGetNthPtr(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword,
                                DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize);
// Frees the storage and leaves a null descriptor.
CARBON_EXPORT OSErr AEDisposeDesc(AEDesc* desc);

#ifdef __cplusplus
}
#endif
