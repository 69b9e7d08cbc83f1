#pragma once
// The update description ("updateinfo.xml" in the current folder) and the firmware component read from the
// package it names. Each operation takes the camera model group name of the connected camera; failures are
// logged and give false (or (0, 0)).
//
// Limits: the description is at most 1 MiB, a package at most 64 MiB; a value longer than 99 characters or
// a version without a full stop counts as not found. Both files are read only when they are regular files: a
// FIFO, a device or a folder is refused at once.

#include <cstddef>
#include <cstdint>

constexpr size_t kUpdateValueMax = 99;           // characters of one value
constexpr size_t kUpdateInfoMaxSize = size_t(1) << 20;
constexpr const char* kUpdateInfoFileName = "updateinfo.xml";

// One row of the component table; the row number is the component index.
struct FirmwareComponentInfo {
    char WadderTag[8];
    const char* name;
    bool hasProgressRange;
    const char* progressLabel;
    const char* versionFormat;
    int32_t progressFirst;
    int32_t progressLast;
};

extern const FirmwareComponentInfo kFirmwareComponents[1];

struct UpdateVersion {
    int32_t major;
    int32_t minor;
};

// The value of `attribute` of component `index` in the `update` element for `camera`, copied with its quotes
// removed into `value` (room for `valueSize` bytes, at least 100). The text form reads the description from
// memory (`text` need not end in a NUL); the other reads "updateinfo.xml".
bool getComponentFromXmlText(const char* text, size_t size, const char* camera, int index, const char* attribute,
                             char* value, size_t valueSize);
bool getComponentFromXml(const char* camera, int index, const char* attribute, char* value, size_t valueSize);

// The offered version, (0, 0) when it cannot be read.
UpdateVersion getUpdateVersion(const char* camera, int index);
// Reads a version text: digits before and after the first full stop; false without a full stop.
bool parseUpdateVersion(const char* text, UpdateVersion* version);

bool getComponentFile(const char* camera, int index, char* name, size_t nameSize);

// Reads a whole file of at most `maxSize` bytes into a new buffer (std::free it).
bool getBinaryDataFromFile(const char* path, uint8_t** data, size_t* size, size_t maxSize = size_t(64) << 20);

// The component table row for an index: 0 for component 0, -1 for every other.
int getWadderTag(int index);

// The component's bytes from its package, in a new buffer (std::free it).
bool getFirmwareComponent(const char* camera, uint8_t** data, size_t* size, int index);
