#pragma once
// A file path over one retained file URL (none for an empty path).

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/toolkit/TKString.h"
#include "platform/carbon/Files.h"

class CAPTURE_EXPORT TKPath {
public:
    TKPath() = default;                  // no path
    explicit TKPath(const TKString& posixPath);  // an empty string gives no path
    TKPath(const TKPath& other);
    TKPath& operator=(const TKPath& other);
    ~TKPath();

    bool HasPath() const { return url_ != nullptr; }
    // True when the item exists.
    bool GetFSRef(FSRef& ref) const;
    // The folder that holds the item; true when it exists.
    bool GetParentFSRef(FSRef& ref) const;
    // The last path component (empty without a path); withoutExtension cuts "." and the extension.
    void GetFileName(TKString& name, bool withoutExtension) const;
    void DeleteLastPathComponent();
    // Nothing for an empty name, no path, or a name that is not one path component.
    void AppendFolderComponent(const TKString& name);

    CFURLRef GetURL() const { return url_; }  // held; null without a path

private:
    CFURLRef url_ = nullptr;
};
