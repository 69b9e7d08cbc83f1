// The size query of a scan with any scan record, step list and region on cameras of any sensor geometry and
// mosaic: a refused record gives 2, an accepted one sizes that the assembly can address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quillet/api/CKamera.h"

namespace {

// Once the input runs out each read gives 0, so even an empty input fills a complete record.
struct Reader {
    const uint8_t* p;
    size_t n;
    int Byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    int Word() { return Byte() | (Byte() << 8); }
    int32_t Int() { return int32_t(uint32_t(Word()) | (uint32_t(Word()) << 16)); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One camera serves all runs, so the fields varied here are set again from each input.
    static CKamera* k = new CKamera();
    Reader r{data, size};
    k->sensorWidth = r.Word();
    k->sensorHeight = r.Word();
    k->formatCode = r.Byte() % 7;
    k->monochrome = r.Byte() & 1;
    k->sigBits = r.Byte() % 20;
    k->frameBits = r.Byte() % 20;
    QLET_ACQUIS_PARA_SCAN scan{};
    // Gives -1 to 6, so values outside the enumeration may occur.
    scan.AcquisMode = QLET_ACQUIS_MODE(r.Byte() % 8 - 1);
    scan.Reduc8Bit = r.Byte() % 6;
    scan.StepFlag = r.Byte() & 1;
    PROCESS_PARA_INTERN proc{};
    const int steps = r.Byte() % 5;
    static const uint32_t kCodes[] = {1, 2, 7, 8, 10, 30, 34, 46, 512, 99};
    // At most four steps are filled; the other entries stay 0 from the initialiser.
    for (int i = 0; i < steps; ++i)
        proc.ProcessList[i] = kCodes[r.Byte() % 10];
    // The low bit of a selector byte chooses a signed 32-bit value or one of 0 to 65535, mixing
    // plausible regions with negative and huge ones.
    proc.ImagePart.X = r.Byte() & 1 ? r.Int() : r.Word();
    proc.ImagePart.Y = r.Byte() & 1 ? r.Int() : r.Word();
    proc.ImagePart.Width = r.Byte() & 1 ? r.Int() : r.Word();
    proc.ImagePart.Height = r.Byte() & 1 ? r.Int() : r.Word();
    proc.ImagePart.Divisor = r.Byte() % 9 - 1;
    QLET_IMAGE_INFO_SCAN info{};
    const int result = k->GetImageInfoScan(&scan, &proc, &info);
    if (result != 0 && result != 2)
        std::abort();
    if (result == 0) {
        if (info.NumberOfImages < 1 || info.NumberOfImages > 36 || info.Width < 0 || info.Height < 0)
            std::abort();
        // The product is formed in 64 bits because 36 * 65535 * 65535 is about 154 billion, beyond
        // 32 bits. Negative sides were ruled out above, as the casts would turn them into huge
        // values.
        if (uint64_t(info.Width) * uint64_t(info.Height) > uint64_t(6 * 6) * 65535u * 65535u)
            std::abort();
    }
    return 0;
}
