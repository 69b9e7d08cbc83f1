#pragma once

#include "platform/simbus/Export.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace simbus {

// What happened on the bus or inside a camera, in order; the oracle of wire-level tests.
// `kind` names the event ("host_write", "camera_write", "command", "frame_request", "iso", ...);
// `code` carries the command code, frame action, data id or packet index where one applies.
struct LogEntry {
    uint64_t timeUs = 0;
    uint64_t actor = 0; // GUID of the node that acted
    std::string kind;
    uint64_t address = 0;
    int64_t code = -1;
    std::vector<uint8_t> bytes; // wire bytes (iso: the header quadlet only)
    std::string note;
};

class SIMBUS_API EventLog {
public:
    void append(LogEntry e);
    std::vector<LogEntry> entries() const;
    std::vector<LogEntry> find(const std::function<bool(const LogEntry&)>& pred) const;
    size_t count(const std::string& kind) const;
    size_t count(const std::string& kind, int64_t code) const;
    // Index of the first entry of `kind` (and `code` when >= 0), or -1.
    long indexOf(const std::string& kind, int64_t code = -1, size_t from = 0) const;
    void clear();
    // Iso packets are logged by default; a 21-Mbyte frame makes 5000 entries, so big tests turn it off.
    void setLogIso(bool on);
    bool logIso() const;
    // Keeps at most about `entries` entries (the oldest go first); 0 = no limit (the default).
    // Long-running programs on the default bus use a limit so that the log cannot grow forever.
    void setLimit(size_t entries);

private:
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_; // guarded by mutex_
    bool logIso_ = true;            // guarded by mutex_
    size_t limit_ = 0;              // guarded by mutex_
};

} // namespace simbus
