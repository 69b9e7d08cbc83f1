// A firmware's Intel HEX text as the flashing sequence reads it, record by record (no camera is asked for
// anything: the records are only read).
#include <cstddef>
#include <cstdint>

#include "updater/flash/LoadHexfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    updater::CLoadHexfile load(0, 0, text, size, nullptr, nullptr);
    updater::RECORD_TAG record;
    size_t position = 0;
    while (position < size && load.ReadNextCharacters(&position, &record, 255)) {
    }
    return 0;
}
