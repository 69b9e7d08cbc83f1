// Any bytes as a Pascal string of a number: StringToNum reads no further than the length byte says and
// answers what a plain reading of the sign and digits gives; NumToString reads back to the same number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/carbon/TextUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // Only the bytes given are readable: the length byte is cut to them.
    const size_t length = data[0] < size - 1 ? data[0] : size - 1;
    unsigned char* text = static_cast<unsigned char*>(std::malloc(length + 1));
    text[0] = static_cast<unsigned char>(length);
    std::memcpy(text + 1, data + 1, length);

    long n = 0;
    StringToNum(text, &n);
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[1] == '-' || text[1] == '+'))
        negative = text[1 + i++] == '-';
    uint64_t value = 0;
    for (; i < length && text[1 + i] >= '0' && text[1 + i] <= '9'; ++i)
        value = (value * 10 + uint64_t(text[1 + i] - '0')) & 0xFFFFFFFFu;
    if (negative)
        value = (0x100000000ull - value) & 0xFFFFFFFFu;
    if (n != long(int32_t(uint32_t(value))))
        std::abort();
    std::free(text);

    Str255 back;
    NumToString(n, back);
    long again = 0;
    StringToNum(back, &again);
    if (again != n)
        std::abort();
    return 0;
}
