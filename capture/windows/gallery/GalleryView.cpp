/*
 * Fills a horizontal strip with the files of one folder and reports selections to the owner. A
 * fill collects files in the list, first from the fluorescence set and then from the folder, sorts
 * them and makes one strip element for each that QuickTime can open. The folder's reference and
 * date are kept from the last fill, and FillGallery compares them to decide whether to rebuild.
 * Methods that follow the owner's own changes to the folder renew that date, so that the next
 * FillGallery does not rebuild for them.
 */
#include "capture/windows/gallery/GalleryView.h"

#include "capture/framework/prefs/CFluorescencePrefs.h"
#include "capture/framework/util/FilesAliases.h"
#include "capture/framework/views/GalleryStripView.h"
#include "capture/windows/gallery/Placeholder.h"
#include "platform/carbon/MacMemory.h"
#include "platform/quicktime/GraphicsImport.h"
#include "platform/quicktime/Movies.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Tests for equality, not order: a folder whose date moved backwards also counts as changed.
bool sameStamp(const UTCDateTime& a, const UTCDateTime& b) {
    return a.highSeconds == b.highSeconds && a.lowSeconds == b.lowSeconds && a.fraction == b.fraction;
}

bool invisible(const FSCatalogInfo& info) {
    FileInfo finder;
    static_assert(sizeof finder == sizeof info.finderInfo);
    // The catalog holds the Finder information as raw bytes; copying them into a FileInfo avoids
    // reading through a cast pointer, and the assertion above guards the sizes. The bytes are
    // valid only if the catalog call asked for kFSCatInfoFinderInfo.
    std::memcpy(&finder, info.finderInfo, sizeof finder);
    return (finder.finderFlags & kIsInvisible) != 0;
}

} // namespace

CGalleryView::CGalleryView(WindowRef w, int placeholder, CGalleryViewCallbackIF* cb) : window(w), callback(cb) {
    HIScrollViewCreate(kHIScrollViewOptionsHorizScroll, &scrollView);
    PlaceInPlaceholder(window, placeholder, scrollView);
    MakeStrip();
}

CGalleryView::~CGalleryView() {
    // Disposing of a control also disposes of the controls embedded in it, so the strip goes with
    // the scroll view.
    DisposeControl(scrollView);
}

void CGalleryView::MakeStrip() {
    // Reset first, so that a failed creation leaves null, not the strip GalleryClear has just
    // disposed of.
    galleryView = nullptr;
    if (HIGalleryCreate(callback, &galleryView) != noErr || !galleryView)
        return;
    HIRect bounds;
    HIViewGetBounds(scrollView, &bounds);
    HIViewSetFrame(galleryView, &bounds);
    HIViewAddSubview(scrollView, galleryView);
    // A newly created HIView is hidden until it is shown.
    HIViewSetVisible(galleryView, true);
}

void CGalleryView::FillGallery(const FSRef* f, CFluorescenceDict& set) {
    if (!f)
        return;
    if (filled) {
        // Both must match: another folder could carry the same date, and the same folder may have
        // gained or lost files.
        if (FSCompareFSRefs(f, &folder) == noErr && sameStamp(GetTimeStamp(f), folderStamp))
            return;
        // The owner lets go of its picture or movie before the elements behind it disappear.
        if (callback)
            callback->Gallery_FreeImageAndMovie();
        GalleryClear();
    }
    GalleryFill(f, set);
}

void CGalleryView::AddFluorescenceFilesToList(const FSRef* f, CFluorescenceDict& set) {
    for (unsigned long i = 0; i < set.GetNumObjects(); ++i) {
        const CFluorescenceInfo* info = set.GetInfoByIndex(i);
        FSRef file;
        float r = 0, g = 0, b = 0;
        // The sign is tested before the cast, since -1 would turn into a huge wavelength. An entry
        // without a file or a colour is passed over here and gets no tint.
        if (!info || !info->GetFileRef(f, &file) || info->Wavelength.value < 0 ||
            !GetColor(static_cast<unsigned long>(info->Wavelength.value), &r, &g, &b))
            continue;
        const Color colour{r, g, b};
        files.AddFile(&file, &colour);
    }
}

void CGalleryView::GalleryFill(const FSRef* f, CFluorescenceDict& set) {
    if (!f)
        return;
    const FSRef target = *f; // the caller's may be one of the list's shared answers
    set.Read(&target);
    AddFluorescenceFilesToList(&target, set);
    FSIterator it = nullptr;
    const bool opened = FSOpenIterator(&target, kFSIterateFlat, &it) == noErr;
    if (opened) {
        std::unique_ptr<FSCatalogInfo[]> infos(new (std::nothrow) FSCatalogInfo[kFolderBatch]);
        std::unique_ptr<FSRef[]> refs(new (std::nothrow) FSRef[kFolderBatch]);
        for (OSErr e = noErr; infos && refs && e == noErr;) {
            // Up to 113 entries arrive per call, so 250 entries come as 113, 113 and 24. The last
            // batch can arrive together with errFSNoMoreItems, which is why the n entries are
            // handled before the loop looks at the code again.
            ItemCount n = 0;
            e = FSGetCatalogInfoBulk(it, kFolderBatch, &n, nullptr, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo,
                                     infos.get(), refs.get(), nullptr, nullptr);
            if (e != noErr && e != errFSNoMoreItems)
                break;
            for (ItemCount i = 0; i < n; ++i)
                if (!(infos[i].nodeFlags & kFSNodeIsDirectoryMask) && !invisible(infos[i]))
                    files.AddFile(&refs[i], nullptr);
        }
        FSCloseIterator(it);
        // Folder and date are recorded only if the folder could be opened; they are what the next
        // FillGallery compares.
        filled = true;
        folder = target;
        folderStamp = GetTimeStamp(&target);
    }
    files.SortByCreationDateDate();
    for (unsigned long i = 0; i < files.CountFiles(); ++i) {
        // Copied for the same reason as target: later calls to the list may reuse the storage
        // behind the pointer.
        const FSRef file = *files.GetFileByIndex(i);
        const Color* colour = files.GetColorByIndex(i);
        AddFile(&file, colour);
        // Brings each new element to the screen while the remaining files are still being opened.
        if (window)
            HIWindowFlush(window);
    }
    // Items count from 1. This selects in the strip directly and bypasses Show, so this code does
    // not ask the owner to display the file.
    if (galleryView && HIGalleryCountItems(galleryView) > 0)
        HIGallerySelectElementByItem(galleryView, 1, nullptr, nullptr, nullptr);
    ForceRecalc();
}

void CGalleryView::GalleryClear() {
    files.DestroyFiles();
    if (galleryView)
        DisposeControl(galleryView);
    // The list and the strip are emptied together; the recorded folder and date stay as they were
    // until GalleryFill replaces them.
    MakeStrip();
}

ControlRef CGalleryView::AddFile(const FSRef* file, const Color* colour) {
    FSSpec spec;
    if (!file || !galleryView || FSGetCatalogInfo(file, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr)
        return nullptr;
    // The image test comes first, so a file that QuickTime can open both ways becomes an image
    // element; preferImage is not consulted.
    Boolean image = false, movie = false, preferImage = false;
    if (CanQuickTimeOpenFile(&spec, 0, 0, &image, &movie, &preferImage, 0) != noErr)
        return nullptr;
    if (image) {
        // The importer is opened only to prove that the file can be read as an image, and is
        // closed again on the way out; the element is made from the file reference.
        ComponentInstance importer = nullptr;
        if (GetGraphicsImporterForFile(&spec, &importer) != noErr || !importer)
            return nullptr;
        ControlRef element = HIGalleryAddElement_Image(galleryView, file);
        if (element && colour)
            HIGalleryElementSetColor(element, float(colour->red), float(colour->green), float(colour->blue));
        CloseComponent(importer);
        return element;
    }
    if (movie) {
        Handle dataRef = nullptr;
        OSType dataRefType = 0;
        // Here too the data reference serves as a test and is disposed of whether or not the
        // element could be made.
        if (QTNewDataReferenceFromFSRef(file, 0, &dataRef, &dataRefType) != noErr)
            return nullptr;
        ControlRef element = HIGalleryAddElement_Movie(galleryView, file);
        DisposeHandle(dataRef);
        return element;
    }
    return nullptr;
}

void CGalleryView::Show(ControlRef element) {
    if (!callback || !element)
        return;
    FSRef file;
    HIGalleryElementGetFileRef(element, &file);
    if (HIGalleryElementIsMovie(element))
        callback->Gallery_ShowMovie(&file);
    else
        callback->Gallery_ShowImage(&file);
}

bool CGalleryView::SelectGalleryItem(ControlRef element) {
    unsigned char movie = 0, dirty = 0;
    FSRef file;
    // Show runs only if the strip accepted the selection. The result reports dirty alone, so true
    // does not prove that anything was shown.
    if (HIGallerySelectElementByControl(galleryView, element, &file, &movie, &dirty))
        Show(element);
    return !dirty;
}

bool CGalleryView::SelectGalleryItem(long item) {
    unsigned char movie = 0, dirty = 0;
    FSRef file;
    if (HIGallerySelectElementByItem(galleryView, SInt32(item), &file, &movie, &dirty))
        Show(HIGalleryGetSelectedElement(galleryView));
    return !dirty;
}

ControlRef CGalleryView::GetCurrentGalleryItem() const {
    return HIGalleryGetSelectedElement(galleryView);
}

long CGalleryView::GetCurrentGalleryItemID() const {
    // The strip keeps the selected item's number as its control value; 0 also stands for no strip.
    return galleryView ? GetControl32BitValue(galleryView) : 0;
}

long CGalleryView::CountGalleryItems() const {
    return HIGalleryCountItems(galleryView);
}

void CGalleryView::InsertGalleryItem(ControlRef after, unsigned char select, const FSRef* file) {
    ControlRef element = AddFile(file, nullptr);
    // The scroll view must learn the strip's new width before it is told to navigate.
    ForceRecalc();
    if (element) {
        if (after) {
            HIGalleryMoveElement(galleryView, element, after);
            HIScrollViewNavigate(scrollView, kHIScrollViewPageRight);
        } else {
            HIScrollViewNavigate(scrollView, kHIScrollViewScrollToRight);
        }
        if (select)
            SelectGalleryItem(element);
    }
    SetTimeStamp();
}

void CGalleryView::RemoveGalleryItem(ControlRef element) {
    FSRef file;
    unsigned char movie = 0, dirty = 0;
    HIGalleryRemoveElement(galleryView, element, &file, &movie, &dirty);
    // Whatever the strip has selected after the removal is shown; if nothing is, the owner frees
    // its display.
    if (ControlRef selected = GetCurrentGalleryItem())
        Show(selected);
    else if (callback)
        callback->Gallery_FreeImageAndMovie();
    SetTimeStamp();
    ForceRecalc();
    if (!HIScrollViewCanNavigate(scrollView, kHIScrollViewPageRight))
        HIScrollViewNavigate(scrollView, kHIScrollViewPageRight);
}

void CGalleryView::RenameGalleryItem(ControlRef element) {
    HIGalleryElementUpdateName(element);
    // Renaming a file changes the folder's date, so it is read again.
    SetTimeStamp();
}

void CGalleryView::SetTimeStamp() {
    folderStamp = GetTimeStamp(&folder);
}

void CGalleryView::ForceRecalc() {
    EventRef e = nullptr;
    if (CreateEvent(nullptr, kEventClassScrollable, kEventScrollableInfoChanged, 0, 0, &e) == noErr) {
        // This event makes a scroll view ask its content for sizes and origin again; changing the
        // strip alone would leave the scroll bars as they were.
        SendEventToEventTarget(e, GetControlEventTarget(scrollView));
        ReleaseEvent(e);
    }
    HIViewSetNeedsDisplay(scrollView, true);
}
