/*
 * Converts the blocks exchanged with a camera between host-order records and wire bytes, in both
 * directions. Record conversion rests on swap32_copy, which reverses the bytes of each quadlet,
 * while registers are put together from single big-endian quadlets. Frame and data requests leave
 * here as records and still need the record-to-wire step before they are sent; the command and
 * host range encoders give wire bytes directly. Incoming blocks are first decoded into a record,
 * and the parse functions then read that record together with the received byte count. No state is
 * kept between calls.
 */
#include "vexilink/vexilink_wire.h"

#include <algorithm>
#include <cstring>

// ---- Byte order ----

void swap32_copy(uint8_t* dst, const uint8_t* src, size_t quadlets) {
    // Bytes 11 22 33 44 become 44 33 22 11. All four are read before the first is written, which
    // is what lets decodePartial convert a record in place.
    for (size_t k = 0; k < quadlets; ++k) {
        const uint8_t* s = src + 4 * k;
        uint8_t b0 = s[0], b1 = s[1], b2 = s[2], b3 = s[3]; // dst may equal src
        uint8_t* d = dst + 4 * k;
        d[0] = b3;
        d[1] = b2;
        d[2] = b1;
        d[3] = b0;
    }
}

size_t htonblock_copy(uint8_t* dst, const uint8_t* src, size_t length) {
    const size_t whole = length / 4;
    swap32_copy(dst, src, whole);
    // With length 6, one quadlet is converted above and two bytes a, b remain. They go through a
    // zeroed buffer, so src is not read past its end, and arrive as 0, 0, b, a; the result is 8.
    const size_t tail = length % 4;
    if (tail == 0)
        return length;
    uint8_t last[4] = {0, 0, 0, 0};
    std::memcpy(last, src + 4 * whole, tail);
    swap32_copy(dst + 4 * whole, last, 1);
    return 4 * whole + 4;
}

void ntohblock_copy(uint8_t* dst, const uint8_t* src, size_t length) {
    const size_t whole = length / 4;
    swap32_copy(dst, src, whole);
    const size_t tail = length % 4;
    if (tail == 0)
        return;
    // The leftover record bytes sit at the end of their wire quadlet, so the whole quadlet must be
    // swapped before they can be picked out. Going through rec keeps dst from being written beyond
    // length: for 6, eight bytes are read and six written.
    uint8_t rec[4];
    swap32_copy(rec, src + 4 * whole, 1);
    std::memcpy(dst + 4 * whole, rec, tail);
}

void hton32_quadlet(uint8_t out[4], uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

uint32_t ntoh32_quadlet(const uint8_t in[4]) {
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}

void hton64_guid(uint8_t out[8], uint64_t guid) {
    hton32_quadlet(out, static_cast<uint32_t>(guid >> 32));
    hton32_quadlet(out + 4, static_cast<uint32_t>(guid));
}

uint64_t ntoh64_guid(const uint8_t in[8]) {
    return (uint64_t{ntoh32_quadlet(in)} << 32) | ntoh32_quadlet(in + 4);
}

// The quadlets are in the opposite order to hton64_guid: 0x0001234567 89ABCD without the gap, that
// is high half 0x00012345 and low half 0x6789ABCD, goes out as 67 89 AB CD 00 01 23 45.
void hton64_address(uint8_t out[8], uint64_t value) {
    hton32_quadlet(out, static_cast<uint32_t>(value));
    hton32_quadlet(out + 4, static_cast<uint32_t>(value >> 32));
}

uint64_t ntoh64_address(const uint8_t in[8]) {
    return uint64_t{ntoh32_quadlet(in)} | (uint64_t{ntoh32_quadlet(in + 4)} << 32);
}

// ---- Blocks the host writes ----

void vlk_encode_command(uint8_t wire[VLK_COMMAND_BLOCK_SIZE], const Vexil_REQUEST& request, uint16_t unique13) {
    // Copies the full command array whatever the request really uses, so request.command must be
    // at least that large. The id is masked to the bits that vlk_get_next_unique_13 can hand out.
    vlk_command_t block{};
    block.flags = static_cast<uint8_t>(request.flags & 0xFFu);
    block.type = VLK_CMD_TYPE_SINGLE;
    block.unique_13 = static_cast<uint16_t>(unique13 & VLK_UNIQUE_13_MASK);
    std::memcpy(block.command, request.command, sizeof block.command);
    vlk_record_to_wire(block, wire);
}

void vlk_encode_host_range(uint8_t wire[VLK_HOST_ADDR_REG_SIZE], uint32_t rangeType, uint64_t address) {
    // Both parts are masked so that neither can spill into the other. Type 3 with address 0x1234
    // gives 0x0003000000001234, sent as 00 00 12 34 00 03 00 00.
    const uint64_t value = (uint64_t{rangeType & 0xFFFFu} << VLK_HOST_ADDR_TYPE_SHIFT) | (address & VLK_HOST_ADDR_MASK);
    hton64_address(wire, value);
}

// Every frame request builder starts here. Since the whole record is zeroed, the builders set just
// the bytes they need, and unused data bytes go out as zero instead of old memory.
static void clearFrameRequest(vlk_frame_request_t* request, uint8_t action) {
    std::memset(request, 0, sizeof *request);
    request->action = action;
}

size_t vlk_build_frame_open(vlk_frame_request_t* request, const uint32_t* frameIndices, size_t count) {
    clearFrameRequest(request, VLK_FRM_ACTION_OPEN);
    // The clamp protects the data array if a caller passes too many indices; the excess is dropped
    // without notice. Each index is sent as one byte, so only its low 8 bits survive.
    count = std::min(count, sizeof request->data);
    request->byte1 = static_cast<uint8_t>(count);
    for (size_t i = 0; i < count; ++i)
        request->data[i] = static_cast<uint8_t>(frameIndices[i]);
    return VLK_FRAME_REQUEST_SIZE;
}

size_t vlk_build_frame_start(vlk_frame_request_t* request, const uint32_t* sequence, size_t length, uint32_t repeat) {
    clearFrameRequest(request, VLK_FRM_ACTION_START);
    length = std::min<size_t>(length, VLK_SEQUENCE_MAX);
    // An endless repeat is carried by a flag, with byte 2 left at 0, because the count field is a
    // single byte. Three entries repeated 5 times give byte 1 = 3, byte 2 = 5 and the sequence
    // flag; with no entries that flag stays clear.
    const bool endless = repeat == Vexil_REPEAT_ENDLESS;
    request->byte1 = static_cast<uint8_t>(length);
    request->byte2 = endless ? 0 : static_cast<uint8_t>(repeat);
    request->byte3 = static_cast<uint8_t>(VLK_FRM_START_FLAG_ALWAYS | (length ? VLK_FRM_START_FLAG_SEQUENCE : 0u) |
                                          (endless ? VLK_FRM_START_FLAG_ENDLESS : 0u));
    for (size_t i = 0; i < length; ++i)
        request->data[i] = static_cast<uint8_t>(sequence[i]);
    return VLK_FRAME_REQUEST_SIZE;
}

size_t vlk_build_frame_abort(vlk_frame_request_t* request) {
    clearFrameRequest(request, VLK_FRM_ACTION_ABORT);
    return VLK_FRAME_REQUEST_SIZE;
}

size_t vlk_build_frame_close(vlk_frame_request_t* request) {
    clearFrameRequest(request, VLK_FRM_ACTION_CLOSE);
    return VLK_FRAME_REQUEST_SIZE;
}

size_t vlk_build_frame_set(vlk_frame_request_t* request, uint32_t frameWord, uint32_t mode,
                           const Vexil_FEATURE* features, size_t count) {
    clearFrameRequest(request, VLK_FRM_ACTION_SET);
    count = std::min<size_t>(count, VLK_SET_FEATURES_MAX);
    // Byte 1 counts data bytes, not features: two features give 8 here and a return value of 12,
    // so unused quadlets are not sent.
    request->byte1 = static_cast<uint8_t>(4 * count);
    request->byte2 = static_cast<uint8_t>(frameWord & 0xFFu);
    request->byte3 = static_cast<uint8_t>(mode & 0xFFu);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* q = request->data + 4 * i;
        // Same layout that vlk_parse_feature_quadlets reads back: the value's low 16 bits first,
        // then a zero byte, then the id in the top byte. Higher value bits are lost.
        q[0] = static_cast<uint8_t>(features[i].value);
        q[1] = static_cast<uint8_t>(features[i].value >> 8);
        q[2] = 0;
        q[3] = static_cast<uint8_t>(features[i].id);
    }
    return 4 + 4 * count;
}

// Defined by exclusion, so a new list-type sub-code has to be added here, or
// vlk_build_frame_inquiry will treat it as a value inquiry and read ids.
bool vlk_is_value_inquiry(uint32_t subCode) {
    return subCode != VLK_INQUIRY_COUNTS && subCode != VLK_INQUIRY_FEATURE_IDS && subCode != VLK_INQUIRY_SUBACTIONS &&
           subCode != VLK_INQUIRY_SUBACTIONS_2;
}

size_t vlk_build_frame_inquiry(vlk_frame_request_t* request, uint32_t subCode, uint32_t frameWordOrBlock,
                               const Vexil_FEATURE* ids, size_t count) {
    clearFrameRequest(request, VLK_FRM_ACTION_INQUIRY);
    request->byte3 = static_cast<uint8_t>(subCode);
    if (subCode == VLK_INQUIRY_FEATURE_IDS) {
        request->byte2 = static_cast<uint8_t>(frameWordOrBlock);
    } else if (vlk_is_value_inquiry(subCode)) {
        count = std::min<size_t>(count, VLK_VALUE_INQUIRY_MAX);
        // The length is rounded up to whole quadlets: five ids give byte 1 = 8 and 12 bytes to
        // send, the last three being zero from the clearing. Counts and sub-action inquiries leave
        // byte 1 at 0 and send 4 bytes.
        request->byte1 = static_cast<uint8_t>(vlk_padded_length(count));
        request->byte2 = static_cast<uint8_t>(frameWordOrBlock & 0xFFu);
        for (size_t i = 0; i < count; ++i)
            request->data[i] = static_cast<uint8_t>(ids[i].id);
    }
    return 4 + size_t{request->byte1};
}

void vlk_build_data_request(vlk_data_request_t* request, uint32_t setNumber, uint32_t dataId, bool write,
                            uint32_t length, uint64_t dataAddress, uint64_t readyAddress, const uint8_t* userBytes) {
    std::memset(request, 0, sizeof *request);
    request->setNumber = static_cast<uint8_t>(setNumber);
    request->dataId = static_cast<uint8_t>(dataId);
    request->magic = static_cast<uint16_t>(write ? VLK_DATA_MAGIC_TO_CAMERA : VLK_DATA_MAGIC_FROM_CAMERA);
    request->length = length;
    request->dataAddress = htole64_address(dataAddress);
    request->readyAddress = htole64_address(readyAddress);
    // Without user bytes the field stays zero. When given, userBytes must point to a full eight
    // bytes, as no length comes with it.
    if (userBytes)
        std::memcpy(request->user, userBytes, sizeof request->user);
}

// ---- Blocks the camera writes ----

bool vlk_decode_response(const uint8_t* wire, size_t length, vlk_response_t* out) {
    // The exact length matters because the swap below reads and fills a whole record without
    // looking at length again.
    if (!wire || length != VLK_RESPONSE_SIZE)
        return false;
    swap32_copy(reinterpret_cast<uint8_t*>(out), wire, VLK_RESPONSE_SIZE / 4);
    return true;
}

bool vlk_decode_frame_status(const uint8_t* wire, size_t length, vlk_frame_status_t* out) {
    if (!wire || length != VLK_FRAME_STATUS_SIZE)
        return false;
    swap32_copy(reinterpret_cast<uint8_t*>(out), wire, VLK_FRAME_STATUS_SIZE / 4);
    return true;
}

bool vlk_decode_data_ready(const uint8_t* wire, size_t length, vlk_data_ready_t* out) {
    if (!wire || length != VLK_DATA_READY_SIZE)
        return false;
    // The first quadlet stays packed and the record's accessors take it apart: wire bytes 00 01 02
    // 03 give set number 3, data id 2 and success code 1.
    out->word = ntoh32_quadlet(wire);
    out->length = ntoh32_quadlet(wire + 4);
    return true;
}

// A camera write of any length up to the record's size: the bytes that did not arrive read as zero, and a
// partial last quadlet is converted as a whole.
static void decodePartial(uint8_t* record, size_t recordSize, const uint8_t* wire, size_t length) {
    // Clearing first matters because the swap covers the whole record, not just what arrived. The
    // caller must have checked that length does not exceed recordSize; both callers do.
    std::memset(record, 0, recordSize);
    std::memcpy(record, wire, length);
    swap32_copy(record, record, recordSize / 4);
}

bool vlk_decode_message(const uint8_t* wire, size_t length, vlk_message_t* out) {
    if (!wire || length == 0 || length > VLK_MESSAGE_SIZE)
        return false;
    decodePartial(out->bytes, sizeof out->bytes, wire, length);
    return true;
}

bool vlk_decode_frame_param(const uint8_t* wire, size_t length, vlk_frame_param_t* out, size_t* received) {
    // Four bytes are the minimum because action, length, status and success fill the first
    // quadlet, and later code reads them without checking.
    if (!wire || length < 4 || length > VLK_FRAME_PARAM_SIZE)
        return false;
    decodePartial(reinterpret_cast<uint8_t*>(out), sizeof *out, wire, length);
    if (received)
        *received = length;
    return true;
}

size_t vlk_frame_param_data_bytes(const vlk_frame_param_t& answer, size_t received) {
    // Guards the subtraction below, which is unsigned and would wrap to a huge count.
    if (received < 4)
        return 0;
    // The smallest of three limits wins, so a camera's claim cannot lead a parser past what
    // arrived. A claim of 20 with 16 bytes received leaves 12.
    return std::min({size_t{answer.length}, received - 4, sizeof answer.data});
}

static uint32_t dataQuadlet(const vlk_frame_param_t& answer, size_t offset) {
    // Does no bounds check: callers must make sure that four bytes from offset lie within the
    // answer's usable data.
    const uint8_t* q = answer.data + offset;
    return uint32_t{q[0]} | (uint32_t{q[1]} << 8) | (uint32_t{q[2]} << 16) | (uint32_t{q[3]} << 24);
}

bool vlk_parse_open_answer(const vlk_frame_param_t& answer, size_t received, vlk_open_answer_t* out) {
    const size_t bytes = vlk_frame_param_data_bytes(answer, received);
    if (bytes < 4)
        return false;
    out->channel = answer.data[0];
    out->speed = answer.data[1];
    out->packetSize = static_cast<uint16_t>(answer.data[2] | (answer.data[3] << 8));
    // After the leading quadlet comes one quadlet per entry, so 12 usable bytes hold two entries.
    // The repetitions array has one-byte elements, so its sizeof is also its capacity. Slots from
    // entries on are not written.
    out->entries = std::min((bytes - 4) / 4, sizeof out->repetitions);
    for (size_t i = 0; i < out->entries; ++i) {
        // A quadlet of 0x02000123 means 2 repetitions and 0x123 packets per frame.
        const uint32_t q = dataQuadlet(answer, 4 + 4 * i);
        out->repetitions[i] = static_cast<uint8_t>(q >> 24);
        out->packetsPerFrame[i] = q & 0xFFFFFFu;
    }
    return true;
}

size_t vlk_parse_feature_quadlets(const vlk_frame_param_t& answer, size_t received, size_t offset, Vexil_FEATURE* out,
                                  size_t max) {
    const size_t bytes = vlk_frame_param_data_bytes(answer, received);
    // Also keeps the subtraction below from wrapping. With 14 usable bytes and offset 4, two
    // features are read and the last two bytes ignored.
    if (offset >= bytes)
        return 0;
    const size_t count = std::min((bytes - offset) / 4, max);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t q = dataQuadlet(answer, offset + 4 * i);
        out[i].id = q >> 24;
        out[i].value = q & 0xFFFFu;
    }
    return count;
}

bool vlk_parse_counts_answer(const vlk_frame_param_t& answer, size_t received, uint32_t* features, uint32_t* blocks) {
    // Both 16-bit counts share the first data quadlet, features in its low half. On failure
    // neither output is touched.
    if (vlk_frame_param_data_bytes(answer, received) < 4)
        return false;
    *features = uint32_t{answer.data[0]} | (uint32_t{answer.data[1]} << 8);
    *blocks = uint32_t{answer.data[2]} | (uint32_t{answer.data[3]} << 8);
    return true;
}

// ---- Isochronous packets ----

vlk_iso_header_t vlk_iso_decode_header(uint32_t quadlet) {
    // For example, 0x010043A0 splits into data length 256, tag 1, channel 3, tcode 10 and sy 0.
    vlk_iso_header_t h;
    h.dataLength = static_cast<uint16_t>(quadlet >> 16);
    h.tag = static_cast<uint8_t>((quadlet >> 14) & 0x3u);
    h.channel = static_cast<uint8_t>((quadlet >> 8) & 0x3Fu);
    h.tcode = static_cast<uint8_t>((quadlet >> 4) & 0xFu);
    h.sy = static_cast<uint8_t>(quadlet & 0xFu);
    return h;
}

uint32_t vlk_iso_encode_header(const vlk_iso_header_t& h) {
    // Masking keeps an oversized field from changing its neighbours. The fields cover all 32 bits,
    // so encoding a decoded header gives back the same quadlet.
    return (uint32_t{h.dataLength} << 16) | ((uint32_t{h.tag} & 0x3u) << 14) | ((uint32_t{h.channel} & 0x3Fu) << 8) |
           ((uint32_t{h.tcode} & 0xFu) << 4) | (uint32_t{h.sy} & 0xFu);
}
