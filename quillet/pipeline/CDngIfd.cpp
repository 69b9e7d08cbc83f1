/*
 * Builds a TIFF directory in memory and reads one back, using one fixed table for both directions.
 * When writing, entries and short texts are added first and then turned into file bytes in one go,
 * while the text slots go to the value buffer given at construction. When reading, the file and
 * memory paths each check the entry count and then share parse, after which entries are looked up
 * from a moving search position. A read resets the table first, so entries added earlier are lost.
 */
#include "quillet/pipeline/CDngIfd.h"

#include <cstring>

#include "quillet/pipeline/CDngWriteBuffer.h"
#include "quillet/pipeline/DngBytes.h"
#include "quillet/pipeline/CReadDng.h"

namespace {

constexpr unsigned kEntryBytes = 12;
constexpr unsigned kSlotBytes = 40;

using dngbytes::get16;
using dngbytes::get32;
using dngbytes::put16;
using dngbytes::put32;

}  // namespace

bool CDngIfd::AddEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    if (count_ >= kMaxEntries) {
        return false;
    }
    entries_[count_++] = SDngEntry{tag, type, count, value};
    return true;
}

// The offset is stored as given, so it must match where the value buffer's next block will land in
// the file. With n = 0, "AB" gets count 3 and stands in the entry, yet its slot is still written.
// A 45-character text measures 40, gets count 41, is cut to 40 and keeps 39 characters.
unsigned CDngIfd::AddString(uint16_t tag, const char* text, uint32_t offset, unsigned n) {
    if (!text) {
        text = "";
    }
    const size_t length = strnlen(text, kSlotBytes);
    unsigned count = n == 0 ? unsigned(length) + 1 : n;
    if (count > kSlotBytes) {
        count = kSlotBytes;
    }
    // The slot holds the text, cut so that a zero always ends it within the count.
    char slot[kSlotBytes] = {};
    std::memcpy(slot, text, length < count ? length : count - 1);
    uint32_t value = offset;
    if (count <= 4) {
        unsigned char inEntry[4] = {};
        std::memcpy(inEntry, slot, count);
        value = get32(inEntry);
    }
    AddEntry(tag, kTiffAscii, count, value);
    if (!values_ || values_->Block(slot, kSlotBytes) != kSlotBytes) {
        return 0;
    }
    return kSlotBytes;
}

// The destination needs count_ x 12 + 6 bytes, which is 510 for a full table.
unsigned CDngIfd::WriteToBuffer(unsigned char* destination) const {
    put16(destination, uint16_t(count_));
    unsigned char* p = destination + 2;
    for (unsigned i = 0; i < count_; ++i, p += kEntryBytes) {
        put16(p, entries_[i].tag);
        put16(p + 2, entries_[i].type);
        put32(p + 4, entries_[i].count);
        put32(p + 8, entries_[i].value);
    }
    put32(p, 0);
    return count_ * kEntryBytes + 6;
}

int CDngIfd::parse(const unsigned char* data, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* p = data + i * kEntryBytes;
        entries_[i] = SDngEntry{get16(p), get16(p + 2), get32(p + 4), get32(p + 8)};
    }
    // A non-zero link means another directory follows. The count stays 0 then, so Find cannot
    // return entries of a refused directory.
    if (get32(data + count * kEntryBytes) != 0) {
        count_ = 0;
        return kDngNotAccepted;
    }
    count_ = count;
    search_ = 0;
    return int(count);
}

int CDngIfd::Read(CReadDng& reader, uint32_t offset) {
    count_ = 0;
    search_ = 0;
    unsigned char countBytes[2];
    int r = reader.ReadBlock(offset, countBytes, 2);
    if (r != 0) {
        return r;
    }
    const unsigned count = get16(countBytes);
    if (count == 0 || count > kMaxEntries) {
        return kDngNotAccepted;
    }
    unsigned char data[kMaxEntries * kEntryBytes + 4];
    r = reader.ReadBlock(uint64_t(offset) + 2, data, count * kEntryBytes + 4);
    if (r != 0) {
        return r;
    }
    return parse(data, count);
}

int CDngIfd::ReadFromBuffer(const unsigned char* data, unsigned size) {
    count_ = 0;
    search_ = 0;
    if (!data || size < 2) {
        return kDngNotAccepted;
    }
    const unsigned count = get16(data);
    // The range test comes before the size test, so the sum covers at most 42 entries and cannot
    // wrap.
    if (count == 0 || count > kMaxEntries || size < 2 + count * kEntryBytes + 4) {
        return kDngNotAccepted;
    }
    return parse(data + 2, count);
}

// The position stays on the match, so the same call again returns the same entry. Entries before
// it are out of reach until ResetSearch, which also applies to ReadString.
const SDngEntry* CDngIfd::Find(uint16_t tag, uint32_t count) {
    for (unsigned i = search_; i < count_; ++i) {
        if (entries_[i].tag == tag && (count == 0 || entries_[i].count == count)) {
            search_ = i;
            return &entries_[i];
        }
    }
    return nullptr;
}

int CDngIfd::ReadString(CReadDng& reader, uint16_t tag, char* buffer, unsigned size) {
    const SDngEntry* e = Find(tag, 0);
    if (!e) {
        return kDngTagNotFound;
    }
    if (!buffer || size < e->count) {
        return kDngTextTooLong;
    }
    // Such a short text is held in the value word itself, so that word is not a file offset to
    // read from.
    if (e->count <= 4) {
        unsigned char inEntry[4];
        put32(inEntry, e->value);
        std::memcpy(buffer, inEntry, e->count);
        return 0;
    }
    return reader.ReadBlock(e->value, buffer, e->count);
}
