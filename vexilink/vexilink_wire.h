// The camera wire records as the library builds and reads them, and their byte-order codec. Shared by both
// forms of the library (the macOS core and the Windows build), which link it on its own.
#pragma once

#include "vexilink/VexilinkProtocol.h"
#include "vexilink/vexilink.h"

#include <bit>
#include <cstddef>
#include <cstdint>

// The records below are the blocks as the library builds and reads them in host memory. A multi-byte field
// of a record is a host-order integer: on the wire, record byte 4k + j is bits 8j+7..8j of quadlet k, which
// for a little-endian host is exactly "each quadlet byte-swapped".
static_assert(std::endian::native == std::endian::little, "the wire records assume a little-endian host");

// ---- Byte order ----

// Converts whole quadlets between record and wire order (the conversion is its own inverse).
void swap32_copy(uint8_t* dst, const uint8_t* src, size_t quadlets);

// Record to wire: converts length bytes, padding the last quadlet with zero bytes. dst holds
// vlk_padded_length(length) bytes. Returns that padded length.
size_t htonblock_copy(uint8_t* dst, const uint8_t* src, size_t length);

// Wire to record: writes length record bytes into dst from the wire quadlets that hold them; src starts on
// a quadlet boundary and holds vlk_padded_length(length) bytes.
void ntohblock_copy(uint8_t* dst, const uint8_t* src, size_t length);

// The owner GUID register: one big-endian 64-bit value, high quadlet first.
void hton64_guid(uint8_t out[8], uint64_t guid);
uint64_t ntoh64_guid(const uint8_t in[8]);

// 64-bit host addresses in registers: low quadlet first, each quadlet big-endian.
void hton64_address(uint8_t out[8], uint64_t value);
uint64_t ntoh64_address(const uint8_t in[8]);

// A 64-bit address stored in a record (the data request) stays a host-order field; the record conversion
// then sends it low quadlet first.
constexpr uint64_t htole64_address(uint64_t value) {
    return value;
}

// One big-endian quadlet (the valid flag register).
void hton32_quadlet(uint8_t out[4], uint32_t value);
uint32_t ntoh32_quadlet(const uint8_t in[4]);

// Length rounded up to a multiple of 4, in 64 bits so that no 32-bit length can wrap.
constexpr uint64_t vlk_padded_length(uint64_t length) {
    return (length + 3u) & ~uint64_t{3};
}

// ---- Records ----

struct vlk_command_t {
    uint8_t flags; // low 8 bits of the request's flags
    uint8_t type;  // VLK_CMD_TYPE_*
    uint16_t unique_13;
    uint8_t command[VLK_COMMAND_BYTES];
};
static_assert(sizeof(vlk_command_t) == VLK_COMMAND_BLOCK_SIZE);

struct vlk_large_command_t {
    uint8_t flags;
    uint8_t type;
    uint16_t unique_13;
    uint8_t command[VLK_LARGE_COMMAND_BYTES]; // code, sub-code, data length (16 bits), data
};
static_assert(sizeof(vlk_large_command_t) == VLK_LARGE_COMMAND_SIZE);

struct vlk_response_t {
    uint8_t unused[2];
    uint16_t unique_13;
    uint8_t answer[VLK_ANSWER_BYTES];
};
static_assert(sizeof(vlk_response_t) == VLK_RESPONSE_SIZE);

struct vlk_message_t {
    uint8_t bytes[VLK_MESSAGE_SIZE];
};

struct vlk_frame_request_t {
    uint8_t action;
    uint8_t byte1;
    uint8_t byte2;
    uint8_t byte3;
    uint8_t data[VLK_FRAME_REQUEST_SIZE - 4];
};
static_assert(sizeof(vlk_frame_request_t) == VLK_FRAME_REQUEST_SIZE);

struct vlk_frame_param_t {
    uint8_t action; // echoes the request's action
    uint8_t length; // answer bytes after byte 3, as the camera claims
    uint8_t status;
    uint8_t success; // 0, or the camera's error
    uint8_t data[VLK_FRAME_PARAM_SIZE - 4];
};
static_assert(sizeof(vlk_frame_param_t) == VLK_FRAME_PARAM_SIZE);

struct vlk_frame_status_t {
    uint8_t action;
    uint8_t length;
    uint8_t status; // FRAME_STATUS_END_TRANSFER, FRM_STATUS_*, or camera-specific
    uint8_t success;
    uint8_t frameIndex;
    uint8_t repetition; // counting from 1
    uint8_t reserved;
    uint8_t userStatus; // with status 254 or 255: the status for the frame callback
};
static_assert(sizeof(vlk_frame_status_t) == VLK_FRAME_STATUS_SIZE);

struct vlk_data_request_t {
    uint8_t setNumber;
    uint8_t dataId;
    uint16_t magic;  // VLK_DATA_MAGIC_TO_CAMERA or VLK_DATA_MAGIC_FROM_CAMERA
    uint32_t length; // not padded
    uint64_t dataAddress;
    uint64_t readyAddress;
    uint8_t user[8];
};
static_assert(sizeof(vlk_data_request_t) == VLK_DATA_REQUEST_SIZE);
static_assert(offsetof(vlk_data_request_t, dataAddress) == 8 && offsetof(vlk_data_request_t, user) == 24);

struct vlk_data_ready_t {
    uint32_t word; // set number bits 7..0, data id bits 15..8, success code bits 27..16
    uint32_t length;

    uint8_t setNumber() const { return static_cast<uint8_t>(word & 0xFFu); }
    uint8_t dataId() const { return static_cast<uint8_t>((word >> 8) & 0xFFu); }
    uint32_t successCode() const { return (word >> 16) & 0xFFFu; }
};
static_assert(sizeof(vlk_data_ready_t) == VLK_DATA_READY_SIZE);

// Converts a whole record to its wire bytes (sizeof(R) of them).
template <class R> void vlk_record_to_wire(const R& record, uint8_t* wire) {
    static_assert(sizeof(R) % 4 == 0);
    swap32_copy(wire, reinterpret_cast<const uint8_t*>(&record), sizeof(R) / 4);
}

// ---- Blocks the host writes ----

// Single command block (type 0). Returns the 36 wire bytes in wire.
void vlk_encode_command(uint8_t wire[VLK_COMMAND_BLOCK_SIZE], const Vexil_REQUEST& request, uint16_t unique13);

// Announcement of a host address range: range type in bits 63..48, 48-bit address below.
void vlk_encode_host_range(uint8_t wire[VLK_HOST_ADDR_REG_SIZE], uint32_t rangeType, uint64_t address);

// Frame requests. Each fills the record (zero-padded) and returns the number of bytes to write.
// Preconditions, checked by the callers with their own result codes: at most VLK_SEQUENCE_MAX sequence
// entries, VLK_SET_FEATURES_MAX features, VLK_VALUE_INQUIRY_MAX feature ids.
size_t vlk_build_frame_open(vlk_frame_request_t* request, const uint32_t* frameIndices, size_t count);
size_t vlk_build_frame_start(vlk_frame_request_t* request, const uint32_t* sequence, size_t length, uint32_t repeat);
size_t vlk_build_frame_abort(vlk_frame_request_t* request);
size_t vlk_build_frame_close(vlk_frame_request_t* request);
size_t vlk_build_frame_set(vlk_frame_request_t* request, uint32_t frameWord, uint32_t mode,
                           const Vexil_FEATURE* features, size_t count);
// Inquiry by sub-code: 0x0A counts; 0x0B one block of feature ids (block in byte 2); 0x10, 0x11 sub-action
// lists; any other sub-code a value inquiry of the listed ids for the frame type in bits 7..0 of frameWord.
size_t vlk_build_frame_inquiry(vlk_frame_request_t* request, uint32_t subCode, uint32_t frameWordOrBlock,
                               const Vexil_FEATURE* ids, size_t count);
bool vlk_is_value_inquiry(uint32_t subCode);

// Data request of one transfer; write = host to camera.
void vlk_build_data_request(vlk_data_request_t* request, uint32_t setNumber, uint32_t dataId, bool write,
                            uint32_t length, uint64_t dataAddress, uint64_t readyAddress, const uint8_t* userBytes);

// ---- Blocks the camera writes ----
// Each decoder refuses a block of the wrong length (returns false and leaves out untouched).

bool vlk_decode_response(const uint8_t* wire, size_t length, vlk_response_t* out);         // exactly 132
bool vlk_decode_frame_status(const uint8_t* wire, size_t length, vlk_frame_status_t* out); // exactly 8
bool vlk_decode_data_ready(const uint8_t* wire, size_t length, vlk_data_ready_t* out);     // exactly 8
// 1..128 bytes; the rest of the message is zero.
bool vlk_decode_message(const uint8_t* wire, size_t length, vlk_message_t* out);
// 4..192 bytes; bytes not received are zero. *received gets the byte count.
bool vlk_decode_frame_param(const uint8_t* wire, size_t length, vlk_frame_param_t* out, size_t* received);

// Answer bytes after byte 3 that are both claimed by the length byte and received.
size_t vlk_frame_param_data_bytes(const vlk_frame_param_t& answer, size_t received);

// Answer to the open request (action 0).
struct vlk_open_answer_t {
    uint8_t channel;
    uint8_t speed;
    uint16_t packetSize;
    size_t entries;
    uint8_t repetitions[(VLK_FRAME_PARAM_SIZE - 8) / 4];
    uint32_t packetsPerFrame[(VLK_FRAME_PARAM_SIZE - 8) / 4]; // 24 bits
};
// False when the answer is too short to hold the channel, speed and packet size.
bool vlk_parse_open_answer(const vlk_frame_param_t& answer, size_t received, vlk_open_answer_t* out);

// Bytes of one frame: packets per frame x packet size, in 64 bits.
constexpr uint64_t vlk_frame_bytes(uint32_t packetsPerFrame, uint32_t packetSize) {
    return uint64_t{packetsPerFrame} * packetSize;
}

// Feature quadlets of an inquiry answer (value in bits 15..0, id in bits 31..24), from answer data byte
// `offset` on; at most max entries. Returns the count.
size_t vlk_parse_feature_quadlets(const vlk_frame_param_t& answer, size_t received, size_t offset, Vexil_FEATURE* out,
                                  size_t max);

// Answer to inquiry 0x0A.
bool vlk_parse_counts_answer(const vlk_frame_param_t& answer, size_t received, uint32_t* features, uint32_t* blocks);

// Whether an answer's success byte means success (33 counts for the abort request).
constexpr bool vlk_frame_request_succeeded(uint8_t action, uint8_t success) {
    return success == 0 || (action == VLK_FRM_ACTION_ABORT && success == VLK_FRM_ABORT_OK);
}

// ---- Isochronous packets ----

struct vlk_iso_header_t {
    uint16_t dataLength;
    uint8_t tag;
    uint8_t channel;
    uint8_t tcode;
    uint8_t sy;
};
// The header quadlet as a host value: data length 31..16, tag 15..14, channel 13..8, tcode 7..4, sy 3..0.
vlk_iso_header_t vlk_iso_decode_header(uint32_t quadlet);
uint32_t vlk_iso_encode_header(const vlk_iso_header_t& header);
// A received packet: header quadlet, payload, trailer quadlet.
inline constexpr size_t kVlkIsoPacketOverhead = 8;
// Where packet i of a frame goes: i x packet size, in 64 bits.
constexpr uint64_t vlk_iso_packet_offset(uint64_t packetIndex, uint32_t packetSize) {
    return packetIndex * packetSize;
}
