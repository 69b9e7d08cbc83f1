// Stelmar over the camera control library: start and end, discovery, cameras, versions, white balance,
// gain, cooling and firmware.
#include "stelmar/over_qlet/Stelmar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#ifndef STELMAR_RESOURCE_DIR
// Without a build setting, resources are looked up relative to the process's working directory.
#define STELMAR_RESOURCE_DIR "."
#endif

namespace stelmar {

namespace {

// Upper bounds on resource size, 64 MiB and 16 MiB. readResource checks them before it allocates
// anything.
constexpr size_t kMaxFpgaBytes = 64u << 20;
constexpr size_t kMaxHexBytes = 16u << 20;
constexpr int kGainFeature = 0x05;
constexpr int kGainFrames = 4; // frame types the acquisitions use
// Gain is fixed point: register value 256 is gain 1.0, and one step is 1/256.
constexpr double kGainUnit = 256.0;

// Stelmar's own version.
constexpr tvrVERSION kSelfVersion = {1, 2, 2026, 12, 1, "Stelmar over Quillet"};

// Accepts one plain file name. Without a slash or a dot entry, the path readResource joins stays
// directly inside the resource folder.
bool singleName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Runs the body of an exported function and turns a thrown exception into an error code, because C
// callers cannot catch one. Locks taken inside the body are released by the unwinding before the
// code is returned.
template <typename F>
tvrErr guarded(F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return TVR_NOMEMERR;
    } catch (...) {
        return TVR_FAILED;
    }
}

// The bus library's notices as camera events: attached and removed carry their camera, a bus reset none.
// Every other notice (devices, statuses the bus library does not name) reaches nobody.
void onStatus(int status, void*, uint32_t, uint32_t, uint64_t guid) {
    Library& lib = Library::get();
    tvrEventProc proc;
    void* refcon;
    {
        // The callback and its refcon are copied as a pair under the lock, then called without it,
        // so the callback may itself call functions that take this mutex.
        std::lock_guard lock(lib.mutex);
        proc = lib.eventProc;
        refcon = lib.eventRefcon;
    }
    if (!proc)
        return;
    const bool camera = (status == TVR_EVENT_ATTACHED || status == TVR_EVENT_REMOVED) && guid != 0;
    const bool reset = status == TVR_EVENT_BUSRESET && guid == 0;
    if (camera || reset)
        proc(status, refcon, guid);
}

// The block the camera moves its piezo scanner by, -1 without one: among the block features (0x50 on) the one
// whose class (low nibble) is a scanner position naming the current-position feature 0x32. The list is the one
// the library read at the open; asking it costs no bus traffic.
int scannerBlock(uint64_t guid) {
    constexpr uint32_t kFirstBlockFeature = 0x50, kBlocks = 21;
    QLET_FRAME_FEATURE list[80];
    uint32_t count = 0;
    if (QLET_GetFeatureList(guid, list, 80, &count) != 0)
        return -1;
    // The count is capped at the array size, so a larger reported count cannot lead the loop past
    // the 80 entries.
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 80); ++i) {
        const QLET_FRAME_FEATURE& f = list[i];
        // Worked example: Id 0x52 with Min 0x3206 has low nibble 6 and 0x32 in bits 8 to 15, so
        // the result is block 2. Ids 0x50 to 0x64 are considered.
        if (f.Id >= kFirstBlockFeature && f.Id < kFirstBlockFeature + kBlocks && (f.Min & 0xF) == 6 &&
            ((f.Min >> 8) & 0xFF) == 0x32)
            return int(f.Id - kFirstBlockFeature);
    }
    return -1;
}

// Builds a resource name from the type numbers: type 5, subtype 2 and ".hex" give
// "firmware-5-2.hex". The version file and the image differ only in the extension, so they have to
// be kept as a pair.
std::string firmwareName(const StelmarCameraType* t, const char* ext) {
    return "firmware-" + std::to_string(t->type) + "-" + std::to_string(t->subtype) + ext;
}

// Carries the caller's callback and refcon through the single user pointer of the firmware update.
struct FirmwareProgress {
    tvrProgressProc proc;
    void* refcon;
};

// Adapts the camera library's progress call to the caller's signature. The caller may pass no
// callback, so it is tested here on each step.
void onFirmwareProgress(uint32_t step, uint32_t steps, uint32_t, void* user) {
    auto* p = static_cast<FirmwareProgress*>(user);
    if (p->proc)
        p->proc(int32_t(step), int32_t(steps), p->refcon);
}

} // namespace

// The environment is read on each call, and a variable set to nothing counts as unset, so the
// built-in folder applies.
std::string resourceFolder() {
    const char* env = std::getenv("STELMAR_RESOURCES");
    return env && *env ? std::string(env) : std::string(STELMAR_RESOURCE_DIR);
}

// Reads a whole file from the resource folder. A bad name, a missing file, an empty file, one over
// the limit and a short read all give an empty vector, so callers test only for empty.
std::vector<uint8_t> readResource(const std::string& name, size_t limit) {
    if (!singleName(name))
        return {};
    std::ifstream in(resourceFolder() + "/" + name, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    const std::streamoff n = in.tellg();
    // A failed tellg gives -1, which this test catches together with the empty file. It has to
    // come before the cast to size_t, where -1 would become a huge size.
    if (n <= 0 || size_t(n) > limit)
        return {};
    in.seekg(0);
    std::vector<uint8_t> data(static_cast<size_t>(n));
    if (!in.read(reinterpret_cast<char*>(data.data()), n))
        return {};
    return data;
}

// Parses five whole numbers in the order major, minor, year, month, day, so "1 4 2025 3 9" is
// version 1.4 of 9 March 2025. Anything after the fifth is ignored. The output is written only
// when all five were read, and its text stays empty.
bool readVersionResource(const std::string& name, tvrVERSION* v) {
    const std::vector<uint8_t> text = readResource(name, 4096);
    if (text.empty())
        return false;
    std::string s(text.begin(), text.end());
    int major, minor, year, month, day;
    if (std::sscanf(s.c_str(), "%d %d %d %d %d", &major, &minor, &year, &month, &day) != 5)
        return false;
    *v = tvrVERSION{};
    v->major = major;
    v->minor = minor;
    v->year = year;
    v->month = month;
    v->day = day;
    return true;
}

// The single instance is built on first use, and the language makes that construction thread-safe,
// so the bus callback and API calls from different threads share one object.
Library& Library::get() {
    static Library lib;
    return lib;
}

// Finds the record of a camera or creates it on first mention, open or not. The caller holds the
// mutex. Records are held by unique_ptr, so a returned pointer stays valid while the list grows,
// until clear() destroys them. err is written only on failure, when nothing is stored and the next
// call asks the camera library again.
Camera* Library::camera(uint64_t guid, tvrErr* err) {
    for (auto& c : cameras_)
        if (c->guid == guid)
            return c.get();
    auto c = std::make_unique<Camera>();
    c->guid = guid;
    const int r = QLET_GetCameraInfo(guid, &c->info);
    // A guid refused as a bad parameter is reported as a missing camera, since the guid is the
    // only thing the caller supplied here.
    if (r != 0) {
        *err = fromQlet(r) == TVR_PARAMERR ? TVR_NOCAMERA : fromQlet(r);
        return nullptr;
    }
    // Both names sit in fixed-size arrays and are read as C strings from here on, so a terminator
    // is forced before the model lookup.
    c->info.ModelName[sizeof c->info.ModelName - 1] = 0;
    c->info.FpgaFile[sizeof c->info.FpgaFile - 1] = 0;
    c->type = stelmar_type_by_model(c->info.ModelName);
    if (!c->type) {
        *err = TVR_INVALIDCAMERATYPE;
        return nullptr;
    }
    // Positions get their defaults once per record. tvrOpenCamera does not reset them, so they
    // survive a close and a reopen.
    defaultPositions(&c->positions);
    cameras_.push_back(std::move(c));
    return cameras_.back().get();
}

// For callers that need only the yes or no. The lock is gone on return, so the camera may be
// closed right after; code that then touches the record has to look it up again under the lock.
tvrErr Library::checkOpen(uint64_t guid) {
    std::lock_guard lock(mutex);
    tvrErr err = TVR_NOERR;
    return openCamera(guid, &err) ? TVR_NOERR : err;
}

// The gate for calls that need an open camera, entered with the mutex held. It tells apart a
// library not started, a camera that cannot be found or typed, and one that is known but not open.
Camera* Library::openCamera(uint64_t guid, tvrErr* err) {
    if (!initialised) {
        *err = TVR_INITERR;
        return nullptr;
    }
    Camera* c = camera(guid, err);
    if (c && !c->open) {
        *err = TVR_CAMERANOTSTARTED;
        return nullptr;
    }
    return c;
}

// Destroys all records and with them every Camera pointer handed out, so it comes after the worker
// and the bus library have stopped.
void Library::clear() {
    cameras_.clear();
}

// Queues a job for the one worker thread, which is started by the first job. Jobs therefore run
// one at a time in the order posted. A job posted while the worker is being stopped is dropped.
void Library::post(std::function<void()> work) {
    std::lock_guard lock(workMutex_);
    if (workStop_)
        return;
    if (!worker_.joinable()) {
        worker_ = std::thread([this] {
            std::unique_lock l(workMutex_);
            for (;;) {
                workCv_.wait(l, [this] { return workStop_ || !work_.empty(); });
                // Waking with an empty queue can only mean a stop, because the wait ends on a stop
                // or on work.
                if (work_.empty())
                    return;
                auto job = std::move(work_.front());
                work_.erase(work_.begin());
                // The job runs without the queue lock, so others can post meanwhile and the job
                // may post further work itself.
                l.unlock();
                job();
                l.lock();
            }
        });
    }
    work_.push_back(std::move(work));
    workCv_.notify_one();
}

// Drops the queued jobs, lets a job already running finish and waits for the thread. It must not
// be called from a job, as the worker would then be joining itself.
void Library::stopWorker() {
    std::thread t;
    {
        std::lock_guard lock(workMutex_);
        workStop_ = true;
        work_.clear();
        workCv_.notify_all();
        // The thread object is moved out so that the join happens without the lock. The worker
        // needs that lock to take note of the stop, and joining while holding it would deadlock.
        t = std::move(worker_);
    }
    if (t.joinable())
        t.join();
    std::lock_guard lock(workMutex_);
    // Cleared only after the join, so the old worker cannot miss the stop, and post() can start a
    // new thread after the next tvrInit.
    workStop_ = false;
}

// Reads the gain register limits from the feature list. False means no list or no gain entry, and
// the outputs are then untouched.
bool gainRange(uint64_t guid, uint32_t* minimum, uint32_t* maximum) {
    QLET_FRAME_FEATURE list[80];
    uint32_t count = 0;
    if (QLET_GetFeatureList(guid, list, 80, &count) != 0)
        return false;
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 80); ++i)
        if (list[i].Id == kGainFeature) {
            *minimum = std::max<uint32_t>(list[i].Min, 1);
            *maximum = std::max(*minimum, list[i].Max);
            return true;
        }
    return false;
}

} // namespace stelmar

using namespace stelmar;

extern "C" {

TVR_EXPORT tvrErr tvrInit(tvrEventProc callback, void* refcon) {
    return guarded([&]() -> tvrErr {
        Library& lib = Library::get();
        {
            std::lock_guard lock(lib.mutex);
            if (lib.initialised)
                return TVR_INITERR;
            // Stored before QLET_Init so that notices sent during the start already find their
            // receiver.
            lib.eventProc = callback;
            lib.eventRefcon = refcon;
        }
        QLET_SetApiVersion(1);
        // Called without the mutex, because onStatus takes it and may run before this returns.
        const int r = QLET_Init(&onStatus, nullptr);
        std::lock_guard lock(lib.mutex);
        if (r != 0) {
            lib.eventProc = nullptr;
            return TVR_INITERR;
        }
        lib.initialised = true;
        return TVR_NOERR;
    });
}

TVR_EXPORT tvrErr tvrExit(void) {
    return guarded([&]() -> tvrErr {
        Library& lib = Library::get();
        {
            std::lock_guard lock(lib.mutex);
            // Ending a library that was not started is no error, so a caller may call this more
            // than once.
            if (!lib.initialised)
                return TVR_NOERR;
        }
        // The order matters: first the worker, so no job is left using a camera, then the bus
        // library, outside the mutex that onStatus needs, and last the records.
        lib.stopWorker();
        QLET_Exit();
        std::lock_guard lock(lib.mutex);
        lib.clear();
        lib.initialised = false;
        lib.eventProc = nullptr;
        lib.eventRefcon = nullptr;
        return TVR_NOERR;
    });
}

TVR_EXPORT tvrErr tvrGetVersion(int32_t kind, tvrVERSION* version) {
    return guarded([&]() -> tvrErr {
        if (!version)
            return TVR_PARAMERR;
        switch (kind) {
        case TVR_VERSION_SELF:
            *version = kSelfVersion;
            return TVR_NOERR;
        case TVR_VERSION_CAMERA_LIB:
        case TVR_VERSION_BUS_LIB: {
            QLET_VERSION v{};
            // The kind is passed on unchanged, so the two TVR_VERSION constants must equal the
            // camera library's own numbers.
            const int r = QLET_GetVersion(kind, &v);
            if (r != 0)
                return fromQlet(r);
            // The structure is copied byte for byte, so a change in size on either side has to
            // stop the build.
            static_assert(sizeof v == sizeof *version);
            std::memcpy(version, &v, sizeof v);
            version->text[sizeof version->text - 1] = 0;
            return TVR_NOERR;
        }
        case TVR_VERSION_FPGA:
            return readVersionResource("fpga.version", version) ? TVR_NOERR : TVR_FAILED;
        default:
            return TVR_PARAMERR;
        }
    });
}

TVR_EXPORT tvrErr tvrFindCameras(uint32_t* count, uint64_t* guids) {
    return guarded([&]() -> tvrErr {
        // On entry count is the room in guids. A count of zero may come with a null array.
        if (!count || (*count > 0 && !guids))
            return TVR_PARAMERR;
        {
            std::lock_guard lock(Library::get().mutex);
            if (!Library::get().initialised)
                return TVR_INITERR;
        }
        return fromQlet(QLET_FindCameras(0, count, guids));
    });
}

TVR_EXPORT tvrErr tvrGetCameraTypeSummary(uint64_t guid, tvrCameraTypeSummary* summary) {
    return guarded([&]() -> tvrErr {
        if (!summary)
            return TVR_PARAMERR;
        Library& lib = Library::get();
        std::lock_guard lock(lib.mutex);
        if (!lib.initialised)
            return TVR_INITERR;
        tvrErr err = 0;
        // An open camera is not required; the summary comes from the record, which this call may
        // create.
        Camera* c = lib.camera(guid, &err);
        if (!c)
            return err;
        std::memset(summary, 0, sizeof *summary);
        summary->type = c->type->type;
        summary->subtype = c->type->subtype;
        std::snprintf(summary->model, sizeof summary->model, "%s", c->info.ModelName);
        summary->colour = c->info.ColorType != 0 ? 1 : 0;
        return TVR_NOERR;
    });
}

TVR_EXPORT tvrErr tvrGetSerialNumberString(uint64_t guid, char* buffer, uint32_t size) {
    return guarded([&]() -> tvrErr {
        char text[8];
        // The serial number is the low 16 bits of the guid in decimal. A guid ending in 0x04D2
        // gives "1234" and needs a buffer of 5. The largest, "65535", takes 6 of the 8 bytes.
        const int n = std::snprintf(text, sizeof text, "%u", unsigned(guid & 0xFFFFu));
        if (!buffer || size < uint32_t(n) + 1)
            return TVR_PARAMERR;
        std::memcpy(buffer, text, size_t(n) + 1);
        return TVR_NOERR;
    });
}

TVR_EXPORT tvrErr tvrOpenCamera(uint64_t guid) {
    return guarded([&]() -> tvrErr {
        Library& lib = Library::get();
        std::string fpgaName;
        {
            // Opening has three parts: check the record under the lock, read the file and open the
            // camera without it, then take it again to set up the record. The slow middle part
            // thus does not hold up other calls or notices.
            std::lock_guard lock(lib.mutex);
            if (!lib.initialised)
                return TVR_INITERR;
            tvrErr err = 0;
            Camera* c = lib.camera(guid, &err);
            if (!c)
                return err;
            if (c->open)
                return TVR_CAMERABUSY;
            fpgaName = c->info.FpgaFile;
        }
        std::vector<uint8_t> fpga;
        // A camera that names no FPGA file is opened without a download. If one is named but
        // cannot be read, the call fails before the camera is touched.
        if (!fpgaName.empty()) {
            fpga = readResource(fpgaName, kMaxFpgaBytes);
            if (fpga.empty())
                return TVR_DOWNLOADERR;
        }
        const int r = QLET_OpenCamera(guid, fpga.empty() ? nullptr : fpga.data(), long(fpga.size()), nullptr, nullptr);
        if (r != 0) {
            // A camera on its boot loader answers no application command; it reports a loader version.
            QLET_VERSION v{};
            // Version 1 is the loader's and 0 the firmware's, so loader mode means the first
            // answers and the second does not. In any other case the error of the open itself is
            // returned.
            if (QLET_GetCameraVersion(guid, 1, &v) == 0 && QLET_GetCameraVersion(guid, 0, &v) != 0)
                return TVR_CAMERAINLOADERMODE;
            return fromQlet(r);
        }
        const int scanBlock = scannerBlock(guid);
        std::lock_guard lock(lib.mutex);
        tvrErr err = 0;
        Camera* c = lib.camera(guid, &err);
        if (!c)
            return err;
        c->open = true;
        c->scanBlock = scanBlock;
        // The record outlives a close, so settings and correction images of an earlier session are
        // put back to their defaults here.
        c->wb[0] = c->wb[1] = c->wb[2] = 1.0;
        c->gain = 1.0;
        c->saturation = tvrSaturationControl{};
        c->exposure = tvrExposureControl{};
        c->black.clear();
        c->white.clear();
        c->abortRequested = false;
        return TVR_NOERR;
    });
}

TVR_EXPORT tvrErr tvrCloseCamera(uint64_t guid) {
    return guarded([&]() -> tvrErr {
        Library& lib = Library::get();
        Camera* c;
        {
            std::lock_guard lock(lib.mutex);
            tvrErr err = 0;
            c = lib.openCamera(guid, &err);
            if (!c)
                return err;
        }
        // Stopping comes before the close and outside the mutex. If the close then fails, the
        // record still says open and the caller can try again.
        stopRunning(*c);
        const int r = QLET_CloseCamera(guid);
        if (r != 0)
            return fromQlet(r);
        std::lock_guard lock(lib.mutex);
        c->open = false;
        return TVR_NOERR;
    });
}

TVR_EXPORT tvrErr tvrFreeInternalMemory(uint64_t guid, int32_t) {
    return guarded([&]() -> tvrErr {
        Library& lib = Library::get();
        std::lock_guard lock(lib.mutex);
        tvrErr err = 0;
        Camera* c = lib.openCamera(guid, &err);
        if (!c)
            return err;
        // Only a finished acquisition is dropped; one still under way keeps its memory.
        if (c->running && c->running->finished.load())
            c->running.reset();
        c->takenBlack.clear();
        // clear() alone keeps the capacity, so shrink_to_fit asks for the memory itself to be
        // given back. The black and white members are not touched.
        c->takenBlack.shrink_to_fit();
        c->takenWhite.clear();
        c->takenWhite.shrink_to_fit();
        return TVR_NOERR;
    });
}

TVR_EXPORT tvrErr tvrGetCurrentWhiteBalance(uint64_t guid, double* r, double* g, double* b) {
    return guarded([&]() -> tvrErr {
        if (!r || !g || !b)
            return TVR_PARAMERR;
        Library& lib = Library::get();
        std::lock_guard lock(lib.mutex);
        tvrErr err = 0;
        Camera* c = lib.openCamera(guid, &err);
        if (!c)
            return err;
        *r = c->wb[0];
        *g = c->wb[1];
        *b = c->wb[2];
        return TVR_NOERR;
    });
}

TVR_EXPORT tvrErr tvrSetWhiteBalance(uint64_t guid, double r, double g, double b) {
    return guarded([&]() -> tvrErr {
        const double f[3] = {r, g, b};
        for (double v : f)
            if (!(v > 0) || !(v < 1e3))
                return TVR_PARAMERR;
        Library& lib = Library::get();
        std::lock_guard lock(lib.mutex);
        tvrErr err = 0;
        Camera* c = lib.openCamera(guid, &err);
        if (!c)
            return err;
        std::copy(f, f + 3, c->wb);
        return TVR_NOERR;
    });
}

// The factors that make the measured colour grey at its green level.
TVR_EXPORT tvrErr tvrSetImageWhiteBalance(uint64_t guid, double r, double g, double b) {
    if (!(r > 0) || !(g > 0) || !(b > 0))
        return TVR_PARAMERR;
    // Measured 200, 100, 50 gives factors 0.5, 1.0 and 2.0, which bring each channel to 100.
    // tvrSetWhiteBalance still checks the quotients, so a very dark red or blue can be refused.
    return tvrSetWhiteBalance(guid, g / r, 1.0, g / b);
}

TVR_EXPORT tvrErr tvrGetCameraInfo(uint64_t guid, tvrCamInfo* info) {
    return guarded([&]() -> tvrErr {
        if (!info)
            return TVR_PARAMERR;
        Library& lib = Library::get();
        std::lock_guard lock(lib.mutex);
        if (!lib.initialised)
            return TVR_INITERR;
        tvrErr err = 0;
        Camera* c = lib.camera(guid, &err);
        if (!c)
            return err;
        *info = tvrCamInfo{};
        // Size comes from the info cached in the record, so the camera need not be open.
        info->width = c->info.Width;
        info->height = c->info.Height;
        return TVR_NOERR;
    });
}

TVR_EXPORT uint8_t tvrIsAcquisitionModeSupported(uint64_t guid, tvrAcqMode mode) {
    Library& lib = Library::get();
    std::lock_guard lock(lib.mutex);
    tvrErr err = 0;
    Camera* c = lib.initialised ? lib.camera(guid, &err) : nullptr;
    // Each mode is one bit, so mode 3 tests 0x8. The range is checked first because shifting by a
    // negative or too large count is undefined. Unknown cameras and a library not started also
    // answer 0.
    return c && mode >= 0 && mode < TVR_MODE_COUNT && (c->type->modes & (1u << mode)) ? 1 : 0;
}

// Shared body of the four conversions below. These return a plain number with no error code, so an
// unknown camera or a library not started gives 0. The variants without a width pass 0 for it.
static uint32_t convert(uint64_t guid, uint32_t value, tvrAcqMode mode, int32_t live, int32_t width, bool toTicks) {
    Library& lib = Library::get();
    std::lock_guard lock(lib.mutex);
    tvrErr err = 0;
    Camera* c = lib.initialised ? lib.camera(guid, &err) : nullptr;
    if (!c)
        return 0;
    return toTicks ? stelmar_ms_to_ticks(c->type, value, mode, live, width)
                   : stelmar_ticks_to_ms(c->type, value, mode, live, width);
}

TVR_EXPORT uint32_t tvrMSecToTicks(uint64_t guid, uint32_t ms, tvrAcqMode mode, int32_t live) {
    return convert(guid, ms, mode, live, 0, true);
}
TVR_EXPORT uint32_t tvrTicksToMSec(uint64_t guid, uint32_t ticks, tvrAcqMode mode, int32_t live) {
    return convert(guid, ticks, mode, live, 0, false);
}
TVR_EXPORT uint32_t tvrMSecToTicks4Drell(uint64_t guid, uint32_t ms, tvrAcqMode mode, int32_t live, int32_t width) {
    return convert(guid, ms, mode, live, width, true);
}
TVR_EXPORT uint32_t tvrTicksToMSec4Drell(uint64_t guid, uint32_t ticks, tvrAcqMode mode, int32_t live, int32_t width) {
    return convert(guid, ticks, mode, live, width, false);
}

// The gain register takes gain x 256 within the camera's range; the gain set is that value / 256.
TVR_EXPORT tvrErr tvrSetGain(uint64_t guid, double gain) {
    return guarded([&]() -> tvrErr {
        if (!(gain > 0) || !(gain < 1e6))
            return TVR_PARAMERR;
        if (const tvrErr err = Library::get().checkOpen(guid))
            return err;
        uint32_t lo = 0, hi = 0;
        if (!gainRange(guid, &lo, &hi))
            return TVR_NOTSUPPORTED;
        // Rounds to the nearest step, then clamps: gain 1.5 becomes 384, while 0.001 rounds to 0
        // and is raised to the lower limit. Gains out of the camera's range are thus adjusted, not
        // refused.
        const double wanted = std::floor(gain * kGainUnit + 0.5);
        const uint32_t value = uint32_t(std::clamp(wanted, double(lo), double(hi)));
        for (int frame = 0; frame < kGainFrames; ++frame) {
            int32_t arg[2] = {frame, int32_t(value)};
            const int r = QLET_Dispatch(guid, 10, arg);
            // The same value goes to each frame type. Only a failure on the first ends the call;
            // the result for the others does not change the outcome.
            if (r != 0 && frame == 0)
                return fromQlet(r);
        }
        std::lock_guard lock(Library::get().mutex);
        tvrErr err = 0;
        // The lock was not held during the commands, so the camera is looked up again and may have
        // been closed. What is kept is the clamped gain, not the requested one.
        if (Camera* c = Library::get().openCamera(guid, &err))
            c->gain = value / kGainUnit;
        return TVR_NOERR;
    });
}

TVR_EXPORT tvrErr tvrGetGain(uint64_t guid, double* gain) {
    return guarded([&]() -> tvrErr {
        if (!gain)
            return TVR_PARAMERR;
        if (const tvrErr err = Library::get().checkOpen(guid))
            return err;
        int32_t arg[2] = {0, 0};
        const int r = QLET_Dispatch(guid, 21, arg);
        // The value is read from the camera for frame type 0, not from the record. A register
        // value of 384 comes back as 1.5.
        if (r != 0)
            return fromQlet(r);
        *gain = arg[1] / kGainUnit;
        return TVR_NOERR;
    });
}

// Cooling through the model's cooler command: [1] 1 on, 0 off, 63 ask. Without one, off is accepted and
// everything else is not supported.
TVR_EXPORT tvrErr tvrActivatePeltier(uint64_t guid, int32_t value) {
    return guarded([&]() -> tvrErr {
        if (value != TVR_PELTIER_OFF && value != TVR_PELTIER_ON && value != TVR_PELTIER_QUERY)
            return TVR_PARAMERR;
        int command;
        {
            std::lock_guard lock(Library::get().mutex);
            tvrErr err = 0;
            Camera* c = Library::get().openCamera(guid, &err);
            if (!c)
                return err;
            command = c->type->coolingCommand;
        }
        // Command 0 marks a model without a cooler, so nothing is sent.
        if (command == 0)
            return value == TVR_PELTIER_OFF ? TVR_NOERR : TVR_NOTSUPPORTED;
        QLET_REQUEST req{};
        uint8_t answer[128] = {};
        req.Command[0] = uint8_t(command);
        req.Command[1] = uint8_t(value);
        req.pAnswer = answer;
        req.Timeout = 1000;
        const int r = QLET_OperateCommand(guid, &req);
        // A failed transfer or a nonzero status byte is answered just like a model without a
        // cooler.
        if (r != 0 || answer[1] != 0)
            return value == TVR_PELTIER_OFF ? TVR_NOERR : TVR_NOTSUPPORTED;
        return TVR_NOERR;
    });
}

TVR_EXPORT tvrErr tvrGetFirmwareVersionFromCamera(uint64_t guid, tvrVERSION* version) {
    return guarded([&]() -> tvrErr {
        if (!version)
            return TVR_PARAMERR;
        if (const tvrErr err = Library::get().checkOpen(guid))
            return err;
        QLET_VERSION v{};
        const int r = QLET_GetCameraVersion(guid, 0, &v);
        if (r != 0)
            return fromQlet(r);
        std::memcpy(version, &v, sizeof v);
        version->text[sizeof version->text - 1] = 0;
        return TVR_NOERR;
    });
}

TVR_EXPORT tvrErr tvrGetFirmwareVersionFromData(uint64_t guid, tvrVERSION* version) {
    return guarded([&]() -> tvrErr {
        if (!version)
            return TVR_PARAMERR;
        std::lock_guard lock(Library::get().mutex);
        tvrErr err = 0;
        // Needs only a known camera, not an open one, since the version comes from the resource
        // folder and describes the supplied firmware.
        Camera* c = Library::get().initialised ? Library::get().camera(guid, &err) : nullptr;
        if (!c)
            return Library::get().initialised ? err : TVR_INITERR;
        return readVersionResource(firmwareName(c->type, ".version"), version) ? TVR_NOERR : TVR_NOTSUPPORTED;
    });
}

TVR_EXPORT tvrErr tvrUpdateFirmware(uint64_t guid, tvrProgressProc progress, void* refcon) {
    return guarded([&]() -> tvrErr {
        Camera* c;
        std::string name;
        {
            std::lock_guard lock(Library::get().mutex);
            tvrErr err = 0;
            c = Library::get().openCamera(guid, &err);
            if (!c)
                return err;
            name = firmwareName(c->type, ".hex");
        }
        // The image is read before anything is stopped, so a missing file leaves the camera and
        // its acquisition as they were.
        std::vector<uint8_t> hex = readResource(name, kMaxHexBytes);
        if (hex.empty())
            return TVR_NOTSUPPORTED;
        stopRunning(*c);
        FirmwareProgress p{progress, refcon};
        const int r = QLET_Update_Firmware(guid, hex.data(), long(hex.size()), &onFirmwareProgress, &p);
        // The camera is closed whether or not the update succeeded, and the record follows, so the
        // caller has to open it again. The result returned is that of the update.
        QLET_CloseCamera(guid);
        std::lock_guard lock(Library::get().mutex);
        c->open = false;
        return r == 0 ? TVR_NOERR : fromQlet(r);
    });
}

} // extern "C"
