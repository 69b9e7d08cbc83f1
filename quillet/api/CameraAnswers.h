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

struct QLET_VERSION;

// Version fields of a good command 11 answer: major byte 4, minor 5, day 8, month 9, year bytes 10-11 as the
// camera stores them. With `withText` the text from byte 12 up to its zero (at most 116 bytes), else empty;
// the record's text is always terminated.
void decode_version_answer(const uint8_t answer[kAnswerBytes], bool withText, QLET_VERSION* version);

// The FPGA version answer (command 11, sub-code 1) by its byte 2: 0 with the record filled, 24 for an FPGA in
// error, 23 for a loaded FPGA without a version, 33 for one not loaded.
int decode_fpga_version_answer(const uint8_t answer[kAnswerBytes], QLET_VERSION* version);

// The version of a white reference block ("ZWEK" or a white shading block) or a dual-output correction table
// ("DMQL") from its first `length` bytes: 0, or 1 for another magic or a block too short for its fields.
int whiteref_version(const uint8_t* block, uint64_t length, QLET_VERSION* version);
int dualoutlut_version(const uint8_t* block, uint64_t length, QLET_VERSION* version);

// The version of a defect list from its 16-byte header (magic 0x2345): 0, or 1 for a null or foreign header.
int blemish_header_version(const uint8_t* header, QLET_VERSION* version);

// The timeout of an FPGA bitstream write of `bytes` bytes: 1 ms per 20 bytes plus 5 ms.
int32_t fpga_write_timeout(uint32_t bytes);

// Whether a caller's FPGA block of `length` bytes is a bit count (host order) and exactly its bitstream; the
// byte count of the stream in `bytes`.
bool fpga_block_valid(const void* data, long length, uint32_t* bytes);
