#pragma once
// Intel HEX text as the cameras' boot loaders take it, read record by record. A record starts with ':' as
// the first character of a line; then pairs of hexadecimal digits (either case) for the data length, the
// address (high byte first), the type, at most 16 data bytes and the checksum, which brings the 8-bit sum
// of all of them to 0. Other characters inside a record are passed over, CR, LF and CR LF all end a line.
// Outside a record only blanks (space, tab) and line ends may stand: anything else is damage, so that no
// record is ever skipped, and a damaged record ends the reading.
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

// Why a text was refused.
enum TKHexError : int {
    kTKHexOk = 0,
    kTKHexStrayText,          // a character other than a blank outside a record (a ':' not first on its line too)
    kTKHexColonInRecord,      // a ':' inside a record
    kTKHexLongRecord,         // more than 16 data bytes
    kTKHexBadChecksum,        // the record's bytes do not sum to 0
    kTKHexTextAfterChecksum,  // digits after the checksum, on the same line
    kTKHexCutRecord,          // the line or the text ends inside a record
    kTKHexRecordTooLong,      // more characters in one record than the reader's limit
    kTKHexDataBeforeAddress,  // a data record before any address record
    kTKHexEndBeforeAddress,   // the end record before any address record
    kTKHexBadAddressRecord,   // an address record without exactly its two bytes
    kTKHexNoEnd,              // the text ends without an end record
    kTKHexEmpty,              // no record at all
    kTKHexOutsideFlash,       // data outside the flash range
    kTKHexOverlap,            // two records write the same flash byte
    kTKHexWriteRefused,       // the writer refused a record
};

// A refused text: the error, the line (from 1) where it lies and, for data records, the flash address.
struct TKHexProblem {
    int error = kTKHexOk;
    size_t line = 0;
    uint64_t address = 0;
};

// The error as a short text ("bad checksum").
const char* TKHexErrorText(int error);

class TKHexReader {
public:
    // The text (null reads as empty) must outlive the reader.
    TKHexReader(const char* text, size_t size);

    // The next record from *position on (a position of 0 starts the text again, line 1): true with *record
    // filled and *position after it; false for a damaged record or the end of the text (*record then holds
    // what was read of it; Problem() tells which). `limit` caps the characters of one record.
    bool ReadNextCharacters(size_t* position, TKHexRecord* record, int limit);

    // Receives the bytes of one data record at their flash address; anything but 0 stops the reading.
    using Writer = int (*)(void* user, const uint8_t* data, uint32_t address, size_t length);

    // Reads the whole text from its start: every data record goes to `write` at base + upper + its address,
    // upper coming from the last extended segment (type 2, value x 16) or extended linear (type 4, value x
    // 65536) address record; the end record (type 1) finishes and the text after it is not read; other types
    // are not written. 0; 1 for a damaged record, a data or end record before any address record, an address
    // record without its two bytes, a writer's refusal or the end of the text before the end record.
    int WriteHexData(uint32_t base, Writer write, void* user);

    // The same walk without writing, for a whole program before anything is sent: 0 when every record is
    // sound and every data byte lies in [flashBegin, flashEnd) and is written once; else 1 with Problem() set.
    int CheckProgram(uint32_t base, uint64_t flashBegin, uint64_t flashEnd);

    // Where the last WriteHexData ended: 0 before an address record, 1 address known, 2 done, 3 failed.
    int ProgrammingState() const { return programmingState_; }
    // Why the last reading stopped (kTKHexOk after a whole program).
    const TKHexProblem& Problem() const { return problem_; }

private:
    bool fail(int error, size_t line);
    // Walks the program, handing each data record and its flash address to `onData` (a TKHexError back).
    template <class OnData> int walk(uint32_t base, OnData&& onData);

    const char* text_;
    size_t size_;
    int state_ = 0;
    char digits_[2] = {};
    int digitCount_ = 0;
    size_t lineCharacters_ = 0;
    size_t line_ = 1;         // the line of the next character
    size_t recordLine_ = 0;   // the line of the record being read
    bool afterCr_ = false;    // the last character was a CR (so an LF ends no further line)
    uint8_t checksum_ = 0;
    uint8_t dataIndex_ = 0;
    int programmingState_ = 0;
    TKHexProblem problem_;
};
