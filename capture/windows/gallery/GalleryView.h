#pragma once

// The gallery mode's thumbnail strip: one element per image or movie file of the gallery folder, the
// fluorescence set's files first (tinted with their channel colours), then the others by creation
// date. It is rebuilt only when the folder or its contents changed since the last fill or the owner's
// last own change; what the user selects goes to the owner through CGalleryViewCallbackIF. Main thread.

#include "capture/framework/interfaces/CGalleryViewCallbackIF.h"
#include "capture/windows/gallery/FileList.h"
#include "capture/windows/gallery/FluorescenceDict.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/MacWindows.h"

class CGalleryView {
public:
    // Folders are read in batches of this many entries.
    static constexpr ItemCount kFolderBatch = 113;

    // The strip goes into the placeholder control {'ZQAM', placeholder} of the window (not placed when the
    // window has none).
    CGalleryView(WindowRef window, int placeholder, CGalleryViewCallbackIF* callback);
    virtual ~CGalleryView();
    CGalleryView(const CGalleryView&) = delete;
    CGalleryView& operator=(const CGalleryView&) = delete;

    // Shows the folder: nothing when it is the folder shown and its contents are unchanged; otherwise the
    // owner frees what it shows and the strip is filled anew.
    void FillGallery(const FSRef* folder, CFluorescenceDict& set);
    void GalleryFill(const FSRef* folder, CFluorescenceDict& set);
    void GalleryClear();
    void AddFluorescenceFilesToList(const FSRef* folder, CFluorescenceDict& set);
    // An element for the file (tinted when colour is given), or null when it is neither an image nor a movie.
    ControlRef AddFile(const FSRef* file, const Color* colour);
    // False only when the owner kept the selection (IsDirty).
    bool SelectGalleryItem(ControlRef element);
    bool SelectGalleryItem(long item);
    ControlRef GetCurrentGalleryItem() const;
    long GetCurrentGalleryItemID() const;
    long CountGalleryItems() const;
    void InsertGalleryItem(ControlRef after, unsigned char select, const FSRef* file);
    void RemoveGalleryItem(ControlRef element);
    void RenameGalleryItem(ControlRef element);
    // The folder's modification date is read again (after the owner's own change to the folder).
    void SetTimeStamp();
    void ForceRecalc();

    ControlRef GetScrollView() const { return scrollView; }
    ControlRef GetStrip() const { return galleryView; }
    CFileList& GetFileList() { return files; }
    bool IsFilled() const { return filled; }

private:
    void MakeStrip();
    void Show(ControlRef element);

    WindowRef window;
    ControlRef scrollView = nullptr;
    ControlRef galleryView = nullptr;
    FSRef folder{};
    bool filled = false;
    UTCDateTime folderStamp{0, 0, 0};
    CGalleryViewCallbackIF* callback;
    CFileList files;
};
