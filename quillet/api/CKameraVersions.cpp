// What the camera knows about itself: the versions of its components and stored blocks, the size of its
// data frames; and the display tables of its pipeline.
#include "quillet/api/CKamera.h"
#include "quillet/api/CZuordnung.h"
#include "quillet/api/CameraAnswers.h"
#include "quillet/pipeline/CDibLuts.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint8_t kVersionCommand = 11;
constexpr uint8_t kDataInfoCommand = 37;
constexpr uint32_t kWhiterefId = 6;
constexpr uint32_t kWhiterefBytes = 262144;
constexpr uint32_t kDualoutId = 5;
constexpr uint32_t kDualoutSet = 6;
constexpr uint32_t kDualoutBytes = 10000;
constexpr uint8_t kDefectListId = 86;
constexpr int32_t kBlockReadTimeout = 5000;

// The length is handed on as it is; the caller must provide a buffer that holds what this length
// makes the camera send.
int readBlock(uint64_t guid, uint8_t* buffer, uint32_t length, uint32_t id, uint32_t set) {
    const uint8_t user[8] = {};
    return vexilink_status(Vexil_ReadDataFromCamera(guid, length, buffer, id, set, user, kBlockReadTimeout));
}

// Zero-filled, so that a short read never hands out stale heap bytes; null when it cannot be had.
std::unique_ptr<uint8_t[]> blockBuffer(uint64_t bytes) {
    std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[bytes]);
    if (p)
        std::memset(p.get(), 0, bytes);
    return p;
}

} // namespace

// Maps the caller's kind to a source: a version command with its own sub number, or a block stored
// in the camera. The numbers differ, for instance kind 6 asks for sub 4 and kind 7 for sub 3.
// Kinds without a case, such as 4 and 5, return 2, as does a null version.
int CKamera::GetCameraVersion(int kind, QLET_VERSION* version) {
    if (version == nullptr)
        return 2;
    switch (kind) {
    case 0:
        return GetVersion_Firmeware(version);
    case 1:
    case 3:
        return GetVersion_FPGA(kind, version);
    case 2:
        return GetVersion_Loader(version);
    case 6:
        return GetVersion_erw(4, version);
    case 7:
        return GetVersion_erw(3, version);
    case 8:
        return GetVersion_erw(5, version);
    case 9:
        return GetVersion_erw(6, version);
    case 13:
        return GetVersion_erw(7, version);
    case 10:
        return GetVersion_whiteref(version);
    case 11:
        return GetVersion_dualoutlut(version);
    case 12:
        return GetVersion_blemish(version);
    default:
        return 2;
    }
}

// The answer may be decoded only when this returns 0; the callers leave the version untouched
// otherwise.
int CKamera::GetVersion(int sub, unsigned char answer[128]) {
    uint8_t request[32] = {};
    request[0] = kVersionCommand;
    request[3] = uint8_t(sub);
    return command(request, answer);
}

int CKamera::GetVersion_Firmeware(QLET_VERSION* version) {
    uint8_t answer[kAnswerBytes];
    const int result = GetVersion(0, answer);
    if (result == 0)
        decode_version_answer(answer, true, version);
    return result;
}

int CKamera::GetVersion_Loader(QLET_VERSION* version) {
    uint8_t answer[kAnswerBytes];
    const int result = GetVersion(2, answer);
    if (result == 0)
        decode_version_answer(answer, true, version);
    return result;
}

int CKamera::GetVersion_erw(int sub, QLET_VERSION* version) {
    uint8_t answer[kAnswerBytes];
    const int result = GetVersion(sub, answer);
    if (result == 0)
        decode_version_answer(answer, false, version);
    return result;
}

int CKamera::GetVersion_FPGA(int kind, QLET_VERSION* version) {
    // Has to come before the tests, which read fpgaTypeFlags.
    GetFPGAType();
    // Kinds 1 and 3 send the same request, sub 1. The kind only decides which flag bit must be set
    // and which code, 34 or 35, reports that it is not.
    if (kind == 1 && (fpgaTypeFlags & 1) == 0)
        return 34;
    if (kind == 3 && (fpgaTypeFlags & 2) == 0)
        return 35;
    uint8_t answer[kAnswerBytes];
    const int result = GetVersion(1, answer);
    if (result != 0)
        return result;
    // The decoder can fail too, so its result is returned instead of a plain 0.
    return decode_fpga_version_answer(answer, version);
}

// A failed allocation returns 1, a failed read its own code; the block is decoded only after a
// complete call.
int CKamera::GetVersion_whiteref(QLET_VERSION* version) {
    auto buffer = blockBuffer(kWhiterefBytes);
    if (!buffer)
        return 1;
    const int result = read_whiteref(buffer.get(), kWhiterefBytes);
    if (result != 0)
        return result;
    return whiteref_version(buffer.get(), kWhiterefBytes, version);
}

int CKamera::GetVersion_dualoutlut(QLET_VERSION* version) {
    auto buffer = blockBuffer(kDualoutBytes);
    if (!buffer)
        return 1;
    const int result = read_dualoutlut(buffer.get(), kDualoutBytes);
    if (result != 0)
        return result;
    return dualoutlut_version(buffer.get(), kDualoutBytes, version);
}

// Works in two steps: the data info command gives the size of the stored block, then the block is
// read and its header decoded. A failed command, a size of 0 and a failed read all return 7, so
// the original code is not passed on.
int CKamera::GetVersion_blemish(QLET_VERSION* version) {
    uint8_t request[32] = {};
    request[0] = kDataInfoCommand;
    request[2] = kDefectListId;
    uint8_t answer[kAnswerBytes];
    if (command(request, answer) != 0)
        return 7;
    // The size is little-endian in answer bytes 12 to 15: 00 10 00 00 is 4096.
    const uint32_t size = uint32_t(answer[12]) | uint32_t(answer[13]) << 8 | uint32_t(answer[14]) << 16 |
                          uint32_t(answer[15]) << 24;
    if (size == 0)
        return 7;
    // Only the header is used: a quarter of the block is enough, and the header always fits the buffer.
    const uint32_t length = uint32_t((uint64_t(size) + 3) / 4);
    // The length is rounded up, and the buffer has four bytes for each unit of it. A size of 4098
    // gives length 1025 and 4100 bytes; a size of 5 gives length 2, whose 8 bytes are raised to 16
    // for the header. The 64-bit sum keeps a size near the 32-bit limit from wrapping.
    const uint64_t bytes = uint64_t(length) * 4 < 16 ? 16 : uint64_t(length) * 4;
    auto buffer = blockBuffer(bytes);
    if (!buffer)
        return 1;
    if (readBlock(guid, buffer.get(), length, kDefectListId, 0) != 0)
        return 7;
    return GetBlemishVersion(buffer.get(), version);
}

int CKamera::GetBlemishVersion(const unsigned char* header, QLET_VERSION* version) {
    if (version == nullptr)
        return 1;
    return blemish_header_version(header, version);
}

// A null info is allowed: the command is still sent and its result returned. The structure must
// not be larger than the answer buffer it is copied from.
int CKamera::GetDataIDInfo(int, Vexil_DataReqInf_Inf_RESPONSE* info) {
    uint8_t request[32] = {};
    request[0] = kDataInfoCommand;
    uint8_t answer[kAnswerBytes];
    const int result = command(request, answer);
    if (result == 0 && info != nullptr)
        std::memcpy(info, answer, sizeof *info);
    return result;
}

int CKamera::read_whiteref(unsigned char* buffer, unsigned int length) {
    return readBlock(guid, buffer, length, kWhiterefId, 0);
}

int CKamera::read_dualoutlut(unsigned char* buffer, unsigned int length) {
    return readBlock(guid, buffer, length, kDualoutId, kDualoutSet);
}

// Computes the size from the geometry without asking the camera. On a return of 2, *size is not
// written.
int CKamera::GetDataSize(int kind, unsigned int* size) {
    if (size == nullptr || (kind != 0 && kind != 1))
        return 2;
    const bool tarvi = cameraType == 20;
    const uint64_t width = uint64_t(tarvi ? fullWidth : sensorWidth);
    const uint64_t height = uint64_t(tarvi ? fullHeight : sensorHeight);
    const uint64_t bytesPerPixel = uint64_t((sigBits + 7) / 8);
    // Counted in rows: kind 1 has one more than kind 0, and the 1536 x 232 format adds two to
    // either.
    uint64_t extra = kind == 0 ? 0 : 1;
    if (width == 1536 && height == 232)
        extra += 2;
    const uint64_t pixels = bytesPerPixel * width * (height + extra);
    // Adds 608 bytes for kind 0 or 64 for kind 1 and rounds up to a multiple of 4; the other 3 are
    // for the rounding. With 1536 x 232 and 12 bits, kind 0 has 2 * 1536 * 234 = 718848 bytes of
    // pixels and returns 719456.
    const uint64_t bytes = (pixels + (kind == 0 ? 611 : 67)) & ~uint64_t(3);
    // The sum is kept in 64 bits so that a size too large for the result is refused here instead
    // of wrapping.
    if (bytes > UINT32_MAX)
        return 2;
    *size = unsigned(bytes);
    return 0;
}

int CKamera::Set_DIBLuts(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* grey,
                         int length) {
    // The grey table comes first in setzen but last in this method's parameters, so keep the order
    // when changing either. Every error of setzen is reported as 2.
    return imageProcessing.dibLuts().setzen(grey, red, green, blue, length) == 0 ? 0 : 2;
}
