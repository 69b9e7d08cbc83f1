// A firmware's Intel HEX text as the flashing sequences read it, record by record and as a whole program (no
// camera is asked for anything: the records are only read, and the writes only checked).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Toolkit_Orvanta/Common/TKHexReader.h"
#include "updater/flash/LoadHexfile.h"

namespace {

int checkWrite(void*, const uint8_t* data, uint32_t, size_t length) {
    // One record's data: never more than a record holds.
    if (data == nullptr || length > sizeof(TKHexRecord::data))
        std::abort();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    updater::CLoadHexfile load(0, 0, text, size, nullptr, nullptr);
    updater::RECORD_TAG record;
    size_t position = 0;
    while (position < size && load.ReadNextCharacters(&position, &record, 255)) {
        if (position > size || record.length > sizeof record.data)
            std::abort();
    }
    TKHexReader reader(text, size);
    const int r = reader.WriteHexData(0x1000, &checkWrite, nullptr);
    if ((r == 0) != (reader.ProgrammingState() == 2))
        std::abort();
    return 0;
}
