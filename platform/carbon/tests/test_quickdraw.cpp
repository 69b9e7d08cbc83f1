/*
 * Tests QuickDraw drawing by reading the resulting pixels back. Offscreen worlds are filled by
 * rectangles, a Core Graphics context and recorded pictures, and then a bevel button is rendered
 * with pictures and icons as its content. One helper records a single-colour picture and another
 * builds an icon family byte by byte; the bevel fixture writes both into a temporary bundle so
 * that they load as resources. A test that makes a world the current port restores the old port
 * before disposing of the world.
 */
#include "ToolboxFixture.h"
#include "platform/carbon/QuickDraw.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/Resources.h"
#include "platform/carbon/testing/NibBuilder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using QuickDraw = Toolbox;

// The bytes of a 32-bit world's pixel: pad, red, green, blue.
uint32_t pixelAt(GWorldPtr g, int x, int y) {
    // Rows are GetPixRowBytes apart and a pixel takes 4 bytes. Joining the bytes by shifts gives
    // the same number on hosts of either byte order: FF 12 56 9A reads as 0xFF12569A. Nothing
    // checks x and y, so they must lie inside the world.
    PixMapHandle pm = GetGWorldPixMap(g);
    const auto* p =
        reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + size_t(y) * size_t(GetPixRowBytes(pm)) + size_t(x) * 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

TEST_F(QuickDraw, PaintRectFillsAWorldWithTheForegroundColour) {
    GWorldPtr g = nullptr;
    const Rect bounds = qdRect(0, 0, 8, 6);
    ASSERT_EQ(NewGWorld(&g, 32, &bounds, nullptr, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(g);
    // The base address read by pixelAt is meant to be used while the pixels are locked.
    ASSERT_TRUE(LockPixels(pm));
    // Eight pixels of 4 bytes make 32 bytes a row, with no padding at this width.
    EXPECT_EQ(GetPixRowBytes(pm), 32);
    EXPECT_EQ(GetPixDepth(pm), 32);
    CGrafPtr saved = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&saved, &device);
    SetGWorld(g, nullptr);
    struct Step {
        RGBColor colour;
        Rect rect;
    };
    const Step steps[] = {
        {{0xFFFF, 0, 0}, qdRect(0, 0, 8, 6)},           // all red
        {{0, 0x8000, 0xFFFF}, qdRect(2, 1, 3, 2)},      // a blue-green block at x 2..4, y 1..2
        {{0x1234, 0x5678, 0x9ABC}, qdRect(7, 5, 4, 4)}, // clipped to the corner pixel
    };
    for (const Step& s : steps) {
        RGBForeColor(&s.colour);
        PaintRect(&s.rect);
    }
    RGBColor fore{};
    GetForeColor(&fore);
    EXPECT_EQ(fore.red, 0x1234);
    struct Probe {
        int x, y;
        uint32_t bytes;
    };
    // The probes sit on both sides of the edges: x 4, y 2 is the last pixel of the block, while x
    // 5 and y 3 are still red. The 16-bit components keep their high byte, so 0x1234, 0x5678,
    // 0x9ABC becomes 12 56 9A.
    const Probe probes[] = {{0, 0, 0xFFFF0000}, {1, 1, 0xFFFF0000}, {2, 1, 0xFF0080FF}, {4, 2, 0xFF0080FF},
                            {5, 2, 0xFFFF0000}, {4, 3, 0xFFFF0000}, {7, 5, 0xFF12569A}, {6, 5, 0xFFFF0000}};
    for (const Probe& p : probes)
        EXPECT_EQ(pixelAt(g, p.x, p.y), p.bytes) << p.x << "," << p.y;
    RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBBackColor(&white);
    Rect one = qdRect(0, 0, 1, 1);
    EraseRect(&one);
    EXPECT_EQ(pixelAt(g, 0, 0), 0xFFFFFFFFu);
    UnlockPixels(pm);
    // The world is still the current port here, so the saved port has to come back before the
    // world is disposed of.
    SetGWorld(saved, device);
    DisposeGWorld(g);
    EXPECT_EQ(GetGWorldPixMap(g), nullptr);
}

TEST_F(QuickDraw, ACGContextDrawsIntoAWorldsPixels) {
    GWorldPtr g = nullptr;
    const Rect bounds = qdRect(0, 0, 4, 3);
    ASSERT_EQ(NewGWorld(&g, 32, &bounds, nullptr, nullptr, 0), noErr);
    CGContextRef c = nullptr;
    ASSERT_EQ(QDBeginCGContext(g, &c), noErr);
    CGContextRef again = nullptr;
    EXPECT_EQ(QDBeginCGContext(g, &again), paramErr) << "one at a time";
    CGContextSetRGBFillColor(c, 1, 1, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 1, 1)); // origin bottom-left, y up
    EXPECT_EQ(QDEndCGContext(g, &c), noErr);
    EXPECT_EQ(c, nullptr);
    // The world is 3 rows high and Core Graphics counts from the bottom, so its row 0 is QuickDraw
    // row 3 - 1 - 0 = 2. The mask leaves the pad byte out of the comparison.
    EXPECT_EQ(pixelAt(g, 0, 2) & 0x00FFFFFFu, 0x00FFFF00u);
    EXPECT_EQ(pixelAt(g, 0, 0) & 0x00FFFFFFu, 0u);
    DisposeGWorld(g);
    // A port that is gone (a window's port: test_view_feedback.cpp).
    EXPECT_EQ(QDBeginCGContext(g, &c), paramErr);
}

TEST_F(QuickDraw, RefusesWorldsItCannotHold) {
    // A made-up non-null value, never followed, so the null check below shows that a refused call
    // clears the result.
    GWorldPtr g = reinterpret_cast<GWorldPtr>(1);
    const Rect ok = qdRect(0, 0, 4, 4), empty = qdRect(0, 0, 0, 4);
    EXPECT_EQ(NewGWorld(&g, 16, &ok, nullptr, nullptr, 0), paramErr);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(NewGWorld(&g, 32, &empty, nullptr, nullptr, 0), paramErr);
}

// The button picture of the preferences window: recorded through a temporary window's port.
PicHandle swatch(RGBColor colour) {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    WindowRef w = nullptr;
    Rect bounds = qdRect(0, 0, 30, 16);
    CreateNewWindow(kDocumentWindowClass, 0, &bounds, &w);
    SetPortWindowPort(w);
    OpenCPicParams params{};
    params.srcRect = qdRect(0, 0, 30, 16);
    // The resolution is a 16.16 fixed-point number, so 72 << 16 stands for 72 dots per inch.
    params.hRes = params.vRes = 72 << 16;
    params.version = -2;
    PicHandle pic = OpenCPicture(&params);
    RGBForeColor(&colour);
    PaintRect(&params.srcRect);
    // Recording belongs to the window's port, so it has to be closed before the window goes away.
    ClosePicture();
    DisposeWindow(w);
    SetPort(saved);
    return pic;
}

TEST_F(QuickDraw, APictureRecordsItsDrawingAndDrawsStretched) {
    PicHandle pic = swatch(RGBColor{0, 0xFFFF, 0});
    ASSERT_NE(pic, nullptr);
    Rect frame{};
    QDGetPictureBounds(pic, &frame);
    EXPECT_EQ(frame.right - frame.left, 30);
    EXPECT_EQ(frame.bottom - frame.top, 16);
    GWorldPtr g = nullptr;
    const Rect bounds = qdRect(0, 0, 10, 10);
    ASSERT_EQ(NewGWorld(&g, 32, &bounds, nullptr, nullptr, 0), noErr);
    CGrafPtr saved = nullptr;
    GetGWorld(&saved, nullptr);
    SetGWorld(g, nullptr);
    // Covers x 2..6 and y 2..4, so the 30 by 16 picture is shrunk by different factors across and
    // down. The probes below take two opposite corners and then the first pixel past the right and
    // bottom edges.
    const Rect dst = qdRect(2, 2, 5, 3);
    DrawPicture(pic, &dst);
    EXPECT_EQ(QDError(), noErr);
    EXPECT_EQ(pixelAt(g, 2, 2), 0xFF00FF00u);
    EXPECT_EQ(pixelAt(g, 6, 4), 0xFF00FF00u);
    EXPECT_EQ(pixelAt(g, 7, 4), 0u);
    EXPECT_EQ(pixelAt(g, 2, 5), 0u);

    // Bytes that are not a picture of this layout draw nothing.
    const std::string bad[] = {std::string(10, '\0'),
                               std::string("\x00\x12\x00\x00\x00\x00\x00\x01\x00\x01XXXX\x00\x01\x00\x01", 18)};
    for (const std::string& b : bad) {
        Handle h = NewHandle(Size(b.size()));
        std::copy(b.begin(), b.end(), *h);
        DrawPicture(reinterpret_cast<PicHandle>(h), &bounds);
        EXPECT_EQ(QDError(), paramErr);
        // Filled with ones so that the zero read afterwards must have been written by the call.
        Rect r{1, 1, 1, 1};
        QDGetPictureBounds(reinterpret_cast<PicHandle>(h), &r);
        EXPECT_EQ(r.right, 0);
        DisposeHandle(h);
    }
    // Truncated by one byte.
    Handle cut = reinterpret_cast<Handle>(pic);
    // Replaces cut with a copy of the data, so the shortening below leaves pic whole for
    // KillPicture.
    HandToHand(&cut);
    SetHandleSize(cut, GetHandleSize(cut) - 1);
    DrawPicture(reinterpret_cast<PicHandle>(cut), &bounds);
    EXPECT_EQ(QDError(), paramErr);
    DisposeHandle(cut);
    // The rejected pictures were drawn into the full bounds, so a pixel outside the earlier
    // stretched picture would show whether one of them had painted before it was refused.
    EXPECT_EQ(pixelAt(g, 0, 0), 0u);
    SetGWorld(saved, nullptr);
    DisposeGWorld(g);
    KillPicture(pic);
}

// A 16×16 icon family: every channel one run per row pair, the mask opaque.
std::string iconFamily(uint8_t r, uint8_t g, uint8_t b) {
    std::string image;
    for (uint8_t v : {r, g, b})
        for (int i = 0; i < 2; ++i) { // 256 samples as two runs of 128
            // A run's control byte is its length plus 125, so 128 equal samples are written as
            // 0x80 + 125 = 253. Two such runs give the 256 samples of one 16 by 16 channel.
            image.push_back(char(0x80 + 125));
            image.push_back(char(v));
        }
    const std::string mask(256, '\xff');
    auto element = [](const char* type, const std::string& data) {
        std::string e(type, 4);
        // An element's length counts its own 8-byte header and is stored high byte first. The
        // image has 3 channels of 2 runs of 2 bytes, which is 12, so its length is 20; the mask's
        // is 256 + 8 = 264.
        const uint32_t n = uint32_t(data.size() + 8);
        for (int s = 24; s >= 0; s -= 8)
            e.push_back(char((n >> s) & 0xFF));
        return e + data;
    };
    std::string body = element("is32", image) + element("s8mk", mask);
    std::string out = "icns";
    // The family's length also includes its header: 20 + 264 + 8 = 292.
    const uint32_t n = uint32_t(body.size() + 8);
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(char((n >> s) & 0xFF));
    return out + body;
}

// Gives its tests a temporary bundle holding picture 2005 and icon family 6600, with its resource
// map open, and a visible window with one empty bevel button. The tests share the button, and its
// middle pixel tells which content is shown.
class BevelContent : public QuickDraw {
protected:
    void SetUp() override {
        QuickDraw::SetUp();
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable string; root_ takes the finished name.
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bevelXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        std::filesystem::create_directories(root_ + "/Resources");
        std::ofstream(root_ + "/Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>test.bevel</string></dict></plist>";
        PicHandle pic = swatch(RGBColor{0xFFFF, 0x8000, 0});
        // The resource file is the raw content of the picture handle, and its name carries the
        // type and the id under which it is looked up.
        std::ofstream(root_ + "/Resources/PICT-2005.rsrc", std::ios::binary)
            << std::string(*reinterpret_cast<Handle>(pic), size_t(GetHandleSize(reinterpret_cast<Handle>(pic))));
        KillPicture(pic);
        std::ofstream(root_ + "/Resources/icns-6600.rsrc", std::ios::binary) << iconFamily(0x20, 0x40, 0xC0);
        // The root has to be set before the bundle is looked up by identifier, and the resource
        // map opened before a control asks for content by id.
        CFStandInSetBundleRoot(CFSTR("test.bevel"), root_.c_str());
        bundle_ = CFBundleGetBundleWithIdentifier(CFSTR("test.bevel"));
        refNum_ = CFBundleOpenBundleResourceMap(bundle_);
        WindowRef w = nullptr;
        Rect bounds = qdRect(50, 50, 120, 60);
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &w), noErr);
        window_ = w;
        Rect r = qdRect(10, 10, 40, 30);
        ASSERT_EQ(CreateBevelButtonControl(w, &r, nullptr, 0, 0, nullptr, 0, 0, 0, &bevel_), noErr);
        ShowWindow(w);
    }
    void TearDown() override {
        // Undoes the set-up in reverse: the window that may show resources goes first, then the
        // map, the bundle root and the files, and the base fixture last.
        DisposeWindow(window_);
        CFBundleCloseBundleResourceMap(bundle_, refNum_);
        CFStandInSetBundleRoot(CFSTR("test.bevel"), nullptr);
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of the teardown.
        std::filesystem::remove_all(root_, ec);
        QuickDraw::TearDown();
    }
    uint32_t centre() {
        const carbon::testing::Pixels px = driver_.renderPixels(window_);
        // The button is at (10, 10) and 40 by 30 in size, so its middle is (10 + 20, 10 + 15).
        // Change these numbers together with the frame in SetUp.
        return px.at(30, 25);
    }
    std::string root_;
    CFBundleRef bundle_ = nullptr;
    ResFileRefNum refNum_ = -1;
    WindowRef window_ = nullptr;
    ControlRef bevel_ = nullptr;
};

TEST_F(BevelContent, ShowsAPictureHandleAPictureResourceOrAnIconFamily) {
    EXPECT_EQ(centre(), 0xFF000000u | kCarbonStandInRenderButtonFace) << "no content: the face";
    PicHandle own = swatch(RGBColor{0, 0, 0xFFFF});
    struct Case {
        ControlButtonContentInfo info;
        uint32_t expected;
    };
    ControlButtonContentInfo handle{kControlContentPictHandle, {}};
    handle.u.picture = own;
    ControlButtonContentInfo resource{kControlContentPictRes, {}};
    resource.u.resID = 2005;
    ControlButtonContentInfo icon{kControlContentIconSuiteRes, {}};
    icon.u.resID = 6600;
    ControlButtonContentInfo missing{kControlContentPictRes, {}};
    missing.u.resID = 2006;
    // The missing resource comes last, after an icon was shown, so the plain face also proves that
    // old content does not stay behind.
    const Case cases[] = {{handle, 0xFF0000FF},
                          {resource, 0xFFFF8000},
                          {icon, 0xFF2040C0},
                          {missing, 0xFF000000u | kCarbonStandInRenderButtonFace}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info.contentType);
        ASSERT_EQ(SetBevelButtonContentInfo(bevel_, &c.info), noErr);
        EXPECT_EQ(centre(), c.expected);
        ControlButtonContentInfo back{};
        ASSERT_EQ(GetBevelButtonContentInfo(bevel_, &back), noErr);
        EXPECT_EQ(back.contentType, c.info.contentType);
    }
    ControlButtonContentInfo odd{77, {}};
    EXPECT_EQ(SetBevelButtonContentInfo(bevel_, &odd), paramErr);
    // The button's last accepted content was the missing resource, so the test's own picture is no
    // longer in use and can be freed.
    KillPicture(own);
    // Lets go of the loaded resources while the map is still open, since TearDown closes it.
    ReleaseResource(reinterpret_cast<Handle>(GetPicture(2005)));
    ReleaseResource(GetResource(fourCharCode("icns"), 6600));
}

TEST_F(BevelContent, ANibBevelNamesItsIconFamily) {
    carbon::testing::NibControl lock;
    lock.kind = "bevel";
    lock.id = 4506;
    // The same frame and window size as the fixture's button, so the middle is again (30, 25).
    lock.frame = CGRectMake(10, 10, 40, 30);
    lock.icon = 6600;
    carbon::testing::NibWindow w;
    w.bounds = CGRectMake(50, 50, 120, 60);
    w.controls = {lock};
    CFDataRef data = carbon::testing::NibBuilder().window("Prefs_TimeLapse", w).copyData();
    IBNibRef nib = nullptr;
    ASSERT_EQ(CarbonStandInCreateNibReferenceFromData(data, &nib), noErr);
    CFRelease(data);
    WindowRef win = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Prefs_TimeLapse"), &win), noErr);
    // The window is shown and rendered after this, so it must not rely on the nib reference.
    DisposeNibReference(nib);
    ShowWindow(win);
    EXPECT_EQ(driver_.renderPixels(win).at(30, 25), 0xFF2040C0u);
    DisposeWindow(win);
    ReleaseResource(GetResource(fourCharCode("icns"), 6600));
}

} // namespace
