// The generic dispatch call on a simulated camera: the camera's codes as one table, the codes that reach
// the camera's features and the bus library, and the library's own codes.
#include "platform/simbus/CameraCore.h"
#include "qlet_sim_fixture.h"
#include "quillet/api/CKamera.h"
#include "quillet/api/CameraTypeTable.h"
#include "vexilink/VexilinkIdentities.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using namespace qtest;

namespace {

// Opens one simulated camera and keeps two views of it: cam_ for the device side and k_ for the
// library's object, so a test can check both ends of a dispatch call.
class Dispatch : public SimBusTest {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        simbus_time_set_scale(2.0);
        cam_ = &addCamera("Orvanta T106", 1);
        cam_->withCore([](simbus::CameraCore& c) {
            c.setFpgaStatus(2);
            c.settings().sensor.noise = false;
            // The owner capture delay and delay 7, which codes 7, 8, 29 and 30 reach.
            for (uint8_t id : {0x2A, 0x2B, 0x2C, 0x2D})
                if (c.feature(id) == nullptr)
                    c.features().push_back(simbus::FeatureDef{id, 0, 0xFFFF, 0xFFFF, 0});
        });
        // The simulated camera gets its features first, so the library meets it complete when it
        // searches the bus and opens it.
        initAndFind();
        ASSERT_EQ(QLET_OpenCamera(cam_->guid(), nullptr, 0, nullptr, nullptr), 0);
        k_ = lib().find(cam_->guid());
        ASSERT_NE(k_, nullptr);
    }
    // The library outlives the test: no table of this test's stack and no debug callback are left behind.
    void TearDown() override {
        // An empty record is needed to drop the table, because code 6 refuses a null argument and
        // would leave the old pointers in place. Code 13 does take null as off. Both go to guid 0,
        // which addresses the library itself.
        QLET_LUT none{};
        QLET_Dispatch(0, 6, &none);
        QLET_Dispatch(0, 13, nullptr);
        SimBusTest::TearDown();
    }
    int dispatch(uint32_t code, void* data) { return QLET_Dispatch(cam_->guid(), code, data); }
    // A one-shot image into a scratch target; true once it was delivered.
    bool oneShot() {
        QLET_ACQUIS_PARA a{};
        a.ExposureTicks = 1000;
        a.SubSampX = a.SubSampY = 1;
        a.BinningX = a.BinningY = 1;
        QLET_PROCESS_PARA p{};
        p.ProcessList[0] = 1;
        // Factors of 1 leave the raw values unscaled.
        for (double& f : p.RawFactor)
            f = 1.0;
        p.ImagePart = QLET_IMAGE_PART{0, 0, 320, 240, 1};
        target_.Type = QLET_IMAGE_GRAY;
        target_.Width = 320;
        target_.Height = 240;
        target_.Bits = 16;
        // The buffer belongs to the fixture, so it outlives this function even when the image
        // arrives late. Its 320 * 240 elements of 16 bits match the size and depth set above.
        target_.pData = pixels_.data();
        QLET_IMAGE* t = &target_;
        // Cleared before the start; clearing it afterwards could wipe out an image that was
        // already delivered.
        delivered_ = 0;
        if (QLET_StartImageAcquisition(cam_->guid(), &a, &p, &t, 1, &Dispatch::onImage, this) != 0)
            return false;
        // Delivery is asynchronous, so the counter is polled, and false comes back if no image
        // arrives.
        return eventually([&] { return delivered_.load() > 0; });
    }
    // A static function can serve as the plain callback, and the user pointer leads back to the
    // fixture. Status 64 counts as a delivered image; other reports are ignored.
    static void onImage(int status, QLET_IMAGE*, void* user) {
        if (status == 64)
            ++static_cast<Dispatch*>(user)->delivered_;
    }

    simbus::Camera1394Front* cam_ = nullptr;
    CKamera* k_ = nullptr;
    std::vector<uint16_t> pixels_ = std::vector<uint16_t>(320 * 240);
    QLET_IMAGE target_{};
    // Atomic, because the test polls it while the callback may run on another thread.
    std::atomic<int> delivered_{0};
};

// The codes that only keep values of the camera object.
TEST_F(Dispatch, TheCamerasValueCodesAsOneTable) {
    // One call and what must hold afterwards: the arguments, the expected return value and a check
    // on the camera object.
    struct Case {
        const char* what;
        uint32_t code;
        std::vector<int32_t> args;
        int result;
        std::function<bool(const CKamera&)> holds;
    };
    // The value before any call, against which the refused line words are compared.
    const uint16_t lineWord0 = k_->frameLineWord[0];
    // The cases share one camera and build on each other: the refused notify counts expect the 3
    // set just before them. Frame indices run from 0 to 39. A line word is a + (b << 6), with
    // 0x8000 added for the flag: a = 3, b = 16 gives 3 + 1024 = 0x403, with the flag 0x8403. The
    // two parts may be 16 at most.
    const Case cases[] = {
        {"line word b 17 refused",
         1,
         {0, 1, 3, 17},
         2,
         [&](const CKamera& k) { return k.frameLineWord[0] == lineWord0; }},
        {"line word a 17 refused",
         1,
         {0, 1, 17, 3},
         2,
         [&](const CKamera& k) { return k.frameLineWord[0] == lineWord0; }},
        {"line word negative refused", 1, {0, 0, -1, 3}, 2, [](const CKamera&) { return true; }},
        {"line word",
         1,
         {5, 1, 3, 16},
         0,
         [](const CKamera& k) { return k.frameLineWord[5] == ((3 + (16 << 6)) | 0x8000); }},
        {"line word without flag",
         1,
         {39, 0, 16, 1},
         0,
         [](const CKamera& k) { return k.frameLineWord[39] == 16 + 64; }},
        {"index 40 refused", 1, {40, 0, 1, 1}, 2, [](const CKamera&) { return true; }},
        {"index -1 refused", 5, {-1, 1}, 2, [](const CKamera&) { return true; }},
        {"flag A", 5, {2, 7}, 0, [](const CKamera& k) { return k.frameFlagA[2] == 1; }},
        {"flag B", 12, {39, 1}, 0, [](const CKamera& k) { return k.frameFlagB[39] == 1; }},
        {"flag B index 40", 12, {40, 1}, 2, [](const CKamera&) { return true; }},
        {"byte C low byte", 15, {3, 0x1FF}, 0, [](const CKamera& k) { return k.frameByteC[3] == 0xFF; }},
        {"flag D off", 32, {4, 0}, 0, [](const CKamera& k) { return k.frameFlagD[4] == 0 && k.frameFlagD[5] == 1; }},
        {"value E", 22, {7}, 0, [](const CKamera& k) { return k.featureValueE == 7; }},
        {"value F", 28, {1}, 0, [](const CKamera& k) { return k.featureValueF == 1; }},
        {"notify 3", 23, {3}, 0, [](const CKamera& k) { return k.notifyPerFrame == 3 && k.savedNotifyPerFrame == 3; }},
        {"notify 0 refused", 23, {0}, 2, [](const CKamera& k) { return k.notifyPerFrame == 3; }},
        {"notify 6 refused", 23, {6}, 2, [](const CKamera& k) { return k.savedNotifyPerFrame == 3; }},
        {"keep buffers", 31, {1}, 0, [](const CKamera& k) { return k.keepBuffers == 1; }},
        {"offsets", 14, {1, 2, 3, 4}, 0, [](const CKamera&) { return true; }},
        {"re-order off", 24, {0}, 0, [](const CKamera&) { return true; }},
        {"brightness on", 27, {1}, 0, [](const CKamera&) { return true; }},
    };
    for (const Case& c : cases) {
        // Dispatch takes a pointer to writable data and the table is constant, so the arguments
        // are copied.
        std::vector<int32_t> args = c.args;
        EXPECT_EQ(dispatch(c.code, args.data()), c.result) << c.what;
        EXPECT_TRUE(c.holds(*k_)) << c.what;
    }
    // Null arguments: 2, except where nothing changes.
    for (uint32_t code : {1u, 4u, 5u, 6u, 7u, 8u, 10u, 12u, 14u, 15u, 16u, 20u, 21u, 22u, 25u, 26u, 28u, 29u, 30u, 32u})
        EXPECT_EQ(dispatch(code, nullptr), 2) << code;
    // For these codes null is accepted and does nothing. The two checks after the loop find the
    // values set by the table above still in place.
    for (uint32_t code : {23u, 24u, 27u, 31u})
        EXPECT_EQ(dispatch(code, nullptr), 0) << code;
    EXPECT_EQ(k_->notifyPerFrame, 3u);
    EXPECT_EQ(k_->keepBuffers, 1);
    // The library's codes and unknown ones are refused at the camera.
    int32_t any[16] = {};
    // Calls the camera object directly, past the library's dispatch function, which answers
    // several of these codes itself.
    for (uint32_t code : {3u, 9u, 11u, 13u, 17u, 18u, 33u, 1000u})
        EXPECT_EQ(k_->Dispatch(code, any), 2) << code;
    EXPECT_EQ(dispatch(1000, any), 2);

    // Code 4 writes into the caller's array, width first and height second.
    int32_t size[2] = {};
    EXPECT_EQ(dispatch(4, size), 0);
    EXPECT_EQ(size[0], k_->fullWidth);
    EXPECT_EQ(size[1], k_->fullHeight);
}

TEST_F(Dispatch, TheNotifyCountSurvivesTheNextImage) {
    int32_t three = 3;
    ASSERT_EQ(dispatch(23, &three), 0);
    ASSERT_TRUE(oneShot());
    // The acquisition is ended before the fields are read. Both the count in use and the saved one
    // must still be 3 after an image has gone through.
    QLET_AbortAcquisition(cam_->guid());
    EXPECT_EQ(k_->notifyPerFrame, 3u);
    EXPECT_EQ(k_->savedNotifyPerFrame, 3u);
}

TEST_F(Dispatch, GainAndOffsetAreWrittenAndCommittedAndReadBack) {
    // Taken after the opening, whose own configuration requests would otherwise be counted too.
    const size_t configures = bus_->log().count("frame_request", VLK_FRM_ACTION_SET);
    // The argument is a pair of frame index and value.
    int32_t gain[2] = {2, 300};
    ASSERT_EQ(dispatch(10, gain), 0);
    int32_t offset[2] = {2, 17};
    ASSERT_EQ(dispatch(25, offset), 0);
    // The gain and the offset cause one commit each, so exactly two more requests appear on the
    // bus.
    EXPECT_EQ(bus_->log().count("frame_request", VLK_FRM_ACTION_SET), configures + 2);
    // Read from the simulated camera itself, which proves that the values left the library.
    EXPECT_EQ(cam_->withCore([](simbus::CameraCore& c) { return c.value(2, 0x05); }), 300);
    EXPECT_EQ(cam_->withCore([](simbus::CameraCore& c) { return c.value(2, 0x07); }), 17);
    // The first element selects the frame and the second receives the value. The array is used
    // again for the offset, since the index in it is still 2.
    int32_t out[2] = {2, 0};
    ASSERT_EQ(dispatch(21, out), 0);
    EXPECT_EQ(out[1], 300);
    ASSERT_EQ(dispatch(26, out), 0);
    EXPECT_EQ(out[1], 17);
    // Index 40 lies just past the last frame, 39, and is refused for writing and for reading.
    int32_t far[2] = {40, 5};
    EXPECT_EQ(dispatch(10, far), 2);
    EXPECT_EQ(dispatch(26, far), 2);

    // The two frame-0 values round trip through the camera.
    ASSERT_EQ(k_->featureListe.testfeature(0x2C), 0);
    ASSERT_EQ(k_->featureListe.testfeature(0x2A), 0);
    int32_t value = 1234;
    ASSERT_EQ(dispatch(8, &value), 0);
    // Cleared between write and read, so 1234 can come back only through the call. Code 8 writes
    // and 7 reads; 29 and 30 do the same for the other feature.
    value = 0;
    ASSERT_EQ(dispatch(7, &value), 0);
    EXPECT_EQ(value, 1234);
    value = 777;
    ASSERT_EQ(dispatch(29, &value), 0);
    value = 0;
    ASSERT_EQ(dispatch(30, &value), 0);
    EXPECT_EQ(value, 777);
}

TEST_F(Dispatch, TheStartHookRunsUntilANullArgumentSwitchesItOff) {
    // Static, because a member function of a local struct cannot reach the test's automatic
    // variables.
    static std::atomic<int> calls{0};
    struct Hook {
        static void run(void* user) { calls += *static_cast<int*>(user); }
    };
    int step = 1;
    // The record holds two 64-bit words: the user pointer first, then the function. step has to
    // stay alive as long as the hook is set.
    uint64_t record[2] = {uint64_t(reinterpret_cast<uintptr_t>(&step)),
                          uint64_t(reinterpret_cast<uintptr_t>(&Hook::run))};
    // The static counter would otherwise keep its value when the test is repeated in one process.
    calls = 0;
    ASSERT_EQ(dispatch(19, record), 0);
    ASSERT_TRUE(oneShot());
    EXPECT_EQ(calls.load(), 1);
    // Null removes the hook. The next image is delivered all the same, and the counter stays at 1.
    ASSERT_EQ(dispatch(19, nullptr), 0);
    ASSERT_TRUE(oneShot());
    EXPECT_EQ(calls.load(), 1);
    QLET_AbortAcquisition(cam_->guid());
}

TEST_F(Dispatch, TheLastVersion12HeaderAndTheBusLibrarysConfiguration) {
    // The header comes from the last image, so one must have been taken.
    ASSERT_TRUE(oneShot());
    QLET_AbortAcquisition(cam_->guid());
    const auto frame = cam_->withCore([](simbus::CameraCore& c) { return c.renderFrame(0, 0, 0); });
    uint8_t header[64] = {};
    ASSERT_EQ(dispatch(16, header), 0);
    // The 64 bytes asked for sit 44 bytes into the frame, as the comparison with a frame rendered
    // by the simulated camera shows.
    EXPECT_EQ(std::memcmp(header, frame.data() + 44, 64), 0);

    int32_t packet = 0;
    // The address of the result travels as a 64-bit number, followed by the id. The last field
    // fills the record up to 16 bytes.
    struct {
        uint64_t value;
        uint32_t id;
        uint32_t pad;
    } config{uint64_t(reinterpret_cast<uintptr_t>(&packet)), Vexil_INTERN_CONFIG_PACKET_SIZE, 0};
    EXPECT_EQ(dispatch(20, &config), 0);
    EXPECT_GT(packet, 0);
    // The first id past the valid range has to fail; the error value itself is left open.
    config.id = Vexil_INTERN_CONFIG_MAX + 1;
    EXPECT_NE(dispatch(20, &config), 0);
}

TEST_F(Dispatch, ATableDuringAOneShotGoesOnlyToTheWaitingRequest) {
    double first[4] = {0, 1, 2, 3};
    double second[4] = {3, 2, 1, 0};
    QLET_LUT a{1, 4, first};
    ASSERT_EQ(dispatch(6, &a), 0);
    // The pointer itself is compared: the camera and the library refer to the caller's values, not
    // to a copy, so the array must live while the table is in use.
    EXPECT_EQ(k_->lut.pValues, first);
    EXPECT_EQ(lib().linearisationTable().pValues, first);

    // The late start keeps the request waiting long enough for the second table to arrive before
    // the image does.
    cam_->withCore([](simbus::CameraCore& c) { c.settings().startLatencyMs = 400; });
    QLET_ACQUIS_PARA acq{};
    acq.ExposureTicks = 1000;
    QLET_PROCESS_PARA p{};
    p.ProcessList[0] = 1;
    p.ImagePart = QLET_IMAGE_PART{0, 0, 320, 240, 1};
    target_.Type = QLET_IMAGE_GRAY;
    target_.Width = 320;
    target_.Height = 240;
    target_.Bits = 16;
    target_.pData = pixels_.data();
    QLET_IMAGE* t = &target_;
    ASSERT_EQ(QLET_StartImageAcquisition(cam_->guid(), &acq, &p, &t, 1, &Dispatch::onImage, this), 0);
    // Without a waiting one-shot the second table would take the ordinary path, and the checks
    // below would mean nothing.
    ASSERT_EQ(k_->oneShotState.load(), 1);
    QLET_LUT b{4, 1, second};
    ASSERT_EQ(dispatch(6, &b), 0);
    // The camera keeps its first table, while the waiting request and the library take the second.
    EXPECT_EQ(k_->lut.pValues, first);
    {
        // The waiting request is shared with the acquisition, so it is read under its lock, which
        // is released again before the abort.
        std::lock_guard<std::mutex> guard(k_->pseudoliveLock);
        EXPECT_EQ(k_->pseudolive.lutTable, second);
    }
    EXPECT_EQ(lib().linearisationTable().pValues, second);
    QLET_AbortAcquisition(cam_->guid());
}

TEST_F(Dispatch, TheLibrarysTableColourTypeAndDebugCallback) {
    // The guid of a camera that is not there. The library's own codes accept it, while code 10,
    // which needs an open camera, answers 9 at the end.
    const uint64_t stranger = cam_->guid() + 7;
    double table[2] = {0, 1};
    QLET_LUT lut{1, 2, table};
    EXPECT_EQ(QLET_Dispatch(stranger, 6, &lut), 0);
    EXPECT_EQ(std::memcmp(&lib().linearisationTable(), &lut, sizeof lut), 0);
    EXPECT_EQ(QLET_Dispatch(stranger, 6, nullptr), 2);

    // The colour type from the table alone: not even the camera's colour letter is read.
    const size_t before = bus_->log().entries().size();
    int32_t colour = -1;
    ASSERT_EQ(QLET_Dispatch(cam_->guid(), 9, &colour), 0);
    EXPECT_EQ(colour, colour_type_of(kCameraTypes[camera_type_index(cam_->guid())].colourCode));
    // The type is found from the guid's value, so this works for an absent camera too. 0x1234
    // matches no type and gives 8.
    EXPECT_EQ(QLET_Dispatch(stranger, 9, &colour), 0);
    // An unchanged log length proves that neither query caused bus traffic.
    EXPECT_EQ(bus_->log().entries().size(), before);
    EXPECT_EQ(QLET_Dispatch(0x1234, 9, &colour), 8);
    EXPECT_EQ(QLET_Dispatch(cam_->guid(), 9, nullptr), 2);

    int marker = 0;
    // The library stores the pointer and hands it back, so any address will do for this check.
    EXPECT_EQ(QLET_Dispatch(0, 13, &marker), 0);
    EXPECT_EQ(lib().debugCallback(), &marker);
    int32_t any = 0;
    EXPECT_EQ(QLET_Dispatch(stranger, 10, &any), 9);
}

// A fixture of its own, because these tests need several cameras and decide themselves when each
// one is opened.
class DispatchBorder : public SimBusTest {};

TEST_F(DispatchBorder, TheOneShotBorderOfGuid0ReachesEveryCameraAndTheLibraryAndOneCamerasIsReplacedLater) {
    std::vector<simbus::Camera1394Front*> cams;
    for (uint16_t serial = 1; serial <= 3; ++serial) {
        cams.push_back(&addCamera("Orvanta T106", serial));
        cams.back()->withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
    }
    initAndFind();
    ASSERT_EQ(QLET_OpenCamera(cams[0]->guid(), nullptr, 0, nullptr, nullptr), 0);
    ASSERT_EQ(QLET_OpenCamera(cams[1]->guid(), nullptr, 0, nullptr, nullptr), 0);
    // Looks up the camera object on each call, so the camera has to be open before its border is
    // asked for.
    auto border = [&](int i) { return lib().find(cams[size_t(i)]->guid())->imageProcessing.oneshot_border(); };
    int32_t value = 300;
    ASSERT_EQ(QLET_Dispatch(0, 11, &value), 0);
    EXPECT_EQ(border(0), 300);
    EXPECT_EQ(border(1), 300);
    EXPECT_EQ(lib().getimgprocess()->oneshot_border(), 300);
    // Opened after the value was set: a new camera takes the border over from the library.
    ASSERT_EQ(QLET_OpenCamera(cams[2]->guid(), nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(border(2), 300);

    // A border set through a camera's guid changes that camera alone; the first one stays at 300.
    int32_t own = 400;
    ASSERT_EQ(QLET_Dispatch(cams[1]->guid(), 11, &own), 0);
    EXPECT_EQ(border(1), 400);
    EXPECT_EQ(border(0), 300);
    EXPECT_EQ(QLET_Dispatch(cams[2]->guid() + 100, 11, &own), 0);
    // Called for its side effect, with the result dropped: afterwards the second camera is back
    // from its own 400 to the library's 300.
    lib().getimgprocess();
    EXPECT_EQ(border(1), 300);
    EXPECT_EQ(QLET_Dispatch(0, 11, nullptr), 2);
    // The library outlives the test, so the default is put back for the tests that follow.
    value = kDefaultOneshotBorder;
    ASSERT_EQ(QLET_Dispatch(0, 11, &value), 0);
}

// A display bitmap of a small grey image, against the bitmap layout: rows bottom up, three equal bytes a
// pixel through the grey table, each row padded to four bytes.
TEST_F(Dispatch, ABitmapOfAGreyImageAndItsSizeAlone) {
    const int w = 3, h = 2;
    uint16_t samples[w * h] = {0, 10, 20, 30, 40, 255};
    QLET_IMAGE source{};
    source.Type = QLET_IMAGE_GRAY;
    source.Width = w;
    source.Height = h;
    source.Bits = 8;
    source.pData = samples;
    uint8_t grey[256];
    // An inverting table, so a sample copied without translation would show: 10 has to become 245.
    for (int i = 0; i < 256; ++i)
        grey[i] = uint8_t(255 - i);
    QLET_DispatchDIBImage rec{};
    rec.pSource = &source;
    rec.pGrayLut = grey;
    rec.LutLength = 256;
    // Rounds the row up to a multiple of four: 3 pixels take 9 bytes, the stride is 12 and the
    // bitmap 24 bytes.
    const int stride = (w * 3 + 3) / 4 * 4;
    // Without a target the call reports the size and converts nothing.
    EXPECT_EQ(QLET_Dispatch(0, 17, &rec), 0);
    EXPECT_EQ(rec.DibSize, stride * h);

    std::vector<uint8_t> dib(size_t(stride * h), 0xEE);
    QLET_IMAGE target{};
    target.pData = dib.data();
    rec.pTarget = &target;
    rec.DibSize = 0;
    ASSERT_EQ(QLET_Dispatch(0, 17, &rec), 0);
    std::vector<uint8_t> want(dib.size(), 0);
    // Image row 0 goes to the last bitmap row: sample 0 becomes 255 in bytes 12 to 14.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                want[size_t((h - 1 - y) * stride + 3 * x + c)] = grey[samples[y * w + x]];
    for (int y = 0; y < h; ++y)
        for (int x = 3 * w; x < stride; ++x)
            want[size_t(y * stride + x)] = dib[size_t(y * stride + x)]; // padding: not part of the picture
    EXPECT_EQ(dib, want);
    // Type and depth were zero in the target, so the call itself fills them in.
    EXPECT_EQ(target.Type, QLET_IMAGE_DIB);
    EXPECT_EQ(target.Bits, 8);

    // Refusals: no record, a source it cannot convert, samples deeper than 16 bits.
    EXPECT_EQ(QLET_Dispatch(0, 17, nullptr), 2);
    source.Bits = 20;
    EXPECT_EQ(QLET_Dispatch(0, 17, &rec), 2);
    // Put right again, so that the missing samples are the sole reason for the next refusal.
    source.Bits = 8;
    source.pData = nullptr;
    EXPECT_EQ(QLET_Dispatch(0, 17, &rec), 2);
}

// Two images of one smooth scene with edges in every direction, the second's scene moved by two columns and
// one row.
TEST_F(Dispatch, ThePositionDifferenceOfTwoImages) {
    const int w = 256, h = 256;
    // The values stay between 1700 and 6300, so rounding to 16 bits neither wraps nor clips.
    auto scene = [](double x, double y) {
        return 4000 + 1500 * std::sin(x / 7.0) * std::cos(y / 9.0) + 800 * std::sin((x + 2 * y) / 11.0);
    };
    std::vector<uint16_t> a(size_t(w * h)), b(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a[size_t(y * w + x)] = uint16_t(std::lround(scene(x, y)));
    QLET_DispatchPosDiff d{};
    d.pImage1 = a.data();
    d.pImage2 = b.data();
    d.Width = w;
    d.Height = h;
    // The measured window keeps 8 pixels away from each edge, more than the shifts tried here.
    d.X0 = 8;
    d.Y0 = 8;
    d.X1 = w - 8;
    d.Y1 = h - 8;
    d.BayerCode = 0;
    // The measurement reports the shift that brings the second image back onto the first.
    for (const auto& [sx, sy] : {std::pair{1, 0}, std::pair{2, 1}}) {
        // The second image is computed from the scene at x - sx, so its borders hold real content.
        // A detail at x appears at x + sx, and a move by (2, 1) has to be reported as about (-2,
        // -1).
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b[size_t(y * w + x)] = uint16_t(std::lround(scene(x - sx, y - sy)));
        ASSERT_EQ(QLET_Dispatch(0, 18, &d), 0) << sx << "," << sy;
        EXPECT_NEAR(d.Dx, -sx, 0.3) << sx << "," << sy;
        EXPECT_NEAR(d.Dy, -sy, 0.3) << sx << "," << sy;
    }

    // A flat pair has no structure to measure: 1, the record's values kept.
    std::vector<uint16_t> flat(size_t(w * h), 4000);
    QLET_DispatchPosDiff none = d;
    none.pImage1 = flat.data();
    none.pImage2 = flat.data();
    // Values no measurement left there, so an unchanged record can be told from one filled with a
    // result.
    none.Dx = 7;
    none.Dy = 8;
    EXPECT_EQ(QLET_Dispatch(0, 18, &none), 1);
    EXPECT_EQ(none.Dx, 7);
    EXPECT_EQ(none.Dy, 8);

    QLET_DispatchPosDiff outside = d;
    // The window ends at 306 in an image 256 wide. That counts as a failed measurement, 1, whereas
    // a missing record is a wrong argument, 2.
    outside.X1 = w + 50;
    outside.Dx = outside.Dy = 99;
    EXPECT_EQ(QLET_Dispatch(0, 18, &outside), 1);
    EXPECT_EQ(outside.Dx, 99);
    EXPECT_EQ(QLET_Dispatch(0, 18, nullptr), 2);
}

} // namespace
