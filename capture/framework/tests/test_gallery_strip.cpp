// The gallery strip: items by position, selection and its callback, removal, scrolling, thumbnails made
// in the background (images, movie posters, unreadable files) and cells going while they are made.

#include "UtilFixture.h"
#include "capture/framework/testing/RecordingFakes.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/views/GalleryStripView.h"
#include "platform/carbon/MacMemory.h"
#include "platform/quicktime/Movies.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Tests work on copies of this file, since one of them cuts its copy short.
const std::string kMovieFixture = std::string(ORV_SOURCE_DIR) + "/platform/quicktime/tests/data/pattern.mov";

// A JPEG file of one colour.
void writeJpeg(const std::string& path, size_t w, size_t h, const uint8_t rgb[3]) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler is set before the compressor is created, because creation itself may
    // report an error through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that has to be set before this call.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    // One row is filled once and written for every line of the image.
    std::vector<uint8_t> row(w * 3);
    for (size_t x = 0; x < w; ++x)
        std::memcpy(&row[x * 3], rgb, 3);
    // The library advances next_scanline with each row written, which ends the loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing writes the data still buffered, so it has to come before the file is closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// Shift 16 gives red, 8 green and 0 blue.
int channel(uint32_t argb, int shift) {
    return int((argb >> shift) & 0xff);
}

// Alpha is not compared, and a difference equal to the tolerance still passes. JPEG is lossy, so
// the colours of written pictures need some tolerance.
bool near(uint32_t argb, int r, int g, int b, int tolerance) {
    return std::abs(channel(argb, 16) - r) <= tolerance && std::abs(channel(argb, 8) - g) <= tolerance &&
           std::abs(channel(argb, 0) - b) <= tolerance;
}

// The placeholder's grey 0.4 at 0.8 over the strip's light ground (and the shadow under it).
bool placeholder(uint32_t argb) {
    // Red stands in for all three channels, so near() here only asks whether the pixel is neutral.
    // Grey 0.4 is 102, and over a ground g it gives 81.6 + 0.2 * g: the band 96 to 132 admits
    // grounds from about 72 to 252.
    const int r = channel(argb, 16);
    return near(argb, r, r, r, 2) && r >= 0x60 && r <= 0x84;
}

// Puts a strip with a recording callback into a window and gives each test its own folder for the
// files shown. Tests add cells, act through the driver or the strip's functions, and read back
// values, recorded calls or pixels. Drawing a cell without a thumbnail starts a making in the
// background, so pixel tests render, wait and render again.
class GalleryStrip : public Utilities {
protected:
    static void SetUpTestSuite() {
        // The classes are registered (their identifiers live for the process) before any count is taken.
        ControlRef strip = nullptr;
        HIGalleryCreate(nullptr, &strip);
        DisposeControl(strip);
    }
    void SetUp() override {
        Utilities::SetUp();
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/capgalXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = fs::canonical(tmpl).string();
        // These three hold the text "data", which is no image. That is enough for tests about
        // positions, selection and names.
        a_ = file("a.dat");
        b_ = file("b.dat");
        c_ = file("c.dat");
        Rect bounds{100, 100, 300, 800};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window_), noErr);
        ShowWindow(window_);
        ASSERT_EQ(HIGalleryCreate(&callback_, &strip_), noErr);
        // Three cells of 140 take 420 of the 600 points, which leaves bare strip on the right for
        // a click that hits no cell.
        const HIRect frame = CGRectMake(0, 0, 600, 160);
        HIViewSetFrame(strip_, &frame);
        HIViewAddSubview(HIViewGetRoot(window_), strip_);
        HIViewSetVisible(strip_, true);
    }
    void TearDown() override {
        // Makings read files in the folder, so they are finished before the window and the folder
        // go. This also covers tests that end with makings still under way.
        waitForThumbnails();
        DisposeWindow(window_);
        std::error_code ec;
        fs::remove_all(root_, ec);
        Utilities::TearDown();
    }
    FSRef file(const std::string& name, const std::string& bytes = "data") {
        std::ofstream(root_ + "/" + name) << bytes;
        return refOf(root_ + "/" + name);
    }
    FSRef jpeg(const std::string& name, size_t w, size_t h) {
        writeJpeg(root_ + "/" + name, w, h, kRed);
        return refOf(root_ + "/" + name);
    }
    FSRef movie(const std::string& name) {
        // copy_file fails if the target exists, so a name can be used once per test.
        fs::copy_file(kMovieFixture, root_ + "/" + name);
        return refOf(root_ + "/" + name);
    }
    static FSRef refOf(const std::string& path) {
        FSRef ref{};
        // The FSRef is made from an existing file, so the helpers above write or copy first.
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
        return ref;
    }
    // Three cells: image, movie, image.
    std::vector<ControlRef> three() {
        // A braced list is evaluated from left to right, so the cells are added in the order a, b,
        // c.
        return {HIGalleryAddElement_Image(strip_, &a_), HIGalleryAddElement_Movie(strip_, &b_),
                HIGalleryAddElement_Image(strip_, &c_)};
    }
    // x is in window coordinates; the strip starts at 0, so without scrolling x / 140 gives the
    // cell, counted from 0.
    bool clickAt(double x) { return driver_.mouseDown(window_, CGPointMake(x, 50)); }
    // The strip's control value is its selected item, counted from 1, or 0 when nothing is
    // selected.
    SInt32 selected() { return GetControl32BitValue(strip_); }
    void waitForThumbnails() {
        // Running the driver alternates with short sleeps, so the background work gets time as
        // well. After 10000 rounds, at least ten seconds, the loop gives up and the check below
        // fails instead of the test hanging.
        for (int i = 0; i < 10000 && HIGalleryThumbnailsInProgress() > 0; ++i) {
            driver_.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        driver_.runUntilIdle();
        EXPECT_EQ(HIGalleryThumbnailsInProgress(), 0);
    }
    // Renders, lets the thumbnails in, renders again.
    carbon::testing::Pixels renderWithThumbnails() {
        // This first drawing is what starts the makings; without it there could be nothing to wait
        // for.
        driver_.renderPixels(window_);
        waitForThumbnails();
        return driver_.renderPixels(window_);
    }
    // Compares the raw bytes of the references, which is stricter than asking whether they name
    // the same file.
    static bool sameFile(const FSRef& x, const FSRef& y) { return std::memcmp(&x, &y, sizeof x) == 0; }

    // Used both to write the pictures and to check the pixels.
    static constexpr uint8_t kRed[3] = {200, 30, 30};
    std::string root_;
    WindowRef window_ = nullptr;
    ControlRef strip_ = nullptr;
    // The strip is given a pointer to this object, so it must outlive the strip; TearDown disposes
    // of the window before the fixture's members are destroyed.
    FakeGalleryViewCallback callback_;
    FSRef a_{}, b_{}, c_{};
};

TEST_F(GalleryStrip, CellsLieAtTheirItemsAndCarryASerialAsTheirID) {
    auto cells = three();
    EXPECT_EQ(HIGalleryCountItems(strip_), 3);
    EXPECT_EQ(GetControl32BitMaximum(strip_), 3);
    for (size_t k = 0; k < cells.size(); ++k) {
        HIRect f;
        HIViewGetFrame(cells[k], &f);
        // The cells start at 0, 140 and 280.
        EXPECT_EQ(f.origin.x, 140.0 * k);
        EXPECT_EQ(f.size.width, 140);
        EXPECT_EQ(f.size.height, 160);
        ControlID id{};
        GetControlID(cells[k], &id);
        EXPECT_EQ(id.signature, kWindowItemSignature);
        EXPECT_EQ(uint32_t(id.id), HIGalleryElementGetSerial(cells[k]));
        EXPECT_EQ(HIGalleryElementFindBySerial(uint32_t(id.id)), cells[k]);
    }
    // The serial doubles as the control ID, so the driver can find a cell by it.
    EXPECT_EQ(driver_.title(window_, SInt32(HIGalleryElementGetSerial(cells[1]))), "b.dat");
    EXPECT_TRUE(HIGalleryElementIsMovie(cells[1]));
    EXPECT_FALSE(HIGalleryElementIsMovie(cells[0]));
    // Moving the last cell after the first makes it item 2.
    HIGalleryMoveElement(strip_, cells[2], cells[0]);
    HIRect f;
    HIViewGetFrame(cells[2], &f);
    EXPECT_EQ(f.origin.x, 140);
    // Views of another class are ignored.
    ControlRef pane = nullptr;
    Rect r{0, 0, 10, 10};
    CreateUserPaneControl(window_, &r, 0, &pane);
    EXPECT_EQ(HIGalleryAddElement_Image(pane, &a_), nullptr);
    EXPECT_EQ(HIGalleryCountItems(pane), 0);
    EXPECT_FALSE(HIGallerySelectElementByItem(pane, 1, nullptr, nullptr, nullptr));
    EXPECT_FALSE(HIGalleryElementIsMovie(pane));
    // The strip is not itself a cell; 0 is the answer for a view without a serial.
    EXPECT_EQ(HIGalleryElementGetSerial(strip_), 0u);
}

TEST_F(GalleryStrip, AClickSelectsTheItemUnderItAndShowsItsFile) {
    auto cells = three();
    // 139 is the last point of item 1 and 140 the first of item 2, so the two clicks test the edge
    // between cells.
    ASSERT_TRUE(clickAt(139));
    EXPECT_EQ(selected(), 1);
    EXPECT_EQ(GetControl32BitValue(cells[0]), 1);
    ASSERT_TRUE(clickAt(140));
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(GetControl32BitValue(cells[0]), 0);
    EXPECT_EQ(GetControl32BitValue(cells[1]), 1);
    // Each change of selection first asks whether the current image is dirty, then shows the new
    // file by its kind.
    EXPECT_EQ(callback_.Names(),
              (std::vector<std::string>{"IsDirty", "Gallery_ShowImage", "IsDirty", "Gallery_ShowMovie"}));
    // Calls 0 and 2 are the IsDirty ones. Their pointer is the cell being left: null when nothing
    // was selected, then cells[0].
    EXPECT_EQ(callback_.Calls()[0].pointers[0], nullptr);
    EXPECT_EQ(callback_.Calls()[2].pointers[0], cells[0]);
    ASSERT_EQ(callback_.shownFiles.size(), 2u);
    EXPECT_TRUE(sameFile(callback_.shownFiles[0], a_));
    EXPECT_TRUE(sameFile(callback_.shownFiles[1], b_));
    callback_.Clear();
    clickAt(500); // right of the last cell: the strip itself
    EXPECT_EQ(selected(), 2);
    EXPECT_TRUE(callback_.Calls().empty());
    clickAt(145); // the selected cell again: nothing asked
    EXPECT_TRUE(callback_.Calls().empty());
}

TEST_F(GalleryStrip, ADirtyImageKeepsTheSelection) {
    auto cells = three();
    // 9 is neither 0 nor 1, so the checks below show that both flags were written.
    unsigned char movie = 9, dirty = 9;
    FSRef got{};
    ASSERT_TRUE(HIGallerySelectElementByItem(strip_, 2, &got, &movie, &dirty));
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(movie, 1);
    EXPECT_TRUE(sameFile(got, b_));
    callback_.dirty = true;
    callback_.Clear();
    // A refusal answers false, reports dirty as 1 and leaves the selected item and its cell's
    // value as they were.
    EXPECT_FALSE(HIGallerySelectElementByItem(strip_, 3, &got, &movie, &dirty));
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(GetControl32BitValue(cells[1]), 1);
    // 300 lies in item 3, which covers 280 to 419, so a click is refused in the same way as the
    // call.
    clickAt(300);
    EXPECT_EQ(selected(), 2);
    // One question from the call and one from the click, with no show call after either.
    EXPECT_EQ(callback_.Names(), (std::vector<std::string>{"IsDirty", "IsDirty"}));
    // The selected item itself: false, and IsDirty is not asked.
    callback_.Clear();
    // 7 marks the flag as untouched: a request that changes nothing leaves it alone.
    dirty = 7;
    EXPECT_FALSE(HIGallerySelectElementByItem(strip_, 2, &got, &movie, &dirty));
    EXPECT_EQ(dirty, 7);
    EXPECT_TRUE(callback_.Calls().empty());
    EXPECT_FALSE(HIGallerySelectElementByItem(strip_, 4, &got, &movie, &dirty)); // no such item
    EXPECT_TRUE(callback_.Calls().empty());
    callback_.dirty = false;
    EXPECT_TRUE(HIGallerySelectElementByControl(strip_, cells[2], &got, &movie, &dirty));
    EXPECT_EQ(HIGalleryGetSelectedElement(strip_), cells[2]);
}

TEST_F(GalleryStrip, RemovingSelectsTheCellAtItsPlaceOrTheNewLast) {
    auto cells = three();
    FSRef got{};
    unsigned char movie = 0, dirty = 0;
    HIGallerySelectElementByItem(strip_, 3, &got, &movie, &dirty);
    // Item 3 was the last, so no cell moves into its place and the new last one, cells[1], is
    // selected. The outputs describe that cell and not the removed one: file b, a movie.
    ASSERT_TRUE(HIGalleryRemoveElement(strip_, cells[2], &got, &movie, &dirty));
    EXPECT_EQ(HIGalleryCountItems(strip_), 2);
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(HIGalleryGetSelectedElement(strip_), cells[1]);
    EXPECT_TRUE(sameFile(got, b_));
    EXPECT_EQ(movie, 1);
    // The selected first cell: its neighbour moves into item 1 and is selected.
    HIGallerySelectElementByItem(strip_, 1, &got, &movie, &dirty);
    ASSERT_TRUE(HIGalleryRemoveElement(strip_, cells[0], &got, &movie, &dirty));
    EXPECT_EQ(HIGalleryGetSelectedElement(strip_), cells[1]);
    HIRect f;
    HIViewGetFrame(cells[1], &f);
    EXPECT_EQ(f.origin.x, 0);
    // The only cell: nothing is left to select.
    EXPECT_FALSE(HIGalleryRemoveElement(strip_, cells[1], &got, &movie, &dirty));
    // The false answer above only says that no cell was selected afterwards; the removal itself
    // did happen.
    EXPECT_EQ(HIGalleryCountItems(strip_), 0);
    EXPECT_EQ(selected(), 0);
    EXPECT_EQ(HIGalleryGetSelectedElement(strip_), nullptr);
}

TEST_F(GalleryStrip, TheSelectionFollowsItsCellWhenAnotherGoesOrMoves) {
    auto cells = three();
    FSRef d = file("d.dat");
    cells.push_back(HIGalleryAddElement_Image(strip_, &d));
    FSRef got{};
    unsigned char movie = 0, dirty = 0;
    HIGallerySelectElementByItem(strip_, 3, &got, &movie, &dirty);
    HIGalleryMoveElement(strip_, cells[3], cells[0]); // now a d b c
    // The move pushes cells[2] from item 3 to item 4: the selection stays with the cell, and the
    // strip's value changes to match.
    EXPECT_EQ(HIGalleryGetSelectedElement(strip_), cells[2]);
    EXPECT_EQ(selected(), 4);
    // Removing item 1 (a): the item now at its place (d) is selected, the old one cleared.
    ASSERT_TRUE(HIGalleryRemoveElement(strip_, cells[0], &got, &movie, &dirty));
    EXPECT_EQ(HIGalleryGetSelectedElement(strip_), cells[3]);
    EXPECT_EQ(GetControl32BitValue(cells[2]), 0);
    EXPECT_EQ(GetControl32BitValue(cells[3]), 1);
}

TEST_F(GalleryStrip, TheImageIsCountCellsWideAndScrollingStopsAtZero) {
    HIViewRef scroll = nullptr;
    ASSERT_EQ(HIScrollViewCreate(0, &scroll), noErr);
    const HIRect frame = CGRectMake(0, 0, 300, 160);
    HIViewSetFrame(scroll, &frame);
    // The strip leaves the window's root and is put inside a scroll view of 300 points, narrower
    // than its cells together.
    HIViewRemoveFromSuperview(strip_);
    HIViewSetFrame(strip_, &frame);
    HIViewAddSubview(HIViewGetRoot(window_), scroll);
    HIViewAddSubview(scroll, strip_);
    HIViewSetVisible(scroll, true);
    for (int k = 0; k < 5; ++k)
        HIGalleryAddElement_Image(strip_, &a_);
    EventRef info = nullptr;
    // The event is sent to the strip directly, so the sizes read are the strip's own answers and
    // not values worked out by the scroll view.
    CreateEvent(nullptr, kEventClassScrollable, kEventScrollableGetInfo, 0, 0, &info);
    ASSERT_EQ(SendEventToEventTarget(info, GetControlEventTarget(strip_)), noErr);
    HISize image{}, view{}, line{};
    GetEventParameter(info, kEventParamImageSize, typeHISize, nullptr, sizeof image, nullptr, &image);
    GetEventParameter(info, kEventParamViewSize, typeHISize, nullptr, sizeof view, nullptr, &view);
    GetEventParameter(info, kEventParamLineSize, typeHISize, nullptr, sizeof line, nullptr, &line);
    ReleaseEvent(info);
    // Five cells of 140 points. The same file may be added repeatedly; each addition gives its own
    // cell.
    EXPECT_EQ(image.width, 700);
    EXPECT_EQ(image.height, 160);
    EXPECT_EQ(view.width, 300);
    EXPECT_EQ(line.width, 20);

    HIPoint origin{};
    // With 700 points of cells in a view of 300 the origin can go as far as 400, so 200 is reached
    // unclamped.
    HIScrollViewScrollTo(scroll, CGPointMake(200, 0), &origin);
    HIRect bounds;
    HIViewGetBounds(strip_, &bounds);
    // The scroll position is the origin of the strip's bounds; its frame is not what moves.
    EXPECT_EQ(bounds.origin.x, 200);
    clickAt(10); // content x 210: item 2
    EXPECT_EQ(selected(), 2);
    // Straight to the strip, past the scroll view's own clamp.
    EventRef to = nullptr;
    CreateEvent(nullptr, kEventClassScrollable, kEventScrollableScrollTo, 0, 0, &to);
    const HIPoint negative = CGPointMake(-40, -3);
    SetEventParameter(to, kEventParamOrigin, typeHIPoint, sizeof negative, &negative);
    SendEventToEventTarget(to, GetControlEventTarget(strip_));
    ReleaseEvent(to);
    HIViewGetBounds(strip_, &bounds);
    EXPECT_EQ(bounds.origin.x, 0);
    EXPECT_EQ(bounds.origin.y, 0);
}

TEST_F(GalleryStrip, ALargeJpegGetsAThumbnailDrawn108By81) {
    const FSRef big = jpeg("big.jpg", 4000, 3000);
    ControlRef cell = HIGalleryAddElement_Image(strip_, &big);
    auto first = driver_.renderPixels(window_);
    // The placeholder first: grey 0.4 inside the bounds inset by 25.
    EXPECT_TRUE(placeholder(first.at(70, 80))) << std::hex << first.at(70, 80);
    // Drawing the cell started its making, and the placeholder fills in until the result arrives.
    EXPECT_EQ(HIGalleryThumbnailsInProgress(), 1);
    driver_.renderPixels(window_); // one making per cell, however often it is drawn
    EXPECT_EQ(HIGalleryThumbnailsInProgress(), 1);
    waitForThumbnails();
    auto pixels = driver_.renderPixels(window_);
    auto red = [&](double x, double y) { return near(pixels.at(x, y), kRed[0], kRed[1], kRed[2], 12); };
    int width = 0, height = 0;
    // Each pixel that matches adds one, so the sum along a line through the image is its width,
    // and down a column its height.
    for (int x = 0; x < 140; ++x)
        width += red(x, 77);
    for (int y = 0; y < 160; ++y)
        height += red(70, y);
    // The 4:3 picture is fitted to 108 points of width, which gives 108 * 3 / 4 = 81 of height.
    EXPECT_EQ(width, 108);
    EXPECT_EQ(height, 81);
    // The image starts at (140 - 108) / 2 = 16 across and (160 - 81) / 2 - 2.5 = 37 down, so its
    // last pixels are 123 and 117. The probes take both corners and the points just outside.
    EXPECT_TRUE(red(16, 37));
    EXPECT_TRUE(red(123, 117));
    EXPECT_FALSE(red(15, 77));
    EXPECT_FALSE(red(70, 118));
    // The name below, on white.
    EXPECT_EQ(pixels.at(4, 150) & 0xffffff, 0xffffffu);

    // Selected: blue, then white around the image.
    FSRef got{};
    unsigned char movie = 0, dirty = 0;
    ASSERT_TRUE(HIGallerySelectElementByControl(strip_, cell, &got, &movie, &dirty));
    pixels = driver_.renderPixels(window_);
    // From the left: 13 is in the blue frame, 15 in the white gap, and the image begins at 16.
    EXPECT_TRUE(near(pixels.at(13, 77), 65, 140, 229, 4)) << std::hex << pixels.at(13, 77);
    EXPECT_EQ(pixels.at(15, 77) & 0xffffff, 0xffffffu);
}

TEST_F(GalleryStrip, AColourMarksTheUpperRightHalfAndAnUpdateReplacesTheThumbnail) {
    const FSRef pic = jpeg("pic.jpg", 400, 300);
    ControlRef cell = HIGalleryAddElement_Image(strip_, &pic);
    HIGalleryElementSetColor(cell, 0, 1, 0);
    auto pixels = driver_.renderPixels(window_); // the placeholder, 25..115 x 25..135
    // (110, 30) is near the upper right corner of the placeholder and (30, 130) near the lower
    // left, on either side of the mark's diagonal.
    EXPECT_GT(channel(pixels.at(110, 30), 8), 0xc0);
    EXPECT_TRUE(placeholder(pixels.at(30, 130)));
    waitForThumbnails();
    const uint8_t blue[3] = {20, 40, 210};
    // The file is rewritten in place under the same name, so the cell's reference still leads to
    // it.
    writeJpeg(root_ + "/pic.jpg", 400, 300, blue);
    pixels = driver_.renderPixels(window_);
    EXPECT_TRUE(near(pixels.at(30, 100), kRed[0], kRed[1], kRed[2], 12)); // the old one until the new is made
    // Drawing alone keeps the finished thumbnail; this call is what has the changed file read
    // again.
    HIGalleryElementUpdateThumbnail(cell);
    waitForThumbnails();
    pixels = driver_.renderPixels(window_);
    EXPECT_TRUE(near(pixels.at(30, 100), blue[0], blue[1], blue[2], 12)) << std::hex << pixels.at(30, 100);
    // The mark lies on the thumbnail now: its upper right corner green, the lower left not.
    EXPECT_GT(channel(pixels.at(120, 40), 8), 0xc0);
    // The thumbnail covers 16 to 123 by 37 to 117, so both probes lie just inside its corners. The
    // blue has a green part of only 40, far below the limit used for the mark.
    EXPECT_TRUE(near(pixels.at(20, 115), blue[0], blue[1], blue[2], 12));
}

TEST_F(GalleryStrip, AMovieCellShowsThePoster) {
    const FSRef film = movie("film.mov");
    HIGalleryAddElement_Movie(strip_, &film);
    auto pixels = renderWithThumbnails();

    // The poster itself, read here through the same reader: its quadrants' colours.
    Handle ref = nullptr;
    OSType type = 0;
    ASSERT_EQ(QTNewDataReferenceFromFSRef(&film, 0, &ref, &type), noErr);
    Movie m = nullptr;
    ASSERT_EQ(NewMovieFromDataRef(&m, newMovieActive, nullptr, ref, type), noErr);
    // The reference was only needed to open the movie, so it goes at once.
    DisposeHandle(ref);
    PicHandle poster = GetMoviePosterPict(m);
    ASSERT_NE(poster, nullptr);
    UInt32 w = 0, h = 0;
    const UInt8* argb = nullptr;
    // The loop below reads through argb, so the picture is disposed of only after it.
    ASSERT_TRUE(QTStandInGetPictureRaster(poster, &w, &h, &argb));
    // 64 x 48 made 132 x 99, drawn in 108 (the side the cell gives) x 81.
    const double scale = 108.0 / 132.0;
    const double dw = std::floor(scale * 132), dh = std::floor(scale * 99);
    // The same centring as for a JPEG: x0 is 16 and y0 is 37.
    const double x0 = std::trunc((140 - dw) / 2), y0 = std::trunc((160 - dh) / 2 - 2.5);
    // The centres of the four quadrants are compared, away from the borders where scaling mixes
    // neighbouring colours.
    for (double fy : {0.25, 0.75})
        for (double fx : {0.25, 0.75}) {
            // Row and column are cut to whole numbers before they are combined; otherwise the
            // index would land part way along a row. With w 64 and h 48, fy 0.25 and fx 0.75 give
            // row 12, column 48, so pixel 816 at byte 3264. Byte 0 of a pixel is alpha, 1 to 3 are
            // red, green and blue.
            const UInt8* p = argb + (size_t(fy * h) * w + size_t(fx * w)) * 4;
            const uint32_t drawn = pixels.at(x0 + fx * dw, y0 + fy * dh);
            EXPECT_TRUE(near(drawn, p[1], p[2], p[3], 24)) << fx << "," << fy << ": " << std::hex << drawn << " poster "
                                                           << int(p[1]) << " " << int(p[2]) << " " << int(p[3]);
        }
    DisposeHandle(Handle(poster));
    DisposeMovie(m);
}

TEST_F(GalleryStrip, AnUnreadableFileKeepsThePlaceholderAndAsksAgain) {
    HIGalleryAddElement_Image(strip_, &a_); // "data": no image
    const FSRef broken = movie("broken.mov");
    // The reference was taken from the whole file and stays usable, as the file is shortened and
    // not replaced.
    fs::resize_file(root_ + "/broken.mov", 100); // cut inside its first box
    HIGalleryAddElement_Movie(strip_, &broken);
    auto pixels = renderWithThumbnails();
    // The middles of the first and second cell.
    for (double x : {70.0, 210.0})
        EXPECT_TRUE(placeholder(pixels.at(x, 80))) << x << ": " << std::hex << pixels.at(x, 80);
    driver_.renderPixels(window_);
    // A failed making leaves the cell without a thumbnail, so the next drawing starts another: one
    // for each of the two cells. TearDown waits for them.
    EXPECT_EQ(HIGalleryThumbnailsInProgress(), 2);
}

TEST_F(GalleryStrip, ARenamedFileGivesItsNewName) {
    ControlRef cell = HIGalleryAddElement_Image(strip_, &a_);
    const SInt32 id = SInt32(HIGalleryElementGetSerial(cell));
    EXPECT_EQ(driver_.title(window_, id), "a.dat");
    const UniChar name[] = {'r', 'e', 'n', 'a', 'm', 'e', 'd', '.', 'j', 'p', 'g'};
    // The length is passed as 11, so the name needs no terminator. a_ is not updated by the call.
    ASSERT_EQ(FSRenameUnicode(&a_, 11, name, 0, nullptr), noErr);
    // The cell keeps the name it read when added; the rename shows only after the update below.
    EXPECT_EQ(driver_.title(window_, id), "a.dat");
    HIGalleryElementUpdateName(cell);
    EXPECT_EQ(driver_.title(window_, id), "renamed.jpg");
}

TEST_F(GalleryStrip, CellsGoWhileTheirThumbnailsAreMade) {
    const FSRef pic = jpeg("pic.jpg", 640, 480);
    const FSRef film = movie("film.mov");
    std::vector<ControlRef> cells;
    for (int k = 0; k < 8; ++k)
        cells.push_back(k % 2 ? HIGalleryAddElement_Movie(strip_, &film) : HIGalleryAddElement_Image(strip_, &pic));
    driver_.renderPixels(window_);             // eight makings start
    HIGalleryElementUpdateThumbnail(cells[1]); // asked again while its making runs
    FSRef got{};
    unsigned char movie = 0, dirty = 0;
    std::vector<uint32_t> gone;
    // Two images and two movies go, at both ends and in the middle, which leaves cells 1, 2, 5 and
    // 6. The controls are passed rather than item numbers, so a removal does not shift the ones
    // that follow.
    for (int k : {0, 3, 4, 7}) {
        // The serial is read before the removal, since the control cannot be asked afterwards.
        gone.push_back(HIGalleryElementGetSerial(cells[k]));
        HIGalleryRemoveElement(strip_, cells[k], &got, &movie, &dirty);
    }
    // The makings of removed cells have to end too: the count must reach 0 although those cells
    // are gone.
    waitForThumbnails();
    for (uint32_t serial : gone)
        EXPECT_EQ(HIGalleryElementFindBySerial(serial), nullptr);
    EXPECT_EQ(HIGalleryCountItems(strip_), 4);
    auto pixels = renderWithThumbnails();
    driver_.renderPixels(window_);
    EXPECT_EQ(HIGalleryThumbnailsInProgress(), 0);                        // every cell left has its thumbnail
    EXPECT_TRUE(near(pixels.at(210, 77), kRed[0], kRed[1], kRed[2], 12)); // item 2: cells[2], an image
    // The whole strip goes with makings under way.
    HIGalleryElementUpdateThumbnail(cells[1]);
    HIGalleryElementUpdateThumbnail(cells[2]);
    // An update starts its making at once, without waiting for a drawing.
    EXPECT_EQ(HIGalleryThumbnailsInProgress(), 2);
    // The cells go with the strip, so the two makings end with no cell to deliver to. TearDown
    // does not use strip_ and can still dispose of the window.
    DisposeControl(strip_);
    waitForThumbnails();
}

} // namespace
