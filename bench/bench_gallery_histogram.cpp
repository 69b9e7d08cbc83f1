// The live and gallery windows' two heavy small jobs, each beside a peer measured in the same run:
// - the ARGB histogram of a 22 Mpixel picture (CHistogram over vImage) beside a plain four-table loop;
// - the gallery's 108-pixel thumbnail of a 4000 x 3000 JPEG (ImageIO, scaled decoding) beside the
//   full-size decode of the same bytes, and beside libjpeg's own 1/8 decode alone.

#include "capture/framework/views/CHistogram.h"
#include "platform/quartz/ImageIO.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// 5440 x 4080 is 22195200 pixels, or 88780800 bytes at four bytes each.
constexpr size_t kWidth = 5440, kHeight = 4080; // 22.2 Mpixel

// Built on the first call and kept for the whole process, so both histogram benchmarks count the
// same bytes and neither times the generation.
const std::vector<uint8_t>& picture() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kWidth * kHeight * 4);
        uint32_t s = 12345;
        for (auto& v : b) {
            // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
            s = s * 1664525u + 1013904223u;
            // Takes the top byte because the low bits of such a generator repeat after short
            // periods.
            v = uint8_t(s >> 24);
        }
        return b;
    }();
    return bytes;
}

void BM_HistogramARGB_CHistogram(benchmark::State& state) {
    const auto& bytes = picture();
    // vImage_Buffer holds a non-const pointer, hence the cast. The fields are data, height, width
    // and bytes per row, here 5440 x 4 = 21760; height comes before width.
    vImage_Buffer buffer{const_cast<uint8_t*>(bytes.data()), kHeight, kWidth, kWidth * 4};
    CHistogram h;
    for (auto _ : state) {
        h.CalcHistogram(&buffer);
        benchmark::DoNotOptimize(h.GetValue(1, 7));
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth * kHeight) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The peer: the loop anyone would write, straight into 32-bit tables.
void BM_HistogramARGB_PlainLoop(benchmark::State& state) {
    const auto& bytes = picture();
    // 32-bit counters are wide enough: even if all pixels fell into one bin, it would reach only
    // 22195200.
    static uint32_t tables[4][256];
    for (auto _ : state) {
        // Clearing belongs to the timed work, as each pass must count from zero.
        std::memset(tables, 0, sizeof tables);
        for (size_t y = 0; y < kHeight; ++y) {
            const uint8_t* p = bytes.data() + y * kWidth * 4;
            for (size_t x = 0; x < kWidth; ++x, p += 4) {
                ++tables[0][p[0]];
                ++tables[1][p[1]];
                ++tables[2][p[2]];
                ++tables[3][p[3]];
            }
        }
        benchmark::DoNotOptimize(tables[1][7]);
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth * kHeight) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// A 4000 x 3000 photograph-like JPEG (smooth gradients and some texture) at quality 90.
const std::vector<uint8_t>& jpegFile() {
    static const std::vector<uint8_t> file = [] {
        const size_t w = 4000, h = 3000;
        std::vector<uint8_t> rgb(w * h * 3);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                uint8_t* p = &rgb[(y * w + x) * 3];
                // Multiplying before dividing keeps the integer ramp fine: x = 3999 gives 1019745
                // / 4000 = 254.
                p[0] = uint8_t(x * 255 / w);
                p[1] = uint8_t(y * 255 / h);
                // The XOR of two coarse steps makes the texture: x = 70, y = 25 gives 10 ^ 5 = 15.
                p[2] = uint8_t(((x / 7) ^ (y / 5)) & 0xff);
            }
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        // The error manager must be in place before jpeg_create_compress, which already reports
        // through it.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* mem = nullptr;
        unsigned long size = 0;
        // With a null pointer and size 0, libjpeg allocates and grows the buffer itself and the
        // caller has to free it.
        jpeg_mem_dest(&c, &mem, &size);
        c.image_width = JDIMENSION(w);
        c.image_height = JDIMENSION(h);
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first; the quality follows because
        // the defaults would overwrite it.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the
        // next row.
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = &rgb[c.next_scanline * w * 3];
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        // Copied only after jpeg_finish_compress, which flushes the last bytes and sets the final
        // pointer and size.
        std::vector<uint8_t> out(mem, mem + size);
        jpeg_destroy_compress(&c);
        std::free(mem);
        return out;
    }();
    return file;
}

// maxSize 0: no bound (the full-size image).
void thumbnails(benchmark::State& state, int maxSize) {
    const auto& file = jpegFile();
    CFDataRef data = CFDataCreate(nullptr, file.data(), CFIndex(file.size()));
    CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
    CFNumberRef size = CFNumberCreate(nullptr, kCFNumberIntType, &maxSize);
    const void* keys[] = {kCGImageSourceCreateThumbnailWithTransform, kCGImageSourceCreateThumbnailFromImageIfAbsent,
                          kCGImageSourceThumbnailMaxPixelSize};
    const void* values[] = {kCFBooleanTrue, kCFBooleanTrue, size};
    // With maxSize 0 the count is 2, so the size key, last in the arrays, is left out and no bound
    // applies.
    CFDictionaryRef options = CFDictionaryCreate(nullptr, keys, values, maxSize > 0 ? 3 : 2,
                                                 &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    size_t w = 0, h = 0;
    for (auto _ : state) {
        CGImageRef image = CGImageSourceCreateThumbnailAtIndex(source, 0, options);
        if (!image) {
            state.SkipWithError("no image");
            // Leaves the loop but not the function, so the releases below still run.
            break;
        }
        w = CGImageGetWidth(image);
        h = CGImageGetHeight(image);
        // The Create call hands over ownership, so without this release memory would grow with
        // every pass.
        CGImageRelease(image);
    }
    // Reports the size obtained: a bound of 108 on the longer side turns 4000 x 3000 into 108 x
    // 81.
    state.counters["width"] = double(w);
    state.counters["height"] = double(h);
    CFRelease(options);
    CFRelease(size);
    CFRelease(source);
    CFRelease(data);
}

void BM_Thumbnail108_ImageIO(benchmark::State& state) {
    thumbnails(state, 108);
}
void BM_FullDecode_ImageIO(benchmark::State& state) {
    thumbnails(state, 0);
}

// libjpeg's 1/8 decode alone: what the scaled decoding itself costs, without the area averaging.
void BM_ScaledDecode_libjpeg(benchmark::State& state) {
    const auto& file = jpegFile();
    // Room for a full-width RGB row; at 1/8 scale a row takes only 500 x 3 = 1500 bytes.
    std::vector<uint8_t> row(4000 * 3);
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, file.data(), file.size());
        jpeg_read_header(&d, TRUE);
        // The scale goes between reading the header, which resets it, and starting the
        // decompression, which fixes the output size, here 500 x 375.
        d.scale_num = 1;
        d.scale_denom = 8;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&d, &r, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        // Every scanline overwrites the same buffer, so only the last row remains and no image is
        // assembled.
        benchmark::DoNotOptimize(row[0]);
    }
}

} // namespace

BENCHMARK(BM_HistogramARGB_CHistogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramARGB_PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail108_ImageIO)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDecode_ImageIO)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaledDecode_libjpeg)->Unit(benchmark::kMillisecond);
