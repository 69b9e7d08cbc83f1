#pragma once
// Intel HEX text as the cameras' boot loaders take it, read record by record. A record starts with ':' as
// the first character of a line; then pairs of hexadecimal digits (either case) for the data length, the
// address (high byte first), the type, at most 16 data bytes and the checksum, which brings the 8-bit sum
// of all of them to 0. Other characters inside a record are passed over, CR, LF and CR LF all end a line,
// and a damaged record ends the reading: no record is ever skipped.
//
// All reading state belongs to the reader, so several texts can be read at once on different threads.

#include <cstddef>
#include <cstdint>

struct TKHexRecord {
    uint16_t address;
    uint8_t type;
    uint8_t length;
    uint8_t data[16];
    uint8_t checksum;
};

class TKHexReader {
public:
    // The text (null reads as empty) must outlive the reader.
    TKHexReader(const char* text, size_t size);

    // The next record from *position on: true with *record filled and *position after it; false for a damaged
    // record or the end of the text (*record then holds what was read of it). `limit` caps the characters of
    // one record.
    bool ReadNextCharacters(size_t* position, TKHexRecord* record, int limit);

    // Receives the bytes of one data record at their flash address; anything but 0 stops the reading.
    using Writer = int (*)(void* user, const uint8_t* data, uint32_t address, size_t length);

    // Reads the whole text from its start: every data record goes to `write` at base + upper + its address,
    // upper coming from the last extended segment (type 2, value x 16) or extended linear (type 4, value x
    // 65536) address record; the end record (type 1) finishes and the text after it is not read; other types
    // are not written. 0; 1 for a damaged record, a data or end record before any address record, an address
    // record without its two bytes, a writer's refusal or the end of the text before the end record.
    int WriteHexData(uint32_t base, Writer write, void* user);

    // Where the last WriteHexData ended: 0 before an address record, 1 address known, 2 done, 3 failed.
    int ProgrammingState() const { return programmingState_; }

private:
    const char* text_;
    size_t size_;
    int state_ = 0;
    char digits_[3] = {};
    int digitCount_ = 0;
    size_t lineCharacters_ = 0;
    uint8_t checksum_ = 0;
    uint8_t dataIndex_ = 0;
    int programmingState_ = 0;
};
