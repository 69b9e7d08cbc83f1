/*
 * Turns the camera type table into placeholder bitstream files: the table supplies the names, a
 * name supplies the bytes of its block, and the writer puts one block per name on disk. No state
 * is kept between calls, so the output depends only on the table and the bit count. A failed write
 * stops the run and leaves the earlier files in place.
 */
#include "tools/fpga/FpgaFixtures.h"

#include "quillet/api/CameraTypeTable.h"

#include <algorithm>
#include <cstring>
#include <fstream>

std::vector<std::string> fpga_file_names() {
    std::vector<std::string> names;
    for (const CameraTypeRow& row : kCameraTypes) {
        const std::string name = row.fpgaFile != nullptr ? row.fpgaFile : "";
        // The empty test comes first because front() on an empty string is undefined.
        if (name.empty() || name.front() == '.')
            continue;
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

std::vector<uint8_t> fpga_fixture(const std::string& name, uint32_t bits) {
    // Widened to 64 bits so that adding 7 cannot wrap near the 32-bit limit; 9 bits take 2 bytes.
    const uint64_t bytes = (uint64_t(bits) + 7) / 8;
    std::vector<uint8_t> block(size_t(4 + bytes));
    std::memcpy(block.data(), &bits, 4);
    // FNV-1a of the name seeds a linear congruential sequence.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : name)
        h = (h ^ c) * 0x100000001b3ull;
    for (uint64_t i = 0; i < bytes; ++i) {
        h = h * 6364136223846793005ull + 1442695040888963407ull;
        // The top byte is used because the low bits of such a sequence repeat quickly.
        block[size_t(4 + i)] = uint8_t(h >> 56);
    }
    return block;
}

int write_fpga_fixtures(const std::string& directory, uint32_t bits) {
    int written = 0;
    for (const std::string& name : fpga_file_names()) {
        const std::vector<uint8_t> block = fpga_fixture(name, bits);
        std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
        out.close();
        // Tested after close(), so a failure while flushing counts too.
        if (!out)
            return -1;
        ++written;
    }
    return written;
}
