/*
 * Tests how the library keeps its list of connected cameras and how that list relates to threads,
 * callbacks and the bus library beneath. Tests add simulated cameras, call initAndFind, connect
 * and then look at the list, the thread count, the bus log or the recorded notices. Callbacks
 * arrive on other threads, so the tests wait with eventually and share data through locks or
 * atomics. Objects handed to a callback must outlive its last call, which is why several tests
 * close or exit before their locals go.
 */
#include "qlet_sim_fixture.h"
#include "quillet/api/CZuordnung.h"
#include "vexilink/vexilink.h"

#include <dirent.h>

#include <atomic>
#include <mutex>

using namespace qtest;

namespace {

// Counts the threads of this process by its entries in /proc/self/task, so it works on Linux only;
// -1 means the directory could not be opened.
int threadCount() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr)
        return -1;
    while (dirent* e = readdir(d)) {
        // Skips "." and ".."; the other entries are named by thread number.
        if (e->d_name[0] != '.')
            ++n;
    }
    closedir(d);
    return n;
}

class Registry : public SimBusTest {};

} // namespace

TEST_F(Registry, ConnectRegistersAndStartsTwoThreadsThatCloseJoins) {
    auto& cam = addCamera("Orvanta T106", 1);
    initAndFind();
    // Taken after init and search, so threads started by those are already included and the
    // difference is the camera's alone.
    const int before = threadCount();
    ASSERT_EQ(QLET_ConnectCamera(cam.guid(), nullptr, nullptr), 0);
    EXPECT_EQ(QLET_IsConnected(cam.guid()), 0);
    ASSERT_EQ(lib().cameraCount(), 1);
    EXPECT_EQ(lib().camera(0)->callbackThreadQueue().Status(), 2);
    EXPECT_EQ(lib().camera(0)->workerThreadQueue().Status(), 2);
    EXPECT_EQ(threadCount(), before + 2);
    EXPECT_EQ(QLET_CloseCamera(cam.guid()), 0);
    // Checked right after the close returns: the threads must have ended by then, not merely have
    // been told to stop.
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(QLET_IsConnected(cam.guid()), 9);
    EXPECT_EQ(QLET_CloseCamera(cam.guid()), 0); // not registered: nothing to do
}

TEST_F(Registry, ConnectingAConnectedGuidClosesItAndMakesANewLastEntry) {
    auto& a = addCamera("Orvanta T106", 1);
    auto& b = addCamera("Orvanta T106", 2);
    initAndFind();
    ASSERT_EQ(QLET_ConnectCamera(a.guid(), nullptr, nullptr), 0);
    ASSERT_EQ(QLET_ConnectCamera(b.guid(), nullptr, nullptr), 0);
    // Drops the writes of the first two connects, so that only those of the reconnect are counted.
    bus_->log().clear();
    const int before = threadCount();
    ASSERT_EQ(QLET_ConnectCamera(a.guid(), nullptr, nullptr), 0);
    // The reconnected camera loses its place and moves to the end, so an index kept from before
    // may now mean another camera.
    EXPECT_EQ(registered(), (std::vector<uint64_t>{b.guid(), a.guid()}));
    size_t validWrites = 0; // a release, then a claim
    for (const auto& e : bus_->log().entries()) {
        // The mask removes the top 16 bits, which hold the node number in a 1394 address, and
        // leaves the 48-bit offset within the camera.
        if (e.kind == "host_write" && (e.address & 0xFFFFFFFFFFFFull) == 0xA00000000008ull)
            ++validWrites;
    }
    EXPECT_GE(validWrites, 2u);
    EXPECT_EQ(threadCount(), before); // two threads joined, two new ones
    EXPECT_EQ(lib().camera(1)->callbackThreadQueue().Status(), 2);
}

TEST_F(Registry, AnEleventhCameraGetsNineAndTheTenStayAsTheyWere) {
    std::vector<simbus::Camera1394Front*> cams;
    for (uint16_t s = 1; s <= 11; ++s)
        cams.push_back(&addCamera("Orvanta T115", s));
    initAndFind();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(QLET_ConnectCamera(cams[size_t(i)]->guid(), nullptr, nullptr), 0) << i;
    const auto ten = registered();
    // The object addresses are kept as well, to show that a refused camera neither replaces nor
    // recreates an existing entry.
    std::vector<CKamera*> objects;
    for (int i = 0; i < 10; ++i)
        objects.push_back(lib().camera(i));
    // Both ways of connecting run into the same limit of ten and give 9.
    EXPECT_EQ(QLET_ConnectCamera(cams[10]->guid(), nullptr, nullptr), 9);
    EXPECT_EQ(QLET_ConnectLoader(cams[10]->guid()), 9);
    EXPECT_EQ(registered(), ten);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(lib().camera(i), objects[size_t(i)]);
        EXPECT_EQ(lib().camera(i)->cameraType, 2);
        EXPECT_EQ(lib().camera(i)->formatCode, 4);
    }
    EXPECT_EQ(QLET_IsConnected(cams[10]->guid()), 9);
}

TEST_F(Registry, AFirstConnectFailureIsTriedAgain) {
    auto& cam = addCamera("Orvanta T106", 1);
    initAndFind();
    // One read times out, and it is armed after the search so that the connect meets it and the
    // search does not use it up.
    simbus::AsyncFault f;
    f.direction = simbus::AsyncFault::Read;
    f.outcome = simbus::Outcome::Timeout;
    f.count = 1;
    bus_->addAsyncFault(f);
    std::atomic<int> connects{0};
    // Without captures the lambda converts to a plain function pointer, so the counter has to
    // travel through the user argument.
    auto trace = [](uint32_t, uint32_t, const char* text, void* user) {
        if (std::string(text) == "Vexil_ConnectCamera()")
            ++*static_cast<std::atomic<int>*>(user);
    };
    ASSERT_EQ(Vexil_SetErrorCallback(trace, Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_EXPORTED, &connects), 0);
    ASSERT_EQ(QLET_ConnectCamera(cam.guid(), nullptr, nullptr), 0);
    Vexil_SetErrorCallback(nullptr, 0, 0, nullptr);
    EXPECT_EQ(connects.load(), 2); // the first try failed
    EXPECT_EQ(QLET_IsConnected(cam.guid()), 0);
    uint8_t answer[128] = {};
    QLET_REQUEST request{};
    request.Command[0] = 1;
    request.pAnswer = answer;
    request.Timeout = 1000;
    // A command that is answered shows that the second try left a usable connection, not just an
    // entry in the list.
    EXPECT_EQ(QLET_OperateCommand(cam.guid(), &request), 0);
    EXPECT_EQ(answer[0], 1);
}

TEST_F(Registry, ClosingEntryZeroOfThreeKeepsTheOthersFindable) {
    auto& a = addCamera("Orvanta T106", 1);
    auto& b = addCamera("Orvanta T115", 2);
    auto& c = addCamera("OrvantaT121", 3);
    initAndFind();
    for (auto* cam : {&a, &b, &c})
        ASSERT_EQ(QLET_ConnectCamera(cam->guid(), nullptr, nullptr), 0);
    EXPECT_EQ(QLET_CloseCamera(a.guid()), 0);
    EXPECT_EQ(registered(), (std::vector<uint64_t>{b.guid(), c.guid()}));
    EXPECT_EQ(QLET_IsConnected(b.guid()), 0);
    EXPECT_EQ(QLET_IsConnected(c.guid()), 0);
    // The three models differ, so type 10 shows that the search by GUID finds the third camera's
    // own object after the entries moved up.
    EXPECT_EQ(lib().find(c.guid())->cameraType, 10);
}

TEST_F(Registry, ExitClosesLastToFirstThenEndsTheBusLibraryAndInitWorksAgain) {
    auto& a = addCamera("Orvanta T106", 1);
    auto& b = addCamera("Orvanta T115", 2);
    auto& c = addCamera("OrvantaT122", 3);
    initAndFind();
    for (auto* cam : {&a, &b, &c})
        ASSERT_EQ(QLET_ConnectCamera(cam->guid(), nullptr, nullptr), 0);
    // At each bus library call of the shutdown, which cameras have been let go so far.
    struct Watch {
        std::vector<simbus::Camera1394Front*> cams;
        std::vector<std::string> events;
    } watch{{&a, &b, &c}, {}};
    // Runs at each exported bus library call and, for a disconnect or the exit, notes which
    // cameras have already released their flag.
    auto trace = [](uint32_t, uint32_t, const char* text, void* user) {
        auto* w = static_cast<Watch*>(user);
        const std::string name = text;
        if (name != "Vexil_DisconnectCamera()" && name != "Vexil_Exit()")
            return;
        std::string released = name == "Vexil_Exit()" ? "exit:" : "disconnect:";
        // The letters are always added in the order a, b, c, whatever the order of release, so
        // "bc" means that both are released by then.
        for (size_t k = 0; k < w->cams.size(); ++k) {
            if (w->cams[k]->validFlag() == 0x44444444u)
                released += char('a' + k);
        }
        w->events.push_back(released);
    };
    ASSERT_EQ(Vexil_SetErrorCallback(trace, Vexil_LOG_CONNECTION | Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, &watch),
              0);
    EXPECT_EQ(QLET_Exit(), 0);
    EXPECT_EQ(lib().cameraCount(), 0);
    // Must be an ASSERT, because the next line takes four elements from the start.
    ASSERT_GE(watch.events.size(), 4u);
    const std::vector<std::string> first(watch.events.begin(), watch.events.begin() + 4);
    // Each entry is noted before its own call takes effect: nothing is released at the first
    // disconnect, c at the second, b and c at the third, and all three when the bus library ends.
    EXPECT_EQ(first, (std::vector<std::string>{"disconnect:", "disconnect:c", "disconnect:bc", "exit:abc"}));
    uint32_t count = 4;
    uint64_t guids[4] = {};
    EXPECT_EQ(QLET_FindCameras(0, &count, guids), 19); // the bus library has ended
    initAndFind();
    EXPECT_EQ(QLET_ConnectCamera(a.guid(), nullptr, nullptr), 0);
}

TEST_F(Registry, AnUnknownModelGivesEightAndStaysRegistered) {
    auto& cam = addCamera("Orvanta T153", 1);
    initAndFind();
    // The connection itself is kept although the model is not known, so the camera still counts as
    // connected, and asking for its information repeats the 8.
    EXPECT_EQ(QLET_ConnectCamera(cam.guid(), nullptr, nullptr), 8);
    EXPECT_EQ(QLET_IsConnected(cam.guid()), 0);
    QLET_CAMERA_INFO info{};
    EXPECT_EQ(QLET_GetCameraInfo(cam.guid(), &info), 8);
}

TEST_F(Registry, LoaderConnectGetsThePropertiesAndAFailureUnregisters) {
    auto& cam = addCamera("Orvanta T115", 1);
    initAndFind();
    EXPECT_EQ(QLET_ConnectLoader(cam.guid()), 0);
    ASSERT_NE(lib().find(cam.guid()), nullptr);
    EXPECT_EQ(lib().find(cam.guid())->cameraType, 2);
    EXPECT_EQ(QLET_CloseCamera(cam.guid()), 0);
    // Unlike the unknown model above, a failed loader connect takes its entry out again, so the
    // count is back at 0.
    EXPECT_NE(QLET_ConnectLoader(0x0E4B5600ABCD0001ull), 0); // no such camera on the bus
    EXPECT_EQ(lib().cameraCount(), 0);
}

namespace {

// Written on the camera's callback thread and read by the test, hence atomic. -1 means that the
// call has not returned yet.
struct OwnThreadCall {
    uint64_t guid = 0;
    std::atomic<int> closeResult{-1};
    std::atomic<int> exitResult{-1};
};

void closeFromCallback(int, QLET_IMAGE*, void* user) {
    auto* call = static_cast<OwnThreadCall*>(user);
    call->closeResult = QLET_CloseCamera(call->guid);
    // Stored last, so once the test sees exitResult set, closeResult is set too.
    call->exitResult = QLET_Exit();
}

} // namespace

TEST_F(Registry, CloseAndExitOnTheCamerasOwnThreadChangeNothing) {
    auto& cam = addCamera("Orvanta T106", 1);
    initAndFind();
    ASSERT_EQ(QLET_ConnectCamera(cam.guid(), nullptr, nullptr), 0);
    OwnThreadCall call;
    call.guid = cam.guid();
    CKamera* k = lib().find(cam.guid());
    k->setImageCallback(&closeFromCallback, &call);
    // Queues a frame status and posts it, which makes the camera's own thread run the callback
    // without any image being taken.
    k->addFrameStatus(13, nullptr);
    k->postCallback(kCbFrameStatus);
    ASSERT_TRUE(eventually([&] { return call.exitResult.load() != -1; }));
    // A thread cannot join itself, so closing from here is refused with 2. The exit reports 0 yet
    // leaves the camera alone, as the unchanged object shows.
    EXPECT_EQ(call.closeResult.load(), 2);
    EXPECT_EQ(call.exitResult.load(), 0);
    EXPECT_EQ(lib().find(cam.guid()), k);
    EXPECT_EQ(QLET_IsConnected(cam.guid()), 0);
    EXPECT_EQ(QLET_CloseCamera(cam.guid()), 0);
}

namespace {

struct Notices {
    std::mutex lock;
    std::vector<int> statuses; // guarded by lock
    std::vector<void*> users;  // guarded by lock
};

void recordStatus(int status, void* user, uint32_t, uint32_t, uint64_t) {
    auto* n = static_cast<Notices*>(user);
    std::lock_guard<std::mutex> guard(n->lock);
    n->statuses.push_back(status);
}

void recordDevice(int status, void* user, uint8_t (*)[128]) {
    auto* n = static_cast<Notices*>(user);
    std::lock_guard<std::mutex> guard(n->lock);
    n->statuses.push_back(status);
}

// Stores the request pointer in users, so that a test can tell which request was answered.
void recordResponse(int status, void* user, QLET_REQUEST* request) {
    auto* n = static_cast<Notices*>(user);
    std::lock_guard<std::mutex> guard(n->lock);
    n->statuses.push_back(status);
    n->users.push_back(request);
}

} // namespace

TEST_F(Registry, StatusNoticesOneToNinePassOthersBecomeZero) {
    Notices n;
    initAndFind(&recordStatus, &n);
    // Calls the adapter directly, to feed it values on both sides of the range 1 to 9 without
    // needing the bus to produce them.
    for (uint32_t s : {0u, 1u, 5u, 9u, 10u, 254u, 0xFFFFFFFFu})
        CQuillet::vexil_init_gen_cb(s, &lib(), 3, 4, 77);
    {
        std::lock_guard<std::mutex> guard(n.lock);
        const std::vector<int> want{0, 1, 5, 9, 0, 0, 0};
        ASSERT_GE(n.statuses.size(), want.size());
        // Compares only the tail, because notices from the initialisation may stand in front of
        // the seven sent here.
        EXPECT_EQ(std::vector<int>(n.statuses.end() - long(want.size()), n.statuses.end()), want);
    }
    // The bus library's notices reach `n` until it has ended.
    QLET_Exit();
}

TEST_F(Registry, DeviceNoticesAreMappedAndResponsesReported) {
    auto& cam = addCamera("Orvanta T106", 1);
    initAndFind();
    Notices n;
    ASSERT_EQ(QLET_ConnectCamera(cam.guid(), &recordDevice, &n), 0);
    std::array<uint8_t, 128> message{};
    message[0] = 0x42;
    cam.sendMessage(message);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(n.lock);
        return !n.statuses.empty();
    }));
    {
        std::lock_guard<std::mutex> guard(n.lock);
        EXPECT_EQ(n.statuses[0], 0);
        // Cleared so that the next check sees a single notice. The block ends before the direct
        // call below, because the recorder takes the same lock and would otherwise wait for
        // itself.
        n.statuses.clear();
    }
    CQuillet::vexil_cam_cb(7, lib().find(cam.guid()), nullptr); // no device status of its own: 256
    {
        std::lock_guard<std::mutex> guard(n.lock);
        EXPECT_EQ(n.statuses, std::vector<int>{256});
        n.statuses.clear();
    }
    uint8_t answer[128] = {};
    QLET_REQUEST request{};
    request.Command[0] = 1;
    request.pAnswer = answer;
    request.Timeout = 1000;
    QLET_REQUEST* list[1] = {&request};
    Notices r;
    // request and answer must stay alive until the response has come, since the call returns
    // before that.
    ASSERT_EQ(QLET_SendCommands(cam.guid(), 1, list, &recordResponse, &r), 0);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(r.lock);
        return !r.statuses.empty();
    }));
    {
        std::lock_guard<std::mutex> guard(r.lock);
        EXPECT_EQ(r.statuses[0], 0);
        EXPECT_EQ(r.users[0], &request);
    }
    EXPECT_EQ(QLET_SendCommands(0x1234, 1, list, &recordResponse, &r), 9);
    QLET_Exit(); // before `n` and `r` go
}

TEST_F(Registry, ACallbackOfAClosedCameraIsNotDelivered) {
    auto& cam = addCamera("Orvanta T106", 1);
    initAndFind();
    Notices n;
    ASSERT_EQ(QLET_ConnectCamera(cam.guid(), &recordDevice, &n), 0);
    // Kept across the close, after which it no longer belongs to a registered camera; the adapter
    // has to notice that from the list before it uses the pointer.
    CKamera* stale = lib().find(cam.guid());
    ASSERT_EQ(QLET_CloseCamera(cam.guid()), 0);
    CQuillet::vexil_cam_cb(0, stale, nullptr); // a late bus call with the old user data
    std::lock_guard<std::mutex> guard(n.lock);
    EXPECT_TRUE(n.statuses.empty());
}

TEST_F(Registry, TheGeneralAdapterDoesNothingForALibraryObjectThatIsGone) {
    Notices n;
    initAndFind();
    auto* other = new CQuillet;
    ASSERT_EQ(other->Init(&recordStatus, &n), 0); // the bus library keeps its first registration
    // Sent through the adapter by hand, which shows that the second object does deliver notices
    // while it exists.
    CQuillet::vexil_init_gen_cb(3, other, 0, 0, 0);
    // Keeps the old address for the late call; volatile stops the compiler from drawing
    // conclusions from the delete.
    void* volatile address = other;
    delete other;
    // A notice that comes after the destruction, with the old user data.
    CQuillet::vexil_init_gen_cb(4, address, 0, 0, 0);
    std::lock_guard<std::mutex> guard(n.lock);
    // Status 3 came before the destruction and was recorded; the 4 sent afterwards must be
    // missing.
    EXPECT_EQ(n.statuses, std::vector<int>{3});
}

namespace {

// A handshake between the test and the callback thread: entered says the callback is running,
// release lets it go on, left is set just before it returns.
struct Blocking {
    std::atomic<int> entered{0};
    std::atomic<int> release{0};
    std::atomic<int> left{0};
};

void blockingDevice(int, void* user, uint8_t (*)[128]) {
    auto* b = static_cast<Blocking*>(user);
    b->entered = 1;
    while (b->release.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    b->left = 1;
}

}  // namespace

TEST_F(Registry, CloseWaitsUntilTheBusLibraryHasLeftTheCamerasCallback) {
    auto& cam = addCamera("Orvanta T106", 1);
    initAndFind();
    Blocking b;
    ASSERT_EQ(QLET_ConnectCamera(cam.guid(), &blockingDevice, &b), 0);
    cam.sendMessage(std::array<uint8_t, 128>{});
    ASSERT_TRUE(eventually([&] { return b.entered.load() == 1; }));
    std::atomic<int> leftWhenClosed{-1};
    // Closing needs its own thread, because it blocks until the callback returns and the test must
    // still be able to release it.
    std::thread closer([&] {
        EXPECT_EQ(QLET_CloseCamera(cam.guid()), 0);
        // Read directly after the close returns: 1 means that the callback had finished first, 0
        // that the close did not wait.
        leftWhenClosed = b.left.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(leftWhenClosed.load(), -1);  // still waiting for the callback
    b.release = 1;
    closer.join();
    EXPECT_EQ(leftWhenClosed.load(), 1);
    EXPECT_EQ(QLET_IsConnected(cam.guid()), 9);
}

TEST_F(Registry, OperateCommandDoesNotAskTheRegistry) {
    auto& cam = addCamera("Orvanta T106", 1);
    initAndFind();
    uint8_t answer[128] = {};
    QLET_REQUEST request{};
    request.Command[0] = 1;
    request.pAnswer = answer;
    request.Timeout = 1000;
    EXPECT_EQ(QLET_OperateCommand(cam.guid(), &request), 9);  // the bus library's 13: not connected
    // Connects in the bus library directly and bypasses the list, so the command below works for a
    // camera that the library itself calls not connected.
    ASSERT_EQ(Vexil_ConnectCamera(cam.guid(), nullptr, nullptr), 0);
    EXPECT_EQ(QLET_IsConnected(cam.guid()), 9);
    EXPECT_EQ(QLET_OperateCommand(cam.guid(), &request), 0);
    EXPECT_EQ(answer[0], 1);
    EXPECT_EQ(QLET_OperateCommand(cam.guid(), nullptr), 2);
    // Has to be undone by hand, because QLET_CloseCamera does nothing for a camera that is not in
    // the list.
    Vexil_DisconnectCamera(cam.guid());
}
