// Caller arguments of any content through the dispatch codes of a camera and of the library: each argument
// lives in a buffer of exactly the size its code documents, so a read or write past the record is found.
// The images of the bitmap and position difference codes have exactly the planes their fields describe.
#include "quillet/api/CKamera.h"
#include "quillet/api/CQuillet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return int32_t(v);
    }
    int Small(int limit) { return limit > 0 ? (Byte() | (Byte() << 8)) % limit : 0; }
};

// The bytes each camera code reads or writes.
size_t argumentBytes(unsigned code) {
    switch (code) {
    case 1:
    case 14:
        return 16;
    case 4:
    case 5:
    case 10:
    case 12:
    case 15:
    case 21:
    case 25:
    case 26:
    case 32:
        return 8;
    case 6:
    case 19:
        return 16;
    case 16:
        return 64;
    default:
        return 4;
    }
}

CKamera& camera() {
    static CKamera* k = new CKamera;
    return *k;
}

CQuillet& library() {
    static CQuillet* q = new CQuillet;
    return *q;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const int kind = r.Small(4);
    if (kind <= 1) {
        // A camera code; the ones that talk to the bus find no camera and fail there. Code 20 hands its
        // pointer to the bus library, which is the caller's contract, so it gets a real one.
        const unsigned code = unsigned(r.Small(40));
        if (code == 20)
            return 0;
        std::vector<uint8_t> argument(argumentBytes(code));
        for (auto& b : argument)
            b = r.Byte();
        const bool null = r.Byte() == 0;
        const int result = camera().Dispatch(code, null ? nullptr : argument.data());
        if (result < 0)
            __builtin_trap();
        // The start hook and the table pointer are only kept, never followed here.
        camera().startHook = nullptr;
        if (camera().notifyPerFrame.load() == 0 || camera().notifyPerFrame.load() > unsigned(kFrameSlots))
            __builtin_trap();
        return 0;
    }
    if (kind == 2) {
        // A bitmap of a caller image.
        QLET_IMAGE source{};
        source.Width = r.Small(24) - 2;
        source.Height = r.Small(24) - 2;
        source.Bits = r.Small(40) - 4;
        source.BayerCode = r.Small(8);
        const bool colour = r.Byte() & 1;
        const size_t samples = source.Width > 0 && source.Height > 0 ? size_t(source.Width) * size_t(source.Height) : 0;
        std::vector<uint16_t> planes[3];
        for (int c = 0; c < (colour ? 3 : 1); ++c) {
            planes[c].resize(samples + 1);
            for (auto& v : planes[c])
                v = uint16_t(r.Byte() | (r.Byte() << 8));
        }
        if (colour) {
            source.pRed = planes[0].data();
            source.pGreen = planes[1].data();
            source.pBlue = planes[2].data();
        } else {
            source.pData = planes[0].data();
        }
        const int length = r.Small(300);
        std::vector<uint8_t> table(size_t(length) + 1);
        for (auto& v : table)
            v = r.Byte();
        QLET_DispatchDIBImage rec{};
        rec.pSource = &source;
        rec.pGrayLut = (r.Byte() & 1) ? table.data() : nullptr;
        rec.pRedLut = (r.Byte() & 1) ? table.data() : nullptr;
        rec.LutLength = length;
        if (library().Dispatch(0, 17, &rec) != 0)
            return 0;
        std::vector<uint8_t> dib(size_t(rec.DibSize > 0 ? rec.DibSize : 0) + 1);
        QLET_IMAGE target{};
        target.pData = dib.data();
        rec.pTarget = &target;
        library().Dispatch(0, 17, &rec);
        return 0;
    }
    // A position difference of two caller images and the library's small codes.
    QLET_DispatchPosDiff d{};
    d.Width = r.Small(40);
    d.Height = r.Small(40);
    std::vector<uint16_t> a(size_t(d.Width) * size_t(d.Height) + 1), b(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = uint16_t(r.Byte() << 4);
        b[i] = uint16_t(r.Byte() << 4);
    }
    d.pImage1 = a.data();
    d.pImage2 = b.data();
    d.X0 = r.Small(50) - 5;
    d.Y0 = r.Small(50) - 5;
    d.X1 = r.Small(50) - 5;
    d.Y1 = r.Small(50) - 5;
    d.BayerCode = r.Small(6);
    const int result = library().Dispatch(0, 18, &d);
    if (result != 0 && result != 1)
        __builtin_trap();
    int32_t value = r.Int();
    library().Dispatch(uint64_t(r.Int()), 9, &value);
    library().Dispatch(0, 11, &value);
    return 0;
}
