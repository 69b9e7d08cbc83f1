/*
 * Turns folder references, folder names and file names into paths, and moves dictionaries between
 * those paths and property-list files. The ReadDictionary and WriteDictionary overloads differ
 * only in how they name the file: each resolves its arguments to a path and ends in ReadPath or
 * WritePath. Names go through componentUtf8 before they are joined to a path, so a name cannot
 * lead out of its folder. POSIX errors become Carbon result codes on the way out. The one state
 * kept between calls is the injected errno, which the next write consumes.
 */
#include "capture/framework/prefs/CPrefsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Set by InjectWriteFailure and taken by the next writeAll; 0 means that no failure is pending.
std::atomic<int> gInjectedWriteErrno{0};

// Read no more than this; the property-list reader refuses larger input anyway.
constexpr size_t kMaxFileBytes = size_t(64) << 20;

// Everything not listed becomes ioErr, and so does 0, so a failure passed through here never comes
// back as noErr.
OSStatus fromErrno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return fnfErr;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return dskFulErr;
    case EACCES:
    case EPERM:
    case EROFS:
        return wrPermErr;
    case ENAMETOOLONG:
        return bdNamErr;
    case ENOMEM:
        return memFullErr;
    default:
        return ioErr;
    }
}

// UTF-8 of the first maxUnits UTF-16 units of s (a surrogate pair is never cut); false when the text
// is not a single path component.
bool componentUtf8(CFStringRef s, CFIndex maxUnits, std::string* out) {
    if (!s) {
        return false;
    }
    CFIndex length = CFStringGetLength(s);
    if (length > maxUnits) {
        length = maxUnits;
        // The cut can fall inside a surrogate pair. If unit 255 is a high surrogate (0xD800 to
        // 0xDBFF), it is dropped too and 254 units remain, because half a pair has no UTF-8 form.
        if (CFStringGetCharacterAtIndex(s, length - 1) >= 0xD800 && CFStringGetCharacterAtIndex(s, length - 1) < 0xDC00) {
            --length;
        }
    }
    CFStringRef cut = CFStringCreateWithSubstring(kCFAllocatorDefault, s, CFRangeMake(0, length));
    // One UTF-16 unit needs at most 3 bytes in UTF-8, so 4 per unit plus the terminator is enough:
    // 255 units get 1021 bytes.
    std::vector<char> buffer(size_t(length) * 4 + 1);
    const bool ok = cut && CFStringGetCString(cut, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8);
    if (cut) {
        CFRelease(cut);
    }
    if (!ok) {
        return false;
    }
    *out = buffer.data();
    // The first two dot names and the empty one mean the folder itself or its parent, and a slash
    // would add a level. *out already holds the text here, so callers have to check the result
    // before using it.
    return !out->empty() && *out != "." && *out != ".." && out->find('/') == std::string::npos;
}

// A null ref gives paramErr, which lets the FSRef overloads pass their argument on without a check
// of their own.
OSStatus pathOf(const FSRef* ref, std::string* out) {
    if (!ref) {
        return paramErr;
    }
    std::vector<UInt8> buffer(4096);
    const OSStatus err = FSRefMakePath(ref, buffer.data(), UInt32(buffer.size()));
    if (err == noErr) {
        *out = reinterpret_cast<const char*>(buffer.data());
    }
    return err;
}

// Loops because write may take fewer bytes than it is given. On false, errno holds the cause, and
// the caller must save it before making another system call.
bool writeAll(int fd, const UInt8* bytes, size_t size) {
    // exchange takes the value and clears it in one step, so the failure hits a single write and
    // the one after it runs normally.
    const int injected = gInjectedWriteErrno.exchange(0);
    if (injected) {
        // Half of the bytes reach the disk, like a disk that fills up during the write.
        (void)!::write(fd, bytes, size / 2);
        errno = injected;
        return false;
    }
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            // The call was interrupted before it took a byte, so the same range is tried again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// Reads the Finder info, changes two fields and writes it back, so the flags and the icon position
// in the same record survive. Codes that already match skip the write.
OSStatus stamp(const std::string& path, OSType type, OSType creator) {
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr) {
        return fnfErr;
    }
    FSCatalogInfo info{};
    OSErr err = FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
    if (err != noErr) {
        return err;
    }
    FileInfo finder;
    std::memcpy(&finder, info.finderInfo, sizeof finder);
    if (finder.fileType == type && finder.fileCreator == creator) {
        return noErr;
    }
    finder.fileType = type;
    finder.fileCreator = creator;
    std::memcpy(info.finderInfo, &finder, sizeof finder);
    return FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info);
}

}  // namespace

void CPrefsFile::InjectWriteFailure(int errnoValue) { gInjectedWriteErrno = errnoValue; }

OSStatus CPrefsFile::AppFolderPath(CFStringRef folderName, bool create, std::string* out) {
    std::string name;
    if (!componentUtf8(folderName, 255, &name)) {
        return bdNamErr;
    }
    FSRef prefs;
    // kCreateFolder concerns the user's Preferences folder itself and applies whatever create
    // says; create governs only the application folder inside it.
    OSStatus err = FSFindFolder(kUserDomain, kPreferencesFolderType, kCreateFolder, &prefs);
    if (err != noErr) {
        return err;
    }
    std::string base;
    if ((err = pathOf(&prefs, &base)) != noErr) {
        return err;
    }
    const std::string folder = base + "/" + name;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (!create) {
            return fnfErr;
        }
        // EEXIST counts as success: the folder may have appeared between the stat above and this
        // call.
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            return fromErrno(errno);
        }
    } else if (!S_ISDIR(st.st_mode)) {
        return dirNFErr;
    }
    *out = folder;
    return noErr;
}

OSStatus CPrefsFile::FilePath(CFStringRef folderName, CFStringRef fileName, bool create, std::string* out) {
    std::string file;
    // The file name is checked before the folder is touched, so a bad one returns without creating
    // the application folder.
    if (!componentUtf8(fileName, 255, &file)) {
        return bdNamErr;
    }
    std::string folder;
    const OSStatus err = AppFolderPath(folderName, create, &folder);
    if (err == noErr) {
        *out = folder + "/" + file;
    }
    return err;
}

OSStatus CPrefsFile::GetSaveFileURL(CFStringRef folderName, CFStringRef fileName, Boolean create, CFURLRef* out) {
    if (!out) {
        return paramErr;
    }
    std::string path;
    const OSStatus err = FilePath(folderName, fileName, create, &path);
    // The URL is a new object that the caller releases. The file need not exist, and *out is not
    // set on an error.
    if (err == noErr) {
        *out = CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.c_str()),
                                                       CFIndex(path.size()), false);
    }
    return err;
}

OSStatus CPrefsFile::GetSaveFileURL(const FSRef* folder, CFStringRef fileName, CFURLRef* out) {
    std::string base, name;
    if (!out || pathOf(folder, &base) != noErr || !componentUtf8(fileName, 255, &name)) {
        return paramErr;
    }
    const std::string path = base + "/" + name;
    *out = CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.c_str()),
                                                   CFIndex(path.size()), false);
    return noErr;
}

OSStatus CPrefsFile::ReadPath(const std::string& path, CFDictionaryRef* out) {
    *out = nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fromErrno(errno);
    }
    std::vector<UInt8> bytes;
    struct stat st {};
    bool tooLarge = false;
    // Only a regular file is read; anything else leaves bytes empty and ends as noErr with a null
    // *out.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        UInt8 chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            // Checked before the insert, so the buffer never grows past the limit. A file of
            // exactly kMaxFileBytes still passes.
            if (bytes.size() + size_t(n) > kMaxFileBytes) {
                tooLarge = true;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }
    ::close(fd);
    if (tooLarge || bytes.empty()) {
        return noErr;  // no dictionary: as missing
    }
    CFIndex parseErr = 0;
    CFPropertyListRef plist =
        CFStandInPropertyListCreateFromBytes(bytes.data(), CFIndex(bytes.size()), CFDictionaryGetTypeID(), &parseErr);
    // A dictionary passes to the caller together with its reference; a property list of another
    // type is released here and *out stays null.
    if (plist && CFGetTypeID(plist) == CFDictionaryGetTypeID()) {
        *out = static_cast<CFDictionaryRef>(plist);
    } else if (plist) {
        CFRelease(plist);
    }
    return noErr;
}

OSStatus CPrefsFile::WritePath(const std::string& path, OSType type, OSType creator, CFDictionaryRef dict) {
    if (!dict) {
        return paramErr;
    }
    // Serialising comes first, so a dictionary that cannot be written as a property list fails
    // before any file is created.
    CFDataRef xml = CFPropertyListCreateXMLData(kCFAllocatorDefault, dict);
    if (!xml) {
        return paramErr;
    }
    const size_t slash = path.rfind('/');
    // The temporary file sits beside the target because rename replaces a file in one step only
    // within a volume. For "/p/app/main" the template is "/p/app/.main.XXXXXX".
    std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    // mkstemp fills in the X characters in place, so it needs a writable, terminated buffer. It
    // creates the file with mode 0600, hence the fchmod to 0644 that follows.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        const OSStatus err = fromErrno(errno);
        CFRelease(xml);
        return err;
    }
    ::fchmod(fd, 0644);
    bool ok = writeAll(fd, CFDataGetBytePtr(xml), size_t(CFDataGetLength(xml)));
    // The first error is kept in e, because close and unlink below can overwrite errno.
    int e = ok ? 0 : errno;
    // The bytes are flushed before the rename, so that the target's name does not come to point at
    // contents that have not reached the disk.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        e = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    CFRelease(xml);
    if (ok && ::rename(name.data(), path.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(name.data());
        return fromErrno(e);
    }
    // Stamping looks the file up by its final path, so it has to follow the rename. An error from
    // it is returned when the new contents are already in place.
    return stamp(path, type, creator);
}

OSStatus CPrefsFile::ReadDictionary(const FSRef* file, CFDictionaryRef* out) {
    if (!out) {
        return paramErr;
    }
    *out = nullptr;
    std::string path;
    const OSStatus err = pathOf(file, &path);
    return err != noErr ? err : ReadPath(path, out);
}

OSStatus CPrefsFile::ReadDictionary(const FSRef* folder, CFStringRef fileName, CFDictionaryRef* out) {
    if (!out) {
        return paramErr;
    }
    *out = nullptr;
    std::string base, name;
    if (pathOf(folder, &base) != noErr || !componentUtf8(fileName, 255, &name)) {
        return paramErr;
    }
    return ReadPath(base + "/" + name, out);
}

OSStatus CPrefsFile::ReadDictionary(CFStringRef folderName, CFStringRef fileName, CFDictionaryRef* out) {
    if (!out) {
        return paramErr;
    }
    *out = nullptr;
    std::string path;
    const OSStatus err = FilePath(folderName, fileName, false, &path);
    return err != noErr ? err : ReadPath(path, out);
}

OSStatus CPrefsFile::WriteDictionary(const FSRef* file, OSType type, OSType creator, CFDictionaryRef dict) {
    std::string path;
    const OSStatus err = pathOf(file, &path);
    return err != noErr ? err : WritePath(path, type, creator, dict);
}

OSStatus CPrefsFile::WriteDictionary(const FSRef* folder, CFStringRef fileName, OSType type, OSType creator,
                                     CFDictionaryRef dict) {
    std::string base, name;
    if (pathOf(folder, &base) != noErr || !componentUtf8(fileName, 255, &name)) {
        return paramErr;
    }
    return WritePath(base + "/" + name, type, creator, dict);
}

OSStatus CPrefsFile::WriteDictionary(CFStringRef folderName, CFStringRef fileName, OSType type, OSType creator,
                                     CFDictionaryRef dict) {
    std::string path;
    const OSStatus err = FilePath(folderName, fileName, true, &path);
    return err != noErr ? err : WritePath(path, type, creator, dict);
}

// Any failure to resolve the path or to stat it counts as absent, and *modified is then left
// untouched.
bool CPrefsFile::FileExists(CFStringRef folderName, CFStringRef fileName, CFAbsoluteTime* modified) {
    std::string path;
    if (FilePath(folderName, fileName, false, &path) != noErr) {
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    // st_mtim counts from 1 January 1970, and 978307200 seconds separate the two epochs: a change
    // at 978307210.5 gives 10.5.
    if (modified) {
        // Seconds since 1 January 2001.
        *modified = double(st.st_mtim.tv_sec) - 978307200.0 + double(st.st_mtim.tv_nsec) / 1e9;
    }
    return true;
}

OSStatus CPrefsFile::Delete(CFStringRef folderName, CFStringRef fileName) {
    std::string path;
    const OSStatus err = FilePath(folderName, fileName, true, &path);
    if (err != noErr) {
        return err;
    }
    // A file that is already gone gives fnfErr by way of ENOENT, so a caller content with that
    // outcome has to accept this code too.
    return ::unlink(path.c_str()) == 0 ? noErr : fromErrno(errno);
}
