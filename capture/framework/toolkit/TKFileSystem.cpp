/*
 * Wraps the platform's fork and catalog calls for callers that hold a TKPath. A path is first
 * resolved to an FSRef, which works only for an existing item, so creation goes through the
 * parent's FSRef plus a Unicode name. Results travel in reference parameters beside the error
 * code, and TKFSOpen and TKFSGetSubFolder set theirs only on success.
 */
#include "capture/framework/toolkit/TKFileSystem.h"

#include <cstring>

namespace {

// The fork's name is asked of the system; the caller owns the opened fork and must close it.
OSErr openDataFork(const FSRef& ref, SInt8 permission, FSIORefNum& refNum) {
    HFSUniStr255 fork;
    const OSErr e = FSGetDataForkName(&fork);
    if (e != noErr) {
        return e;
    }
    return FSOpenFork(&ref, fork.length, fork.unicode, permission, &refNum);
}

bool isFolder(const FSRef& ref) {
    FSCatalogInfo info{};
    // A failed catalog lookup counts as "not a folder", so callers need no separate error path.
    return FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) == noErr &&
           (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
}

}  // namespace

bool TKFSIsFolder(const TKPath& path) {
    FSRef ref;
    return path.GetFSRef(ref) && isFolder(ref);
}

OSErr TKFSOpen(const TKPath& path, char mode, short& refNum) {
    if (mode == 'w' || mode == 'a') {
        FSRef parent;
        TKString name;
        path.GetFileName(name, false);
        TKUniStr255 uni;
        if (!path.GetParentFSRef(parent) || name.GetLength() == 0 || !name.GetTKUniStr255(uni)) {
            return fnfErr;
        }
        const OSErr e = FSCreateFileUnicode(&parent, uni.length, uni.unicode, kFSCatInfoNone, nullptr, nullptr, nullptr);
        // dupFNErr means the file is already there, which is as good as having created it.
        if (e != noErr && e != dupFNErr) {
            return e;
        }
    }
    FSRef ref;
    // Resolved only now, since a file created just above had no FSRef before.
    if (!path.GetFSRef(ref)) {
        return fnfErr;
    }
    const SInt8 permission = mode == 'r' ? fsRdPerm : (mode == 'w' || mode == 'a') ? fsWrPerm : fsRdWrPerm;
    FSIORefNum fork = -1;
    OSErr e = openDataFork(ref, permission, fork);
    if (e != noErr) {
        return e;
    }
    e = FSSetForkPosition(fork, mode == 'a' ? fsFromLEOF : fsFromStart, 0);
    if (e != noErr) {
        // The caller never learns this fork number, so it has to be closed here or it would stay
        // open.
        FSCloseFork(fork);
        return e;
    }
    refNum = fork;
    return noErr;
}

OSErr TKFSSetFileType(const TKPath& path, unsigned long type) {
    FSRef ref;
    if (!path.GetFSRef(ref)) {
        return noErr;
    }
    FSCatalogInfo info{};
    OSErr e = FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
    if (e != noErr) {
        return e;
    }
    if (info.nodeFlags & kFSNodeIsDirectoryMask) {
        return noErr;
    }
    FileInfo finder;
    // The Finder info is read, changed in one field and written back, so the creator and the
    // Finder flags of the file survive. Copying through a typed record avoids casting the raw
    // bytes.
    std::memcpy(&finder, info.finderInfo, sizeof finder);
    finder.fileType = static_cast<OSType>(type);
    std::memcpy(info.finderInfo, &finder, sizeof finder);
    return FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info);
}

OSErr TKFSWrite(short refNum, long long& count, const void* data) {
    if (count < 0 || (!data && count > 0)) {
        count = 0;
        return paramErr;
    }
    ByteCount written = 0;
    const OSErr e = FSWriteFork(refNum, fsAtMark, 0, static_cast<ByteCount>(count), data, &written);
    // Set on failure too, so a caller can see how much of a partial write reached the file.
    count = static_cast<long long>(written);
    return e;
}

OSErr TKFSGetSubFolder(const TKPath& parent, const TKString& name, bool create, TKPath& folder) {
    FSRef parentRef;
    if (!parent.GetFSRef(parentRef) || !isFolder(parentRef)) {
        return dirNFErr;
    }
    TKUniStr255 uni;
    if (name.GetLength() == 0 || !name.GetTKUniStr255(uni)) {
        return bdNamErr;
    }
    TKPath path(parent);
    path.AppendFolderComponent(name);
    // The copy shares the parent's URL object, and a successful append replaces it with a new one.
    // Equal pointers therefore mean that nothing was appended.
    if (path.GetURL() == parent.GetURL()) {
        return bdNamErr;  // not one path component
    }
    FSRef item;
    OSErr e = FSMakeFSRefUnicode(&parentRef, uni.length, uni.unicode, kTextEncodingUnknown, &item);
    if (e == fnfErr) {
        if (!create) {
            return dirNFErr;
        }
        e = FSCreateDirectoryUnicode(&parentRef, uni.length, uni.unicode, kFSCatInfoNone, nullptr, nullptr, nullptr,
                                     nullptr);
    }
    if (e != noErr) {
        return e;
    }
    folder = path;
    return noErr;
}
