#pragma once
// The firmware package ("PWAD"): a scrambled archive of named components, optionally followed by a trailer
// in clear (magic 0x12345678 and a CRC-32, little-endian) that makes the CRC of the whole stored package 0.
//
// Stored byte k is plain byte k exclusive-or key byte (k mod 1021). The built-in key (PackageKey.inc) is
// obfuscation, not protection. The key file named by the environment setting ORVANTA_UPDATER_PACKAGE_KEY
// (exactly 1021 bytes) replaces it, for packages made with another key.

#include <cstddef>
#include <cstdint>

constexpr uint32_t kWadKeyLength = 1021;
constexpr uint32_t kWadTrailerMagic = 0x12345678;
constexpr size_t kWadMaxPackageSize = size_t(64) << 20;
constexpr const char* kWadKeySetting = "ORVANTA_UPDATER_PACKAGE_KEY";

// The key bytes and their length. Making one with a null key prints "Invalid Encryption-Key", with length 0
// "Invalid KeyLength" (standard output); such a key leaves the bytes as they are.
struct WadKey {
    WadKey(const uint8_t* key, uint32_t length);
    const uint8_t* key;
    uint32_t length;
};

// The built-in key.
const uint8_t* wadBuiltInKey();

// The key in force: the setting's file when the setting is given, else the built-in key. False (with a
// logged error) when the setting names a file that cannot be read or is not exactly 1021 bytes long; the
// built-in key is then not used in its place. `storage` holds a key read from a file.
bool wadCurrentKey(uint8_t (&storage)[kWadKeyLength], const uint8_t** key);

enum : int { kWadFound = 0, kWadCrcError = -1, kWadNotFound = 1, kWadWrongMagic = 2 };

// Finds the component named `tag` (up to 8 characters). With `checkTrailer`, a package with the trailer must
// have a CRC of 0 over all its stored bytes (else kWadCrcError, the buffer untouched); one without it is
// accepted with a logged warning. The package is then unscrambled in place and `data`/`dataSize` point into
// it. kWadNotFound also for a package of 11 bytes or fewer, above 64 MiB, or whose directory or component
// lies outside it; kWadWrongMagic when the unscrambled package does not begin with "PWAD".
int wadExtractComponent(uint8_t* package, size_t size, uint8_t** data, size_t* dataSize, const char* tag,
                        bool checkTrailer, const WadKey& key);
