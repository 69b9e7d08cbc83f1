// A firmware's Intel HEX text as the flashing sequences read it: record by record, as a whole program, and
// through the whole-program check that runs before anything reaches a camera (no camera is asked for
// anything: the records are only read, and the writes only checked).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Toolkit_Orvanta/Common/TKHexReader.h"
#include "updater/flash/LoadHexfile.h"
#include "vexilink/VexilinkProtocol.h"

namespace {

struct Writes {
    std::vector<std::pair<uint32_t, size_t>> spans;
    static int on(void* user, const uint8_t* data, uint32_t address, size_t length) {
        // One record's data: never more than a record holds.
        if (data == nullptr || length > sizeof(TKHexRecord::data))
            std::abort();
        static_cast<Writes*>(user)->spans.emplace_back(address, length);
        return 0;
    }
};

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
    Writes writes;
    const int r = reader.WriteHexData(0, &Writes::on, &writes);
    if ((r == 0) != (reader.ProgrammingState() == 2) || (r == 0) != (reader.Problem().error == kTKHexOk))
        std::abort();

    // The check passes only a text the walk takes whole, and then every write lies in the flash, once.
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i)
        lines += text[i] == '\n' || (text[i] == '\r' && (i + 1 >= size || text[i + 1] != '\n'));
    TKHexReader check(text, size);
    const int c = check.CheckProgram(0, 0, VLK_LOADER_FLASH_SIZE);
    const TKHexProblem& p = check.Problem();
    if (c == 0) {
        if (r != 0 || p.error != kTKHexOk)
            std::abort();
        std::vector<uint8_t> written(VLK_LOADER_FLASH_SIZE, 0);
        for (const auto& [address, length] : writes.spans)
            for (size_t k = 0; k < length; ++k) {
                if (uint64_t(address) + k >= VLK_LOADER_FLASH_SIZE || written[address + k]++ != 0)
                    std::abort();
            }
    } else if (p.error == kTKHexOk || p.line < 1 || p.line > lines) {
        std::abort(); // a refusal names its reason and a line of the text
    }
    TKHexProblem same;
    if (updater::CheckHexfile(text, size, &same) != c || same.error != p.error || same.line != p.line)
        std::abort();
    return 0;
}
