/*
 * Writes uncompressed pixels behind a fixed header, one writer per memory layout. testfile picks
 * the writer from the record's type and turns its bit depth into bytes. Each writer checks its
 * arguments before it opens the path, so a rejected call leaves an existing file untouched. After
 * that come the header, the pixel data and an explicit close; a failure on the way returns early
 * and Output's destructor closes the stream.
 */
#include "quillet/pipeline/bia_file.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kHeaderWords = 16;
constexpr long kMaxWord = 0xFFFF;

// The header's 16-bit words hold the size, so larger images cannot be written faithfully.
bool writable(const char* path, int width, int height, long bytesPerPixel) {
    // 65535 is the largest value that passes; 65536 would be stored as 0 in its header word.
    return path && path[0] != '\0' && width > 0 && height > 0 && width <= kMaxWord && height <= kMaxWord &&
           bytesPerPixel > 0 && bytesPerPixel <= kMaxWord;
}

// An open output file that is closed on every path; close() reports a failed close.
class Output {
public:
    explicit Output(const char* path) : f_(std::fopen(path, "wb")) {}
    ~Output() {
        if (f_) {
            std::fclose(f_);
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool open() const { return f_ != nullptr; }
    // Only valid after open() has returned true, since f_ is used unchecked. A short write counts
    // as failure.
    bool write(const void* data, size_t bytes) { return bytes == 0 || std::fwrite(data, 1, bytes, f_) == bytes; }
    bool header(int width, int height, int bytesPerPixel, int colour) {
        // The initialiser names four words; the language sets the other twelve to zero.
        const uint16_t words[kHeaderWords] = {uint16_t(width), uint16_t(height), uint16_t(bytesPerPixel),
                                              uint16_t(colour)};
        unsigned char bytes[2 * kHeaderWords];
        for (int i = 0; i < kHeaderWords; ++i) {
            // Splitting by shifts fixes the byte order whatever the host's: width 640 (0x0280)
            // becomes 0x80, 0x02.
            bytes[2 * i] = uint8_t(words[i] & 0xFF);
            bytes[2 * i + 1] = uint8_t(words[i] >> 8);
        }
        return write(bytes, sizeof bytes);
    }
    // fclose flushes what is still buffered, so a full disk may show up only here. f_ is cleared
    // even on failure, because the stream is gone either way and the destructor must not close it
    // again.
    int close() {
        const int r = std::fclose(f_);
        f_ = nullptr;
        return r == 0 ? 0 : 3;
    }

private:
    FILE* f_;
};

}  // namespace

int bildspeich_grau(const char* path, const unsigned char* plane, int width, int height, int bytesPerPixel) {
    if (!plane || !writable(path, width, height, bytesPerPixel)) {
        return 1;
    }
    Output out(path);
    if (!out.open()) {
        return 2;
    }
    // Each factor is widened before multiplying, as two permitted sizes such as 65535 x 65535
    // already overflow an int.
    const size_t bytes = size_t(width) * size_t(height) * size_t(bytesPerPixel);
    if (!out.header(width, height, bytesPerPixel, 0) || !out.write(plane, bytes)) {
        return 3;
    }
    return out.close();
}

int bildspeich_graup(const char* path, void** rows, int width, int height, int bytesPerPixel) {
    if (!rows || !writable(path, width, height, bytesPerPixel)) {
        return 1;
    }
    // All row pointers are checked before the file is created, so a missing row cannot leave a
    // truncated image.
    for (int y = 0; y < height; ++y) {
        if (!rows[y]) {
            return 1;
        }
    }
    Output out(path);
    if (!out.open()) {
        return 2;
    }
    const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
    if (!out.header(width, height, bytesPerPixel, 0)) {
        return 3;
    }
    for (int y = 0; y < height; ++y) {
        if (!out.write(rows[y], rowBytes)) {
            return 3;
        }
    }
    return out.close();
}

int bildspeich_farb(const char* path, const unsigned char* red, const unsigned char* green,
                    const unsigned char* blue, int width, int height, int bytesPerSample) {
    // The header holds bytes per pixel, so the limit applies to all three samples together; 3L
    // makes the product a long.
    if (!red || !green || !blue || !writable(path, width, height, 3L * bytesPerSample)) {
        return 1;
    }
    Output out(path);
    if (!out.open()) {
        return 2;
    }
    const size_t rowBytes = size_t(width) * size_t(bytesPerSample);
    if (!out.header(width, height, 3 * bytesPerSample, 1)) {
        return 3;
    }
    for (size_t y = 0; y < size_t(height); ++y) {
        const size_t at = y * rowBytes;
        if (!out.write(blue + at, rowBytes) || !out.write(green + at, rowBytes) || !out.write(red + at, rowBytes)) {
            return 3;
        }
    }
    return out.close();
}

int bildspeich_dib(const char* path, const unsigned char* dib, int width, int height) {
    if (!dib || !writable(path, width, height, 3)) {
        return 1;
    }
    Output out(path);
    if (!out.open()) {
        return 2;
    }
    const size_t w = size_t(width);
    // Rounds the row length up to a multiple of 4: a width of 5 gives 15 bytes, (15 + 3) & ~3 =
    // 16.
    const size_t stride = (3 * w + 3) & ~size_t(3);
    std::vector<unsigned char> channel(w);
    if (!out.header(width, height, 3, 1)) {
        return 3;
    }
    // The bitmap is bottom-up: the top image row is its last row.
    for (size_t y = 0; y < size_t(height); ++y) {
        // With height 4, y = 0 reads stored row 3 and y = 3 reads stored row 0.
        const unsigned char* row = dib + (size_t(height) - 1 - y) * stride;
        for (int c = 0; c < 3; ++c) {  // blue, green, red
            for (size_t x = 0; x < w; ++x) {
                // Gathers one channel of the interleaved row: for c = 1, bytes 1, 4, 7 and so on
                // become a contiguous green row.
                channel[x] = row[3 * x + size_t(c)];
            }
            if (!out.write(channel.data(), w)) {
                return 3;
            }
        }
    }
    return out.close();
}

int testfile(const char* path, const QLET_IMAGE* image) {
    if (!image || image->Width <= 0 || image->Height <= 0) {
        return 1;
    }
    // Rounds up to whole bytes: 8 bits give 1, 14 give 2. A depth of 0 gives 0, which writable()
    // rejects with result 1.
    const int bytesPerSample = (image->Bits + 7) / 8;
    switch (image->Type) {
        case QLET_IMAGE_GRAY:
            return image->pData ? bildspeich_grau(path, static_cast<const unsigned char*>(image->pData), image->Width,
                                                  image->Height, bytesPerSample)
                                : 1;
        case QLET_IMAGE_COLOR:
            return (image->pRed && image->pGreen && image->pBlue)
                       ? bildspeich_farb(path, static_cast<const unsigned char*>(image->pRed),
                                         static_cast<const unsigned char*>(image->pGreen),
                                         static_cast<const unsigned char*>(image->pBlue), image->Width,
                                         image->Height, bytesPerSample)
                       : 1;
        // The bit depth is not used here; this writer takes three bytes per pixel.
        case QLET_IMAGE_DIB:
            return image->pData ? bildspeich_dib(path, static_cast<const unsigned char*>(image->pData), image->Width,
                                                 image->Height)
                                : 1;
        default:
            return 1;
    }
}
