// Any bytes as an image file for the graphics importer: described, bounded and drawn into a world of
// a format the first byte picks, or refused with a code; never read outside the bytes, the world
// untouched on a refusal, and nothing is left alive.
#include "platform/carbon/MacMemory.h"
#include "platform/quicktime/GraphicsImport.h"
#include "platform/quicktime/QuickTimeStandIn.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// The input takes one path: open an importer, describe the image, make a world, draw, close.
// Refusal is allowed at several stages, so the checks compare results with each other instead of
// expecting success.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    QTStandInSetImageDecodeLimit(size_t(1) << 18);
    // Entry 0 means no fixed format, so the world takes the image's own. A first byte of 10 gives
    // 10 % 8 = 2, k32ARGBPixelFormat.
    static const OSType formats[] = {0,
                                     k24RGBPixelFormat,
                                     k32ARGBPixelFormat,
                                     k8IndexedGrayPixelFormat,
                                     k16GrayPixelFormat,
                                     k32AlphaGrayPixelFormat,
                                     k48RGBPixelFormat,
                                     k64ARGBPixelFormat};
    const OSType pick = formats[data[0] % (sizeof formats / sizeof formats[0])];
    // Counts are compared with these starting values, not with zero, so handles that outlive a run
    // do not count against it.
    const long handles = CarbonStandInLiveHandleCount(), instances = QTStandInLiveComponentInstances();
    // The bytes get a buffer of their own size, so reading past it is a finding.
    std::vector<uint8_t> bytes(data + 1, data + size);
    ComponentInstance gi = nullptr;
    const OSErr opened = QTStandInGetGraphicsImporterForBytes(bytes.data(), bytes.size(), &gi);
    if ((opened == noErr) != (gi != nullptr))
        std::abort();
    if (gi) {
        ImageDescriptionHandle desc = nullptr;
        const ComponentResult described = GraphicsImportGetImageDescription(gi, &desc);
        if ((described == noErr) != (desc != nullptr))
            std::abort();
        Rect bounds{};
        // Bounds must succeed exactly when the description does; the world below is sized from
        // them with no further check.
        const ComponentResult bounded = GraphicsImportGetNaturalBounds(gi, &bounds);
        if ((bounded == noErr) != (described == noErr))
            std::abort();
        if (desc) {
            OSType format = 0;
            Handle ext = nullptr;
            // A four-byte extension names the pixel format; without one the depth itself serves as
            // the code, so depth 24 becomes k24RGBPixelFormat.
            if (GetImageDescriptionExtension(desc, &ext, kColorSpaceExtensionType, 1) == noErr) {
                if (GetHandleSize(ext) != 4)
                    std::abort();
                std::memcpy(&format, *ext, 4);
                DisposeHandle(ext);
            } else {
                format = OSType((*desc)->depth);
            }
            CTabHandle table = nullptr;
            if (GetImageDescriptionCTable(desc, &table) != noErr)
                std::abort();
            // Format and table have been taken out by now; nothing below may use desc.
            DisposeHandle(reinterpret_cast<Handle>(desc));
            GWorldPtr g = nullptr;
            if (QTNewGWorld(&g, pick ? pick : format, &bounds, table, nullptr, 0) == noErr) {
                PixMapHandle pm = GetGWorldPixMap(g);
                // Whole rows are counted, padding included, so a stray write there shows too: 64
                // row bytes and 10 rows give 640.
                const size_t n = size_t(GetPixRowBytes(pm)) * size_t(bounds.bottom - bounds.top);
                auto* px = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
                std::memset(px, 0xA5, n);
                GraphicsImportSetGWorld(gi, g, nullptr);
                // A refused draw must leave each 0xA5 in place. After a successful one the pixels
                // are not judged.
                if (GraphicsImportDraw(gi) != noErr)
                    for (size_t i = 0; i < n; ++i)
                        if (px[i] != 0xA5)
                            std::abort();
                DisposeGWorld(g);
            }
            // Released after the world built with it, and also when no world could be made.
            DisposeCTable(table);
        }
        if (CloseComponent(gi) != noErr)
            std::abort();
    }
    if (CarbonStandInLiveHandleCount() != handles || QTStandInLiveComponentInstances() != instances)
        std::abort();
    return 0;
}
