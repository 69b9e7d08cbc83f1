// The Linux backend of AESend: the Finder's events on files (open, reveal, move to the trash,
// duplicate, get an object as a file reference) and open and quit for launched programs. Paths
// come only from descriptors of existing items (an FSSpec's name must be one path component);
// programs are started with an argument vector, never through a shell.

#include "platform/carbon/AppleEventTransport.h"
#include "platform/carbon/FilesInternal.h"
#include "platform/simbus/simbus_time.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

// Carries out Apple events on the local machine. deliver works out from the address whether the
// Finder or a running program is meant, then hands the event's class and ID to toFinder or
// toProgram, whose handlers turn descriptors into paths and launch, trash, copy or coerce them. A
// handler's error travels back inside the reply, while an address that leads nowhere is the status
// of the send itself. The launcher slot is shared between threads under its mutex; the trash and
// duplicate loops claim names by exclusive creation in the file system instead of a lock.
extern char** environ;

namespace carbon::ae {

namespace {

constexpr OSType kFinderType = 0x464E4452;    // 'FNDR'
constexpr OSType kFinderCreator = 0x4D414353; // 'MACS'
constexpr OSType kTrashProperty = 0x74727368; // 'trsh'
// Bounds the search for a free name in moveToTrash and duplicateItem; when every number up to it
// is taken they answer dupFNErr.
constexpr int kMaxNameTries = 10000;

OSErr fromErrno(int e) {
    return carbon::statusFromErrno(e);
}

// ---- Launcher ----

OSErr spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty())
        return paramErr;
    std::vector<char*> args;
    // The pointers borrow argv's strings, which outlive the spawn call. posix_spawnp takes char*
    // const[] but does not change the text, hence the cast.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno, so r is what gets
    // translated.
    const int r = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (r != 0)
        return fromErrno(r);
    // A detached thread waits for the child so that it does not stay behind as a zombie. Its exit
    // status is dropped: noErr from here means the program was started, not that it succeeded.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return noErr;
}

struct LauncherSlot {
    std::mutex mutex;
    Launcher launcher = spawnDetached; // guarded by mutex
};
// A function-local static is built on first use, so the slot is ready even for a call made during
// static initialisation.
LauncherSlot& launcherSlot() {
    static LauncherSlot s;
    return s;
}
// Copies the launcher under the lock but calls it after the lock is released, so a slow launcher
// does not hold up setOpenLauncher and one that calls setOpenLauncher itself does not deadlock.
OSErr launch(const std::vector<std::string>& argv) {
    Launcher l;
    {
        LauncherSlot& s = launcherSlot();
        std::lock_guard lock(s.mutex);
        l = s.launcher;
    }
    return l ? l(argv) : OSErr(noErr);
}

// ---- Items ----

std::string pathOf(const FSRef& ref) {
    std::vector<UInt8> buf(PATH_MAX + 1);
    if (FSRefMakePath(&ref, buf.data(), static_cast<UInt32>(buf.size())) != noErr)
        return {};
    return reinterpret_cast<const char*>(buf.data());
}

// Accepts a descriptor of any type that AECoerceDesc can make into an FSRef. A failed coercion
// becomes errAEWrongDataType, which finderGetData maps further; a ref without a present path gives
// fnfErr, because pathOf answers failure with an empty string.
OSErr pathOfDesc(const AEDesc& d, std::string& path) {
    AEDesc ref;
    OSErr e = AECoerceDesc(&d, typeFSRef, &ref);
    if (e != noErr)
        return e == errAECoercionFail ? OSErr(errAEWrongDataType) : e;
    FSRef r;
    AEGetDescData(&ref, &r, sizeof r);
    AEDisposeDesc(&ref);
    path = pathOf(r);
    return path.empty() ? OSErr(fnfErr) : OSErr(noErr);
}

// Every item of the direct object (a list or one descriptor), all or nothing.
OSErr directPaths(const AppleEvent& ev, std::vector<std::string>& paths) {
    AEDesc direct;
    OSErr e = AEGetParamDesc(&ev, keyDirectObject, typeWildCard, &direct);
    if (e != noErr)
        return errAEParamMissed;
    if (direct.descriptorType == typeAEList) {
        long n = 0;
        AECountItems(&direct, &n);
        // Apple event lists count from 1. The first failing item ends the loop, but paths may
        // already hold the items before it, so callers must check the result before using paths.
        for (long i = 1; i <= n && e == noErr; ++i) {
            AEDesc item;
            e = AEGetNthDesc(&direct, i, typeWildCard, nullptr, &item);
            std::string p;
            if (e == noErr)
                e = pathOfDesc(item, p);
            AEDisposeDesc(&item);
            if (e == noErr)
                paths.push_back(p);
        }
    } else {
        std::string p;
        e = pathOfDesc(direct, p);
        if (e == noErr)
            paths.push_back(p);
    }
    AEDisposeDesc(&direct);
    return e;
}

// Works on the text alone: "/a/b" gives "/a", while "/a" and "/" both give "/". The root being its
// own parent is what ends the walks in mkdirs and trashFor.
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}
std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The item must exist by now, since an FSRef is made for it first; finderMove therefore passes the
// path inside the trash, after the rename.
OSErr aliasDescOf(const std::string& path, AEDesc* out) {
    FSRef ref;
    OSStatus e = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
    if (e != noErr)
        return static_cast<OSErr>(e);
    AEDesc r;
    AECreateDesc(typeFSRef, &ref, sizeof ref, &r);
    const OSErr c = AECoerceDesc(&r, typeAlias, out);
    AEDisposeDesc(&r);
    return c;
}

// Makes path and its missing parents, deepest parent first. mode applies to the last folder only;
// parents made on the way get 0700. Something other than a folder already at path gives false.
bool mkdirs(const std::string& path, mode_t mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::string parent = parentOf(path);
    if (parent != path && !mkdirs(parent, 0700))
        return false;
    // EEXIST counts as success, because another process may have made the folder between the stat
    // and the mkdir.
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

// ---- Trash (the freedesktop.org trash layout: files/ and info/*.trashinfo) ----

std::string homeDir() {
    const char* h = std::getenv("HOME");
    // A relative HOME is ignored, as the trash path would then depend on the working directory.
    if (h && h[0] == '/')
        return h;
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/";
}

// Escapes byte by byte, keeping the slashes: a space becomes "%20" and a UTF-8 "é" becomes
// "%C3%A9".
std::string percentEncoded(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a byte above 0x7F held in a signed char would be negative and c >> 4 would
    // index before the hex table.
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string deletionDate() {
    // The division drops the clock's fraction of a second. The text is local time without a zone,
    // as the trash layout expects.
    const time_t secs = static_cast<time_t>(simbus_time_calendar_us() / 1000000);
    struct tm local {};
    localtime_r(&secs, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

// "stem.ext", then "stem.2.ext", ... (no extension split for a leading dot).
std::string numbered(const std::string& name, int n) {
    if (n == 1)
        return name;
    // The split is at the last dot: with n 2, "a.tar.gz" becomes "a.tar.2.gz", "notes" becomes
    // "notes.2" and ".profile" becomes ".profile.2".
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

// The trash for an item: the home trash on the home trash's device, else $topdir/.Trash-$uid on
// the item's own file system (items are never copied across devices). path: what the info file
// names (absolute, or relative to the top directory).
OSErr trashFor(const std::string& item, const struct stat& st, std::string& trash, std::string& infoPath) {
    const std::string home = homeTrashFolder();
    const std::string base = parentOf(home);
    // The folder is made before the stat because only an existing folder has a device to compare
    // with the item's.
    if (!mkdirs(base, 0700))
        return dirNFErr;
    struct stat bs {};
    if (::stat(base.c_str(), &bs) != 0)
        return dirNFErr;
    if (bs.st_dev == st.st_dev) {
        trash = home;
        infoPath = item;
    } else {
        // Climbs while the parent is on the item's device, so top ends at the mount point. For
        // "/mnt/usb/docs/a.txt" on a disk mounted at "/mnt/usb", top goes from "/mnt/usb/docs" to
        // "/mnt/usb" and stops, as "/mnt" is on another device.
        std::string top = parentOf(item);
        for (;;) {
            const std::string up = parentOf(top);
            struct stat us {};
            if (up == top || ::stat(up.c_str(), &us) != 0 || us.st_dev != st.st_dev)
                break;
            top = up;
        }
        trash = (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(::getuid());
        // Cuts off top and the slash after it: "/mnt/usb" has 8 characters, so substr(9) leaves
        // "docs/a.txt". The root is itself the slash, so only 1 character goes there.
        infoPath = item.substr(top == "/" ? 1 : top.size() + 1);
    }
    if (!mkdirs(trash + "/files", 0700) || !mkdirs(trash + "/info", 0700))
        return dirNFErr;
    return noErr;
}

OSErr moveToTrash(const std::string& item, std::string& trashed) {
    struct stat st {};
    // lstat, so that a symbolic link is trashed itself and its target stays where it is.
    if (::lstat(item.c_str(), &st) != 0)
        return fromErrno(errno);
    std::string trash, infoPath;
    OSErr e = trashFor(item, st, trash, infoPath);
    if (e != noErr)
        return e;
    const std::string name = nameOf(item);
    // The text names the item's original place and not its name in the trash, so one text serves
    // every candidate.
    const std::string info =
        "[Trash Info]\nPath=" + percentEncoded(infoPath) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const std::string candidate = numbered(name, n);
        const std::string infoFile = trash + "/info/" + candidate + ".trashinfo";
        // The info file is made first and exclusively: it reserves the name.
        const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fromErrno(errno);
        }
        // A short write counts as a failure: a cut-off info file could not tell where the item
        // came from.
        const bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
        const bool closed = ::close(fd) == 0;
        const std::string target = trash + "/files/" + candidate;
        struct stat ts {};
        if (::lstat(target.c_str(), &ts) == 0) { // a stray file without info: keep it, take another name
            ::unlink(infoFile.c_str());
            continue;
        }
        // The item moves only once its info file is complete and closed. On failure the info file
        // is removed again, so that it does not keep a name reserved for nothing; errno is saved
        // first because unlink may change it.
        if (!written || !closed || ::rename(item.c_str(), target.c_str()) != 0) {
            const int err = errno;
            ::unlink(infoFile.c_str());
            // errno speaks for the rename only when the write and the close both succeeded;
            // otherwise the answer is a plain ioErr.
            return (written && closed) ? fromErrno(err) : OSErr(ioErr);
        }
        trashed = target;
        return noErr;
    }
    return dupFNErr;
}

// ---- Duplicate ----

// "name copy.ext", then "name copy 2.ext"; folders and names with a leading dot keep no extension.
std::string copyName(const std::string& name, int n, bool folder) {
    const std::string suffix = n == 1 ? " copy" : " copy " + std::to_string(n);
    // A file "a.txt" becomes "a copy.txt", then "a copy 2.txt". A folder "v1.2" becomes "v1.2
    // copy", since its dot does not start an extension.
    const size_t dot = name.find_last_of('.');
    if (folder || dot == std::string::npos || dot == 0)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// Best effort: an attribute that cannot be read or set is skipped and the copy still counts. Names
// outside "user." are left out.
void copyUserAttributes(int from, int to) {
    const ssize_t n = ::flistxattr(from, nullptr, 0);
    if (n <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(n));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    // The list holds NUL-terminated names back to back: "user.a" and "user.b" take 7 bytes each,
    // so i goes 0, 7, 14 and the loop ends. If the second list call fails, got is -1 and the loop
    // never starts.
    for (ssize_t i = 0; i < got;) {
        const char* name = names.data() + i;
        const size_t len = std::strlen(name);
        if (std::strncmp(name, "user.", 5) == 0) {
            const ssize_t vn = ::fgetxattr(from, name, nullptr, 0);
            if (vn >= 0) {
                std::vector<char> v(static_cast<size_t>(vn));
                // The size was asked for in a separate call; a value whose size has changed since
                // is not copied.
                if (::fgetxattr(from, name, v.data(), v.size()) == vn)
                    ::fsetxattr(to, name, v.data(), v.size(), 0);
            }
        }
        i += static_cast<ssize_t>(len) + 1;
    }
}

// Clears away a partly made copy, contents before folder, since rmdir takes only empty folders.
// lstat keeps it from following links: a link is unlinked and what it points to stays. Errors are
// ignored, so remains are possible.
void removeTree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = ::opendir(path.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    removeTree(path + "/" + e->d_name);
            }
            ::closedir(d);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// Copies one item to a new name; EEXIST from the exclusive creation means "take another name".
int copyItem(const std::string& from, const std::string& to, int depth) {
    // The item itself is depth 0, so anything more than 64 levels below it ends the copy with
    // ELOOP.
    if (depth > 64)
        return ELOOP;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return errno;
    // A link is made anew with the same target text, so a dangling link can be copied too.
    // readlink adds no NUL, which is why the string is built from n.
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(from.c_str(), target.data(), PATH_MAX);
        if (n < 0)
            return errno;
        return ::symlink(std::string(target.data(), static_cast<size_t>(n)).c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (S_ISDIR(st.st_mode)) {
        // The owner's rights are added so that the new folder can be filled even when the source
        // is read-only: 0555 is made as 0755, and the chmod after the loop sets 0555 again.
        if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
            return errno;
        DIR* d = ::opendir(from.c_str());
        if (!d)
            return errno;
        int err = 0;
        while (const dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            err = copyItem(from + "/" + e->d_name, to + "/" + e->d_name, depth + 1);
            if (err) {
                err = err == EEXIST ? EIO : err; // inside a new folder a clash is a failure
                break;
            }
        }
        ::closedir(d);
        ::chmod(to.c_str(), st.st_mode & 07777);
        return err;
    }
    // Sockets, FIFOs and devices are refused; one of them anywhere in a folder fails the whole
    // duplicate.
    if (!S_ISREG(st.st_mode))
        return EPERM;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    // O_EXCL makes the creation fail when the name was taken after duplicateItem looked, so an
    // existing file is never overwritten.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    int err = 0;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (n == 0)
            break;
        // write may take fewer bytes than asked for, so the loop goes on from done until the block
        // is out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                err = errno;
                break;
            }
            done += w;
        }
        // The break in the write loop leaves only that loop; this one ends the reading.
        if (err)
            break;
    }
    if (!err) {
        copyUserAttributes(in, out);
        // Set after the last write, because each write moves the modification time. st was read
        // before the file was opened, so the access time is the one from before the copy.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    ::close(in);
    // close may be the first call to report a failed write, so its error counts, unless an earlier
    // one is already held.
    if (::close(out) != 0 && !err)
        err = errno;
    return err;
}

OSErr duplicateItem(const std::string& item, std::string& copy) {
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0)
        return fromErrno(errno);
    const std::string folder = parentOf(item);
    const std::string name = nameOf(item);
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const std::string candidate = folder + "/" + copyName(name, n, S_ISDIR(st.st_mode));
        struct stat cs {};
        if (::lstat(candidate.c_str(), &cs) == 0)
            continue;
        const int err = copyItem(item, candidate, 0);
        // The name was taken between the lstat and the creation. What stands there belongs to
        // someone else, so the next number is tried and nothing is removed.
        if (err == EEXIST)
            continue;
        // Other errors can leave part of a copy behind, which goes before the error is returned.
        if (err) {
            removeTree(candidate);
            return fromErrno(err);
        }
        // The Finder info of the file system without user attributes lives in the stand-in.
        FSRef src, dst;
        FSCatalogInfo info{};
        // A failure anywhere in this chain is ignored; the duplicate still succeeds.
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(item.c_str()), &src, nullptr) == noErr &&
            FSPathMakeRef(reinterpret_cast<const UInt8*>(candidate.c_str()), &dst, nullptr) == noErr &&
            FSGetCatalogInfo(&src, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) == noErr)
            FSSetCatalogInfo(&dst, kFSCatInfoFinderInfo, &info);
        copy = candidate;
        return noErr;
    }
    return dupFNErr;
}

// ---- Events ----

OSType fourCC(const AppleEvent& ev, AEKeyword attr) {
    // Starts at 0 so that the result is defined when the attribute is missing; the call's status
    // is not checked.
    OSType v = 0;
    AEGetAttributePtr(&ev, attr, typeType, nullptr, &v, sizeof v, nullptr);
    return v;
}

// The insertion location is the Finder's trash property.
bool intoTrash(const AppleEvent& ev) {
    AEDesc insh;
    if (AEGetParamDesc(&ev, keyAEInsertHere, typeAERecord, &insh) != noErr)
        return false;
    // The three values together must say "the property with the ID trsh". They start at 0, so a
    // key that is absent fails the comparison.
    OSType want = 0, form = 0, seld = 0;
    AEGetKeyPtr(&insh, keyAEDesiredClass, typeType, nullptr, &want, sizeof want, nullptr);
    AEGetKeyPtr(&insh, keyAEKeyForm, typeEnumerated, nullptr, &form, sizeof form, nullptr);
    AEGetKeyPtr(&insh, keyAEKeyData, typeType, nullptr, &seld, sizeof seld, nullptr);
    AEDisposeDesc(&insh);
    return want == cProperty && form == formPropertyID && seld == kTrashProperty;
}

// All paths are resolved before the first launch, so one bad item opens nothing. A launch that
// fails stops the remaining ones, but those already started stay.
OSErr finderOpen(const AppleEvent& ev) {
    std::vector<std::string> paths;
    OSErr e = directPaths(ev, paths);
    for (size_t i = 0; e == noErr && i < paths.size(); ++i)
        e = launch({"xdg-open", paths[i]});
    return e;
}

// Opens the folder around each item, once per folder: "/a/x", "/a/y" and "/b/z" launch "/a" and
// "/b".
OSErr finderReveal(const AppleEvent& ev) {
    std::vector<std::string> paths;
    OSErr e = directPaths(ev, paths);
    std::vector<std::string> opened;
    for (size_t i = 0; e == noErr && i < paths.size(); ++i) {
        const std::string folder = parentOf(paths[i]);
        bool seen = false;
        for (const std::string& o : opened)
            seen = seen || o == folder;
        if (!seen) {
            opened.push_back(folder);
            e = launch({"xdg-open", folder});
        }
    }
    return e;
}

// Items are moved one by one without rollback. If the third fails, the first two stay in the
// trash, and the reply gets the error and no list of aliases.
OSErr finderMove(const AppleEvent& ev, AppleEvent* reply) {
    if (!intoTrash(ev))
        return errAEEventNotHandled;
    std::vector<std::string> paths;
    OSErr e = directPaths(ev, paths);
    if (e != noErr)
        return e;
    AEDescList moved;
    AECreateList(nullptr, 0, false, &moved);
    for (const std::string& p : paths) {
        std::string trashed;
        e = moveToTrash(p, trashed);
        if (e != noErr)
            break;
        AEDesc a;
        // Index 0 appends. An item whose alias cannot be made is missing from the reply, though it
        // has been trashed.
        if (aliasDescOf(trashed, &a) == noErr)
            AEPutDesc(&moved, 0, &a);
        AEDisposeDesc(&a);
    }
    if (e == noErr && reply)
        AEPutParamDesc(reply, keyDirectObject, &moved);
    AEDisposeDesc(&moved);
    return e;
}

OSErr finderClone(const AppleEvent& ev, AppleEvent* reply) {
    std::vector<std::string> paths;
    OSErr e = directPaths(ev, paths);
    if (e != noErr)
        return e;
    // The reply carries a single object specifier, so an event with no item or several is not
    // handled.
    if (paths.size() != 1)
        return errAEEventNotHandled;
    std::string copy;
    e = duplicateItem(paths[0], copy);
    if (e != noErr)
        return e;
    AEDesc alias, spec;
    e = aliasDescOf(copy, &alias);
    // The true argument makes CreateObjSpecifier dispose of alias, so only spec is disposed of
    // below.
    if (e == noErr)
        e = CreateObjSpecifier(cFile, nullptr, formAlias, &alias, true, &spec);
    if (e == noErr && reply)
        AEPutParamDesc(reply, keyDirectObject, &spec);
    AEDisposeDesc(&spec);
    return e;
}

OSErr finderGetData(const AppleEvent& ev, AppleEvent* reply) {
    AEDesc spec;
    if (AEGetParamDesc(&ev, keyDirectObject, typeAERecord, &spec) != noErr)
        return errAENoSuchObject;
    // The sender may name the type it wants; without that parameter the answer is an FSRef.
    DescType wanted = typeFSRef;
    AEGetParamPtr(&ev, keyAERequestedType, typeType, nullptr, &wanted, sizeof wanted, nullptr);
    AEDesc data, answer;
    OSErr e = AEGetKeyDesc(&spec, keyAEKeyData, typeWildCard, &data);
    AEDisposeDesc(&spec);
    if (e != noErr)
        return errAENoSuchObject;
    std::string path;
    // The path is not used further: resolving it makes sure the item exists before the data is
    // coerced to the wanted type.
    e = pathOfDesc(data, path);
    if (e == noErr)
        e = AECoerceDesc(&data, wanted, &answer);
    AEDisposeDesc(&data);
    if (e == errAEWrongDataType)
        e = errAENoSuchObject;
    if (e == noErr && reply)
        AEPutParamDesc(reply, keyDirectObject, &answer);
    AEDisposeDesc(&answer);
    return e;
}

OSErr toFinder(AEEventClass cls, AEEventID id, const AppleEvent& ev, AppleEvent* reply) {
    if (cls == kCoreEventClass && id == kAEOpenDocuments)
        return finderOpen(ev);
    if (cls == kAEMiscStandards && id == kAEMakeObjectsVisible)
        return finderReveal(ev);
    if (cls == kAECoreSuite && id == kAEMove)
        return finderMove(ev, reply);
    if (cls == kAECoreSuite && id == kAEClone)
        return finderClone(ev, reply);
    if (cls == kAECoreSuite && id == kAEGetData)
        return finderGetData(ev, reply);
    return errAEEventNotHandled;
}

OSErr toProgram(const ProcessSerialNumber& psn, AEEventClass cls, AEEventID id, const AppleEvent& ev) {
    if (cls == kCoreEventClass && id == kAEOpenDocuments) {
        std::vector<std::string> paths;
        OSErr e = directPaths(ev, paths);
        if (e != noErr)
            return e;
        // args borrows the strings in paths, so paths must live until the spawn call returns.
        std::vector<const char*> args;
        for (const std::string& p : paths)
            args.push_back(p.c_str());
        e = CarbonStandInSpawnForProcess(&psn, args.data(), static_cast<long>(args.size()));
        return e == procNotFound ? OSErr(errAEEventNotHandled) : e;
    }
    if (cls == kCoreEventClass && id == kAEQuitApplication) {
        const OSErr e = CarbonStandInTerminateProcess(&psn);
        return e == procNotFound ? OSErr(errAEEventNotHandled) : e;
    }
    return errAEEventNotHandled;
}

enum class Route { Finder, Program, Nowhere };

// Which process an address names: a signature (the first process with that creator) or a serial number.
Route route(const AppleEvent& ev, ProcessSerialNumber& psn, OSErr& status) {
    AEDesc addr;
    status = noErr;
    if (AEGetAttributeDesc(&ev, keyAddressAttr, typeWildCard, &addr) != noErr)
        return status = errAEUnknownAddressType, Route::Nowhere;
    const DescType type = addr.descriptorType;
    // The bytes are copied out only when their number fits the address type exactly; a signature
    // of any size but 4 is refused as an unknown address.
    std::vector<UInt8> bytes(static_cast<size_t>(AEGetDescDataSize(&addr)));
    AEGetDescData(&addr, bytes.data(), static_cast<Size>(bytes.size()));
    AEDisposeDesc(&addr);
    OSType signature = 0;
    if (type == typeApplSignature && bytes.size() == 4) {
        std::memcpy(&signature, bytes.data(), 4);
    } else if (type == typeProcessSerialNumber && bytes.size() == sizeof psn) {
        std::memcpy(&psn, bytes.data(), sizeof psn);
    } else {
        return status = errAEUnknownAddressType, Route::Nowhere;
    }
    auto classify = [](const ProcessInfoRec& info) {
        // Type and creator must both match; a program with only the Finder's creator is treated as
        // an ordinary program.
        return info.processType == kFinderType && info.processSignature == kFinderCreator ? Route::Finder
                                                                                          : Route::Program;
    };
    ProcessInfoRec info{};
    info.processInfoLength = sizeof info;
    if (type == typeProcessSerialNumber) {
        // Looked up, not walked: a walk reaps, and a program may end before its documents arrive.
        if (GetProcessInformation(&psn, &info) == noErr)
            return classify(info);
    } else {
        // kNoProcess starts the walk at the first process. The match is stored in psn because
        // toProgram needs a serial number even when the address was a signature.
        ProcessSerialNumber it{0, kNoProcess};
        while (GetNextProcess(&it) == noErr) {
            if (GetProcessInformation(&it, &info) == noErr && info.processSignature == signature) {
                psn = it;
                return classify(info);
            }
        }
    }
    status = procNotFound;
    return Route::Nowhere;
}

class LinuxBackend : public Transport {
public:
    // Fails only when route finds no target. A handler's error goes into the reply as
    // keyErrorNumber and the send itself still answers noErr; without a reply that error is
    // dropped.
    OSErr deliver(const AppleEvent& event, const SendOptions&, AppleEvent* reply, bool* replied) override {
        ProcessSerialNumber psn{};
        OSErr status = noErr;
        const Route r = route(event, psn, status);
        if (r == Route::Nowhere)
            return status;
        const AEEventClass cls = fourCC(event, keyEventClassAttr);
        const AEEventID id = fourCC(event, keyEventIDAttr);
        const OSErr e = r == Route::Finder ? toFinder(cls, id, event, reply) : toProgram(psn, cls, id, event);
        if (reply) {
            if (e != noErr) {
                const SInt16 errn = e;
                AEPutParamPtr(reply, keyErrorNumber, typeSInt16, &errn, sizeof errn);
            }
            *replied = true;
        }
        return noErr;
    }
};

} // namespace

// One instance serves the process, made on the first call. LinuxBackend has no data members, so
// sharing it between threads needs no lock here.
std::shared_ptr<Transport> linuxBackend() {
    static const std::shared_ptr<Transport> backend = std::make_shared<LinuxBackend>();
    return backend;
}

// An empty launcher brings back spawnDetached, which is also how a replaced one is undone. A
// launch that has already copied the old launcher still uses it.
void setOpenLauncher(Launcher launcher) {
    LauncherSlot& s = launcherSlot();
    std::lock_guard lock(s.mutex);
    s.launcher = launcher ? std::move(launcher) : Launcher(spawnDetached);
}

// With XDG_DATA_HOME unset or relative and HOME "/home/u", the result is
// "/home/u/.local/share/Trash". The environment is read at each call, so a change holds from the
// next move to the trash.
std::string homeTrashFolder() {
    const char* x = std::getenv("XDG_DATA_HOME");
    const std::string data = (x && x[0] == '/') ? std::string(x) : homeDir() + "/.local/share";
    return data + "/Trash";
}

} // namespace carbon::ae
