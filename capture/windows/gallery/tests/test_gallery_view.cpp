// The gallery strip filled from a folder: batched reading, what is left out, the set's files in front,
// refilling only on change, and removal and insertion as the owner sees them.

#include "GalleryFixture.h"

#include "capture/framework/prefs/CFluorescencePrefs.h"
#include "capture/framework/testing/RecordingFakes.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/views/GalleryStripView.h"
#include "capture/windows/gallery/GalleryView.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using gallery_test::GalleryTest;
using gallery_test::plainPng;
using testing_images::Rgb8;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr int kHolder = 7;

// An FSRef is opaque, so two are compared through the File Manager and not byte by byte.
bool same(const FSRef& a, const FSRef& b) {
    return FSCompareFSRefs(&a, &b) == noErr;
}

class GalleryStripModel : public GalleryTest {
protected:
    static void SetUpTestSuite() {
        // The strip's classes are registered (their identifiers live for the process) before any count is taken.
        ControlRef strip = nullptr;
        HIGalleryCreate(nullptr, &strip);
        DisposeControl(strip);
    }
    void SetUp() override {
        GalleryTest::SetUp();
        // A Rect lists top, left, bottom, right, so the window is 800 wide and 200 high, and the
        // pane below is 700 by 180 at (10, 10). The pixel positions sampled in the tint test count
        // from that 10, 10 corner.
        Rect bounds{100, 100, 300, 900};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window_), noErr);
        const Rect pane{10, 10, 190, 710};
        ControlRef holder = nullptr;
        ASSERT_EQ(CreateUserPaneControl(window_, &pane, kControlSupportsEmbedding, &holder), noErr);
        const ControlID id{kWindowItemSignature, kHolder};
        // The view is told only the window and the id, so the pane must carry the id before the
        // view is made.
        SetControlID(holder, &id);
        view_ = std::make_unique<CGalleryView>(window_, kHolder, &callback_);
    }
    void TearDown() override {
        // The order matters: background thumbnails finish while the strip still exists, the view
        // goes before the window it lies in, and the set is emptied here because as a member it
        // would otherwise keep its entries until after the base's TearDown.
        waitForThumbnails();
        view_.reset();
        DisposeWindow(window_);
        set_.Clear();
        GalleryTest::TearDown();
    }
    // Cells are drawn (and their thumbnails made in the background) only when the window is rendered.
    void waitForThumbnails() {
        // The wait is bounded: 10000 rounds of at least a millisecond each, so a thumbnail that
        // never finishes fails the check at the end after some ten seconds and does not hang the
        // run.
        for (int i = 0; i < 10000 && HIGalleryThumbnailsInProgress() > 0; ++i) {
            driver_.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        driver_.runUntilIdle();
        EXPECT_EQ(HIGalleryThumbnailsInProgress(), 0);
    }
    // An image file created the given seconds after 1904 (the strip's order after the set's files).
    FSRef image(const std::string& name, UInt32 created, Rgb8 colour = {200, 60, 30}) {
        FSRef ref = file(name, plainPng(8, 6, colour));
        FSCatalogInfo info{};
        // The fields are high seconds, low seconds and fraction, so the given number goes into the
        // low seconds alone. The tests use small values such as 100 and 200, of which only the
        // order counts.
        info.createDate = UTCDateTime{0, created, 0};
        EXPECT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoCreateDate, &info), noErr);
        return ref;
    }
    // Another program changed the folder: its modification time moves to a time of its own.
    void touchFolder() {
        // The access time is left alone. The modification time grows by one second a call, from
        // 1'000'000'001, so two changes made within the same instant of real time still leave
        // different stamps.
        const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000 + ++touches_, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, root_.c_str(), times, 0), 0);
    }
    void fill() { view_->FillGallery(&folder_, set_); }
    std::vector<FSRef> cellFiles() {
        std::vector<FSRef> out;
        // Follows the strip's subviews from first to next, which the tests read as the cell order:
        // index 0 here is gallery item 1.
        for (HIViewRef cell = HIViewGetFirstSubview(view_->GetStrip()); cell; cell = HIViewGetNextView(cell)) {
            FSRef ref{};
            HIGalleryElementGetFileRef(cell, &ref);
            out.push_back(ref);
        }
        return out;
    }
    WindowRef window_ = nullptr;
    FakeGalleryViewCallback callback_;
    CFluorescenceDict set_;
    std::unique_ptr<CGalleryView> view_;
    int touches_ = 0;
};

TEST_F(GalleryStripModel, AFolderIsReadInBatches) {
    for (int i = 0; i < 300; ++i)
        text("f" + std::to_string(i) + ".txt");
    // Taken without a buffer right before the fill, so that the counts read afterwards belong to
    // this fill alone.
    CarbonStandInTakeBulkCounts(nullptr, 0);
    fill();
    ItemCount counts[8] = {};
    ASSERT_EQ(CarbonStandInTakeBulkCounts(counts, 8), 3);
    // Two full batches and the rest: 113 + 113 + 74 = 300.
    EXPECT_EQ(counts[0], 113u);
    EXPECT_EQ(counts[1], 113u);
    EXPECT_EQ(counts[2], 74u);
    EXPECT_EQ(view_->GetFileList().CountFiles(), 300u);
    EXPECT_EQ(view_->CountGalleryItems(), 0); // text makes no cell
    EXPECT_TRUE(view_->IsFilled());
}

TEST_F(GalleryStripModel, TheSetsFilesComeFirstTintedAndFoldersAndHiddenFilesNeverAppear) {
    // Blue and green have the latest dates yet must lead, by wavelength: 450 before 530. The
    // others follow by creation date, 100, 200, 300, which puts far between older and newer
    // although it is in the set. The two hidden files are dated 50 and 60, so either would stand
    // ahead of older if it were let through.
    const FSRef older = image("older.png", 100), newer = image("newer.png", 300);
    const FSRef far = image("far.png", 200); // 700 nm has no colour: it sorts with the others
    const FSRef blue = image("blue.png", 900), green = image("green.png", 800);
    image(".dot.png", 50);
    const FSRef flagged = image("flagged.png", 60);
    FSCatalogInfo info{};
    // The Finder information is read, changed and written back whole, so that only the invisible
    // bit differs. It goes through memcpy because the catalog info holds it as plain bytes.
    ASSERT_EQ(FSGetCatalogInfo(&flagged, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
    FileInfo finder;
    std::memcpy(&finder, info.finderInfo, sizeof finder);
    finder.finderFlags |= kIsInvisible;
    std::memcpy(info.finderInfo, &finder, sizeof finder);
    ASSERT_EQ(FSSetCatalogInfo(&flagged, kFSCatInfoFinderInfo, &info), noErr);
    // The folder bears an image's name, so a check of the extension alone would give it a cell;
    // the real image inside shows that subfolders are not searched either.
    fs::create_directory(path("sub.png"));
    file("sub.png/deep.png", plainPng(8, 6, {1, 2, 3}));
    set_.AddInfo(new CFluorescenceInfo(CFSTR("Blue"), CFSTR("blue.png"), 450, true, 1.0f, CGPointMake(0, 0)));
    set_.AddInfo(new CFluorescenceInfo(CFSTR("Green"), CFSTR("green.png"), 530, true, 1.0f, CGPointMake(0, 0)));
    set_.AddInfo(new CFluorescenceInfo(CFSTR("Far"), CFSTR("far.png"), 700, true, 1.0f, CGPointMake(0, 0)));
    ASSERT_EQ(set_.Write(&folder_), noErr);
    // Emptied after writing, so that the three entries found after the fill can only have come
    // from the folder's information file.
    set_.Clear();

    fill();
    const std::vector<FSRef> cells = cellFiles();
    const FSRef want[] = {blue, green, older, far, newer};
    ASSERT_EQ(cells.size(), std::size(want));
    for (size_t i = 0; i < cells.size(); ++i)
        EXPECT_TRUE(same(cells[i], want[i])) << i;
    EXPECT_EQ(set_.GetNumObjects(), 3u); // read from the folder
    // The information file is listed (and makes no cell): the folder's entries less the hidden and the folder.
    EXPECT_EQ(view_->GetFileList().CountFiles(), 6u);

    // The marks, drawn at 0.8 over the placeholder in each cell's upper right.
    const auto pixels = driver_.renderPixels(window_);
    // Adds the pane's corner, the widths of the cells before this one and an offset of (110, 30)
    // within the cell: item 1 is sampled at (120, 40).
    auto mark = [&](int item) { return pixels.at(10 + (item - 1) * kGalleryElementWidth + 110, 10 + 30); };
    auto part = [](uint32_t argb, int shift) { return int((argb >> shift) & 0xff); };
    for (auto [item, nm] : {std::pair{1, 450ul}, {2, 530ul}}) {
        float c[3];
        ASSERT_TRUE(GetColor(nm, &c[0], &c[1], &c[2]));
        // k runs over red, green and blue, hence shifts of 16, 8 and 0. A full channel should give
        // 0.8 × 255 = 204; the tolerance, 0.2 × 144 + 4 = 32.8, leaves room for the part of the
        // placeholder that shows through.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(part(mark(item), 16 - 8 * k), 0.8 * 255 * c[k], 0.2 * 0x90 + 4) << item << " " << k;
    }
    // Equal channels mean grey, so no tint. Item 4 is far.png, which is in the set but has no
    // colour to show.
    for (int item : {3, 4, 5}) {
        const uint32_t p = mark(item);
        EXPECT_NEAR(part(p, 16), part(p, 8), 2) << item;
        EXPECT_NEAR(part(p, 8), part(p, 0), 2) << item;
    }
}

TEST_F(GalleryStripModel, AnUnchangedFolderIsNotFilledAgainAndAChangedOneIs) {
    image("a.png", 100);
    fill();
    EXPECT_EQ(view_->CountGalleryItems(), 1);
    EXPECT_EQ(view_->GetCurrentGalleryItemID(), 1);
    // With the record emptied, a second fill that did any work on the shown file would leave a
    // call behind.
    callback_.Clear();
    fill();
    EXPECT_TRUE(callback_.Calls().empty());
    EXPECT_EQ(view_->CountGalleryItems(), 1);

    const FSRef b = image("b.png", 200);
    touchFolder();
    fill();
    ASSERT_FALSE(callback_.Calls().empty());
    // A refill first has the owner let go of the shown file, before the new cells are there; the
    // selection then starts again at item 1.
    EXPECT_EQ(callback_.Names().front(), "Gallery_FreeImageAndMovie");
    ASSERT_EQ(view_->CountGalleryItems(), 2);
    EXPECT_TRUE(same(cellFiles()[1], b));
    EXPECT_EQ(view_->GetFileList().CountFiles(), 2u);
    EXPECT_EQ(view_->GetCurrentGalleryItemID(), 1);
}

TEST_F(GalleryStripModel, RemovingTheLastSelectsTheNewLastAndRemovingTheOnlyOneFreesTheShownFile) {
    std::vector<FSRef> five;
    for (UInt32 i = 0; i < 5; ++i)
        five.push_back(image("i" + std::to_string(i) + ".png", 100 + i));
    fill();
    ASSERT_EQ(view_->CountGalleryItems(), 5);
    EXPECT_TRUE(view_->SelectGalleryItem(5L));
    callback_.Clear();
    callback_.shownFiles.clear();
    // Item 5 was selected and is removed, so no cell follows it and the selection falls back to
    // item 4, which is five[3]. The owner is told to show that file, once.
    view_->RemoveGalleryItem(view_->GetCurrentGalleryItem());
    EXPECT_EQ(view_->CountGalleryItems(), 4);
    EXPECT_EQ(view_->GetCurrentGalleryItemID(), 4);
    EXPECT_EQ(callback_.Names().back(), "Gallery_ShowImage");
    ASSERT_EQ(callback_.shownFiles.size(), 1u);
    EXPECT_TRUE(same(callback_.shownFiles[0], five[3]));

    // Each removal takes the selected cell and leaves another selected, so three rounds bring four
    // cells down to one.
    for (int left = 4; left > 1; --left)
        view_->RemoveGalleryItem(view_->GetCurrentGalleryItem());
    ASSERT_EQ(view_->CountGalleryItems(), 1);
    callback_.Clear();
    view_->RemoveGalleryItem(view_->GetCurrentGalleryItem());
    EXPECT_EQ(view_->CountGalleryItems(), 0);
    // With no cell left to select, freeing is the only call; no other file is shown.
    EXPECT_EQ(callback_.Names(), Names{"Gallery_FreeImageAndMovie"});
}

TEST_F(GalleryStripModel, InsertingATextFileMakesNoCellAndRenewsTheStamp) {
    image("a.png", 100);
    fill();
    const FSRef note = text("note.txt");
    // The folder's time moves before the insertion, so the insertion has to take over the new
    // stamp. If it kept the one from the first fill, the next fill would see a changed folder and
    // call the owner.
    touchFolder();
    callback_.Clear();
    view_->InsertGalleryItem(nullptr, 1, &note);
    EXPECT_EQ(view_->CountGalleryItems(), 1);
    EXPECT_TRUE(callback_.Calls().empty());
    fill(); // the owner's own change: nothing to refill
    EXPECT_TRUE(callback_.Calls().empty());

    // An image inserted after the first cell becomes the second and is selected.
    const FSRef b = image("b.png", 50);
    view_->InsertGalleryItem(HIGalleryGetSelectedElement(view_->GetStrip()), 1, &b);
    ASSERT_EQ(view_->CountGalleryItems(), 2);
    EXPECT_EQ(view_->GetCurrentGalleryItemID(), 2);
    EXPECT_EQ(callback_.Names().back(), "Gallery_ShowImage");
}

} // namespace
