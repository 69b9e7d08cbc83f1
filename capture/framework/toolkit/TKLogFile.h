#pragma once
// A log file that any thread may write: every writer ends in PutBytes, which takes the log's critical
// section, so one call is written as a whole. Opening appends; the file stays open while the log lives.

#include <cstdint>
#include <ctime>

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"
#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/toolkit/TKPath.h"

struct TKFourCharCode {
    explicit TKFourCharCode(uint32_t c) : code(c) {}
    uint32_t code;
};

class CAPTURE_EXPORT TKLogFile {
public:
    explicit TKLogFile(const TKPath& path);
    TKLogFile(const TKLogFile&) = delete;
    TKLogFile& operator=(const TKLogFile&) = delete;
    virtual ~TKLogFile();

    // Opens the path for appending; throws XFileOpenErr with the error code when that fails.
    void Open();
    bool IsOpen() const;
    // When open, writes the bytes and flushes them; otherwise nothing.
    virtual void PutBytes(const void* data, long long count);

    TKLogFile& operator<<(const char* text);
    // Four printable bytes: the quoted code, then the signed decimal in parentheses; else the decimal.
    TKLogFile& operator<<(int value);
    // Quoted; a byte that is not printable as a backslash and three octal digits.
    TKLogFile& operator<<(const TKFourCharCode& code);
    // Output longer than 1023 characters is cut; answers the number of bytes written.
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintNumber(unsigned long long value);
    // The local time as "%Y, %b, %d, %H:%M:%S\n".
    void LogTimeStamp();
    void LogTimeStamp(time_t at);

    // The section every write takes; hold it to keep several writes together (it may be entered again).
    TKCriticalSectionIF& Section() { return section_; }

protected:
    mutable TKCriticalSection section_;

private:
    int base_ = 10;
    TKPath path_;
    short refNum_ = -1;
};
