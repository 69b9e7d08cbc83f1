// Stelmar's acquisitions over the camera control library: parameter blocks into its records, live through
// its online ring with Stelmar-owned targets, one-shots and scans into the caller's image, the image layout,
// saturation, automatic and optimal exposure.
#include "stelmar/over_qlet/Stelmar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace stelmar {

namespace {

// Runs acquisitions from parameter block to delivered image. begin checks the camera, ends a
// former acquisition and has translate and imageInfo fill the library's records and the layout;
// run then allocates targets, registers the acquisition in the camera and starts it. Results come
// back through onImage on the library's threads, which corrects, measures, copies or hands out the
// image. The library mutex guards the camera's state and recordsMutex the records of a running
// acquisition. stopRunning waits for the library's threads, so it must not be called with the
// library mutex held: onImage takes that mutex.
constexpr int kStepRawFactors = 1;
constexpr int kStepShading = 3;
constexpr int kStepInterpolation = 8;
constexpr int kStepColourGains = 10;
constexpr int kStatusFinished = 14;
constexpr int kStatusDelivered = 64;
constexpr int kStatusFrameUnreadable = 9;
// Longest time measureOnce waits for its image before it counts the shot as failed.
constexpr auto kOneShotWait = std::chrono::seconds(60);
constexpr int kOptimalRounds = 8;

// The image callback runs on the library's threads; Stelmar must not wait for the library there.
thread_local bool tlsInCallback = false;

// Any count other than 4, 9 and 16 gives the thirty-six-shot code, so only pass the shot count of
// a scan mode; translate does this after its mode check.
int scanShotsCode(int shots) {
    switch (shots) {
    case 4: return QLET_ACQUIS_MODE_FOUR_SHOT;
    case 9: return QLET_ACQUIS_MODE_NINE_SHOT;
    case 16: return QLET_ACQUIS_MODE_SIXTEEN_SHOT;
    default: return QLET_ACQUIS_MODE_THIRTYSIX_SHOT;
    }
}

// Saturation on the three planes: each sample moves from the pixel's grey by the factor 1 + s (s = -1: grey).
template <typename T>
void saturate(tvrImg& img, double s, uint32_t maxValue) {
    // With s = 1, k is 2: a pixel of 100, 200, 300 has grey 200 and becomes 0, 200, 400. With s =
    // -1 all three become 200.
    const double k = 1.0 + s;
    T* r = static_cast<T*>(img.red);
    T* g = static_cast<T*>(img.green);
    T* b = static_cast<T*>(img.blue);
    const size_t n = size_t(img.width) * size_t(img.height);
    const double hi = double(maxValue);
    for (size_t i = 0; i < n; ++i) {
        // Grey is taken from all three samples before the first is overwritten; computing it later
        // would mix old and new values.
        const double y = (double(r[i]) + double(g[i]) + double(b[i])) / 3.0;
        // Clamped before the cast, because a negative or too large value would not fit the sample
        // type.
        auto f = [&](T v) { return T(std::clamp(std::floor(y + k * (double(v) - y) + 0.5), 0.0, hi)); };
        r[i] = f(r[i]);
        g[i] = f(g[i]);
        b[i] = f(b[i]);
    }
}

// Mean level (0..1 of full scale) of the green or only plane inside a region (all zero: everything).
double meanLevel(const tvrImg& img, const tvrRect& region, int bits) {
    const void* plane = img.planeCount == 3 ? img.green : img.plane;
    if (!plane || img.width <= 0 || img.height <= 0)
        return 0;
    int x0 = 0, y0 = 0, x1 = img.width, y1 = img.height;
    // A region without area, not just an all-zero one, also means the whole image.
    if (region.right > region.left && region.bottom > region.top) {
        x0 = std::clamp<int>(region.left, 0, img.width);
        x1 = std::clamp<int>(region.right, x0, img.width);
        y0 = std::clamp<int>(region.top, 0, img.height);
        y1 = std::clamp<int>(region.bottom, y0, img.height);
    }
    double sum = 0;
    size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
            const size_t i = size_t(y) * size_t(img.width) + size_t(x);
            sum += img.bytesPerSample == 1 ? static_cast<const uint8_t*>(plane)[i]
                                           : static_cast<const uint16_t*>(plane)[i];
        }
    // Full scale follows the bit depth, not the sample size: 12 bits in 16-bit samples give 4095.
    const double full = double((1u << std::clamp(bits, 1, 16)) - 1u);
    // A region wholly outside the image is clamped to no pixels and yields 0 rather than a
    // division by zero.
    return n ? sum / double(n) / full : 0;
}

// The first result stays: a negative doneStatus means none yet, and later calls leave it alone. It
// is set under doneMutex so that the waiter in measureOnce cannot miss the wake-up between its
// test and its sleep.
void finish(Acquisition& a, int status) {
    std::lock_guard lock(a.doneMutex);
    if (a.doneStatus < 0)
        a.doneStatus = status;
    a.finished = true;
    a.doneCv.notify_all();
}

// Copies by the source's size without looking at the destination's. The layouts must already
// match, which tvrAcquire makes sure of with callerImageFits.
void copyPlanes(const tvrImg& from, tvrImg& to) {
    const size_t bytes = size_t(from.width) * size_t(from.height) * size_t(from.bytesPerSample);
    if (from.planeCount == 3) {
        std::memcpy(to.red, from.red, bytes);
        std::memcpy(to.green, from.green, bytes);
        std::memcpy(to.blue, from.blue, bytes);
    } else {
        std::memcpy(to.plane, from.plane, bytes);
    }
}

// Every layout field must be equal, as copyPlanes writes whole planes. Three-plane images need all
// three colour pointers, others just the single plane.
bool callerImageFits(const tvrImg* img, const tvrImageInfo& info) {
    if (!img || img->width != info.width || img->height != info.height || img->planeCount != info.planes ||
        img->bytesPerSample != info.bytesPerSample)
        return false;
    return info.planes == 3 ? img->red && img->green && img->blue : img->plane != nullptr;
}

// Automatic exposure: a new exposure toward the target level, applied by Stelmar's own thread.
void controlExposure(const std::shared_ptr<Acquisition>& self, const tvrImg& img) {
    Acquisition& a = *self;
    Camera& cam = *a.camera;
    tvrExposureControl ctl;
    void* refcon;
    {
        // Settings are copied and the lock released before the pixels are summed, so other calls
        // do not wait for the measurement.
        std::lock_guard lock(Library::get().mutex);
        ctl = cam.exposure;
        refcon = cam.exposureRefcon;
    }
    if (!ctl.on || !(ctl.target > 0 && ctl.target < 1))
        return;
    const double level = meanLevel(img, ctl.region, a.info.bits);
    uint32_t ticks;
    {
        std::lock_guard lock(a.recordsMutex);
        ticks = a.acq.ExposureTicks;
    }
    // Target 0.3 at level 0.1 gives 3; at level 0.01 the ratio 30 is cut to 4. A black image has
    // no usable ratio and takes the largest step.
    const double factor = level > 0 ? std::clamp(ctl.target / level, 0.25, 4.0) : 4.0;
    // Inside 5 % nothing is sent, which keeps the exposure from changing with every small
    // variation of the image.
    if (std::fabs(factor - 1.0) < 0.05)
        return;
    const uint32_t next = uint32_t(std::clamp(std::floor(ticks * factor + 0.5), 1.0, 1e7));
    {
        std::lock_guard lock(a.recordsMutex);
        // The record changes before the library is told, so the next image's step is computed from
        // this value.
        a.acq.ExposureTicks = next;
    }
    // The queued job must not keep a stopped acquisition alive; if it is gone or finished by then,
    // the job does nothing.
    std::weak_ptr<Acquisition> weak = self;
    Library::get().post([weak, next, ctl, refcon] {
        auto s = weak.lock();
        if (!s || s->finished.load())
            return;
        QLET_ACQUIS_PARA acq;
        QLET_PROCESS_PARA proc;
        {
            // Both records are copied together under the lock, and the library is called after its
            // release.
            std::lock_guard lock(s->recordsMutex);
            acq = s->acq;
            proc = s->proc;
        }
        acq.ExposureTicks = next;
        // The callback hears of a new exposure only when the library has accepted it.
        if (QLET_SetOnlineParameter(s->camera->guid, &acq, &proc) == 0 && ctl.callback)
            ctl.callback(next, refcon);
    });
}

// The target an image of the library is, or -1.
int targetIndex(const Acquisition& a, const QLET_IMAGE* image) {
    if (!image)
        return -1;
    // Matches the record itself or its planes, so a different record pointing at the same buffers
    // is found too. The null tests matter: gray targets have no pRed, and without them any gray
    // image would match the first gray target.
    for (int i = 0; i < Acquisition::kTargets; ++i)
        if (image == &a.targets[i] || (image->pData && image->pData == a.targets[i].pData) ||
            (image->pRed && image->pRed == a.targets[i].pRed))
            return i;
    return -1;
}

// Takes one finished image of a target; false when there is none.
bool takeFinished(Acquisition& a, int index) {
    int n = a.finishedImages[index].load();
    // A failed exchange reloads n, so the count never drops below zero and two threads cannot both
    // take the same finished image.
    while (n > 0 && !a.finishedImages[index].compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}

// Entry point for the library's image notices. A finished notice only raises the target's count;
// the later delivery takes one off and processes the planes. The user pointer is raw, so the
// acquisition has to outlive the library's threads, which cam.running and stopRunning ensure.
void onImage(int status, QLET_IMAGE* image, void* user) {
    auto* a = static_cast<Acquisition*>(user);
    if (status == kStatusFinished) {
        const int index = targetIndex(*a, image);
        if (index >= 0)
            ++a->finishedImages[index];
        return;
    }
    // After the end nothing more is delivered; a one-shot sets finished with its first result, so
    // a second image cannot reach the caller.
    if (status == 13 || a->finished.load())
        return;
    // Marks this thread while user callbacks may run: begin then refuses to start, and stopRunning
    // does not wait for the very thread it is on.
    tlsInCallback = true;
    const int index = status == kStatusDelivered ? targetIndex(*a, image) : -1;
    // A 64 without its 14: the library handed the image over unfinished (a field of a two-field image came
    // twice) and its planes hold nothing of it. Live waits for the next image; a one-shot has failed.
    const bool unfinished = index >= 0 && !takeFinished(*a, index);
    if (index >= 0 && !unfinished) {
        tvrImg& img = a->images[index];
        tvrSaturationControl sat;
        std::shared_ptr<Acquisition> self;
        {
            std::lock_guard lock(Library::get().mutex);
            sat = a->camera->saturation;
            // The callback holds just a raw pointer; the shared one comes from the camera and
            // stays empty if another acquisition has taken the place, in which case exposure
            // control is skipped.
            if (a->camera->running.get() == a)
                self = a->camera->running;
        }
        // Done in place on Stelmar's own target and before the branches below, so measuring,
        // copying and exposure control see the corrected samples.
        if (sat.on && img.planeCount == 3 && sat.saturation != 0) {
            const uint32_t maxValue = (1u << std::clamp(a->info.bits, 1, 16)) - 1u;
            if (img.bytesPerSample == 1)
                saturate<uint8_t>(img, std::max(sat.saturation, -1.0), maxValue);
            else
                saturate<uint16_t>(img, std::max(sat.saturation, -1.0), maxValue);
        }
        if (a->measure) {
            // The level is stored before finish wakes measureOnce, and the block's own image
            // callback is not called for such a shot.
            a->measure(img);
            finish(*a, 0);
        } else if (!a->live) {
            if (a->callerImage)
                copyPlanes(img, *a->callerImage);
            if (a->progress)
                a->progress(1, 1, a->progressRefcon);
            // Finished is set before the callback, so another thread that the callback wakes can
            // start the next acquisition without being told that one is running.
            finish(*a, 0);
            if (a->imageReady)
                a->imageReady(TVR_IMAGE_OK, a->callerImage ? a->callerImage : &img, a->imageRefcon);
        } else {
            // Measured before the callback receives the writable image and could change its
            // samples.
            if (self)
                controlExposure(self, img);
            if (a->imageReady)
                a->imageReady(TVR_IMAGE_OK, &img, a->imageRefcon);
        }
    } else if (!a->live && (unfinished || (status != kStatusDelivered && status != kStatusFrameUnreadable))) {
        // An unreadable frame leaves the target queued for the next one; 10 no target, 12 a scan whose shots
        // do not match and the other notices end the one image.
        finish(*a, TVR_IMAGE_FAILED);
        // A measuring shot carries a copy of the caller's block, callback included; its failure
        // shows through the level instead.
        if (a->imageReady && !a->measure)
            a->imageReady(TVR_IMAGE_FAILED, nullptr, a->imageRefcon);
    }
    tlsInCallback = false;
}

// Passes the library's two values on unchanged and drops them once the acquisition is finished.
// The callback's answer is not used here.
void onScanProgress(int value1, int value2, void* user) {
    auto* a = static_cast<Acquisition*>(user);
    if (a->progress && !a->finished.load())
        a->progress(value1, value2, a->progressRefcon);
}

// Allocates the targets of a translated acquisition after its layout.
void makeTargets(Acquisition& a, int count) {
    const size_t samples = size_t(a.info.width) * size_t(a.info.height);
    // Planes are stored as 16-bit words, rounded up: 825 8-bit samples need 413 words.
    const size_t words = (samples * size_t(a.info.bytesPerSample) + 1) / 2;
    for (int i = 0; i < count; ++i) {
        QLET_IMAGE& t = a.targets[i];
        tvrImg& img = a.images[i];
        t = QLET_IMAGE{};
        img = tvrImg{};
        std::memcpy(img.tag, TVR_IMG_TAG, 4);
        img.size = sizeof img;
        img.width = t.Width = a.info.width;
        img.height = t.Height = a.info.height;
        t.Bits = a.info.bits;
        img.planeCount = a.info.planes;
        img.bytesPerSample = a.info.bytesPerSample;
        img.bytesPerPlane = samples * size_t(a.info.bytesPerSample);
        const int planes = a.info.planes;
        for (int p = 0; p < planes; ++p)
            a.planes[i][p].assign(words, 0);
        if (planes == 3) {
            t.Type = QLET_IMAGE_COLOR;
            // The library's record and Stelmar's image point at the same memory, so the image is
            // ready without a copy. The pointers go into the acquisition itself, which therefore
            // must not move after this.
            t.pRed = img.red = a.planes[i][0].data();
            t.pGreen = img.green = a.planes[i][1].data();
            t.pBlue = img.blue = a.planes[i][2].data();
        } else {
            t.Type = QLET_IMAGE_GRAY;
            t.pData = img.plane = a.planes[i][0].data();
        }
        a.targetList[i] = &t;
    }
}

// Starts a translated acquisition; the library's result.
int start(Acquisition& a, int count) {
    // Gives the library raw pointers to the records, the target list and the acquisition; all of
    // them live in the acquisition and must remain until the library has stopped.
    const uint64_t guid = a.camera->guid;
    if (a.scan)
        return QLET_StartImageAcquisitionScan(guid, &a.scanPara, &a.proc, a.targetList, uint32_t(count), &onImage, &a,
                                              &onScanProgress, &a);
    return QLET_StartImageAcquisition(guid, &a.acq, &a.proc, a.targetList, uint32_t(count), &onImage, &a);
}

// Prepares and starts an acquisition of a block on an open camera; the acquisition or null with *err.
std::shared_ptr<Acquisition> begin(uint64_t guid, const tvrAcquisParams* params, bool live, tvrErr* err) {
    if (!params) {
        *err = TVR_PARAMERR;
        return nullptr;
    }
    // Starting needs stopRunning to wait for the library's threads, which is impossible on one of
    // them.
    if (tlsInCallback) {
        *err = TVR_ACQUISITION_RUNNING;
        return nullptr;
    }
    Library& lib = Library::get();
    Camera* cam;
    {
        std::lock_guard lock(lib.mutex);
        cam = lib.openCamera(guid, err);
        if (!cam)
            return nullptr;
        // A finished acquisition may still be registered; that is no obstacle, and stopRunning
        // below clears it.
        if (cam->running && !cam->running->finished.load()) {
            *err = cam->running->live ? TVR_FAST_ACQUISITION_RUNNING : TVR_ACQUISITION_RUNNING;
            return nullptr;
        }
    }
    // Called between the two locked sections: it waits for threads whose callbacks need the
    // library mutex.
    stopRunning(*cam);
    auto a = std::make_shared<Acquisition>();
    a->camera = cam;
    a->live = live;
    std::lock_guard lock(lib.mutex);
    // The order is fixed: the library computes the layout from the records that translate has just
    // filled.
    if ((*err = translate(*cam, *params, *a)) != 0 || (*err = imageInfo(*cam, *a, &a->info)) != 0)
        return nullptr;
    a->imageReady = params->imageReady;
    a->imageRefcon = params->imageRefcon;
    a->progress = params->progress;
    a->progressRefcon = params->progressRefcon;
    // Clears a former abort, so measureOnce reacts only to one requested after this point.
    cam->abortRequested = false;
    // Not yet registered or started: callerImage or measure must be set between begin and run.
    return a;
}

tvrErr run(Camera& cam, const std::shared_ptr<Acquisition>& a, int targets) {
    makeTargets(*a, targets);
    {
        std::lock_guard lock(Library::get().mutex);
        // Registered before the start, because the first image may arrive before start returns and
        // looks itself up here; an abort finds it here too.
        cam.running = a;
    }
    // Runs without the library mutex, which the callbacks take.
    const int r = start(*a, targets);
    if (r != 0) {
        a->finished = true;
        stopRunning(cam);
        return fromQlet(r);
    }
    return TVR_NOERR;
}

// A one-shot of Stelmar's own at the block's settings and `ticks`: the mean level of its region, or a
// negative value when it failed.
double measureOnce(uint64_t guid, const tvrAcquisParams& params, uint32_t ticks, const tvrRect& region, tvrErr* err) {
    tvrAcquisParams p = params;
    p.exposureTicks = ticks;
    p.live = 0;
    auto a = begin(guid, &p, false, err);
    if (!a)
        return -1;
    double level = -1;
    // Captures locals by reference, so no callback may run after measureOnce returns; stopRunning
    // guarantees that on the way out.
    a->measure = [&](const tvrImg& img) { level = meanLevel(img, region, a->info.bits); };
    if ((*err = run(*a->camera, a, 1)) != 0)
        return -1;
    {
        std::unique_lock lock(a->doneMutex);
        // On a timeout level is still -1, and the shot ends as failed below.
        a->doneCv.wait_for(lock, kOneShotWait, [&] { return a->doneStatus >= 0; });
    }
    // Comes before level is read: once the library's threads are done, nothing writes to it any
    // more.
    stopRunning(*a->camera);
    // An abort wins even if a level was measured in time.
    if (a->camera->abortRequested.load()) {
        *err = TVR_ABORTERR;
        return -1;
    }
    if (level < 0)
        *err = TVR_FAILED;
    return level;
}

} // namespace

// Ends whatever the camera is running and returns at once if there is nothing. The local shared
// pointer keeps the targets alive while the library winds down. Inside an image callback it only
// sets finished, and the registration stays until a later call from another thread.
void stopRunning(Camera& cam) {
    std::shared_ptr<Acquisition> a;
    {
        std::lock_guard lock(Library::get().mutex);
        a = cam.running;
    }
    if (!a)
        return;
    a->finished = true;
    if (!tlsInCallback) {
        // Waits for the camera's threads: nothing writes into the targets after this.
        QLET_AbortAcquisition(cam.guid);
        std::lock_guard lock(Library::get().mutex);
        // The mutex was free during the wait, so a different acquisition may be registered by now;
        // that one must stay.
        if (cam.running == a)
            cam.running.reset();
    }
}

// Fills the library's records from a block without starting anything. The caller holds the library
// mutex and has set a.live. On an error the acquisition may be half filled and is to be discarded.
tvrErr translate(Camera& cam, const tvrAcquisParams& params, Acquisition& a) {
    if (std::memcmp(params.tag, TVR_ACQUIS_TAG, 4) != 0 || params.size != sizeof(tvrAcquisParams))
        return TVR_PARAMERR;
    const tvrAcqMode mode = params.mode;
    // Each mode is one bit of the camera type's mask: mode 2 needs the bit of value 4.
    if (mode < 0 || mode >= TVR_MODE_COUNT || !(cam.type->modes & (1u << mode)))
        return TVR_NOTSUPPORTED;
    const int w = cam.info.Width, h = cam.info.Height;
    tvrRect r = params.region;
    if (r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0)
        r = tvrRect{0, 0, int16_t(h), int16_t(w)};
    // Right and bottom are exclusive, so on a sensor 32 wide right may be 32 and the smallest
    // region is one pixel.
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > w || r.bottom > h)
        return TVR_PARAMERR;

    a.acq = QLET_ACQUIS_PARA{};
    a.acq.AcquisMode = QLET_ACQUIS_MODE_SINGLE_SHOT;
    a.acq.OnlineMode = a.live ? QLET_ACQUIS_ONLINE_RINGBUFFER : QLET_ACQUIS_ONESHOT;
    a.acq.ExposureTicks = std::max<uint32_t>(params.exposureTicks, 1);
    a.acq.SubSampX = a.acq.SubSampY = 1;
    a.acq.BinningX = a.acq.BinningY = 1;
    // The library's binning form takes its x factor from SubSampX and its y factor from BinningY; it reads
    // subsampled forms through the image window's divisor.
    int divisor = 1;
    if (mode == TVR_MODE_BIN2) {
        a.acq.BinningMode = QLET_BINNING_YES;
        a.acq.SubSampX = 2;
        a.acq.BinningY = 2;
    } else if (mode == TVR_MODE_SUB2 || mode == TVR_MODE_SUB4) {
        divisor = mode == TVR_MODE_SUB2 ? 2 : 4;
    }
    // Modes from TVR_MODE_SCAN4 upwards count as scans, so the order of the mode values matters.
    a.scan = mode >= TVR_MODE_SCAN4;
    if (a.scan) {
        if (a.live)
            return TVR_CCLIVEFORNONLIVEMODEREQUESTED;
        a.scanPara = QLET_ACQUIS_PARA_SCAN{};
        a.scanPara.AcquisMode = scanShotsCode(stelmar_mode_shots(mode));
        a.scanPara.ExposureTicks = a.acq.ExposureTicks;
        a.scanPara.ScanOrder = 1;
        // The shots' mean levels may differ by this fraction before the scan counts as failed.
        a.scanPara.LevelTolerance = 1.0;
        feedPositions(cam, mode, a);
    }

    a.proc = QLET_PROCESS_PARA{};
    int k = 0;
    // A reference that was asked for but is not loaded is passed over without an error.
    const bool wantBlack = params.applyBlack && !cam.black.empty();
    const bool wantWhite = params.applyWhite && !cam.white.empty();
    bool shaded = false;
    // The gain and offset arrays cover the full sensor pixel by pixel, so other modes go without
    // them.
    if ((wantBlack || wantWhite) && mode == TVR_MODE_FULL) {
        auto s = std::make_unique<Acquisition::ShadingSet>();
        const size_t n = size_t(w) * size_t(h);
        s->gain.assign(n, 4096);
        s->offset.assign(n, 0);
        s->data.pGain = s->gain.data();
        s->data.pOffset = s->offset.data();
        s->data.ShadingMode = wantBlack && wantWhite ? 2 : wantBlack ? 4 : 0;
        auto* black = wantBlack ? reinterpret_cast<QLET_BLACK_SHADING_IMAGE*>(cam.black.data()) : nullptr;
        auto* white = wantWhite ? reinterpret_cast<QLET_WHITE_SHADING_IMAGE*>(cam.white.data()) : nullptr;
        if (QLET_ComputeShadingData(black, nullptr, white, int(a.acq.ExposureTicks), &s->data) == 0) {
            // The record keeps a raw pointer into the set. Moving the unique_ptr into the list
            // does not move the set, so the pointer holds as long as the acquisition does.
            a.proc.pShadingData = &s->data;
            a.shadings.push_back(std::move(s));
            shaded = true;
        }
    }
    // Exactly one of the two comes first. A shaded single colour shot gets 3, 8, 10, a colour scan
    // 1, 10 and a monochrome camera only its first step.
    a.proc.ProcessList[k++] = shaded ? kStepShading : kStepRawFactors;
    const bool colour = cam.info.ColorType != 0;
    // A scan's shots are assembled into colour planes by the library; only a single shot is interpolated.
    if (colour && !a.scan)
        a.proc.ProcessList[k++] = kStepInterpolation;
    if (colour) {
        a.proc.ProcessList[k++] = kStepColourGains;
    }
    for (double& f : a.proc.RawFactor)
        f = 1.0;
    // The library's colour factors do not go below 1: the balance is normalised to its smallest factor.
    const double smallest = std::min({cam.wb[0], cam.wb[1], cam.wb[2]});
    // A balance of 2.0, 1.0, 0.5 becomes 4, 2, 1: the ratios stay and the smallest is exactly 1.
    for (int c = 0; c < 3; ++c)
        a.proc.ColorGain[c] = colour ? cam.wb[c] / smallest : 1.0;
    a.proc.ImagePart = QLET_IMAGE_PART{r.left, r.top, r.right - r.left, r.bottom - r.top, divisor};
    return TVR_NOERR;
}

// Asks the library for the layout the translated records will give, so translate must have
// succeeded before.
tvrErr imageInfo(Camera& cam, Acquisition& a, tvrImageInfo* info) {
    int width, height, bits, bytes, type;
    if (a.scan) {
        QLET_IMAGE_INFO_SCAN s{};
        const int r = QLET_GetCameraImageInfoScan(cam.guid, &a.scanPara, &a.proc, &s);
        if (r != 0)
            return fromQlet(r);
        width = s.Width, height = s.Height, bits = s.Bits, bytes = s.BytesPerSample, type = s.Type;
    } else {
        QLET_IMAGE_INFO s{};
        const int r = QLET_GetCameraImageInfo(cam.guid, &a.acq, &a.proc, &s);
        if (r != 0)
            return fromQlet(r);
        width = s.Width, height = s.Height, bits = s.Bits, bytes = s.BytesPerSample, type = s.Type;
    }
    // Refuses layouts the targets cannot hold: samples are one or two bytes and at most 16 bits
    // deep.
    if (width <= 0 || height <= 0 || bits < 1 || bits > 16 || (bytes != 1 && bytes != 2))
        return TVR_FAILED;
    *info = tvrImageInfo{width, height, bits, bytes, type == QLET_IMAGE_COLOR ? 3 : 1};
    return TVR_NOERR;
}

} // namespace stelmar

using namespace stelmar;

extern "C" {

TVR_EXPORT tvrErr tvrGetAcquisitionInfo(uint64_t guid, const tvrAcquisParams* params, tvrImageInfo* info) {
    try {
        if (!params || !info)
            return TVR_PARAMERR;
        Library& lib = Library::get();
        std::lock_guard lock(lib.mutex);
        tvrErr err = 0;
        Camera* cam = lib.openCamera(guid, &err);
        if (!cam)
            return err;
        // A temporary that is never registered or started, so the layout can be asked for while a
        // live acquisition runs.
        Acquisition a;
        a.camera = cam;
        a.live = params->live != 0;
        if ((err = translate(*cam, *params, a)) != 0)
            return err;
        return imageInfo(*cam, a, info);
    } catch (...) {
        return TVR_FAILED;
    }
}

// Returns as soon as live has started. Images stay in Stelmar's targets and reach the caller
// through imageReady; the image argument is not used.
TVR_EXPORT tvrErr tvrGrab(uint64_t guid, tvrAcquisParams* params, tvrImg*) {
    try {
        tvrErr err = 0;
        auto a = begin(guid, params, true, &err);
        if (!a)
            return err;
        {
            std::lock_guard lock(Library::get().mutex);
            a->camera->liveTicks = a->acq.ExposureTicks;
        }
        return run(*a->camera, a, Acquisition::kTargets);
    } catch (...) {
        return TVR_FAILED;
    }
}

TVR_EXPORT tvrErr tvrModifyLiveAcquisParams(uint64_t guid, tvrAcquisParams* params) {
    try {
        if (!params)
            return TVR_PARAMERR;
        Library& lib = Library::get();
        std::shared_ptr<Acquisition> a;
        QLET_ACQUIS_PARA acq;
        QLET_PROCESS_PARA proc;
        {
            std::lock_guard lock(lib.mutex);
            tvrErr err = 0;
            Camera* cam = lib.openCamera(guid, &err);
            if (!cam)
                return err;
            a = cam->running;
            if (!a || !a->live || a->finished.load())
                return TVR_CAMERANOTSTARTED;
            // Translated into a scratch acquisition first, so a refused block leaves the running
            // one unchanged.
            Acquisition next;
            next.camera = cam;
            next.live = true;
            if ((err = translate(*cam, *params, next)) != 0)
                return err;
            tvrImageInfo info{};
            if ((err = imageInfo(*cam, next, &info)) != 0)
                return err;
            if (std::memcmp(&info, &a->info, sizeof info) != 0)
                return TVR_PARAMERR; // another layout needs a new live acquisition
            std::lock_guard records(a->recordsMutex);
            // The new sets are added and the old ones kept until the acquisition goes, because an
            // image in progress may still point to them.
            for (auto& s : next.shadings)
                a->shadings.push_back(std::move(s));
            a->acq = next.acq;
            a->proc = next.proc;
            acq = a->acq;
            proc = a->proc;
            a->imageReady = params->imageReady ? params->imageReady : a->imageReady;
            cam->liveTicks = acq.ExposureTicks;
        }
        // Uses the copies made under the locks, so the library is called with neither held.
        return fromQlet(QLET_SetOnlineParameter(guid, &acq, &proc));
    } catch (...) {
        return TVR_FAILED;
    }
}

TVR_EXPORT tvrErr tvrAcquire(uint64_t guid, tvrAcquisParams* params, tvrImg** images, int32_t count) {
    try {
        // Only the first image is filled; further entries are ignored.
        if (!images || count < 1 || !images[0])
            return TVR_PARAMERR;
        tvrErr err = 0;
        auto a = begin(guid, params, false, &err);
        if (!a)
            return err;
        // The layout is known only after begin. Nothing has started yet, so returning here leaves
        // nothing to stop.
        if (!callerImageFits(images[0], a->info))
            return TVR_PARAMERR;
        a->callerImage = images[0];
        if (a->progress)
            a->progress(0, 1, a->progressRefcon);
        // Returns once the shot has started; the caller's image must stay valid until imageReady
        // reports the result.
        return run(*a->camera, a, 1);
    } catch (...) {
        return TVR_FAILED;
    }
}

// Stops any acquisition and Stelmar's own loops. From inside an image callback it only marks the stop; the
// library finishes it when the callback returns.
TVR_EXPORT tvrErr tvrAbortAcquisition(uint64_t guid) {
    Library& lib = Library::get();
    Camera* cam;
    {
        std::lock_guard lock(lib.mutex);
        tvrErr err = 0;
        cam = lib.openCamera(guid, &err);
        if (!cam)
            return err;
        // Lets a running exposure search end with TVR_ABORTERR instead of going on to its next
        // shot.
        cam->abortRequested = true;
        if (cam->running)
            cam->running->finished = true;
    }
    // Called without the mutex, as image callbacks need it to come to their end.
    const int r = QLET_AbortAcquisition(guid);
    if (!tlsInCallback)
        stopRunning(*cam);
    return r == 0 ? TVR_NOERR : fromQlet(r);
}

TVR_EXPORT tvrErr tvrActivateSaturationControl(uint64_t guid, const tvrSaturationControl* control) {
    // Written as a negated range so that a NaN is refused as well.
    if (!control || !(control->saturation >= -1.0 && control->saturation <= 10.0))
        return TVR_PARAMERR;
    Library& lib = Library::get();
    std::lock_guard lock(lib.mutex);
    tvrErr err = 0;
    Camera* cam = lib.openCamera(guid, &err);
    if (!cam)
        return err;
    // Read again for each image, so a change also reaches an acquisition that is already running.
    cam->saturation = *control;
    return TVR_NOERR;
}

TVR_EXPORT tvrErr tvrActivateExposureControl(uint64_t guid, const tvrExposureControl* control, void* refcon) {
    if (!control)
        return TVR_PARAMERR;
    Library& lib = Library::get();
    std::lock_guard lock(lib.mutex);
    tvrErr err = 0;
    Camera* cam = lib.openCamera(guid, &err);
    if (!cam)
        return err;
    cam->exposure = *control;
    // An unusable target is replaced by 0.3 only when the control is on; controlExposure checks
    // the range again.
    if (control->on && !(control->target > 0 && control->target < 1))
        cam->exposure.target = 0.3;
    cam->exposureRefcon = refcon;
    return TVR_NOERR;
}

// One-shots whose exposure moves by the ratio of the target to the measured level, until the level is
// within 5 % of the target or the rounds are used; the callback gets the exposure found.
TVR_EXPORT tvrErr tvrGetOptimalExposureTime(uint64_t guid, const tvrExposureControl* control,
                                            const tvrAcquisParams* params, void* refcon) {
    try {
        if (!control || !params)
            return TVR_PARAMERR;
        const double target = control->target > 0 && control->target < 1 ? control->target : 0.3;
        uint32_t ticks = std::max<uint32_t>(params->exposureTicks, 1);
        for (int round = 0; round < kOptimalRounds; ++round) {
            // Asked before every shot; any nonzero answer ends the search without a result.
            if (params->progress && params->progress(round, kOptimalRounds, params->progressRefcon) != 0)
                return TVR_ABORTERR;
            tvrErr err = 0;
            const double level = measureOnce(guid, *params, ticks, control->region, &err);
            if (level < 0)
                return err;
            // For target 0.3 the search stops at levels from 0.285 to 0.315 and keeps the exposure
            // just measured.
            if (std::fabs(level - target) <= 0.05 * target)
                break;
            // Level 0.06 for target 0.3 gives 5, so 1000 ticks become 5000; a black image takes
            // the full step of 8.
            const double factor = level > 0 ? std::clamp(target / level, 0.125, 8.0) : 8.0;
            ticks = uint32_t(std::clamp(std::floor(ticks * factor + 0.5), 1.0, 1e7));
        }
        if (params->progress)
            params->progress(kOptimalRounds, kOptimalRounds, params->progressRefcon);
        // If all rounds were used, this is the last computed exposure, which has not itself been
        // measured; the call still succeeds.
        if (control->callback)
            control->callback(ticks, refcon);
        return TVR_NOERR;
    } catch (...) {
        return TVR_FAILED;
    }
}

} // extern "C"
