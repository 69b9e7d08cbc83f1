// The camera wire protocol, byte for byte: blocks the host writes and blocks the camera writes, as literal
// wire bytes (quadlets most significant byte first).
#include "vexilink/VexilinkIdentities.h"
#include "vexilink/vexilinkprivate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The record's bytes as they lie in memory. The expected values are those of a little-endian host,
// where a 16-bit 0x0123 appears as 23 01.
template <class R> Bytes recordBytes(const R& r) {
    Bytes b(sizeof(R));
    std::memcpy(b.data(), &r, sizeof(R));
    return b;
}

// Converts the first written bytes of a record to wire order, padded to whole quadlets: 12 bytes
// stay 12, 5 would become 8. Requests shorter than their record pass the length their builder
// returned.
template <class R> Bytes wireOf(const R& r, size_t written = sizeof(R)) {
    Bytes w(vlk_padded_length(written));
    htonblock_copy(w.data(), reinterpret_cast<const uint8_t*>(&r), written);
    return w;
}

// A decoded record's bytes, or nothing when the decoder refused the block.
template <class R, class Decode> std::optional<Bytes> decoded(const Bytes& in, Decode decode) {
    R r;
    // A byte that the decoder leaves unset keeps 0xEE and fails the comparison.
    std::memset(&r, 0xEE, sizeof r);
    if (!decode(in.data(), in.size(), &r))
        return std::nullopt;
    return recordBytes(r);
}

// One row of the table: run encodes fixed values or decodes input, and its result must equal
// expected. With an empty expected, the row passes only if the decoder refuses the block.
struct WireVector {
    const char* name;
    Bytes input; // wire bytes for the decoders; unused by the encoders
    std::function<std::optional<Bytes>(const Bytes&)> run;
    std::optional<Bytes> expected; // nothing: the block is refused
};

Bytes zeros(size_t n) {
    return Bytes(n, 0);
}
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The parameter decoder also reports how many bytes arrived, so it does not fit decoded(). Only
// the first prefix bytes of the record are compared.
std::optional<Bytes> frameParamPrefix(const Bytes& in, size_t prefix) {
    vlk_frame_param_t p;
    size_t received = 0;
    if (!vlk_decode_frame_param(in.data(), in.size(), &p, &received))
        return std::nullopt;
    Bytes b = recordBytes(p);
    b.resize(prefix);
    return b;
}

// The table is built once, on the first call, and handed out by reference.
const std::vector<WireVector>& wireVectors() {
    // clang-format off
  static const std::vector<WireVector> v = {
      // Command code 0x12 in byte 0 and parameter 0x34 in byte 1: the low bytes of the first command quadlet.
      {"command block, code in the low byte of its first command quadlet",
       {},
       [](const Bytes&) -> std::optional<Bytes> {
         // Value initialization makes the command bytes that are not set go out as zeros. Byte 31
         // is the last of its quadlet and therefore travels first in it: 99 00 00 00.
         Vexil_REQUEST r{};
         r.command[0] = 0x12;
         r.command[1] = 0x34;
         r.command[31] = 0x99;
         r.flags = 0x1A5;  // only the low byte travels
         Bytes w(VLK_COMMAND_BLOCK_SIZE);
         vlk_encode_command(w.data(), r, 0x0123);
         return w;
       },
       cat(cat(Bytes{0x01, 0x23, 0x00, 0xA5, 0x00, 0x00, 0x34, 0x12}, zeros(24)), Bytes{0x99, 0x00, 0x00, 0x00})},

      // Type 5 range at host address 0xABCD_1234_5678: address bits 31..0, then type << 16 | bits 47..32.
      {"host range announcement, low quadlet first",
       {},
       [](const Bytes&) -> std::optional<Bytes> {
         Bytes w(8);
         vlk_encode_host_range(w.data(), VLK_RANGE_FRAME_PARAM, 0xABCD12345678ull);
         return w;
       },
       Bytes{0x12, 0x34, 0x56, 0x78, 0x00, 0x05, 0xAB, 0xCD}},

      {"owner GUID, high quadlet first",
       {},
       [](const Bytes&) -> std::optional<Bytes> {
         // A GUID goes the other way round than a host range, which sends its low quadlet first,
         // so the two need separate encoders.
         Bytes w(8);
         hton64_guid(w.data(), 0x0E4B560000170042ull);
         return w;
       },
       Bytes{0x0E, 0x4B, 0x56, 0x00, 0x00, 0x17, 0x00, 0x42}},

      // A 5-byte write: the request says 5, the data range offers 8 converted bytes.
      {"data request of a 5-byte write",
       {},
       [](const Bytes&) -> std::optional<Bytes> {
         vlk_data_request_t r;
         const uint8_t user[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         // Of the set number 0x101 only the low byte travels: the first quadlet 5A AA 55 01 is the
         // magic, data id 0x55 and set 1. Each address goes low quadlet first. The user bytes are
         // reversed within their quadlets, 1 2 3 4 becoming 04 03 02 01.
         vlk_build_data_request(&r, 0x101, 0x55, true, 5, 0x000123456780ull, 0x000123456800ull, user);
         return wireOf(r);
       },
       Bytes{0x5A, 0xAA, 0x55, 0x01, 0x00, 0x00, 0x00, 0x05, 0x23, 0x45, 0x67, 0x80, 0x00, 0x00, 0x00, 0x01,
             0x23, 0x45, 0x68, 0x00, 0x00, 0x00, 0x00, 0x01, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}},
      {"data of a 5-byte write, padded to 8",
       {},
       [](const Bytes&) -> std::optional<Bytes> {
         const uint8_t data[5] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
         // Filled with 0xEE, so padding left unwritten would show. The fifth byte has a quadlet to
         // itself and becomes 00 00 00 A5.
         Bytes w(vlk_padded_length(5), 0xEE);
         EXPECT_EQ(htonblock_copy(w.data(), data, 5), 8u);
         return w;
       },
       Bytes{0xA4, 0xA3, 0xA2, 0xA1, 0x00, 0x00, 0x00, 0xA5}},
      {"data request of a camera-to-host read",
       {},
       [](const Bytes&) -> std::optional<Bytes> {
         vlk_data_request_t r;
         // The data area starts 8 bytes after the ready area, 0x1008 against 0x1000. Null user
         // data goes out as eight zero bytes.
         vlk_build_data_request(&r, 0, 85, false, 4, 0x000000001008ull, 0x000000001000ull, nullptr);
         return wireOf(r);
       },
       cat(Bytes{0xCA, 0xAA, 0x55, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x10, 0x08, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00},
           zeros(8))},

      {"start request, endless with a sequence",
       {},
       [](const Bytes&) -> std::optional<Bytes> {
         vlk_frame_request_t r;
         const uint32_t seq[3] = {0, 2, 1};
         // In the first quadlet, 13 00 03 01, the repeat count 00 stands for endless and 03 is the
         // sequence length. The indices 0, 2, 1 take one byte each and appear reversed, after a
         // zero pad: 00 01 02 00.
         const size_t n = vlk_build_frame_start(&r, seq, 3, Vexil_REPEAT_ENDLESS);
         EXPECT_EQ(n, 48u);
         Bytes w = wireOf(r, n);
         w.resize(8);
         return w;
       },
       Bytes{0x13, 0x00, 0x03, 0x01, 0x00, 0x01, 0x02, 0x00}},
      {"start request, 255 cycles without a sequence",
       {},
       [](const Bytes&) -> std::optional<Bytes> {
         vlk_frame_request_t r;
         // The builder runs as an argument, before the body of wireOf reads r through its
         // reference, so the copy sees the filled request. The count 255 still fits its single
         // byte as FF, and the sequence length is 0.
         Bytes w = wireOf(r, vlk_build_frame_start(&r, nullptr, 0, 255));
         w.resize(8);
         return w;
       },
       Bytes{0x02, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {"set request with two features",
       {},
       [](const Bytes&) -> std::optional<Bytes> {
         vlk_frame_request_t r;
         const Vexil_FEATURE f[2] = {{0x21, 0xBEEF}, {0x1FF, 0x12345}};  // 8-bit ids, 16-bit values
         // A 4-byte head and one quadlet per feature make 12. The length byte in the head counts
         // the features alone, 2 x 4 = 8, and of 0x0A000003 only the low byte 03 travels.
         const size_t n = vlk_build_frame_set(&r, 0x0A000003, 1, f, 2);
         EXPECT_EQ(n, 12u);
         return wireOf(r, n);
       },
       Bytes{0x01, 0x03, 0x08, 0x0C, 0x21, 0x00, 0xBE, 0xEF, 0xFF, 0x00, 0x23, 0x45}},
      {"value inquiry of three ids, count padded to 4",
       {},
       [](const Bytes&) -> std::optional<Bytes> {
         vlk_frame_request_t r;
         const Vexil_FEATURE ids[3] = {{7, 0}, {8, 0}, {9, 0}};
         // An id takes one byte here, so three of them are padded to one quadlet and reversed to
         // 00 09 08 07. The length byte holds the padded 4, and with the head the request is 8
         // bytes.
         const size_t n = vlk_build_frame_inquiry(&r, 0x02, 0x02000005, ids, 3);
         EXPECT_EQ(n, 8u);
         return wireOf(r, n);
       },
       Bytes{0x02, 0x05, 0x04, 0x0D, 0x00, 0x09, 0x08, 0x07}},

      // Blocks written by the camera.
      {"frame status of 8 bytes",
       {0x01, 0x05, 0x00, 0x0F, 0x00, 0x00, 0x02, 0x03},
       [](const Bytes& in) { return decoded<vlk_frame_status_t>(in, vlk_decode_frame_status); },
       Bytes{0x0F, 0x00, 0x05, 0x01, 0x03, 0x02, 0x00, 0x00}},
      {"frame status of 9 bytes is refused",
       {0x01, 0x05, 0x00, 0x0F, 0x00, 0x00, 0x02, 0x03, 0x00},
       [](const Bytes& in) { return decoded<vlk_frame_status_t>(in, vlk_decode_frame_status); },
       std::nullopt},
      {"response of 132 bytes",
       cat(Bytes{0x01, 0x23, 0xFF, 0xFF, 0x00, 0x00, 0x07, 0x11}, Bytes(124, 0)),
       [](const Bytes& in) -> std::optional<Bytes> {
         auto r = decoded<vlk_response_t>(in, vlk_decode_response);
         // Only a decoded block is shortened; a refused one stays empty, so the test can tell the
         // two apart.
         if (r) r->resize(8);
         return r;
       },
       Bytes{0xFF, 0xFF, 0x23, 0x01, 0x11, 0x07, 0x00, 0x00}},
      {"response of 131 bytes is refused",
       Bytes(131, 0x11),
       [](const Bytes& in) { return decoded<vlk_response_t>(in, vlk_decode_response); },
       std::nullopt},
      {"frame parameter answer of 192 bytes",
       cat(Bytes{0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x02, 0x05}, Bytes(184, 0)),
       [](const Bytes& in) { return frameParamPrefix(in, 8); },
       Bytes{0x00, 0x00, 0x08, 0x00, 0x05, 0x02, 0x10, 0x00}},
      {"frame parameter answer of 193 bytes is refused",
       Bytes(193, 0),
       [](const Bytes& in) { return frameParamPrefix(in, 8); },
       std::nullopt},
      {"ready message with success code 0x300",
       {0x03, 0x00, 0x55, 0x01, 0x00, 0x00, 0x00, 0x05},
       [](const Bytes& in) { return decoded<vlk_data_ready_t>(in, vlk_decode_data_ready); },
       Bytes{0x01, 0x55, 0x00, 0x03, 0x05, 0x00, 0x00, 0x00}},
      {"ready message of 12 bytes is refused",
       Bytes(12, 0),
       [](const Bytes& in) { return decoded<vlk_data_ready_t>(in, vlk_decode_data_ready); },
       std::nullopt},
      {"camera message of 129 bytes is refused",
       Bytes(129, 0),
       [](const Bytes& in) { return decoded<vlk_message_t>(in, vlk_decode_message); },
       std::nullopt},
  };
    // clang-format on
    return v;
}

TEST(WireVectors, EveryBlockByteForByte) {
    for (const WireVector& v : wireVectors()) {
        SCOPED_TRACE(v.name);
        const std::optional<Bytes> got = v.run(v.input);
        // Checked before the bytes, so both optionals are known to be filled when they are
        // dereferenced below. A mismatch here ends the loop, while unequal bytes let the later
        // rows run.
        ASSERT_EQ(got.has_value(), v.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *v.expected);
        }
    }
}

// The two ends of the protocol agree field by field, not only byte by byte.
TEST(WireRecords, DecodedFieldsAndAbortSuccess) {
    // Within a quadlet the last wire byte is the first of the record: 00 00 02 03 gives frame
    // index 3, then repetition 2.
    const Bytes status = {0x01, 0x05, 0x00, 0x0F, 0x00, 0x00, 0x02, 0x03};
    vlk_frame_status_t s;
    ASSERT_TRUE(vlk_decode_frame_status(status.data(), status.size(), &s));
    EXPECT_EQ(s.action, 0x0F);
    EXPECT_EQ(s.status, FRAME_STATUS_END_TRANSFER);
    EXPECT_EQ(s.frameIndex, 3);
    EXPECT_EQ(s.repetition, 2);

    // Read from its end, the first quadlet is set 7, data id 2 and success code 0x0E85. The second
    // is the length, 0x1000.
    const Bytes ready = {0x0E, 0x85, 0x02, 0x07, 0x00, 0x00, 0x10, 0x00};
    vlk_data_ready_t r;
    ASSERT_TRUE(vlk_decode_data_ready(ready.data(), ready.size(), &r));
    EXPECT_EQ(r.setNumber(), 7);
    EXPECT_EQ(r.dataId(), 2);
    EXPECT_EQ(r.successCode(), 0xE85u);
    EXPECT_EQ(r.length, 0x1000u);

    // Code 33 counts as success for an abort but as failure for a close, so the check needs the
    // action as well as the code.
    EXPECT_TRUE(vlk_frame_request_succeeded(VLK_FRM_ACTION_ABORT, 33));
    EXPECT_FALSE(vlk_frame_request_succeeded(VLK_FRM_ACTION_CLOSE, 33));
    EXPECT_TRUE(vlk_frame_request_succeeded(VLK_FRM_ACTION_OPEN, 0));
}

TEST(WireRecords, OpenAnswerIsClippedToWhatArrived) {
    // Channel 3, speed 2, packet size 4096, two entries: 1 x 654 packets, 5 x 0xFFFFFF packets.
    const Bytes wire = {0x00, 0x00, 0x0C, 0x00, 0x10, 0x00, 0x02, 0x03, 0x01, 0x00, 0x02, 0x8E, 0x05, 0xFF, 0xFF, 0xFF};
    vlk_frame_param_t p;
    // The decoder stores here how many bytes arrived, and the parsers use it as a limit on the
    // length the camera claims.
    size_t received = 0;
    ASSERT_TRUE(vlk_decode_frame_param(wire.data(), wire.size(), &p, &received));
    vlk_open_answer_t open;
    ASSERT_TRUE(vlk_parse_open_answer(p, received, &open));
    EXPECT_EQ(open.channel, 3);
    EXPECT_EQ(open.speed, 2);
    EXPECT_EQ(open.packetSize, 4096);
    // The 12 answer bytes are 4 for channel, speed and packet size, then two entries of 4.
    ASSERT_EQ(open.entries, 2u);
    EXPECT_EQ(open.repetitions[0], 1);
    // An entry has its repetitions in the top byte and its packets in the low 24 bits: 01 00 02 8E
    // is 1 and 0x28E = 654.
    EXPECT_EQ(open.packetsPerFrame[0], 654u);
    EXPECT_EQ(open.repetitions[1], 5);
    EXPECT_EQ(vlk_frame_bytes(open.packetsPerFrame[1], open.packetSize), 0xFFFFFFull * 4096); // no 32-bit wrap

    // The camera claims 188 answer bytes but sends 12: only what arrived is read.
    Bytes lying = wire;
    lying[2] = 188;
    // Twelve bytes are the 4-byte head, the channel quadlet and a single entry.
    lying.resize(12);
    ASSERT_TRUE(vlk_decode_frame_param(lying.data(), lying.size(), &p, &received));
    ASSERT_TRUE(vlk_parse_open_answer(p, received, &open));
    EXPECT_EQ(open.entries, 1u);

    // A length byte below 4 cannot hold the channel and packet size.
    Bytes shortAnswer = wire;
    shortAnswer[2] = 3;
    // The decoder accepts this block, as its size is in order; refusing the content is the
    // parser's part.
    ASSERT_TRUE(vlk_decode_frame_param(shortAnswer.data(), shortAnswer.size(), &p, &received));
    EXPECT_FALSE(vlk_parse_open_answer(p, received, &open));
}

TEST(WireRecords, FeatureQuadletsAndCounts) {
    // Inquiry 0x0A answer, then a value answer of two features: (0x21, 0xBEEF), (0x22, 0x0001).
    const Bytes counts = {0x00, 0x00, 0x04, 0x0D, 0x00, 0x02, 0x00, 0x2F};
    vlk_frame_param_t p;
    size_t received = 0;
    ASSERT_TRUE(vlk_decode_frame_param(counts.data(), counts.size(), &p, &received));
    uint32_t features = 0, blocks = 0;
    // Both counts share the second quadlet: 0x0002 blocks in the upper half and 0x002F = 47
    // features in the lower.
    ASSERT_TRUE(vlk_parse_counts_answer(p, received, &features, &blocks));
    EXPECT_EQ(features, 47u);
    EXPECT_EQ(blocks, 2u);

    const Bytes values = {0x00, 0x00, 0x08, 0x0D, 0x21, 0x00, 0xBE, 0xEF, 0x22, 0x00, 0x00, 0x01};
    ASSERT_TRUE(vlk_decode_frame_param(values.data(), values.size(), &p, &received));
    Vexil_FEATURE out[4] = {};
    // Eight answer bytes are two features of one quadlet each, with the id in the top byte and the
    // value in the low 16 bits: 21 00 BE EF is 0x21 and 0xBEEF.
    ASSERT_EQ(vlk_parse_feature_quadlets(p, received, 0, out, 4), 2u);
    EXPECT_EQ(out[0].id, 0x21u);
    EXPECT_EQ(out[0].value, 0xBEEFu);
    EXPECT_EQ(out[1].id, 0x22u);
    EXPECT_EQ(out[1].value, 1u);
    EXPECT_EQ(vlk_parse_feature_quadlets(p, received, 0, out, 1), 1u); // the caller's room holds
}

TEST(WireRecords, ConversionsRoundTrip) {
    // 37 is no multiple of 4: the wire form takes 40 bytes while back has room for 37, so the
    // return conversion must stop inside the last quadlet.
    Bytes data(37);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    Bytes wire(vlk_padded_length(data.size()));
    ASSERT_EQ(htonblock_copy(wire.data(), data.data(), data.size()), 40u);
    Bytes back(data.size());
    ntohblock_copy(back.data(), wire.data(), back.size());
    EXPECT_EQ(back, data);

    uint8_t b[8];
    hton64_guid(b, 0x0123456789ABCDEFull);
    EXPECT_EQ(ntoh64_guid(b), 0x0123456789ABCDEFull);
    hton64_address(b, 0x0123456789ABCDEFull);
    // All 64 bits of an address survive the round trip, not just the low 48.
    EXPECT_EQ(ntoh64_address(b), 0x0123456789ABCDEFull);
    // Rounding up needs a 64-bit result; in 32 bits this length would wrap to 0.
    EXPECT_EQ(vlk_padded_length(0xFFFFFFFFull), 0x100000000ull);

    const vlk_iso_header_t h{4096, 1, 63, VLK_ISO_TCODE, 3};
    const uint32_t q = vlk_iso_encode_header(h);
    // The upper half is the length 4096 = 0x1000. Below it, tag 1 << 14, channel 63 << 8, tcode
    // 0xA << 4 and sy 3 add up to 0x7FA3.
    EXPECT_EQ(q, 0x1000'7FA3u);
    const vlk_iso_header_t d = vlk_iso_decode_header(q);
    EXPECT_EQ(d.dataLength, 4096);
    EXPECT_EQ(d.tag, 1);
    EXPECT_EQ(d.channel, 63);
    EXPECT_EQ(d.tcode, VLK_ISO_TCODE);
    EXPECT_EQ(d.sy, 3);
    // The offset is packet index times packet size, here 63299584.
    EXPECT_EQ(vlk_iso_packet_offset(15454, 4096), 15454ull * 4096);
}

} // namespace
