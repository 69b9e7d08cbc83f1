/*
 * Reads, rewrites, dates and deletes the single file that holds one byte block. Each operation
 * builds the folder and file name afresh through Names and stops early when the name was refused.
 * The bytes are not kept between calls: data_ only converts them to and from the dictionary that
 * CPrefsFile reads or writes.
 */
#include "capture/framework/camera/CCameraFile.h"

#include "capture/framework/camera/CameraFileName.h"

namespace {
// Folder and file name of a block, released together.
struct Names {
    explicit Names(const CCameraFile& f) : folder(camerafile::CopyFolderName()), file(f.MakeFileNameString()) {}
    // Runs on every return path, which lets the methods below leave early without releasing
    // anything. The file name can be null when it was refused, and CFRelease must not be given
    // null.
    ~Names() {
        CFRelease(folder);
        if (file) {
            CFRelease(file);
        }
    }
    CFStringRef folder;
    CFStringRef file;
};
}  // namespace

CCameraFile::CCameraFile(CFStringRef blockName, CFStringRef modelName, CFStringRef serialNumber)
    : CPrefsKey(blockName), modelName_(camerafile::CopyOrEmpty(modelName)), serialNumber_(camerafile::CopyOrEmpty(serialNumber)) {}

CCameraFile::~CCameraFile() {
    CFRelease(modelName_);
    CFRelease(serialNumber_);
}

CFStringRef CCameraFile::MakeFileNameString() const {
    // The block name is part of the file name, so blocks with different names do not share a file.
    CFStringRef base = camerafile::CreateJoined(modelName_, serialNumber_, GetKey());
    CFStringRef name = camerafile::CreateFileName(base);
    CFRelease(base);
    return name;
}

// The outputs are cleared before anything can fail. A result of noErr with null data therefore
// means the file was read but gave no bytes for this block.
OSStatus CCameraFile::Read(void** data, unsigned long* size) {
    if (data) {
        *data = nullptr;
    }
    if (size) {
        *size = 0;
    }
    Names n(*this);
    if (!n.file) {
        return bdNamErr;
    }
    CFDictionaryRef root = nullptr;
    OSStatus err = ReadDictionary(n.folder, n.file, &root);
    if (err == noErr && root) {
        data_ = std::make_unique<CPrefsVal_Data>(GetKey());
        // A copy is made only if both outputs were given; with either one null nobody could take
        // over the copy and its length.
        if (data_->GetFromDict(root) && data && size) {
            void* copy = nullptr;
            long length = 0;
            data_->GetValue(&copy, &length);
            *data = copy;
            *size = copy ? static_cast<unsigned long>(length) : 0;
        }
        data_.reset();
    }
    if (root) {
        CFRelease(root);
    }
    return err;
}

OSStatus CCameraFile::Write(const void* data, unsigned long size) {
    Names n(*this);
    if (!n.file) {
        return bdNamErr;
    }
    // SetValue takes a signed long, and this bound keeps the cast below from turning negative even
    // where long has 32 bits. A size of 0x80000000 returns paramErr before the file is touched.
    if (size > 0x7fffffffUL) {
        return paramErr;
    }
    CFDictionaryRef existing = nullptr;
    // Fetches the present content so its other keys are carried over. When nothing comes back, the
    // file is started from an empty dictionary.
    ReadDictionary(n.folder, n.file, &existing);
    CFMutableDictionaryRef root =
        existing ? CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, existing)
                 : CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks);
    if (existing) {
        CFRelease(existing);
    }
    data_ = std::make_unique<CPrefsVal_Data>(GetKey());
    data_->SetValue(data, static_cast<long>(size));
    data_->PutToDict(root);
    data_.reset();
    OSStatus err = WriteDictionary(n.folder, n.file, camerafile::kFileType, camerafile::kFileCreator, root);
    CFRelease(root);
    return err;
}

bool CCameraFile::FileExists(double* date) {
    Names n(*this);
    if (!n.file) {
        return false;
    }
    CFAbsoluteTime modified = 0;
    // Qualified because this method hides the base class one of the same name. The date is passed
    // on only for an existing file; otherwise the caller's variable keeps its value.
    const bool exists = CPrefsFile::FileExists(n.folder, n.file, &modified);
    if (exists && date) {
        *date = modified;
    }
    return exists;
}

OSStatus CCameraFile::Delete() {
    Names n(*this);
    if (!n.file) {
        return bdNamErr;
    }
    return CPrefsFile::Delete(n.folder, n.file);
}
