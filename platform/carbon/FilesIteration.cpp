// Flat folder iteration: the folder's names are listed once at the open (sorted, as a catalogue lists
// them) and each bulk call makes refs and catalogue info for the next ones through the item calls,
// so an iterated item is the same item FSMakeFSRefUnicode would find.

#include "platform/carbon/Files.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Walks one folder in batches for callers of the bulk catalogue call. The open checks that the
// container is a folder, turns its ref into a path and stores that path here with the entry names.
// Each bulk call moves next along the names, resolves one path per name and fills the caller's
// arrays, and the close frees the object. The record of batch sizes is separate from the
// iterators: one list for the whole process, under its own mutex.
struct OpaqueFSIterator {
    std::string folder;
    std::vector<std::string> names;
    size_t next = 0;
};

namespace {

std::mutex gBulkMutex;
std::vector<ItemCount> gBulkCounts; // guarded by gBulkMutex

void noteBulkCount(ItemCount n) {
    std::lock_guard lock(gBulkMutex);
    // The cap keeps the record from growing without bound when nobody takes the counts; further
    // ones are dropped until a take clears it.
    if (gBulkCounts.size() < 100000)
        gBulkCounts.push_back(n);
}

} // namespace

extern "C" {

OSErr FSOpenIterator(const FSRef* container, UInt32 iteratorFlags, FSIterator* iterator) {
    if (!iterator)
        return paramErr;
    *iterator = nullptr;
    if (iteratorFlags != kFSIterateFlat)
        return errFSBadIteratorFlags;
    FSCatalogInfo info{};
    OSErr e = FSGetCatalogInfo(container, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
    if (e != noErr)
        return e;
    if (!(info.nodeFlags & kFSNodeIsDirectoryMask))
        return errFSNotAFolder;
    std::vector<UInt8> path(4096);
    e = FSRefMakePath(container, path.data(), UInt32(path.size()));
    if (e != noErr)
        return e;
    auto* it = new OpaqueFSIterator;
    it->folder = reinterpret_cast<const char*>(path.data());
    DIR* dir = ::opendir(it->folder.c_str());
    if (!dir) {
        delete it;
        return fnfErr;
    }
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name != "." && name != "..")
            it->names.push_back(name);
    }
    ::closedir(dir);
    std::sort(it->names.begin(), it->names.end());
    *iterator = it;
    return noErr;
}

OSErr FSCloseIterator(FSIterator iterator) {
    if (!iterator)
        return paramErr;
    delete iterator;
    return noErr;
}

OSErr FSGetCatalogInfoBulk(FSIterator it, ItemCount maximumObjects, ItemCount* actualObjects,
                           Boolean* containerChanged, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfos,
                           FSRef* refs, FSSpec* specs, HFSUniStr255* names) {
    if (actualObjects)
        *actualObjects = 0;
    if (containerChanged)
        *containerChanged = false;
    if (!it || !actualObjects)
        return paramErr;
    if (maximumObjects == 0)
        return errFSBadItemCount;
    ItemCount n = 0;
    const std::string base = it->folder == "/" ? "/" : it->folder + "/";
    while (n < maximumObjects && it->next < it->names.size()) {
        // next moves on before the lookup, so an entry that fails is used up and not tried again
        // by a later call.
        const std::string path = base + it->names[it->next++];
        FSRef ref;
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr)
            continue; // gone since the open
        FSCatalogInfo info{};
        if (FSGetCatalogInfo(&ref, whichInfo, catalogInfos ? &info : nullptr, names ? &names[n] : nullptr,
                             specs ? &specs[n] : nullptr, nullptr) != noErr)
            continue;
        if (catalogInfos)
            catalogInfos[n] = info;
        if (refs)
            refs[n] = ref;
        ++n;
    }
    *actualObjects = n;
    noteBulkCount(n);
    // The end is reported together with the last batch: five names taken three at a time give 3
    // with noErr, then 2 with errFSNoMoreItems. Callers must use the counted items before acting
    // on the status.
    return it->next >= it->names.size() ? OSErr(errFSNoMoreItems) : OSErr(noErr);
}

long CarbonStandInTakeBulkCounts(ItemCount* counts, long capacity) {
    std::lock_guard lock(gBulkMutex);
    // n may exceed capacity; the record is cleared even so, and the counts that did not fit are
    // lost.
    const long n = long(gBulkCounts.size());
    for (long i = 0; i < n && i < capacity && counts; ++i)
        counts[i] = gBulkCounts[size_t(i)];
    gBulkCounts.clear();
    return n;
}

} // extern "C"
