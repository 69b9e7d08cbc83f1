/*
 * Checks the decoding of raw camera answers and the sorting of colour letters, with hand-written
 * bytes and no camera.
 */
#include "quillet/api/CameraAnswers.h"

#include <gtest/gtest.h>

TEST(CameraAnswers, OffsetGainAndDelaysFromTheirBytes) {
    // Values are low byte first: E8 03 gives 1000 and 05 01 gives 0x105.
    uint8_t a[kAnswerBytes] = {82, 0, 0, 0, 0xE8, 0x03, 0x05, 0x01};
    int offset = 0;
    int gain = 0;
    decode_offset_gain(a, 0, &offset, &gain);
    EXPECT_EQ(gain, 1000);
    EXPECT_EQ(offset, 0x105);
    decode_offset_gain(a, 1, &offset, &gain); // type 1: bit 8 marks a negative offset
    EXPECT_EQ(offset, -5);
    uint8_t d[kAnswerBytes] = {83, 0, 0, 0, 0x01, 0x02, 0xFF};
    // The top bit of the third byte is dropped, so FF counts as 7F.
    EXPECT_EQ(decode_delay(d), 0x7F0201);
    EXPECT_TRUE(answer_good(d, 83));
    d[1] = 4;
    EXPECT_FALSE(answer_good(d, 83));
    EXPECT_FALSE(answer_good(a, 83));
}

TEST(CameraAnswers, ColourLetters) {
    for (uint8_t c : {'M', 'm', 'n'})
        EXPECT_EQ(colour_letter_kind(c), 0) << c;
    for (uint8_t c : {'C', 'c', 'F', 'k'})
        EXPECT_EQ(colour_letter_kind(c), 1) << c;
    for (uint8_t c : {uint8_t('N'), uint8_t('f'), uint8_t('K'), uint8_t(0), uint8_t(0xFF)})
        EXPECT_EQ(colour_letter_kind(c), -1) << int(c);
}
