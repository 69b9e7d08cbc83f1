/*
 * Plans the strips of a DNG image for writing and fetches strips back for reading. InitData
 * derives the geometry from which WriteStripsToMemory fills the offset and byte count tables. Read
 * and ReadLines work on the geometry and entry values found in a directory, look up each strip's
 * place through the tables and copy its bytes one after another with CReadDng::ReadBlock.
 * Expansion of 8-bit codes comes last, over the whole result.
 */
#include "quillet/pipeline/CStripData.h"

#include <cstring>

#include "quillet/pipeline/CReadDng.h"
#include "quillet/pipeline/DngBytes.h"
#include "quillet/pipeline/dng_codes.h"

namespace {

// Tables are read in pieces of this many entries, so small stack arrays suffice for any strip
// count; 60 strips take rounds of 25, 25 and 10.
constexpr unsigned kTableChunk = 25;

// Type 3 is SHORT with 2 bytes; any other type is taken as LONG with 4.
uint32_t tableValue(const unsigned char* p, uint16_t type) {
    return type == 3 ? dngbytes::get16(p) : dngbytes::get32(p);
}

unsigned tableStep(uint16_t type) { return type == 3 ? 2 : 4; }

}  // namespace

// The object is reset first, so a failure leaves an empty geometry and reader values are cleared
// too. For 3000 x 2002 pixels of 16 bits a row has 6000 bytes, 5 rows make a full strip of 30000,
// and 401 strips are needed, the last with 2 rows or 12000 bytes.
bool CStripData::InitData(unsigned w, unsigned h, unsigned bitsPerPixel) {
    *this = CStripData();
    const unsigned bpp = bitsPerPixel / 8;
    const uint64_t row = uint64_t(w) * bpp;
    // A row of at most 32768 bytes guarantees at least one row per strip, so the divisions below
    // never divide by zero.
    if (w == 0 || h == 0 || bpp == 0 || row > kDngStripBytes) {
        return false;
    }
    width = w;
    height = h;
    bytesPerPixel = bpp;
    totalBytes = row * h;
    rowsPerStrip = unsigned(kDngStripBytes / row);
    fullStripBytes = unsigned(row * rowsPerStrip);
    strips = (h + rowsPerStrip - 1) / rowsPerStrip;
    // A single strip is described by the image's real height instead of the number of rows that
    // would fit.
    if (strips == 1) {
        rowsPerStrip = h;
        fullStripBytes = unsigned(row * h);
    }
    lastStripBytes = unsigned(row * (h - (strips - 1) * rowsPerStrip));
    if (lastStripBytes == 0) {
        lastStripBytes = fullStripBytes;
    }
    return true;
}

// The table needs room for 2 x strips entries. Strips lie back to back: with firstOffset 1000 and
// full strips of 30000 bytes the offsets are 1000, 31000, 61000 and so on.
unsigned CStripData::WriteStripsToMemory(unsigned* table, unsigned firstOffset) const {
    if (strips <= 1 || !table) {
        return 0;
    }
    for (unsigned i = 0; i < strips; ++i) {
        table[i] = firstOffset + i * fullStripBytes;
        table[strips + i] = i + 1 < strips ? fullStripBytes : lastStripBytes;
    }
    return 8 * strips;
}

void CStripData::Linearization(unsigned char* buffer, unsigned, unsigned n) {
    if (!buffer) {
        return;
    }
    dng_expand_codes(buffer, n);
}

// Callers keep first + n within strips; only n is checked here, against the local buffer.
int CStripData::tableEntries(CReadDng& reader, bool counts, unsigned first, unsigned n, uint32_t* out) const {
    const uint16_t type = counts ? countsType : offsetsType;
    const uint32_t value = counts ? countsValue : offsetsValue;
    const unsigned step = tableStep(type);
    unsigned char bytes[kTableChunk * 4];
    if (n > kTableChunk) {
        return kDngNotAccepted;
    }
    // Two SHORT entries take 4 bytes and stand in the value itself, while two LONG entries take 8
    // and are read from the source.
    if (uint64_t(strips) * step <= 4) {
        // The value is laid out low byte first again, so entries inside it and entries from the
        // source go through the same decoding.
        const unsigned char inEntry[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                          uint8_t(value >> 24)};
        std::memcpy(bytes, inEntry + first * step, n * step);
    } else {
        // The sum is formed in 64 bits, so a large offset cannot wrap round to a valid one.
        const int r = reader.ReadBlock(uint64_t(value) + uint64_t(first) * step, bytes, uint64_t(n) * step);
        if (r != 0) {
            return r;
        }
    }
    for (unsigned i = 0; i < n; ++i) {
        out[i] = tableValue(bytes + i * step, type);
    }
    return 0;
}

int CStripData::stripEntry(CReadDng& reader, unsigned index, uint32_t* offset, uint32_t* count) const {
    if (strips == 1) {
        *offset = offsetsValue;
        *count = countsValue;
        return 0;
    }
    const int r = tableEntries(reader, false, index, 1, offset);
    return r != 0 ? r : tableEntries(reader, true, index, 1, count);
}

int CStripData::Read(CReadDng& reader, unsigned char* buffer, uint64_t size, bool linearise) const {
    // Expansion happens in place and doubles the size, so the room is demanded before anything is
    // read.
    if (!buffer || size < (linearise ? 2 * totalBytes : totalBytes)) {
        return kDngBufferTooSmall;
    }
    uint64_t done = 0;
    if (strips == 1) {
        // The byte count is checked against the room before anything is copied.
        if (countsValue > totalBytes) {
            return kDngNotAccepted;
        }
        const int r = reader.ReadBlock(offsetsValue, buffer, countsValue);
        if (r != 0) {
            return r;
        }
        done = countsValue;
    } else {
        uint32_t offs[kTableChunk];
        uint32_t counts[kTableChunk];
        for (unsigned first = 0; first < strips; first += kTableChunk) {
            const unsigned n = strips - first < kTableChunk ? strips - first : kTableChunk;
            int r = tableEntries(reader, false, first, n, offs);
            if (r == 0) {
                r = tableEntries(reader, true, first, n, counts);
            }
            if (r != 0) {
                return r;
            }
            for (unsigned i = 0; i < n; ++i) {
                // The byte count is checked against the room before anything is copied.
                if (counts[i] > totalBytes - done) {
                    return kDngNotAccepted;
                }
                r = reader.ReadBlock(offs[i], buffer + done, counts[i]);
                if (r != 0) {
                    return r;
                }
                done += counts[i];
            }
        }
    }
    // Strips that together hold too few bytes are refused, as the end of the buffer would be left
    // unfilled.
    if (done != totalBytes) {
        return kDngNotAccepted;
    }
    // Expanding strip by strip would spread the codes over the place where the next strip is to
    // go.
    if (linearise) {
        dng_expand_codes(buffer, totalBytes);
    }
    return 0;
}

int CStripData::ReadLines(CReadDng& reader, unsigned char* buffer, uint64_t size, unsigned first, unsigned last,
                          bool linearise) const {
    const uint64_t rowBytes = RowBytes();
    // This may wrap for a reversed range, but the range check returns before the value is used.
    const uint64_t want = uint64_t(last - first) * rowBytes;
    if (first >= last || last > height) {
        return kDngBadRows;
    }
    if (!buffer || size < (linearise ? 2 * want : want)) {
        return kDngBufferTooSmall;
    }
    if (rowsPerStrip == 0) {
        return kDngNotAccepted;
    }
    // With 5 rows per strip, rows 3 to 11 (last = 12) touch strips 0 to 2: rows 3 and 4 of strip 0
    // after skipping 3 rows, all of strip 1, and the first 2 rows of strip 2.
    const unsigned stripFirst = first / rowsPerStrip;
    const unsigned stripLast = (last - 1) / rowsPerStrip;
    if (stripLast >= strips) {
        return kDngNotAccepted;
    }
    uint64_t done = 0;
    for (unsigned s = stripFirst; s <= stripLast; ++s) {
        const uint64_t stripRow0 = uint64_t(s) * rowsPerStrip;
        const uint64_t from = s == stripFirst ? first : stripRow0;
        const uint64_t to = s == stripLast ? last : stripRow0 + rowsPerStrip;
        const uint64_t skip = (from - stripRow0) * rowBytes;
        const uint64_t bytes = (to - from) * rowBytes;
        uint32_t off = 0;
        uint32_t cnt = 0;
        int r = stripEntry(reader, s, &off, &cnt);
        if (r != 0) {
            return r;
        }
        // Rows are only taken from inside the strip's own bytes.
        if (skip + bytes > cnt) {
            return kDngNotAccepted;
        }
        r = reader.ReadBlock(uint64_t(off) + skip, buffer + done, bytes);
        if (r != 0) {
            return r;
        }
        done += bytes;
    }
    if (linearise) {
        dng_expand_codes(buffer, done);
    }
    return 0;
}
