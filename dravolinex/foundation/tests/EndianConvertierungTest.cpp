/*
 * Checks that the conversion functions reverse byte order in place, at the width each one handles.
 * Values are moved through memcpy so that the swapped bits can be compared as bytes or integers.
 */
#include "dravolinex/foundation/EndianConvertierung.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(EndianConvertierungTest, ReversesTheBytesOfEachWidth) {
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    long value;
    std::memcpy(&value, bytes, sizeof bytes);
    EXPECT_EQ(EndianConvertierungLong(&value), 0);
    std::memcpy(bytes, &value, sizeof bytes);
    // Only the first four bytes are reversed; 5 to 8 stay where they were, although the value was
    // loaded from eight bytes.
    const unsigned char expectedLong[8] = {4, 3, 2, 1, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(bytes, expectedLong, 8), 0);

    unsigned short s = 0x1234;
    EXPECT_EQ(EndianConvertierungShort(&s), 0);
    EXPECT_EQ(s, 0x3412);

    unsigned short words[3] = {0x0102, 0xA0B0, 0x00FF};
    EXPECT_EQ(EndianConvertierungShortVektor(3, words), 1);
    EXPECT_EQ(words[0], 0x0201);
    EXPECT_EQ(words[1], 0xB0A0);
    EXPECT_EQ(words[2], 0xFF00);
    // A count of zero accepts a null pointer and still returns 1, this function's success value;
    // the single-value forms return 0.
    EXPECT_EQ(EndianConvertierungShortVektor(0, nullptr), 1);

    float f = 1.5f; // 0x3FC00000
    EXPECT_EQ(EndianConvertierungFloat(&f), 0);
    std::uint32_t fb;
    std::memcpy(&fb, &f, 4);
    EXPECT_EQ(fb, 0x0000C03Fu);

    double d = 1.0; // 0x3FF0000000000000
    EXPECT_EQ(EndianConvertierungDouble(&d), 0);
    std::uint64_t db;
    std::memcpy(&db, &d, 8);
    EXPECT_EQ(db, 0xF03Full);
    EndianConvertierungDouble(&d);
    EXPECT_EQ(d, 1.0);
}
