// The worker's image path end to end on the simulated bus: a small single-frame colour camera, images
// through the C API, compared with the processing of the camera's own raw frame without any camera.
#include "platform/simbus/CameraCore.h"
#include "platform/simbus/Fault.h"
#include "qlet_sim_fixture.h"
#include "quillet/api/CKamera.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/Bild.h"
#include "quillet/pipeline/CReadDng.h"
#include "quillet/pipeline/tests/dng_fixtures.h"
#include "thread_allocations.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace qtest;

namespace {

constexpr int kW = 320;
constexpr int kH = 240;

struct Calls {
    std::mutex lock;
    std::vector<int> statuses;           // guarded by lock
    std::vector<QLET_IMAGE*> images;     // guarded by lock
    std::vector<int32_t> exposures;       // guarded by lock: each call's image's ExposureTicks
    std::vector<std::thread::id> threads; // guarded by lock
    uint64_t guid = 0;
    bool abortInside = false;
    std::atomic<int> afterAbort{0};
    std::atomic<bool> abortCalled{false};
    std::atomic<bool> aborted{false}; // the abort has returned
    static void record(int status, QLET_IMAGE* image, void* user) {
        auto* c = static_cast<Calls*>(user);
        if (c->aborted.load())
            ++c->afterAbort;
        {
            std::lock_guard<std::mutex> guard(c->lock);
            c->statuses.push_back(status);
            c->images.push_back(image);
            // Read while the image is the caller's: the library may fill the target again right after.
            c->exposures.push_back(image != nullptr ? image->ExposureTicks : 0);
            c->threads.push_back(std::this_thread::get_id());
        }
        if (c->abortInside && status == 64 && !c->abortCalled.exchange(true)) {
            QLET_AbortAcquisition(c->guid);
            c->aborted = true;
        }
    }
    int count(int status) {
        std::lock_guard<std::mutex> guard(lock);
        return int(std::count(statuses.begin(), statuses.end(), status));
    }
};

struct Colour {
    std::vector<uint16_t> r = std::vector<uint16_t>(size_t(kW) * kH);
    std::vector<uint16_t> g = std::vector<uint16_t>(size_t(kW) * kH);
    std::vector<uint16_t> b = std::vector<uint16_t>(size_t(kW) * kH);
    QLET_IMAGE rec{};
    QLET_IMAGE* ptr = &rec;
    explicit Colour(int bits = 16) {
        rec.Type = QLET_IMAGE_COLOR;
        rec.Width = kW;
        rec.Height = kH;
        rec.Bits = bits;
        rec.pRed = r.data();
        rec.pGreen = g.data();
        rec.pBlue = b.data();
    }
};

// One camera on the bus, opened, with the sensor's noise off; `more` sets what else the test wants before the
// host sees the camera.
class OpenCamera : public SimBusTest {
protected:
    void open(const char* model, const std::function<void(simbus::CameraCore&)>& more = nullptr) {
        simbus_time_set_scale(2.0);
        cam_ = &addCamera(model, 1);
        cam_->withCore([&more](simbus::CameraCore& c) {
            c.setFpgaStatus(2);
            c.settings().sensor.noise = false;
            if (more)
                more(c);
        });
        initAndFind();
        ASSERT_EQ(QLET_OpenCamera(cam_->guid(), nullptr, 0, nullptr, nullptr), 0);
        k_ = lib().find(cam_->guid());
        ASSERT_NE(k_, nullptr);
        calls_.guid = cam_->guid();
    }

    simbus::Camera1394Front* cam_ = nullptr;
    CKamera* k_ = nullptr;
    Calls calls_;
};

class WorkerImage : public OpenCamera {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        // A header that names no bits, so the camera's 16 hold.
        ASSERT_NO_FATAL_FAILURE(open("Orvanta T106", [](simbus::CameraCore& c) { c.settings().headerVersion = 7; }));
    }
    static QLET_ACQUIS_PARA request(int online) {
        QLET_ACQUIS_PARA a{};
        a.AcquisMode = QLET_ACQUIS_MODE_SINGLE_SHOT;
        a.OnlineMode = QLET_ONLINE_MODE(online);
        a.ExposureTicks = 1000;
        a.SubSampX = a.SubSampY = 1;
        a.BinningX = a.BinningY = 1;
        return a;
    }
    static QLET_PROCESS_PARA processing() {
        QLET_PROCESS_PARA p{};
        p.ProcessList[0] = 1;
        p.ProcessList[1] = 8;
        for (double& f : p.RawFactor)
            f = 1.0;
        p.ImagePart = QLET_IMAGE_PART{0, 0, kW, kH, 1};
        return p;
    }
    int start(int online, QLET_IMAGE** images, uint32_t count) {
        QLET_ACQUIS_PARA a = request(online);
        QLET_PROCESS_PARA p = processing();
        return QLET_StartImageAcquisition(cam_->guid(), &a, &p, images, count, &Calls::record, &calls_);
    }
};

TEST_F(WorkerImage, OneShotGives13Then14OnTheWorkerThen64AndTheProcessingOfTheRawFrame) {
    Colour t;
    const StopAtExit stopT;
    ASSERT_EQ(start(0, &t.ptr, 1), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) == 1; }));
    QLET_AbortAcquisition(cam_->guid());
    {
        std::lock_guard<std::mutex> guard(calls_.lock);
        const auto at = [&](int s) {
            return std::find(calls_.statuses.begin(), calls_.statuses.end(), s) - calls_.statuses.begin();
        };
        ASSERT_LT(at(13), at(14));
        ASSERT_LT(at(14), at(64));
        EXPECT_EQ(calls_.images[size_t(at(64))], &t.rec);
        EXPECT_EQ(calls_.images[size_t(at(14))], &t.rec);
        // 14 on the worker, the notices on the callback thread.
        EXPECT_NE(calls_.threads[size_t(at(14))], calls_.threads[size_t(at(64))]);
        EXPECT_EQ(calls_.threads[size_t(at(13))], calls_.threads[size_t(at(64))]);
    }

    // The same raw frame through the processing alone.
    const auto frame = cam_->withCore([](simbus::CameraCore& c) { return c.renderFrame(0, 0, 0); });
    const auto geo = cam_->withCore([](simbus::CameraCore& c) { return c.frameGeometry(0, 0); });
    ASSERT_EQ(frame.size(), geo.headerBytes + size_t(kW) * kH * 2);
    std::vector<uint16_t> raw(size_t(kW) * kH);
    std::memcpy(raw.data(), frame.data() + geo.headerBytes, raw.size() * 2);
    QLET_IMAGE in{};
    in.Type = QLET_IMAGE_GRAY;
    in.Width = kW;
    in.Height = kH;
    in.Bits = k_->sigBits;
    in.BayerCode = k_->runFormat;
    in.pData = raw.data();
    Colour want;
    QLET_PROCESS_PARA p = processing();
    PROCESS_PARA_INTERN intern{};
    kopierprocessingprm(&p, &intern);
    QLET_LUT lut{};
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage(in, intern, &lut, want.rec), 0);
    EXPECT_EQ(t.r, want.r);
    EXPECT_EQ(t.g, want.g);
    EXPECT_EQ(t.b, want.b);
    EXPECT_EQ(t.rec.ExposureTicks, 1000);
}

TEST_F(WorkerImage, AnEightBitTargetGetsTheConvertedImageWithMaximum255) {
    Colour wide;
    const StopAtExit stopWide;
    ASSERT_EQ(start(0, &wide.ptr, 1), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) == 1; }, 10000));
    QLET_AbortAcquisition(cam_->guid());
    std::vector<uint8_t> r(size_t(kW) * kH), g(r.size()), b(r.size());
    QLET_IMAGE narrow{};
    narrow.Type = QLET_IMAGE_COLOR;
    narrow.Width = kW;
    narrow.Height = kH;
    narrow.Bits = 8;
    narrow.pRed = r.data();
    narrow.pGreen = g.data();
    narrow.pBlue = b.data();
    QLET_IMAGE* p = &narrow;
    const StopAtExit stopNarrow;
    ASSERT_EQ(start(0, &p, 1), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) == 2; }, 10000));
    QLET_AbortAcquisition(cam_->guid());
    EXPECT_EQ(narrow.MaxValue, 255u);
    // Each sample is the 16-bit one shifted by the significant bits less 8.
    const int shift = k_->sigBits - 8;
    size_t differ = 0;
    for (size_t i = 0; i < r.size(); ++i)
        differ += r[i] != uint8_t(std::min(wide.r[i] >> shift, 255)) || g[i] != uint8_t(std::min(wide.g[i] >> shift, 255));
    EXPECT_EQ(differ, 0u);
}

TEST_F(WorkerImage, OnlineWithoutTargetsGives10UntilMoreAreQueued) {
    Colour t, u;
    const StopAtExit stopTU;
    ASSERT_EQ(start(2, &t.ptr, 1), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(10) >= 2; }, 10000));
    EXPECT_EQ(calls_.count(64), 1);
    QLET_IMAGE* more = &u.rec;
    ASSERT_EQ(QLET_ContinueOnline(cam_->guid(), 1, &more), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) == 2; }, 10000));
    QLET_AbortAcquisition(cam_->guid());
    std::lock_guard<std::mutex> guard(calls_.lock);
    for (size_t i = 0; i < calls_.statuses.size(); ++i) {
        if (calls_.statuses[i] == 10) {
            EXPECT_EQ(calls_.images[i], nullptr);
        }
    }
    EXPECT_EQ(std::count(calls_.images.begin(), calls_.images.end(), &u.rec), 2); // 14 and 64
}

TEST_F(WorkerImage, AnUnreadableFrameGives9AndKeepsTheTargetQueued) {
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::HeaderWord;
    f.match = 0;
    f.value = 0x1234;
    cam_->addFault(f);
    Colour t;
    const StopAtExit stopT;
    ASSERT_EQ(start(0, &t.ptr, 1), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(9) == 1; }));
    EXPECT_EQ(calls_.count(64), 0);
    EXPECT_EQ(k_->callerImages.anzahl(), 1);
    QLET_AbortAcquisition(cam_->guid());
}

TEST_F(WorkerImage, AJpegFrameIsCopiedIntoTheGreenPlaneWithinTheImage) {
    // Longer than the image's w x h bytes: the copy stops there.
    std::vector<uint8_t> jpeg(size_t(kW) * kH + 5000);
    for (size_t i = 0; i < jpeg.size(); ++i)
        jpeg[i] = uint8_t(i * 7 + 3);
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::FrameBlob;
    f.match = 0;
    f.blob = jpeg;
    cam_->addFault(f);
    Colour t;
    const StopAtExit stopT;
    std::fill(t.g.begin(), t.g.end(), uint16_t(0xABCD));
    ASSERT_EQ(start(0, &t.ptr, 1), 0);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(calls_.lock);
        return std::find(calls_.images.begin(), calls_.images.end(), &t.rec) != calls_.images.end() &&
               std::count(calls_.statuses.begin(), calls_.statuses.end(), 14) == 1;
    }));
    QLET_AbortAcquisition(cam_->guid());
    const auto* bytes = reinterpret_cast<const uint8_t*>(t.g.data());
    const size_t n = size_t(kW) * kH;
    EXPECT_EQ(std::memcmp(bytes, jpeg.data(), n), 0);
    // Nothing beyond w x h bytes was written.
    EXPECT_EQ(bytes[n], 0xCD);
    EXPECT_EQ(bytes[n + 1], 0xAB);
    EXPECT_EQ(t.rec.ExposureTicks, 0);
}

TEST_F(WorkerImage, AnAbortInsideTheImageCallbackStopsEveryCallback) {
    calls_.abortInside = true;
    Colour t, u, v;
    const StopAtExit stopTUV;
    QLET_IMAGE* images[3] = {&t.rec, &u.rec, &v.rec};
    ASSERT_EQ(start(1, images, 3), 0);
    ASSERT_TRUE(eventually([&] { return calls_.aborted.load(); }));
    ASSERT_TRUE(eventually([&] { return k_->onlineRunning.load() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls_.afterAbort.load(), 0);
    // The camera's threads are idle before the targets go.
    QLET_AbortAcquisition(cam_->guid());
}

} // namespace

namespace {

class TwoFieldImage : public OpenCamera {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(open("OrvantaT100"));
    }
};

} // namespace

TEST_F(TwoFieldImage, BothFieldsMakeOneImageWithTheirRowsInPlace) {
    Colour t(14); // the camera's bits, as the image information gives them
    const StopAtExit stopT;
    QLET_ACQUIS_PARA a{};
    a.AcquisMode = QLET_ACQUIS_MODE_SINGLE_SHOT;
    a.ExposureTicks = 1000;
    a.SubSampX = a.SubSampY = 1;
    a.BinningX = a.BinningY = 1;
    QLET_PROCESS_PARA p{};
    p.ProcessList[0] = 1;
    p.ProcessList[1] = 8;
    for (double& f : p.RawFactor)
        f = 1.0;
    p.ImagePart = QLET_IMAGE_PART{0, 0, kW, kH, 1};
    ASSERT_EQ(QLET_StartImageAcquisition(cam_->guid(), &a, &p, &t.ptr, 1, &Calls::record, &calls_), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) == 1; }));
    QLET_AbortAcquisition(cam_->guid());
    EXPECT_EQ(calls_.count(14), 1);

    // The two fields interleaved: the first gives the even rows.
    std::vector<uint16_t> raw(size_t(kW) * kH);
    for (int i = 0; i < 2; ++i) {
        const auto frame = cam_->withCore([i](simbus::CameraCore& c) { return c.renderFrame(0, uint64_t(i), i); });
        const auto g = cam_->withCore([i](simbus::CameraCore& c) { return c.frameGeometry(0, i); });
        ASSERT_EQ(g.outWidth, kW);
        for (int r = 0; r < g.frameRows; ++r)
            std::memcpy(&raw[size_t(g.rowStart + r * g.rowStep) * kW], frame.data() + g.headerBytes + size_t(r) * kW * 2,
                        size_t(kW) * 2);
    }
    QLET_IMAGE in{};
    in.Type = QLET_IMAGE_GRAY;
    in.Width = kW;
    in.Height = kH;
    in.Bits = k_->sigBits;
    in.BayerCode = k_->runFormat;
    in.pData = raw.data();
    Colour want;
    PROCESS_PARA_INTERN intern{};
    kopierprocessingprm(&p, &intern);
    QLET_LUT lut{};
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage(in, intern, &lut, want.rec), 0);
    EXPECT_NE(want.r, want.g);
    EXPECT_EQ(t.r, want.r);
    EXPECT_EQ(t.g, want.g);
    EXPECT_EQ(t.b, want.b);
}

namespace {

// The camera-less processing of one raw window of the camera.
Colour processedAlone(const CKamera& k, std::vector<uint16_t> raw, int w, int h, int bits, QLET_PROCESS_PARA p) {
    QLET_IMAGE in{};
    in.Type = QLET_IMAGE_GRAY;
    in.Width = w;
    in.Height = h;
    in.Bits = bits;
    in.BayerCode = k.runFormat;
    in.pData = raw.data();
    Colour want;
    want.rec.Width = w;
    want.rec.Height = h;
    PROCESS_PARA_INTERN intern{};
    kopierprocessingprm(&p, &intern);
    QLET_LUT lut{};
    CImageProcessing ip;
    EXPECT_EQ(ip.ProcessImage(in, intern, &lut, want.rec), 0);
    return want;
}

std::vector<uint16_t> rawWindow(simbus::Camera1394Front& cam) {
    const auto frame = cam.withCore([](simbus::CameraCore& c) { return c.renderFrame(0, 0, 0); });
    const auto geo = cam.withCore([](simbus::CameraCore& c) { return c.frameGeometry(0, 0); });
    std::vector<uint16_t> raw(size_t(kW) * kH);
    std::memcpy(raw.data(), frame.data() + geo.headerBytes, raw.size() * 2);
    return raw;
}

// Row y of a plane of width w from column x, n samples.
std::vector<uint16_t> rowOf(const std::vector<uint16_t>& plane, int w, int x, int y, int n) {
    const auto* at = plane.data() + size_t(y) * size_t(w) + size_t(x);
    return std::vector<uint16_t>(at, at + n);
}

} // namespace

TEST_F(WorkerImage, TheSoftwareRegionStepCutsTheFinishedImage) {
    Colour t;
    const StopAtExit stopT;
    QLET_ACQUIS_PARA a = request(0);
    QLET_PROCESS_PARA p = processing();
    p.ProcessList[2] = 46;
    p.SoftwarePart = QLET_IMAGE_PART{40, 20, 160, 120, 1};
    ASSERT_EQ(QLET_StartImageAcquisition(cam_->guid(), &a, &p, &t.ptr, 1, &Calls::record, &calls_), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) == 1; }));
    QLET_AbortAcquisition(cam_->guid());
    ASSERT_EQ(t.rec.Width, 160);
    ASSERT_EQ(t.rec.Height, 120);
    const Colour whole = processedAlone(*k_, rawWindow(*cam_), kW, kH, k_->sigBits, processing());
    for (int y = 0; y < 120; ++y) {
        ASSERT_EQ(rowOf(t.r, 160, 0, y, 160), rowOf(whole.r, kW, 40, 20 + y, 160)) << y;
        ASSERT_EQ(rowOf(t.g, 160, 0, y, 160), rowOf(whole.g, kW, 40, 20 + y, 160)) << y;
        ASSERT_EQ(rowOf(t.b, 160, 0, y, 160), rowOf(whole.b, kW, 40, 20 + y, 160)) << y;
    }
}

namespace {

// A DNG frame in place of the camera's first frame: the image is the DNG's size and holds the processing of its
// decoded samples, at the camera's own depth.
void expectTheDecodedDng(simbus::Camera1394Front& cam, const CKamera& k, Calls& calls, int mode) {
    constexpr unsigned dw = 160, dh = 120;
    dngtest::Fixture dng;
    dng.meta = dngtest::fixtureMeta(dw, dh, 32, 24);
    dng.samples = dngtest::rampSamples(dw, dh);
    dng.preview = dngtest::previewBytes(32, 24);
    dng.file = dngtest::writeDng(dng.meta, dng.preview, dng.samples);
    ASSERT_FALSE(dng.file.empty());
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::FrameBlob;
    f.match = 0;
    f.blob = dng.file;
    cam.addFault(f);
    Colour t;
    const StopAtExit stopT;
    QLET_ACQUIS_PARA a{};
    a.AcquisMode = QLET_ACQUIS_MODE(mode);
    a.ExposureTicks = 1000;
    a.SubSampX = a.SubSampY = 1;
    a.BinningX = a.BinningY = 1;
    QLET_PROCESS_PARA p{};
    p.ProcessList[0] = 1;
    p.ProcessList[1] = 8;
    for (double& v : p.RawFactor)
        v = 1.0;
    p.ImagePart = QLET_IMAGE_PART{0, 0, kW, kH, 1};
    ASSERT_EQ(QLET_StartImageAcquisition(cam.guid(), &a, &p, &t.ptr, 1, &Calls::record, &calls), 0);
    ASSERT_TRUE(eventually([&] { return calls.count(64) == 1; }));
    QLET_AbortAcquisition(cam.guid());
    EXPECT_EQ(calls.count(14), 1);
    ASSERT_EQ(t.rec.Width, int(dw));
    ASSERT_EQ(t.rec.Height, int(dh));

    // The decoded samples through the processing alone, at the camera's bits.
    CReadDng reader;
    CBild decoded;
    ASSERT_EQ(reader.ReadMemImage(dng.file.data(), dng.file.size(), &decoded), 0);
    ASSERT_EQ(decoded.Width, int(dw));
    std::vector<uint16_t> raw(static_cast<const uint16_t*>(decoded.pData),
                              static_cast<const uint16_t*>(decoded.pData) + size_t(dw) * dh);
    p.ImagePart = QLET_IMAGE_PART{0, 0, int(dw), int(dh), 1};
    const Colour want = processedAlone(k, raw, int(dw), int(dh), k.sigBits, p);
    // Not an empty image: the samples reached the planes.
    ASSERT_NE(*std::max_element(want.g.begin(), want.g.begin() + long(dw) * dh), 0);
    for (int y = 0; y < int(dh); ++y) {
        ASSERT_EQ(rowOf(t.r, int(dw), 0, y, int(dw)), rowOf(want.r, int(dw), 0, y, int(dw))) << y;
        ASSERT_EQ(rowOf(t.g, int(dw), 0, y, int(dw)), rowOf(want.g, int(dw), 0, y, int(dw))) << y;
        ASSERT_EQ(rowOf(t.b, int(dw), 0, y, int(dw)), rowOf(want.b, int(dw), 0, y, int(dw))) << y;
    }
}

// A 14-bit camera.
class FourteenBitImage : public OpenCamera {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(open("Orvanta T103"));
        ASSERT_EQ(k_->sigBits, 14);
    }
};

} // namespace

TEST_F(WorkerImage, ADngFrameGivesAnImageOfTheDngsSize) {
    ASSERT_EQ(k_->sigBits, 16);
    expectTheDecodedDng(*cam_, *k_, calls_, QLET_ACQUIS_MODE_SINGLE_SHOT);
}

TEST_F(FourteenBitImage, ADngFrameGivesTheDecodedImageAtFourteenBits) {
    expectTheDecodedDng(*cam_, *k_, calls_, QLET_ACQUIS_MODE_ZWEK_DNG);
}

TEST_F(WorkerImage, AFrameThatIsNeitherJpegNorDngNorRawGives9) {
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::FrameBlob;
    f.match = 0;
    f.blob = {'I', 'I', 42, 0, 8, 0, 0, 0}; // a DNG start whose directory lies outside the frame's data
    cam_->addFault(f);
    Colour t;
    const StopAtExit stopT;
    ASSERT_EQ(start(0, &t.ptr, 1), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(9) == 1; }));
    EXPECT_EQ(calls_.count(64), 0);
    EXPECT_EQ(k_->callerImages.anzahl(), 1);
    QLET_AbortAcquisition(cam_->guid());
}

namespace {

// The record's four bytes at `offset`.
int32_t at(const QLET_IMAGE& image, size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&image) + offset, 4);
    return v;
}

struct ApiVersionCase {
    int version;
    bool kept;
};

class WorkerImageApiVersion : public WorkerImage, public ::testing::WithParamInterface<ApiVersionCase> {
protected:
    // A camera that takes the second exposure (feature 0x35), opened again so that the library lists it.
    void SetUp() override {
        WorkerImage::SetUp();
        ASSERT_EQ(QLET_CloseCamera(cam_->guid()), 0);
        cam_->withCore([](simbus::CameraCore& c) { c.features().push_back({0x35, 0, 0xFFFF, 0xFFFF, 0}); });
        ASSERT_EQ(QLET_OpenCamera(cam_->guid(), nullptr, 0, nullptr, nullptr), 0);
        k_ = lib().find(cam_->guid());
        ASSERT_NE(k_, nullptr);
    }
    void TearDown() override {
        QLET_SetApiVersion(0);
        WorkerImage::TearDown();
    }
};

} // namespace

// The newer fields of the caller's records: the second exposure reaches the camera, the image's second
// exposure and maximum stay, only for a caller of version 1.
TEST_P(WorkerImageApiVersion, NewerFieldsReachTheCameraAndTheTargetOnlyFromVersionOne) {
    const ApiVersionCase c = GetParam();
    ASSERT_EQ(QLET_SetApiVersion(c.version), 0);
    // The frame cannot be read, so the worker leaves the target alone.
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::HeaderWord;
    f.match = -1;
    f.count = -1;
    f.value = 0x1234;
    cam_->addFault(f);
    Colour t;
    const StopAtExit stopT;
    t.rec.SecondExposure = 77;
    t.rec.MaxValue = 99;
    QLET_ACQUIS_PARA a = request(0);
    a.SecondExposure = 77;
    QLET_PROCESS_PARA p = processing();
    ASSERT_EQ(QLET_StartImageAcquisition(cam_->guid(), &a, &p, &t.ptr, 1, &Calls::record, &calls_), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(9) >= 1; }));
    const uint16_t sent = cam_->withCore([](simbus::CameraCore& core) { return core.value(0, 0x35); });
    QLET_AbortAcquisition(cam_->guid());
    EXPECT_EQ(sent, c.kept ? 77 : 0);
    EXPECT_EQ(at(t.rec, 68), c.kept ? 77 : 0);
    EXPECT_EQ(at(t.rec, 72), c.kept ? 99 : 0);
    EXPECT_EQ(a.SecondExposure, 77); // the caller's record itself is never changed
}

INSTANTIATE_TEST_SUITE_P(Callers, WorkerImageApiVersion,
                         ::testing::Values(ApiVersionCase{0, false}, ApiVersionCase{1, true}));

TEST_F(WorkerImage, AnExposureChangeWhileStreamingReachesTheCameraAndTheImages) {
    Colour t, u;
    const StopAtExit stopTU;
    QLET_IMAGE* images[2] = {&t.rec, &u.rec};
    ASSERT_EQ(start(1, images, 2), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) >= 2; }));
    const size_t opens = bus_->log().count("frame_request", VLK_FRM_ACTION_OPEN);
    QLET_ACQUIS_PARA a = request(1);
    a.ExposureTicks = 2500;
    QLET_PROCESS_PARA p = processing();
    ASSERT_EQ(QLET_SetOnlineParameter(cam_->guid(), &a, &p), 0);
    const auto exposure = [&] {
        return cam_->withCore([](simbus::CameraCore& c) {
            return uint32_t(c.value(0, 0x30)) | uint32_t(c.value(0, 0x31)) << 16;
        });
    };
    EXPECT_EQ(exposure(), 2500u);
    // Images that follow carry the new exposure from their headers.
    const int seen = calls_.count(64);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(calls_.lock);
        // The latest image, whatever frame notices came after it.
        const auto last = std::find(calls_.statuses.rbegin(), calls_.statuses.rend(), 64);
        return last != calls_.statuses.rend() &&
               calls_.exposures[size_t(calls_.statuses.rend() - last - 1)] == 2500 &&
               int(std::count(calls_.statuses.begin(), calls_.statuses.end(), 64)) > seen;
    }));
    EXPECT_EQ(bus_->log().count("frame_request", VLK_FRM_ACTION_OPEN), opens);
    QLET_AbortAcquisition(cam_->guid());
}

namespace {

// Counts the worker's allocations from one status-14 call to the next, and the callback thread's from one
// image notice to the next, once the first images have passed.
struct AllocationsPerImage {
    std::atomic<int> images{0};
    std::atomic<long> worker{0};
    std::atomic<long> callbacks{0};
    std::atomic<int> counted{0};
    static constexpr int kWarm = 5;
    static constexpr int kCounted = 50;
    static void record(int status, QLET_IMAGE*, void* user) {
        auto* a = static_cast<AllocationsPerImage*>(user);
        if (status == 14) {
            const int n = ++a->images;
            if (qtest::counting()) {
                a->worker += qtest::allocations();
                ++a->counted;
            }
            qtest::allocations() = 0;
            qtest::counting() = n >= kWarm && n < kWarm + kCounted;
        } else if (status == 64) {
            const int n = a->images.load();
            if (qtest::counting())
                a->callbacks += qtest::allocations();
            qtest::allocations() = 0;
            qtest::counting() = n >= kWarm && n < kWarm + kCounted;
        }
    }
};

} // namespace

TEST_F(WorkerImage, OnlineImagesInSteadyStateAllocateNothing) {
#if defined(__SANITIZE_THREAD__)
    // Counting allocations says nothing about races, and the thread sanitizer's worker takes seconds per image.
    GTEST_SKIP();
#endif
    AllocationsPerImage seen;
    Colour t, u;
    const StopAtExit stopTU;
    QLET_IMAGE* images[2] = {&t.rec, &u.rec};
    QLET_ACQUIS_PARA a = request(1);
    QLET_PROCESS_PARA p = processing();
    ASSERT_EQ(QLET_StartImageAcquisition(cam_->guid(), &a, &p, images, 2, &AllocationsPerImage::record, &seen), 0);
    // 55 images: a loaded machine under the sanitizers takes far longer than the usual bound.
    ASSERT_TRUE(eventually([&] { return seen.counted.load() >= AllocationsPerImage::kCounted; }, 30000))
        << seen.images.load() << " images";
    QLET_AbortAcquisition(cam_->guid());
    EXPECT_EQ(seen.worker.load(), 0);
    EXPECT_EQ(seen.callbacks.load(), 0);
}

TEST_F(TwoFieldImage, TheSameFieldTwiceIsDeliveredWithoutTheSecondStepOr14) {
    // The second frame of the image carries the first field again.
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::FrameBlob;
    f.match = 1;
    f.blob = cam_->withCore([](simbus::CameraCore& c) { return c.renderFrame(0, 0, 0); });
    cam_->addFault(f);
    Colour t(14);
    const StopAtExit stopT;
    QLET_ACQUIS_PARA a{};
    a.AcquisMode = QLET_ACQUIS_MODE_SINGLE_SHOT;
    a.ExposureTicks = 1000;
    a.SubSampX = a.SubSampY = 1;
    a.BinningX = a.BinningY = 1;
    QLET_PROCESS_PARA p{};
    p.ProcessList[0] = 1;
    p.ProcessList[1] = 8;
    for (double& v : p.RawFactor)
        v = 1.0;
    p.ImagePart = QLET_IMAGE_PART{0, 0, kW, kH, 1};
    ASSERT_EQ(QLET_StartImageAcquisition(cam_->guid(), &a, &p, &t.ptr, 1, &Calls::record, &calls_), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) == 1; }));
    QLET_AbortAcquisition(cam_->guid());
    EXPECT_EQ(calls_.count(13), 2);
    EXPECT_EQ(calls_.count(14), 0);
    EXPECT_EQ(k_->lastFrameIndex, -1);
}

TEST_F(WorkerImage, ANewProcessListWhileStreamingIsAppliedBeforeTheNextImage) {
    Colour t, u;
    const StopAtExit stopTU;
    QLET_IMAGE* images[2] = {&t.rec, &u.rec};
    ASSERT_EQ(start(1, images, 2), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) >= 2; }));
    QLET_ACQUIS_PARA a = request(1);
    QLET_PROCESS_PARA p = processing();
    p.RawFactor[0] = 1.5;
    p.RawFactor[3] = 0.5;
    ASSERT_EQ(QLET_SetOnlineParameter(cam_->guid(), &a, &p), 0);
    const int seen = calls_.count(64);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) >= seen + 3; }));
    QLET_AbortAcquisition(cam_->guid());
    EXPECT_EQ(k_->parametersPending, 0);
    // The last image of each target is one of the new list's. This camera's format code (5) is not a colour
    // type, so its first step scales every mosaic position by the first raw factor: so does the reference.
    ASSERT_EQ(k_->monochrome, 1);
    QLET_PROCESS_PARA asTheCamera = p;
    for (double& f : asTheCamera.RawFactor)
        f = p.RawFactor[0];
    const Colour want = processedAlone(*k_, rawWindow(*cam_), kW, kH, k_->sigBits, asTheCamera);
    const Colour before = processedAlone(*k_, rawWindow(*cam_), kW, kH, k_->sigBits, processing());
    ASSERT_NE(want.r, before.r);
    for (const Colour* c : {&t, &u}) {
        EXPECT_EQ(c->r, want.r);
        EXPECT_EQ(c->g, want.g);
        EXPECT_EQ(c->b, want.b);
    }
}

namespace {

constexpr int kTarviW = 64;
constexpr int kTarviH = 50; // ten rows in each of the five frames
// A window on the scene's zone plate, whose rows all differ; its top a multiple of five, as this mode's
// window rows are given to the camera divided by five.
constexpr int kTarviX = 2600;
constexpr int kTarviY = 200;

struct GreyImage {
    std::vector<uint16_t> plane = std::vector<uint16_t>(size_t(kTarviW) * kTarviH);
    QLET_IMAGE rec{};
    QLET_IMAGE* ptr = &rec;
    GreyImage() {
        rec.Type = QLET_IMAGE_GRAY;
        rec.Width = kTarviW;
        rec.Height = kTarviH;
        rec.Bits = 16;
        rec.pData = plane.data();
    }
};

// The notices outlive the camera: the library is ended only after the test body.
class TarviImage : public SimBusTest {
protected:
    Calls calls_;
};

} // namespace

TEST_F(TarviImage, FiveFramesMakeOneImageWithTheirRowsInPlace) {
    auto& cam = addCamera("Orvanta Tarvi", 1);
    // The exposure grid's shortest time would saturate the scene at the sensor's usual gain.
    constexpr double kGain = 0.05;
    cam.withCore([](simbus::CameraCore& c) {
        c.setFpgaStatus(2);
        c.settings().sensor.noise = false;
        c.settings().sensor.gain = kGain;
        c.settings().headerVersion = 17;
    });
    simbus_time_set_scale(2.0);
    initAndFind();
    ASSERT_EQ(QLET_OpenCamera(cam.guid(), nullptr, 0, nullptr, nullptr), 0);
    CKamera* k = lib().find(cam.guid());
    ASSERT_NE(k, nullptr);
    GreyImage t;
    const StopAtExit stopT;
    QLET_ACQUIS_PARA a{};
    a.ExposureTicks = 1000;
    a.SubSampX = a.SubSampY = 1;
    a.BinningX = a.BinningY = 1;
    QLET_PROCESS_PARA p{};
    p.ProcessList[0] = 1;
    for (double& f : p.RawFactor)
        f = 1.0;
    p.ImagePart = QLET_IMAGE_PART{kTarviX, kTarviY, kTarviW, kTarviH, 1};
    ASSERT_EQ(QLET_StartImageAcquisition(cam.guid(), &a, &p, &t.ptr, 1, &Calls::record, &calls_), 0);
    ASSERT_TRUE(eventually([&] { return calls_.count(64) == 1; }));
    QLET_AbortAcquisition(cam.guid());
    EXPECT_EQ(calls_.count(14), 1);
    EXPECT_EQ(k->runningMode, QLET_ACQUIS_MODE_TARVI_5FRAME_NOSHUTTER);
    // What the sensor shows in the window, rendered in one piece by the same model sending whole frames.
    simbus::CameraModel m = cam.withCore([](simbus::CameraCore& c) { return c.model(); });
    m.framesPerImage = 1;
    simbus::CameraCore whole(m, 1, simbus::Personality::Application, nullptr);
    whole.settings().sensor.noise = false;
    whole.settings().sensor.gain = kGain;
    // The settings of the first frame (exposure, gain, format), with the window in sensor rows and whole frames.
    for (int id = 0; id < 256; ++id)
        whole.setValue(0, uint8_t(id), cam.withCore([id](simbus::CameraCore& c) { return c.value(0, uint8_t(id)); }));
    whole.setValue(0, 0x10, 0);
    whole.setValue(0, 0x40, kTarviX);
    whole.setValue(0, 0x41, kTarviX + kTarviW);
    whole.setValue(0, 0x42, kTarviY);
    whole.setValue(0, 0x43, kTarviY + kTarviH);
    const simbus::FrameGeometry w = whole.geometry(0);
    ASSERT_EQ(w.outWidth, kTarviW);
    ASSERT_EQ(w.outHeight, kTarviH);
    const std::vector<uint8_t> frame = whole.renderFrame(0, 0, 0);
    std::vector<uint16_t> raw(size_t(kTarviW) * kTarviH);
    std::memcpy(raw.data(), frame.data() + w.headerBytes, raw.size() * 2);
    // The rows differ, so a row out of place shows.
    ASSERT_NE(std::vector<uint16_t>(raw.begin(), raw.begin() + kTarviW),
              std::vector<uint16_t>(raw.begin() + kTarviW, raw.begin() + 2 * kTarviW));

    QLET_IMAGE in{};
    in.Type = QLET_IMAGE_GRAY;
    in.Width = kTarviW;
    in.Height = kTarviH;
    in.Bits = k->sigBits;
    in.BayerCode = k->runFormat;
    in.pData = raw.data();
    GreyImage want;
    want.rec.Bits = in.Bits;
    QLET_PROCESS_PARA alone = p;
    alone.ImagePart = QLET_IMAGE_PART{0, 0, kTarviW, kTarviH, 1}; // the window is the whole input here
    PROCESS_PARA_INTERN intern{};
    kopierprocessingprm(&alone, &intern);
    QLET_LUT lut{};
    CImageProcessing ip;
    ASSERT_EQ(ip.ProcessImage(in, intern, &lut, want.rec), 0);
    for (int y = 0; y < kTarviH; ++y)
        ASSERT_EQ(rowOf(t.plane, kTarviW, 0, y, kTarviW), rowOf(want.plane, kTarviW, 0, y, kTarviW)) << "row " << y;
}

namespace {

// A grey window small enough to compare sample by sample.
constexpr int kNarrowW = 64;
constexpr int kNarrowH = 48;

// The same scene through the 16-bit road (Reduc8Bit 0) and through the camera's 8-bit frames.
class EightBitImage : public OpenCamera, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(open(GetParam(), [](simbus::CameraCore& c) {
            // The window's brightest samples just under the top: their 8-bit code is 254.
            c.settings().sensor.gain = 4.51;
            c.settings().keptFrames = 4;
        }));
    }
    // One image of the window into `target` with the given reduction.
    void shoot(int reduc, QLET_IMAGE* target) {
        QLET_ACQUIS_PARA a{};
        a.AcquisMode = QLET_ACQUIS_MODE_SINGLE_SHOT;
        a.ExposureTicks = 1000;
        a.SubSampX = a.SubSampY = 1;
        a.BinningX = a.BinningY = 1;
        a.Reduc8Bit = reduc;
        QLET_PROCESS_PARA p{};
        p.ProcessList[0] = 1;
        for (double& f : p.RawFactor)
            f = 1.0;
        p.ImagePart = QLET_IMAGE_PART{0, 0, kNarrowW, kNarrowH, 1};
        const int before = calls_.count(64);
        const StopAtExit stop;
        ASSERT_EQ(QLET_StartImageAcquisition(cam_->guid(), &a, &p, &target, 1, &Calls::record, &calls_), 0);
        ASSERT_TRUE(eventually([&] { return calls_.count(64) == before + 1; }));
        QLET_AbortAcquisition(cam_->guid());
    }
};

} // namespace

TEST_P(EightBitImage, EachReductionGivesTheTopEightBitsOfTheSixteenBitImage) {
    std::vector<uint16_t> wide(size_t(kNarrowW) * kNarrowH);
    QLET_IMAGE w{};
    w.Type = QLET_IMAGE_GRAY;
    w.Width = kNarrowW;
    w.Height = kNarrowH;
    w.Bits = 16;
    w.pData = wide.data();
    shoot(0, &w);
    const int bits = k_->sigBits;
    ASSERT_GT(bits, 8);
    EXPECT_EQ(w.MaxValue, (1u << bits) - 1);
    // A scene with more than one code, and codes that the shift cuts.
    ASSERT_NE(*std::min_element(wide.begin(), wide.end()), *std::max_element(wide.begin(), wide.end()));
    // Code 254 stands for 255: the expansion of the 8-bit codes makes the two one.
    std::vector<uint8_t> want(wide.size());
    size_t at254 = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        const int code = std::min(wide[i] >> (bits - 8), 255);
        at254 += code == 254;
        want[i] = uint8_t(code == 254 ? 255 : code);
    }
    ASSERT_GT(at254, 0u);
    for (int reduc = 1; reduc <= 4; ++reduc) {
        SCOPED_TRACE(reduc);
        std::vector<uint8_t> narrow(wide.size(), 0x5A);
        QLET_IMAGE n{};
        n.Type = QLET_IMAGE_GRAY;
        n.Width = kNarrowW;
        n.Height = kNarrowH;
        n.Bits = 8;
        n.pData = narrow.data();
        shoot(reduc, &n);
        EXPECT_EQ(n.MaxValue, 255u);
        // The camera sent 8-bit frames, under a header that says so.
        const auto kept = cam_->withCore([](simbus::CameraCore& c) { return c.keptFrames(); });
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.back().geometry.bytesPerPixel, 1);
        const int frames = cam_->withCore([](simbus::CameraCore& c) { return c.model().framesPerImage; });
        if (frames > 1) { // the version that numbers the field and says 8 bits
            EXPECT_EQ(kept.back().bytes[2], 17);
        }
        size_t differ = 0;
        for (size_t i = 0; i < narrow.size(); ++i)
            differ += narrow[i] != want[i];
        EXPECT_EQ(differ, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, EightBitImage, ::testing::Values("OrvantaT100", "Orvanta T103"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return i.index == 0 ? std::string("TwoFieldT100") : std::string("SingleFrameT103");
                         });
