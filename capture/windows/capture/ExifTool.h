#pragma once
// The five XMP texts of a saved image (author, copyright, city, country, description), written and read by
// the exiftool program of the application's resources ("exiftool/exiftool"). The program is started with
// an argument vector, never through a shell, so every text reaches it as one argument whatever it holds.
// Nothing is reported: without the program, or when it cannot run or fails, the file and the outputs stay
// as they were. Main thread; each call blocks until its runs have ended.

#include <cstddef>

#include "platform/carbon/Files.h"
#include "platform/corefoundation/CoreFoundation.h"

class CExifTool {
public:
    CExifTool() = default;
    virtual ~CExifTool();
    CExifTool(const CExifTool&) = delete;
    CExifTool& operator=(const CExifTool&) = delete;

    // Null or empty texts are not written.
    void Write(const FSRef* file, CFStringRef author, CFStringRef copyright, CFStringRef city, CFStringRef country,
               CFStringRef description);
    void WriteFromCopy(const FSRef* file);
    // Each output gets a new string (the caller's) when the program printed something for its tag and is
    // left as it was otherwise.
    void Read(const FSRef* file, CFStringRef* author, CFStringRef* copyright, CFStringRef* city, CFStringRef* country,
              CFStringRef* description);
    // Into the object's own texts; a text nothing was read for keeps its value.
    void ReadToCopy(const FSRef* file);

    // The program's output as text: at most the first kMaxOutput bytes, cut after the last whole UTF-8
    // character, a malformed sequence read as U+FFFD. Null when nothing is left (a new string otherwise).
    static CFStringRef CopyOutputText(const unsigned char* bytes, size_t length);
    static constexpr size_t kMaxOutput = 2048;

    CFStringRef author = nullptr;  // owned, as the four below; null when absent
    CFStringRef rights = nullptr;
    CFStringRef city = nullptr;
    CFStringRef country = nullptr;
    CFStringRef description = nullptr;
};
