// A caller's processing request through the pipeline: step list, image records, region, factors, matrices,
// LUT, shading maps and defect list all come from the bytes, on small images; then a camera frame through the
// first step and the remaining steps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quillet/pipeline/CImageProcessing.h"

namespace {

struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t u8() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    int s8() { return static_cast<int8_t>(u8()); }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
};

uint32_t stepCode(uint8_t b) {
    if (b < 48) return b;
    if (b < 56) return 512 + (b & 3);
    if (b < 60) return 100 + (b & 3);
    return b;
}

struct Image {
    QLET_IMAGE rec{};
    std::vector<uint16_t> planes[4];
    std::vector<uint8_t> dib;
    void make(int kind, int w, int h, int bits, int bayer) {
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        rec.Width = w;
        rec.Height = h;
        rec.Bits = bits;
        rec.BayerCode = bayer;
        if (kind == 0) {
            rec.Type = QLET_IMAGE_GRAY;
            planes[0].assign(n, 0);
            rec.pData = planes[0].data();
        } else if (kind == 1) {
            rec.Type = QLET_IMAGE_COLOR;
            for (int c = 1; c < 4; ++c) planes[c].assign(n, 0);
            rec.pRed = planes[1].data();
            rec.pGreen = planes[2].data();
            rec.pBlue = planes[3].data();
        } else {
            rec.Type = QLET_IMAGE_DIB;
            dib.assign(((3 * static_cast<size_t>(w) + 3) & ~size_t(3)) * static_cast<size_t>(h), 0);
            rec.pData = dib.data();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes b{data, size};
    const int w = 1 + b.u8() % 48;
    const int h = 1 + b.u8() % 40;
    const int bits = 1 + b.u8() % 16;
    const int bayer = b.s8() % 6;
    const uint8_t kinds = b.u8();
    const uint8_t state = b.u8();
    Image in, out;
    in.make(kinds & 1, w, h, bits, bayer);
    const int outKind = (kinds >> 1) % 3;
    const int ow = std::max(1, w + b.s8() % 4);
    const int oh = std::max(1, h + b.s8() % 4);
    out.make(outKind, ow, oh, bits, 0);
    if ((kinds & 0x10) && in.rec.Type == QLET_IMAGE_GRAY && out.rec.Type == QLET_IMAGE_GRAY) out.rec = in.rec;
    in.rec.RawCorrection = state & 3;
    in.rec.DefectsCorrected = (state >> 2) & 1;
    in.rec.Interpolated = (state >> 3) & 1;

    PROCESS_PARA_INTERN prm{};
    const int count = b.u8() % 21;
    for (int k = 0; k < count; ++k) prm.ProcessList[k] = stepCode(b.u8());
    prm.ImagePart = {b.s8(), b.s8(), w + b.s8() % 3, h + b.s8() % 3, b.s8() % 5};
    for (double& f : prm.RawFactor) f = 0.5 + b.u8() / 64.0;
    for (double& f : prm.ColorGain) f = 0.9 + b.u8() / 128.0;

    Matrix m18{static_cast<int32_t>(b.u8() % 2 ? 18 : b.u8()), {}};
    double m9[9];
    for (double& v : m18.m) v = b.s8() / 64.0;
    for (double& v : m9) v = b.s8() / 64.0;
    if (state & 0x10) prm.pMatrix18 = &m18;
    if (state & 0x20) prm.pColorMatrix = m9;
    int table = 0;
    if (state & 0x40) prm.pTable1 = prm.pTable2 = prm.pTable3 = &table;

    // Shading maps of a size of their own, which the steps must check against the image.
    const int mw = std::max(1, w + b.s8() % 4);
    const int mh = std::max(1, h + b.s8() % 4);
    std::vector<uint16_t> gain(static_cast<size_t>(mw) * mh, static_cast<uint16_t>(2048 + b.u8() * 16));
    std::vector<int16_t> offset(static_cast<size_t>(mw) * mh, static_cast<int16_t>(b.s8()));
    QLET_SHADING_DATA shading{};
    shading.pGain = gain.data();
    shading.pOffset = offset.data();
    shading.Width = mw;
    shading.Height = mh;
    shading.ShadingMode = b.u8() % 6;
    shading.RawFactor = b.u8() & 1;
    for (double& f : shading.Factor) f = 1.0 + b.u8() / 256.0;
    if (state & 0x80) prm.pShadingData = &shading;

    // LUT: kind and length as given, with the values it claims.
    QLET_LUT lut{};
    std::vector<double> lutValues;
    const uint8_t lutByte = b.u8();
    if (lutByte & 1) {
        lut.NumberOfTables = (lutByte >> 1) & 1 ? 4 : 1;
        lut.EntriesPerTable = (lutByte & 4) ? (1 << bits) : 1 + b.u8();
        lutValues.resize(static_cast<size_t>(lut.NumberOfTables) * static_cast<size_t>(lut.EntriesPerTable));
        for (size_t i = 0; i < lutValues.size(); ++i) lutValues[i] = static_cast<double>(i % 70000) - 100;
        lut.pValues = lutValues.data();
    }

    const int hfr = b.s8() % 17;
    const int binningA = b.s8() % 18;
    const int binningB = b.s8() % 18;
    const uint8_t frameByte = b.u8();

    // Defect list: the words that remain up to a length byte; the rest fills the pixels.
    const size_t defectWords = std::min<size_t>(b.u8(), b.n / 2);
    std::vector<uint16_t> words(defectWords);
    for (auto& v : words) v = b.u16();
    QLET_BLEMISH_DATA defects{static_cast<int32_t>(words.size() * 2), 0, words.data()};
    if (kinds & 0x20) prm.pBlemishData = &defects;

    for (int c = 0; c < 4; ++c)
        for (auto& v : in.planes[c]) v = b.n ? b.u16() : static_cast<uint16_t>(v + 37 * c);

    // One object for every input, as the library's camera-less object serves call after call: building the
    // processing interface costs far more than a small request. Every input prepares the object anew.
    static CImageProcessing* const shared = new CImageProcessing;
    CImageProcessing& ip = *shared;
    ip.ProcessImage(in.rec, prm, (lutByte & 1) ? &lut : nullptr, out.rec);

    // The acquisition road: completion, preparation, one frame and the remaining steps.
    PROCESS_PARA_INTERN acquisition = prm;
    if (ip.ergaenz_aufnahme(&acquisition, frameByte & 3) == 0 &&
        ip.ProcessImage0(&in.rec, &acquisition, (lutByte & 1) ? &lut : nullptr, &out.rec, 0, 0, 0) == 0) {
        const int dataBits = (frameByte & 4) ? 8 : bits;
        const int field = (frameByte >> 3) & 3;
        const long fw = std::max(1, w - ((frameByte >> 5) & 1) * 2);
        const long fh = std::max(1, h - ((frameByte >> 6) & 1) * 3);
        std::vector<uint16_t> frame(static_cast<size_t>(fw) * static_cast<size_t>(fh), 0);
        for (size_t i = 0; i < frame.size() && i < in.planes[0].size(); ++i) frame[i] = in.planes[0][i];
        ip.schritt1(field, frame.data(), b.s8(), b.s8(), fw, fh, dataBits, bits, 1 + (frameByte >> 7), 1, &out.rec,
                    b.u8() % 8, (frameByte >> 4) & 1);
        ip.schritt2(&out.rec, hfr, binningA, binningB);
    }
    return 0;
}
