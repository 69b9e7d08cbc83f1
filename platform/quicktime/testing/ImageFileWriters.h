/*
 * Encodes raw sample rows as complete image files and returns their bytes. PNG and JPEG are built
 * directly in memory, through a write callback and libjpeg's memory destination, while TIFF goes
 * through a temporary file that is read back and then deleted. A PNG or TIFF that cannot be
 * written comes back empty; a JPEG error goes to libjpeg's standard handler, which ends the
 * process. Wider samples are first flattened to bytes in machine order, and a finished file can be
 * saved to disk.
 */
#pragma once

// Image files the tests make for themselves, written by libpng, libtiff and libjpeg into memory:
// the importer's fixtures. Samples are given row by row in the file's own layout (16-bit samples in
// the machine's order; indices packed as the file packs them).

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace testing_images {

using Bytes = std::vector<uint8_t>;

struct Rgb8 {
    uint8_t r, g, b;
};

// libpng hands over the file in pieces, in order, so appending them to the vector set as the io
// pointer builds the whole file.
inline void pngWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Does nothing because the bytes are already in the vector. With a null flush libpng would use its
// stdio default, which takes the io pointer for a FILE.
inline void pngFlush(png_structp) {}

// colourType: PNG_COLOR_TYPE_*; samples: height rows of the packed row size.
inline Bytes pngFile(uint32_t width, uint32_t height, int colourType, int bitDepth, const std::vector<uint8_t>& samples,
                     const std::vector<Rgb8>& palette = {}, bool interlaced = false) {
    Bytes out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return {};
    }
    png_set_write_fn(p, &out, pngWrite, pngFlush);
    png_set_IHDR(p, info, width, height, bitDepth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    for (const Rgb8& c : palette)
        pal.push_back(png_color{c.r, c.g, c.b});
    if (!pal.empty())
        png_set_PLTE(p, info, pal.data(), int(pal.size()));
    png_write_info(p, info);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // PNG stores 16-bit samples high byte first, so 0x1234, held as 34 12, must be swapped to 12
    // 34. This is set after the header is written, so it affects the image rows alone.
    if (bitDepth == 16)
        png_set_swap(p);
#endif
    const size_t rowBytes = png_get_rowbytes(p, info);
    std::vector<png_bytep> rows(height);
    std::vector<uint8_t> copy(samples);
    // Short input is filled up with zeros, so the row pointers below stay inside the buffer.
    copy.resize(rowBytes * height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = copy.data() + y * rowBytes;
    // Takes the whole image at once and runs the seven Adam7 passes itself when interlacing is on.
    png_write_image(p, rows.data());
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    return out;
}

// Copies raw memory, so T must be trivially copyable; 0x0102 becomes 02 01 on a little-endian
// machine.
template <typename T> std::vector<uint8_t> bytesOf(const std::vector<T>& v) {
    std::vector<uint8_t> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

struct TiffOptions {
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t rowsPerStrip = 0; // 0: the whole image in one strip
    bool bigEndian = false;
    bool alpha = false;              // the last sample is unassociated alpha
    bool tiled = false;              // 16 x 16 tiles (the image must be 16 x 16)
    std::vector<uint16_t> colourMap; // palette: red, green, blue tables of 2^bits each
};

// mkstemp creates the bare name to reserve it, and the result adds the stem, so there are two
// files to remove in the end.
inline std::string tempPath(const char* stem) {
    char name[] = "/tmp/orv-imagefile-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    return std::string(name) + stem;
}

// A file that cannot be opened gives the same empty result as an empty one.
inline Bytes readAll(const std::string& path) {
    Bytes b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            b.insert(b.end(), buf, buf + n);
        std::fclose(f);
    }
    return b;
}

// samples: height rows of ceil(width * samplesPerPixel * bits / 8) bytes.
inline Bytes tiffFile(uint32_t width, uint32_t height, uint16_t samplesPerPixel, uint16_t bits,
                      const std::vector<uint8_t>& samples, const TiffOptions& o = {}) {
    const std::string path = tempPath(".tif");
    // The letter after w sets the byte order of the file; samples are still passed in machine
    // order and libtiff swaps them where needed.
    TIFF* t = TIFFOpen(path.c_str(), o.bigEndian ? "wb" : "wl");
    if (!t)
        return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, o.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, o.compression);
    // The alpha sample is counted in samplesPerPixel too: RGB with alpha is 4 samples, 1 of them
    // extra.
    if (o.alpha) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (!o.colourMap.empty()) {
        // Three tables stand one after another: 48 entries for 4 bits give n = 16, with green at
        // 16 and blue at 32.
        const size_t n = o.colourMap.size() / 3;
        TIFFSetField(t, TIFFTAG_COLORMAP, o.colourMap.data(), o.colourMap.data() + n, o.colourMap.data() + 2 * n);
    }
    // Rounds up to whole bytes: 5 pixels of one 4-bit sample are 20 bits, so 3 bytes.
    const size_t rowBytes = (size_t(width) * samplesPerPixel * bits + 7) / 8;
    bool ok = true;
    if (o.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        // One tile covers the whole image, so its rows are laid out as the tile's. libtiff may
        // swap bytes in the buffer it is given, hence a copy here and for the scanlines below.
        std::vector<uint8_t> tile(samples);
        tile.resize(rowBytes * height);
        ok = TIFFWriteEncodedTile(t, 0, tile.data(), tmsize_t(tile.size())) >= 0;
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, o.rowsPerStrip ? o.rowsPerStrip : height);
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t y = 0; y < height && ok; ++y) {
            std::memcpy(row.data(), samples.data() + y * rowBytes, rowBytes);
            ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
        }
    }
    // Closing writes out the directory, so the file can be read back just after this.
    TIFFClose(t);
    Bytes b = ok ? readAll(path) : Bytes{};
    std::remove(path.c_str());
    // Cuts the four characters of ".tif" to reach the file mkstemp made; a stem of another length
    // would need another count.
    std::remove(path.substr(0, path.size() - 4).c_str());
    return b;
}

// components 1 (grey) or 3 (RGB); quality 100.
inline Bytes jpegFile(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& samples) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // Must be set before the create call, which can already report errors.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Works from in_color_space, so that comes first, and it resets the quality, so that comes
    // after.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop. Rows are taken as
    // unpadded, width * components bytes long.
    while (c.next_scanline < height) {
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) + size_t(c.next_scanline) * width * components;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // mem and size are final once compression has finished; the buffer was allocated by libjpeg
    // and is the caller's to free.
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

inline bool save(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // Closes the file even after a short write, and counts a failed close as failure because
    // buffered bytes may be written just then.
    return std::fclose(f) == 0 && ok;
}

} // namespace testing_images
