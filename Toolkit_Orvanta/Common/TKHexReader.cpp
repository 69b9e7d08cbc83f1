#include "Toolkit_Orvanta/Common/TKHexReader.h"

#include <cstring>

namespace {

// Reader states: 0 outside a record, 1 length next, 2 address high, 3 address low, 4 type, 5 data,
// 6 checksum, 7 record complete, 8 record ended, 9 error.
enum : int {
    kIdle = 0,
    kLength = 1,
    kAddressHigh = 2,
    kAddressLow = 3,
    kType = 4,
    kData = 5,
    kChecksum = 6,
    kComplete = 7,
    kEnded = 8,
    kError = 9,
};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

TKHexReader::TKHexReader(const char* text, size_t size) : text_(text), size_(text ? size : 0) {}

bool TKHexReader::ReadNextCharacters(size_t* position, TKHexRecord* record, int limit) {
    std::memset(record, 0, sizeof *record);
    state_ = kIdle;
    digitCount_ = 0;
    int count = 0;
    while (*position < size_) {
        const char ch = text_[(*position)++];
        if (ch == '\r' || ch == '\n') {
            // Every line end starts a line, so the LF of a CR LF is an empty line and the next ':' still
            // opens a record.
            lineCharacters_ = 0;
            if (state_ == kIdle)
                continue;
            if (state_ == kComplete) {
                state_ = kEnded;
                return true;
            }
            state_ = kError;
            return false;
        }
        ++lineCharacters_;
        if (state_ != kIdle && ++count > limit) {
            state_ = kError;
            return false;
        }
        if (ch == ':') {
            if (state_ == kIdle && lineCharacters_ == 1) {
                state_ = kLength;
                checksum_ = 0;
                digitCount_ = 0;
                count = 1;
            }
            continue;
        }
        if (hexValue(ch) < 0 || state_ == kIdle)
            continue;
        if (state_ == kComplete) { // more digits after the checksum
            state_ = kError;
            return false;
        }
        digits_[digitCount_++] = ch;
        if (digitCount_ < 2)
            continue;
        digits_[2] = 0;
        digitCount_ = 0;
        const uint8_t byte = uint8_t(hexValue(digits_[0]) * 16 + hexValue(digits_[1]));
        checksum_ = uint8_t(checksum_ + byte);
        switch (state_) {
        case kLength:
            if (byte > sizeof record->data) {
                state_ = kError;
                return false;
            }
            record->length = byte;
            state_ = kAddressHigh;
            break;
        case kAddressHigh:
            record->address = uint16_t(byte << 8);
            state_ = kAddressLow;
            break;
        case kAddressLow:
            record->address = uint16_t(record->address | byte);
            state_ = kType;
            break;
        case kType:
            record->type = byte;
            dataIndex_ = 0;
            state_ = record->length ? kData : kChecksum;
            break;
        case kData:
            record->data[dataIndex_++] = byte;
            if (dataIndex_ >= record->length)
                state_ = kChecksum;
            break;
        case kChecksum:
            record->checksum = byte;
            if (checksum_ != 0) {
                state_ = kError;
                return false;
            }
            state_ = kComplete;
            break;
        default:
            break;
        }
    }
    // The text may end right after a record's checksum, without a line end.
    if (state_ == kComplete) {
        state_ = kEnded;
        return true;
    }
    state_ = kError;
    return false;
}

int TKHexReader::WriteHexData(uint32_t base, Writer write, void* user) {
    programmingState_ = 0;
    state_ = kIdle;
    lineCharacters_ = 0;
    uint32_t upper = 0;
    size_t position = 0;
    for (;;) {
        TKHexRecord rec;
        if (!ReadNextCharacters(&position, &rec, 255)) {
            programmingState_ = 3;
            return 1;
        }
        switch (rec.type) {
        case 0:
            if (programmingState_ != 1 || write(user, rec.data, base + upper + rec.address, rec.length) != 0) {
                programmingState_ = 3;
                return 1;
            }
            break;
        case 1:
            if (programmingState_ != 1) {
                programmingState_ = 3;
                return 1;
            }
            programmingState_ = 2;
            return 0;
        case 2:
        case 4:
            if (rec.length < 2) {
                programmingState_ = 3;
                return 1;
            }
            upper = ((uint32_t(rec.data[0]) << 8) | rec.data[1]) << (rec.type == 2 ? 4 : 16);
            programmingState_ = 1;
            break;
        default:
            break; // start addresses and the like are not programmed
        }
    }
}
