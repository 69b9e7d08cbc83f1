// Black and white references end to end: takes and their brightness checks, stored blocks restored,
// and blocks of the wrong magic or size refused with the previous reference kept.
#include "stelmar_sim_fixture.h"

#include <condition_variable>
#include <mutex>
#include <vector>

using namespace stest;

namespace {

// Each test starts with an opened camera. field sets what its sensor sees, black copies out the
// active reference, and shotWithBlack shows through the picture which reference is being
// subtracted.
class References : public StelmarSim {
protected:
    void SetUp() override {
        // The base goes first because it installs the time base and the resource folder that the
        // library runs with once initAndOpen starts it.
        StelmarSim::SetUp();
        makeBus();
        cam_ = &addCamera("Orvanta T106", 5);
        initAndOpen(*cam_);
        guid_ = cam_->guid();
    }
    // A constant level without noise makes all pixels alike, so brightness checks and means depend
    // on this one number. It holds for later exposures until the next call.
    void field(uint16_t level) {
        cam_->withCore([&](simbus::CameraCore& c) {
            c.settings().sensor.source = simbus::PixelSource::Constant;
            c.settings().sensor.constant = level;
            c.settings().sensor.noise = false;
            c.settings().headerVersion = 7;
        });
    }
    // The length is asked first because the save refuses a buffer that is too small. The checks
    // are EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
    std::vector<uint8_t> black() {
        uint32_t n = 0;
        EXPECT_EQ(tvrGetBlackRefLength(guid_, &n), 0);
        std::vector<uint8_t> b(n);
        EXPECT_EQ(tvrSaveBlackRef(guid_, b.data(), n), 0);
        return b;
    }
    // The mean green level of a one-shot with the black reference applied.
    double shotWithBlack() {
        tvrAcquisParams p = params(TVR_MODE_FULL, 20000, false);
        p.applyBlack = 1;
        tvrImageInfo info{};
        EXPECT_EQ(tvrGetAcquisitionInfo(guid_, &p, &info), 0);
        const size_t n = size_t(info.width) * size_t(info.height);
        std::vector<uint16_t> planes[3];
        tvrImg img{};
        std::memcpy(img.tag, TVR_IMG_TAG, 4);
        img.size = sizeof img;
        img.width = info.width;
        img.height = info.height;
        img.planeCount = 3;
        img.bytesPerSample = 2;
        for (auto& v : planes)
            v.assign(n, 0);
        img.red = planes[0].data();
        img.green = planes[1].data();
        img.blue = planes[2].data();
        struct Done {
            std::mutex m;
            std::condition_variable cv;
            // -1 stands for no callback yet; any status from 0 up ends the wait below.
            int status = -1;
        } done;
        p.imageReady = [](int32_t s, tvrImg*, void* r) {
            auto* d = static_cast<Done*>(r);
            // Notifying under the lock keeps the waiter from returning, and so destroying done on
            // its stack, while notify_all is still running.
            std::lock_guard l(d->m);
            d->status = s;
            d->cv.notify_all();
        };
        p.imageRefcon = &done;
        tvrImg* images[1] = {&img};
        EXPECT_EQ(tvrAcquire(guid_, &p, images, 1), 0);
        std::unique_lock l(done.m);
        // The predicate also covers a callback that came before the wait began, whose notification
        // would otherwise be missed.
        done.cv.wait_for(l, std::chrono::seconds(30), [&] { return done.status >= 0; });
        EXPECT_EQ(done.status, 0);
        double s = 0;
        for (uint16_t v : planes[1])
            s += v;
        return s / double(n);
    }
    simbus::Camera1394Front* cam_ = nullptr;
    uint64_t guid_ = 0;
};

// The index counts 32-bit words, so word 1 is bytes 4 to 7, read in the host's byte order. Nothing
// checks the range: the block must hold at least 4 * (i + 1) bytes.
int32_t wordOf(const std::vector<uint8_t>& b, size_t i) {
    int32_t v;
    std::memcpy(&v, b.data() + 4 * i, 4);
    return v;
}

} // namespace

TEST_F(References, ATakenBlackIsStoredAndBrightnessChecksMapToTheirCodes) {
    uint32_t n = 0;
    EXPECT_EQ(tvrGetBlackRefLength(guid_, &n), TVR_BLACKREFERENCE_NOTAVAILABLE);
    // A white reference needs a black one first, which is why the black is taken below before any
    // white level is tried.
    EXPECT_EQ(tvrGetWhiteRef(guid_, 1000, nullptr, nullptr), TVR_BLACKREFERENCE_NOTAVAILABLE);
    field(60000);
    EXPECT_EQ(tvrGetBlackRef(guid_, nullptr, nullptr), TVR_BLACKREFTOOBRIGHT);

    field(64);
    int calls = 0;
    auto count = [](int32_t, int32_t, void* r) -> int32_t {
        ++*static_cast<int*>(r);
        return 0;
    };
    ASSERT_EQ(tvrGetBlackRef(guid_, count, &calls), 0);
    EXPECT_EQ(calls, 2);
    const std::vector<uint8_t> b = black();
    // One plane of 320 x 240 16-bit samples is 153600 bytes, and the block must be larger since it
    // also carries its length and magic words.
    ASSERT_GT(b.size(), 320u * 240u * 2u);
    EXPECT_EQ(wordOf(b, 1), 0x424C434B); // 'BLCK'
    // Word 0 holds the size of the whole block in bytes, itself included.
    EXPECT_EQ(uint32_t(wordOf(b, 0)), b.size());
    std::vector<uint8_t> small(b.size() - 4);
    EXPECT_EQ(tvrSaveBlackRef(guid_, small.data(), uint32_t(small.size())), TVR_PARAMERR);

    field(200);
    EXPECT_EQ(tvrGetWhiteRef(guid_, 1000, nullptr, nullptr), TVR_WHITEREFTOODARK);
    field(65535);
    EXPECT_EQ(tvrGetWhiteRef(guid_, 1000, nullptr, nullptr), TVR_WHITEREFTOOBRIGHT);
    field(30000);
    ASSERT_EQ(tvrGetWhiteRef(guid_, 1000, nullptr, nullptr), 0);
    uint32_t wn = 0;
    ASSERT_EQ(tvrGetWhiteRefLength(guid_, &wn), 0);
    std::vector<uint8_t> w(wn);
    ASSERT_EQ(tvrGetWhiteTable(guid_, w.data(), wn), 0);
    EXPECT_EQ(wordOf(w, 1), 0x57485445); // 'WHTE'
    EXPECT_EQ(uint32_t(wordOf(w, 0)), w.size());
    // The magic is repeated in the last word, so a block cut short or extended can be told from a
    // whole one.
    EXPECT_EQ(wordOf(w, w.size() / 4 - 1), 0x57485445);

    // Both restore at the next opening.
    ASSERT_EQ(tvrCloseCamera(guid_), 0);
    // The test's own copies in b and w outlive the close and are handed back to the reopened
    // camera.
    ASSERT_EQ(tvrOpenCamera(guid_), 0);
    EXPECT_EQ(tvrRestoreBlackRef(guid_, b.data(), uint32_t(b.size())), 0);
    EXPECT_EQ(tvrSetWhiteTable(guid_, w.data(), uint32_t(w.size())), 0);
    // A white table is not a black reference and the other way round.
    EXPECT_NE(tvrRestoreBlackRef(guid_, w.data(), uint32_t(w.size())), 0);
    EXPECT_NE(tvrSetWhiteTable(guid_, b.data(), uint32_t(b.size())), 0);
}

// The sensor stays at 400 for all the shots, so the mean tells which reference is active: about 0
// with the one taken at 400, and about 400 - 64 = 336 before further processing with the one taken
// at 64.
TEST_F(References, ABlockOfTheWrongMagicOrSizeIsRefusedAndThePreviousStaysActive) {
    field(64);
    ASSERT_EQ(tvrGetBlackRef(guid_, nullptr, nullptr), 0);
    const std::vector<uint8_t> low = black();
    field(400);
    ASSERT_EQ(tvrGetBlackRef(guid_, nullptr, nullptr), 0);
    const std::vector<uint8_t> high = black();
    // The active reference takes the dark level away.
    const double withHigh = shotWithBlack();
    EXPECT_LT(withHigh, 40);

    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        // The length is kept apart from the block so that a case can announce fewer bytes than the
        // block holds.
        uint32_t length;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> magic = low;
    // Byte 4 is the first byte of word 1, the leading magic; one flipped bit must be enough for a
    // refusal.
    magic[4] ^= 1;
    cases.push_back({"magic", magic, uint32_t(magic.size())});
    std::vector<uint8_t> tail = low;
    tail[tail.size() - 1] ^= 1;
    cases.push_back({"end magic", tail, uint32_t(tail.size())});
    cases.push_back({"short length", low, uint32_t(low.size() - 4)});
    std::vector<uint8_t> wide = low;
    const int32_t w = 321;
    // Byte 16 is word 4. The length and both magics stay right here, so only a check of the width
    // itself can refuse this block.
    std::memcpy(wide.data() + 16, &w, 4);
    cases.push_back({"width", wide, uint32_t(wide.size())});
    std::vector<uint8_t> longer = low;
    // The four added zero bytes leave word 0 at the old size and move the end magic away from the
    // last word.
    longer.resize(low.size() + 4);
    cases.push_back({"longer", longer, uint32_t(longer.size())});
    for (const Case& c : cases)
        EXPECT_NE(tvrRestoreBlackRef(guid_, c.block.data(), c.length), 0) << c.what;
    EXPECT_NE(tvrRestoreBlackRef(guid_, nullptr, 0), 0);

    // Still the second reference: the level of 400 is taken away, not only 64 of it.
    EXPECT_LT(shotWithBlack(), 40);
    // Restoring the low block proves that the unaltered original of the refused ones is accepted,
    // and that the shot does follow the active reference.
    ASSERT_EQ(tvrRestoreBlackRef(guid_, low.data(), uint32_t(low.size())), 0);
    EXPECT_GT(shotWithBlack(), 200);
    (void)high;
}
