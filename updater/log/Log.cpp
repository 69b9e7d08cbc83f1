#include "updater/log/Log.h"

#include "platform/win32/windows.h"

#include <cstdarg>

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"

namespace {

constexpr const char* kLogFileName = "cameraupdater.log";

// Made on first use and never destroyed: threads may still log while the process exits.
TKCriticalSection& logLock() {
    static TKCriticalSection* lock = new TKCriticalSection(0);
    return *lock;
}

FILE* gLogFile = nullptr;  // guarded by logLock()

const char* prefixFormat(int level) {
    switch (level) {
        case kLogWarning:
            return "CameraUpdater warning: %s : Line %i: \t";
        case kLogError:
            return "CameraUpdater error  : %s : Line %i: \t";
        case kLogFatal:
            return "CameraUpdater fatal  : %s : Line %i: \t";
        case kLogInfo:
            return "CameraUpdater info   : %s : Line %i: \t";
        default:
            return "Camera update tool   : %s : Line %i: \t";
    }
}

}  // namespace

LogSite::LogSite(const char* function_, int line_) : function(function_ ? function_ : ""), line(line_) {
    // Opened under the lock: two threads logging first at once must not both open the file.
    TKCriticalSectionAutoBlock held(logLock());
    if (!gLogFile) {
        OutputDebugStringA("fopen\n");
        gLogFile = std::fopen(kLogFileName, "a");
    } else {
        OutputDebugStringA("alredy fopen\n");
    }
}

int LogMessage(const LogSite& site, int level, const char* format, ...) {
    TKCriticalSection& lock = logLock();
    lock.Enter();
    if (gLogFile && format) {
        char prefix[500];
        // The format is chosen from fixed literals above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(prefix, sizeof prefix, prefixFormat(level), site.function, site.line);
#pragma GCC diagnostic pop
        std::fprintf(gLogFile, "%s", prefix);
        va_list args;
        va_start(args, format);
        std::vfprintf(gLogFile, format, args);
        va_end(args);
        std::fputs("\n", gLogFile);
        std::fflush(gLogFile);
    }
    return lock.Leave();
}

void LogClose() {
    TKCriticalSectionAutoBlock held(logLock());
    if (gLogFile) {
        std::fclose(gLogFile);
        gLogFile = nullptr;
    }
}
