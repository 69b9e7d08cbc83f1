#pragma once
// CRC-32 of the firmware package trailer: reflected polynomial 0xEDB88320, initial value 0, no final
// exclusive-or. Appending the CRC little-endian makes the CRC of the whole 0.

#include <cstddef>
#include <cstdint>

uint32_t packageCrc32(const uint8_t* data, size_t size, uint32_t crc = 0);
