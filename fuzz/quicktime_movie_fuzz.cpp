// Any bytes as a QuickTime file: the movie is refused with a code or opened, its poster decoded or
// refused, never read outside the bytes, and nothing is left alive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/quartz/ImageIO.h"
#include "platform/quicktime/Movies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuartzStandInSetImageDecodeLimit(size_t(1) << 20);
    const long handles = CarbonStandInLiveHandleCount(), objects = CFStandInLiveObjectCount();
    // The bytes get a buffer of their own size, so reading past it is a finding.
    std::vector<uint8_t> bytes(data, data + size);
    Movie m = nullptr;
    const OSErr e = QTStandInNewMovieFromBytes(&m, bytes.data(), bytes.size());
    if ((e == noErr) != (m != nullptr))
        std::abort();
    if (m) {
        Rect box;
        GetMovieBox(m, &box);
        if (PicHandle pic = GetMoviePosterPict(m)) {
            UInt32 w = 0, h = 0;
            const UInt8* px = nullptr;
            if (!QTStandInGetPictureRaster(pic, &w, &h, &px))
                std::abort();
            DisposeHandle(reinterpret_cast<Handle>(pic));
        }
        DisposeMovie(m);
    }
    if (CarbonStandInLiveHandleCount() != handles || CFStandInLiveObjectCount() != objects)
        std::abort();
    return 0;
}
