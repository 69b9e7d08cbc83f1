/*
 * Locates the user's preferences and desktop folders, turns file references into aliases and back,
 * and looks up the user's name. Folder lookups build a path from the environment, the password
 * database or user-dirs.dirs, and FSPathMakeRef then makes the reference. An alias is one
 * self-contained handle that holds the path together with device and inode, so resolving can try
 * the node first and fall back to the path.
 */
#include "platform/carbon/Files.h"
#include "platform/carbon/FilesInternal.h"
#include "platform/carbon/MacMemory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kAliasMagic = 0x6f416c73;
constexpr uint32_t kAliasMaxPath = 4096;

// The stored alias: magic, path length, device, inode (all native), then the path's bytes.
struct AliasHeader {
    uint32_t magic;
    // Counts the path's bytes without a terminator. The header takes 24 bytes, so an alias to
    // /tmp/a is a handle of 24 + 6 = 30 bytes.
    uint32_t pathLength;
    uint64_t device;
    uint64_t inode;
};

std::string homeFolder() {
    // An empty or relative HOME is passed over in favour of the password entry; the root folder is
    // the last resort.
    if (const char* h = std::getenv("HOME"); h && h[0] == '/')
        return h;
    std::vector<char> buf(16384);
    struct passwd pw{};
    struct passwd* found = nullptr;
    // The entry's strings lie in buf, so the folder is copied into the returned string before buf
    // is destroyed.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string configFolder() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/')
        return x;
    return homeFolder() + "/.config";
}

// XDG_DESKTOP_DIR from user-dirs.dirs: "$HOME/..." or an absolute path; anything else is ignored.
std::string desktopFolder() {
    const std::string home = homeFolder();
    std::ifstream in(configFolder() + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        // The key must start the line, so indented or commented-out entries don't match.
        if (line.compare(0, key.size(), key) != 0)
            continue;
        const size_t end = line.find('"', key.size());
        if (end == std::string::npos)
            break;
        std::string value = line.substr(key.size(), end - key.size());
        // With home /home/u, the value $HOME/Desk loses its first five characters and becomes
        // /home/u/Desk.
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
        // The first complete entry decides: if its value isn't absolute, the search stops and the
        // default under home is used.
        break;
    }
    return home + "/Desktop";
}

// Creates each missing level (owner-only, as configuration folders are).
bool makeFolders(const std::string& path) {
    std::string sofar;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over the slash just handled: /a/b yields /a, then /a/b, and
        // npos ends the loop.
        const size_t next = path.find('/', pos + 1);
        sofar = path.substr(0, next);
        pos = next;
        if (sofar.empty())
            continue;
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also reported for a plain file, so the full path is checked to be a folder at the
    // end.
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

extern "C" {

OSErr FSFindFolder(FSVolumeRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef) {
    if (!foundRef)
        return paramErr;
    std::string path;
    if (folderType == kPreferencesFolderType) {
        path = configFolder();
        struct stat st{};
        // Only the preferences folder is created on request; for the desktop createFolder has no
        // effect.
        if (::stat(path.c_str(), &st) != 0 && createFolder && !makeFolders(path))
            return carbon::statusFromErrno(errno);
    } else if (folderType == kDesktopFolderType) {
        path = desktopFolder();
    } else {
        return fnfErr;
    }
    Boolean isDir = 0;
    const OSStatus e = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), foundRef, &isDir);
    if (e != noErr)
        return static_cast<OSErr>(e);
    return isDir ? OSErr(noErr) : OSErr(dirNFErr);
}

OSErr FSNewAlias(const FSRef*, const FSRef* target, AliasHandle* inAlias) {
    if (!target || !inAlias)
        return paramErr;
    *inAlias = nullptr;
    // The extra byte leaves room for the terminator after a path of the greatest length.
    std::vector<UInt8> path(kAliasMaxPath + 1);
    OSStatus e = FSRefMakePath(target, path.data(), static_cast<UInt32>(path.size()));
    if (e != noErr)
        return static_cast<OSErr>(e);
    struct stat st{};
    if (::stat(reinterpret_cast<const char*>(path.data()), &st) != 0)
        return fnfErr;
    const size_t len = std::strlen(reinterpret_cast<const char*>(path.data()));
    AliasHeader h{kAliasMagic, static_cast<uint32_t>(len), static_cast<uint64_t>(st.st_dev),
                  static_cast<uint64_t>(st.st_ino)};
    Handle hd = NewHandle(static_cast<Size>(sizeof h + len));
    if (!hd)
        return memFullErr;
    std::memcpy(*hd, &h, sizeof h);
    std::memcpy(*hd + sizeof h, path.data(), len);
    *inAlias = reinterpret_cast<AliasHandle>(hd);
    return noErr;
}

OSErr FSResolveAlias(const FSRef*, AliasHandle alias, FSRef* target, Boolean* wasChanged) {
    if (!alias || !target)
        return paramErr;
    Handle hd = reinterpret_cast<Handle>(alias);
    const Size size = GetHandleSize(hd);
    // The size is checked before the header is copied, so a short handle isn't read past its end.
    if (MemError() != noErr || size < static_cast<Size>(sizeof(AliasHeader)))
        return paramErr;
    AliasHeader h;
    std::memcpy(&h, *hd, sizeof h);
    // The stored length must account for the whole handle exactly; a 30-byte handle is accepted
    // only with pathLength 6.
    if (h.magic != kAliasMagic || h.pathLength == 0 || h.pathLength > kAliasMaxPath ||
        static_cast<Size>(sizeof h + h.pathLength) != size)
        return paramErr;
    const std::string path(*hd + sizeof h, h.pathLength);
    if (path.find('\0') != std::string::npos || path[0] != '/')
        return paramErr;
    if (wasChanged)
        *wasChanged = 0;
    // First the item as the stand-in knows it (it follows renames), then the stored path.
    if (carbon::refForNode(h.device, h.inode, target)) {
        std::vector<UInt8> now(kAliasMaxPath + 1);
        if (FSRefMakePath(target, now.data(), static_cast<UInt32>(now.size())) == noErr) {
            // When the node is found, a change means that its current path differs from the stored
            // one.
            if (wasChanged)
                *wasChanged = path != reinterpret_cast<const char*>(now.data());
            return noErr;
        }
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return fnfErr;
    const OSStatus e = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), target, nullptr);
    if (e != noErr)
        return static_cast<OSErr>(e);
    // Here the path matched by name, so a change means that another item now sits there: its
    // device or inode differs.
    if (wasChanged)
        *wasChanged = static_cast<uint64_t>(st.st_dev) != h.device || static_cast<uint64_t>(st.st_ino) != h.inode;
    return noErr;
}

CFStringRef CSCopyUserName(Boolean useShortName) {
    std::vector<char> buf(16384);
    struct passwd pw{};
    struct passwd* found = nullptr;
    std::string name;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) {
        if (!useShortName && found->pw_gecos) {
            name = found->pw_gecos;
            // The full name ends at the first comma of the field: "Full Name,Room 4" gives "Full
            // Name". An empty result falls back to the login name.
            name = name.substr(0, name.find(','));
        }
        if (name.empty() && found->pw_name)
            name = found->pw_name;
    }
    if (name.empty()) {
        const char* env = std::getenv("USER");
        if (!env || !*env)
            env = std::getenv("LOGNAME");
        name = env && *env ? env : "user";
    }
    // The caller owns the returned string and must release it.
    return CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8);
}

} // extern "C"
