// The movie view: fitted and centred in its area, closed while hidden, scrolled origins kept in range,
// nothing for a file that is no movie, and playback on the manual clock.

#include "GalleryFixture.h"

#include "capture/framework/util/WindowItems.h"
#include "capture/windows/gallery/MovieView.h"
#include "platform/simbus/simbus_time.h"

#include <cmath>
#include <memory>

namespace {

using gallery_test::GalleryTest;
using testing_images::Rgb8;

constexpr int kHolder = 9;
const std::string kPattern = std::string(ORV_SOURCE_DIR) + "/platform/quicktime/tests/data/pattern.mov";

// Drops the top byte, the alpha, and keeps red, green and blue.
Rgb8 rgbOf(uint32_t argb) {
    return Rgb8{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
}

class MovieViewTest : public GalleryTest {
protected:
    static void SetUpTestSuite() {
        // The view classes (the movie view's and the movie control's) are registered before any count is
        // taken: their identifiers live for the process.
        Rect bounds{100, 100, 200, 200};
        WindowRef w = nullptr;
        CreateNewWindow(kDocumentWindowClass, 0, &bounds, &w);
        ControlRef view = nullptr;
        HIMovieCreate(&view, w);
        FSRef pattern{};
        FSPathMakeRef(reinterpret_cast<const UInt8*>(kPattern.c_str()), &pattern, nullptr);
        // Shown before it gets its movie, because a hidden view opens no movie control, and the
        // control's class would then not be registered here.
        HIViewSetVisible(view, true);
        HIMovieSetMovie(view, &pattern);
        DisposeControl(view);
        DisposeWindow(w);
    }
    void SetUp() override {
        GalleryTest::SetUp();
        Rect bounds{100, 100, 600, 900}; // 800 × 500
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window_), noErr);
        ShowWindow(window_);
        const Rect pane{0, 0, 500, 800};
        ControlRef holder = nullptr;
        ASSERT_EQ(CreateUserPaneControl(window_, &pane, kControlSupportsEmbedding, &holder), noErr);
        const ControlID id{kWindowItemSignature, kHolder};
        SetControlID(holder, &id);
        view_ = std::make_unique<CMovieView>(window_, kHolder);
    }
    void TearDown() override {
        view_.reset();
        DisposeWindow(window_);
        // The playback test switches the clock to manual for the whole process. Undoing it here
        // works even when a failed assertion ends that test early.
        simbus_time_set_manual(0);
        GalleryTest::TearDown();
    }
    // Asked for anew on each use and not kept: hiding the view closes the control, and showing it
    // opens another. Null means that no movie is open.
    ControlRef control() { return HIMovieGetMovieControl(view_->GetMovieView()); }
    // Gives an empty rectangle when no movie is open, so a comparison with the wanted frame fails
    // plainly.
    HIRect controlFrame() {
        HIRect frame = CGRectZero;
        if (ControlRef c = control())
            HIViewGetFrame(c, &frame);
        return frame;
    }
    QTStandInMovieControlState state() {
        QTStandInMovieControlState s{};
        EXPECT_TRUE(QTStandInGetMovieControlState(control(), &s));
        return s;
    }
    WindowRef window_ = nullptr;
    std::unique_ptr<CMovieView> view_;
};

TEST(RescaleImage, FillsOneWayKeepingTheShapeAndLeavesEmptySizesAlone) {
    // The tighter side decides and the other is cut to a whole number: 320 × 240 in 800 × 500 is
    // held by the height, and 320 × 500 / 240 = 666.7 gives 666. 1000 × 200 is held by the width
    // and gives 800 × 160. Small sizes grow too, as 1 × 1 does to 500 × 500, and a zero on either
    // side, of image or area, changes nothing.
    struct Case {
        unsigned long w, h, maxW, maxH, wantW, wantH;
    } cases[] = {
        {320, 240, 800, 500, 666, 500}, {1024, 1360, 800, 500, 376, 500}, {1000, 200, 800, 500, 800, 160},
        {800, 500, 800, 500, 800, 500}, {1, 1, 800, 500, 500, 500},       {0, 240, 800, 500, 0, 240},
        {320, 0, 800, 500, 320, 0},     {320, 240, 0, 500, 320, 240},     {320, 240, 800, 0, 320, 240},
    };
    for (const Case& c : cases) {
        unsigned long w = c.w, h = c.h;
        RescaleImage(&w, &h, c.maxW, c.maxH);
        EXPECT_EQ(w, c.wantW) << c.w << " × " << c.h << " in " << c.maxW << " × " << c.maxH;
        EXPECT_EQ(h, c.wantH) << c.w << " × " << c.h << " in " << c.maxW << " × " << c.maxH;
    }
    unsigned long h = 240;
    // Without a width there is no shape to keep, so the height stays as it was.
    RescaleImage(nullptr, &h, 800, 500);
    EXPECT_EQ(h, 240u);
}

TEST_F(MovieViewTest, TheMovieFillsTheAreaOneWayAndIsCentred) {
    // The origin is half of what is left over: (800 - 666) / 2 = 67, (800 - 376) / 2 = 212 and,
    // downwards, (500 - 160) / 2 = 170.
    struct Case {
        const char* what;
        int w, h;
        HIRect want;
    } cases[] = {
        {"wide", 320, 240, CGRectMake(67, 0, 666, 500)},
        {"tall", 1024, 1360, CGRectMake(212, 0, 376, 500)},
        {"wider than the area's shape", 1000, 200, CGRectMake(0, 170, 800, 160)},
    };
    // The same view takes the movies one after another without Free between them, so each Allocate
    // also has to replace the movie before it.
    for (const Case& c : cases) {
        const FSRef ref = movie(std::string(c.what) + ".mov", c.w, c.h, {{10, 200, 30}});
        EXPECT_EQ(view_->Allocate(&ref), noErr);
        ASSERT_NE(control(), nullptr) << c.what;
        const HIRect f = controlFrame();
        EXPECT_TRUE(CGRectEqualToRect(f, c.want))
            << c.what << ": " << f.origin.x << ", " << f.origin.y << " " << f.size.width << " × " << f.size.height;
    }
    // The fixture of the platform's tests: 64 × 48, three frames.
    const FSRef pattern = refOf(kPattern);
    EXPECT_EQ(view_->Allocate(&pattern), noErr);
    EXPECT_TRUE(CGRectEqualToRect(controlFrame(), CGRectMake(67, 0, 666, 500)));
    EXPECT_EQ(QTStandInGetMovieSampleCount(state().movie), 3);
    // The area grows: the movie follows.
    HIRect bigger = CGRectMake(0, 0, 1000, 500);
    HIViewSetFrame(view_->GetScrollView(), &bigger);
    HIViewSetFrame(view_->GetMovieView(), &bigger);
    // Called once both the scroll view and the movie view inside it have their new frames, so that
    // the fit is worked out from the final area.
    view_->ForceRecalc();
    EXPECT_TRUE(CGRectEqualToRect(controlFrame(), CGRectMake(167, 0, 666, 500)));
    // An empty area fits nothing: the movie stays where it was.
    const HIRect none = CGRectMake(0, 0, 0, 0);
    HIViewSetFrame(view_->GetScrollView(), &none);
    HIViewSetFrame(view_->GetMovieView(), &none);
    view_->ForceRecalc();
    EXPECT_TRUE(CGRectEqualToRect(controlFrame(), CGRectMake(167, 0, 666, 500)));
    view_->Free();
    EXPECT_EQ(control(), nullptr);
}

TEST_F(MovieViewTest, HidingClosesTheMovieAndShowingOpensItAgain) {
    const FSRef ref = movie("m.mov", 320, 240, {{10, 200, 30}});
    view_->Allocate(&ref);
    ASSERT_NE(control(), nullptr);
    // It is the enclosing scroll view that is hidden, not the movie view itself, and the movie
    // must close all the same.
    HIViewSetVisible(view_->GetScrollView(), false);
    EXPECT_EQ(control(), nullptr);
    // A movie given while hidden opens when shown.
    const FSRef other = movie("n.mov", 1024, 1360, {{10, 200, 30}});
    view_->Allocate(&other);
    EXPECT_EQ(control(), nullptr);
    HIViewSetVisible(view_->GetScrollView(), true);
    ASSERT_NE(control(), nullptr);
    // The frame tells which movie was opened: n.mov is tall and lies at 212, while m.mov would lie
    // at 67 and be 666 wide.
    EXPECT_TRUE(CGRectEqualToRect(controlFrame(), CGRectMake(212, 0, 376, 500)));
}

TEST_F(MovieViewTest, AScrolledOriginIsKeptAtZeroOrMore) {
    // Plays the scroll view's part by sending scrollable events straight to the movie view. With
    // an origin it is a request to scroll there; without one the view's own origin is read from
    // the event afterwards, which is why the event is released last.
    auto send = [&](UInt32 kind, const HIPoint* origin) {
        EventRef e = nullptr;
        EXPECT_EQ(CreateEvent(nullptr, kEventClassScrollable, kind, 0, 0, &e), noErr);
        if (origin)
            SetEventParameter(e, kEventParamOrigin, typeHIPoint, sizeof *origin, origin);
        EXPECT_EQ(SendEventToEventTarget(e, GetControlEventTarget(view_->GetMovieView())), noErr);
        // Starts at -1, so an answer the view never wrote cannot pass for the expected 0.
        HIPoint answer{-1, -1};
        if (!origin)
            GetEventParameter(e, kEventParamOrigin, typeHIPoint, nullptr, sizeof answer, nullptr, &answer);
        ReleaseEvent(e);
        return answer;
    };
    // One coordinate is below zero and one is not: x is raised to 0 while y stays 10, so each is
    // limited on its own.
    const HIPoint to{-5, 10};
    send(kEventScrollableScrollTo, &to);
    const HIPoint kept = send(kEventScrollableGetInfo, nullptr);
    EXPECT_EQ(kept.x, 0);
    EXPECT_EQ(kept.y, 10);
}

TEST_F(MovieViewTest, AFileThatIsNoMovieShowsTheGround) {
    const FSRef note = text("note.txt");
    // A file that holds no movie is not an error to the caller; the view just opens no control.
    EXPECT_EQ(view_->Allocate(&note), noErr);
    EXPECT_EQ(control(), nullptr);
    const auto pixels = driver_.renderPixels(window_);
    // The middle of the 800 × 500 area, where a movie of any shape would lie. Nearly equal
    // channels mean the neutral ground.
    const Rgb8 ground = rgbOf(pixels.at(400, 250));
    EXPECT_NEAR(ground.r, ground.g, 1);
    EXPECT_NEAR(ground.g, ground.b, 1);
    EXPECT_EQ(OpenMovie(&note), nullptr);
    EXPECT_EQ(OpenMovie(nullptr), nullptr);
}

TEST_F(MovieViewTest, PlayingShowsFrameKAfterKTwelfthsOfASecond) {
    const std::vector<Rgb8> colours = {{230, 20, 20}, {20, 230, 20}, {20, 20, 230},
                                       {230, 230, 20}, {20, 230, 230}, {230, 20, 230}};
    const FSRef ref = movie("play.mov", 32, 24, colours);
    // The clock is made manual before the movie is opened, so that from then on time passes only
    // through the driver's advance.
    simbus_time_set_manual(1);
    view_->Allocate(&ref);
    ASSERT_NE(control(), nullptr);
    const HIRect f = controlFrame(); // 666 × 500 at 67: the bar is its lowest 16 points
    ASSERT_TRUE(CGRectEqualToRect(f, CGRectMake(67, 0, 666, 500)));
    // The middle of the picture without the controller bar: x = 67 + 333 = 400, y = (500 - 16) / 2
    // = 242. Both this point and the button's leave out the frame's top, which the assertion above
    // fixes at 0.
    const HIPoint centre{f.origin.x + f.size.width / 2, (f.size.height - double(kQTStandInControllerBarHeight)) / 2};
    auto shown = [&] { return rgbOf(driver_.renderPixels(window_).at(centre.x, centre.y)); };
    EXPECT_TRUE(gallery_test::near(shown(), colours[0], 3));
    EXPECT_FALSE(state().playing);

    const HIPoint playButton{f.origin.x + double(kQTStandInPlayButtonWidth) / 2,
                             f.size.height - double(kQTStandInControllerBarHeight) / 2};
    ASSERT_TRUE(driver_.mouseDown(window_, playButton));
    EXPECT_TRUE(state().playing);
    // Microseconds of the manual clock since the start; frame k shows ceil((k - from) / 12 s) after the
    // (re)start at frame `from`.
    uint64_t clock = 0, origin = 0;
    size_t from = 0;
    // Takes a time counted from the start and advances by the difference. It must not be given a
    // time before clock, since the unsigned subtraction would wrap round to a huge step.
    auto advanceTo = [&](uint64_t at) {
        driver_.advance(double(at - clock) / 1e6);
        clock = at;
    };
    for (size_t k = 1; k < colours.size(); ++k) {
        // Frame 1 is due at 83333.3 µs, so it first shows at 83334 and frame 0 still stands at
        // 83333. After the pause origin is 1250000 and from is 3, which puts frame 4 at 1333334.
        const uint64_t at = origin + uint64_t(std::ceil(double(k - from) * 1e6 / 12));
        advanceTo(at - 1);
        EXPECT_TRUE(gallery_test::near(shown(), colours[k - 1], 3)) << "just before frame " << k;
        // The control's timer asks for a drawing at the new frame, not before.
        EXPECT_FALSE(HIViewGetNeedsDisplay(control())) << k;
        advanceTo(at);
        EXPECT_TRUE(HIViewGetNeedsDisplay(control())) << k;
        EXPECT_TRUE(gallery_test::near(shown(), colours[k], 3)) << "frame " << k << ": " << gallery_test::show(shown());
        EXPECT_EQ(state().frameShown, long(k));
        if (k == 3) {
            // Paused for a second: the frame stays; played again from there.
            ASSERT_TRUE(driver_.mouseDown(window_, playButton));
            EXPECT_FALSE(state().playing);
            // Drawn once to use up the redraw that the click may have asked for; a request found
            // after the idle second would then come from the paused movie itself.
            shown();
            advanceTo(clock + 1'000'000);
            EXPECT_FALSE(HIViewGetNeedsDisplay(control()));
            EXPECT_TRUE(gallery_test::near(shown(), colours[3], 3));
            ASSERT_TRUE(driver_.mouseDown(window_, playButton));
            // The second spent paused does not count as playing time, so later frames are timed
            // from this click and from frame 3.
            origin = clock;
            from = 3;
        }
    }
    // The end (six frames of 50 / 600 s): the last frame stays, the movie stops and the bar is drawn again.
    advanceTo(origin + 250'000 - 1);
    EXPECT_TRUE(state().playing);
    EXPECT_FALSE(HIViewGetNeedsDisplay(control()));
    advanceTo(origin + 250'000);
    EXPECT_FALSE(state().playing);
    EXPECT_TRUE(HIViewGetNeedsDisplay(control()));
    EXPECT_TRUE(gallery_test::near(shown(), colours.back(), 3));
}

} // namespace
