/*
 * Holds a path as an immutable CFURL and changes it by putting a new URL in place of the old one.
 * Copies share the URL object through its retain count, so changing one copy leaves the others as
 * they were. Whatever a Create or Copy call returns is owned here and released once.
 */
#include "capture/framework/toolkit/TKPath.h"

TKPath::TKPath(const TKString& posixPath) {
    if (posixPath.GetLength() > 0) {
        url_ = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, posixPath.GetCFString(), kCFURLPOSIXPathStyle, false);
    }
}

TKPath::TKPath(const TKPath& other) : url_(other.url_) {
    if (url_) {
        CFRetain(url_);
    }
}

TKPath& TKPath::operator=(const TKPath& other) {
    // Retained before the old URL is released, so assigning a path to itself cannot destroy the
    // URL it still needs.
    if (other.url_) {
        CFRetain(other.url_);
    }
    if (url_) {
        CFRelease(url_);
    }
    url_ = other.url_;
    return *this;
}

TKPath::~TKPath() {
    if (url_) {
        CFRelease(url_);
    }
}

bool TKPath::GetFSRef(FSRef& ref) const { return url_ && CFURLGetFSRef(url_, &ref); }

bool TKPath::GetParentFSRef(FSRef& ref) const {
    if (!url_) {
        return false;
    }
    // Works on a temporary URL; the path itself is unchanged.
    CFURLRef parent = CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, url_);
    if (!parent) {
        return false;
    }
    const bool found = CFURLGetFSRef(parent, &ref);
    CFRelease(parent);
    return found;
}

void TKPath::GetFileName(TKString& name, bool withoutExtension) const {
    name.Clear();
    if (!url_) {
        return;
    }
    CFStringRef last = CFURLCopyLastPathComponent(url_);
    if (!last) {
        return;
    }
    // The assignment copies the characters, so the component can be released straight after.
    name = last;
    CFRelease(last);
    if (withoutExtension) {
        CFStringRef ext = CFURLCopyPathExtension(url_);
        if (ext) {
            // Without an extension nothing is cut. For "clip.mov" the extension is "mov", the
            // suffix becomes ".mov" and "clip" remains.
            if (CFStringGetLength(ext) > 0) {
                TKString suffix(".");
                TKString extension;
                extension = ext;
                suffix += extension;
                name.DeleteSuffix(suffix);
            }
            CFRelease(ext);
        }
    }
}

void TKPath::DeleteLastPathComponent() {
    if (!url_) {
        return;
    }
    CFURLRef parent = CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, url_);
    // If no parent URL could be made, the old path stays.
    if (parent) {
        CFRelease(url_);
        url_ = parent;
    }
}

void TKPath::AppendFolderComponent(const TKString& name) {
    if (!url_ || name.GetLength() == 0) {
        return;
    }
    CFURLRef longer = CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, url_, name.GetCFString(), true);
    if (longer) {
        // Success always puts a new object in url_; TKFSGetSubFolder compares the pointers to
        // learn whether the append took place.
        CFRelease(url_);
        url_ = longer;
    }
}
