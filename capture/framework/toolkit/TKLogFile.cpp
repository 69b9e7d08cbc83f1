/*
 * Formats values into small stack buffers and sends each finished piece through PutBytes, which
 * writes it at the fork's current position and flushes. Until Open succeeds refNum_ is -1 and
 * output is dropped quietly, so logging needs no check by the caller. PutBytes is virtual, so a
 * derived log can redirect what the formatters here produce.
 */
#include "capture/framework/toolkit/TKLogFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "capture/framework/toolkit/Exceptions.h"
#include "capture/framework/toolkit/TKFileSystem.h"

namespace {
bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }
}  // namespace

TKLogFile::TKLogFile(const TKPath& path) : section_(0), path_(path) {}

TKLogFile::~TKLogFile() {
    if (refNum_ != -1) {
        FSCloseFork(refNum_);
    }
}

void TKLogFile::Open() {
    TKCriticalSectionAutoBlock block(section_);
    // Opening twice keeps the first fork, which would otherwise be lost without being closed.
    if (refNum_ != -1) {
        return;
    }
    short ref = -1;
    const OSErr e = TKFSOpen(path_, 'a', ref);
    if (e != noErr) {
        // refNum_ is still -1 here, so after the exception the log counts as closed and Open can
        // be tried again.
        throw XFileOpenErr(e);
    }
    refNum_ = ref;
}

bool TKLogFile::IsOpen() const {
    TKCriticalSectionAutoBlock block(section_);
    return refNum_ != -1;
}

void TKLogFile::PutBytes(const void* data, long long count) {
    TKCriticalSectionAutoBlock block(section_);
    if (refNum_ == -1 || count <= 0) {
        return;
    }
    long long n = count;
    TKFSWrite(refNum_, n, data);
    // Flushed after each call, so that text already logged does not wait in a buffer if the
    // application stops.
    FSFlushFork(refNum_);
}

TKLogFile& TKLogFile::operator<<(const char* text) {
    if (text) {
        PutBytes(text, static_cast<long long>(std::strlen(text)));
    }
    return *this;
}

TKLogFile& TKLogFile::operator<<(int value) {
    const uint32_t u = static_cast<uint32_t>(value);
    char text[48];
    int n;
    // All four bytes must be printable: 0x54455854 gives 'TEXT'(1413830740), while 10 gives plain
    // 10 because its upper bytes are zero.
    if (printable(u >> 24) && printable((u >> 16) & 0xFF) && printable((u >> 8) & 0xFF) && printable(u & 0xFF)) {
        n = std::snprintf(text, sizeof text, "'%c%c%c%c'(%d)", char(u >> 24), char(u >> 16), char(u >> 8), char(u),
                          value);
    } else {
        n = std::snprintf(text, sizeof text, "%d", value);
    }
    PutBytes(text, n);
    return *this;
}

TKLogFile& TKLogFile::operator<<(const TKFourCharCode& code) {
    // Room for four bytes at up to four characters each, plus the two quotes. The text is not
    // terminated; its length goes to PutBytes.
    char text[4 * 4 + 3];
    size_t n = 0;
    text[n++] = '\'';
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = static_cast<unsigned char>(code.code >> shift);
        if (printable(c)) {
            text[n++] = static_cast<char>(c);
        } else {
            text[n++] = '\\';
            // Three octal digits, high to low: 0xA9 is 2*64 + 5*8 + 1 and becomes \251.
            text[n++] = static_cast<char>('0' + ((c >> 6) & 7));
            text[n++] = static_cast<char>('0' + ((c >> 3) & 7));
            text[n++] = static_cast<char>('0' + (c & 7));
        }
    }
    text[n++] = '\'';
    PutBytes(text, static_cast<long long>(n));
    return *this;
}

int TKLogFile::printf(const char* format, ...) {
    if (!format) {
        return 0;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (formatted < 0) {
        return formatted;
    }
    // vsnprintf answers the length the full text would have had: for 1500 the buffer holds 1023
    // characters and a terminator, so 1023 are written.
    const int n = formatted < int(sizeof text) ? formatted : int(sizeof text) - 1;
    PutBytes(text, n);
    return n;
}

void TKLogFile::PrintNumber(unsigned long long value) {
    (void)base_;  // always 10
    // The largest 64-bit value has 20 digits, so it fits with its terminator.
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%llu", value);
    PutBytes(text, n);
}

void TKLogFile::LogTimeStamp() { LogTimeStamp(std::time(nullptr)); }

void TKLogFile::LogTimeStamp(time_t at) {
    struct tm local{};
    char text[128];
    if (!localtime_r(&at, &local)) {
        return;
    }
    const size_t n = std::strftime(text, sizeof text, "%Y, %b, %d, %H:%M:%S\n", &local);
    PutBytes(text, static_cast<long long>(n));
}
