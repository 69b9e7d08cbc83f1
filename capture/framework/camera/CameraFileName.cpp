/*
 * Builds the names of the per-camera files and the keys made of several parts. CreateFileName
 * passes the base through CreateSafeBaseName and adds the extension only if something usable is
 * left. CreateJoined does no cleaning of its own.
 */
#include "capture/framework/camera/CameraFileName.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "capture/framework/util/TextNumbers.h"

namespace camerafile {

CFStringRef CreateSafeBaseName(CFStringRef base) {
    if (!base) {
        return nullptr;
    }
    // Counts UTF-16 units, so a character stored as a surrogate pair becomes two underscores.
    const CFIndex n = CFStringGetLength(base);
    std::vector<UniChar> out;
    out.reserve(static_cast<size_t>(n));
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over the original UTF-16 units
    for (CFIndex i = 0; i < n; ++i) {
        const UniChar c = CFStringGetCharacterAtIndex(base, i);
        // Takes the unit before its replacement, so long names that differ only in replaced
        // characters still get different digests.
        hash = (hash ^ c) * 1099511628211ull;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                          c == '-' || c == '_' || c == '.';
        out.push_back(keep ? c : UniChar('_'));
    }
    if (static_cast<CFIndex>(out.size()) > kMaxBaseName) {
        // Cut names keep a digest of the whole one, so two long names that differ only late stay apart.
        char tail[18];
        std::snprintf(tail, sizeof tail, "_%016llx", static_cast<unsigned long long>(hash));
        // Leaves room for the underscore and 16 digits: a name of 201 units keeps its first 183,
        // and 183 + 17 gives 200. The tail's terminating NUL is not copied.
        out.resize(static_cast<size_t>(kMaxBaseName) - 17);
        out.insert(out.end(), tail, tail + 17);
    }
    const size_t len = out.size();
    // "." and ".." name folders, so they cannot serve as file names.
    if (len == 0 || (len == 1 && out[0] == '.') || (len == 2 && out[0] == '.' && out[1] == '.')) {
        return nullptr;
    }
    return CFStringCreateWithCharacters(kCFAllocatorDefault, out.data(), static_cast<CFIndex>(len));
}

CFStringRef CreateFileName(CFStringRef base) {
    CFStringRef safe = CreateSafeBaseName(base);
    if (!safe) {
        return nullptr;
    }
    CFStringRef ext = GetStringFromBundle(CFSTR("kPrefsFileExtension"), CFSTR("Orvanta"));
    CFStringRef name = MakeFileName(safe, ext);
    CFRelease(ext);
    CFRelease(safe);
    return name;
}

CFStringRef CopyFolderName() {
    return GetStringFromBundle(CFSTR("kPrefsFolderName"), CFSTR("Orvanta"));
}

// The first underscore is always written, the second only with c: "A" and null give "A_", while
// "A", null and "C" give "A__C".
CFStringRef CreateJoined(CFStringRef a, CFStringRef b, CFStringRef c) {
    CFMutableStringRef s = CFStringCreateMutable(kCFAllocatorDefault, 0);
    if (a) {
        CFStringAppend(s, a);
    }
    CFStringAppend(s, CFSTR("_"));
    if (b) {
        CFStringAppend(s, b);
    }
    if (c) {
        CFStringAppend(s, CFSTR("_"));
        CFStringAppend(s, c);
    }
    return s;
}

}  // namespace camerafile
