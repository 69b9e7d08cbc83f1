/*
 * Keeps the list of camera objects in step with what the camera library reports. A library
 * callback only posts a Carbon event to the main queue; the event handler puts a notice into
 * pending_ and starts a one-shot timer, and the timer takes one notice and adds, removes or
 * continues a camera. The list and pending_ are thus not touched from the library's callback. Init
 * has to supply the models first, because AddCamera creates nothing without them.
 */
#include "capture/framework/camera/CCameraManager.h"

#include "capture/framework/camera/CameraAPI.h"
#include "capture/framework/interfaces/AppGlobals.h"

namespace {
constexpr EventParamName kParamStat = 0x53544154;  // 'STAT'
constexpr EventParamName kParamGid1 = 0x47494431;  // 'GID1'
constexpr EventParamName kParamGid2 = 0x47494432;  // 'GID2'
constexpr unsigned int kMaxCameras = 16;
}  // namespace

CCameraManager& CCameraManager::GetInstance() {
    static CCameraManager instance;
    return instance;
}

// The handler is installed before the library is given its callback, so an event posted right away
// already finds a receiver.
CCameraManager::CCameraManager() {
    const EventTypeSpec spec{kEventClassCamera, kEventKindCamera};
    handlerProc_ = NewEventHandlerUPP(CameraEventHandler);
    InstallEventHandler(GetApplicationEventTarget(), handlerProc_, 1, &spec, this,
                        &handler_);
    InitCameraAPI(CameraCallback, this);
}

CCameraManager::~CCameraManager() {
    // Timers that have not fired still carry this object as their user data, so they are removed
    // before the procedure they would call is disposed of.
    for (EventLoopTimerRef t : timers_) {
        RemoveEventLoopTimer(t);
    }
    timers_.clear();
    if (timerProc_) {
        DisposeEventLoopTimerUPP(timerProc_);
    }
    if (handler_) {
        RemoveEventHandler(handler_);
    }
    if (handlerProc_) {
        DisposeEventHandlerUPP(handlerProc_);
    }
    // The library stops first, so no event arrives for a manager being destroyed.
    ExitCameraAPI();
    DestroyObjects();
}

// Cameras are not created from stored dictionaries; they enter the list through AddCamera.
CListObject* CCameraManager::CreateListObject(CFDictionaryRef) {
    return nullptr;
}

// Only the addresses are kept, so both objects must outlive their use here. models_ is set before
// the search, since AddCamera needs it. Cameras found now are not announced through
// CameraAttached; the caller reads them from the list.
void CCameraManager::Init(CCameraMgrCallbackIF* callback, CModels& models) {
    callback_ = callback;
    models_ = &models;
    FindCameras();
}

void CCameraManager::FindCameras() {
    unsigned int count = kMaxCameras;
    uint64_t guids[kMaxCameras] = {};
    if (GetCameras(&count, guids) != 0) {
        return;
    }
    // The second bound keeps the loop inside the array whatever count comes back: a count of 20
    // would still stop after 16.
    for (unsigned int i = 0; i < count && i < kMaxCameras; ++i) {
        AddCamera(guids[i]);
    }
}

// A GUID already in the list returns its existing object, so a repeated attach notice, or one for
// a camera FindCameras has found, makes no duplicate. Null means that the type could not be read
// or that no model matches it.
CCamera* CCameraManager::AddCamera(uint64_t guid) {
    if (CCamera* known = GetCameraByGUID(guid)) {
        return known;
    }
    int type = 0, subtype = 0;
    unsigned char bw = 0;
    if (GetCameraType(guid, &type, &subtype, &bw) != 0) {
        return nullptr;
    }
    long index = 0;
    if (!models_ || !models_->FindModel(type, subtype, &index)) {
        return nullptr;
    }
    CFStringRef serial = GetCameraSerNumString(guid);
    int live = 1;
    models_->GetResolutionDefault_Live(type, subtype, &live);
    int capture = 0;
    models_->GetResolutionDefault_Capture(type, subtype, &capture);
    int maxGain = 0;
    models_->GetMaxGain(type, subtype, &maxGain);
    auto* camera = new CCamera(guid, models_->GetModelName(index), bw, live, capture, maxGain, serial);
    // From here the list holds the camera; Handle_RemovedCamera, Exit and the destructor get rid
    // of it through the list.
    AddObject(camera);
    if (serial) {
        CFRelease(serial);
    }
    return camera;
}

// The cast also gives null for a list element that is not a CCamera, which is why GetCameraByGUID
// tests each result.
CCamera* CCameraManager::GetCameraByIndex(unsigned long index) const {
    return dynamic_cast<CCamera*>(GetObjectByIndex(index));
}

CCamera* CCameraManager::GetCameraByGUID(uint64_t guid) const {
    for (unsigned long i = 0; i < GetNumObjects(); ++i) {
        CCamera* c = GetCameraByIndex(i);
        if (c && c->GetGUID() == guid) {
            return c;
        }
    }
    return nullptr;
}

void CCameraManager::ResetCamera(CCamera* camera) {
    if (!camera) {
        return;
    }
    const int type = camera->GetCameraType();
    const int subtype = camera->GetCameraSubType();
    int live = 1, capture = 1;
    if (models_) {
        models_->GetResolutionDefault_Live(type, subtype, &live);
        models_->GetResolutionDefault_Capture(type, subtype, &capture);
    }
    camera->ResetCamera(camera->IsBWCamera(), live, capture);
}

// Only the camera objects go. The event handler and the library callback stay in place until the
// destructor.
void CCameraManager::Exit() {
    DestroyObjects();
}

// Called by the library on its own thread, so it touches neither the list nor pending_ and only
// posts. Notices that come while gIsInitialized is 0 are dropped.
void CCameraManager::CameraCallback(int32_t event, void* refcon, uint64_t guid) {
    if (gIsInitialized.load() == 0) {
        return;
    }
    if (event != TVR_EVENT_ATTACHED && event != TVR_EVENT_REMOVED && event != TVR_EVENT_BUSRESET) {
        return;
    }
    static_cast<CCameraManager*>(refcon)->PostCameraEvent(static_cast<unsigned long>(event), guid);
}

void CCameraManager::PostCameraEvent(unsigned long event, uint64_t guid) {
    EventRef e = nullptr;
    if (CreateEvent(nullptr, kEventClassCamera, kEventKindCamera, GetCurrentEventTime(), 0, &e) != noErr) {
        return;
    }
    const SInt32 stat = static_cast<SInt32>(event);
    // The GUID travels as two 32-bit halves: 0x0001020304050607 becomes high 0x00010203 and low
    // 0x04050607, which CameraEventHandler joins again.
    const SInt32 high = static_cast<SInt32>(static_cast<uint32_t>(guid >> 32));
    const SInt32 low = static_cast<SInt32>(static_cast<uint32_t>(guid));
    SetEventParameter(e, kParamStat, typeSInt32, sizeof stat, &stat);
    SetEventParameter(e, kParamGid1, typeSInt32, sizeof high, &high);
    SetEventParameter(e, kParamGid2, typeSInt32, sizeof low, &low);
    PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
    // The queue retains the posted event, so this gives up only the reference from CreateEvent.
    ReleaseEvent(e);
}

OSStatus CCameraManager::CameraEventHandler(EventHandlerCallRef, EventRef event, void* userData) {
    auto* self = static_cast<CCameraManager*>(userData);
    SInt32 stat = 0, high = 0, low = 0;
    GetEventParameter(event, kParamStat, typeSInt32, nullptr, sizeof stat, nullptr, &stat);
    GetEventParameter(event, kParamGid1, typeSInt32, nullptr, sizeof high, nullptr, &high);
    GetEventParameter(event, kParamGid2, typeSInt32, nullptr, sizeof low, nullptr, &low);
    // The halves pass through uint32_t before widening. A low half of 0x80000001 is negative as
    // SInt32, and sign extension would fill the upper 32 bits with ones and ruin the GUID.
    const uint64_t guid = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
    self->pending_.push_back(Notice{static_cast<unsigned long>(static_cast<uint32_t>(stat)), guid});
    // Created once and shared by all timers; the destructor disposes of it.
    if (!self->timerProc_) {
        self->timerProc_ = NewEventLoopTimerUPP(TimerProc);
    }
    EventLoopTimerRef timer = nullptr;
    // An interval of 0 makes the timer fire once. Each notice gets its own timer, and as TimerProc
    // takes from the front, notices are handled in the order they arrived.
    if (InstallEventLoopTimer(GetMainEventLoop(), kNoticeDelay, 0, self->timerProc_, self, &timer) == noErr) {
        self->timer_ = timer;
        self->timers_.insert(timer);
    }
    return noErr;
}

void CCameraManager::TimerProc(EventLoopTimerRef timer, void* userData) {
    auto* self = static_cast<CCameraManager*>(userData);
    // A one-shot timer is done with once it fired.
    if (self->timers_.erase(timer) != 0) {
        RemoveEventLoopTimer(timer);
    }
    // timer_ holds the latest timer installed, which may be a newer one than this; it is cleared
    // only if it is the one that fired.
    if (self->timer_ == timer) {
        self->timer_ = nullptr;
    }
    if (self->pending_.empty()) {
        return;
    }
    // Copied and removed before it is handled: handling calls out through callback_, and a timer
    // firing in a nested event loop there must not meet the same notice again.
    const Notice n = self->pending_.front();
    self->pending_.pop_front();
    self->HandleCameraEvent(n.event, n.guid);
}

void CCameraManager::HandleCameraEvent(unsigned long event, uint64_t guid) {
    switch (event) {
        case TVR_EVENT_ATTACHED:
            Handle_NewCamera(guid);
            break;
        case TVR_EVENT_REMOVED:
            Handle_RemovedCamera(guid);
            break;
        // The GUID plays no part here; only the current camera is continued, if there is one.
        case TVR_EVENT_BUSRESET:
            if (currentCamera_ && callback_) {
                callback_->ContinueCamera(currentCamera_);
            }
            break;
        default:
            break;
    }
}

void CCameraManager::Handle_NewCamera(uint64_t guid) {
    CCamera* camera = AddCamera(guid);
    if (callback_) {
        // The camera is null when AddCamera refused it, and may be an object already known, so the
        // receiver has to cope with both.
        callback_->CameraAttached(camera);
    }
}

void CCameraManager::Handle_RemovedCamera(uint64_t guid) {
    CCamera* camera = GetCameraByGUID(guid);
    if (!camera) {
        return;
    }
    // The order matters: the camera is closed first, the receiver then still gets a valid pointer,
    // and the object is deleted last. The receiver must not keep that pointer after CameraRemoved
    // returns.
    camera->CloseCamera();
    if (callback_) {
        callback_->CameraRemoved(camera);
    }
    DeleteObject(camera);
}
