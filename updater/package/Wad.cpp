/*
 * Chooses the package key, checks the stored bytes, unscrambles them in place and looks a tag up
 * in the directory. The plain header is "PWAD", the entry count at byte 4 and the directory offset
 * at byte 8; an entry holds offset, length and eight tag bytes. The CRC covers the stored bytes,
 * so it has to be checked before the unscrambling changes them. WadKey holds only a pointer, so
 * the key bytes must outlive it.
 */
#include "updater/package/Wad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "updater/log/Log.h"
#include "updater/package/Crc32.h"

namespace {

const uint8_t kBuiltInKey[kWadKeyLength] = {
#include "updater/package/PackageKey.inc"
};

// Reads byte by byte, so neither alignment nor host byte order matters: 78 56 34 12 (hex) gives
// 0x12345678.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr size_t kEntrySize = 16;

}  // namespace

// Only prints; the object is made either way, and wadExtractComponent tests both conditions again.
WadKey::WadKey(const uint8_t* key_, uint32_t length_) : key(key_), length(length_) {
    if (!key) {
        std::printf("Invalid Encryption-Key\n");
    } else if (length == 0) {
        std::printf("Invalid KeyLength\n");
    }
}

const uint8_t* wadBuiltInKey() { return kBuiltInKey; }

bool wadCurrentKey(uint8_t (&storage)[kWadKeyLength], const uint8_t** key) {
    const char* path = std::getenv(kWadKeySetting);
    // An empty setting counts as no setting.
    if (!path || !*path) {
        *key = kBuiltInKey;
        return true;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        UPDATER_LOG("wadCurrentKey", kLogError, "Could not open the package key file %s", path);
        return false;
    }
    const size_t n = std::fread(storage, 1, kWadKeyLength, f);
    // One more read tells a longer file from one of the exact length.
    const bool longer = std::fgetc(f) != EOF;
    std::fclose(f);
    if (n != kWadKeyLength || longer) {
        UPDATER_LOG("wadCurrentKey", kLogError, "The package key file %s is not %u bytes long", path,
                    unsigned(kWadKeyLength));
        return false;
    }
    *key = storage;
    return true;
}

int wadExtractComponent(uint8_t* package, size_t size, uint8_t** data, size_t* dataSize, const char* tag,
                        bool checkTrailer, const WadKey& key) {
    // The lower limit also keeps `size - 8` below from wrapping.
    if (!package || size <= 11 || size > kWadMaxPackageSize || !data || !dataSize || !tag) {
        return kWadNotFound;
    }
    size_t body = size;
    if (checkTrailer) {
        if (le32(package + size - 8) == kWadTrailerMagic) {
            if (packageCrc32(package, size) != 0) {
                return kWadCrcError;
            }
            body = size - 8;  // the trailer is in clear
        } else {
            UPDATER_LOG("wadExtractComponent", kLogWarning, "The package has no CRC trailer; it is not checked.");
        }
    }
    if (key.key && key.length > 0) {
        // Exclusive-or undoes itself, so a second call on the same buffer would scramble it again.
        for (size_t k = 0, j = 0; k < body; ++k) {
            package[k] ^= key.key[j];
            if (++j == key.length) {
                j = 0;
            }
        }
    }
    // The trailer no longer counts: a 16-byte package with one leaves 8 bytes, too few for the
    // header.
    if (body < 12) {
        return kWadNotFound;
    }
    if (std::memcmp(package, "PWAD", 4) != 0) {
        return kWadWrongMagic;
    }
    const uint64_t count = le32(package + 4);
    const uint64_t directory = le32(package + 8);
    // The first test keeps the subtraction from wrapping. With a body of 60 and the directory at
    // 28, 32 bytes remain, so at most 2 entries fit.
    if (directory > body || count > (body - directory) / kEntrySize) {
        return kWadNotFound;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = package + directory + i * kEntrySize;
        const uint64_t offset = le32(entry);
        const uint64_t length = le32(entry + 4);
        // Stops at a NUL or after eight bytes, so both zero-padded and full-length tags compare
        // correctly.
        if (std::strncmp(reinterpret_cast<const char*>(entry + 8), tag, 8) != 0) {
            continue;
        }
        // Comparing with the remainder avoids a sum; the first entry with the tag decides, even
        // when it is out of range.
        if (offset > body || length > body - offset) {
            return kWadNotFound;
        }
        *data = package + offset;
        *dataSize = size_t(length);
        return kWadFound;
    }
    return kWadNotFound;
}
