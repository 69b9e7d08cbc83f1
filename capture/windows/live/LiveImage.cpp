// The live acquisition driver.
#include "capture/windows/live/LiveImage.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "capture/framework/camera/CCamera.h"

namespace {

// Class and kind only mark the hand-over from the camera thread to the main thread; the event
// carries no parameters, since the frame itself has already gone to the owner by then.
constexpr UInt32 kLiveEventClass = 0x5A51414D;  // 'ZQAM'
constexpr UInt32 kLiveEventKind = 0x4C495645;   // 'LIVE'
const EventTypeSpec kLiveEventSpec = {kLiveEventClass, kLiveEventKind};
// Above this total exposure an automatic exposure report is taken for a runaway and ignored.
constexpr double kLiveAutoExposureLimitMs = 5000.0;
// The longest live exposure the optimal exposure measurement leaves when it may raise the gain.
constexpr double kLiveOptimalExposureMs = 150.0;

// Comparator for the queue search in ImageReadyCallback. Class and kind together decide, so it
// finds a waiting frame event without looking at anything else in it.
Boolean IsLiveEvent(EventRef event, void*) {
    return GetEventClass(event) == kLiveEventClass && GetEventKind(event) == kLiveEventKind;
}

// Low priority lets waiting user input be handled before the next redraw. If the event can't be
// created, the frame is simply not drawn, and the next frame finds no waiting event and tries
// again.
void PostLiveEvent() {
    EventRef event = nullptr;
    if (CreateEvent(nullptr, kLiveEventClass, kLiveEventKind, GetCurrentEventTime(), kEventAttributeNone, &event) !=
        noErr)
        return;
    PostEventToQueue(GetMainEventQueue(), event, kEventPriorityLow);
    // The queue holds its own reference after posting, so this gives up only the one from
    // CreateEvent.
    ReleaseEvent(event);
}

}  // namespace

CLiveImage::CLiveImage(CLiveImageCallbackIF* callback, MPCriticalRegionID region)
    : callback_(callback), region_(region) {}

CLiveImage::~CLiveImage() {
    // The handler goes first: it calls through handlerProc_ and has this object as its user data,
    // so neither may disappear while it is installed.
    RemoveHandler();
    if (handlerProc_)
        DisposeEventHandlerUPP(handlerProc_);
}

void CLiveImage::Enter() {
    if (region_)
        MPEnterCriticalRegion(region_, kDurationForever);
}

void CLiveImage::Exit() {
    if (region_)
        MPExitCriticalRegion(region_);
}

void CLiveImage::RemoveHandler() {
    if (handler_) {
        RemoveEventHandler(handler_);
        handler_ = nullptr;
    }
}

// params_ is a plain library structure, so its exposure word can't be declared atomic. The
// atomic_ref gives single accesses that quality, which is needed because AutoExposureCallBack
// writes the word while the main thread may read it.
void CLiveImage::StoreTicks(uint32_t ticks) {
    std::atomic_ref<uint32_t>(params_.exposureTicks).store(ticks);
}

unsigned long CLiveImage::GetCurrentExposureTicks() {
    return std::atomic_ref<uint32_t>(params_.exposureTicks).load();
}

tvrAcquisParams CLiveImage::GetLiveParams() const {
    tvrAcquisParams p = params_;
    // Reads the exposure word again atomically over the plain copy. The const_cast is there
    // because atomic_ref is made on a non-const word here; nothing is written.
    p.exposureTicks = std::atomic_ref<uint32_t>(const_cast<uint32_t&>(params_.exposureTicks)).load();
    return p;
}

// Covers the whole image as the camera last described it. Rect holds 16-bit values, so a width of
// 40000 becomes 32767 instead of wrapping to a negative number.
Rect CLiveImage::ImageRegion() const {
    Rect r{0, 0, 0, 0};
    r.bottom = SInt16(std::clamp<int32_t>(imageInfo_.height, 0, 32767));
    r.right = SInt16(std::clamp<int32_t>(imageInfo_.width, 0, 32767));
    return r;
}

void CLiveImage::SetExposure(float exposureMs) {
    CCamera* camera = camera_.load();
    if (!camera)
        return;
    // exposureMs is the total exposure; the camera gets its share of it. With a factor of 4, 100
    // ms becomes 25 ms, and 10 ms becomes 2.5 and then 2 whole milliseconds. The callbacks
    // multiply by the same factor to get back to the total.
    const float ms = exposureMs / float(exposureFactor_);
    // Whole milliseconds; nothing below zero (a negative float to unsigned would be undefined).
    const unsigned long whole = ms > 0.0f && ms < 4294967295.0f ? (unsigned long)ms : 0;
    StoreTicks(uint32_t(camera->MSecToTicks(&params_, whole)));
}

void CLiveImage::SetShadingWords() {
    CCamera* camera = camera_.load();
    if (!camera)
        return;
    // A correction is requested only when it is both switched on and available from the camera;
    // otherwise the word is 0.
    params_.applyBlack = camera->ApplyBlackShading.value && camera->IsBlackShadingAvailable() ? 1 : 0;
    params_.applyWhite = camera->ApplyWhiteShading.value && camera->IsWhiteShadingAvailable() ? 1 : 0;
}

// Fills the parameter block and installs the event handler, but starts nothing. Without a camera,
// or when its information can't be read, it returns early and leaves the output sizes untouched,
// so callers should set them beforehand.
void CLiveImage::PrepareLiveImage(CCamera* camera, CLiveImageAcqMode mode, unsigned char ciCode, int exposureFactor,
                                  float exposureMs, CLiveImageProgressProc progress, uintptr_t progressRefcon,
                                  unsigned long* outHeight, unsigned long* outWidth) {
    camera_ = camera;
    // A factor below 1 would turn the exposure conversion around or divide by zero.
    exposureFactor_ = std::max(exposureFactor, 1);
    startFlag_ = 0;
    if (!camera)
        return;
    tvrCamInfo sensor{};
    if (camera->GetCameraInfo(&sensor) != 0)
        return;
    if (!handlerProc_)
        handlerProc_ = NewEventHandlerUPP(&CLiveImage::ImageReadyEvent);
    // Once: a second preparation while installed would leave the first handler behind.
    if (!handler_)
        InstallEventHandler(GetApplicationEventTarget(), handlerProc_, 1, &kLiveEventSpec, this, &handler_);

    liveProgress_ = ProgressHop{progress, progressRefcon};
    // Clears everything from an earlier preparation, so the shading words and the exposure have to
    // be set after this line.
    params_ = tvrAcquisParams{};
    std::memcpy(params_.tag, TVR_ACQUIS_TAG, 4);
    params_.size = sizeof(tvrAcquisParams);
    params_.live = 1;
    params_.mode = mode;
    params_.region = tvrRect{0, 0, int16_t(std::clamp<int32_t>(sensor.height, 0, 32767)),
                             int16_t(std::clamp<int32_t>(sensor.width, 0, 32767))};
    SetShadingWords();
    params_.word32 = 1;
    params_.word36 = 2;
    params_.ciCode = ciCode;
    params_.liveExposure = 1;
    params_.imageReady = &CLiveImage::ImageReadyCallback;
    // The library hands this pointer back to ImageReadyCallback, so the object must outlive the
    // acquisition.
    params_.imageRefcon = this;
    params_.progress = progress ? &CLiveImage::ProgressTrampoline : nullptr;
    params_.progressRefcon = progress ? &liveProgress_ : nullptr;
    // Comes after mode and region because the conversion to ticks is given the whole block.
    SetExposure(exposureMs);

    tvrImageInfo info{};
    // If this fails, imageInfo_ and the output sizes keep their former values.
    if (camera->GetImageInfo(&params_, &info) == 0) {
        imageInfo_ = info;
        frameSize_ = (unsigned long)std::max(info.bytesPerSample, 0) * (unsigned long)std::max(info.width, 0) *
                     (unsigned long)std::max(info.height, 0);
        if (outHeight)
            *outHeight = (unsigned long)std::max(info.height, 0);
        if (outWidth)
            *outWidth = (unsigned long)std::max(info.width, 0);
    }
}

int CLiveImage::StartLiveImage(unsigned char startFlag) {
    Enter();
    CCamera* camera = camera_.load();
    int result = 0;
    if (camera) {
        startFlag_ = startFlag;
        // The exchange tests and sets in one step, so a start while running only renews startFlag_
        // and returns 0 without calling the camera again.
        if (!running_.exchange(true)) {
            result = int(camera->StartFastAcquisition(&params_, nullptr));
            if (result != 0)
                std::fprintf(stderr, "StartLiveImage %d\n", result);
        }
    }
    Exit();
    return result;
}

void CLiveImage::HaltLiveImage() {
    Enter();
    CCamera* camera = camera_.load();
    if (camera && running_.load()) {
        camera->AbortAcquisition();
        // Flushing after the abort also removes an event posted just before it. In the other
        // order, such an event could still cause a drawing after the halt.
        FlushEventsMatchingListFromQueue(GetMainEventQueue(), 1, &kLiveEventSpec);
        running_ = false;
    }
    Exit();
}

void CLiveImage::StopLiveImage() {
    HaltLiveImage();
    RemoveHandler();
}

// Only forgets the pointer and makes no call on the camera. The methods that load camera_ first
// then find null and return.
void CLiveImage::CameraRemoved() {
    camera_ = nullptr;
}

void CLiveImage::ChangeExposure(float exposureMs) {
    CCamera* camera = camera_.load();
    if (!camera)
        return;
    SetExposure(exposureMs);
    // Hands the changed block to the running acquisition, so the exposure changes without a halt
    // and restart.
    camera->ModifyLiveImage(&params_);
}

void CLiveImage::ChangeLiveBools() {
    CCamera* camera = camera_.load();
    if (!camera)
        return;
    SetShadingWords();
    camera->ModifyLiveImage(&params_);
}

// Both shading words are always worked out together, so a change of either one goes the same way.
void CLiveImage::ChangeWhiteShading() {
    ChangeLiveBools();
}

void CLiveImage::ChangeBlackShading() {
    ChangeLiveBools();
}

void CLiveImage::ActiveAutoExposure() {
    CCamera* camera = camera_.load();
    if (!camera)
        return;
    const Rect region = ImageRegion();
    camera->ActivateExposureControl(&region, &CLiveImage::AutoExposureCallBack, this);
}

void CLiveImage::DeactiveAutoExposure() {
    if (CCamera* camera = camera_.load())
        camera->DectivateExposureControl();
}

// Halts the live image, measures, and leaves the restart to OptimalExposureCallBack, which also
// reports the result to the owner.
int CLiveImage::StartGetOptimalExposure(unsigned char optimizeGain, CLiveImageProgressProc progress,
                                        uintptr_t progressRefcon) {
    CCamera* camera = camera_.load();
    if (!camera) {
        // No camera measures nothing: said as the camera library says it, never as a success.
        if (callback_)
            callback_->AutoExposureCallback(0, 0.0, 0.0);
        return TVR_NOCAMERA;
    }
    optimizeGain_ = optimizeGain;
    HaltLiveImage();
    camera->ResetGain();
    optimalProgress_ = ProgressHop{progress, progressRefcon};
    // Measures with a copy, so the measurement's own progress procedure doesn't replace the live
    // one in params_.
    tvrAcquisParams measured = GetLiveParams();
    measured.progress = progress ? &CLiveImage::ProgressTrampoline : nullptr;
    measured.progressRefcon = progress ? &optimalProgress_ : nullptr;
    const Rect region = ImageRegion();
    const int result = int(camera->GetOptimalExposureTime(&measured, &region, &CLiveImage::OptimalExposureCallBack, this));
    if (result != 0 && callback_)
        callback_->AutoExposureCallback(0, 0.0, 0.0);
    return result;
}

void CLiveImage::ImageReadyCallback(int32_t status, tvrImg* image, void* userData) {
    auto* self = static_cast<CLiveImage*>(userData);
    if (status == TVR_IMAGE_FAILED || status == TVR_IMAGE_ABORTED) {
        std::fprintf(stderr, "ImageReadyCallback with error %d\n", int(status));
        if (CCamera* camera = self->camera_.load())
            camera->AbortAcquisition();
        // With the mark cleared, the next StartLiveImage really starts the camera instead of
        // taking it for running.
        self->running_ = false;
        return;
    }
    if (!image)
        return;
    // Held over search, copy and post, so a halt, which takes the same region, can't fall between
    // them.
    self->Enter();
    EventComparatorUPP compare = &IsLiveEvent;
    if (!FindSpecificEventInQueue(GetMainEventQueue(), compare, nullptr)) {
        unsigned short* planes[3];
        if (image->planeCount == 1) {
            auto* p = static_cast<unsigned short*>(image->plane);
            planes[0] = planes[1] = planes[2] = p;
        } else {
            planes[0] = static_cast<unsigned short*>(image->red);
            planes[1] = static_cast<unsigned short*>(image->green);
            planes[2] = static_cast<unsigned short*>(image->blue);
        }
        // The copy precedes the post, so the main thread finds complete data when it handles the
        // event.
        if (self->callback_)
            self->callback_->CopyImageData(planes, unsigned(std::max(self->imageInfo_.bits, 0)));
        PostLiveEvent();
    }
    self->Exit();
}

OSStatus CLiveImage::ImageReadyEvent(EventHandlerCallRef, EventRef, void* userData) {
    auto* self = static_cast<CLiveImage*>(userData);
    if (self->callback_)
        self->callback_->DrawImageData(self->startFlag_.load());
    // Cleared after the first drawing, so later frames of the same start are drawn with 0.
    self->startFlag_ = 0;
    return noErr;
}

void CLiveImage::AutoExposureCallBack(uint32_t ticks, void* userData) {
    auto* self = static_cast<CLiveImage*>(userData);
    CCamera* camera = self->camera_.load();
    if (!camera)
        return;
    // Compares the total, not the camera's share: with a factor of 4, 1200 ms gives 4800 and is
    // stored, while 1300 ms gives 5200 and is ignored.
    const double ms = double(camera->TicksToMSec(&self->params_, ticks)) * double(self->exposureFactor_);
    if (ms < kLiveAutoExposureLimitMs)
        self->StoreTicks(ticks);
}

// Turns the measured exposure into a live exposure and a gain, stores the ticks, reports both and
// restarts the live image.
void CLiveImage::OptimalExposureCallBack(uint32_t ticks, void* userData) {
    auto* self = static_cast<CLiveImage*>(userData);
    CCamera* camera = self->camera_.load();
    if (!camera)
        return;
    const double factor = double(self->exposureFactor_);
    const double total = double(camera->TicksToMSec(&self->params_, ticks)) * factor;
    double gain = 1.0;
    double liveMs = total / factor;
    if (!self->optimizeGain_) {
        // The gain stays as set and shortens the exposure: a total of 120 ms at gain 2 and factor
        // 2 gives 30 ms. A gain of zero or less counts as 1, which avoids dividing by zero.
        gain = camera->Gain.value > 0.0 ? camera->Gain.value : 1.0;
        liveMs = total / gain / factor;
    } else if (total > kLiveOptimalExposureMs) {
        // A total of 600 ms asks for gain 4 and leaves 150 ms. If the camera allows only 3, 200 ms
        // would remain, and the next line still cuts it to 150. Totals up to 150 ms keep gain 1.
        gain = std::max(std::min(total / kLiveOptimalExposureMs, double(camera->GetMaxGain())), 1.0);
        liveMs = std::min(total / gain, kLiveOptimalExposureMs) / factor;
    }
    const unsigned long whole = liveMs > 0.0 && liveMs < 4294967295.0 ? (unsigned long)liveMs : 0;
    const uint32_t newTicks = uint32_t(camera->MSecToTicks(&self->params_, whole));
    self->StoreTicks(newTicks);
    // Reports the exposure converted back from the stored ticks, so the owner sees the effect of
    // rounding to whole milliseconds and ticks.
    if (self->callback_)
        self->callback_->AutoExposureCallback(1, double(camera->TicksToMSec(&self->params_, newTicks)) * factor, gain);
    self->StartLiveImage(0);
}

// refcon points to one of the two ProgressHop members, which is how one function serves both the
// live image and the measurement. Without a procedure it answers 0.
int32_t CLiveImage::ProgressTrampoline(int32_t done, int32_t total, void* refcon) {
    const auto* hop = static_cast<const ProgressHop*>(refcon);
    return hop && hop->proc ? int32_t(hop->proc(long(done), long(total), (unsigned long)hop->refcon)) : 0;
}
