/*
 * Reads and writes the descriptive XMP fields of an image by running the exiftool program from the
 * application's resources. Write and Read both look up the program and the image's path first and
 * return without a word if either is missing. Write puts all its texts into one run, while Read
 * makes one run for each tag and has CopyOutputText turn the printed bytes into a string. The
 * object can also hold a set of fields itself: ReadToCopy fills it from one file and WriteFromCopy
 * puts it into another.
 */
#include "capture/windows/capture/ExifTool.h"

#include "capture/framework/util/ApplicationBundle.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string exifUtf8(CFStringRef s) {
    if (!s)
        return {};
    const CFIndex n = CFStringGetLength(s);
    CFIndex used = 0;
    // The first call has no buffer and only counts the bytes; the second fills a string of that
    // size. A character that can't be converted becomes '?'.
    CFStringGetBytes(s, CFRangeMake(0, n), kCFStringEncodingUTF8, '?', false, nullptr, 0, &used);
    std::string out(size_t(used), '\0');
    CFStringGetBytes(s, CFRangeMake(0, n), kCFStringEncodingUTF8, '?', false, reinterpret_cast<UInt8*>(out.data()),
                     used, &used);
    // An argument ends at a NUL: the character cannot travel in one.
    std::erase(out, '\0');
    return out;
}

// Null and empty count as the same, so Write leaves such a field out.
bool hasText(CFStringRef s) {
    return s && CFStringGetLength(s) > 0;
}

// The program of the application's resources ("" when there is none).
std::string exifToolProgram() {
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    CFURLRef url = bundle ? CFBundleCopyResourceURL(bundle, CFSTR("exiftool"), nullptr, CFSTR("exiftool")) : nullptr;
    if (!url)
        return {};
    // The path is a copy to be released here, after its conversion. A null path converts to "",
    // which callers take as no program.
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    CFRelease(url);
    const std::string program = exifUtf8(path);
    if (path)
        CFRelease(path);
    return program;
}

// The image's POSIX path, absolute (so never taken for an option); "" when the file cannot be found.
std::string exifImagePath(const FSRef* file) {
    std::vector<UInt8> path(4096);
    if (!file || FSRefMakePath(file, path.data(), UInt32(path.size())) != noErr)
        return {};
    std::string p(reinterpret_cast<const char*>(path.data()));
    // A file named "-a.jpg" would otherwise look like an option; it becomes "./-a.jpg".
    if (!p.empty() && p[0] != '/')
        p = "./" + p;
    return p;
}

// Runs the program with the arguments, standard input and error on /dev/null, and waits for its end (the
// exit status does not matter). The first `keep` bytes of its standard output go to *out, the rest is read
// and dropped so the program never blocks on a full pipe. False when it could not be started.
bool runExifTool(const std::string& program, const std::vector<std::string>& args, size_t keep, std::string* out) {
    std::vector<std::string> copy;
    copy.reserve(args.size() + 1);
    copy.push_back(program);
    copy.insert(copy.end(), args.begin(), args.end());
    // The pointers are taken only when copy is complete, because a vector that grows moves its
    // strings and would leave them dangling.
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of started programs. The copy that dup2 makes as standard
    // output does not inherit the flag, so the child still has its output.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // No shell is involved, so quotes and spaces in the texts reach the program as they are.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end open, the read loop below would never see the end of
    // the output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // With keep at 5000, a first read of 4096 bytes is stored whole and only 904 of the next.
        // With keep at 0 nothing is stored.
        if (out && out->size() < keep)
            out->append(buffer, std::min(size_t(n), keep - out->size()));
    }
    close(pipeFds[0]);
    int status = 0;
    // Collects the ended child, which would otherwise stay behind as a zombie; a signal only makes
    // it wait again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// The length of the UTF-8 sequence a lead byte starts (0: not a lead byte).
int utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms and bytes from 0xF5 up lie past U+10FFFF, so
    // they get 0 like the continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The code point of the well-formed sequence at p (count bytes left), or -1.
long utf8CodePoint(const unsigned char* p, size_t count, int length) {
    if (size_t(length) > count)
        return -1;
    // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
    const unsigned char lo = p[0] == 0xE0 ? 0xA0 : p[0] == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = p[0] == 0xED ? 0x9F : p[0] == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi)
        return -1;
    // The mask keeps the lead byte's payload. For E2 82 AC (length 3) it is 0x0F, giving 0x2, then
    // 0x82, then 0x20AC.
    long cp = p[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return cp;
}

} // namespace

// The caller owns the string returned. Null means that there was no text.
CFStringRef CExifTool::CopyOutputText(const unsigned char* bytes, size_t length) {
    if (!bytes)
        return nullptr;
    size_t n = std::min(length, kMaxOutput);
    // A character the cut split in two goes.
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char b = bytes[n - back];
        if ((b & 0xC0) == 0x80)
            continue;
        const int need = utf8SequenceLength(b);
        if (need > 1 && size_t(need) > back)
            n -= back;
        break;
    }
    std::vector<UniChar> units;
    units.reserve(n);
    for (size_t i = 0; i < n;) {
        const int length = utf8SequenceLength(bytes[i]);
        if (length == 1) {
            units.push_back(bytes[i++]);
            continue;
        }
        const long cp = length ? utf8CodePoint(bytes + i, n - i, length) : -1;
        // Only one byte is skipped for a malformed sequence, so a good character right after it is
        // still read.
        if (cp < 0) {
            units.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Code points past U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            units.push_back(UniChar(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(UniChar(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(UniChar(cp));
        }
        i += size_t(length);
    }
    if (units.empty())
        return nullptr;
    return CFStringCreateWithCharacters(nullptr, units.data(), CFIndex(units.size()));
}

CExifTool::~CExifTool() {
    for (CFStringRef s : {author, rights, city, country, description})
        if (s)
            CFRelease(s);
}

void CExifTool::Write(const FSRef* file, CFStringRef authorText, CFStringRef copyright, CFStringRef cityText,
                      CFStringRef countryText, CFStringRef descriptionText) {
    const std::string program = exifToolProgram();
    const std::string path = exifImagePath(file);
    if (program.empty() || path.empty())
        return;
    // The options make exiftool keep the same file, without an "_original" copy beside it, and
    // preserve its modification time.
    std::vector<std::string> args{path, "-overwrite_original_in_place", "-P"};
    // An empty text must add no argument, because exiftool takes a tag with nothing after the "="
    // as an order to delete it.
    if (hasText(authorText))
        args.push_back("-xmp:author=" + exifUtf8(authorText));
    if (hasText(copyright)) {
        args.push_back("-xmp:rights=" + exifUtf8(copyright));
        args.push_back("-xmp:marked=True");
    }
    if (hasText(cityText))
        args.push_back("-xmp:city=" + exifUtf8(cityText));
    if (hasText(countryText))
        args.push_back("-xmp:country=" + exifUtf8(countryText));
    if (hasText(descriptionText)) {
        args.push_back("-xmp:description=" + exifUtf8(descriptionText));
        if (hasText(authorText))
            args.push_back("-xmp:captionwriter=" + exifUtf8(authorText));
    }
    runExifTool(program, args, 0, nullptr);
}

void CExifTool::WriteFromCopy(const FSRef* file) {
    Write(file, author, rights, city, country, description);
}

// An output is set only when its tag gave some text, so callers should start with null. The
// strings handed out are theirs to release.
void CExifTool::Read(const FSRef* file, CFStringRef* authorOut, CFStringRef* copyrightOut, CFStringRef* cityOut,
                     CFStringRef* countryOut, CFStringRef* descriptionOut) {
    const std::string program = exifToolProgram();
    const std::string path = exifImagePath(file);
    if (program.empty() || path.empty())
        return;
    const std::pair<const char*, CFStringRef*> tags[] = {{"-xmp:author", authorOut},
                                                          {"-xmp:rights", copyrightOut},
                                                          {"-xmp:city", cityOut},
                                                          {"-xmp:country", countryOut},
                                                          {"-xmp:description", descriptionOut}};
    // With one tag in each run, the whole output is a single value and needs no splitting, even if
    // it has line breaks.
    for (const auto& [tag, output] : tags) {
        std::string printed;
        if (!runExifTool(program, {path, "-b", tag}, kMaxOutput, &printed) || printed.empty())
            continue;
        CFStringRef text = CopyOutputText(reinterpret_cast<const unsigned char*>(printed.data()), printed.size());
        if (!text)
            continue;
        if (output)
            *output = text;
        else
            CFRelease(text);
    }
}

void CExifTool::ReadToCopy(const FSRef* file) {
    CFStringRef read[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    Read(file, &read[0], &read[1], &read[2], &read[3], &read[4]);
    CFStringRef* fields[5] = {&author, &rights, &city, &country, &description};
    for (int i = 0; i < 5; ++i) {
        // A field the file lacks keeps the value it had before. Otherwise the old string is
        // released and the new one taken over without another retain.
        if (!read[i])
            continue;
        if (*fields[i])
            CFRelease(*fields[i]);
        *fields[i] = read[i];
    }
}
