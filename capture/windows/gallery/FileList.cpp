/*
 * Keeps file references and their colours in two Core Foundation arrays that belong together by
 * index. AddFile appends to the first and, given a colour, to the second, so the indexes agree
 * only while coloured files are added before plain ones. SortByCreationDateDate relies on the same
 * order and leaves the coloured front alone. Either array is created when first needed, and a null
 * array counts as empty.
 */
#include "capture/windows/gallery/FileList.h"

#include "platform/carbon/UTCUtils.h"

#include <cstring>

namespace {

CFMutableDictionaryRef newEntry() {
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

CFDataRef fileData(CFTypeRef entry) {
    if (!entry || CFGetTypeID(entry) != CFDictionaryGetTypeID())
        return nullptr;
    CFTypeRef data = CFDictionaryGetValue(CFDictionaryRef(entry), CFSTR("File"));
    // The length test protects both callers, which copy sizeof(FSRef) bytes out of the data
    // without looking at its size.
    return data && CFGetTypeID(data) == CFDataGetTypeID() && CFDataGetLength(CFDataRef(data)) == CFIndex(sizeof(FSRef))
               ? CFDataRef(data)
               : nullptr;
}

// The entry's creation date as absolute time; 1904's start when it cannot be read, 0 for no entry.
CFAbsoluteTime creationTime(CFTypeRef entry) {
    CFDataRef data = fileData(entry);
    if (!data)
        return 0.0;
    FSRef ref;
    std::memcpy(&ref, CFDataGetBytePtr(data), sizeof ref);
    FSCatalogInfo info{};
    // Absolute time counts seconds from the start of 2001, so the 1904 date becomes a large
    // negative number and an unreadable file sorts before files with later dates.
    if (FSGetCatalogInfo(&ref, kFSCatInfoCreateDate, &info, nullptr, nullptr, nullptr) != noErr)
        info.createDate = UTCDateTime{0, 0, 0};
    CFAbsoluteTime t = 0.0;
    UCConvertUTCDateTimeToCFAbsoluteTime(&info.createDate, &t);
    return t;
}

CFComparisonResult MySortByDate(const void* a, const void* b, void*) {
    // Dates are not cached: each comparison asks the file manager for both files again.
    const CFAbsoluteTime ta = creationTime(a), tb = creationTime(b);
    return ta < tb ? kCFCompareLessThan : ta > tb ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

} // namespace

CFileList::~CFileList() {
    DestroyFiles();
}

void CFileList::AddFile(const FSRef* file, const Color* colour) {
    if (!file)
        return;
    if (!files_)
        files_ = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFMutableDictionaryRef entry = newEntry();
    CFDataRef bytes = CFDataCreate(nullptr, file->hidden, CFIndex(sizeof file->hidden));
    CFDictionarySetValue(entry, CFSTR("File"), bytes);
    CFRelease(bytes);
    // The array compares with CFEqual, so a separately built dictionary with the same reference
    // bytes counts as a duplicate.
    if (!CFArrayContainsValue(files_, CFRangeMake(0, CFArrayGetCount(files_)), entry)) {
        CFArrayAppendValue(files_, entry);
        // Example: A with a colour, then B without, gives two files and one colour; index 0 has a
        // colour and index 1 answers null.
        if (colour) {
            if (!colours_)
                colours_ = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
            CFMutableDictionaryRef c = newEntry();
            CPrefsVal_Color value(CFSTR("Color"));
            value.SetValue(*colour);
            value.PutToDict(c);
            CFArrayAppendValue(colours_, c);
            // The array holds its own reference, so the one from creation is given up here, as
            // with entry below.
            CFRelease(c);
        }
    }
    CFRelease(entry);
}

const FSRef* CFileList::GetFileByIndex(unsigned long index) {
    if (files_ && index < (unsigned long)CFArrayGetCount(files_))
        if (CFDataRef data = fileData(CFArrayGetValueAtIndex(files_, CFIndex(index))))
            std::memcpy(&fileBuffer_, CFDataGetBytePtr(data), sizeof fileBuffer_);
    return &fileBuffer_;
}

const Color* CFileList::GetColorByIndex(unsigned long index) {
    if (!colours_ || index >= (unsigned long)CFArrayGetCount(colours_))
        return nullptr;
    CFTypeRef entry = CFArrayGetValueAtIndex(colours_, CFIndex(index));
    if (!entry || CFGetTypeID(entry) != CFDictionaryGetTypeID())
        return nullptr;
    CPrefsVal_Color value(CFSTR("Color"));
    if (!value.GetFromDict(CFDictionaryRef(entry)))
        return nullptr;
    colourBuffer_ = value.GetValue();
    return &colourBuffer_;
}

unsigned long CFileList::CountFiles() const {
    return files_ ? (unsigned long)CFArrayGetCount(files_) : 0;
}

void CFileList::SortByCreationDateDate() {
    if (!files_)
        return;
    const CFIndex n = CFArrayGetCount(files_), coloured = colours_ ? CFArrayGetCount(colours_) : 0;
    // With 5 files and 2 colours the range starts at 2 and covers 3 entries; moving an entry below
    // 2 would separate it from its colour.
    if (n > coloured)
        CFArraySortValues(files_, CFRangeMake(coloured, n - coloured), MySortByDate, nullptr);
}

void CFileList::DestroyFiles() {
    if (files_)
        CFRelease(files_);
    if (colours_)
        CFRelease(colours_);
    // With both pointers null, the destructor or a second call releases nothing twice, and AddFile
    // can start new arrays.
    files_ = colours_ = nullptr;
}
