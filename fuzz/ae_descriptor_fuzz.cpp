// Descriptors hold whatever bytes a sender put in them: every coercion and read of one answers a
// status without crashing or reading past its data.
#include "platform/carbon/AppleEvents.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
// Pool for both the source and the target type. Each is picked by one input byte modulo the 17
// entries, so a byte of 20 picks entry 3, typeSInt64.
const DescType kTypes[] = {typeSInt16,
                           typeSInt32,
                           typeUInt32,
                           typeSInt64,
                           typeIEEE32BitFloatingPoint,
                           typeIEEE64BitFloatingPoint,
                           typeType,
                           typeEnumerated,
                           typeApplSignature,
                           typeAlias,
                           typeFSS,
                           typeFSRef,
                           typeAERecord,
                           typeObjectSpecifier,
                           typeAEList,
                           typeWildCard,
                           typeChar};
constexpr size_t kCount = sizeof kTypes / sizeof kTypes[0];
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes go on the type choices; an input of exactly two bytes still runs, with an empty
    // descriptor.
    if (size < 2)
        return 0;
    const DescType from = kTypes[data[0] % kCount];
    const DescType to = kTypes[data[1] % kCount];
    AEDesc d, c, list;
    if (AECreateDesc(from, data + 2, static_cast<Size>(size - 2), &d) != noErr)
        return 0;
    if (AECoerceDesc(&d, to, &c) == noErr) {
        // The extra byte keeps out.data() usable when the coerced descriptor is empty, and makes
        // the read ask for one byte more than the descriptor holds.
        std::vector<uint8_t> out(static_cast<size_t>(AEGetDescDataSize(&c)) + 1);
        AEGetDescData(&c, out.data(), static_cast<Size>(out.size()));
        AEDisposeDesc(&c);
    }
    AECreateList(nullptr, 0, false, &list);
    // Index 0 appends, so the descriptor becomes item 1, which the read below asks for.
    AEPutDesc(&list, 0, &d);
    // Only two bytes wide, so an item coerced to a larger type such as typeSInt64 cannot fit and
    // the read has to stop at sizeof v.
    SInt16 v = 0;
    Size actual = 0;
    DescType type = 0;
    AEGetNthPtr(&list, 1, to, nullptr, &type, &v, sizeof v, &actual);
    AEDisposeDesc(&list);
    AEDisposeDesc(&d);
    return 0;
}
