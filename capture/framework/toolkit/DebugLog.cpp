/*
 * Keeps one current log behind an atomic pointer and sends its bytes to the open file or, without
 * one, to standard error. A static object creates the first log; Create puts another in its place,
 * and DebugStream hands out the current one. LogException and LogAssertion hold the log's section
 * for a whole line.
 */
#include "capture/framework/toolkit/DebugLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Toolkit_Orvanta/Common/tk_sync.h"
#include "capture/framework/toolkit/TKFileSystem.h"

// Constant-initialised like init below, so both are valid before any static constructor runs.
std::atomic<XDebugLogFile*> XDebugLogFile::sInstance{nullptr};
bool DebugInit::init = false;
uint32_t sDebugContext = 0;
int gDBGLEVELFLAGS[2048];
TKLogFile sDefaultLogFile{TKPath()};

namespace {

// The toolkit reports a missing critical-section record here, then throws.
void criticalSectionAssertion(const char* expression, const char* file, int line) {
    LogAssertion(XAssertion(expression), file, line);
}

// One run's start in the log.
void writeHeader(TKLogFile& log) {
    char dashes[82];
    // 80 dashes, a line break and the terminator fill the 82 bytes.
    std::memset(dashes, '-', 80);
    dashes[80] = '\n';
    dashes[81] = '\0';
    log << "\n" << dashes << ">> Log file started at ";
    log.LogTimeStamp();
    log << "\n";
}

}  // namespace

void XDebugLogFile::Create(const TKPath& path) {
    // The pointer is emptied first, so it does not refer to a log under destruction.
    delete sInstance.exchange(nullptr);
    auto* log = new XDebugLogFile(path);
    sInstance.store(log);
    if (path.HasPath()) {
        TKPath folder(path);
        // For a/b/log.txt the folder is a/b, its name b and its parent a.
        folder.DeleteLastPathComponent();
        if (!TKFSIsFolder(folder)) {
            TKString name;
            folder.GetFileName(name, false);
            TKPath parent(folder);
            parent.DeleteLastPathComponent();
            TKPath made;
            TKFSGetSubFolder(parent, name, true, made);  // a failure shows in the open below
        }
        log->Open();
    }
    TKFSSetFileType(path, 0x74747874);  // 'ttxt'
}

XDebugLogFile::~XDebugLogFile() {
    XDebugLogFile* self = this;
    // Clears the pointer only if it still names this log.
    sInstance.compare_exchange_strong(self, nullptr);
}

void XDebugLogFile::PutBytes(const void* data, long long count) {
    // The flag is tested and set inside the section, so the header comes once, before any line.
    TKCriticalSectionAutoBlock block(section_);
    if (!headerWritten_) {
        // Set before the call, because the header's own output comes back through this method.
        headerWritten_ = 1;
        writeHeader(*this);
    }
    // Stands after the header, so even an empty write starts the log.
    if (count <= 0 || !data) {
        return;
    }
    if (IsOpen()) {
        TKLogFile::PutBytes(data, count);
    } else {
        std::fwrite(data, 1, static_cast<size_t>(count), stderr);
        std::fflush(stderr);
    }
}

DebugInit::DebugInit() {
    if (init) {
        return;
    }
    init = true;
    XDebugLogFile::Create(TKPath(TKString("")));
    sDebugContext = 0x64666C74;  // 'dflt'
    for (int& flag : gDBGLEVELFLAGS) {
        flag = 1;
    }
    // Installed last, since the hook writes through DebugStream and needs a log.
    tk_criticalsection_set_assertion_hook(criticalSectionAssertion);
}

namespace {
DebugInit sDebugInit;
}  // namespace

XDebugLogFile& DebugStream() {
    XDebugLogFile* log = XDebugLogFile::sInstance.load();
    if (!log) {
        std::fputs("DebugStream: no debug log\n", stderr);
        // Ends without running static destructors or exit handlers.
        std::_Exit(1);
    }
    return *log;
}

void LogException(const std::exception& e, const char* file, int line) {
    XDebugLogFile& log = DebugStream();
    // One line, not mixed with another thread's writes.
    TKCriticalSectionAutoBlock block(log.Section());
    log << (file ? file : "") << "(" << line << ") : Exception (" << e.what() << ")\n";
}

void LogAssertion(const XAssertion& a, const char* file, int line) {
    XDebugLogFile& log = DebugStream();
    TKCriticalSectionAutoBlock block(log.Section());
    log << (file ? file : "") << "(" << line << ") : Assertion failed (" << a.what() << ")\n";
}
