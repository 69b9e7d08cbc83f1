#pragma once
// One TIFF directory of at most 42 entries, as the DNG writer builds it and the reader checks it.

#include <cstdint>

class CDngWriteBuffer;
class CReadDng;

// TIFF field types used by the DNG files.
enum : uint16_t {
    kTiffByte = 1,
    kTiffAscii = 2,
    kTiffShort = 3,
    kTiffLong = 4,
    kTiffRational = 5,
    kTiffUndefined = 7,
    kTiffSRational = 10,
};

// PhotometricInterpretation of the raw image: a colour filter array, or linear samples of one colour plane.
constexpr unsigned kDngColourFilterArray = 32803;
constexpr unsigned kDngLinearRaw = 34892;

struct SDngEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // the value itself (left-aligned) when it fits into 4 bytes, else its file offset

    // A single value of the entry's type as it stands in the entry: a SHORT in the low half, a BYTE in
    // the low byte; anything else as the whole word.
    uint32_t Value() const {
        return type == kTiffShort ? (value & 0xFFFFu) : type == kTiffByte ? (value & 0xFFu) : value;
    }
};

class CDngIfd {
public:
    static constexpr unsigned kMaxEntries = 42;

    // `values` receives the text slots of AddString.
    explicit CDngIfd(CDngWriteBuffer* values = nullptr) : values_(values) {}

    // Writing. Entries beyond the 42nd are dropped (and report false).
    bool AddEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
    // An ASCII entry whose text also goes into a 40-byte slot at file offset `offset` of the value area;
    // n = 0 takes the text's length + 1; counts above 40 are cut to 40 (39 characters and a zero). A
    // count up to 4 stands in the entry. Returns 40 (0 when the slot could not be written).
    unsigned AddString(uint16_t tag, const char* text, uint32_t offset, unsigned n);
    // Count, entries and a next-directory offset of 0; returns count x 12 + 6.
    unsigned WriteToBuffer(unsigned char* destination) const;

    // Reading: the count (1 ... 42) on success; -102 for a directory that is empty, too long or not the
    // last, -114 when it cannot be read.
    int Read(CReadDng& reader, uint32_t offset);
    int ReadFromBuffer(const unsigned char* data, unsigned size);
    // The entry with `tag` at or after the search position (and `count` entries when count is not 0);
    // the search position moves to it. Null when there is none; the position then stays.
    const SDngEntry* Find(uint16_t tag, uint32_t count);
    // The entry's text into buffer: 0, -116 for a missing tag, -117 when size is below its count, -114
    // when it cannot be read.
    int ReadString(CReadDng& reader, uint16_t tag, char* buffer, unsigned size);

    unsigned Count() const { return count_; }
    const SDngEntry& Entry(unsigned i) const { return entries_[i]; }
    void ResetSearch() { search_ = 0; }

private:
    int parse(const unsigned char* data, unsigned count);

    CDngWriteBuffer* values_;
    SDngEntry entries_[kMaxEntries] = {};
    unsigned count_ = 0;
    unsigned search_ = 0;
};
