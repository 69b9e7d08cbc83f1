#pragma once

// The objects behind the component references, and the settings atoms.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/quicktime/ImageCompression.h"

namespace qt {

enum class Kind { Exporter, Compression, Importer };

struct Importer;  // a graphics importer's file and state (GraphicsImporter.cpp)

// What a component's instance keeps and its atoms carry.
struct Settings {
    long depth = 24;
    long quality = codecNormalQuality;
    OSType compression = 0;
    long interlace = 0;
};

// Which values a component has and which it accepts.
struct SettingsRules {
    bool has = false;  // false: every settings call answers badComponentSelector
    std::vector<long> depths;
    bool quality = false;
    std::vector<OSType> compressions;
    bool interlace = false;
    Settings defaults;
};

} // namespace qt

struct ComponentRecord {
    ComponentDescription desc{};
    std::string name, info;
    qt::Kind kind = qt::Kind::Exporter;
    OSType fileType = 0, creator = 0, extension = 0;
    qt::SettingsRules rules;
    bool testOnly = false;  // the types the capture application skips, installed by tests
};

struct ComponentInstanceRecord {
    ComponentRecord* component = nullptr;
    qt::Settings settings;
    PicHandle testPicture = nullptr;  // borrowed
    SInt16 testFlags = 0;
    std::shared_ptr<qt::Importer> importer;  // importers only
};

namespace qt {

// The dialog on screen (no modal responder is set): true when the user confirmed values `rules` takes,
// which are then in `edited`.
bool runSettingsWindow(const std::string& title, const SettingsRules& rules, Settings& edited);
// Whether `value` is acceptable to `rules` (every field).
bool valid(const SettingsRules& rules, const Settings& s);
// The atom container for the settings of `owner` (NULL when memory runs out).
Handle writeSettings(OSType owner, const SettingsRules& rules, const Settings& s);
// Reads a container: noErr with *out updated (a container of another owner changes nothing),
// paramErr for a malformed one or values out of range (then *out is untouched).
OSErr readSettings(Handle h, OSType owner, const SettingsRules& rules, Settings* out);
// A live instance, or NULL.
ComponentInstanceRecord* live(ComponentInstance ci);

} // namespace qt
