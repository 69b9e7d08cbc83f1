#pragma once
// Strip bookkeeping of one DNG image: the writer's geometry and what the reader found in a directory.

#include <cstdint>

class CReadDng;

// Rows are cut into strips of at most this many bytes.
constexpr unsigned kDngStripBytes = 32768;

class CStripData {
public:
    // Writer side: rows of width x bitsPerPixel / 8 bytes in strips of at most 32768 bytes. False (and
    // an empty geometry) for a zero size or a row above 32768 bytes.
    bool InitData(unsigned width, unsigned height, unsigned bitsPerPixel);
    // Fills table[0 .. strips) with the offsets firstOffset + i x full strip bytes and
    // table[strips .. 2 strips) with the byte counts; returns 8 x strips, 0 (nothing written) for one strip.
    unsigned WriteStripsToMemory(unsigned* table, unsigned firstOffset) const;
    // Expands n 8-bit codes in place into 16-bit values c^2 / 4 (rounded down), from the last to the
    // first; buffer must hold 2n bytes.
    static void Linearization(unsigned char* buffer, unsigned ignored, unsigned n);

    // Reader side. Reads every strip into buffer (size bytes; twice the stored bytes when linearising):
    // 0; -102 when a strip does not fit into the room left or the total is not width x height x bytes
    // per pixel; -103 for a small buffer; -114 when a strip or table cannot be read.
    int Read(CReadDng& reader, unsigned char* buffer, uint64_t size, bool linearise) const;
    // Rows first .. last - 1 (a range the caller checked): the same results.
    int ReadLines(CReadDng& reader, unsigned char* buffer, uint64_t size, unsigned first, unsigned last,
                  bool linearise) const;

    uint64_t RowBytes() const { return uint64_t(width) * bytesPerPixel; }

    // Geometry (both sides).
    unsigned width = 0;
    unsigned height = 0;
    uint64_t totalBytes = 0;
    unsigned rowsPerStrip = 0;
    unsigned strips = 0;
    unsigned bytesPerPixel = 0;
    // Writer side.
    unsigned fullStripBytes = 0;
    unsigned lastStripBytes = 0;
    unsigned written = 0;
    // Reader side: the entries' values; with one strip the data offset and its size, else the offsets
    // of the two tables, whose entries are of the entries' types (SHORT or LONG). A table of at most 4
    // bytes stands in its entry's value itself.
    uint32_t offsetsValue = 0;
    uint32_t countsValue = 0;
    uint16_t offsetsType = 4;
    uint16_t countsType = 4;

private:
    // n entries from `first` of the offsets (counts false) or byte counts table.
    int tableEntries(CReadDng& reader, bool counts, unsigned first, unsigned n, uint32_t* out) const;
    int stripEntry(CReadDng& reader, unsigned index, uint32_t* offset, uint32_t* count) const;
};
