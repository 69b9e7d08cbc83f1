// The macOS backend over the IOKit and CoreFoundation stand-ins: the event thread and its hand-over, node
// records and register access, the host address ranges and their handlers.
#include "core_fixture.h"
#include "platform/simbus/CameraCore.h"
#include "vexilink/vexilinkprivate_mac.h"

#include <sys/ioctl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlktest {
namespace {

// Every test of the program ends with as many CoreFoundation objects alive as it began with.
class LiveObjectWatch : public ::testing::EmptyTestEventListener {
public:
    // Takes the count afresh for each test, so one leaking test does not make the following ones
    // look guilty.
    void OnTestStart(const ::testing::TestInfo&) override { cf_ = CFStandInLiveObjectCount(); }
    // googletest calls this after the fixture's TearDown, so objects released there are not
    // counted as left over. The name is only recorded here; LiveObjectCheck turns it into a
    // failure at the end of the run.
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (CFStandInLiveObjectCount() != cf_)
            leaked().push_back(std::string(info.test_suite_name()) + "." + info.name());
    }
    // A static list lets LiveObjectCheck read the names without keeping a pointer to the listener.
    static std::vector<std::string>& leaked() {
        static std::vector<std::string> v;
        return v;
    }

private:
    long cf_ = 0;
};

class LiveObjectCheck : public ::testing::Environment {
public:
    // Runs before the first test, so every test is watched. Append passes ownership of the
    // listener to googletest, so nothing here deletes it.
    void SetUp() override { ::testing::UnitTest::GetInstance()->listeners().Append(new LiveObjectWatch); }
    void TearDown() override {
        // The streamed message is evaluated only when the expectation fails, so element 0 is not
        // touched while the list is empty.
        EXPECT_TRUE(LiveObjectWatch::leaked().empty())
            << "first test leaving objects: " << LiveObjectWatch::leaked()[0];
    }
};
// The variable exists only so that its initialiser registers the environment during static
// initialisation, before the tests run. googletest owns the environment from then on.
[[maybe_unused]] ::testing::Environment* const kLiveObjectCheck =
    ::testing::AddGlobalTestEnvironment(new LiveObjectCheck);

// A run-loop source on the event thread whose callback takes a while.
struct SlowCallback {
    // Both flags are set on the event thread and read on other threads, hence atomic.
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    CFRunLoopSourceRef source = nullptr;
    CFRunLoopRef loop = nullptr;

    // Occupies the event thread for 30 ms between the two flags. While started is true and
    // finished is false, that thread can serve nothing else.
    static void perform(void* info) {
        auto* self = static_cast<SlowCallback*>(info);
        self->started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        self->finished = true;
    }
    // Returns once the callback has begun, so the caller can then compete with a busy event
    // thread. The object must outlive the source, because the context holds a bare pointer to it.
    void fire() {
        loop = vlk_event_run_loop();
        ASSERT_NE(loop, nullptr);
        CFRunLoopSourceContext ctx{};
        ctx.info = this;
        ctx.perform = perform;
        source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &ctx);
        CFRunLoopAddSource(loop, source, kCFRunLoopDefaultMode);
        // Signalling only marks the source as ready; a sleeping run loop has to be woken as well
        // before it looks at it.
        CFRunLoopSourceSignal(source);
        CFRunLoopWakeUp(loop);
        ASSERT_TRUE(eventually([this] { return started.load(); }));
    }
    ~SlowCallback() {
        // The source is still null if fire was never called or stopped at its first assertion.
        if (!source)
            return;
        // The source is detached and invalidated before the last reference held here is dropped,
        // so the loop does not start perform again with a pointer to a destroyed object.
        CFRunLoopRemoveSource(loop, source, kCFRunLoopDefaultMode);
        CFRunLoopSourceInvalidate(source);
        CFRelease(source);
    }
};

int bytesInPipe(vexilink_data_t* d) {
    // Starts at -1 so that a failed ioctl is not mistaken for an empty pipe.
    int n = -1;
    ioctl(d->pipeRead, FIONREAD, &n);
    return n;
}

// ---- Event thread ----

TEST_F(CoreTest, TheTickRepeatsEveryTenMillisecondsAndCounts) {
    vlk_os_data_t* os = vlk_os();
    int first = 0;
    {
        // The hand-over parks the event thread, so the timer and counter can be read without
        // racing a tick. The block ends it again, since no tick could follow otherwise.
        vlk_main_loop_guard handOver(vlk_data());
        ASSERT_NE(os->runLoopTimer, nullptr);
        EXPECT_TRUE(CFRunLoopTimerDoesRepeat(os->runLoopTimer));
        EXPECT_DOUBLE_EQ(CFRunLoopTimerGetInterval(os->runLoopTimer), 0.01);
        first = os->tickCounter;
    }
    // Each poll takes and gives back the hand-over, which lets the event thread tick in between.
    // The test is for a different value, not a larger one, because the counter wraps at 100.
    EXPECT_TRUE(eventually([&] {
        vlk_main_loop_guard handOver(vlk_data());
        return os->tickCounter != first;
    }));
}

TEST_F(CoreTest, HandOverWaitsForALongCallbackAndOneByteAtATime) {
    vexilink_data_t* d = vlk_data();
    SlowCallback slow;
    slow.fire();
    // Two API threads ask while the event thread is busy: one byte is written, the other waits its turn.
    std::atomic<int> holding{0};
    std::atomic<int> maxHolding{0};
    // Set if a caller gets the hand-over while the slow callback is still sleeping, which would
    // mean it did not wait for the event thread.
    std::atomic<bool> sawUnfinished{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i) {
        callers.emplace_back([&] {
            LOCK_MAIN_LOOP_MUTEX(d);
            if (!slow.finished)
                sawUnfinished = true;
            // The increment returns the number of holders including this thread, so with working
            // exclusion it is always 1.
            const int now = ++holding;
            if (now > maxHolding)
                maxHolding = now;
            --holding;
            UNLOCK_MAIN_LOOP_MUTEX(d);
        });
    }
    // The busy event thread cannot take a byte out of the pipe during this loop, so two callers
    // writing at once would show up as 2.
    while (!slow.finished)
        EXPECT_LE(bytesInPipe(d), 1);
    for (auto& t : callers)
        t.join();
    EXPECT_FALSE(sawUnfinished.load());
    EXPECT_EQ(maxHolding.load(), 1);
    // With both callers done, each byte written must have been consumed; a leftover would count as
    // a request nobody is waiting for.
    EXPECT_EQ(bytesInPipe(d), 0);
}

TEST_F(CoreTest, QuitEndsTheEventThreadAtTheNextTick) {
    vexilink_data_t* d = vlk_data();
    vlk_os_data_t* os = vlk_os();
    int before = 0;
    {
        vlk_main_loop_guard handOver(d);
        // Counter and quit flag are handled under one hand-over, so no tick can fall between
        // reading the one and setting the other.
        before = os->tickCounter;
        d->quit.store(1);
    }
    ASSERT_TRUE(eventually([] { return vlk_event_run_loop() == nullptr; }));
    // Exactly one more tick is counted before the thread ends; a value of 99 before gives 0 after.
    // No hand-over is needed for these reads, as the event thread is gone.
    EXPECT_EQ(os->tickCounter, (before + 1) % 100);
    EXPECT_EQ(os->runLoopTimer, nullptr);
    EXPECT_EQ(os->pipeSource, nullptr);
    // The pipe stays open for Vexil_Exit to close.
    EXPECT_EQ(bytesInPipe(d), 0);
}

// Atomic and polled by the test, which does not assume that the callback has run by the time the
// tick returns.
std::atomic<int> gTimedOutFrames{0};
void countTimedOut(uint32_t status, void*, Vexil_BUFFER*) {
    if (status == FRM_STATUS_TRANSFER_ERROR)
        ++gTimedOutFrames;
}

// The tick runs here on the test thread, with the event thread parked by the hand-over.
TEST_F(CoreTest, AFrameTimesOutOnceAtTheTickAfterItsTicks) {
    connect(guid_);
    // With ticks of 10 ms, the timeout is rounded up to whole ticks and the frame is reported one
    // tick later. So 11 ms makes 2 ticks and a report at tick 3, 10 ms a report at tick 2, and 0
    // ms one at the very first tick.
    const struct {
        uint32_t timeoutMs;
        int tick; // the tick after the last packet that reports the frame
    } cases[] = {{2000, 201}, {11, 3}, {10, 2}, {1, 2}, {0, 1}};
    vlk_main_loop_guard handOver(vlk_data());
    _VLKNode* camera = vlk_get_connected_camera(guid_, true);
    ASSERT_NE(camera, nullptr);
    camera->frameBuffers = new vlk_buffer_entry_t[1];
    camera->bufferCount = 1;
    camera->frameCallback = countTimedOut;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        gTimedOutFrames = 0;
        // Buffer and tick count are reset for each case; otherwise the delivered mark and the
        // ticks of the previous case would carry over.
        camera->frameBuffers[0] = vlk_buffer_entry_t{};
        camera->currentBuffer = 0;
        camera->frameTimeoutMs = c.timeoutMs;
        camera->ticksWithoutPackets = 0;
        camera->packetsPending = 1;
        // Runs one tick fewer than the case needs, which is none at all for a timeout of 0, and
        // the frame must still be undelivered.
        for (int tick = 1; tick < c.tick; ++tick)
            vlk_run_loop_timer_callback(nullptr, nullptr);
        EXPECT_EQ(camera->frameBuffers[0].delivered, 0);
        vlk_run_loop_timer_callback(nullptr, nullptr);
        EXPECT_EQ(camera->frameBuffers[0].delivered, 1);
        EXPECT_EQ(camera->frameBuffers[0].frameStatus, FRM_STATUS_TRANSFER_ERROR);
        // Further ticks must not report the same frame again.
        for (int tick = 0; tick < 5; ++tick)
            vlk_run_loop_timer_callback(nullptr, nullptr);
        EXPECT_TRUE(eventually([] { return gTimedOutFrames.load() == 1; }));
    }
    camera->packetsPending = 0;
    camera->frameCallback = nullptr;
    // Leaves time for a surplus callback to arrive, so that the final count would expose it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gTimedOutFrames.load(), 1);
}

TEST_F(CoreTest, DeferredCleanUpWaitsForNoActiveCall) {
    vexilink_data_t* d = vlk_data();
    vlk_main_loop_guard handOver(d);
    _VLKNode* gone = vlk_get_node(guid2_);
    ASSERT_NE(gone, nullptr);
    // A node marked invalid goes away only when nodeDeletion is also set, which makes the next
    // tick look for such nodes.
    gone->valid = 0;
    d->nodeDeletion = 1;
    // While a call is counted as active, the tick leaves both the node and the request alone. Once
    // the count is back down, the next tick removes the node and clears the request, after which
    // gone must not be dereferenced.
    vlk_increase_activations();
    vlk_run_loop_timer_callback(nullptr, nullptr);
    EXPECT_EQ(d->nodeDeletion.load(), 1); // put off, still due
    EXPECT_EQ(vlk_get_node(guid2_), gone);
    vlk_decrease_activations();
    vlk_run_loop_timer_callback(nullptr, nullptr);
    EXPECT_EQ(vlk_get_node(guid2_), nullptr);
    EXPECT_EQ(d->nodeDeletion.load(), 0);
}

TEST_F(CoreTest, BusResetGoesThroughTheFirstLocalNode) {
    const uint32_t generation = bus_->generation(card_);
    // Cleared so that the count below covers just the reset made here.
    bus_->log().clear();
    EXPECT_EQ(vlk_bus_reset(), kIOReturnSuccess);
    EXPECT_EQ(bus_->generation(card_), generation + 1);
    EXPECT_EQ(bus_->log().count("bus_reset"), 1u);
}

TEST(MacBackend, BusResetWithoutLocalNodeFails) {
    // This bus gets no local node, so there is nothing through which a reset could be issued.
    auto bus = std::make_shared<simbus::SimBus>();
    simbus::SimBus::install(bus);
    EXPECT_NE(vlk_bus_reset(), kIOReturnSuccess);
    simbus::SimBus::uninstall();
}

// ---- Node records and register access ----

TEST_F(CoreTest, UnopenedNodesAreReadAroundAnOpenAndRefuseWrites) {
    vexilink_data_t* d = vlk_data();
    vlk_main_loop_guard handOver(d);
    _VLKNode* node = vlk_get_node(guid_);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->opened, 0);
    IOFireWireLibDeviceRef device = vlk_device_of(node);
    ASSERT_NE(device, nullptr);
    uint8_t wire[8] = {};
    // The read succeeds although the node is not opened, and the device is found closed
    // afterwards: the read leaves no open state behind.
    EXPECT_EQ(vlk_read_node(node, C1394_ADDR_START_HOSTGUID, sizeof wire, wire), 0);
    EXPECT_FALSE((*device)->IsOpen(device));
    EXPECT_EQ(vlk_write_node(node, C1394_ADDR_START_HOSTGUID, sizeof wire, wire), -5);

    // The node is still unopened, which alone makes a write return -5. Getting -3 for the missing
    // buffer therefore shows that the arguments are checked before the open state.
    const struct {
        const char* name;
        _VLKNode* node;
        bool buffer;
        int read;
        int write;
    } cases[] = {{"no node", nullptr, true, -2, -2}, {"no buffer", node, false, -3, -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vlk_read_node(c.node, C1394_ADDR_START_HOSTGUID, 8, c.buffer ? wire : nullptr), c.read);
        EXPECT_EQ(vlk_write_node(c.node, C1394_ADDR_START_HOSTGUID, 8, c.buffer ? wire : nullptr), c.write);
    }
    // This record has no device behind it, which reads and writes report as -4 and
    // vlk_prepare_camera as -3.
    _VLKNode* bare = vlk_node_init(nullptr, 1, 2, nullptr, 0xFFFF);
    EXPECT_EQ(vlk_read_node(bare, C1394_ADDR_START_HOSTGUID, 8, wire), -4);
    EXPECT_EQ(vlk_write_node(bare, C1394_ADDR_START_HOSTGUID, 8, wire), -4);
    EXPECT_EQ(vlk_prepare_camera(bare), -3);
    EXPECT_EQ(vlk_prepare_camera(nullptr), -1);
    vlk_delete_node(bare);
    vlk_delete_node(nullptr);
}

TEST_F(CoreTest, PreparingTwiceIsRefusedAndKeepsTheCameraOpen) {
    connect(guid_);
    vlk_main_loop_guard handOver(vlk_data());
    _VLKNode* camera = vlk_get_connected_camera(guid_, true);
    ASSERT_NE(camera, nullptr);
    // Connecting has already prepared this camera, so a second attempt returns -2.
    EXPECT_EQ(vlk_prepare_camera(camera), -2);
    EXPECT_EQ(camera->opened, 1);
    uint8_t wire[4];
    hton32_quadlet(wire, C1394_HOSTGUID_VALID);
    // A write needs an opened node, so its success proves that the refused call did not close the
    // device.
    EXPECT_EQ(vlk_write_node(camera, C1394_ADDR_START_HGUID_VALID, sizeof wire, wire), 0);
}

TEST_F(CoreTest, ClosingALocalNodeSwitchesItsNotificationOff) {
    vlk_main_loop_guard handOver(vlk_data());
    _VLKCard* card = static_cast<_VLKCard*>(lnode_get(list_first(vlk_data()->cards)));
    ASSERT_NE(card->localNode, nullptr);
    // The extra reference taken next stands for the pointer that is put into copy->device by hand
    // further down. Closing the copy clears that pointer, while local is still used afterwards.
    IOFireWireLibDeviceRef local = vlk_device_of(card->localNode);
    (*local)->AddRef(local);
    EXPECT_TRUE((*local)->NotificationIsOn(local));
    // A camera node on the same card keeps the local node's notification.
    _VLKNode* node = vlk_dup_node(vlk_get_node(guid_));
    ASSERT_EQ(vlk_prepare_camera(node), 0);
    vlk_close_camera(node);
    EXPECT_TRUE((*local)->NotificationIsOn(local));
    vlk_delete_node(node);
    // A copy of the local node's record is the local node.
    _VLKNode* copy = vlk_dup_node(card->localNode);
    // Device and opened flag are set by hand so that the copy looks like an opened local node to
    // vlk_close_camera.
    copy->device = local;
    copy->opened = 1;
    vlk_close_camera(copy);
    // The copy shares the device with the real local node, so the notification is off for the
    // running core too. It is turned on again as the last step.
    EXPECT_FALSE((*local)->NotificationIsOn(local));
    EXPECT_EQ(copy->device, nullptr);
    vlk_delete_node(copy);
    (*local)->TurnOnNotification(local);
}

TEST_F(CoreTest, RegistryInformationOfAService) {
    io_iterator_t it = IO_OBJECT_NULL;
    // IOServiceGetMatchingServices consumes the reference to the matching dictionary, so the
    // dictionary must not be released here.
    ASSERT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching("IOFireWireDevice"), &it), 0);
    io_object_t service = IO_OBJECT_NULL;
    uint64_t guid = 0;
    uint16_t nodeId = 0;
    uint32_t generation = 0;
    while ((service = IOIteratorNext(it)) != IO_OBJECT_NULL) {
        // Outputs that are not wanted may be null. The matching service leaves the loop with its
        // reference still held and is released at the end of the test; the others are released as
        // they are passed over.
        if (vlk_ioobject_get_info(service, &guid, nullptr, nullptr) == 0 && guid == guid_)
            break;
        IOObjectRelease(service);
    }
    IOObjectRelease(it);
    ASSERT_NE(service, IO_OBJECT_NULL);
    EXPECT_EQ(vlk_ioobject_get_info(service, &guid, &nodeId, &generation), 0);
    EXPECT_EQ(nodeId, camNodeId(cam_));
    EXPECT_EQ(generation, bus_->generation(card_));
    EXPECT_EQ(vlk_ioobject_get_info(IO_OBJECT_NULL, &guid, &nodeId, &generation), 1);
    // Each property is hidden alone and restored before the next, so the code tells which lookup
    // failed: 2 for the GUID, 4 for the node ID, 7 for the generation.
    const struct {
        uint64_t guid;
        const char* key;
        int result;
    } hidden[] = {{guid_, "GUID", 2}, {guid_, "FireWire Node ID", 4}, {0, "FireWire Generation ID", 7}};
    for (const auto& h : hidden) {
        SCOPED_TRACE(h.key);
        IOKitStandInHideProperty(h.guid, h.key, true);
        EXPECT_EQ(vlk_ioobject_get_info(service, &guid, &nodeId, &generation), h.result);
        IOKitStandInHideProperty(h.guid, h.key, false);
    }
    // The card of a node: its local node for the current generation only.
    {
        vlk_main_loop_guard handOver(vlk_data());
        _VLKNode* node = vlk_get_node(guid_);
        _VLKCard* card = node->card;
        // Cleared so that a successful search has to fill it in again; the earlier value is kept
        // for comparison.
        node->card = nullptr;
        // vlk_node_find_card is called here with both the hand-over and osDataLock held, the
        // hand-over being taken first.
        std::lock_guard<std::mutex> osData(vlk_os()->osDataLock);
        // A generation one ahead matches no local node, so the search returns 1 and must leave the
        // card null.
        EXPECT_EQ(vlk_node_find_card(node, generation + 1, service), 1);
        EXPECT_EQ(node->card, nullptr);
        EXPECT_EQ(vlk_node_find_card(node, generation, service), 0);
        EXPECT_EQ(node->card, card);
    }
    IOObjectRelease(service);
}

TEST_F(CoreTest, SearchServiceAddsOnlyUnknownNodes) {
    // A list of its own, so that the search does not alter the node list of the running core.
    list_t* nodes = list_create(LISTCOUNT_T_MAX);
    EXPECT_EQ(vlk_search_service(nullptr, "IOFireWireDevice"), -1);
    EXPECT_EQ(vlk_search_service(nodes, nullptr), -1);
    ASSERT_EQ(vlk_search_service(nodes, "IOFireWireDevice"), 0);
    EXPECT_EQ(list_count(nodes), 2u);
    // The second search meets the same two devices, and the count staying at 2 shows that known
    // ones are not added again.
    ASSERT_EQ(vlk_search_service(nodes, "IOFireWireDevice"), 0);
    EXPECT_EQ(list_count(nodes), 2u);
    for (lnode_t* n = list_first(nodes); n; n = list_next(nodes, n)) {
        const auto* node = static_cast<const _VLKNode*>(lnode_get(n));
        // Fresh records carry valid 2 and no card yet, but already have their device.
        EXPECT_EQ(node->valid, 2);
        EXPECT_EQ(node->card, nullptr);
        EXPECT_NE(node->device, nullptr);
    }
    while (!list_isempty(nodes)) {
        // The node is unlinked first, then its record is deleted, then the node itself. Destroying
        // the list would free only the nodes and leave the records behind.
        lnode_t* n = list_delete(nodes, list_first(nodes));
        vlk_delete_node(static_cast<_VLKNode*>(lnode_get(n)));
        lnode_destroy(n);
    }
    list_destroy(nodes);
}

// ---- Host address ranges ----

struct Messages {
    // Guards received, which the callback fills while the test thread polls count.
    std::mutex lock;
    std::vector<std::vector<uint8_t>> received;
    // Other statuses and null messages are ignored, so count covers camera messages alone. The
    // bytes are copied out, so nothing here relies on the message buffer after the return.
    static void callback(uint32_t status, void* user, uint8_t* message) {
        auto* self = static_cast<Messages*>(user);
        if (status != Vexil_DEV_STATUS_CAMERA_MESSAGE || !message)
            return;
        std::lock_guard<std::mutex> guard(self->lock);
        self->received.emplace_back(message, message + VLK_MESSAGE_SIZE);
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return received.size();
    }
};

// Takes the hand-over only for the lookup and returns a plain number, so the result can be used
// after the event thread runs on. A guid without a connected camera gives 0.
uint64_t rangeAddress(uint64_t guid, uint32_t type) {
    vlk_main_loop_guard handOver(vlk_data());
    _VLKNode* camera = vlk_get_connected_camera(guid, false);
    return camera ? vlk_extract_address(camera->ranges[type]) : 0;
}

// Byte i has the value i modulo 256. Neighbouring bytes differ, so a wrong byte order or a shifted
// copy shows in the comparison.
std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i);
    return v;
}

TEST_F(CoreTest, CameraMessagesReachTheDeviceCallbackInHostOrder) {
    Messages messages;
    ASSERT_EQ(Vexil_ConnectCamera(guid_, &Messages::callback, &messages), 0);
    const uint64_t address = rangeAddress(guid_, VLK_RANGE_MESSAGE);
    ASSERT_NE(address, 0u);
    const std::vector<uint8_t> wire = counting(VLK_MESSAGE_SIZE);
    // From a node that is no connected camera: acknowledged and dropped.
    ASSERT_EQ(bus_->cameraWrite(cam2_->node(), kHostGuid, address, wire.data(), wire.size()), simbus::Outcome::Ok);
    // Sent after the write of the other camera, so a wrongly accepted first message would raise
    // the count or come first in received.
    ASSERT_EQ(bus_->cameraWrite(cam_->node(), kHostGuid, address, wire.data(), wire.size()), simbus::Outcome::Ok);
    ASSERT_TRUE(eventually([&] { return messages.count() >= 1; }));
    // Waits until no command is outstanding before the exact count is checked; a late second
    // message would otherwise be missed.
    EXPECT_TRUE(eventually([] { return IOKitStandInOutstandingCommands() == 0; }));
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.received[0], recordOf(wire));
}

TEST_F(CoreTest, WritesFromUnknownNodesAreAcknowledgedAndIgnored) {
    connect(guid_);
    vexilink_data_t* d = vlk_data();
    // A command waits for its answer; a well-formed answer from the other camera's node must not end it.
    cam_->addFault([] {
        simbus::Fault f;
        f.kind = simbus::Fault::Kind::CommandNoAnswer;
        return f;
    }());
    std::atomic<Vexil_RES> result{99};
    // The command blocks until its timeout, so it runs on a thread of its own while the test plays
    // the other camera.
    std::thread caller([&] {
        Command c(VLK_CMD_VERSION, 300);
        result = Vexil_OperateCommand(guid_, &c.request);
    });
    // The id can be read only once the command is in the pending list.
    ASSERT_TRUE(eventually([&] { return pendingIn(d->commands) == 1; }));
    uint16_t id = 0;
    {
        std::lock_guard<std::mutex> guard(d->commands.lock);
        id = static_cast<vlk_command_pending_t*>(lnode_get(list_first(d->commands.list)))->unique_13;
    }
    vlk_response_t answer{};
    // Id and command code match the waiting command, so the sending node is all that distinguishes
    // this from a genuine answer.
    answer.unique_13 = id;
    answer.answer[0] = VLK_CMD_VERSION;
    uint8_t wire[VLK_RESPONSE_SIZE];
    vlk_record_to_wire(answer, wire);
    const uint64_t frameStatus = rangeAddress(guid_, VLK_RANGE_FRAME_STATUS);
    const uint64_t responseA = rangeAddress(guid_, VLK_RANGE_RESPONSE_A);
    ASSERT_EQ(bus_->cameraWrite(cam2_->node(), kHostGuid, responseA, wire, sizeof wire), simbus::Outcome::Ok);
    ASSERT_EQ(bus_->cameraWrite(cam2_->node(), kHostGuid, frameStatus, wire, 8), simbus::Outcome::Ok);
    caller.join();
    // A timeout means that the forged answer did not complete the command, although the bus
    // reported both writes as Ok.
    EXPECT_EQ(result.load(), Vexil_RES_TIMEOUT);
    EXPECT_EQ(IOKitStandInOutstandingCommands(), 0);
}

TEST_F(CoreTest, UnregisterAllOfALoaderCameraRemovesOnlyResponseA) {
    ASSERT_EQ(Vexil_ConnectLoader(guid_), 0);
    // A loader connection has a single range, response A, where a full connection has five.
    EXPECT_EQ(liveRanges(), 1);
    vlk_main_loop_guard handOver(vlk_data());
    _VLKNode* camera = vlk_get_connected_camera(guid_, true);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(vlk_is_camera_full_connected(camera), 0);
    // A range of another type on the record stays: only a fully connected camera gives up the others.
    vlk_range_t* extra = vlk_arm_register(camera, VLK_MESSAGE_SIZE, VLK_RANGE_MESSAGE, kVlkArmWrite, nullptr);
    ASSERT_NE(extra, nullptr);
    camera->ranges[VLK_RANGE_MESSAGE] = extra;
    vlk_arm_unregister_all(camera);
    EXPECT_EQ(camera->ranges[VLK_RANGE_RESPONSE_A], nullptr);
    EXPECT_EQ(camera->ranges[VLK_RANGE_MESSAGE], extra);
    // The one range left is extra; response A is gone.
    EXPECT_EQ(liveRanges(), 1);
    // The pointer in the record is cleared by hand after the range is gone, so that the record
    // does not refer to a removed range.
    vlk_arm_unregister(camera, extra);
    camera->ranges[VLK_RANGE_MESSAGE] = nullptr;
    EXPECT_EQ(liveRanges(), 0);
}

TEST_F(CoreTest, UnregisterAllOfAFullyConnectedCameraRemovesAllFive) {
    connect(guid_);
    EXPECT_EQ(liveRanges(), 5);
    vlk_main_loop_guard handOver(vlk_data());
    _VLKNode* camera = vlk_get_connected_camera(guid_, true);
    EXPECT_EQ(vlk_is_camera_full_connected(camera), 1);
    vlk_arm_unregister_all(camera);
    // The range types in use run from 1 to 5, matching the five live ranges counted after
    // connecting.
    for (uint32_t type = 1; type <= 5; ++type)
        EXPECT_EQ(camera->ranges[type], nullptr) << type;
    EXPECT_EQ(liveRanges(), 0);
}

TEST_F(CoreTest, RangeRegistrationChecksAndRelease) {
    connect(guid_);
    vlk_main_loop_guard handOver(vlk_data());
    _VLKNode* camera = vlk_get_connected_camera(guid_, true);
    EXPECT_EQ(vlk_arm_register(nullptr, 8, ARM_TAG_WRITE_DATA_READY, kVlkArmWrite, nullptr), nullptr);
    // A default-constructed record has not been connected to anything, and registering a range on
    // it yields null.
    _VLKNode bare;
    EXPECT_EQ(vlk_arm_register(&bare, 8, ARM_TAG_WRITE_DATA_READY, kVlkArmWrite, nullptr), nullptr);
    EXPECT_EQ(vlk_pseudoaddressspace_release(nullptr), 1);
    // A range object that was never registered gives 2, which keeps it distinct from a null
    // pointer, giving 1.
    vlk_range_t empty;
    EXPECT_EQ(vlk_pseudoaddressspace_release(&empty), 2);
    EXPECT_EQ(vlk_extract_address(nullptr), 0u);
    // Ranges lie in the host's 48-bit space: the node field of the address is 0.
    const uint64_t address = vlk_extract_address(camera->ranges[VLK_RANGE_RESPONSE_A]);
    EXPECT_NE(address, 0u);
    EXPECT_EQ(address >> 48, 0u);
    // The refused calls neither added nor removed a range: the five from connecting are still
    // there.
    EXPECT_EQ(liveRanges(), 5);
}

TEST_F(CoreTest, SkippedPacketsEndARunningReadWithTransferCancelled) {
    connect(guid_);
    // Keeps the read waiting, so that it is still running when the queue overflows. The match
    // value 41 is the one passed to the read below.
    simbus::Fault never;
    never.kind = simbus::Fault::Kind::DataNeverReady;
    never.match = 41;
    cam_->addFault(never);
    vexilink_data_t* d = vlk_data();
    constexpr uint32_t kLength = 4096;
    std::vector<uint8_t> buffer(kLength);
    std::atomic<Vexil_RES> result{99};
    // The timeout of 60000 is far longer than the test needs, so the result has to come from the
    // cancellation and not from the time running out.
    std::thread reader(
        [&] { result = Vexil_ReadDataFromCamera(guid_, kLength, buffer.data(), 41, 0, nullptr, 60000); });
    ASSERT_TRUE(eventually([&] { return pendingIn(d->dataTransfers) == 1; }));
    // Connecting registered its five ranges earlier, so the newest entry belongs to the read; the
    // tag check confirms it.
    const RangeRecord range = registeredRanges().back();
    ASSERT_EQ(range.tag, ARM_TAG_READ_DATA_READY);
    const std::vector<uint8_t> chunk(kLength, 0x5A);
    {
        // With the event thread parked the range's 32768-byte queue fills up; the ninth chunk is lost.
        vlk_main_loop_guard handOver(d);
        // Eight chunks of 4096 bytes make exactly 32768. The ninth no longer fits, yet the bus
        // still answers Ok, so the loss can be noticed only on the host side.
        for (int i = 0; i < 9; ++i)
            ASSERT_EQ(bus_->cameraWrite(cam_->node(), kHostGuid, range.address + 8, chunk.data(), chunk.size()),
                      simbus::Outcome::Ok);
    }
    // The hand-over has to end before the join: the event thread must run again to see the skipped
    // packet and end the read.
    reader.join();
    EXPECT_EQ(result.load(), Vexil_RES_TRANSFER_CANCELLED);
    // The range of the read itself has been removed, leaving the five of the connection.
    EXPECT_EQ(liveRanges(), 5);
    EXPECT_TRUE(eventually([] { return IOKitStandInOutstandingCommands() == 0; }));
}

TEST(MacBackend, KeptRangesAndABusResetAtExitWithTheWorkaround) {
    auto bus = std::make_shared<simbus::SimBus>();
    const int card = bus->addLocalNode(kHostGuid);
    const simbus::CameraModel model = simbus::testModel(64, 48, 14, 2);
    simbus::Camera1394Front& cam = bus->addCamera(model, model.guid(7), simbus::Personality::Application, card);
    simbus::SimBus::install(bus);
    // The baseline is taken after the bus is installed and before Vexil_Init, so the final
    // difference covers what the library leaves behind.
    const long start = IOKitStandInLiveObjectCount();
    // A global switch: it is set before Vexil_Init and put back to its default after Vexil_Exit,
    // so that later tests run without it.
    sSnowLeopardPanicWorkaround = 1;
    ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
    uint32_t count = 4;
    uint64_t guids[4] = {};
    ASSERT_EQ(Vexil_FindCameras(0, &count, guids), 0);
    ASSERT_EQ(Vexil_ConnectCamera(cam.guid(), nullptr, nullptr), 0);
    EXPECT_EQ(Vexil_DisconnectCamera(cam.guid()), 0);
    // No range is live after disconnecting, although the final count shows that the five objects
    // behind them still exist.
    EXPECT_EQ(liveRanges(), 0);
    // Read just before the exit, so the increase by one is caused by Vexil_Exit and not by
    // connecting.
    const uint32_t generation = bus->generation(card);
    Vexil_Exit();
    sSnowLeopardPanicWorkaround = kVlkSnowLeopardPanicWorkaroundDefault;
    EXPECT_EQ(bus->generation(card), generation + 1);
    // The five ranges were switched off but stay; everything else is gone.
    EXPECT_EQ(IOKitStandInLiveObjectCount(), start + 5);
    simbus::SimBus::uninstall();
}

// ---- Two cards ----

class TwoCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = std::make_shared<simbus::SimBus>();
        const simbus::CameraModel model = simbus::testModel(64, 48, 14, 2);
        const int card0 = bus_->addLocalNode(kHostGuid);
        // Each card gets a host GUID of its own, because writes from a camera are addressed by the
        // GUID of its host.
        const int card1 = bus_->addLocalNode(kHostGuid + 1);
        camA_ = &bus_->addCamera(model, model.guid(1), simbus::Personality::Application, card0);
        camB_ = &bus_->addCamera(model, model.guid(2), simbus::Personality::Application, card1);
        simbus::SimBus::install(bus_);
        ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
        // Passes in the room in guids, 4, and comes back as the number of cameras found, one on
        // each card.
        uint32_t count = 4;
        uint64_t guids[4] = {};
        ASSERT_EQ(Vexil_FindCameras(0, &count, guids), 0);
        ASSERT_EQ(count, 2u);
    }
    void TearDown() override {
        // The library is shut down while the bus is still installed, since Vexil_Exit works on the
        // devices of that bus.
        Vexil_Exit();
        simbus::SimBus::uninstall();
    }
    std::shared_ptr<simbus::SimBus> bus_;
    // These two point to cameras added to bus_ and do not own them.
    simbus::Camera1394Front* camA_ = nullptr;
    simbus::Camera1394Front* camB_ = nullptr;
};

TEST_F(TwoCardTest, WritesAreMatchedByCardAndNodeId) {
    // The premise of the test: both cameras have the same node ID, so only the card can tell their
    // writes apart.
    ASSERT_EQ(bus_->node(camA_->node()).nodeId, bus_->node(camB_->node()).nodeId);
    Messages a, b;
    ASSERT_EQ(Vexil_ConnectCamera(camA_->guid(), &Messages::callback, &a), 0);
    ASSERT_EQ(Vexil_ConnectCamera(camB_->guid(), &Messages::callback, &b), 0);
    // Both commands must succeed, which shows that each answer is credited to the camera on its
    // own card.
    for (auto* cam : {camA_, camB_}) {
        Command c(VLK_CMD_VERSION);
        EXPECT_EQ(Vexil_OperateCommand(cam->guid(), &c.request), 0);
    }
    const std::vector<uint8_t> wire = counting(VLK_MESSAGE_SIZE);
    // Camera B writes to the host of the second card, so a match by node ID alone could deliver
    // the message to camera A.
    ASSERT_EQ(bus_->cameraWrite(camB_->node(), kHostGuid + 1, rangeAddress(camB_->guid(), VLK_RANGE_MESSAGE),
                                wire.data(), wire.size()),
              simbus::Outcome::Ok);
    ASSERT_TRUE(eventually([&] { return b.count() == 1; }));
    // Once nothing is outstanding, a message misdirected to A would have arrived, so the zero
    // below is meaningful.
    EXPECT_TRUE(eventually([] { return IOKitStandInOutstandingCommands() == 0; }));
    EXPECT_EQ(a.count(), 0u);
    ASSERT_EQ(bus_->cameraWrite(camA_->node(), kHostGuid, rangeAddress(camA_->guid(), VLK_RANGE_MESSAGE), wire.data(),
                                wire.size()),
              simbus::Outcome::Ok);
    ASSERT_TRUE(eventually([&] { return a.count() == 1; }));
    // The message of camera A must not reach B either, so B stays at the one it already had.
    EXPECT_EQ(b.count(), 1u);
}

} // namespace
} // namespace vlktest
