// Defect list editing commands from a caller, run one after the other on one processing object. Each
// command takes its code, A and B from the input; its P points at input bytes laid out as the command
// reads them: a defect list record with its words, an output area of A words, a defect record with its
// mask in rows of the list's image width, or the five counts and index lists of command 17. The areas
// are as large as the record says, as a well-behaved caller's would be.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quillet/pipeline/CImageProcessing.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    int16_t int16() { return static_cast<int16_t>(byte() | byte() << 8); }
    void bytes(void* to, size_t n) {
        uint8_t* out = static_cast<uint8_t*>(to);
        for (size_t i = 0; i < n; ++i) out[i] = byte();
    }
};

struct Record {
    uint8_t bytes[26] = {};
    Record(int16_t code, int64_t a, int64_t b, const void* p) {
        std::memcpy(bytes, &code, 2);
        std::memcpy(bytes + 2, &a, 8);
        std::memcpy(bytes + 10, &b, 8);
        std::memcpy(bytes + 18, &p, sizeof p);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CImageProcessing* processing = new CImageProcessing;
    CImageProcessing& p = *processing;
    CBlemishPixel2& list = p.defectList();
    Input in{data, size};
    Record reset(0, 0, 0, nullptr);
    p.BlemishAnzeige(reset.bytes);
    // Merges repaint the list into an image of its size: keep that small.
    Record sized(18, in.byte() % 97, in.byte() % 97, nullptr);
    p.BlemishAnzeige(sized.bytes);

    for (int n = 0; n < 24 && in.more(); ++n) {
        const int16_t code = static_cast<int16_t>(in.byte() % 21);
        int64_t a = in.int16();
        int64_t b = in.int16();
        std::vector<uint16_t> words;
        std::vector<uint8_t> area;
        QLET_BLEMISH_DATA blemish{};
        CImageProcessing::DefektEintrag defect{};
        uint8_t deletions[60] = {};
        std::vector<int32_t> indices[5];
        const void* target = nullptr;
        switch (code) {
        case 1: {
            words.resize(in.byte() * 2u);
            in.bytes(words.data(), words.size() * 2);
            blemish = {static_cast<int32_t>(words.size() * 2 - (in.byte() & 1)), 0,
                       words.empty() ? nullptr : words.data()};
            target = &blemish;
            break;
        }
        case 2:
        case 5:
        case 7:
        case 9:
        case 11:
        case 13:
            area.resize(a > 0 ? static_cast<size_t>(a) * 2 : 0);
            blemish = {static_cast<int32_t>(b), 0, reinterpret_cast<uint16_t*>(area.data())};
            if (area.empty() && (b & 1)) blemish.pData = nullptr;
            target = code == 2 ? static_cast<const void*>(&blemish) : area.data();
            if (code != 2 && area.empty()) target = nullptr;
            break;
        case 14: {
            in.bytes(defect.c, sizeof defect.c);
            a %= 6;
            const long long w = list.Spaltenanzahl;
            const long long rows = defect.c[3];
            if (a == 3 && w > 0 && rows > 0 && rows * w <= (1 << 20)) {
                area.resize(static_cast<size_t>(rows * w));
                in.bytes(area.data(), area.size());
                defect.mask = area.data();
            }
            target = &defect;
            break;
        }
        case 17:
            for (int t = 0; t < 5; ++t) {
                const int32_t count = static_cast<int8_t>(in.byte()) % 9;
                indices[t].resize(count > 0 ? static_cast<size_t>(count) : 0);
                for (int32_t& i : indices[t]) i = static_cast<int8_t>(in.byte());
                const int32_t* pointer = indices[t].empty() ? nullptr : indices[t].data();
                std::memcpy(deletions + 4 * t, &count, 4);
                std::memcpy(deletions + 20 + 8 * t, &pointer, 8);
            }
            target = deletions;
            break;
        case 18:
            a %= 97;
            b %= 97;
            break;
        default: break;
        }
        // A buffer may give the list any image size up to 65535 x 65535; a merge then paints that much.
        if (code == 14 && static_cast<long long>(list.Spaltenanzahl) * list.Zeilenanzahl > (1 << 22)) continue;
        Record command(code, a, b, target);
        p.BlemishAnzeige(command.bytes);
        if (list.AnzPunktDefekte < 0 || list.AnzSpaltenDefekte < 0 || list.AnzZeilenDefekte < 0 ||
            list.AnzClusterDefekte < 0 || list.AnzDoppelSpaltenDefekte < 0)
            __builtin_trap();
    }
    return 0;
}
