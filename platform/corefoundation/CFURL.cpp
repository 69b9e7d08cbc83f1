/*
 * Implements file URLs as immutable objects that hold an absolute POSIX path and a directory flag.
 * The public creators and the functions that derive a new path go through make, which normalises
 * the text and refuses an empty path or one holding NUL, so the other functions can search for
 * slashes without checking again. Incoming references pass through asURL, which turns a wrong type
 * into null. The escaped text is the one part built later, under the object's mutex. The last two
 * functions read and replace whole files through POSIX calls and translate errno into the kCFURL
 * codes.
 */
#include "platform/corefoundation/CFInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

struct __CFURL : cf::Object {
    __CFURL(std::string p, bool dir) : cf::Object(CFURLGetTypeID()), path(std::move(p)), isDir(dir) {}
    // The directory flag counts here but not in hash, which is allowed: equal URLs still have
    // equal hashes, and two URLs differing only in the flag merely collide.
    bool equals(const cf::Object& o) const override {
        if (o.typeId() != typeId())
            return false;
        const auto& u = static_cast<const __CFURL&>(o);
        return u.path == path && u.isDir == isDir;
    }
    CFHashCode hash() const override { return CFHashCode(std::hash<std::string>()(path)); }
    const std::string path; // absolute, no trailing "/" except for the root
    // Kept apart from the path because normalising strips the trailing slash that would otherwise
    // mark a folder.
    const bool isDir;
    mutable std::mutex mutex;
    mutable CFStringRef text = nullptr; // made on first use; guarded by mutex
    ~__CFURL() override { CFRelease(text); }
};

namespace {

// The type id is compared before the cast, so a reference to some other kind of object yields null
// instead of being read as a URL.
const __CFURL* asURL(CFTypeRef ref) {
    const cf::Object* o = cf::fromRef(ref);
    return o && o->typeId() == CFURLGetTypeID() ? static_cast<const __CFURL*>(o) : nullptr;
}

// Works on text alone: links are not followed and "." or ".." segments stay. With the current
// directory "/w", "a//b/" becomes "/w/a//b/", then "/w/a/b//" style runs shrink to one slash and
// the final slash goes, leaving "/w/a/b".
std::string normalise(std::string p) {
    if (p.empty())
        return p;
    if (p[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd))
            p = std::string(cwd) + "/" + p;
    }
    std::string out;
    for (size_t i = 0; i < p.size(); ++i) // runs of "/" become one
        if (p[i] != '/' || out.empty() || out.back() != '/')
            out.push_back(p[i]);
    // The size test keeps the root as "/" rather than emptying it.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

CFURLRef make(const std::string& path, bool dir) {
    const std::string n = normalise(path);
    // A NUL would end the path early in the system calls, which take C strings, so they would act
    // on a different file from the one the object compares by.
    if (n.empty() || n.find('\0') != std::string::npos)
        return nullptr;
    return new __CFURL(n, dir);
}

std::string lastComponent(const std::string& p) {
    if (p == "/")
        return "/";
    return p.substr(p.rfind('/') + 1);
}

} // namespace

namespace cf {
std::string urlPath(CFTypeRef url) {
    const __CFURL* u = asURL(url);
    return u ? u->path : std::string();
}
CFURLRef makeURL(const std::string& path, bool isDirectory) {
    return make(path, isDirectory);
}
} // namespace cf

extern "C" {

CFTypeID CFURLGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFURL");
    return id;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle style, Boolean isDir) {
    if (style != kCFURLPOSIXPathStyle || CFGetTypeID(filePath) != CFStringGetTypeID())
        return nullptr;
    return make(cf::stringUtf8(filePath), isDir);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen, Boolean isDir) {
    if (!buffer || bufLen <= 0)
        return nullptr;
    return make(std::string(reinterpret_cast<const char*>(buffer), size_t(bufLen)), isDir);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
    const __CFURL* u = asURL(url);
    // The size is tested for being positive before the cast, since a negative one would become
    // huge as size_t. The path "/ab" needs 4 bytes, counting its terminating zero.
    if (!u || !buffer || maxBufLen <= 0 || u->path.size() + 1 > size_t(maxBufLen))
        return false;
    std::memcpy(buffer, u->path.c_str(), u->path.size() + 1);
    return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style) {
    const __CFURL* u = asURL(url);
    if (!u || style != kCFURLPOSIXPathStyle)
        return nullptr;
    // UTF-8 is tried first. Text from the Mac Roman fallback does not lead back to the same file,
    // because creating a URL from a string encodes it as UTF-8.
    CFStringRef s = cf::makeStringUtf8(u->path);
    if (!s) // a path of bytes that are not UTF-8
        s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(u->path.data()), CFIndex(u->path.size()),
                                    kCFStringEncodingMacRoman, false);
    return s;
}

// The URL keeps the reference to the returned string and releases it in its destructor, so a
// caller that needs the text for longer than the URL must retain it.
CFStringRef CFURLGetString(CFURLRef url) {
    const __CFURL* u = asURL(url);
    if (!u)
        return nullptr;
    std::lock_guard lock(u->mutex);
    if (!u->text) {
        std::string t = "file://";
        static const char hex[] = "0123456789ABCDEF";
        for (unsigned char c : u->path) {
            if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
                t.push_back(char(c));
            } else {
                t.push_back('%');
                t.push_back(hex[c >> 4]);
                t.push_back(hex[c & 15]);
            }
        }
        // The root already ends in a slash, so a second one is not added.
        if (u->isDir && u->path != "/")
            t.push_back('/');
        u->text = cf::makeStringUtf8(t);
    }
    return u->text;
}

Boolean CFURLHasDirectoryPath(CFURLRef url) {
    const __CFURL* u = asURL(url);
    return u && u->isDir;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
    const __CFURL* u = asURL(url);
    return u ? cf::makeStringUtf8(lastComponent(u->path)) : nullptr;
}

CFStringRef CFURLCopyPathExtension(CFURLRef url) {
    const __CFURL* u = asURL(url);
    if (!u)
        return nullptr;
    const std::string last = lastComponent(u->path);
    const size_t dot = last.rfind('.');
    // A leading dot marks a hidden name and a final dot has nothing after it, so ".rc" and "a."
    // have no extension. "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size())
        return nullptr;
    return cf::makeStringUtf8(last.substr(dot + 1));
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
    const __CFURL* u = asURL(url);
    if (!u)
        return nullptr;
    const size_t slash = u->path.rfind('/');
    // "/a/b" gives "/a". For "/a" the slash is at 0 and the cut would leave an empty path, which
    // make refuses, so the root is given by name; the root's own parent is the root.
    return make(slash == 0 ? "/" : u->path.substr(0, slash), true);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef component, Boolean isDir) {
    const __CFURL* u = asURL(url);
    if (!u || CFGetTypeID(component) != CFStringGetTypeID())
        return nullptr;
    const std::string c = cf::stringUtf8(component);
    if (c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos || c.find('\0') != std::string::npos)
        return nullptr;
    return make(u->path == "/" ? "/" + c : u->path + "/" + c, isDir);
}

CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef, CFURLRef url) {
    const __CFURL* u = asURL(url);
    if (!u)
        return nullptr;
    const size_t slash = u->path.rfind('/');
    const size_t dot = u->path.rfind('.');
    // The dot must lie beyond the first character of the last component. In "/a.b/c" the dot at 2
    // precedes the slash at 4, and in "/d/.rc" the dot directly follows the slash; both keep their
    // path.
    if (dot == std::string::npos || dot <= slash + 1) {
        // The caller owns one reference in either case, so the unchanged URL is retained like a
        // new one.
        CFRetain(url);
        return url;
    }
    return make(u->path.substr(0, dot), u->isDir);
}

Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef, CFURLRef url, CFDataRef* resourceData,
                                                 CFDictionaryRef* properties, CFArrayRef, SInt32* errorCode) {
    // Outputs are cleared before the first check, so each failing return leaves them null.
    if (resourceData)
        *resourceData = nullptr;
    if (properties)
        *properties = nullptr;
    auto answer = [&](SInt32 code) {
        if (errorCode)
            *errorCode = code;
        return Boolean(code == 0);
    };
    const __CFURL* u = asURL(url);
    if (!u)
        return answer(kCFURLImproperArgumentsError);
    const int fd = ::open(u->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return answer(errno == ENOENT || errno == ENOTDIR ? kCFURLResourceNotFoundError
                      : errno == EACCES                 ? kCFURLResourceAccessViolationError
                                                        : kCFURLUnknownError);
    struct stat st {};
    // A folder can be opened for reading, so the type test is what refuses it. It uses the
    // descriptor, and so describes the very file that was opened.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return answer(kCFURLUnknownError);
    }
    std::vector<UInt8> bytes;
    UInt8 buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return answer(kCFURLUnknownError);
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    if (resourceData)
        *resourceData = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    return answer(0);
}

Boolean CFURLWriteDataAndPropertiesToResource(CFURLRef url, CFDataRef data, CFDictionaryRef, SInt32* errorCode) {
    auto answer = [&](SInt32 code) {
        if (errorCode)
            *errorCode = code;
        return Boolean(code == 0);
    };
    const __CFURL* u = asURL(url);
    if (!u || CFGetTypeID(data) != CFDataGetTypeID() || u->path == "/")
        return answer(kCFURLImproperArgumentsError);
    std::vector<UInt8> bytes(size_t(CFDataGetLength(data)));
    CFDataGetBytes(data, CFRangeMake(0, CFIndex(bytes.size())), bytes.data());
    // Keep the mode of a file being replaced.
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(u->path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return answer(kCFURLUnknownError);
        mode = st.st_mode & 07777;
    }
    std::string tmp;
    int fd = -1;
    std::random_device rd;
    // O_EXCL makes open fail with EEXIST if the name is taken; only then is another random suffix
    // tried, up to 16 times. Other errors end the loop with errno intact for the answer below.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp%08x", unsigned(rd()));
        tmp = u->path + suffix;
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return answer(errno == EACCES || errno == EROFS ? kCFURLResourceAccessViolationError : kCFURLUnknownError);
    size_t done = 0;
    bool ok = true;
    // A write may take only part of the bytes, so done advances by what was accepted and the rest
    // is offered again.
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        done += size_t(w);
    }
    // The data is flushed before the rename, so the final name is not given to contents still
    // waiting to be written.
    ok = ok && ::fsync(fd) == 0;
    // The close call stands first so that it runs even after a failed write; reversing the
    // operands would leak the descriptor.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), u->path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return answer(kCFURLUnknownError);
    }
    return answer(0);
}

} // extern "C"
