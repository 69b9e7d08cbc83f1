// Any bytes as a QuickTime file: the movie is refused with a code or opened; every sample it reports
// lies inside the bytes, its frames (JPEG or PNG) decode or are refused, its clock stays within the
// movie, nothing is read outside the bytes, and nothing is left alive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/quartz/ImageIO.h"
#include "platform/quicktime/GraphicsImport.h"
#include "platform/quicktime/Movies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Frames decode through the image sources, the probe through the importers: both kept small.
    QTStandInSetImageDecodeLimit(size_t(1) << 20);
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
        const long n = QTStandInGetMovieSampleCount(m);
        if (n <= 0)
            std::abort();
        TimeValue end = 0;
        for (long i = 0; i < n; ++i) {
            UInt64 offset = 0;
            UInt32 length = 0;
            TimeValue time = 0, duration = 0;
            if (!QTStandInGetMovieSample(m, i, &offset, &length, &time, &duration) || offset > size ||
                length > size - offset || time < end)
                std::abort();
            end = time + duration;
        }
        if (GetMovieDuration(m) != end)
            std::abort();
        // The first, second and last frames decode or are refused.
        for (long i : {0L, 1L, n - 1})
            if (i < n)
                if (PicHandle pic = QTStandInGetMovieFramePict(m, i)) {
                    UInt32 w = 0, h = 0;
                    const UInt8* px = nullptr;
                    if (!QTStandInGetPictureRaster(pic, &w, &h, &px))
                        std::abort();
                    DisposeHandle(reinterpret_cast<Handle>(pic));
                }
        if (PicHandle pic = GetMoviePosterPict(m))
            DisposeHandle(reinterpret_cast<Handle>(pic));
        SetMovieTimeValue(m, end / 2);
        const long at = QTStandInGetMovieSampleAtTime(m, GetMovieTime(m, nullptr));
        if (at < 0 || at >= n)
            std::abort();
        DisposeMovie(m);
    }
    if (CarbonStandInLiveHandleCount() != handles || CFStandInLiveObjectCount() != objects)
        std::abort();
    return 0;
}
