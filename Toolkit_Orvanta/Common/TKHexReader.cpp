/*
 * Reads Intel HEX text character by character through a small state machine and turns it into
 * flash writes or a dry check. ReadNextCharacters delivers one verified record per call, and walk
 * strings these calls together, keeps the upper address and passes each data record to a callback.
 * WriteHexData and CheckProgram differ only in that callback, so both apply the same rules to the
 * text. The first error stops the reading and stays in problem_.
 */
#include "Toolkit_Orvanta/Common/TKHexReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// The value of one digit, such as 11 for 'B' or 'b'; -1 tells the reader that the character is not
// a digit.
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

const char* TKHexErrorText(int error) {
    switch (error) {
    case kTKHexOk: return "no error";
    case kTKHexStrayText: return "text outside a record";
    case kTKHexColonInRecord: return "a second record start inside a record";
    case kTKHexLongRecord: return "a record of more than 16 data bytes";
    case kTKHexBadChecksum: return "bad checksum";
    case kTKHexTextAfterChecksum: return "text after the checksum";
    case kTKHexCutRecord: return "the record is cut short";
    case kTKHexRecordTooLong: return "a record of too many characters";
    case kTKHexDataBeforeAddress: return "data before any address record";
    case kTKHexEndBeforeAddress: return "the end record before any address record";
    case kTKHexBadAddressRecord: return "an address record without its two bytes";
    case kTKHexNoEnd: return "no end record";
    case kTKHexEmpty: return "no records";
    case kTKHexOutsideFlash: return "data outside the camera's flash";
    case kTKHexOverlap: return "data written twice to the same flash bytes";
    case kTKHexWriteRefused: return "the write was refused";
    default: return "unknown error";
    }
}

TKHexReader::TKHexReader(const char* text, size_t size) : text_(text), size_(text ? size : 0) {}

// Returns false so that the reader can record an error and leave in one statement.
bool TKHexReader::fail(int error, size_t line) {
    state_ = kError;
    problem_.error = error;
    problem_.line = line;
    problem_.address = 0;
    return false;
}

// The line number, the column and the CR flag carry over between calls and restart only at
// position 0, so a caller has to pass back the position it was given.
bool TKHexReader::ReadNextCharacters(size_t* position, TKHexRecord* record, int limit) {
    std::memset(record, 0, sizeof *record);
    if (*position == 0) {
        line_ = 1;
        lineCharacters_ = 0;
        afterCr_ = false;
    }
    problem_ = {};
    state_ = kIdle;
    digitCount_ = 0;
    int count = 0;
    while (*position < size_) {
        const char ch = text_[(*position)++];
        if (ch == '\r' || ch == '\n') {
            // CR, LF and CR LF each end one line; every line end starts a line, so the next ':' opens a record.
            const bool newLine = !(ch == '\n' && afterCr_);
            afterCr_ = ch == '\r';
            if (state_ != kIdle && state_ != kComplete)
                return fail(kTKHexCutRecord, recordLine_);
            // For CR LF the CR counts the line and the LF does not. This also holds when the CR
            // ended a record and the LF is the first character of the next call.
            line_ += newLine ? 1 : 0;
            lineCharacters_ = 0;
            if (state_ == kComplete) {
                state_ = kEnded;
                return true;
            }
            continue;
        }
        afterCr_ = false;
        ++lineCharacters_;
        if (state_ == kIdle) {
            if (ch == ':' && lineCharacters_ == 1) {
                state_ = kLength;
                checksum_ = 0;
                digitCount_ = 0;
                // The ':' counts towards the limit as well.
                count = 1;
                recordLine_ = line_;
            } else if (ch != ' ' && ch != '\t') {
                // A damaged line start (';', a leading blank) or a line of text would hide a record.
                return fail(kTKHexStrayText, line_);
            }
            continue;
        }
        // The longest record without filler has 1 + 2 * (1 + 2 + 1 + 16 + 1) = 43 characters. With
        // walk's limit of 255 the rest is room for passed-over characters, and the 256th is
        // refused.
        if (++count > limit)
            return fail(kTKHexRecordTooLong, recordLine_);
        if (ch == ':')
            return fail(kTKHexColonInRecord, recordLine_);
        // Filler does not touch digitCount_, so "1 0" still reads as the byte 0x10. It is also
        // accepted after the checksum, where a single further digit is an error.
        if (hexValue(ch) < 0)
            continue;
        if (state_ == kComplete)
            return fail(kTKHexTextAfterChecksum, recordLine_);
        digits_[digitCount_++] = ch;
        if (digitCount_ < 2)
            continue;
        digitCount_ = 0;
        const uint8_t byte = uint8_t(hexValue(digits_[0]) * 16 + hexValue(digits_[1]));
        // The sum wraps at 8 bits and includes the checksum byte itself. For :020000040800F2 the
        // bytes 02 00 00 04 08 00 add up to 0x0E, and 0xF2 brings that to 0x100, which is 0 here.
        checksum_ = uint8_t(checksum_ + byte);
        switch (state_) {
        case kLength:
            // This bound keeps dataIndex_ inside record->data in the kData state.
            if (byte > sizeof record->data)
                return fail(kTKHexLongRecord, recordLine_);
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
            // A record without data, such as the end record, goes straight to its checksum,
            // because kData would store a byte before comparing the index with the length.
            state_ = record->length ? kData : kChecksum;
            break;
        case kData:
            record->data[dataIndex_++] = byte;
            if (dataIndex_ >= record->length)
                state_ = kChecksum;
            break;
        case kChecksum:
            record->checksum = byte;
            if (checksum_ != 0)
                return fail(kTKHexBadChecksum, recordLine_);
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
    // Only blanks and line ends were left. A caller that reads record by record gets kTKHexNoEnd
    // here even after an end record, while walk stops at that record and never comes this far.
    if (state_ == kIdle)
        return fail(kTKHexNoEnd, line_);
    return fail(kTKHexCutRecord, recordLine_);
}

// Always starts at the beginning of the text with no address known, so a CheckProgram can be
// followed by a WriteHexData on the same reader. programmingState_ moves from 0 to 1 at the first
// address record and ends at 2 or 3.
template <class OnData> int TKHexReader::walk(uint32_t base, OnData&& onData) {
    programmingState_ = 0;
    state_ = kIdle;
    uint64_t upper = 0;
    size_t position = 0;
    bool any = false;
    auto failed = [&](int error) {
        problem_.error = error;
        problem_.line = recordLine_;
        programmingState_ = 3;
        return 1;
    };
    for (;;) {
        TKHexRecord rec;
        if (!ReadNextCharacters(&position, &rec, 255)) {
            // Running out of text before the first record is reported as empty rather than as a
            // missing end record.
            if (problem_.error == kTKHexNoEnd && !any)
                problem_.error = kTKHexEmpty;
            programmingState_ = 3;
            return 1;
        }
        any = true;
        switch (rec.type) {
        case 0: {
            if (programmingState_ != 1)
                return failed(kTKHexDataBeforeAddress);
            // Added in 64 bits, so a sum beyond 32 bits does not wrap round to a low address
            // before onData sees it.
            const uint64_t address = uint64_t(base) + upper + rec.address;
            if (const int error = onData(rec, address); error != kTKHexOk) {
                failed(error);
                problem_.address = address;
                return 1;
            }
            break;
        }
        case 1:
            if (programmingState_ != 1)
                return failed(kTKHexEndBeforeAddress);
            programmingState_ = 2;
            return 0;
        case 2:
        case 4:
            if (rec.length != 2)
                return failed(kTKHexBadAddressRecord);
            // Each address record replaces the previous upper part. The data bytes 08 00 give
            // 0x08000000 for type 4, and 10 00 give 0x10000 for type 2.
            upper = uint64_t((uint32_t(rec.data[0]) << 8) | rec.data[1]) << (rec.type == 2 ? 4 : 16);
            programmingState_ = 1;
            break;
        default:
            break; // start addresses and the like are not programmed
        }
    }
}

int TKHexReader::WriteHexData(uint32_t base, Writer write, void* user) {
    return walk(base, [&](const TKHexRecord& rec, uint64_t address) {
        // The flash address in the loader's 32 bits (as the camera's write command carries it).
        return write(user, rec.data, uint32_t(address), rec.length) == 0 ? kTKHexOk : kTKHexWriteRefused;
    });
}

int TKHexReader::CheckProgram(uint32_t base, uint64_t flashBegin, uint64_t flashEnd) {
    struct Span {
        uint64_t start, end;
        size_t line;
    };
    std::vector<Span> spans;
    const int r = walk(base, [&](const TKHexRecord& rec, uint64_t address) {
        // The end is exclusive, so a record whose last byte is at flashEnd - 1 passes. Records
        // without data are tested too, but add no span.
        if (address < flashBegin || address + rec.length > flashEnd)
            return int(kTKHexOutsideFlash);
        if (rec.length > 0)
            spans.push_back({address, address + rec.length, recordLine_});
        return int(kTKHexOk);
    });
    if (r != 0)
        return r;
    // Flash bytes take one write after an erase: a byte written twice would fail half way through.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    // Once sorted by start, comparing neighbours is enough: if no span starts before its
    // predecessor's end, no two spans overlap. [0x100, 0x110) followed by a start of 0x108 is
    // refused, while a start of 0x110 only touches and passes.
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].start < spans[i - 1].end) {
            problem_.error = kTKHexOverlap;
            // The greater line belongs to the record that comes second in the text, the one that
            // repeats the bytes.
            problem_.line = std::max(spans[i].line, spans[i - 1].line);
            problem_.address = spans[i].start;
            programmingState_ = 3;
            return 1;
        }
    }
    return 0;
}
