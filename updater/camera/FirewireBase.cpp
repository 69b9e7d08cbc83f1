/*
 * Finds an accepted camera on the bus, claims it and claims it again after a bus reset. A
 * new-camera notice in FirewireCB starts a search at once. A removal or reset notice only records
 * the time and starts a periodic timer, and only while waitBusResetEnd is watching; the timer
 * callback then reconnects after a quiet period and releases the waiter. lock_ covers searches and
 * camera commands, timerMutex_ the timer state. The driver is notified with lock_ released.
 */
#include "updater/camera/FirewireBase.h"

#include "Toolkit_Orvanta/Common/tk_time.h"
#include "updater/log/Log.h"
#include "vexilink/windows/VexilinkWin.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kCmdVersion = 11;
constexpr uint8_t kCmdDataIdInfo = 37;
constexpr uint8_t kDataIdAfterConnect = 85;
constexpr uint32_t kStatusBusReset = 0, kStatusNewCamera = 2, kStatusRemoved = 3;
constexpr double kBusResetQuietMs = 5000;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

namespace updater {

FirmwareVersion versionFromAnswer(const uint8_t* answer) {
    if (answer[2] == 1)
        return {le32(answer + 108), le32(answer + 112)};
    return {answer[4], answer[5]};
}

int dataIdInfoFromAnswer(const uint8_t* answer, uint8_t dataId, DataIDInfo* info) {
    // The echo is tested before the error byte, because byte 1 means something only in an answer
    // to this command and id.
    if (answer[0] != kCmdDataIdInfo || answer[4] != dataId) {
        UPDATER_LOG("FirewireBase::getDataIDInfo", kLogWarning, "Wrong answer %d %d %d %d ", answer[0],
                    kCmdDataIdInfo, answer[4], dataId);
        return 1;
    }
    if (answer[1] != 0) {
        UPDATER_LOG("FirewireBase::getDataIDInfo", kLogWarning, "Error dataid");
        return 1;
    }
    info->dataId = answer[4];
    info->byte5 = answer[5];
    info->word6 = uint16_t(answer[6] | answer[7] << 8);
    info->value8 = le32(answer + 8);
    info->value12 = le32(answer + 12);
    return 0;
}

int GetVersion(uint64_t guid, uint8_t selector, uint8_t* answer, TKCriticalSectionIF* lock) {
    Vexil_REQUEST request{};
    request.command[0] = kCmdVersion;
    request.command[3] = selector;
    request.answer = answer;
    request.timeout = 1000;
    // Clears old content, so an answer that was never written has code 0 and fails the echo test
    // below. The caller's buffer must hold 128 bytes.
    std::memset(answer, 0, 128);
    int result;
    if (lock != nullptr)
        lock->Enter();
    result = Vexil_OperateCommand(uint32_t(guid), uint32_t(guid >> 32), &request);
    if (lock != nullptr)
        lock->Leave();
    if (result != 0) {
        UPDATER_LOG("GetVersion", kLogError, "returned %i", result);
        return result;
    }
    if (answer[0] != kCmdVersion || answer[1] != 0) {
        UPDATER_LOG("GetVersion", kLogError, "Answer not doesn't fit question");
        return 1;
    }
    return 0;
}

} // namespace updater

FirewireBase::FirewireBase(const AcceptedId* vendors, int vendorCount, const AcceptedId* models,
                           int modelsPerVendor)
    : ConnectionBase(vendors, vendorCount, models, modelsPerVendor) {}

FirewireBase::~FirewireBase() noexcept(false) {
    // Comes before the timer is taken over, since a bus notice arriving later could start another
    // one through busResetStep.
    Vexil_Exit();
    tk_timer_rec timer{};
    {
        std::lock_guard lock(timerMutex_);
        // The handle is copied and cleared under the lock, so either this destructor or
        // waitBusResetEnd gets a non-null core and destroys the timer, not both.
        timer = timer_;
        timer_ = {};
        timerRunning_ = false;
    }
    // Outside the lock: the timer's own callback takes it.
    if (timer.core != nullptr)
        tk_timer_destroy(&timer);
}

void FirewireBase::init() {
    const int r = Vexil_Init(&FirewireBase::FirewireCB, this);
    if (r != 0)
        UPDATER_LOG("FirewireBase::init", kLogError, "returned %i", r);
}

void FirewireBase::setConnection(bool connect) {
    if (connect) {
        // The result can be dropped here because the search itself passes it to
        // setCameraConnected.
        FindAndConnectCamera(true);
        return;
    }
    {
        // The block ends before setCameraConnected, so the driver's handler does not run with
        // lock_ held.
        TKCriticalSectionAutoBlock block(lock_);
        const uint64_t guid = guid_.load();
        Vexil_DisconnectCamera(uint32_t(guid), uint32_t(guid >> 32));
    }
    setCameraConnected(false);
}

bool FirewireBase::FindAndConnectCamera(bool connect) {
    static const char* const kSite = "FirewireBase::FindAndConnectCamera";
    bool result = false;
    guid_.store(0);
    lock_.Enter();
    for (int v = 0; v < vendorCount_; ++v) {
        // The vendor fills the top 24 bits of a GUID, the model the next 24 and the serial the low
        // 16.
        const uint32_t vendor = vendors_[v].id & 0xFFFFFFu;
        // Every camera of the vendor, so that one the updater does not take never hides one it does.
        uint64_t guids[kMaxCameras] = {uint64_t(vendor) << 40};
        // Goes in as the capacity of guids and comes back as the number found. It is clamped below
        // so that the sort and the scans stay inside the array.
        int32_t count = kMaxCameras;
        // The high-word mask keeps only the vendor bits, so model and serial do not narrow the
        // search.
        const int r = Vexil_FindCameras(0, 0xFFFFFF00u, &count, guids);
        if (r != 0 || count < 1) {
            UPDATER_LOG(kSite, kLogError, "returned %d, numCameras %d", r, count);
            continue;
        }
        count = std::min<int32_t>(count, kMaxCameras);
        std::sort(guids, guids + count);
        auto accepted = [&](uint64_t g) {
            const uint32_t model = uint32_t(g >> 16) & 0xFFFFFFu;
            if (uint32_t(g >> 40) != vendor)
                return false;
            // The models of vendor v start at v * modelsPerVendor_: with 2 per vendor, vendor 1
            // owns entries 2 and 3. The second bound matters when the list was cut to kMaxEntries
            // and this vendor's share is partly or wholly missing.
            for (int m = 0; m < modelsPerVendor_ && v * modelsPerVendor_ + m < modelCount_; ++m)
                if (models_[v * modelsPerVendor_ + m].id == model)
                    return true;
            return false;
        };
        const int supported = int(std::count_if(guids, guids + count, accepted));
        if (supported == 0) {
            // The GUID of a refused camera stays readable after a search without connect; with
            // connect, setCameraConnected(false) clears it at the end.
            guid_.store(guids[0]);
            continue;
        }
        // The list is sorted, so the first match has the lowest GUID. A match exists because
        // supported is not 0 here.
        const uint64_t guid = *std::find_if(guids, guids + count, accepted);
        if (supported > 1)
            UPDATER_LOG(kSite, kLogInfo, "%d supported cameras found, taking the first by GUID %016llX", supported,
                        static_cast<unsigned long long>(guid));
        guid_.store(guid);
        if (!connect) {
            result = true;
        } else {
            const uint32_t lo = uint32_t(guid), hi = uint32_t(guid >> 32);
            // A camera running its application accepts this claim. One that sits in its loader
            // does not, and is claimed through the loader call instead.
            if (Vexil_ConnectCamera(lo, hi, nullptr, nullptr) == 0) {
                result = true;
            } else {
                const int loader = Vexil_ConnectLoader(lo, hi);
                // 12 is the answer for a loader that is already connected, which is as good as a
                // new claim.
                if (loader == 0 || loader == 12) {
                    result = true;
                } else {
                    guid_.store(0);
                    UPDATER_LOG(kSite, kLogError, "returned %d", loader);
                }
            }
            updater::DataIDInfo info{};
            // getDataIDInfo enters lock_ again on this thread, so the lock has to allow nested
            // entry. A failed query keeps the previous value and does not undo the connection.
            if (result && getDataIDInfo(guid, kDataIdAfterConnect, &info) == 0)
                dataIdValue_.store(info.value12);
        }
        lock_.Leave();
        if (connect)
            setCameraConnected(result);
        return result;
    }
    UPDATER_LOG(kSite, kLogError, "Camera not supported");
    lock_.Leave();
    if (connect)
        setCameraConnected(false);
    return false;
}

updater::FirmwareVersion FirewireBase::getFirmwareVersion() {
    uint8_t answer[128];
    if (updater::GetVersion(guid_.load(), 0, answer, &lock_) != 0)
        return {0, 0};
    return updater::versionFromAnswer(answer);
}

int FirewireBase::getDataIDInfo(uint64_t guid, uint8_t dataId, updater::DataIDInfo* info) {
    // The command's result is not looked at: if nothing is written, the zeroed answer has code 0
    // instead of 37 and the call returns 1.
    uint8_t answer[128] = {};
    Vexil_REQUEST request{};
    request.command[0] = kCmdDataIdInfo;
    request.command[2] = dataId;
    request.answer = answer;
    request.timeout = 1000;
    {
        TKCriticalSectionAutoBlock block(lock_);
        Vexil_OperateCommand(uint32_t(guid), uint32_t(guid >> 32), &request);
    }
    return updater::dataIdInfoFromAnswer(answer, dataId, info);
}

void FirewireBase::busResetStep() {
    if (!watch_.load())
        return;
    std::lock_guard lock(timerMutex_);
    // Each further notice moves the start of the quiet period. The timer is created once, and a
    // failed creation is tried again on the next notice.
    lastBusReset_ = tk_ticks_ms();
    if (!timerRunning_ && tk_timer_create_periodic(&timer_, 1000, &FirewireBase::BusResetTimerCallback, this) == 0)
        timerRunning_ = true;
}

void FirewireBase::FirewireCB(uint32_t status, void* user, uint32_t, uint32_t, uint32_t guidLow,
                              uint32_t guidHigh) {
    auto* self = static_cast<FirewireBase*>(user);
    if (self == nullptr)
        return;
    switch (status) {
    case kStatusNewCamera:
        // This runs a full search, so with several accepted cameras the lowest GUID is taken, not
        // necessarily the camera just plugged in.
        self->setConnection(true);
        UPDATER_LOG("FirewireCB", kLogInfo, "PNP Camera detected");
        break;
    case kStatusRemoved:
        // Removal of some other camera must not start the wait for this one.
        if ((uint64_t(guidHigh) << 32 | guidLow) == self->guid_.load()) {
            UPDATER_LOG("FirewireCB", kLogInfo, "The camera was removed");
            self->busResetStep();
        }
        break;
    case kStatusBusReset:
        UPDATER_LOG("FirewireCB", kLogInfo, "Bus reset detected");
        self->busResetStep();
        break;
    default:
        break;
    }
}

int FirewireBase::BusResetTimerCallback(void* connection) {
    auto* self = static_cast<FirewireBase*>(connection);
    double last;
    {
        std::lock_guard lock(self->timerMutex_);
        last = self->lastBusReset_;
    }
    // Resets at 0 and 3000 ms end the wait on the first tick later than 8000 ms, as the quiet time
    // counts from the last one.
    if (tk_ticks_ms() - last > kBusResetQuietMs) {
        self->busResetEnd_.Set();
        self->setConnection(true);
        UPDATER_LOG("FirewireCB", kLogInfo, "BusresetTimer timed out.");
    }
    return 0;
}

bool FirewireBase::waitBusResetEnd(unsigned long ms) {
    // Switched off before the watch begins, so the loss and return of the camera during the reset
    // are logged and not sent to the driver.
    notify_.store(false);
    watch_.store(true);
    bool result = true;
    if (busResetEnd_.Wait(ms) != 0) {
        UPDATER_LOG("FirewireBase::waitBusResetEnd", kLogWarning, "We timed out");
        result = false;
    }
    tk_timer_rec timer{};
    {
        std::lock_guard lock(timerMutex_);
        watch_.store(false);
        timer = timer_;
        timer_ = {};
        timerRunning_ = false;
    }
    // Destroyed outside timerMutex_ because the timer callback takes that mutex.
    if (timer.core != nullptr)
        tk_timer_destroy(&timer);
    return result;
}
