// DNG bytes from a camera frame or a file through the memory reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quillet/pipeline/Bild.h"
#include "quillet/pipeline/CReadDng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CReadDng reader;
    // The sizes used below come from the metadata, so they are asked for only after a successful
    // open.
    if (reader.OpenMem(data, size) == 0) {
        SDngReadMetaData meta;
        reader.GetMetaData(&meta);
        std::vector<unsigned char> preview(size_t(meta.previewWidth) * meta.previewHeight * 3);
        unsigned n = unsigned(preview.size());
        reader.ReadThumbnail(preview.data(), &n);
        // For a main width of 100 this is 600 bytes. The reader learns the room through n, which
        // is set again because the thumbnail call received its address.
        std::vector<unsigned char> rows(size_t(meta.mainWidth) * 2 * 3);
        n = unsigned(rows.size());
        reader.ReadMainImageLines(rows.data(), &n, meta.mainHeight / 2, meta.mainHeight / 2 + 3);
    }
    CBild image;
    reader.ReadMemImage(data, size, &image);
    return 0;
}
