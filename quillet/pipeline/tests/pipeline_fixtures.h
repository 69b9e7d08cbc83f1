/*
 * Builds the inputs the pipeline tests pass in: images, parameter records and serialised defect
 * lists, all made in memory. The records hold raw pointers into vectors kept beside them in the
 * same object, so that object must outlive each use of its record. An image starts with zeroed
 * planes from a factory, and a raw one can then be filled with a seeded pattern. Fixed seeds make
 * runs repeatable.
 */
#pragma once
// Images, parameter records and defect lists for the pipeline's tests and benchmark. Header-only.

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dravolinex/defects/CBlemishPixel2.h"
#include "quillet/api/QuilletRecords.h"
#include "quillet/pipeline/CImageProcessing.h"

namespace pipeline_test {

// A grey or colour image that owns 16-bit planes, or a DIB that owns its bytes.
struct OwnedImage {
    QLET_IMAGE rec{};
    std::vector<uint16_t> grey, red, green, blue;
    std::vector<uint8_t> dib;

    static OwnedImage Grey(int w, int h, int bits, int bayerCode = 1) {
        OwnedImage im;
        im.grey.assign(size_t(w) * size_t(h), 0);
        im.rec.Type = QLET_IMAGE_GRAY;
        im.rec.Width = w;
        im.rec.Height = h;
        im.rec.Bits = bits;
        im.rec.BayerCode = bayerCode;
        im.rec.pData = im.grey.data();
        return im;
    }
    static OwnedImage Colour(int w, int h, int bits, int bayerCode = 1) {
        OwnedImage im;
        const size_t n = size_t(w) * size_t(h);
        im.red.assign(n, 0);
        im.green.assign(n, 0);
        im.blue.assign(n, 0);
        im.rec.Type = QLET_IMAGE_COLOR;
        im.rec.Width = w;
        im.rec.Height = h;
        im.rec.Bits = bits;
        im.rec.BayerCode = bayerCode;
        im.rec.pRed = im.red.data();
        im.rec.pGreen = im.green.data();
        im.rec.pBlue = im.blue.data();
        return im;
    }
    static OwnedImage Dib(int w, int h) {
        OwnedImage im;
        // DIB rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes 16,
        // width 4 needs 12 and takes 12.
        const size_t rowBytes = (3 * size_t(w) + 3) & ~size_t(3);
        im.dib.assign(rowBytes * size_t(h), 0);
        im.rec.Type = QLET_IMAGE_DIB;
        im.rec.Width = w;
        im.rec.Height = h;
        im.rec.Bits = 8;
        im.rec.pData = im.dib.data();
        return im;
    }
    // Vectors move their buffers, so the record's pointers stay valid after a move; a copy re-points them.
    OwnedImage() = default;
    OwnedImage(OwnedImage&&) = default;
    OwnedImage& operator=(OwnedImage&&) = default;
    OwnedImage(const OwnedImage& o) : rec(o.rec), grey(o.grey), red(o.red), green(o.green), blue(o.blue), dib(o.dib) {
        // The copied record still points into the source's buffers. pData serves both grey and DIB
        // images, so Type decides which of the new vectors it must follow; null pointers stay
        // null.
        if (rec.pData) rec.pData = rec.Type == QLET_IMAGE_DIB ? static_cast<void*>(dib.data()) : grey.data();
        if (rec.pRed) rec.pRed = red.data();
        if (rec.pGreen) rec.pGreen = green.data();
        if (rec.pBlue) rec.pBlue = blue.data();
    }
};

inline PROCESS_PARA_INTERN Params(std::initializer_list<uint32_t> codes, int w, int h) {
    PROCESS_PARA_INTERN p{};
    int k = 0;
    for (uint32_t c : codes) p.ProcessList[k++] = c;
    p.ImagePart = {0, 0, w, h, 1};
    // Value-initialisation left the factors and gains at 0, so the neutral 1.0 has to be written
    // explicitly.
    for (double& f : p.RawFactor) f = 1.0;
    for (double& f : p.ColorGain) f = 1.0;
    return p;
}

// A defect list in the buffer format: `points` seeded random points, a few columns and rows.
struct DefectBuffer {
    std::vector<uint16_t> words;
    QLET_BLEMISH_DATA data{};

    DefectBuffer(int w, int h, int points, unsigned seed = 7, bool lines = true) {
        CBlemishPixel2 list(10000);
        list.Zeilenanzahl = h;
        list.Spaltenanzahl = w;
        std::mt19937 rng(seed);
        // Points keep two pixels away from each edge, so w and h must be at least 5 for the ranges
        // to be valid.
        std::uniform_int_distribution<int> rr(2, h - 3), cc(2, w - 3);
        for (int i = 0; i < points; ++i) list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(rr(rng), cc(rng));
        if (lines && points > 0 && w > 40 && h > 40) {
            list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(w / 3, 0, h - 1);
            list.AnzZeilenDefekte = list.ZeilenDefektListe->AddZeilenDefekt(h / 2 + 1, 0, w - 1);
        }
        list.Sort();
        words.assign(size_t(points) * 4 + 4096, 0);
        const int n = list.WriteToBuffer(int(words.size()), words.data());
        words.resize(n > 0 ? size_t(n) : 0);
        // Length counts bytes, two per word, and is taken after the resize so that it covers just
        // the words written; a failed write leaves it 0.
        data.Length = int32_t(words.size() * 2);
        data.pData = words.data();
    }
    // A copy's data.pData would still point into the source's words, so copying is ruled out.
    DefectBuffer(const DefectBuffer&) = delete;
};

// A smooth 14-bit mosaic with texture, for benchmarks and allocation counts.
inline void FillRaw(OwnedImage& im, unsigned seed = 3) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(0, 63);
    const int w = im.rec.Width, h = im.rec.Height;
    const int maxv = (1 << im.rec.Bits) - 1;
    const int base[4] = {3000, 5200, 4800, 2400};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The unclamped peak is 5200 + 699 + 63 = 5962, so the limit acts at 12 bits (4095)
            // but not at 14.
            int v = base[(y & 1) * 2 + (x & 1)] + (x * 3 + y * 2) % 700 + noise(rng);
            im.grey[size_t(y) * size_t(w) + size_t(x)] = uint16_t(v > maxv ? maxv : v);
        }
}

}  // namespace pipeline_test
