/*
 * Stores an Apple event list as one run of bytes in a Handle: for each item a four-byte type, a
 * four-byte length, then the data. Counting, putting and getting parse the whole handle through
 * read, and a put rebuilds it through write, so no state lives outside the handle. The item calls
 * accept only a typeAEList with a handle, as AECreateList makes, and AEDisposeDesc frees it. Item
 * indexes start at 1.
 */
#include "platform/carbon/AEDataModel.h"

#include "platform/carbon/CarbonEvents.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Item {
    DescType type;
    std::vector<uint8_t> bytes;
};

// false for storage that is not whole records.
bool read(Handle h, std::vector<Item>* items) {
    std::vector<Item>& out = *items;
    out.clear();
    const Size n = h ? GetHandleSize(h) : 0;
    const auto* p = h ? reinterpret_cast<const uint8_t*>(*h) : nullptr;
    Size at = 0;
    while (at + 8 <= n) {
        Item it{};
        uint32_t size = 0;
        std::memcpy(&it.type, p + at, 4);
        std::memcpy(&size, p + at + 4, 4);
        at += 8;
        // Tested before anything is copied, so a length reaching past the handle's end never
        // causes a read there.
        if (Size(size) > n - at)
            return false;
        it.bytes.assign(p + at, p + at + size);
        at += Size(size);
        out.push_back(std::move(it));
    }
    // One to seven leftover bytes cannot hold a header and make the list corrupt; an empty handle
    // is a valid empty list.
    return at == n;
}

OSErr write(Handle h, const std::vector<Item>& items) {
    Size n = 0;
    for (const Item& it : items)
        n += 8 + Size(it.bytes.size());
    SetHandleSize(h, n);
    // SetHandleSize returns no status; a failure shows only in MemError.
    if (MemError() != noErr)
        return MemError();
    // Dereferenced only after the resize, which may move the block.
    auto* p = reinterpret_cast<uint8_t*>(*h);
    for (const Item& it : items) {
        const auto size = uint32_t(it.bytes.size());
        std::memcpy(p, &it.type, 4);
        std::memcpy(p + 4, &size, 4);
        if (size)
            std::memcpy(p + 8, it.bytes.data(), size);
        p += 8 + size;
    }
    return noErr;
}

bool isList(const AEDesc* d) {
    return d && d->descriptorType == typeAEList && d->dataHandle;
}

} // namespace

extern "C" {

void AEInitializeDesc(AEDesc* d) {
    if (d)
        *d = AEDesc{typeNull, nullptr};
}

OSErr AECreateList(const void* factoring, Size factoredSize, Boolean isRecord, AEDescList* out) {
    if (!out || factoring || factoredSize || isRecord)
        return paramErr;
    Handle h = NewHandle(0);
    if (!h)
        return memFullErr;
    *out = AEDesc{typeAEList, h};
    return noErr;
}

OSErr AECountItems(const AEDescList* list, long* count) {
    if (!isList(list) || !count)
        return errAEWrongDataType;
    std::vector<Item> items;
    if (!read(list->dataHandle, &items))
        return errAECorruptData;
    *count = long(items.size());
    return noErr;
}

OSErr AEPutPtr(AEDescList* list, long index, DescType type, const void* data, Size size) {
    if (!isList(list) || size < 0 || (size && !data))
        return paramErr;
    std::vector<Item> items;
    if (!read(list->dataHandle, &items))
        return errAECorruptData;
    Item it{type, {}};
    if (size)
        it.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    // With three items, 0 or 4 appends, 2 replaces the second and 5 is refused. The handle stays
    // untouched on refusal.
    if (index == 0 || index == long(items.size()) + 1)
        items.push_back(std::move(it));
    else if (index >= 1 && index <= long(items.size()))
        items[size_t(index - 1)] = std::move(it);
    else
        return errAEIllegalIndex;
    return write(list->dataHandle, items);
}

OSErr AEGetNthPtr(const AEDescList* list, long index, DescType desired, AEKeyword* keyword, DescType* typeCode,
                  void* data, Size maximum, Size* actual) {
    if (!isList(list))
        return errAEWrongDataType;
    std::vector<Item> items;
    if (!read(list->dataHandle, &items))
        return errAECorruptData;
    if (index < 1 || index > long(items.size()))
        return errAEIllegalIndex;
    const Item& it = items[size_t(index - 1)];
    // Nothing is converted here: the caller names the stored type exactly or passes the wildcard.
    if (desired != typeWildCard && desired != it.type)
        return errAECoercionFail;
    if (keyword)
        *keyword = 0x2d2d2d2d; // '----'
    if (typeCode)
        *typeCode = it.type;
    // The whole length, even when the copy below is cut to maximum, so a caller can notice a short
    // buffer.
    if (actual)
        *actual = Size(it.bytes.size());
    if (data && maximum > 0 && !it.bytes.empty())
        std::memcpy(data, it.bytes.data(), std::min(size_t(maximum), it.bytes.size()));
    return noErr;
}

OSErr AEDisposeDesc(AEDesc* d) {
    if (!d)
        return paramErr;
    if (d->dataHandle)
        DisposeHandle(d->dataHandle);
    *d = AEDesc{typeNull, nullptr};
    return noErr;
}

} // extern "C"
