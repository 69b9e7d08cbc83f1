/*
 * Runs the life of a camera object and its two queue threads, and carries results to the caller's
 * callbacks. Calls from the bus library enter through a BusCallScope, which the destructor waits
 * for; queue messages enter through static functions that pass them to the Do... handlers. Image
 * notices wait in a ring that the callback thread empties. Aborts and starts work through shared
 * atomics: they raise stopFlag or workerHeld first and then poll the busy flags, while a handler
 * raises its busy flag first and then looks at theirs.
 */
#include "quillet/api/CKamera.h"

#include "Toolkit_Orvanta/Common/tk_thread.h"
#include "Toolkit_Orvanta/Common/tk_time.h"
#include "quillet/api/CZuordnung.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Which cameras a bus library call is inside. The bus library drops a camera's queued callbacks when it is
// disconnected but may be inside one at that moment; the gate keeps the object alive until it has left.
struct BusCallGate {
    // Once live is false no further call gets in. inside counts scopes, so a nested call from the
    // same thread counts twice.
    struct State {
        bool live = true;
        int inside = 0;
    };
    std::mutex mutex;
    std::condition_variable left;
    std::unordered_map<const CKamera*, State> cameras; // guarded by mutex
};

// Never destroyed: bus library threads may still knock at process exit.
BusCallGate& gate() {
    static BusCallGate* g = new BusCallGate;
    return *g;
}

// The cameras whose bus calls this thread is in, innermost last; a nested call adds its camera
// again. Being per thread, it needs no lock.
thread_local std::vector<const CKamera*> tlsInside;

void gateAdd(const CKamera* k) {
    std::lock_guard<std::mutex> lock(gate().mutex);
    gate().cameras[k] = BusCallGate::State{};
}

} // namespace

// The check of live and the count happen under one lock, so retire either sees this call or has
// already shut it out. The pointer serves only as a key here, so a camera that has left the map is
// refused without being touched.
CKamera::BusCallScope::BusCallScope(CKamera* kamera) : kamera_(kamera), entered_(false) {
    if (kamera_ == nullptr)
        return;
    BusCallGate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    auto it = g.cameras.find(kamera_);
    if (it == g.cameras.end() || !it->second.live)
        return;
    ++it->second.inside;
    tlsInside.push_back(kamera_);
    entered_ = true;
}

CKamera::BusCallScope::~BusCallScope() {
    if (!entered_)
        return;
    BusCallGate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    auto it = g.cameras.find(kamera_);
    if (it != g.cameras.end() && --it->second.inside == 0)
        g.left.notify_all();
    // Searches from the back to remove the innermost entry: of {A, B, A} the last A goes.
    // std::next(mine).base() is the forward iterator to the element that mine refers to.
    auto mine = std::find(tlsInside.rbegin(), tlsInside.rend(), kamera_);
    if (mine != tlsInside.rend())
        tlsInside.erase(std::next(mine).base());
}

bool CKamera::insideBusCall() {
    return !tlsInside.empty();
}

// Must not run inside a bus call into this camera: that call's own count would never reach 0 and
// the wait would not end. A second call finds no entry and returns.
void CKamera::retire() {
    BusCallGate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    auto it = g.cameras.find(this);
    if (it == g.cameras.end())
        return;
    it->second.live = false;
    g.left.wait(lock, [&] { return it->second.inside == 0; });
    g.cameras.erase(it);
}

// The camera enters the gate as the last step, so bus calls are refused until the fields are set,
// and a failed allocation leaves no entry behind.
CKamera::CKamera() {
    acqRecord = Vexil_Alloc_ACQPARA(Vexil_SEQUENCE_MAX);
    if (acqRecord == nullptr)
        throw std::bad_alloc();
    std::memset(acqRecord, 0, offsetof(Vexil_ACQPARA, sequence) + sizeof(uint32_t) * Vexil_SEQUENCE_MAX);
    std::fill(std::begin(frameFlagD), std::end(frameFlagD), uint8_t(1));
    std::fill(std::begin(frameGain), std::end(frameGain), uint16_t(256));
    gateAdd(this);
}

// The order matters: close ends the queue threads, retire waits for bus calls still inside, and
// only then is the acquisition record freed.
CKamera::~CKamera() noexcept {
    close();
    retire();
    Vexil_Free(acqRecord);
}

// newGuid must not be 0, because close takes a guid of 0 to mean that nothing is open and would
// leave the threads running.
int CKamera::open(uint64_t newGuid) {
    if (callbackQueue.start(&CKamera::CallbackThread, this) != 0)
        return 1;
    if (workerQueue.start(&CKamera::WorkerThread, this) != 0) {
        callbackQueue.ende();
        return 1;
    }
    int max = 0;
    int current = 0;
    // With a current priority of 31 and a maximum of 47 the thread gets 39. A failure here is not
    // reported, and the camera opens with the priority it has.
    if (tk_thread_get_priority_max(2, &max) == 0 && callbackQueue.GetPriority(current) == 0 && current < max) {
        callbackQueue.SetPriority(current + (max - current) / 2);
    }
    guid = newGuid;
    std::fill(std::begin(frameFlagD), std::end(frameFlagD), uint8_t(1));
    return 0;
}

int CKamera::close() {
    if (guid != 0) {
        guid = 0;
        // A close while images are still coming: the queued messages are dropped and the image in hand is
        // finished before the threads are ended, as ending them has a time limit after which a busy thread
        // is left running on this object.
        wait_for_acq_end();
        callbackQueue.ende();
        workerQueue.ende();
    }
    if (keepBuffers != 0)
        freeBuffers();
    return 0;
}

bool CKamera::onOwnThread() const {
    const tk_thread_id self = tk_thread_get_current_id();
    if (callbackQueue.Status() != 0 && callbackQueue.GetThreadID() == self)
        return true;
    if (workerQueue.Status() != 0 && workerQueue.GetThreadID() == self)
        return true;
    return std::find(tlsInside.begin(), tlsInside.end(), this) != tlsInside.end();
}

// The flag is set before the busy flags are read, and the handlers do the reverse, so either this
// wait sees a busy handler or that handler sees the stop. A queue thread calling this skips its
// own flag, which could not clear while it waits here.
void CKamera::wait_for_acq_end() {
    stopFlag = 1;
    const tk_thread_id self = tk_thread_get_current_id();
    const bool onCallback = callbackQueue.Status() != 0 && callbackQueue.GetThreadID() == self;
    const bool onWorker = workerQueue.Status() != 0 && workerQueue.GetThreadID() == self;
    while ((!onCallback && callbackBusy.load() != 0) || (!onWorker && workerBusy.load() != 0))
        tk_sleep_ms(10);
}

void CKamera::wait_for_worker_idle() {
    // A count rather than a flag, so that one holder's release does not free the worker while
    // another still rewrites its data.
    ++workerHeld;
    while (workerBusy.load() != 0)
        tk_sleep_ms(1);
}

bool CKamera::onWorkerThread() {
    return workerQueue.Status() != 0 && workerQueue.GetThreadID() == tk_thread_get_current_id();
}

// Leaves the callback thread out, so a caller's callback may still be running when this returns.
void CKamera::wait_for_worker_thread_free() {
    stopFlag = 1;
    const bool onWorker = onWorkerThread();
    while (!onWorker && workerBusy.load() != 0)
        tk_sleep_ms(10);
}

void CKamera::FrameCallback(uint32_t status, void* user, Vexil_BUFFER* buffer) {
    auto* k = static_cast<CKamera*>(user);
    BusCallScope scope(k);
    if (!scope)
        return;
    // An exception must not pass into the bus library's thread, so it ends here and the frame
    // callback is given up.
    try {
        k->DoFrameCallback(status, buffer);
    } catch (...) {
    }
}

void CKamera::TransferCallback(uint32_t status, void* user, Vexil_BUFFER* buffer) {
    auto* k = static_cast<CKamera*>(user);
    BusCallScope scope(k);
    if (!scope)
        return;
    try {
        k->DoTransferCallback(status, buffer);
    } catch (...) {
    }
}

void CKamera::CallbackThread(unsigned long message, void* user) {
    if (user == nullptr)
        return;
    try {
        static_cast<CKamera*>(user)->DoCallbackThread(message);
    } catch (...) {
    }
}

void CKamera::WorkerThread(unsigned long message, void* user) {
    if (user == nullptr)
        return;
    try {
        static_cast<CKamera*>(user)->DoWorkerThread(message);
    } catch (...) {
    }
}

// On a failed allocation the ring stays as it was and the new notice is not stored.
bool CKamera::NoticeRing::push(const tFrameStatus& notice) {
    if (count == items.size()) {
        std::vector<tFrameStatus> grown;
        try {
            grown.resize(items.size() * 2);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Copying unrolls the ring, so the oldest notice lands at index 0. With 64 items and head
        // 60, items[60] goes to grown[0] and items[0] to grown[4]; the new notice then takes index
        // 64.
        for (size_t i = 0; i < count; ++i)
            grown[i] = items[(head + i) % items.size()];
        items.swap(grown);
        head = 0;
    }
    items[(head + count) % items.size()] = notice;
    ++count;
    return true;
}

bool CKamera::NoticeRing::pop(tFrameStatus* notice) {
    if (count == 0)
        return false;
    *notice = items[head];
    head = (head + 1) % items.size();
    --count;
    return true;
}

void CKamera::DoCallbackThread(unsigned long message) {
    // Declared first and so destroyed last: a deferred abort is finished after the busy flag is
    // cleared and callbackMutex released, and on the early returns too.
    struct Finish {
        CKamera* k;
        ~Finish() { k->finishDeferredAbort(); }
    } finish{this};
    if (stopFlag.load() != 0)
        return;
    std::lock_guard<std::mutex> serial(callbackMutex);
    callbackBusy = 1;
    struct Idle {
        std::atomic<int>& flag;
        ~Idle() { flag = 0; }
    } idle{callbackBusy};
    // An abort that set the stop flag before this thread was busy has not waited for it.
    if (stopFlag.load() != 0)
        return;
    switch (message) {
    case kCbImageDone:
    case kCbErrorNotice:
    case kCbFrameStatus:
        // One message empties the whole list, so a later one may find nothing and simply end.
        for (;;) {
            // An abort from inside the image callback ends the delivery at once.
            if (stopFlag.load() != 0)
                break;
            tFrameStatus notice{};
            {
                TKCriticalSectionAutoBlock lock(frameStatusLock);
                if (!frameStatusList.pop(&notice))
                    break;
            }
            QLET_IMAGE_CALLBACK callback = nullptr;
            void* user = nullptr;
            // Fetched anew for each notice, as the callback can change between two of them.
            // Without a callback the notice is still used up.
            currentImageCallback(&callback, &user);
            if (callback != nullptr)
                callback(notice.status, notice.image, user);
        }
        break;
    case kCbTransferDone:
    case kCbTransferFailed:
        if (transferCallback != nullptr)
            transferCallback(frameStatus.load(), transferRecord, transferUser);
        break;
    case kCbScanProgress:
        if (scanProgressCallback != nullptr)
            scanProgressCallback(scanProgress1, scanProgress2, scanProgressUser);
        break;
    default:
        break;
    }
}

void CKamera::DoWorkerThread(unsigned long message) {
    struct Finish {
        CKamera* k;
        ~Finish() { k->finishDeferredAbort(); }
    } finish{this};
    // A message that arrives during a stop or a hold is dropped, not put back for later.
    if (stopFlag.load() != 0 || workerHeld.load() != 0)
        return;
    workerBusy = 1;
    struct Idle {
        std::atomic<int>& flag;
        ~Idle() { flag = 0; }
    } idle{workerBusy};
    // An abort (or a start) that set its flag before this thread was busy has not waited for it.
    if (stopFlag.load() != 0 || workerHeld.load() != 0)
        return;
    switch (message) {
    case kWkImageFrame:
        DoWorkerThread_Image(0);
        // Whatever count the image step left behind is overwritten with the saved one, here and in
        // the pipeline.
        notifyPerFrame = savedNotifyPerFrame.load();
        imageProcessing.setNotifyPerFrame(savedNotifyPerFrame);
        break;
    case kWkTransferFrame:
        DoWorkerThread_Transfer(1);
        break;
    case kWkTransferFailure:
        DoWorkerThread_Error(3);
        break;
    default:
        break;
    }
}

void CKamera::setDeviceCallback(QLET_DEVICE_CALLBACK callback, void* user) {
    // Function and user data change under one lock, so a delivery cannot pair a new function with
    // old data.
    std::lock_guard<std::mutex> lock(callerCallbackMutex_);
    deviceCallback = callback;
    deviceCallbackUser = user;
}

void CKamera::setResponseCallback(QLET_RESPONSE_CALLBACK callback, void* user) {
    std::lock_guard<std::mutex> lock(callerCallbackMutex_);
    responseCallback = callback;
    responseCallbackUser = user;
}

// The pair is copied under the lock and called outside it, so the callback may itself set a new
// one without a deadlock. A callback replaced at that moment can still be called once more.
void CKamera::deliverDeviceNotice(int status, uint8_t* message) {
    QLET_DEVICE_CALLBACK callback = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<std::mutex> lock(callerCallbackMutex_);
        callback = deviceCallback;
        user = deviceCallbackUser;
    }
    if (callback == nullptr)
        return;
    deviceCallbackBusy = 1;
    callback(status, user, reinterpret_cast<uint8_t(*)[128]>(message));
    deviceCallbackBusy = 0;
}

void CKamera::deliverResponse(uint32_t status, QLET_REQUEST* request) {
    QLET_RESPONSE_CALLBACK callback = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<std::mutex> lock(callerCallbackMutex_);
        callback = responseCallback;
        user = responseCallbackUser;
    }
    if (callback == nullptr)
        return;
    responseCallbackBusy = 1;
    callback(status != 0 ? 1 : 0, user, request);
    responseCallbackBusy = 0;
}

void CKamera::setImageCallback(QLET_IMAGE_CALLBACK callback, void* user) {
    std::lock_guard<std::mutex> lock(callerCallbackMutex_);
    imageCallback = callback;
    imageCallbackUser = user;
}

void CKamera::currentImageCallback(QLET_IMAGE_CALLBACK* callback, void** user) {
    std::lock_guard<std::mutex> lock(callerCallbackMutex_);
    *callback = imageCallback;
    *user = imageCallbackUser;
}

void CKamera::setTransferCallback(QLET_TRANSFER_CALLBACK callback, QLET_TRANSFER_DATA* record, void* user) {
    transferCallback = callback;
    transferRecord = record;
    transferUser = user;
}

void CKamera::setScanProgressCallback(QLET_SCAN_PROGRESS callback, void* user) {
    scanProgressCallback = callback;
    scanProgressUser = user;
}

// Only stores the notice; the callback thread looks at the list when a notice message is posted.
void CKamera::addFrameStatus(int status, QLET_IMAGE* image) {
    TKCriticalSectionAutoBlock lock(frameStatusLock);
    frameStatusList.push(tFrameStatus{status, image});
}

int CKamera::pendingFrameStatus() {
    TKCriticalSectionAutoBlock lock(frameStatusLock);
    return static_cast<int>(frameStatusList.count);
}

int CKamera::command(const uint8_t request[32], uint8_t answer[128], uint32_t timeoutMs) {
    Vexil_REQUEST r{};
    std::memcpy(r.command, request, sizeof r.command);
    // Cleared first, so that bytes left from an earlier command cannot pass for this one's echo.
    std::memset(answer, 0, 128);
    r.answer = answer;
    r.timeout = timeoutMs;
    r.flags = 0;
    const int result = vexilink_status(Vexil_OperateCommand(guid, &r));
    if (result != 0)
        return result;
    // The camera repeats the command byte and puts its error into the next: for command 82 an
    // answer of 82, 0 gives 0, while 82, 3 gives 1.
    return answer[0] == request[0] && answer[1] == 0 ? 0 : 1;
}
