// Any bytes as a descriptor list's storage: counted, every item read, one appended; storage that is not
// whole records is refused with errAECorruptData everywhere and left unchanged; no handle is left behind.
#include "platform/carbon/AEDataModel.h"
#include "platform/carbon/CarbonEvents.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long handles = CarbonStandInLiveHandleCount();
    Handle h = nullptr;
    // The handle gets a copy of the bytes, so data stays untouched as the reference for the
    // comparison further down.
    if (PtrToHand(data, &h, long(size)) != noErr)
        return 0;
    // The descriptor takes over h as its storage, so disposing of the list also frees the handle
    // and there is no separate DisposeHandle.
    AEDescList list{typeAEList, h};
    // Starts at -1 so that a successful call that leaves the count unset is caught below.
    long count = -1;
    const OSErr s = AECountItems(&list, &count);
    if (s == errAECorruptData) {
        const UInt32 one = 1;
        if (AEPutPtr(&list, 0, typeType, &one, sizeof one) != errAECorruptData ||
            AEGetNthPtr(&list, 1, typeWildCard, nullptr, nullptr, nullptr, 0, nullptr) != errAECorruptData ||
            GetHandleSize(h) != Size(size) || (size && std::memcmp(*h, data, size) != 0))
            std::abort();
    } else {
        if (s != noErr || count < 0)
            std::abort();
        std::vector<uint8_t> buffer(64);
        // Items are numbered from 1. The size is checked against the whole storage and not the
        // 64-byte buffer, because actual reports an item's full size even when the copy is cut
        // short.
        for (long i = 1; i <= count; ++i) {
            Size actual = -1;
            DescType type = 0;
            if (AEGetNthPtr(&list, i, typeWildCard, nullptr, &type, buffer.data(), Size(buffer.size()), &actual) !=
                    noErr ||
                actual < 0 || Size(actual) > Size(size))
                std::abort();
        }
        // One past the last item must be refused; for an empty list that is index 1.
        if (AEGetNthPtr(&list, count + 1, typeWildCard, nullptr, nullptr, nullptr, 0, nullptr) != errAEIllegalIndex)
            std::abort();
        const UInt32 one = 1;
        long after = 0;
        // Index 0 appends, so a list of 3 must then count 4.
        if (AEPutPtr(&list, 0, typeType, &one, sizeof one) != noErr || AECountItems(&list, &after) != noErr ||
            after != count + 1)
            std::abort();
    }
    AEDisposeDesc(&list);
    // Disposal must also clear the descriptor's handle, so that no stale pointer remains.
    if (list.dataHandle || CarbonStandInLiveHandleCount() != handles)
        std::abort();
    return 0;
}
