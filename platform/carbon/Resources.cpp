/*
 * Serves resources out of files as raw bytes or as one shared handle per type and id. GetResource
 * answers from a table of loaded handles and goes to readResource only on a miss, while
 * readResourceBytes skips the table. The table sits behind one mutex, which is not held while a
 * file is read or a handle is allocated or disposed. Each thread keeps its own last error, apart
 * from that table. A handle leaves the table before it is disposed or detached.
 */
#include "platform/carbon/Resources.h"

#include "platform/carbon/MemoryInternal.h"
#include "platform/carbon/ResourcesInternal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Larger files are not taken for resources (they are the program's own small files).
constexpr CFIndex kMaxResourceBytes = 64 << 20;

struct ResourceMap {
    std::mutex mutex;
    std::map<std::pair<ResType, ResID>, Handle> loaded;        // guarded by mutex
    std::vector<std::pair<ResFileRefNum, CFBundleRef>> opened; // newest last, guarded by mutex
    ResFileRefNum nextRefNum = 1;                              // guarded by mutex
    // Mirrors loaded.size(). It changes only under the mutex but is atomic, so
    // forgetResourceHandle can read it without locking.
    std::atomic<size_t> count{0};
};

// Allocated once and never deleted, so calls made while the process exits still find it.
ResourceMap& resources() {
    static ResourceMap* const m = new ResourceMap;
    return *m;
}

thread_local OSErr resLastError = noErr;

// Trailing spaces go first, then the remaining characters are escaped: type 'a b ' with id 7 gives
// "a%20b-7".
std::string fileNameFor(ResType type, ResID id) {
    char chars[4] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
    int n = 4;
    while (n > 0 && chars[n - 1] == ' ')
        --n;
    std::string name;
    for (int i = 0; i < n; ++i) {
        // Unsigned, so that a byte of 0x80 or more prints as two hex digits and not as a
        // sign-extended int; esc holds just '%', two digits and the terminator.
        const unsigned char c = static_cast<unsigned char>(chars[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            name += char(c);
        } else {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", c);
            name += esc;
        }
    }
    return name + "-" + std::to_string(id);
}

// The bytes of the first file that holds the resource; false when none does.
bool readResource(ResType type, ResID id, std::vector<uint8_t>& bytes, OSErr& err) {
    // The search order is copied under the lock, so the file access below runs without it.
    std::vector<CFBundleRef> bundles;
    {
        ResourceMap& m = resources();
        std::lock_guard l(m.mutex);
        for (auto it = m.opened.rbegin(); it != m.opened.rend(); ++it)
            bundles.push_back(it->second);
    }
    if (CFBundleRef main = CFBundleGetMainBundle())
        bundles.push_back(main);
    const std::string base = fileNameFor(type, id);
    CFStringRef name = CFStringCreateWithCString(nullptr, base.c_str(), kCFStringEncodingUTF8);
    bool found = false;
    // Stays resNotFound when a file is located but cannot be read; the search then moves on to the
    // next bundle.
    err = resNotFound;
    for (CFBundleRef b : bundles) {
        CFURLRef url = CFBundleCopyResourceURL(b, name, CFSTR("rsrc"), nullptr);
        if (!url)
            continue;
        CFDataRef data = nullptr;
        SInt32 code = 0;
        if (CFURLCreateDataAndPropertiesFromResource(nullptr, url, &data, nullptr, nullptr, &code) && data) {
            const CFIndex len = CFDataGetLength(data);
            // An oversized file ends the search with memFullErr, so a copy in a later bundle is
            // not used instead. An empty file counts as found, with no bytes.
            if (len > kMaxResourceBytes) {
                err = memFullErr;
            } else {
                const UInt8* p = CFDataGetBytePtr(data);
                bytes.assign(p, p + len);
                found = true;
                err = noErr;
            }
        }
        if (data)
            CFRelease(data);
        CFRelease(url);
        if (found || err == memFullErr)
            break;
    }
    CFRelease(name);
    return found;
}

// Takes a loaded resource's handle out of the map; false when the map does not know it.
bool forgetResource(Handle theResource) {
    ResourceMap& m = resources();
    std::lock_guard l(m.mutex);
    // The map is keyed by type and id, so finding an entry by its handle takes a walk over all of
    // them.
    for (auto it = m.loaded.begin(); it != m.loaded.end(); ++it) {
        if (it->second == theResource) {
            m.loaded.erase(it);
            m.count.fetch_sub(1);
            return true;
        }
    }
    return false;
}

} // namespace

namespace carbon {

// Only drops the table entry: the handle is not freed and ResError() is unchanged. The count check
// spares the lock while no resource is loaded.
void forgetResourceHandle(Handle h) {
    if (resources().count.load() != 0)
        forgetResource(h);
}

bool readResourceBytes(ResType type, ResID id, std::vector<uint8_t>& bytes, OSErr& err) {
    const bool found = readResource(type, id, bytes, err);
    resLastError = found ? OSErr(noErr) : err;
    return found;
}

void setResError(OSErr err) {
    resLastError = err;
}

} // namespace carbon

extern "C" {

Handle GetResource(ResType theType, ResID theID) {
    ResourceMap& m = resources();
    {
        std::lock_guard l(m.mutex);
        // A loaded resource wins over the search, so opening another bundle later does not change
        // what this type and id return.
        auto it = m.loaded.find({theType, theID});
        if (it != m.loaded.end()) {
            resLastError = noErr;
            return it->second;
        }
    }
    std::vector<uint8_t> bytes;
    OSErr err = noErr;
    if (!readResource(theType, theID, bytes, err)) {
        resLastError = err;
        return nullptr;
    }
    Handle h = NewHandle(Size(bytes.size()));
    if (!h) {
        resLastError = memFullErr;
        return nullptr;
    }
    if (!bytes.empty())
        std::memcpy(*h, bytes.data(), bytes.size());
    // HSetState sets the whole state, so the bits already there are read and kept.
    HSetState(h, SInt8(HGetState(h) | kHandleIsResourceMask));
    Handle other = nullptr;
    {
        std::lock_guard l(m.mutex);
        // Another thread may have loaded it meanwhile: one handle per resource.
        auto [it, inserted] = m.loaded.emplace(std::make_pair(theType, theID), h);
        if (inserted)
            m.count.fetch_add(1);
        else
            other = it->second;
    }
    if (other) {
        DisposeHandle(h); // not in the map, so the map's lock is free for it
        h = other;
    }
    resLastError = noErr;
    return h;
}

PicHandle GetPicture(SInt16 pictureID) {
    return reinterpret_cast<PicHandle>(GetResource(kPictureResourceType, pictureID));
}

void ReleaseResource(Handle theResource) {
    if (!forgetResource(theResource)) {
        resLastError = resNotFound;
        return;
    }
    DisposeHandle(theResource);
    resLastError = noErr;
}

// The handle's contents stay as they are. The next GetResource for the same type and id reads the
// file again into a new handle.
void DetachResource(Handle theResource) {
    if (!forgetResource(theResource)) {
        resLastError = resNotFound;
        return;
    }
    HSetState(theResource, SInt8(HGetState(theResource) & ~kHandleIsResourceMask));
    resLastError = noErr;
}

OSErr ResError(void) {
    return resLastError;
}

ResFileRefNum CFBundleOpenBundleResourceMap(CFBundleRef bundle) {
    if (!bundle)
        return -1;
    ResourceMap& m = resources();
    std::lock_guard l(m.mutex);
    const ResFileRefNum ref = m.nextRefNum++;
    m.opened.emplace_back(ref, bundle);
    return ref;
}

// Both the number and the bundle must match, otherwise nothing is removed. Handles already loaded
// from the bundle stay loaded.
void CFBundleCloseBundleResourceMap(CFBundleRef bundle, ResFileRefNum refNum) {
    ResourceMap& m = resources();
    std::lock_guard l(m.mutex);
    m.opened.erase(std::remove_if(m.opened.begin(), m.opened.end(),
                                  [&](const auto& e) { return e.first == refNum && e.second == bundle; }),
                   m.opened.end());
}

} // extern "C"
