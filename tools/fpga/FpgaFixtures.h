#pragma once
// FPGA bitstream stand-ins for the cameras of the camera type table: one block {bit count, little-endian
// 32 bits; the bits} per FPGA file the table names, its bytes a pattern of the file's name, so that every
// file differs and the same name always gives the same block.

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kDefaultFpgaBits = 16384;

// The FPGA files the table names, each once, in table order (rows without a file, or with only an
// extension, name none).
std::vector<std::string> fpga_file_names();
// The block of one file: 4 + (bits + 7) / 8 bytes.
std::vector<uint8_t> fpga_fixture(const std::string& name, uint32_t bits = kDefaultFpgaBits);
// Writes every file of the table into `directory` (which must exist): the number written, or -1 at the
// first file that could not be written.
int write_fpga_fixtures(const std::string& directory, uint32_t bits = kDefaultFpgaBits);
