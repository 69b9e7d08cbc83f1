/*
 * Turns the camera's byte blocks, and a caller's FPGA block, into plain values and version
 * records. Numbers are built from single bytes, lowest first, so the host's byte order does not
 * matter; only the bit count in fpga_block_valid is copied in host order. The decode functions
 * ignore bytes 0 and 1 of an answer, so answer_good has to be asked first. Version readers that
 * return a code test status or magic before writing, so a non-zero result leaves the record
 * untouched.
 */
#include "quillet/api/CameraAnswers.h"

#include "quillet/api/QuilletRecords.h"

#include <cstring>
#include <ctime>

bool answer_good(const uint8_t answer[kAnswerBytes], uint8_t code) {
    return answer[0] == code && answer[1] == 0;
}

void decode_offset_gain(const uint8_t answer[kAnswerBytes], int cameraType, int* offset, int* gain) {
    *gain = answer[4] | (answer[5] << 8);
    int value = answer[6] | (answer[7] << 8);
    // Bit 8 acts as a sign flag, not two's complement: bytes 05 01 give 0x105 and so -5. Other
    // camera types keep 261.
    if (cameraType == 1 && (value & 0x100) != 0)
        value = -(value & 0xFF);
    *offset = value;
}

int decode_delay(const uint8_t answer[kAnswerBytes]) {
    // The mask keeps the delay within 0 to 0x7FFFFF, so it is never negative.
    return answer[4] | (answer[5] << 8) | ((answer[6] & 0x7F) << 16);
}

int colour_letter_kind(uint8_t letter) {
    switch (letter) {
    case 'M':
    case 'm':
    case 'n':
        return 0;
    case 'C':
    case 'c':
    case 'F':
    case 'k':
        return 1;
    default:
        return -1;
    }
}

namespace {

uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t le32(const uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}

void clearVersion(QLET_VERSION* v) {
    std::memset(v, 0, sizeof *v);
}

// Calendar date of a time stamp in seconds, in local time.
void localDate(uint32_t seconds, QLET_VERSION* v) {
    const time_t t = time_t(seconds);
    struct tm tmv {};
    if (localtime_r(&t, &tmv) == nullptr)
        return;
    // tm_year counts from 1900 and tm_mon from 0.
    v->Year = tmv.tm_year + 1900;
    v->Month = tmv.tm_mon + 1;
    v->Day = tmv.tm_mday;
}

constexpr uint32_t kWhiteShadingMagic = 0x57485445u;

} // namespace

void decode_version_answer(const uint8_t answer[kAnswerBytes], bool withText, QLET_VERSION* version) {
    clearVersion(version);
    version->Major = answer[4];
    version->Minor = answer[5];
    version->Day = answer[8];
    version->Month = answer[9];
    version->Year = int32_t(le16(answer + 10));
    if (!withText)
        return;
    constexpr size_t kTextBytes = kAnswerBytes - 12;
    size_t n = 0;
    while (n < kTextBytes && answer[12 + n] != 0)
        ++n;
    // Cut to the record's text field, keeping one byte for the terminator.
    n = n < sizeof version->Text - 1 ? n : sizeof version->Text - 1;
    std::memcpy(version->Text, answer + 12, n);
    version->Text[n] = '\0';
}

int decode_fpga_version_answer(const uint8_t answer[kAnswerBytes], QLET_VERSION* version) {
    const uint8_t status = answer[2];
    const uint8_t low = status & 0x7F;
    // Tested before bit 7, so 0x01 and 0x81 both give 24; 0x02 gives 33, 0x80 gives 23 and 0x82
    // fills the record.
    if (low == 1)
        return 24;
    if ((status & 0x80) == 0)
        return 33;
    if (low != 2)
        return 23;
    decode_version_answer(answer, true, version);
    return 0;
}

int whiteref_version(const uint8_t* block, uint64_t length, QLET_VERSION* version) {
    if (block == nullptr || length < 8)
        return 1;
    // 18 bytes are needed because the year ends at byte 17.
    if (std::memcmp(block + 4, "ZWEK", 4) == 0 && length >= 18) {
        clearVersion(version);
        version->Major = block[12];
        version->Minor = block[13];
        version->Day = block[14];
        version->Month = block[15];
        version->Year = int32_t(le16(block + 16));
        return 0;
    }
    if (le32(block + 4) == kWhiteShadingMagic && length >= 92) {
        clearVersion(version);
        version->Major = 0;
        version->Minor = 1;
        // Must follow clearVersion: if the time conversion fails, the date stays zero.
        localDate(le32(block + 88), version);
        return 0;
    }
    return 1;
}

int dualoutlut_version(const uint8_t* block, uint64_t length, QLET_VERSION* version) {
    if (block == nullptr || length < 32 || std::memcmp(block + 4, "DMQL", 4) != 0)
        return 1;
    clearVersion(version);
    version->Major = block[12];
    version->Minor = block[13];
    version->Day = block[28];
    version->Month = block[29];
    version->Year = int32_t(le16(block + 30));
    return 0;
}

int blemish_header_version(const uint8_t* header, QLET_VERSION* version) {
    if (header == nullptr || header[0] != 0x45 || header[1] != 0x23)
        return 1;
    clearVersion(version);
    // Byte 9 counts only when byte 8 is zero; the minor number falls back from byte 10 to 11
    // likewise.
    version->Major = header[8] != 0 ? header[8] : header[9];
    version->Minor = header[10] != 0 ? header[10] : header[11];
    localDate(le32(header + 12), version);
    return 0;
}

int32_t fpga_write_timeout(uint32_t bytes) {
    return int32_t(bytes / 20 + 5);
}

bool fpga_block_valid(const void* data, long length, uint32_t* bytes) {
    if (data == nullptr || length < 4)
        return false;
    uint32_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    // 64 bits: a bit count near 2^32 must not wrap to an empty stream.
    const uint64_t n = (uint64_t(bits) + 7) / 8;
    // The length must match exactly: 9 bits need 2 bytes, so only a 6-byte block passes.
    if (n == 0 || uint64_t(length) != 4 + n)
        return false;
    *bytes = uint32_t(n);
    return true;
}
