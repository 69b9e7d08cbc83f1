#pragma once
// The process-wide debug log. It is set up before main without a file, so everything goes to the
// standard error stream; given a path it appends to that file. Each instance writes, before its first
// line, an empty line, 80 dashes, ">> Log file started at " with the time, and an empty line.
// Any thread may write.

#include <atomic>
#include <exception>

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/toolkit/Exceptions.h"
#include "capture/framework/toolkit/TKLogFile.h"

class CAPTURE_EXPORT XDebugLogFile : public TKLogFile {
public:
    // Replaces the instance by one on path: with a path, the folder that should hold the file is made
    // (one level) when missing and the file opened for appending. Throws XFileOpenErr when the file
    // cannot be opened; the new instance then stays and writes to standard error. Not to be called
    // while other threads write.
    static void Create(const TKPath& path);
    ~XDebugLogFile() override;

    void PutBytes(const void* data, long long count) override;

    static std::atomic<XDebugLogFile*> sInstance;

private:
    explicit XDebugLogFile(const TKPath& path) : TKLogFile(path) {}
    int headerWritten_ = 0;
};

// Sets the log up once per process (a static instance runs it before main) and makes LogAssertion the
// toolkit's hook for a missing critical section.
class CAPTURE_EXPORT DebugInit {
public:
    DebugInit();
    static bool init;
};

CAPTURE_EXPORT extern uint32_t sDebugContext;    // 'dflt'
CAPTURE_EXPORT extern int gDBGLEVELFLAGS[2048];  // all 1
CAPTURE_EXPORT extern TKLogFile sDefaultLogFile; // without a path; nothing writes to it

// The log to write to; without an instance the process ends at once with status 1.
CAPTURE_EXPORT XDebugLogFile& DebugStream();
// One line each: file(line) : Exception (what) / file(line) : Assertion failed (what).
CAPTURE_EXPORT void LogException(const std::exception& e, const char* file, int line);
CAPTURE_EXPORT void LogAssertion(const XAssertion& a, const char* file, int line);
