#pragma once
// Readers of the camera's own answers: the 128-byte command answers and the colour letter block.

#include <cstdint>

constexpr int kAnswerBytes = 128;

// A command answer is good when byte 0 echoes the command code and byte 1 (the camera's error) is 0.
bool answer_good(const uint8_t answer[kAnswerBytes], uint8_t code);

// Offset and gain from a good answer of command 82: gain bytes 4-5, offset bytes 6-7 (little-endian). On
// camera type 1 an offset with bit 8 set is the negative of its low eight bits.
void decode_offset_gain(const uint8_t answer[kAnswerBytes], int cameraType, int* offset, int* gain);

// A delay from a good answer of command 83: bytes 4-6 little-endian, bit 7 of byte 6 dropped.
int decode_delay(const uint8_t answer[kAnswerBytes]);

// The colour letter's meaning: 0 monochrome ('M', 'm', 'n'), 1 colour ('C', 'c', 'F', 'k'), -1 unknown.
int colour_letter_kind(uint8_t letter);
