// Tracing and the log callback: shared by both forms of the library.
#include "vexilink/vexilinkprivate.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

// ---- Tracing and the log callback ----

namespace {

struct LogSink {
    std::mutex lock;
    Vexil_ERROR_CALLBACK callback = nullptr; // guarded by lock
    uint32_t mask = 0;                       // guarded by lock
    uint32_t level = 0;                      // guarded by lock
    void* user = nullptr;                    // guarded by lock
    std::atomic<bool> installed{false};      // lets vlk_log skip the lock when nothing is installed
};

LogSink& logSink() {
    static LogSink sink;
    return sink;
}

} // namespace

int vlk_trace_prefix(char* buf, size_t size) {
    // The thread id as the platform's thread handle, shown as a pointer.
    const void* id = reinterpret_cast<const void*>(pthread_self());
    return std::snprintf(buf, size, "Vexilink(%16p): ", id);
}

void vlk_trace(const char* format, ...) {
    if (!kVlkTraceToStderr)
        return;
    char line[1024];
    int n = vlk_trace_prefix(line, sizeof line);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line)
        return;
    va_list args;
    va_start(args, format);
    int m = std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, args);
    va_end(args);
    if (m < 0)
        return;
    size_t len = std::min(sizeof line - 1, static_cast<size_t>(n) + static_cast<size_t>(m));
    if (len == 0 || line[len - 1] != '\n') {
        if (len == sizeof line - 1)
            --len;
        line[len++] = '\n';
        line[len] = '\0';
    }
    std::fputs(line, stderr);
}

void vlk_log(uint32_t category, uint32_t level, const char* text) {
    LogSink& sink = logSink();
    if (!sink.installed.load(std::memory_order_acquire))
        return;
    Vexil_ERROR_CALLBACK callback;
    void* user;
    {
        std::lock_guard<std::mutex> guard(sink.lock);
        if (!sink.callback || (sink.mask & category) == 0 || sink.level < level)
            return;
        callback = sink.callback;
        user = sink.user;
    }
    // Called without the lock, so that the callback may trace or reinstall itself.
    callback(category, level, text, user);
}

void vlk_log_install(Vexil_ERROR_CALLBACK callback, int32_t categoryMask, int32_t level, void* user) {
    LogSink& sink = logSink();
    std::lock_guard<std::mutex> guard(sink.lock);
    sink.callback = callback;
    sink.mask = static_cast<uint32_t>(categoryMask);
    sink.level = level < 0 ? 0u : static_cast<uint32_t>(level);
    sink.user = user;
    sink.installed.store(callback != nullptr, std::memory_order_release);
}

void vlk_log_reset() {
    vlk_log_install(nullptr, 0, 0, nullptr);
}
