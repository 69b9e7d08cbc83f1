// Camera-less scan assemblies through the C API with any record, window, shot and target geometry and any
// sequence of first and later shots, over exactly sized caller buffers: every check must hold before a
// plane is touched, and every slot is given back at the end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quillet/api/Quillet.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    int Byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    // Yields 0 to limit - 1 from two bytes; a limit of 0 or less yields 0 and consumes no input.
    int Small(int limit) { return limit > 0 ? (Byte() | (Byte() << 8)) % limit : 0; }
};

// The record points into the vectors beside it, so a copied Image would still refer to the planes
// of its source.
struct Image {
    QLET_IMAGE rec{};
    std::vector<uint16_t> grey, red, green, blue;
    // Colour planes stay zero and use no input; grey samples take one byte each, up to 255 << 6 =
    // 16320. An image without samples gets null plane pointers.
    Image(int w, int h, int bits, int type, Reader& r) {
        const size_t n = size_t(w) * size_t(h);
        rec.Width = w;
        rec.Height = h;
        rec.Bits = bits;
        rec.Type = type;
        if (type == QLET_IMAGE_COLOR) {
            red.resize(n);
            green.resize(n);
            blue.resize(n);
            rec.pRed = n ? red.data() : nullptr;
            rec.pGreen = n ? green.data() : nullptr;
            rec.pBlue = n ? blue.data() : nullptr;
        } else {
            grey.resize(n);
            for (auto& v : grey)
                v = uint16_t(r.Byte() << 6);
            rec.pData = n ? grey.data() : nullptr;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    QLET_SetApiVersion(r.Byte() & 1);
    QLET_ACQUIS_PARA_ASSEMBLE rec{};
    rec.ScanType = r.Small(7) - 1;
    rec.ScanOrder = r.Small(11) - 1;
    rec.LevelMatching = r.Small(2);
    // Ranges from -0.5 to 2.49, so negative tolerances are tried as well.
    rec.LevelTolerance = r.Small(300) / 100.0 - 0.5;
    rec.SensorType = r.Small(7) - 1;
    rec.X = r.Small(14) - 2;
    rec.Y = r.Small(14) - 2;
    rec.Width = r.Small(16) - 1;
    rec.Height = r.Small(16) - 1;
    const int shotW = r.Small(14), shotH = r.Small(14), bits = r.Small(18);
    const int shotCount = r.Small(40);
    // Each shot is allocated on its own because list keeps the address of its record, which must
    // not move while shots grows.
    std::vector<std::unique_ptr<Image>> shots;
    std::vector<QLET_IMAGE*> list;
    for (int k = 0; k < shotCount && k < 40; ++k) {
        // About one shot in eight draws its own width, so a list can hold shots that do not match.
        const bool odd = r.Small(8) == 0;
        shots.push_back(std::make_unique<Image>(odd ? r.Small(14) : shotW, shotH, bits, r.Small(4) ? 1 : 3, r));
        list.push_back(&shots.back()->rec);
    }
    rec.pShotList = list.empty() ? nullptr : list.data();
    // The count may fall short of the list but never exceed it: 10 shots and a draw of 25 give 10.
    rec.NumberOfShots = std::min(int(list.size()), r.Small(40));
    const int tw = r.Small(90), th = r.Small(90);
    Image target(tw, th, r.Small(18), r.Small(3) ? 1 : 3, r);
    Image second(r.Small(20), r.Small(20), 12, 1, r);

    QLET_IMAGE_INFO info{};
    rec.pShot = list.empty() ? nullptr : list[0];
    QLET_GetImageInfoScanAssemble(&rec, &info);
    const int steps = r.Small(45);
    // An empty list skips the loop, since there is no record to pick.
    for (int s = 0; s < steps && !list.empty(); ++s) {
        // Shots are drawn at random, so they can repeat, be left out or come in any order.
        rec.pShot = list[size_t(r.Small(int(list.size())))];
        // Step 0 is marked as a first shot; later steps are marked so about once in six,
        // restarting in mid-sequence.
        rec.NotFirstShot = s == 0 ? 0 : (r.Small(6) != 0);
        // About one step in five goes to the second image, so steps for two targets interleave.
        QLET_ScanAssembleStep(&rec, r.Small(5) ? &target.rec : &second.rec);
    }
    // Both targets are ended whether or not a step used them, and while their planes still exist.
    QLET_ScanAssembleEnd(&target.rec);
    QLET_ScanAssembleEnd(&second.rec);
    return 0;
}
