/*
 * Records bus and camera events in arrival order behind one mutex, so threads can append while a
 * test queries. Queries scan linearly and hand back copies or plain numbers, which stay valid
 * after later appends or a clear. The limit is checked in append alone, so lowering it trims
 * nothing until the next entry arrives.
 */
#include "platform/simbus/EventLog.h"

#include "platform/simbus/SimClock.h"

namespace simbus {

void EventLog::append(LogEntry e) {
    // Zero means not stamped yet; the clock is read before the lock is taken.
    if (!e.timeUs)
        e.timeUs = SimClock::process().nowUs();
    std::lock_guard lock(mutex_);
    // With a limit of 1000, the append that finds 1000 entries drops 500 and leaves 501.
    if (limit_ && entries_.size() >= limit_) // drop the older half at once: amortised O(1)
        entries_.erase(entries_.begin(), entries_.begin() + long(entries_.size() / 2));
    entries_.push_back(std::move(e));
}

void EventLog::setLimit(size_t entries) {
    std::lock_guard lock(mutex_);
    limit_ = entries;
}

std::vector<LogEntry> EventLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<LogEntry> EventLog::find(const std::function<bool(const LogEntry&)>& pred) const {
    // pred runs with the mutex held, so it must not call back into this log or it deadlocks.
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    for (const auto& e : entries_)
        if (pred(e))
            out.push_back(e);
    return out;
}

size_t EventLog::count(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& e : entries_)
        n += e.kind == kind;
    return n;
}

size_t EventLog::count(const std::string& kind, int64_t code) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& e : entries_)
        n += e.kind == kind && e.code == code;
    return n;
}

long EventLog::indexOf(const std::string& kind, int64_t code, size_t from) const {
    std::lock_guard lock(mutex_);
    for (size_t i = from; i < entries_.size(); ++i)
        if (entries_[i].kind == kind && (code < 0 || entries_[i].code == code))
            return static_cast<long>(i);
    return -1;
}

void EventLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void EventLog::setLogIso(bool on) {
    std::lock_guard lock(mutex_);
    logIso_ = on;
}

bool EventLog::logIso() const {
    std::lock_guard lock(mutex_);
    return logIso_;
}

} // namespace simbus
