#pragma once

// The importers' decoders: what a PNG, TIFF or JPEG file holds (the header) and its pixels drawn in
// the pixel format the header names (see GraphicsImport.h for the table).

#include "platform/quicktime/GraphicsImport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qt {

enum class ImageFileFormat { None, Png, Tiff, Jpeg };

ImageFileFormat sniffImageFile(const uint8_t* data, size_t size);

struct ImageHeader {
    uint32_t width = 0, height = 0;
    OSType drawFormat = 0;         // the pixel format the decoder writes
    SInt16 depth = 0;              // the description's depth
    OSType cspc = 0;               // the 'cspc' pixel format, 0 for none
    std::vector<RGBColor> colours; // indexed files
};

// Where a decoder writes: `height` rows of the header's format, rowBytes apart.
struct PixelTarget {
    uint8_t* base = nullptr;
    size_t rowBytes = 0;
};

// Reads the header (target null) or the whole image into target. noErr, codecBadDataErr for data
// that does not read (truncated files included), codecUnimpErr for a kind of file not read here or
// sides over 32767, memFullErr when the pixels would be more than `limit` or memory runs out. Reads
// only inside [data, data + size).
OSErr readImageFile(ImageFileFormat format, const uint8_t* data, size_t size, size_t limit, ImageHeader& header,
                    const PixelTarget* target);

} // namespace qt
