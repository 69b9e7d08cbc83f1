// The outside USB camera library's stand-in: the 50 Nubr_* exports over the simulated bus's USB cameras. GUIDs
// cross as two 32-bit halves, low half first. Built as Nubrask.so and Nubrask_WPD.so, and (NUBRASK_PARTIAL) as a
// library that exports only the calls a bare connection needs.

#define VEXIL_RECORDS_ONLY
#include "vexilink/vexilink.h"
#undef VEXIL_RECORDS_ONLY

#include "platform/simbus/CameraUsbFront.h"
#include "platform/simbus/SimBus.h"
#include "vexilink/VexilinkProtocol.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// C linkage keeps the names unmangled, so that a loader can find them by their plain text.
#define NUBR_EXPORT extern "C" __attribute__((visibility("default")))
#if defined(NUBRASK_PARTIAL)
// In the partial build these calls become file-local and so vanish from the exported symbols; the
// attribute quiets warnings about statics nobody calls.
#define NUBR_EXTRA [[maybe_unused]] static
#else
#define NUBR_EXTRA NUBR_EXPORT
#endif

typedef void (*NubrGenCallback)(uint32_t status, void* user, uint32_t a, uint32_t b, uint32_t guidLow,
                                uint32_t guidHigh);

namespace {

// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. Low
// 0x89ABCDEF and high 0x01234567 give 0x0123456789ABCDEF.
uint64_t join(uint32_t low, uint32_t high) {
    return (uint64_t(high) << 32) | low;
}

// One connected camera, shared between the library's map and the calls at work on it, so a
// disconnect on another thread cannot free it under them.
struct Connection {
    // Destroying a joinable std::thread terminates the process; disconnect() has normally emptied
    // the list before.
    ~Connection() {
        for (auto& t : batches)
            if (t.joinable())
                t.join();
    }
    simbus::CameraUsbFront* cam = nullptr;
    Vexil_DEV_CALLBACK callback = nullptr;
    void* user = nullptr;
    std::vector<std::thread> batches; // response callbacks (guarded by the library's lock), joined at disconnect
    // The running acquisition: the caller's buffers, filled in turn.
    std::mutex acqMutex;
    // Copies of the caller's records only: the memory they point to stays the caller's and must
    // live until the acquisition has stopped.
    std::vector<Vexil_BUFFER> buffers; // guarded by acqMutex
    Vexil_FRAME_CALLBACK frameCallback = nullptr;
    void* frameUser = nullptr;
    // Counts the frames delivered since the start; its remainder by the number of buffers picks
    // the buffer.
    size_t next = 0;
    bool open = false;
};

// Never destroyed: the bus's threads may call in while statics die.
struct Library {
    // Not recursive, so it is released before callbacks run or threads are joined: those may call
    // exports that take it again.
    std::mutex m;
    std::vector<std::pair<NubrGenCallback, void*>> general; // guarded by m
    std::shared_ptr<simbus::SimBus> bus;
    // -1 while no listener is registered with the bus.
    int listener = -1;
    std::map<uint64_t, std::shared_ptr<Connection>> connected; // guarded by m
};
Library& lib() {
    static Library* l = new Library;
    return *l;
}

// A camera that the bus lists but that is not present counts as not found.
simbus::CameraUsbFront* findCamera(uint64_t guid) {
    for (auto* c : simbus::SimBus::instance()->usbCameras())
        if (c->guid() == guid && c->present())
            return c;
    return nullptr;
}

// Null when the camera is not connected. The returned pointer keeps the connection alive for the
// whole of the caller's work, even if it leaves the map meanwhile.
std::shared_ptr<Connection> connection(uint32_t low, uint32_t high) {
    std::lock_guard lock(lib().m);
    auto it = lib().connected.find(join(low, high));
    return it == lib().connected.end() ? nullptr : it->second;
}

// Calls a copy of the list with the lock released, so a callback may itself call Nubr_Init or
// Nubr_Exit. Status 2 reports an arrival, 3 a removal.
void onUsb(uint64_t guid, bool arrived) {
    std::vector<std::pair<NubrGenCallback, void*>> calls;
    {
        std::lock_guard lock(lib().m);
        calls = lib().general;
    }
    for (auto& [cb, user] : calls)
        cb(arrived ? 2u : 3u, user, 0, 0, uint32_t(guid), uint32_t(guid >> 32));
}

// A frame request in record order; the answer's success byte, or -1 without an answer.
int frameRequest(Connection& c, std::vector<uint8_t> req, std::vector<uint8_t>* answer = nullptr) {
    // Requests have a fixed size on the wire, so short ones are filled up with zeros.
    req.resize(VLK_FRAME_REQUEST_SIZE, 0);
    auto a = c.cam->frameRequest(req.data(), req.size());
    // The success byte is the fourth, so anything shorter counts as no answer.
    if (a.size() < 4)
        return -1;
    if (answer)
        *answer = a;
    return a[3];
}

// Taking acqMutex waits for a frame callback in progress, and later frames find no callback. Once
// this returns, the caller's buffers are no longer written. It must not be called from the frame
// callback, which runs with that mutex held.
void stopAcquisition(Connection& c) {
    c.cam->abortAcquisition();
    std::lock_guard lock(c.acqMutex);
    c.frameCallback = nullptr;
    c.buffers.clear();
}

// The order matters: frames stop first, then the batch threads are joined, and the camera is
// released last because those threads still send commands to it. The joins happen outside the
// library's lock, as a response callback may need it.
void disconnect(const std::shared_ptr<Connection>& c) {
    stopAcquisition(*c);
    std::vector<std::thread> batches;
    {
        std::lock_guard lock(lib().m);
        batches.swap(c->batches);
    }
    for (auto& t : batches)
        t.join();
    c->cam->disconnect();
}

// Shared by the three configure calls, which differ only in mode. Returns 13 when not connected, 5
// for bad arguments, 6 without an answer, and 29 plus the camera's code when it refuses, so code 2
// becomes 31. A count of zero is allowed.
int features(uint32_t low, uint32_t high, Vexil_FRAME_FEATURES* f, int mode) {
    auto c = connection(low, high);
    if (!c)
        return 13;
    if (!f || f->count < 0 || f->count > Vexil_FEATURES_MAX)
        return 5;
    // The second byte is the payload length, four bytes per feature: three features give 12.
    std::vector<uint8_t> req{VLK_FRM_ACTION_SET, uint8_t(4 * f->count), uint8_t(f->frame), uint8_t(mode)};
    for (int i = 0; i < f->count; ++i) {
        const uint32_t v = f->entry[i].value;
        // The value takes three bytes, low first, and the id the fourth: value 0x012345 with id 7
        // goes out as 45 23 01 07. Bits of the value above the 24th are not sent.
        req.insert(req.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(f->entry[i].id)});
    }
    const int s = frameRequest(*c, req);
    return s < 0 ? 6 : s == 0 ? 0 : 29 + s;
}

} // namespace

// ---------------------------------------------------------------- what the bus library calls

NUBR_EXPORT int Nubr_Init(NubrGenCallback callback, void* user) {
    Library& l = lib();
    std::unique_lock lock(l.m);
    // The same callback with the same user pointer is kept once, so repeated calls do not double
    // its events.
    if (callback && std::find(l.general.begin(), l.general.end(), std::make_pair(callback, user)) == l.general.end())
        l.general.emplace_back(callback, user);
    if (!l.bus) {
        l.bus = simbus::SimBus::instance();
        auto bus = l.bus;
        // The bus pointer is already set, so a second Nubr_Init running now registers no other
        // listener. The lock is dropped because onUsb takes it too, and the bus could otherwise be
        // waiting on it.
        lock.unlock();
        const int id = bus->onUsbEvent(onUsb);
        lock.lock();
        l.listener = id;
    }
    return 0;
}

// Takes the state out under the lock and unregisters outside it, for the same reason as in
// Nubr_Init. Connections are left alone; the null bus lets a later Nubr_Init register anew.
NUBR_EXPORT int Nubr_Exit() {
    Library& l = lib();
    std::shared_ptr<simbus::SimBus> bus;
    int id;
    {
        std::lock_guard lock(l.m);
        l.general.clear();
        bus = std::move(l.bus);
        id = l.listener;
        l.listener = -1;
    }
    if (bus && id >= 0)
        bus->removeUsbListener(id);
    return 0;
}

// Both pointers work in two directions: count brings the capacity and returns the number found,
// while guids[0] brings the filter and is then overwritten by the first match.
NUBR_EXPORT int Nubr_FindCameras(uint32_t maskLow, uint32_t maskHigh, int* count, uint64_t* guids) {
    if (!count || *count <= 0 || !guids)
        return 5;
    const int capacity = *count;
    // The filter is saved before the loop overwrites it. Only bits set in the mask are compared:
    // mask 0xFF00 with filter 0x1200 accepts 0x1234, and mask 0 accepts every present camera.
    // Matches beyond the capacity are left out.
    const uint64_t mask = join(maskLow, maskHigh), filter = guids[0];
    int n = 0;
    for (auto* c : simbus::SimBus::instance()->usbCameras())
        if (c->present() && (c->guid() & mask) == (filter & mask) && n < capacity)
            guids[n++] = c->guid();
    *count = n;
    return 0;
}

// Returns 12 when already connected and 13 when the camera is absent or refuses. The map gets its
// entry only after the camera accepted, so a failed call leaves nothing to undo.
NUBR_EXPORT int Nubr_ConnectCamera(uint32_t low, uint32_t high, Vexil_DEV_CALLBACK callback, void* user) {
    if (connection(low, high))
        return 12;
    auto* cam = findCamera(join(low, high));
    if (!cam || !cam->connect())
        return 13;
    auto c = std::make_shared<Connection>();
    c->cam = cam;
    c->callback = callback;
    c->user = user;
    std::lock_guard lock(lib().m);
    lib().connected[join(low, high)] = c;
    return 0;
}

NUBR_EXPORT int Nubr_DisconnectCamera(uint32_t low, uint32_t high) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(lib().m);
        auto it = lib().connected.find(join(low, high));
        if (it == lib().connected.end())
            return 13;
        c = it->second;
        // Leaving the map first makes new calls answer 13 while the teardown runs; disconnect()
        // takes the lock itself, so it is called after this block.
        lib().connected.erase(it);
    }
    disconnect(c);
    return 0;
}

NUBR_EXPORT int Nubr_IsConnected(uint32_t low, uint32_t high) {
    return connection(low, high) ? 0 : 13;
}

NUBR_EXPORT int Nubr_OperateCommand(uint32_t low, uint32_t high, Vexil_REQUEST* request) {
    auto c = connection(low, high);
    if (!c)
        return 13;
    if (!request)
        return 5;
    auto answer = c->cam->command(request->command);
    if (!answer)
        return 6;
    // The answer is copied before it is judged, so the caller can read it even when an error is
    // returned. Its buffer must hold 128 bytes.
    if (request->answer)
        std::memcpy(request->answer, answer->data(), 128);
    // The first byte must echo the command, else 23. The second is the camera's status, added to
    // 23: status 2 returns 25.
    if ((*answer)[0] != request->command[0])
        return 23;
    return (*answer)[1] ? 23 + (*answer)[1] : 0;
}

// Counts open connections, not the cameras on the bus.
NUBR_EXTRA int Nubr_GetDeviceCount() {
    std::lock_guard lock(lib().m);
    return int(lib().connected.size());
}

NUBR_EXTRA void Nubr_FinalizeDevices() {
    std::map<uint64_t, std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(lib().m);
        // The swap empties the map in one step, so the slow disconnects run without the lock.
        all.swap(lib().connected);
    }
    for (auto& [g, c] : all)
        disconnect(c);
}

// Returns at once, with the answers following through the callback. The pointer array is copied
// and may go after the call, but each request and its answer buffer must live until its callback
// has come.
NUBR_EXTRA int Nubr_SendCommands(uint32_t low, uint32_t high, int count, Vexil_REQUEST** requests,
                                 Vexil_RESP_CALLBACK callback, void* user) {
    auto c = connection(low, high);
    if (!c)
        return 13;
    if (count <= 0 || !requests || !callback)
        return 5;
    std::vector<Vexil_REQUEST*> list(requests, requests + count);
    // One null entry refuses the whole batch before anything is sent.
    if (std::find(list.begin(), list.end(), nullptr) != list.end())
        return 5;
    // The answers come on the library's own thread, as the real one's do.
    std::lock_guard lock(lib().m);
    // The thread holds its own reference to the connection. The lock guards the list against
    // disconnect(), which swaps it out to join the threads.
    c->batches.emplace_back([c, list, callback, user] {
        for (Vexil_REQUEST* r : list) {
            auto answer = c->cam->command(r->command);
            if (answer && r->answer)
                std::memcpy(r->answer, answer->data(), 128);
            // 0 here means only that an answer came; the camera's own status is still in the
            // answer's second byte.
            callback(answer ? 0u : 1u, user, r);
        }
    });
    return 0;
}

NUBR_EXTRA int Nubr_WriteDataToCamera(uint32_t low, uint32_t high, uint32_t length, uint8_t* data, uint32_t dataId,
                                      uint32_t setNumber, uint8_t*, uint32_t) {
    auto c = connection(low, high);
    if (!c)
        return 13;
    // Null data is accepted only with a length of zero. The same holds for reading.
    if (!data && length)
        return 5;
    std::vector<uint8_t> bytes(data, data + length);
    const auto ready = c->cam->writeData(uint8_t(dataId), uint8_t(setNumber), bytes);
    return ready.code == VLK_DATA_SUCCESS ? 0 : 14;
}

NUBR_EXTRA int Nubr_ReadDataFromCamera(uint32_t low, uint32_t high, uint32_t length, uint8_t* data, uint32_t dataId,
                                       uint32_t setNumber, uint8_t*, uint32_t) {
    auto c = connection(low, high);
    if (!c)
        return 13;
    if (!data && length)
        return 5;
    uint16_t code = 0;
    const auto bytes = c->cam->readData(uint8_t(dataId), uint8_t(setNumber), length, &code);
    if (code != VLK_DATA_SUCCESS)
        return 14;
    // Copies no more than was asked for or received; the rest of the caller's buffer stays as it
    // was.
    std::memcpy(data, bytes.data(), std::min<size_t>(length, bytes.size()));
    return 0;
}

// Interim sends mode 1, the plain call mode 0, and the Ex call the low byte of the caller's mode.
NUBR_EXTRA int Nubr_ConfigureFrameInterim(uint32_t low, uint32_t high, Vexil_FRAME_FEATURES* f) {
    return features(low, high, f, 1);
}

NUBR_EXTRA int Nubr_ConfigureFrame(uint32_t low, uint32_t high, Vexil_FRAME_FEATURES* f) {
    return features(low, high, f, 0);
}

NUBR_EXTRA int Nubr_ConfigureFrameEx(uint32_t low, uint32_t high, Vexil_FRAME_FEATURES* f, int mode) {
    return features(low, high, f, mode);
}

NUBR_EXTRA int Nubr_QueryFrame(uint32_t low, uint32_t high, Vexil_FRAME_FEATURES* f) {
    auto c = connection(low, high);
    if (!c)
        return 13;
    // Unlike setting, asking for zero features is refused.
    if (!f || f->count <= 0 || f->count > Vexil_VALUE_INQUIRY_MAX)
        return 5;
    std::vector<uint8_t> req{VLK_FRM_ACTION_INQUIRY, uint8_t(f->count), uint8_t(f->frame), 0};
    for (int i = 0; i < f->count; ++i)
        req.push_back(uint8_t(f->entry[i].id));
    std::vector<uint8_t> a;
    const int s = frameRequest(*c, req, &a);
    if (s != 0)
        return s < 0 ? 6 : 29 + s;
    // Limited by the length the answer states and by what really came: a stated 12 in an answer of
    // 12 bytes leaves 8 after the head, so two values. The subtraction cannot wrap, as
    // frameRequest turns answers below four bytes into -1. Entries without a value keep their old
    // one.
    const size_t have = std::min<size_t>(a[1], a.size() - 4) / 4;
    for (size_t i = 0; i < have && i < size_t(f->count); ++i)
        f->entry[i].value = uint32_t(a[4 + 4 * i]) | (uint32_t(a[5 + 4 * i]) << 8);
    return 0;
}

NUBR_EXTRA int Nubr_OpenFrameTransfer(uint32_t low, uint32_t high, Vexil_FRAME_SEQUENCE* seq) {
    auto c = connection(low, high);
    if (!c)
        return 13;
    if (!seq || seq->count <= 0 || seq->count > Vexil_SEQUENCE_MAX)
        return 5;
    // Any earlier transfer is closed first; the result is ignored, as there may be none.
    frameRequest(*c, {VLK_FRM_ACTION_CLOSE, 0, 0, 0});
    std::vector<uint8_t> req{VLK_FRM_ACTION_OPEN, uint8_t(seq->count), 0, 0};
    for (int i = 0; i < seq->count; ++i)
        req.push_back(uint8_t(seq->entry[i].index));
    std::vector<uint8_t> a;
    const int s = frameRequest(*c, req, &a);
    if (s != 0)
        return s < 0 ? 6 : 29 + s;
    // The packet size sits in bytes 6 and 7, so eight bytes are needed before it can be read. An
    // answer cut short returns 38.
    if (a.size() < 8)
        return 38;
    const uint32_t packet = uint32_t(a[6]) | (uint32_t(a[7]) << 8);
    for (int i = 0; i < seq->count; ++i) {
        const size_t at = 8 + 4 * size_t(i);
        if (at + 4 > a.size())
            return 38;
        // The top byte is the repetitions, the low 24 bits a packet count. With 0x02000064 and
        // packets of 512 bytes this gives 2 repetitions and 100 * 512 = 51200 bytes. The product
        // is taken in 64 bits and capped, since it can exceed 32.
        const uint32_t q = uint32_t(a[at]) | (uint32_t(a[at + 1]) << 8) | (uint32_t(a[at + 2]) << 16) |
                           (uint32_t(a[at + 3]) << 24);
        seq->entry[i].repetitions = q >> 24;
        seq->entry[i].frameBytes = uint32_t(std::min<uint64_t>(uint64_t(q & 0xFFFFFF) * packet, 0xFFFFFFFFu));
    }
    // Set only once every entry has been read, so a failed open is not reported as open.
    c->open = true;
    return 0;
}

NUBR_EXTRA int Nubr_CloseFrameTransfer(uint32_t low, uint32_t high) {
    auto c = connection(low, high);
    if (!c)
        return 13;
    frameRequest(*c, {VLK_FRM_ACTION_CLOSE, 0, 0, 0});
    c->open = false;
    return 0;
}

// A camera that is not connected answers 0 as well, not an error code.
NUBR_EXTRA int Nubr_GetFrameTransferMode(uint32_t low, uint32_t high) {
    auto c = connection(low, high);
    return c && c->open ? 1 : 0;
}

NUBR_EXTRA int Nubr_StartAcquisition(uint32_t low, uint32_t high, Vexil_ACQPARA* p) {
    auto c = connection(low, high);
    if (!c)
        return 13;
    if (!p || p->bufferCount == 0 || !p->buffers || !p->callback || p->sequenceLength > Vexil_SEQUENCE_MAX)
        return 5;
    {
        std::lock_guard lock(c->acqMutex);
        c->buffers.clear();
        for (uint32_t i = 0; i < p->bufferCount; ++i) {
            if (!p->buffers[i] || !p->buffers[i]->address)
                return 5;
            // The record is copied, so the caller's array of pointers is not needed after the
            // call.
            c->buffers.push_back(*p->buffers[i]);
        }
        c->frameCallback = p->callback;
        c->frameUser = p->user;
        c->next = 0;
    }
    const bool endless = p->repeat == Vexil_REPEAT_ENDLESS;
    // Three repeats of a two-entry sequence send 2, 3 and the sequence flag, then the two indexes.
    // Endless sends a repeat of 0 and sets its own flag.
    std::vector<uint8_t> req{VLK_FRM_ACTION_START, uint8_t(p->sequenceLength), uint8_t(endless ? 0 : p->repeat),
                             uint8_t((endless ? VLK_FRM_START_FLAG_ENDLESS : 0) |
                                     (p->sequenceLength ? VLK_FRM_START_FLAG_SEQUENCE : 0))};
    for (uint32_t i = 0; i < p->sequenceLength; ++i)
        req.push_back(uint8_t(p->sequence[i]));
    if (frameRequest(*c, req) != 0) {
        // The buffers were stored before the camera was asked, so a refusal must let go of them
        // again.
        stopAcquisition(*c);
        return 48;
    }
    // The handler given to the camera holds no strong reference, so it cannot keep a dropped
    // connection alive; frames that come after its end are ignored.
    std::weak_ptr<Connection> weak = c;
    c->cam->startAcquisition([weak](const simbus::CameraCore::Frame& f, uint8_t status) {
        auto c = weak.lock();
        // Frames with status 255 are dropped without using up a buffer.
        if (!c || status == 255)
            return;
        // Held through the user's callback, which is what lets stopAcquisition() wait for it.
        std::lock_guard lock(c->acqMutex);
        if (!c->frameCallback || c->buffers.empty())
            return;
        // Buffers are used in turn: with three, the fourth frame goes to the first again. Working
        // on a copy keeps the stored length whole when this frame is shorter; the callback's
        // pointer is to that copy and ends with the call.
        Vexil_BUFFER b = c->buffers[c->next++ % c->buffers.size()];
        b.length = uint32_t(std::min<size_t>(b.length, f.frameBytes));
        // A frame may carry fewer bytes than its stated size, so the copy is bounded by both.
        std::memcpy(b.address, f.bytes.data(), std::min<size_t>(b.length, f.bytes.size()));
        c->frameCallback(status, c->frameUser, &b);
    });
    return 0;
}

// Delivery stops before the camera is told, and the result is 0 whatever it answers.
NUBR_EXTRA int Nubr_AbortAcquisition(uint32_t low, uint32_t high) {
    auto c = connection(low, high);
    if (!c)
        return 13;
    stopAcquisition(*c);
    frameRequest(*c, {VLK_FRM_ACTION_ABORT, 0, 0, 0});
    return 0;
}

NUBR_EXTRA int Nubr_InternConfig(uint32_t low, uint32_t high, int32_t* value, uint32_t id) {
    // The id is four characters packed with the first in the lowest byte, here SERH and HERR.
    if (id == ('S' | ('E' << 8) | ('R' << 16) | (uint32_t('H') << 24)) ||
        id == ('H' | ('E' << 8) | ('R' << 16) | (uint32_t('R') << 24))) {
        if (!connection(low, high))
            return 13;
        if (value)
            *value = 0; // no serial or hardware error to tell on the simulated camera
        return 0;
    }
    // A GUID of zero addresses the library as a whole, so no connection is needed.
    if (low == 0 && high == 0)
        return 0; // report bits (id 3) and the other library-wide settings are taken as they come
    return connection(low, high) ? 0 : 13;
}

NUBR_EXTRA int Nubr_GetCameraVersion(uint32_t low, uint32_t high, Vexil_CAMERA_VERSION* v) {
    auto c = connection(low, high);
    if (!c)
        return 13;
    if (!v)
        return 5;
    uint8_t cmd[32] = {VLK_CMD_VERSION};
    auto a = c->cam->command(cmd);
    if (!a)
        return 6;
    std::memset(v, 0, sizeof *v);
    v->major = (*a)[4];
    v->minor = (*a)[5];
    v->day = (*a)[8];
    v->month = (*a)[9];
    v->year = (*a)[10];
    // The text is the rest of the 128-byte answer from byte 16 on. It may fill all 112 bytes, so
    // the last is overwritten with the terminator.
    std::memcpy(v->text, a->data() + 16, 112);
    v->text[111] = 0;
    // The record is filled even when the camera reports an error status.
    return (*a)[1] ? 23 + (*a)[1] : 0;
}

NUBR_EXTRA int Nubr_Get1394DriverVersion(uint32_t low, uint32_t high, Vexil_VERSION*) {
    return connection(low, high) ? 1 : 13; // no 1394 driver below a USB camera
}

NUBR_EXTRA int Nubr_GetFPGAStatus(uint32_t low, uint32_t high, int* status) {
    if (!connection(low, high))
        return 13;
    if (!status)
        return 5;
    *status = 1;
    return 0;
}

NUBR_EXTRA int Nubr_GetFPGALoadCapabilities(uint32_t low, uint32_t high, int* capabilities) {
    if (!connection(low, high))
        return 13;
    if (!capabilities)
        return 5;
    *capabilities = 0;
    return 0;
}

// ---------------------------------------------------------------- resolved and counted, never called

#define NUBR_UNUSED(name, result, ...)                                                                               \
    NUBR_EXTRA int name(__VA_ARGS__) { return result; }

// Each entry ignores its arguments and returns the constant: 1 throughout, but 0 for the two
// last-error calls.
NUBR_UNUSED(Nubr_CanHandle, 1, uint32_t, uint32_t)
NUBR_UNUSED(Nubr_GetVersion, 1, intptr_t, intptr_t)
NUBR_UNUSED(Nubr_ConnectLoader, 1, uint32_t, uint32_t)
NUBR_UNUSED(Nubr_TerminateCapture, 1, uint32_t, uint32_t)
NUBR_UNUSED(Nubr_DeleteImagesInRAM, 1, uint32_t, uint32_t)
NUBR_UNUSED(Nubr_AbortManualWhiteBalance, 1, uint32_t, uint32_t)
NUBR_UNUSED(Nubr_GetCameraDescription, 1, uint32_t, uint32_t, intptr_t, intptr_t)
NUBR_UNUSED(Nubr_GetCameraSerialNumber, 1, uint32_t, uint32_t, intptr_t, intptr_t)
NUBR_UNUSED(Nubr_GetQuendoSet, 1, uint32_t, uint32_t, intptr_t, intptr_t)
NUBR_UNUSED(Nubr_SetPtpProperties, 1, uint32_t, uint32_t, intptr_t, intptr_t)
NUBR_UNUSED(Nubr_GetPtpProperties, 1, uint32_t, uint32_t, intptr_t, intptr_t)
NUBR_UNUSED(Nubr_GetActualImage, 1, uint32_t, uint32_t, intptr_t, intptr_t)
NUBR_UNUSED(Nubr_GetImageDimensions, 1, uint32_t, uint32_t, intptr_t, intptr_t)
NUBR_UNUSED(Nubr_GetQuendoDescriptionSet, 1, uint32_t, uint32_t, intptr_t)
NUBR_UNUSED(Nubr_StartCapture, 1, uint32_t, uint32_t, intptr_t, intptr_t, intptr_t, intptr_t)
NUBR_UNUSED(Nubr_PrepareCapture, 1, uint32_t, uint32_t, intptr_t, intptr_t, intptr_t)
NUBR_UNUSED(Nubr_GetActualThumbNail, 1, uint32_t, uint32_t, intptr_t, intptr_t, intptr_t)
NUBR_UNUSED(Nubr_DataExchange, 1, intptr_t)
NUBR_UNUSED(Nubr_GetLastHResult, 0, uint32_t, uint32_t)
NUBR_UNUSED(Nubr_GetLastHError, 0, uint32_t, uint32_t)

NUBR_EXTRA void* Nubr_Alloc_FRAME_FEATURES(uint32_t n) {
    // Eight bytes of head and eight per entry, zeroed: three entries take 32 bytes. Zero counts as
    // one entry, and size_t keeps the product from wrapping at 32 bits.
    return std::calloc(1, 8 + 8 * size_t(n ? n : 1));
}
NUBR_EXTRA void* Nubr_Alloc_FRAME_SEQUENCE(uint32_t n) {
    // Four bytes of head and twelve per entry, so two entries take 28.
    return std::calloc(1, 4 + 12 * size_t(n ? n : 1));
}
NUBR_EXTRA void* Nubr_Alloc_ACQPARA(uint32_t n) {
    // Adds four bytes per sequence index after the record.
    return std::calloc(1, sizeof(Vexil_ACQPARA) + 4 * size_t(n ? n : 1));
}
// Counterpart of the three allocators, which use calloc; null is accepted.
NUBR_EXTRA void Nubr_Free(void* p) {
    std::free(p);
}
