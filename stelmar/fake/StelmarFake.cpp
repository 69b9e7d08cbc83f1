// The scriptable double of Stelmar.
#include "stelmar/fake/StelmarFake.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace stelmar_fake {

namespace {

constexpr double kGainStep = 256.0;
constexpr double kMaxGain = 16.0;
constexpr auto kFramePeriod = std::chrono::milliseconds(5);

struct Script {
    tvrErr code = 0;
    int times = 0; // -1 every call
};

// Owned jointly by the camera and the running thread, so the stop flag outlives whichever lets go
// first. The flag is atomic because the frame loop reads it without the mutex.
struct Live {
    std::thread thread;
    std::atomic<bool> stop{false};
};

// Settings here survive a close: tvrCloseCamera ends the live run and clears the open flag, so
// gain, references and positions are still there at the next open.
struct CamState {
    FakeCamera cam;
    bool present = true;
    bool open = false;
    double wb[3] = {1, 1, 1};
    double gain = 1.0;
    int32_t peltier = 0;
    std::vector<uint8_t> black, white;
    tvrScannerPositions positions{};
    tvrSaturationControl saturation{};
    std::shared_ptr<Live> live;
    std::vector<uint16_t> livePlanes[3];
    tvrImg liveImage{};
};

struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<CamState> cameras;         // guarded by mutex; deque: live images stay where they are
    std::map<std::string, Script> scripts; // guarded by mutex
    std::map<std::string, int> blocks;     // guarded by mutex: -1 not blocked, else waiters
    std::vector<Call> log;                 // guarded by mutex
    bool initialised = false;
    tvrEventProc events = nullptr;
    void* eventRefcon = nullptr;

    // The double's callback thread.
    std::deque<std::function<void()>> queue; // guarded by mutex
    bool running = 0;                        // guarded by mutex: a job is running
    std::thread worker;
    bool stopWorker = false; // guarded by mutex

    // What the calibration calls were given, for tests; guarded by mutex.
    uint32_t whiteTicks = 0;
    tvrAcquisParams scannerParams{};
    tvrPiezoCalibSet scannerSet{};
    std::vector<std::pair<double, double>> scannerDeviations;
    std::vector<int32_t> scannerAnswers;
};

// Built on first use. The worker handle inside must be joined by reset before the program ends,
// because destroying a joinable std::thread terminates the process.
State& st() {
    static State s;
    return s;
}

// The caller must hold the mutex. Entries of removed cameras stay in the deque and are skipped, so
// the same GUID can be added again and is then found as a fresh camera.
CamState* find(uint64_t guid) {
    for (CamState& c : st().cameras)
        if (c.cam.guid == guid && c.present)
            return &c;
    return nullptr;
}

// Queues a job for the single worker thread, which runs jobs one at a time in posting order. The
// worker starts with the first job, and anew after reset has joined it. The caller must not hold
// the mutex, which is not recursive.
void post(std::function<void()> job) {
    State& s = st();
    std::lock_guard lock(s.mutex);
    if (!s.worker.joinable()) {
        s.stopWorker = false;
        s.worker = std::thread([&s] {
            std::unique_lock l(s.mutex);
            for (;;) {
                s.cv.wait(l, [&] { return s.stopWorker || !s.queue.empty(); });
                // An empty queue here means stopWorker ended the wait; jobs already queued at a
                // stop still run before the thread ends.
                if (s.queue.empty())
                    return;
                auto j = std::move(s.queue.front());
                s.queue.pop_front();
                // Set before the mutex is dropped, so drain can't take the empty queue for
                // finished work while the job still runs. The job runs unlocked because it may
                // call back into the double.
                s.running = true;
                l.unlock();
                j();
                l.lock();
                s.running = false;
                s.cv.notify_all();
            }
        });
    }
    s.queue.push_back(std::move(job));
    s.cv.notify_all();
}

void sendEvent(int32_t event, uint64_t guid) {
    post([event, guid] {
        tvrEventProc proc;
        void* refcon;
        {
            // Handler and refcon are read at delivery, not when the event was posted, so events
            // still queued after tvrExit find a null handler and are dropped. The copy lets the
            // handler run without the mutex and call the double itself.
            std::lock_guard lock(st().mutex);
            proc = st().events;
            refcon = st().eventRefcon;
        }
        if (proc)
            proc(event, refcon, guid);
    });
}

// Logs the call, waits while it is blocked, and answers a scripted result (true) or nothing.
bool enter(const char* name, uint64_t guid, tvrErr* result) {
    State& s = st();
    std::unique_lock lock(s.mutex);
    // The call is logged before any wait, so a test can see that it arrived while it is still
    // blocked.
    s.log.push_back({name, guid});
    auto b = s.blocks.find(name);
    // Each blocked caller raises the waiter count, which blocked() reports, and goes on once
    // release sets the entry to -1. The script is looked up afterwards, so a result set during the
    // block still applies.
    if (b != s.blocks.end() && b->second >= 0) {
        ++b->second;
        s.cv.notify_all();
        s.cv.wait(lock, [&] { return s.blocks[name] < 0; });
    }
    auto it = s.scripts.find(name);
    if (it != s.scripts.end() && it->second.times != 0) {
        // A positive count runs down with each use: times 2 answers two calls, then the entry
        // stays at 0 and calls run normally. A count of -1 is left alone.
        if (it->second.times > 0)
            --it->second.times;
        *result = it->second.code;
        return true;
    }
    return false;
}

// Returns from the surrounding function when a result is scripted. It must come before any lock on
// the state, as enter takes the same mutex.
#define ENTER(name, guid)                                                                                          \
    do {                                                                                                           \
        tvrErr scripted_ = 0;                                                                                      \
        if (enter(name, guid, &scripted_))                                                                         \
            return scripted_;                                                                                      \
    } while (0)

// The open camera of a GUID under the lock, or null with *err.
CamState* openCam(uint64_t guid, tvrErr* err) {
    CamState* c = find(guid);
    if (!c)
        *err = TVR_NOCAMERA;
    else if (!c->open)
        *err = TVR_CAMERANOTSTARTED, c = nullptr;
    return c;
}

// Declares the lock, the error and the camera in the calling scope, so the mutex stays held to the
// end of that scope. A pair of braces around it checks the camera and lets the lock go again.
#define OPEN_OR_RETURN(c, guid)                                                                                    \
    std::unique_lock lock_(st().mutex);                                                                            \
    tvrErr err_ = 0;                                                                                               \
    CamState* c = openCam(guid, &err_);                                                                            \
    if (!c)                                                                                                        \
        return err_;

// A region counts when both its sides are positive, otherwise the full sensor is used; scaling
// comes after. A 640 by 480 region in TVR_MODE_BIN2 gives 320 by 240, and tiny regions stay at
// least 1 by 1.
tvrImageInfo layout(const FakeCamera& cam, const tvrAcquisParams& p) {
    int w = cam.width, h = cam.height;
    if (p.region.right > p.region.left && p.region.bottom > p.region.top) {
        w = p.region.right - p.region.left;
        h = p.region.bottom - p.region.top;
    }
    if (p.mode == TVR_MODE_BIN2 || p.mode == TVR_MODE_SUB2)
        w /= 2, h /= 2;
    else if (p.mode == TVR_MODE_SUB4)
        w /= 4, h /= 4;
    return tvrImageInfo{std::max(w, 1), std::max(h, 1), cam.bits, cam.bits > 8 ? 2 : 1, cam.colour ? 3 : 1};
}

bool paramsOk(const tvrAcquisParams* p) {
    return p && std::memcmp(p->tag, TVR_ACQUIS_TAG, 4) == 0 && p->size == sizeof(tvrAcquisParams) &&
           p->mode >= 0 && p->mode < TVR_MODE_COUNT;
}

// A synthetic frame: a ramp whose level follows the exposure and the frame number.
void paint(tvrImg& img, const tvrImageInfo& info, uint32_t ticks, int frame) {
    const uint32_t full = (1u << info.bits) - 1u;
    void* planes[3] = {img.planeCount == 3 ? img.red : img.plane, img.green, img.blue};
    for (int p = 0; p < img.planeCount; ++p)
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                // The mask makes the ramp wrap at the bit depth. With 8 bits and 1600 ticks, pixel
                // (10, 5) of plane 1 in frame 2 is 100 + 10 + 5 + 2 + 7 = 124; with 4000 ticks,
                // 250 + 24 = 274 wraps to 18.
                const uint32_t v = std::min<uint32_t>(full, (ticks / 16 + uint32_t(x + y + frame + p * 7)) & full);
                const size_t i = size_t(y) * size_t(img.width) + size_t(x);
                if (img.bytesPerSample == 1)
                    static_cast<uint8_t*>(planes[p])[i] = uint8_t(v);
                else
                    static_cast<uint16_t*>(planes[p])[i] = uint16_t(v);
            }
}

std::vector<uint8_t> referenceBlock(const FakeCamera& cam, uint32_t magic) {
    // A 32-byte head, two bytes a pixel, and the magic repeated in the last four bytes: a 4 by 2
    // camera gives 32 + 16 + 4 = 52. The head carries the total length and the sensor size, so
    // blocks for cameras of different size differ.
    const size_t n = 32 + size_t(cam.width) * size_t(cam.height) * 2 + 4;
    std::vector<uint8_t> b(n, 0);
    const int32_t words[6] = {int32_t(n), int32_t(magic), 0, 4, cam.width, cam.height};
    std::memcpy(b.data(), words, sizeof words);
    std::memcpy(b.data() + n - 4, &magic, 4);
    return b;
}

constexpr uint32_t kBlack = 0x424C434B, kWhite = 0x57485445;

tvrErr restore(uint64_t guid, const void* data, uint32_t length, uint32_t magic) {
    OPEN_OR_RETURN(c, guid)
    const std::vector<uint8_t> want = referenceBlock(c->cam, magic);
    // The length is compared first, which keeps both memcmp calls inside the caller's buffer. The
    // first 24 bytes and the trailing magic must match this camera's own block; the bytes between
    // may differ and are stored as given.
    if (!data || length != want.size() || std::memcmp(data, want.data(), 24) != 0 ||
        std::memcmp(static_cast<const uint8_t*>(data) + length - 4, &magic, 4) != 0)
        return TVR_PARAMERR;
    const auto* bytes = static_cast<const uint8_t*>(data);
    (magic == kBlack ? c->black : c->white).assign(bytes, bytes + length);
    return TVR_NOERR;
}

// Runs a blocking job's progress on the double's thread and waits for it: (0, n) and (n, n).
tvrErr progressOnThread(tvrProgressProc progress, void* refcon, int n) {
    // Callers must have released the mutex, since post and drain take it. A nonzero first answer
    // skips the second call, and any nonzero answer turns into TVR_ABORTERR; without a callback
    // nothing is queued.
    if (!progress)
        return TVR_NOERR;
    std::atomic<int> answer{0};
    std::atomic<bool> done{false};
    post([&] {
        answer = progress(0, n, refcon);
        if (answer == 0)
            answer = progress(n, n, refcon);
        done = true;
    });
    drain();
    return answer.load() != 0 ? TVR_ABORTERR : TVR_NOERR;
}

// Moving the handle out under the lock makes one caller responsible for the join; a second one
// finds null and returns.
void stopLive(CamState& c, std::unique_lock<std::mutex>& lock) {
    std::shared_ptr<Live> live = std::move(c.live);
    if (!live)
        return;
    live->stop = true;
    // A frame callback that stops its own live run is on this thread, and a thread can't join
    // itself. Detaching lets the loop end on the flag and keeps the handle's destructor from
    // terminating the process.
    if (live->thread.get_id() == std::this_thread::get_id()) {
        live->thread.detach();
        return;
    }
    // The lock is dropped for the join because a frame callback may be waiting for the mutex and
    // would never finish. Callers must therefore expect that other state may have changed on
    // return.
    lock.unlock();
    live->thread.join();
    lock.lock();
}

} // namespace

void reset() {
    State& s = st();
    std::unique_lock lock(s.mutex);
    for (CamState& c : s.cameras)
        stopLive(c, lock);
    s.stopWorker = true;
    // Waiters in enter proceed when their entry is negative, so blocked calls are freed before the
    // worker is joined; the worker may be one of them.
    for (auto& b : s.blocks)
        b.second = -1;
    s.cv.notify_all();
    // Moving the handle out leaves s.worker empty, so the next post starts a new thread. The join
    // is done unlocked since the worker needs the mutex to finish.
    std::thread w = std::move(s.worker);
    lock.unlock();
    if (w.joinable())
        w.join();
    lock.lock();
    s.queue.clear();
    s.cameras.clear();
    s.scripts.clear();
    s.blocks.clear();
    s.log.clear();
    s.initialised = false;
    s.events = nullptr;
    s.eventRefcon = nullptr;
    s.whiteTicks = 0;
    s.scannerParams = tvrAcquisParams{};
    s.scannerSet = tvrPiezoCalibSet{};
    s.scannerDeviations.clear();
    s.scannerAnswers.clear();
}

uint32_t whiteTicks() {
    std::lock_guard lock(st().mutex);
    return st().whiteTicks;
}

tvrAcquisParams scannerParams() {
    std::lock_guard lock(st().mutex);
    return st().scannerParams;
}

tvrPiezoCalibSet scannerSet() {
    std::lock_guard lock(st().mutex);
    return st().scannerSet;
}

void setScannerDeviations(std::vector<std::pair<double, double>> deviations) {
    std::lock_guard lock(st().mutex);
    st().scannerDeviations = std::move(deviations);
}

std::vector<int32_t> scannerAnswers() {
    std::lock_guard lock(st().mutex);
    return st().scannerAnswers;
}

void addCamera(const FakeCamera& camera, bool announce) {
    {
        std::lock_guard lock(st().mutex);
        CamState c;
        c.cam = camera;
        st().cameras.push_back(std::move(c));
    }
    if (announce)
        sendEvent(TVR_EVENT_ATTACHED, camera.guid);
}

// The entry is marked absent rather than erased, so the addresses of the other cameras hold. The
// event goes out even when the GUID is unknown, and after the lock's scope, because post takes the
// mutex.
void removeCamera(uint64_t guid) {
    {
        std::unique_lock lock(st().mutex);
        if (CamState* c = find(guid)) {
            stopLive(*c, lock);
            c->present = false;
            c->open = false;
        }
    }
    sendEvent(TVR_EVENT_REMOVED, guid);
}

void busReset() {
    sendEvent(TVR_EVENT_BUSRESET, 0);
}

void setResult(const std::string& function, tvrErr code, int times) {
    std::lock_guard lock(st().mutex);
    st().scripts[function] = Script{code, times};
}

void block(const std::string& function) {
    std::lock_guard lock(st().mutex);
    st().blocks[function] = 0;
}

void release(const std::string& function) {
    std::lock_guard lock(st().mutex);
    st().blocks[function] = -1;
    st().cv.notify_all();
}

int blocked(const std::string& function) {
    std::lock_guard lock(st().mutex);
    auto it = st().blocks.find(function);
    return it == st().blocks.end() ? 0 : std::max(it->second, 0);
}

std::vector<Call> calls() {
    std::lock_guard lock(st().mutex);
    return st().log;
}

std::vector<std::string> callNames() {
    std::vector<std::string> out;
    for (const Call& c : calls())
        out.push_back(c.name);
    return out;
}

void drain() {
    State& s = st();
    std::unique_lock lock(s.mutex);
    // A job that calls drain would wait for its own end forever, so on the worker thread it
    // returns at once.
    if (s.worker.joinable() && s.worker.get_id() == std::this_thread::get_id())
        return;
    s.cv.wait(lock, [&] { return s.queue.empty() && !s.running; });
}

double gainOf(uint64_t guid) {
    std::lock_guard lock(st().mutex);
    CamState* c = find(guid);
    // 0 marks an unknown camera; it can't be a real gain, as the least that tvrSetGain stores is
    // 1/256.
    return c ? c->gain : 0;
}

int32_t peltierOf(uint64_t guid) {
    std::lock_guard lock(st().mutex);
    CamState* c = find(guid);
    return c ? c->peltier : 0;
}

} // namespace stelmar_fake

using namespace stelmar_fake;

extern "C" {

tvrErr tvrInit(tvrEventProc callback, void* refcon) {
    ENTER("tvrInit", 0);
    std::lock_guard lock(st().mutex);
    if (st().initialised)
        return TVR_INITERR;
    st().initialised = true;
    st().events = callback;
    st().eventRefcon = refcon;
    return TVR_NOERR;
}

tvrErr tvrExit(void) {
    ENTER("tvrExit", 0);
    std::unique_lock lock(st().mutex);
    // Cameras are closed but stay in the list with their settings, so after the next tvrInit
    // tvrFindCameras reports them again.
    for (CamState& c : st().cameras) {
        stopLive(c, lock);
        c.open = false;
    }
    st().initialised = false;
    st().events = nullptr;
    return TVR_NOERR;
}

tvrErr tvrGetVersion(int32_t kind, tvrVERSION* v) {
    ENTER("tvrGetVersion", 0);
    if (!v || (kind != 0 && kind != 1 && kind != 2 && kind != 5))
        return TVR_PARAMERR;
    *v = tvrVERSION{1, kind, 2026, 12, 1 + kind, "fake"};
    return TVR_NOERR;
}

tvrErr tvrFindCameras(uint32_t* count, uint64_t* guids) {
    ENTER("tvrFindCameras", 0);
    if (!count)
        return TVR_PARAMERR;
    std::lock_guard lock(st().mutex);
    uint32_t n = 0;
    // On entry *count is the room in guids, on return the number of cameras present, which can be
    // larger. With room for 1 and three cameras, one GUID is written and 3 returned; a null array
    // just counts.
    for (const CamState& c : st().cameras)
        if (c.present) {
            if (n < *count && guids)
                guids[n] = c.cam.guid;
            ++n;
        }
    *count = n;
    return TVR_NOERR;
}

tvrErr tvrGetCameraTypeSummary(uint64_t guid, tvrCameraTypeSummary* s) {
    ENTER("tvrGetCameraTypeSummary", guid);
    std::lock_guard lock(st().mutex);
    CamState* c = find(guid);
    if (!c)
        return TVR_NOCAMERA;
    if (!s)
        return TVR_PARAMERR;
    std::memset(s, 0, sizeof *s);
    s->type = c->cam.type;
    s->subtype = c->cam.subtype;
    std::snprintf(s->model, sizeof s->model, "%s", c->cam.model.c_str());
    s->colour = c->cam.colour ? 1 : 0;
    return TVR_NOERR;
}

tvrErr tvrGetSerialNumberString(uint64_t guid, char* buffer, uint32_t size) {
    ENTER("tvrGetSerialNumberString", guid);
    char text[8];
    // Sixteen bits print as at most 65535, five digits plus the terminator, so text can't be cut.
    // GUID 0x10007 gives "7" and needs a buffer of 2.
    const int n = std::snprintf(text, sizeof text, "%u", unsigned(guid & 0xFFFF));
    if (!buffer || size < uint32_t(n) + 1)
        return TVR_PARAMERR;
    std::memcpy(buffer, text, size_t(n) + 1);
    return TVR_NOERR;
}

tvrErr tvrOpenCamera(uint64_t guid) {
    ENTER("tvrOpenCamera", guid);
    std::lock_guard lock(st().mutex);
    CamState* c = find(guid);
    if (!c)
        return TVR_NOCAMERA;
    if (c->open)
        return TVR_CAMERABUSY;
    c->open = true;
    return TVR_NOERR;
}

tvrErr tvrCloseCamera(uint64_t guid) {
    ENTER("tvrCloseCamera", guid);
    OPEN_OR_RETURN(c, guid)
    stopLive(*c, lock_);
    c->open = false;
    return TVR_NOERR;
}

tvrErr tvrFreeInternalMemory(uint64_t guid, int32_t) {
    ENTER("tvrFreeInternalMemory", guid);
    OPEN_OR_RETURN(c, guid)
    (void)c;
    return TVR_NOERR;
}

tvrErr tvrGetCurrentWhiteBalance(uint64_t guid, double* r, double* g, double* b) {
    ENTER("tvrGetCurrentWhiteBalance", guid);
    OPEN_OR_RETURN(c, guid)
    if (!r || !g || !b)
        return TVR_PARAMERR;
    *r = c->wb[0], *g = c->wb[1], *b = c->wb[2];
    return TVR_NOERR;
}

tvrErr tvrSetWhiteBalance(uint64_t guid, double r, double g, double b) {
    ENTER("tvrSetWhiteBalance", guid);
    OPEN_OR_RETURN(c, guid)
    if (!(r > 0) || !(g > 0) || !(b > 0))
        return TVR_PARAMERR;
    c->wb[0] = r, c->wb[1] = g, c->wb[2] = b;
    return TVR_NOERR;
}

tvrErr tvrSetImageWhiteBalance(uint64_t guid, double r, double g, double b) {
    ENTER("tvrSetImageWhiteBalance", guid);
    OPEN_OR_RETURN(c, guid)
    if (!(r > 0) || !(g > 0) || !(b > 0))
        return TVR_PARAMERR;
    // The arguments are treated as levels and turned into factors that bring red and blue to
    // green: levels 50, 100, 80 give 2, 1 and 1.25.
    c->wb[0] = g / r, c->wb[1] = 1.0, c->wb[2] = g / b;
    return TVR_NOERR;
}

tvrErr tvrRestoreBlackRef(uint64_t guid, const void* data, uint32_t length) {
    ENTER("tvrRestoreBlackRef", guid);
    return restore(guid, data, length, kBlack);
}

tvrErr tvrSetWhiteTable(uint64_t guid, const void* data, uint32_t length) {
    ENTER("tvrSetWhiteTable", guid);
    return restore(guid, data, length, kWhite);
}

tvrErr tvrGetBlackRef(uint64_t guid, tvrProgressProc progress, void* refcon) {
    ENTER("tvrGetBlackRef", guid);
    {
        // The braces end this check's lock before the progress job, which needs the mutex free.
        // The camera is looked up again afterwards, as a callback may have closed it meanwhile; an
        // abort leaves the earlier reference in place.
        OPEN_OR_RETURN(c, guid)
        (void)c;
    }
    if (tvrErr r = progressOnThread(progress, refcon, 4))
        return r;
    OPEN_OR_RETURN(c, guid)
    c->black = referenceBlock(c->cam, kBlack);
    return TVR_NOERR;
}

tvrErr tvrGetBlackRefLength(uint64_t guid, uint32_t* length) {
    ENTER("tvrGetBlackRefLength", guid);
    OPEN_OR_RETURN(c, guid)
    if (!length)
        return TVR_PARAMERR;
    if (c->black.empty())
        return TVR_BLACKREFERENCE_NOTAVAILABLE;
    *length = uint32_t(c->black.size());
    return TVR_NOERR;
}

tvrErr tvrSaveBlackRef(uint64_t guid, void* buffer, uint32_t length) {
    ENTER("tvrSaveBlackRef", guid);
    OPEN_OR_RETURN(c, guid)
    if (c->black.empty())
        return TVR_BLACKREFERENCE_NOTAVAILABLE;
    if (!buffer || length < c->black.size())
        return TVR_PARAMERR;
    std::memcpy(buffer, c->black.data(), c->black.size());
    return TVR_NOERR;
}

// The ticks are noted before the black reference is checked, so whiteTicks() shows them even for a
// refused call. A black reference must exist first, from tvrGetBlackRef or tvrRestoreBlackRef.
tvrErr tvrGetWhiteRef(uint64_t guid, uint32_t ticks, tvrProgressProc progress, void* refcon) {
    ENTER("tvrGetWhiteRef", guid);
    {
        OPEN_OR_RETURN(c, guid)
        st().whiteTicks = ticks;
        if (c->black.empty())
            return TVR_BLACKREFERENCE_NOTAVAILABLE;
    }
    if (tvrErr r = progressOnThread(progress, refcon, 4))
        return r;
    OPEN_OR_RETURN(c, guid)
    c->white = referenceBlock(c->cam, kWhite);
    return TVR_NOERR;
}

tvrErr tvrGetWhiteRefLength(uint64_t guid, uint32_t* length) {
    ENTER("tvrGetWhiteRefLength", guid);
    OPEN_OR_RETURN(c, guid)
    if (!length)
        return TVR_PARAMERR;
    if (c->white.empty())
        return TVR_WHITEERR;
    *length = uint32_t(c->white.size());
    return TVR_NOERR;
}

tvrErr tvrGetWhiteTable(uint64_t guid, void* buffer, uint32_t length) {
    ENTER("tvrGetWhiteTable", guid);
    OPEN_OR_RETURN(c, guid)
    if (c->white.empty())
        return TVR_WHITEERR;
    if (!buffer || length < c->white.size())
        return TVR_PARAMERR;
    std::memcpy(buffer, c->white.data(), c->white.size());
    return TVR_NOERR;
}

tvrErr tvrGetScannerPositions(uint64_t guid, tvrScannerPositions* p) {
    ENTER("tvrGetScannerPositions", guid);
    OPEN_OR_RETURN(c, guid)
    if (!p)
        return TVR_PARAMERR;
    *p = c->positions;
    return TVR_NOERR;
}

tvrErr tvrSetScannerPositions(uint64_t guid, const tvrScannerPositions* p) {
    ENTER("tvrSetScannerPositions", guid);
    OPEN_OR_RETURN(c, guid)
    if (!p)
        return TVR_PARAMERR;
    c->positions = *p;
    return TVR_NOERR;
}

tvrErr tvrResetScannerPositions(uint64_t guid) {
    ENTER("tvrResetScannerPositions", guid);
    OPEN_OR_RETURN(c, guid)
    c->positions = tvrScannerPositions{};
    return TVR_NOERR;
}

// Three iterations of shrinking deviations on the double's thread, stopped by a progress answer.
tvrErr tvrCalibrateScanner(uint64_t guid, tvrAcquisParams* params, tvrPiezoCalibSet* set,
                           tvrScannerProgressProc progress, void* refcon) {
    ENTER("tvrCalibrateScanner", guid);
    {
        OPEN_OR_RETURN(c, guid)
        (void)c;
    }
    if (!paramsOk(params) || !set)
        return TVR_PARAMERR;
    std::vector<std::pair<double, double>> deviations;
    {
        std::lock_guard lock(st().mutex);
        // Parameters and set are copied as they came in, before the positions are written, so
        // tests see the caller's input.
        st().scannerParams = *params;
        st().scannerSet = *set;
        st().scannerAnswers.clear();
        deviations = st().scannerDeviations;
    }
    // Without a list from setScannerDeviations, three steps are made up: 0.4 and 0.2, then 0.2 and
    // 0.1, then about 0.13 and 0.07.
    if (deviations.empty())
        for (int i = 1; i <= 3; ++i)
            deviations.push_back({0.4 / i, 0.2 / i});
    std::atomic<int> answer{0};
    post([&] {
        const int n = int(deviations.size());
        // Any nonzero answer ends the loop. The callback runs without the mutex, which is taken
        // just to record its answer.
        for (int i = 1; i <= n && answer == 0; ++i) {
            answer = progress ? progress(i, n, deviations[size_t(i - 1)].first, deviations[size_t(i - 1)].second, refcon)
                              : 0;
            std::lock_guard lock(st().mutex);
            st().scannerAnswers.push_back(answer);
        }
    });
    drain();
    // Answer 1 stops early but still counts as success and fills the positions; other nonzero
    // answers abort and leave the positions as they were.
    if (answer != 0 && answer != 1)
        return TVR_ABORTERR;
    for (int k = 0; k < 72; ++k)
        set->positions[k] = uint8_t(k);
    return TVR_NOERR;
}

tvrErr tvrGetFirmwareVersionFromCamera(uint64_t guid, tvrVERSION* v) {
    ENTER("tvrGetFirmwareVersionFromCamera", guid);
    OPEN_OR_RETURN(c, guid)
    if (!v)
        return TVR_PARAMERR;
    *v = c->cam.firmware;
    return TVR_NOERR;
}

tvrErr tvrGetFirmwareVersionFromData(uint64_t guid, tvrVERSION* v) {
    ENTER("tvrGetFirmwareVersionFromData", guid);
    std::lock_guard lock(st().mutex);
    CamState* c = find(guid);
    if (!c)
        return TVR_NOCAMERA;
    if (!v)
        return TVR_PARAMERR;
    *v = c->cam.firmwareData;
    return TVR_NOERR;
}

tvrErr tvrUpdateFirmware(uint64_t guid, tvrProgressProc progress, void* refcon) {
    ENTER("tvrUpdateFirmware", guid);
    {
        OPEN_OR_RETURN(c, guid)
        (void)c;
    }
    if (tvrErr r = progressOnThread(progress, refcon, 10))
        return r;
    OPEN_OR_RETURN(c, guid)
    stopLive(*c, lock_);
    c->cam.firmware = c->cam.firmwareData;
    // The camera is left closed after the update, so callers must open it again before the next
    // call that needs it open.
    c->open = false;
    return TVR_NOERR;
}

tvrErr tvrActivatePeltier(uint64_t guid, int32_t value) {
    ENTER("tvrActivatePeltier", guid);
    OPEN_OR_RETURN(c, guid)
    if (value != 0 && value != 1 && value != 63)
        return TVR_PARAMERR;
    if (!c->cam.cooling)
        return value == 0 ? TVR_NOERR : TVR_NOTSUPPORTED;
    // On a cooled camera 63 is accepted and changes nothing here, so peltierOf keeps the last 0 or
    // 1.
    if (value != 63)
        c->peltier = value;
    return TVR_NOERR;
}

tvrErr tvrGetCameraInfo(uint64_t guid, tvrCamInfo* info) {
    ENTER("tvrGetCameraInfo", guid);
    std::lock_guard lock(st().mutex);
    CamState* c = find(guid);
    if (!c)
        return TVR_NOCAMERA;
    if (!info)
        return TVR_PARAMERR;
    *info = tvrCamInfo{c->cam.width, c->cam.height, {0, 0}};
    return TVR_NOERR;
}

tvrErr tvrGetAcquisitionInfo(uint64_t guid, const tvrAcquisParams* p, tvrImageInfo* info) {
    ENTER("tvrGetAcquisitionInfo", guid);
    OPEN_OR_RETURN(c, guid)
    if (!paramsOk(p) || !info)
        return TVR_PARAMERR;
    *info = layout(c->cam, *p);
    return TVR_NOERR;
}

static uint32_t fakeConvert(uint32_t v, int32_t width, bool toTicks) {
    // 1 us ticks; the width form adds 1 us per 1000 pixels of the line.
    const double tick = 1.0 + (width > 0 ? width / 1000.0 : 0.0);
    // Rounds to the nearest whole number. At width 1000 the tick is 2 us, so 10 ms is 5000 ticks
    // and converts back to 10 ms.
    return uint32_t(std::floor((toTicks ? v * 1000.0 / tick : v * tick / 1000.0) + 0.5));
}

// The return type has no room for an error, so a scripted code is ignored; enter is still called
// for the log and the blocking.
uint32_t tvrMSecToTicks(uint64_t guid, uint32_t ms, tvrAcqMode, int32_t) {
    tvrErr ignored;
    enter("tvrMSecToTicks", guid, &ignored);
    return fakeConvert(ms, 0, true);
}
uint32_t tvrTicksToMSec(uint64_t guid, uint32_t ticks, tvrAcqMode, int32_t) {
    tvrErr ignored;
    enter("tvrTicksToMSec", guid, &ignored);
    return fakeConvert(ticks, 0, false);
}
uint32_t tvrMSecToTicks4Drell(uint64_t guid, uint32_t ms, tvrAcqMode, int32_t, int32_t width) {
    tvrErr ignored;
    enter("tvrMSecToTicks4Drell", guid, &ignored);
    return fakeConvert(ms, width, true);
}
uint32_t tvrTicksToMSec4Drell(uint64_t guid, uint32_t ticks, tvrAcqMode, int32_t, int32_t width) {
    tvrErr ignored;
    enter("tvrTicksToMSec4Drell", guid, &ignored);
    return fakeConvert(ticks, width, false);
}

tvrErr tvrGrab(uint64_t guid, tvrAcquisParams* p, tvrImg*) {
    ENTER("tvrGrab", guid);
    OPEN_OR_RETURN(c, guid)
    if (!paramsOk(p))
        return TVR_PARAMERR;
    if (c->live)
        return TVR_FAST_ACQUISITION_RUNNING;
    const tvrImageInfo info = layout(c->cam, *p);
    const size_t n = size_t(info.width) * size_t(info.height);
    // Sized before the thread starts, as the loop writes through raw pointers taken from them; a
    // resize during a run would leave these dangling.
    for (auto& v : c->livePlanes)
        v.assign(n, 0);
    tvrImg& img = c->liveImage;
    img = tvrImg{};
    std::memcpy(img.tag, TVR_IMG_TAG, 4);
    img.size = sizeof img;
    img.width = info.width;
    img.height = info.height;
    img.planeCount = info.planes;
    img.bytesPerSample = info.bytesPerSample;
    img.bytesPerPlane = n * size_t(info.bytesPerSample);
    if (info.planes == 3)
        img.red = c->livePlanes[0].data(), img.green = c->livePlanes[1].data(), img.blue = c->livePlanes[2].data();
    else
        img.plane = c->livePlanes[0].data();
    auto live = std::make_shared<Live>();
    const tvrAcquisParams params = *p;
    tvrImg* target = &img;
    live->thread = std::thread([live, params, info, target] {
        for (int frame = 0; !live->stop.load(); ++frame) {
            // Each pass repaints the same image, so a callback must finish with it or copy it
            // before returning. The pause follows the callback, so frames are at least 5 ms apart.
            paint(*target, info, params.exposureTicks, frame);
            if (params.imageReady)
                params.imageReady(TVR_IMAGE_OK, target, params.imageRefcon);
            std::this_thread::sleep_for(kFramePeriod);
        }
    });
    // Still under the lock, so a first-frame callback that calls tvrAbortAcquisition waits and
    // then finds the live run to stop.
    c->live = live;
    return TVR_NOERR;
}

// Checks the block but takes nothing from it: a running loop keeps the parameters copied by
// tvrGrab.
tvrErr tvrModifyLiveAcquisParams(uint64_t guid, tvrAcquisParams* p) {
    ENTER("tvrModifyLiveAcquisParams", guid);
    OPEN_OR_RETURN(c, guid)
    if (!paramsOk(p))
        return TVR_PARAMERR;
    return c->live ? TVR_NOERR : TVR_CAMERANOTSTARTED;
}

tvrErr tvrAcquire(uint64_t guid, tvrAcquisParams* p, tvrImg** images, int32_t count) {
    ENTER("tvrAcquire", guid);
    OPEN_OR_RETURN(c, guid)
    if (!paramsOk(p) || !images || count < 1 || !images[0])
        return TVR_PARAMERR;
    const tvrImageInfo info = layout(c->cam, *p);
    tvrImg* img = images[0];
    if (img->width != info.width || img->height != info.height || img->planeCount != info.planes ||
        img->bytesPerSample != info.bytesPerSample)
        return TVR_PARAMERR;
    const tvrAcquisParams params = *p;
    // Released here because post takes the mutex itself. The job holds just the raw image pointer,
    // so the caller must keep the image alive until imageReady has been called.
    lock_.unlock();
    post([params, info, img] {
        if (params.progress)
            params.progress(0, 1, params.progressRefcon);
        paint(*img, info, params.exposureTicks, 0);
        if (params.progress)
            params.progress(1, 1, params.progressRefcon);
        if (params.imageReady)
            params.imageReady(TVR_IMAGE_OK, img, params.imageRefcon);
    });
    return TVR_NOERR;
}

tvrErr tvrAbortAcquisition(uint64_t guid) {
    ENTER("tvrAbortAcquisition", guid);
    OPEN_OR_RETURN(c, guid)
    stopLive(*c, lock_);
    return TVR_NOERR;
}

uint8_t tvrIsAcquisitionModeSupported(uint64_t guid, tvrAcqMode mode) {
    tvrErr scripted = 0;
    // A scripted code becomes the answer itself, cut to 8 bits: a code of 1 reports the mode as
    // supported.
    if (enter("tvrIsAcquisitionModeSupported", guid, &scripted))
        return uint8_t(scripted);
    std::lock_guard lock(st().mutex);
    CamState* c = find(guid);
    if (!c || mode < 0 || mode >= TVR_MODE_COUNT)
        return 0;
    // Type 2 in colour has all scan modes, type 3 those from TVR_MODE_SCAN16 up. Modes between
    // TVR_MODE_SUB4 and TVR_MODE_SCAN4 fall through to 0.
    if (mode >= TVR_MODE_SCAN4)
        return (c->cam.type == 2 && c->cam.colour) || (c->cam.type == 3 && mode >= TVR_MODE_SCAN16) ? 1 : 0;
    return mode <= TVR_MODE_SUB4 ? 1 : 0;
}

tvrErr tvrSetGain(uint64_t guid, double gain) {
    ENTER("tvrSetGain", guid);
    OPEN_OR_RETURN(c, guid)
    if (!(gain > 0))
        return TVR_PARAMERR;
    // Gain snaps to steps of 1/256 between 1/256 and 16: 1.3 is 332.8 steps, becomes 333 and reads
    // back as 1.30078125, and 100 becomes 16.
    c->gain = std::clamp(std::floor(gain * kGainStep + 0.5), 1.0, kMaxGain * kGainStep) / kGainStep;
    return TVR_NOERR;
}

tvrErr tvrGetGain(uint64_t guid, double* gain) {
    ENTER("tvrGetGain", guid);
    OPEN_OR_RETURN(c, guid)
    if (!gain)
        return TVR_PARAMERR;
    *gain = c->gain;
    return TVR_NOERR;
}

tvrErr tvrActivateSaturationControl(uint64_t guid, const tvrSaturationControl* control) {
    ENTER("tvrActivateSaturationControl", guid);
    OPEN_OR_RETURN(c, guid)
    if (!control)
        return TVR_PARAMERR;
    c->saturation = *control;
    return TVR_NOERR;
}

tvrErr tvrActivateExposureControl(uint64_t guid, const tvrExposureControl* control, void*) {
    ENTER("tvrActivateExposureControl", guid);
    OPEN_OR_RETURN(c, guid)
    (void)c;
    return control ? TVR_NOERR : TVR_PARAMERR;
}

// Answers the block's exposure doubled through the callback, on the double's thread.
tvrErr tvrGetOptimalExposureTime(uint64_t guid, const tvrExposureControl* control, const tvrAcquisParams* p,
                                 void* refcon) {
    ENTER("tvrGetOptimalExposureTime", guid);
    {
        OPEN_OR_RETURN(c, guid)
        (void)c;
    }
    if (!control || !paramsOk(p))
        return TVR_PARAMERR;
    // An exposure of 0 is raised to 1 before doubling and gives 2; 500 gives 1000.
    const uint32_t ticks = std::max<uint32_t>(p->exposureTicks, 1) * 2;
    if (control->callback) {
        auto cb = control->callback;
        post([cb, ticks, refcon] { cb(ticks, refcon); });
        drain();
    }
    return TVR_NOERR;
}

} // extern "C"
