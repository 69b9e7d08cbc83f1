#pragma once

// The ordered files the gallery strip is built from: file references without duplicates (equal when
// their 80 bytes are), the first of them paired with colours (the strip adds its coloured files before
// any other), sortable by creation date with the coloured ones kept in front. Entries are {"File": the
// reference's bytes} and {"Color": {"red", "green", "blue"}}. Main thread; the shared answers of the
// getters are not safe across threads.

#include "capture/framework/prefs/CPrefsValues.h"
#include "platform/carbon/Files.h"

class CFileList {
public:
    CFileList() = default;
    virtual ~CFileList();
    CFileList(const CFileList&) = delete;
    CFileList& operator=(const CFileList&) = delete;

    // Appends the file (with its colour when given) unless it is held already (the colour is then not used).
    void AddFile(const FSRef* file, const Color* colour);
    // The reference of entry index, in a buffer shared by all calls (valid until the next); callers pass
    // indexes below the count (another leaves the buffer as it was).
    const FSRef* GetFileByIndex(unsigned long index);
    // The colour of entry index, in a shared buffer, or null when it has none.
    const Color* GetColorByIndex(unsigned long index);
    unsigned long CountFiles() const;
    // The entries after the coloured ones, oldest creation date first (an unreadable date counts as the
    // catalogue's zero date, 1904).
    void SortByCreationDateDate();
    void DestroyFiles();

private:
    CFMutableArrayRef files_ = nullptr;
    CFMutableArrayRef colours_ = nullptr;
    FSRef fileBuffer_{};
    Color colourBuffer_{};
};
