#pragma once
// The updater's log: "cameraupdater.log" in the current folder, opened for appending on first use and kept
// open; one process-wide lock keeps each line whole. Lines that cannot be written (no file) are dropped, and
// the next log site tries to open the file again.

#include <cstdio>

// Levels of LogMessage; any other value gets the neutral prefix.
enum : int { kLogWarning = 0, kLogError = 1, kLogFatal = 2, kLogInfo = 3 };

// Where a line comes from. Making one opens the log file when it is not open yet.
struct LogSite {
    LogSite(const char* function, int line);
    const char* function;
    int line;
};

// Writes one line: the level's prefix with the site, a tab, the message and a line end, then flushes. The
// format is always a literal; outside text travels only as an argument. Returns the log lock's leave result.
int LogMessage(const LogSite& site, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Closes the log file, so that the next site opens it again (a new run, for tests). Safe from any thread.
void LogClose();

#define UPDATER_LOG(function, level, ...) LogMessage(LogSite((function), __LINE__), (level), __VA_ARGS__)
