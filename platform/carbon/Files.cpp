/*
 * Maps the classic File Manager calls onto POSIX files. One process-wide table gives each item it
 * meets an id, keyed by device and inode, and an FSRef carries only that id; calls taking an FSRef
 * turn it back into a path and check that the same node is still there. Finder info and creation
 * dates live in an extended attribute, or in memory where that cannot be used. Open forks are
 * small numbers that stand for file descriptors. The table's mutex is not recursive, so helpers
 * that lock it must be called without it held.
 */
#include "platform/carbon/Files.h"
#include "platform/carbon/FilesInternal.h"
#include "platform/carbon/MacMemory.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <map>
#include <mutex>
#include <pwd.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kRefMagic = 0x6f465352;   // stamps the FSRefs this stand-in made
// Linux lets ordinary processes set attributes on files they may write only in the "user."
// namespace, hence the prefix.
constexpr const char* kFinderAttr = "user.orvanta.finderinfo";
constexpr int64_t kMacEpochOffset = 2082844800;  // seconds from 1904-01-01 to 1970-01-01 (UTC)
// Far below the 32767 positive values of a fork number, so the search for a free number in
// FSOpenFork must end.
constexpr int kMaxForks = 1024;

using Node = std::pair<uint64_t, uint64_t>;  // device, inode

// What an id stands for. Entries are added but not removed, because an id is a position in the
// vector and removal would shift the ids held in existing FSRefs.
struct Item {
    std::string path;
    // The identity the id was issued for; resolve compares it with what is on disk now.
    Node node{0, 0};
    // Set by FSDeleteObject so that old references answer fnfErr without touching the disk;
    // cleared if the node is registered again through this entry.
    bool gone = false;
};

// The two flags repeat the permission the fork was opened with, so a forbidden read or write is
// answered with a File Manager error before any system call.
struct Fork {
    int fd = -1;
    bool canRead = false;
    bool canWrite = false;
};

// The mutex guards all the other fields. Callers copy out what they need and release it before
// they stat, read or write.
struct Table {
    std::mutex mutex;
    std::vector<Item> items;  // id = index + 1
    // Finds the id for a node already known. FSDeleteObject drops the entry, so a later file that
    // gets the same inode number receives a fresh id.
    std::map<Node, uint64_t> byNode;
    // Stored records for items whose extended attribute could not be written or is switched off.
    // They last as long as the process.
    std::map<Node, std::vector<uint8_t>> finderInMemory;
    bool useXattr = true;
    std::map<FSIORefNum, Fork> forks;
    // The next number to try, kept in 1..32767; starting from here rather than from 1 delays the
    // reuse of a number just closed.
    FSIORefNum nextFork = 1;
};

// Never destroyed: FSRefs may be resolved from other static destructors.
Table& table() {
    static Table* t = new Table;
    return *t;
}

} // namespace

// Several errno values share one status, so the mapping cannot be reversed: EBUSY and ENOTEMPTY
// both give fBsyErr. Values not listed give ioErr.
OSErr carbon::statusFromErrno(int e) {
    switch (e) {
    case ENOENT: return fnfErr;
    case ENOTDIR: return dirNFErr;
    case EEXIST: return dupFNErr;
    case EACCES:
    case EPERM: return afpAccessDenied;
    case ENOTEMPTY: return fBsyErr;
    case EBUSY: return fBsyErr;
    case ENOSPC: return dskFulErr;
    case EROFS: return wPrErr;
    case ENAMETOOLONG: return bdNamErr;
    case ENOMEM: return memFullErr;
    case EMFILE:
    case ENFILE: return tmfoErr;
    case EISDIR: return notAFileErr;
    default: return ioErr;
    }
}

namespace {

OSErr fromErrno(int e) {
    return carbon::statusFromErrno(e);
}

// A lookup that found nothing: a missing folder on the way is a missing item too.
OSErr missing(int e) {
    // For /a/b/c, ENOTDIR arises when /a/b is a plain file; it would map to dirNFErr, and a lookup
    // reports it as fnfErr instead.
    const OSErr s = fromErrno(e);
    return s == dirNFErr ? OSErr(fnfErr) : s;
}

// Both numbers are needed, since an inode number is unique only within its device.
Node nodeOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Bytes 0-3 hold the stamp and bytes 8-15 the id in host byte order. The rest is zeroed, so two
// references to one item are equal byte for byte.
void writeRef(FSRef* ref, uint64_t id) {
    std::memset(ref->hidden, 0, sizeof ref->hidden);
    std::memcpy(ref->hidden, &kRefMagic, 4);
    std::memcpy(ref->hidden + 8, &id, 8);
}

// Zero means "no usable id": the reference is null, lacks the stamp, or was written with id 0.
// Real ids start at 1, so the cases cannot be confused.
uint64_t refId(const FSRef* ref) {
    if (!ref)
        return 0;
    uint32_t magic = 0;
    uint64_t id = 0;
    // Copied rather than cast, because the bytes of an FSRef need not be aligned for a 64-bit
    // read.
    std::memcpy(&magic, ref->hidden, 4);
    std::memcpy(&id, ref->hidden + 8, 8);
    return magic == kRefMagic ? id : 0;
}

// The table entry for the item at `path` (found by its node, so that one item keeps one id).
uint64_t idForLocked(Table& t, const std::string& path, const struct stat& st) {
    const Node n = nodeOf(st);
    auto it = t.byNode.find(n);
    if (it != t.byNode.end()) {
        Item& item = t.items[it->second - 1];
        // The latest path wins. An item moved by another process becomes reachable again for its
        // old references once it is looked up at its new place, and of two hard links the one
        // looked up last is kept.
        item.path = path;
        item.gone = false;
        return it->second;
    }
    // The id is the size after the push, so the first item gets 1 and sits at index 0.
    t.items.push_back(Item{path, n, false});
    const uint64_t id = t.items.size();
    t.byNode[n] = id;
    return id;
}

// Locks the table itself; code that already holds the mutex has to call idForLocked.
uint64_t idFor(const std::string& path, const struct stat& st) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return idForLocked(t, path, st);
}

// The item's current path, checked against the node it had: an item replaced or removed
// behind the stand-in's back is missing.
OSErr resolve(const FSRef* ref, std::string& path, struct stat* stOut = nullptr, uint64_t* idOut = nullptr) {
    const uint64_t id = refId(ref);
    // A null reference is a parameter error; a non-null one without the stamp or with id 0 is a
    // bad reference.
    if (!id)
        return ref ? errFSBadFSRef : paramErr;
    Node node;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        if (id > t.items.size())
            return errFSBadFSRef;
        const Item& item = t.items[id - 1];
        if (item.gone)
            return fnfErr;
        // Path and node are copied because the vector may be reallocated by another thread once
        // the lock is released.
        path = item.path;
        node = item.node;
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return missing(errno);
    // The path exists but leads to another item, for example after a program saved by writing a
    // new file and renaming it over the old one.
    if (nodeOf(st) != node)
        return fnfErr;
    if (stOut)
        *stOut = st;
    if (idOut)
        *idOut = id;
    return noErr;
}

// "/a/b" gives "/a"; "/a" and "/" both give "/", so the root is its own parent.
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Gives an empty string for "/", which callers that need a name for the root must handle.
std::string lastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The root already ends in a slash, so joining it in the ordinary way would give "//name" and
// break the path comparisons in FSRenameUnicode.
std::string childOf(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// UTF-16 to UTF-8; a name that is not a single path component is refused.
OSErr nameFromUnicode(UniCharCount length, const UniChar* name, std::string& out) {
    // The limit counts UTF-16 units, not characters or UTF-8 bytes, and matches the 255 units of
    // HFSUniStr255.
    if (length == 0 || !name || length > 255)
        return bdNamErr;
    out.clear();
    for (UniCharCount i = 0; i < length; ++i) {
        uint32_t c = name[i];
        // A high surrogate must be followed by a low one. D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, and the extra increment skips the second unit.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= length || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return bdNamErr;
            c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return bdNamErr;
        }
        // A slash would let the name reach into another folder, and a zero would cut the path
        // short at the system call.
        if (c == 0 || c == '/')
            return bdNamErr;
        // The shortest UTF-8 form for the range: E9 gives C3 A9, while 1F600 takes four bytes, F0
        // 9F 98 80.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // Both are single components by the test above, yet they would name the folder itself or its
    // parent.
    if (out == "." || out == "..")
        return bdNamErr;
    return noErr;
}

// UTF-8 to UTF-16 (bytes that are not UTF-8 are taken as Latin-1, so every name converts).
void nameToUnicode(const std::string& name, HFSUniStr255* out) {
    std::vector<UniChar> units;
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = name.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = s[i];
        size_t len = 1;
        // Each branch checks that the continuation bytes lie inside the string and have the form
        // 10xxxxxx. If none matches, the byte stands for itself: E9 followed by "a" becomes U+00E9
        // and then "a".
        if (c >= 0xF0 && i + 3 < n + 0 && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
            (s[i + 3] & 0xC0) == 0x80) {
            c = ((c & 0x07) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            len = 4;
        } else if (c >= 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            c = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            len = 3;
        } else if (c >= 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            c = ((c & 0x1F) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
        }
        i += len;
        // Code points above FFFF take two units: 1F600 less 10000 is F600, giving D800 + 3D and
        // DC00 + 200.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            units.push_back(static_cast<UniChar>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<UniChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<UniChar>(c));
        }
    }
    // The record has room for 255 units; the rest of a longer name is dropped, and length counts
    // the units kept.
    const size_t count = units.size() < 255 ? units.size() : 255;
    out->length = static_cast<UInt16>(count);
    if (count)
        std::memcpy(out->unicode, units.data(), count * sizeof(UniChar));
}

// Seconds become a 48-bit count from 1904, split 16/32, and the fraction counts 1/65536 of a
// second. Unix time 0 gives low seconds 2082844800, and 500000000 ns gives fraction 32768. Times
// before 1904 are held at zero seconds.
void toUtc(const struct timespec& ts, UTCDateTime* out) {
    const int64_t secs = static_cast<int64_t>(ts.tv_sec) + kMacEpochOffset;
    const uint64_t s = secs < 0 ? 0 : static_cast<uint64_t>(secs);
    out->highSeconds = static_cast<UInt16>((s >> 32) & 0xFFFF);
    out->lowSeconds = static_cast<UInt32>(s & 0xFFFFFFFFu);
    out->fraction = static_cast<UInt16>((static_cast<uint64_t>(ts.tv_nsec) << 16) / 1000000000u);
}

// The inverse of toUtc: fraction 32768 gives 500000000 ns again. Nanoseconds that are not a whole
// number of 1/65536 s come back slightly smaller, because both conversions round down.
struct timespec fromUtc(const UTCDateTime& d) {
    const int64_t secs = static_cast<int64_t>((static_cast<uint64_t>(d.highSeconds) << 32) | d.lowSeconds);
    struct timespec ts{};
    ts.tv_sec = static_cast<time_t>(secs - kMacEpochOffset);
    ts.tv_nsec = static_cast<long>((static_cast<uint64_t>(d.fraction) * 1000000000u) >> 16);
    return ts;
}

// The stored form of the Finder info: type, creator and flags big-endian, then zeros.
void putBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
uint32_t getBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The stored record: type, creator and flags big-endian (bytes 0-9); byte 10 is 1 when a creation
// date set through FSSetCatalogInfo follows in bytes 16-23 (high seconds, low seconds, fraction,
// big-endian). Records of 16 bytes (no date) read as well.
constexpr size_t kStoredSize = 24;

// Writes bytes 0-9 only. A creation date already in the record survives, and the other FileInfo
// fields are not kept. The vector must already hold at least 10 bytes.
void finderToStored(const UInt8 raw[16], std::vector<uint8_t>& out) {
    FileInfo fi;
    std::memcpy(&fi, raw, sizeof fi);
    putBE32(out.data(), fi.fileType);
    putBE32(out.data() + 4, fi.fileCreator);
    out[8] = uint8_t(fi.finderFlags >> 8);
    out[9] = uint8_t(fi.finderFlags);
}

void storedToFinder(const std::vector<uint8_t>& stored, UInt8 raw[16]) {
    FileInfo fi{};
    // A record too short for the three fields yields all zeros rather than a partial result.
    if (stored.size() >= 10) {
        fi.fileType = getBE32(stored.data());
        fi.fileCreator = getBE32(stored.data() + 4);
        fi.finderFlags = static_cast<UInt16>((stored[8] << 8) | stored[9]);
    }
    static_assert(sizeof fi == 16);
    std::memcpy(raw, &fi, sizeof fi);
}

// Takes the table's mutex for the read, so it cannot be called while that mutex is held.
bool useXattr() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.useXattr;
}

// The result has kStoredSize bytes whatever was found, so callers may index up to byte 23 without
// checking. An item with no record reads as zeros, that is, no type, no flags and no date.
std::vector<uint8_t> readStored(const std::string& path, const struct stat& st) {
    std::vector<uint8_t> stored(kStoredSize, 0);
    if (useXattr()) {
        const ssize_t got = ::getxattr(path.c_str(), kFinderAttr, stored.data(), stored.size());
        // Other lengths, and the -1 of a missing or larger attribute, are not taken as a record;
        // the buffer is cleared and the in-memory copy is tried.
        if (got == 16 || got == ssize_t(kStoredSize)) {
            if (got == 16)
                std::fill(stored.begin() + 16, stored.end(), 0);
            return stored;
        }
        std::fill(stored.begin(), stored.end(), 0);
    }
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.finderInMemory.find(nodeOf(st));
    if (it != t.finderInMemory.end())
        std::copy(it->second.begin(), it->second.begin() + std::min(it->second.size(), kStoredSize), stored.begin());
    return stored;
}

// Tries the attribute first. ENOTSUP, EPERM and ENOENT fall back to memory and still report
// success; other failures, such as a full disk, go to the caller.
OSErr writeStored(const std::string& path, const struct stat& st, const std::vector<uint8_t>& stored) {
    if (useXattr() && ::setxattr(path.c_str(), kFinderAttr, stored.data(), stored.size(), 0) == 0) {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        // The attribute now holds the current record, so an older in-memory copy must not turn up
        // later.
        t.finderInMemory.erase(nodeOf(st));
        return noErr;
    }
    if (useXattr() && errno != ENOTSUP && errno != EPERM && errno != ENOENT)
        return fromErrno(errno);
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.finderInMemory[nodeOf(st)] = stored;
    return noErr;
}

void readFinderInfo(const std::string& path, const struct stat& st, UInt8 raw[16]) {
    storedToFinder(readStored(path, st), raw);
    // A leading "." hides an item from the Finder whatever its flags say.
    const std::string name = lastComponent(path);
    // The flag is added to the answer only; reading does not change the stored record.
    if (!name.empty() && name[0] == '.') {
        FileInfo fi;
        std::memcpy(&fi, raw, sizeof fi);
        fi.finderFlags |= kIsInvisible;
        std::memcpy(raw, &fi, sizeof fi);
    }
}

// Atomic, so it is counted and read without the table's lock.
std::atomic<long> finderInfoWrites{0};

OSErr writeFinderInfo(const std::string& path, const struct stat& st, const UInt8 raw[16]) {
    // Counted before the outcome is known, so a write that fails counts too.
    finderInfoWrites.fetch_add(1);
    // Reads the old record first, because finderToStored replaces only part of it and a creation
    // date set earlier must be carried over.
    std::vector<uint8_t> stored = readStored(path, st);
    finderToStored(raw, stored);
    return writeStored(path, st, stored);
}

OSErr writeCreateDate(const std::string& path, const struct stat& st, const UTCDateTime& date) {
    std::vector<uint8_t> stored = readStored(path, st);
    // Marks the date as present. Without it readCreateDate could not tell a date of all zeros from
    // no date at all.
    stored[10] = 1;
    stored[16] = uint8_t(date.highSeconds >> 8);
    stored[17] = uint8_t(date.highSeconds);
    putBE32(stored.data() + 18, date.lowSeconds);
    stored[22] = uint8_t(date.fraction >> 8);
    stored[23] = uint8_t(date.fraction);
    return writeStored(path, st, stored);
}

// The creation date: the one set here, else the birth time, else the content modification time.
void readCreateDate(const std::string& path, const struct stat& st, UTCDateTime* out) {
    const std::vector<uint8_t> stored = readStored(path, st);
    if (stored[10] == 1) {
        out->highSeconds = static_cast<UInt16>((stored[16] << 8) | stored[17]);
        out->lowSeconds = getBE32(stored.data() + 18);
        out->fraction = static_cast<UInt16>((stored[22] << 8) | stored[23]);
        return;
    }
    struct statx sx{};
    // A successful statx does not mean the file system records birth times; the returned mask
    // tells whether the field was filled.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        struct timespec birth{};
        birth.tv_sec = static_cast<time_t>(sx.stx_btime.tv_sec);
        birth.tv_nsec = static_cast<long>(sx.stx_btime.tv_nsec);
        toUtc(birth, out);
        return;
    }
    toUtc(st.st_mtim, out);
}

// Builds the classic triple of volume, parent id and Pascal string. The parent id is this table's
// id, so the record makes sense only within this process; FSpMakeFSRef turns it back into a
// reference.
void fillSpec(const std::string& path, uint64_t parentId, FSSpec* spec) {
    std::memset(spec, 0, sizeof *spec);
    spec->vRefNum = -1;
    spec->parID = static_cast<SInt32>(parentId);
    // A name longer than the record holds is cut; the FSRef remains the exact handle.
    const std::string name = lastComponent(path);
    const size_t n = name.size() < 63 ? name.size() : 63;
    // The first byte is the length and no zero terminator is needed; the count is in UTF-8 bytes,
    // at most 63.
    spec->name[0] = static_cast<unsigned char>(n);
    std::memcpy(spec->name + 1, name.data(), n);
}

// Registers the parent in the table if it is not there yet. Returns 0 when the parent cannot be
// examined, which resolve later refuses as a bad reference.
uint64_t parentIdOf(const std::string& path) {
    const std::string parent = parentOf(path);
    struct stat st{};
    if (::stat(parent.c_str(), &st) != 0)
        return 0;
    return idFor(parent, st);
}

// Applies the Finder info, then the creation date, then the modification date, and stops at the
// first failure; what was set before it stays set. Other bits in whichInfo are ignored, and a null
// info or an empty bitmap succeeds without touching the disk.
OSErr applyInfo(const std::string& path, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* info) {
    if (!info || whichInfo == 0)
        return noErr;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return fromErrno(errno);
    if (whichInfo & kFSCatInfoFinderInfo) {
        const OSErr e = writeFinderInfo(path, st, info->finderInfo);
        if (e != noErr)
            return e;
    }
    if (whichInfo & kFSCatInfoCreateDate) {
        const OSErr e = writeCreateDate(path, st, info->createDate);
        if (e != noErr)
            return e;
    }
    if (whichInfo & kFSCatInfoContentMod) {
        struct timespec times[2];
        // Leaves the access time as it is, since only the modification date was asked for.
        times[0].tv_nsec = UTIME_OMIT;
        times[0].tv_sec = 0;
        times[1] = fromUtc(info->contentModDate);
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
            return fromErrno(errno);
    }
    return noErr;
}

// The folder and the checked name of a new item inside it.
OSErr childPath(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name, std::string& out) {
    // The parent is checked before the name, so with both wrong the caller hears about the folder.
    // The last component need not exist; callers decide whether to look it up or create it.
    std::string parent;
    struct stat st{};
    OSErr e = resolve(parentRef, parent, &st);
    if (e != noErr)
        return e == fnfErr ? OSErr(dirNFErr) : e;
    if (!S_ISDIR(st.st_mode))
        return errFSNotAFolder;
    std::string leaf;
    e = nameFromUnicode(nameLength, name, leaf);
    if (e != noErr)
        return e;
    out = childOf(parent, leaf);
    return noErr;
}

OSErr finishNewItem(const std::string& path, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* info,
                    FSRef* newRef, FSSpec* newSpec, UInt32* newDirID) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return fromErrno(errno);
    // A failure here does not undo the creation. The new item stays, the references below are
    // still filled in, and the error is returned last.
    const OSErr e = applyInfo(path, whichInfo, info);
    const uint64_t id = idFor(path, st);
    if (newRef)
        writeRef(newRef, id);
    if (newSpec)
        fillSpec(path, parentIdOf(path), newSpec);
    if (newDirID)
        *newDirID = static_cast<UInt32>(id);
    return e;
}

// Hands out a copy, so that the reads and writes that follow do not hold the table's lock.
bool withFork(FSIORefNum refNum, Fork& out) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.forks.find(refNum);
    if (it == t.forks.end())
        return false;
    out = it->second;
    return true;
}

// Turns a mode and offset into an absolute position without moving the mark. In a 100-byte file,
// fsFromLEOF with -20 gives 80 and with -120 gives posErr. A position past the end is allowed
// here; callers that mind must check.
OSErr forkTarget(int fd, UInt16 positionMode, SInt64 offset, SInt64& pos) {
    const off_t mark = ::lseek(fd, 0, SEEK_CUR);
    if (mark < 0)
        return fromErrno(errno);
    switch (positionMode & 3) {
    // The offset is ignored in this mode, even when it is not zero.
    case fsAtMark: pos = mark; return noErr;
    case fsFromStart: pos = offset; break;
    case fsFromMark: pos = mark + offset; break;
    case fsFromLEOF: {
        struct stat st{};
        if (::fstat(fd, &st) != 0)
            return fromErrno(errno);
        pos = st.st_size + offset;
        break;
    }
    }
    return pos < 0 ? posErr : noErr;
}

} // namespace

// Finds only items already in the table; it does not register new ones. The reference is written
// on success alone.
bool carbon::refForNode(uint64_t device, uint64_t inode, FSRef* ref) {
    uint64_t id = 0;
    {
        // The inner block releases the mutex before resolve, which locks it again.
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.byNode.find(Node{device, inode});
        if (it == t.byNode.end())
            return false;
        id = it->second;
    }
    FSRef candidate;
    writeRef(&candidate, id);
    std::string path;
    if (resolve(&candidate, path) != noErr)
        return false;
    *ref = candidate;
    return true;
}

extern "C" {

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
    if (!path || !ref || !*path)
        return paramErr;
    char resolved[PATH_MAX];
    // Makes the path absolute and follows symbolic links, so the table keeps a path that does not
    // depend on the current directory, and a link yields the reference of its target.
    if (!::realpath(reinterpret_cast<const char*>(path), resolved))
        return missing(errno);
    struct stat st{};
    if (::stat(resolved, &st) != 0)
        return fromErrno(errno);
    writeRef(ref, idFor(resolved, st));
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
    return noErr;
}

OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize) {
    if (!path || maxPathSize == 0)
        return paramErr;
    std::string p;
    const OSErr e = resolve(ref, p);
    if (e != noErr)
        return e;
    // The terminating zero counts: "/tmp/a" needs 7 bytes. A buffer that is too small is left
    // untouched.
    if (p.size() + 1 > maxPathSize)
        return paramErr;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return noErr;
}

// Compares ids without looking at the disk, so references to a deleted item can still be compared.
// Two hard links to one file count as the same item because they share a node.
OSErr FSCompareFSRefs(const FSRef* a, const FSRef* b) {
    const uint64_t ia = refId(a), ib = refId(b);
    if (!ia || !ib)
        return paramErr;
    return ia == ib ? OSErr(noErr) : OSErr(errFSRefsDifferent);
}

OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name, TextEncoding,
                         FSRef* newRef) {
    // Tested first, because the lookup would otherwise do its work with nowhere to put the result.
    if (!newRef)
        return paramErr;
    std::string path;
    const OSErr e = childPath(parentRef, nameLength, name, path);
    if (e != noErr)
        return e;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return missing(errno);
    writeRef(newRef, idFor(path, st));
    return noErr;
}

OSErr FSCreateFileUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                          FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                          FSSpec* newSpec) {
    std::string path;
    const OSErr e = childPath(parentRef, nameLength, name, path);
    if (e != noErr)
        return e;
    // O_EXCL makes the existence test and the creation one step: a name already taken gives
    // EEXIST, hence dupFNErr, and the existing file is not opened or emptied.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fromErrno(errno);
    ::close(fd);
    return finishNewItem(path, whichInfo, catalogInfo, newRef, newSpec, nullptr);
}

OSErr FSCreateDirectoryUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                               FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                               FSSpec* newSpec, UInt32* newDirID) {
    std::string path;
    const OSErr e = childPath(parentRef, nameLength, name, path);
    if (e != noErr)
        return e;
    // Like the file case, mkdir refuses a name already in use, which becomes dupFNErr.
    if (::mkdir(path.c_str(), 0777) != 0)
        return fromErrno(errno);
    return finishNewItem(path, whichInfo, catalogInfo, newRef, newSpec, newDirID);
}

OSErr FSDeleteObject(const FSRef* ref) {
    std::string path;
    struct stat st{};
    uint64_t id = 0;
    const OSErr e = resolve(ref, path, &st, &id);
    if (e != noErr)
        return e;
    // rmdir removes only an empty folder; one with contents gives fBsyErr.
    const int rc = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
    if (rc != 0)
        return fromErrno(errno);
    // The table changes only after the disk did, so a failed deletion leaves the reference valid.
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Item& item = t.items[id - 1];
    item.gone = true;
    // Inode numbers are reused. Left in place, this entry would give a new file the deleted item's
    // id and bring old references back to life.
    t.byNode.erase(item.node);
    t.finderInMemory.erase(item.node);
    return noErr;
}

OSErr FSRenameUnicode(const FSRef* ref, UniCharCount nameLength, const UniChar* name, TextEncoding,
                      FSRef* newRef) {
    std::string from;
    uint64_t id = 0;
    OSErr e = resolve(ref, from, nullptr, &id);
    if (e != noErr)
        return e;
    std::string leaf;
    e = nameFromUnicode(nameLength, name, leaf);
    if (e != noErr)
        return e;
    // The item keeps its folder; only the last component changes.
    const std::string to = childOf(parentOf(from), leaf);
    if (to != from) {
        // Never replaces: an existing item of the new name is the caller's, not ours to drop.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
            // EINVAL and ENOSYS mean the file system or kernel lacks the no-replace form; then the
            // name is checked first and a plain rename follows. Other errors are final.
            if (errno != EINVAL && errno != ENOSYS)
                return fromErrno(errno);
            struct stat existing{};
            // lstat rather than stat, so that a dangling symbolic link also counts as an existing
            // name.
            if (::lstat(to.c_str(), &existing) == 0)
                return dupFNErr;
            if (::rename(from.c_str(), to.c_str()) != 0)
                return fromErrno(errno);
        }
        Table& t = table();
        std::lock_guard lock(t.mutex);
        // Renaming a folder moves the paths of everything known beneath it. From /a/b to /a/c,
        // /a/b/x becomes /a/c + /x; the slash in the prefix keeps /a/bc out.
        const std::string prefix = from + "/";
        for (Item& item : t.items) {
            if (item.path == from)
                item.path = to;
            else if (item.path.compare(0, prefix.size(), prefix) == 0)
                item.path = to + item.path.substr(from.size());
        }
    }
    // A rename keeps the node and so the id: the new reference equals the old one, which remains
    // usable.
    if (newRef)
        writeRef(newRef, id);
    return noErr;
}

// Each output pointer may be null and is then skipped, and only the fields asked for in whichInfo
// are written; the others keep what the caller had in them.
OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* info, HFSUniStr255* outName,
                       FSSpec* fsSpec, FSRef* parentRef) {
    std::string path;
    struct stat st{};
    uint64_t id = 0;
    const OSErr e = resolve(ref, path, &st, &id);
    if (e != noErr)
        return e;
    // Looking up the parent costs a stat and may add a table entry, so it is done only when one of
    // the outputs needs it.
    const uint64_t parentId = (fsSpec || parentRef || (info && (whichInfo & kFSCatInfoParentDirID)))
                                  ? parentIdOf(path) : 0;
    if (info) {
        if (whichInfo & kFSCatInfoNodeFlags)
            info->nodeFlags = S_ISDIR(st.st_mode) ? kFSNodeIsDirectoryMask : 0;
        if (whichInfo & kFSCatInfoVolume)
            info->volume = -1;
        if (whichInfo & kFSCatInfoParentDirID)
            info->parentDirID = static_cast<UInt32>(parentId);
        if (whichInfo & kFSCatInfoNodeID)
            info->nodeID = static_cast<UInt32>(id);
        if (whichInfo & kFSCatInfoCreateDate)
            readCreateDate(path, st, &info->createDate);
        if (whichInfo & kFSCatInfoContentMod)
            toUtc(st.st_mtim, &info->contentModDate);
        if (whichInfo & kFSCatInfoFinderInfo)
            readFinderInfo(path, st, info->finderInfo);
        if (whichInfo & kFSCatInfoDataSizes) {
            // Folders report no logical size. The physical size counts blocks of 512 bytes
            // whatever the file system's own block size: 8 blocks are 4096 bytes.
            info->dataLogicalSize = S_ISDIR(st.st_mode) ? 0 : static_cast<UInt64>(st.st_size);
            info->dataPhysicalSize = static_cast<UInt64>(st.st_blocks) * 512u;
        }
        if (whichInfo & kFSCatInfoValence)
            info->valence = 0;
    }
    // The root has no last component, so its name is given as a slash.
    if (outName)
        nameToUnicode(path == "/" ? std::string("/") : lastComponent(path), outName);
    if (fsSpec)
        fillSpec(path, parentId, fsSpec);
    if (parentRef)
        writeRef(parentRef, parentId);
    return noErr;
}

OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* info) {
    if (!info)
        return paramErr;
    std::string path;
    const OSErr e = resolve(ref, path);
    if (e != noErr)
        return e;
    return applyInfo(path, whichInfo, info);
}

OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef) {
    if (!source || !newRef)
        return paramErr;
    FSRef parent;
    // The parent id passes through UInt32 first. An id of 0x80000001 is negative in the signed
    // field, and widening it directly would fill the upper 32 bits with ones.
    writeRef(&parent, static_cast<uint64_t>(static_cast<UInt32>(source->parID)));
    std::string folder;
    const OSErr e = resolve(&parent, folder);
    if (e != noErr)
        return e == fnfErr ? OSErr(dirNFErr) : e;
    // The first byte is the length, so the name is taken by count and may contain a zero byte,
    // which is refused below together with slashes and dot names.
    const size_t n = source->name[0];
    const std::string name(reinterpret_cast<const char*>(source->name + 1), n);
    if (n == 0 || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return bdNamErr;
    const std::string path = childOf(folder, name);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return fromErrno(errno);
    writeRef(newRef, idFor(path, st));
    return noErr;
}

// Unlike FSpMakeFSRef, does not look the item up: the folder must exist but the item need not, so
// a caller can get the path of a file it is about to create.
OSErr CarbonStandInFSSpecMakePath(const FSSpec* spec, UInt8* path, UInt32 maxPathSize) {
    if (!spec || !path || maxPathSize == 0)
        return paramErr;
    FSRef parent;
    writeRef(&parent, static_cast<uint64_t>(static_cast<UInt32>(spec->parID)));
    std::string folder;
    const OSErr e = resolve(&parent, folder);
    if (e != noErr)
        return e == fnfErr ? OSErr(dirNFErr) : e;
    const size_t n = spec->name[0];
    const std::string name(reinterpret_cast<const char*>(spec->name + 1), n);
    if (n == 0 || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return bdNamErr;
    const std::string full = childOf(folder, name);
    if (full.size() + 1 > maxPathSize)
        return paramErr;
    std::memcpy(path, full.c_str(), full.size() + 1);
    return noErr;
}

OSErr FSGetDataForkName(HFSUniStr255* dataForkName) {
    if (!dataForkName)
        return paramErr;
    // The data fork's name is the empty string, which is also the only fork name FSOpenFork
    // accepts.
    dataForkName->length = 0;
    return noErr;
}

OSErr FSOpenFork(const FSRef* ref, UniCharCount forkNameLength, const UniChar*, SInt8 permissions,
                 FSIORefNum* forkRefNum) {
    if (!forkRefNum)
        return paramErr;
    if (forkNameLength != 0)
        return errFSBadForkRef;
    std::string path;
    struct stat st{};
    OSErr e = resolve(ref, path, &st);
    if (e != noErr)
        return e;
    if (S_ISDIR(st.st_mode))
        return notAFileErr;
    int flags = O_CLOEXEC;
    bool canRead = true, canWrite = true;
    // Only the low two bits choose the access; values other than read or write alone ask for both.
    switch (permissions & 3) {
    case fsRdPerm: flags |= O_RDONLY; canWrite = false; break;
    case fsWrPerm: flags |= O_WRONLY; canRead = false; break;
    default: flags |= O_RDWR; break;
    }
    int fd = ::open(path.c_str(), flags);
    // fsCurPerm means whatever access is allowed, so when both ways are refused it settles for
    // reading, and FSWriteFork then answers wrPermErr. An explicit read-write request fails
    // instead.
    if (fd < 0 && (permissions & 3) == fsCurPerm && (errno == EACCES || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        canWrite = false;
    }
    if (fd < 0)
        return fromErrno(errno);
    struct stat opened{};
    // The file could be replaced between resolve and open; comparing nodes on the open descriptor
    // ensures the fork belongs to the item the reference names.
    if (::fstat(fd, &opened) != 0 || nodeOf(opened) != nodeOf(st)) {
        ::close(fd);
        return fnfErr;
    }
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (t.forks.size() >= kMaxForks) {
        ::close(fd);
        return tmfoErr;
    }
    // Skips numbers still in use and wraps after 32767: adding one there goes negative, and the
    // next pass restarts at 1. Zero and negative numbers are not handed out.
    while (t.forks.count(t.nextFork) || t.nextFork <= 0)
        t.nextFork = t.nextFork <= 0 ? 1 : static_cast<FSIORefNum>(t.nextFork + 1);
    const FSIORefNum refNum = t.nextFork;
    t.nextFork = static_cast<FSIORefNum>(refNum == INT16_MAX ? 1 : refNum + 1);
    t.forks[refNum] = Fork{fd, canRead, canWrite};
    *forkRefNum = refNum;
    return noErr;
}

// Reads until the request is met, the file ends or an error occurs. In a 100-byte file, asking for
// 20 bytes at 90 delivers 10, sets actualCount to 10, leaves the mark at 100 and returns eofErr,
// so callers must look at the count even on an error.
OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                 void* buffer, ByteCount* actualCount) {
    // Cleared before any check, so the count is valid on every early return.
    if (actualCount)
        *actualCount = 0;
    Fork fork;
    if (!withFork(forkRefNum, fork))
        return rfNumErr;
    if (!fork.canRead)
        return afpAccessDenied;
    if (!buffer && requestCount)
        return paramErr;
    SInt64 pos = 0;
    OSErr e = forkTarget(fork.fd, positionMode, positionOffset, pos);
    if (e != noErr)
        return e;
    ByteCount done = 0;
    while (done < requestCount) {
        // pread leaves the mark alone; it is moved once, after the loop, to just past the bytes
        // delivered.
        const ssize_t got = ::pread(fork.fd, static_cast<char*>(buffer) + done, requestCount - done,
                                    static_cast<off_t>(pos + static_cast<SInt64>(done)));
        if (got < 0) {
            // A signal that arrives before any data is not a failure; the same piece is asked for
            // again.
            if (errno == EINTR)
                continue;
            e = fromErrno(errno);
            break;
        }
        if (got == 0) {
            e = eofErr;
            break;
        }
        done += static_cast<ByteCount>(got);
    }
    ::lseek(fork.fd, static_cast<off_t>(pos + static_cast<SInt64>(done)), SEEK_SET);
    if (actualCount)
        *actualCount = done;
    return e;
}

// Mirrors FSReadFork. A position past the end is accepted, and the gap then reads as zeros. After
// an error the count and the mark cover the bytes written before it.
OSErr FSWriteFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                  const void* buffer, ByteCount* actualCount) {
    if (actualCount)
        *actualCount = 0;
    Fork fork;
    if (!withFork(forkRefNum, fork))
        return rfNumErr;
    if (!fork.canWrite)
        return wrPermErr;
    if (!buffer && requestCount)
        return paramErr;
    SInt64 pos = 0;
    OSErr e = forkTarget(fork.fd, positionMode, positionOffset, pos);
    if (e != noErr)
        return e;
    ByteCount done = 0;
    while (done < requestCount) {
        const ssize_t put = ::pwrite(fork.fd, static_cast<const char*>(buffer) + done, requestCount - done,
                                     static_cast<off_t>(pos + static_cast<SInt64>(done)));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            e = fromErrno(errno);
            break;
        }
        done += static_cast<ByteCount>(put);
    }
    ::lseek(fork.fd, static_cast<off_t>(pos + static_cast<SInt64>(done)), SEEK_SET);
    if (actualCount)
        *actualCount = done;
    return e;
}

OSErr FSSetForkPosition(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset) {
    Fork fork;
    if (!withFork(forkRefNum, fork))
        return rfNumErr;
    SInt64 pos = 0;
    const OSErr e = forkTarget(fork.fd, positionMode, positionOffset, pos);
    if (e != noErr)
        return e;
    struct stat st{};
    if (::fstat(fork.fd, &st) != 0)
        return fromErrno(errno);
    // The mark may stand exactly at the end but not beyond: in a 100-byte file 100 is accepted and
    // 101 gives eofErr, with the mark left where it was.
    if (pos > st.st_size)
        return eofErr;
    ::lseek(fork.fd, static_cast<off_t>(pos), SEEK_SET);
    return noErr;
}

OSErr FSGetForkPosition(FSIORefNum forkRefNum, SInt64* position) {
    Fork fork;
    if (!position)
        return paramErr;
    if (!withFork(forkRefNum, fork))
        return rfNumErr;
    // The mark is the descriptor's own file offset; nothing in the table mirrors it.
    const off_t mark = ::lseek(fork.fd, 0, SEEK_CUR);
    if (mark < 0)
        return fromErrno(errno);
    *position = mark;
    return noErr;
}

OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64* forkSize) {
    Fork fork;
    if (!forkSize)
        return paramErr;
    if (!withFork(forkRefNum, fork))
        return rfNumErr;
    struct stat st{};
    if (::fstat(fork.fd, &st) != 0)
        return fromErrno(errno);
    *forkSize = st.st_size;
    return noErr;
}

// The mode and offset give the new length, so fsFromLEOF with -10 shortens the file by 10 bytes.
// Growing it adds zeros.
OSErr FSSetForkSize(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset) {
    Fork fork;
    if (!withFork(forkRefNum, fork))
        return rfNumErr;
    if (!fork.canWrite)
        return wrPermErr;
    SInt64 size = 0;
    const OSErr e = forkTarget(fork.fd, positionMode, positionOffset, size);
    if (e != noErr)
        return e;
    if (::ftruncate(fork.fd, static_cast<off_t>(size)) != 0)
        return fromErrno(errno);
    // Truncation does not move the mark. With the mark at 80 and a new size of 50 it is pulled
    // back to 50, so it does not stand past the end.
    if (::lseek(fork.fd, 0, SEEK_CUR) > size)
        ::lseek(fork.fd, static_cast<off_t>(size), SEEK_SET);
    return noErr;
}

OSErr FSFlushFork(FSIORefNum forkRefNum) {
    Fork fork;
    if (!withFork(forkRefNum, fork))
        return rfNumErr;
    // EINVAL means the descriptor does not support syncing, so there is nothing to flush and it
    // counts as success.
    return ::fsync(fork.fd) == 0 || errno == EINVAL ? OSErr(noErr) : fromErrno(errno);
}

OSErr FSCloseFork(FSIORefNum forkRefNum) {
    int fd = -1;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.forks.find(forkRefNum);
        if (it == t.forks.end())
            return rfNumErr;
        fd = it->second.fd;
        // The number is freed before the descriptor is closed and stays free even if close fails;
        // a second FSCloseFork gets rfNumErr unless the number has been handed out again.
        t.forks.erase(it);
    }
    return ::close(fd) == 0 ? noErr : ioErr;
}

long CarbonStandInFinderInfoWriteCount(void) {
    return finderInfoWrites.load();
}

long CarbonStandInOpenForkCount(void) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return static_cast<long>(t.forks.size());
}

// Takes effect from the next read or write and moves no records. While off, records held in
// attributes are not seen, and new ones go to memory.
void CarbonStandInUseExtendedAttributes(Boolean use) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.useXattr = use != 0;
}

// ---- CFURL and FSRef ----

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef* fsRef) {
    std::string path;
    // Needed for the directory flag: a folder's URL has to be marked as such. An item that no
    // longer resolves gives null.
    struct stat st{};
    if (resolve(fsRef, path, &st) != noErr)
        return nullptr;
    return CFURLCreateFromFileSystemRepresentation(allocator, reinterpret_cast<const UInt8*>(path.c_str()),
                                                   CFIndex(path.size()), S_ISDIR(st.st_mode));
}

// Works only for an item that exists, since FSPathMakeRef looks it up on disk. The path is asked
// for as absolute, so a relative URL is resolved against its base.
Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef) {
    UInt8 path[PATH_MAX];
    if (!url || !fsRef || !CFURLGetFileSystemRepresentation(url, true, path, sizeof path))
        return false;
    return FSPathMakeRef(path, fsRef, nullptr) == noErr;
}

} // extern "C"
