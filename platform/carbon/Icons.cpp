// The registry of icon files by creator and icon type.

#include "platform/carbon/Icons.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

// An IconRef is the address of this heap object, owned by the registry.
struct OpaqueIconRef {
    std::string path;
};

namespace {

std::map<std::pair<OSType, OSType>, OpaqueIconRef*>& iconRegistry() {
    static std::map<std::pair<OSType, OSType>, OpaqueIconRef*> r;
    return r;
}

// An icon family's header: 'icns' and the family's length, which must fit in the file.
bool isIconFamilyFile(const std::string& path) {
    // The size from stat later bounds the header's length, and anything but a regular file is
    // turned away before it is opened.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char head[8] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // Big-endian: bytes 00 00 01 02 give 258. The casts keep the shift by 24 out of signed int.
    const uint32_t length = (uint32_t(head[4]) << 24) | (uint32_t(head[5]) << 16) | (uint32_t(head[6]) << 8) | head[7];
    // A file shorter than 8 bytes fails on n. The length counts the header itself, so less than 8
    // is refused; bytes after the family are allowed.
    return n == sizeof head && head[0] == 'i' && head[1] == 'c' && head[2] == 'n' && head[3] == 's' &&
           length >= sizeof head && uint64_t(length) <= uint64_t(st.st_size);
}

} // namespace

extern "C" {

OSErr RegisterIconRefFromFSRef(OSType creator, OSType iconType, const FSRef* iconFile, IconRef* outIconRef) {
    // Cleared first, so every error return leaves the caller with NULL.
    if (outIconRef)
        *outIconRef = nullptr;
    if (!iconFile)
        return paramErr;
    UInt8 path[4096];
    if (FSRefMakePath(iconFile, path, sizeof path) != noErr)
        return fnfErr;
    const std::string file(reinterpret_cast<const char*>(path));
    // Checked before the registry is touched: a refused file adds no entry and keeps an earlier
    // registration.
    if (!isIconFamilyFile(file))
        return invalidIconRefErr;
    // A new pair is inserted as a null pointer and filled below; a known pair keeps its object and
    // only the path changes, so IconRefs already handed out stay valid.
    OpaqueIconRef*& entry = iconRegistry()[{creator, iconType}];
    if (!entry)
        entry = new OpaqueIconRef;
    entry->path = file;
    if (outIconRef)
        *outIconRef = entry;
    return noErr;
}

OSErr UnregisterIconRef(OSType creator, OSType iconType) {
    auto& r = iconRegistry();
    auto it = r.find({creator, iconType});
    if (it == r.end())
        return noSuchIconErr;
    // Ends every IconRef given out for this pair; registering it again allocates a new object.
    delete it->second;
    r.erase(it);
    return noErr;
}

ItemCount CarbonStandInRegisteredIconCount(void) {
    return iconRegistry().size();
}

CFStringRef CarbonStandInCopyRegisteredIconPath(OSType creator, OSType iconType) {
    auto& r = iconRegistry();
    auto it = r.find({creator, iconType});
    if (it == r.end())
        return nullptr;
    return CFStringCreateWithCString(nullptr, it->second->path.c_str(), kCFStringEncodingUTF8);
}

} // extern "C"
