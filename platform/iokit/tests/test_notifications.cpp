/*
 * Exercises IOKit matching and interest notifications against a simulated FireWire bus. Bus
 * changes are made on the test thread, and the port's run loop source delivers the resulting
 * callbacks on a separate loop thread. Both callbacks append to one shared log under the name
 * carried in their refcon. A test drains its iterators to arm them, plugs, unplugs or resets, then
 * calls settle to collect exactly what arrived. The last two tests are synchronous: they check
 * refused arguments and the node ID property.
 */
#include "Rig.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

using namespace iotest;

namespace {

// What reached the callbacks, in order.
struct SeenNotification {
    std::string who; // the notification's name
    uint64_t guid;   // of the service
    UInt32 message;  // 0 for a matching callback
    // Tells the two delivery paths apart: an onMatch called directly by a test records the test
    // thread, a delivered one records the loop thread.
    std::thread::id thread;
};
// The loop thread appends while the test thread polls and empties, so each access holds the mutex.
struct Log {
    std::mutex m;
    std::vector<SeenNotification> all;
    void add(SeenNotification s) {
        std::lock_guard l(m);
        all.push_back(std::move(s));
    }
    std::vector<SeenNotification> take() {
        std::lock_guard l(m);
        // Copying out and clearing happen under one lock, so an entry added meanwhile lands either
        // in this batch or in the next, and is never lost.
        return std::exchange(all, {});
    }
    size_t size() {
        std::lock_guard l(m);
        return all.size();
    }
};
Log gLog;

// Yields 0 when the service has no GUID property. The number is read as signed 64-bit, since
// CFNumber has no unsigned type, and the cast restores the upper half of the range.
uint64_t guidOfService(io_service_t s) {
    CFTypeRef v = IORegistryEntryCreateCFProperty(s, CFSTR("GUID"), nullptr, 0);
    int64_t g = 0;
    if (v) {
        CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &g);
        CFRelease(v);
    }
    return uint64_t(g);
}

// Passed as a raw refcon pointer, so it must outlive the notification it is registered with.
struct Named {
    std::string name;
    std::vector<io_service_t> drained; // services taken by the callback, released by the test
};

// Serves both as the registered callback and as a direct call for the first drain. The loop has to
// run until the iterator returns 0, because that is what arms the notification for the next event.
// Each service taken carries a reference, kept in drained.
void onMatch(void* refcon, io_iterator_t it) {
    auto* n = static_cast<Named*>(refcon);
    while (io_service_t s = IOIteratorNext(it)) {
        gLog.add({n->name, guidOfService(s), 0, std::this_thread::get_id()});
        n->drained.push_back(s);
    }
}
void onInterest(void* refcon, io_service_t service, natural_t message, void*) {
    gLog.add({static_cast<Named*>(refcon)->name, guidOfService(service), message, std::this_thread::get_id()});
}

// Polls about once a millisecond, for roughly five seconds at worst, and returns as soon as n
// entries are there.
bool waitFor(size_t n) {
    for (int i = 0; i < 5000 && gLog.size() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return gLog.size() >= n;
}
// Nothing more comes: the port is drained once the loop has run a marker message through it.
std::vector<SeenNotification> settle(uint64_t markerGuid, size_t expected) {
    // The marker travels through the same port, so it arrives behind everything already queued. It
    // only arrives if the service with markerGuid has a live interest notification, which is why
    // the tests register one on the card first.
    IOKitStandInSendInterestMessage(markerGuid, 0xE0000300);
    // The extra one is the marker. With expected 7 the wait is for 8 entries: too few messages run
    // into the timeout, and late extras can leave something other than the marker at the back.
    EXPECT_TRUE(waitFor(expected + 1));
    auto v = gLog.take();
    EXPECT_FALSE(v.empty());
    if (!v.empty()) {
        EXPECT_EQ(v.back().message, 0xE0000300u);
        v.pop_back();
    }
    return v;
}

struct Notify : IOKitTest {
    std::shared_ptr<simbus::SimBus> bus = std::make_shared<simbus::SimBus>();
    // Member order matters here: the bus must exist before the card, and the cameras are plugged
    // into that card.
    int card = bus->addLocalNode(kHostGuid);
    simbus::CameraModel model = simbus::testModel(32, 16);
    simbus::Camera1394Front& camA = bus->addCamera(model, guidOf(model, 1), simbus::Personality::Application, card);
    simbus::Camera1394Front& camB = bus->addCamera(model, guidOf(model, 2), simbus::Personality::Application, card);
    std::unique_ptr<LoopThread> lt; // made after the counts are taken
    IONotificationPortRef port = nullptr;

    void SetUp() override {
        IOKitTest::SetUp();
        simbus::SimBus::install(bus);
        // The log is global, so entries left by an earlier test are dropped before counting
        // starts.
        gLog.take();
        lt = std::make_unique<LoopThread>();
        port = IONotificationPortCreate(kIOMasterPortDefault);
        ASSERT_NE(port, nullptr);
        CFRunLoopAddSource(lt->loop(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
    }
    void TearDown() override {
        // Null when a test has already destroyed the port itself, which avoids destroying it
        // twice.
        if (port)
            IONotificationPortDestroy(port);
        lt.reset(); // a loop keeps what it ran until it wakes
        IOKitTest::TearDown();
    }
    io_object_t interest(io_service_t s, Named* n) {
        io_object_t note = 0;
        EXPECT_EQ(IOServiceAddInterestNotification(port, s, kIOGeneralInterest, onInterest, n, &note), KERN_SUCCESS);
        return note;
    }
};

TEST_F(Notify, PublishedServicesAreListedFirstAndNewOnesComeOnTheLoopOnceArmed) {
    // The fixture starts with both cameras plugged. B is taken out so that its return falls
    // between registration and the first drain.
    bus->unplug(camB);
    Named cards{"cards", {}}, nodes{"nodes", {}};
    io_iterator_t cardIt = 0, nodeIt = 0;
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOPublishNotification, IOServiceMatching("IOFireWireLocalNode"),
                                               onMatch, &cards, &cardIt),
              KERN_SUCCESS);
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOPublishNotification, IOServiceMatching("IOFireWireDevice"),
                                               onMatch, &nodes, &nodeIt),
              KERN_SUCCESS);
    // Not yet drained: a camera that appears now is in the iterator, without a callback.
    bus->plug(camB, card);
    // Called by hand on the test thread; running each iterator to its end also arms it for the
    // callbacks below.
    onMatch(&cards, cardIt);
    onMatch(&nodes, nodeIt);
    auto first = gLog.take();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].guid, kHostGuid);
    EXPECT_EQ(first[1].guid, camA.guid());
    EXPECT_EQ(first[2].guid, camB.guid());

    // Armed: a camera that comes back is told on the loop thread; one that goes is not (publish type).
    Named cardInterest{"card", {}};
    // Besides being counted, this notification is what carries the marker for settle.
    io_object_t ci = interest(cards.drained[0], &cardInterest);
    bus->unplug(camA);
    bus->plug(camA, card);
    // Seven is two resets of three messages each for the card, plus one publish callback for the
    // returning camera A.
    auto later = settle(kHostGuid, 7); // the card also sees two resets
    std::vector<SeenNotification> published;
    for (auto& s : later)
        if (s.who == "nodes")
            published.push_back(s);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].guid, camA.guid());
    EXPECT_EQ(published[0].thread, lt->id());

    IOObjectRelease(ci);
    IOObjectRelease(cardIt);
    IOObjectRelease(nodeIt);
    // Ended with its iterator: nothing comes for a later plug.
    bus->unplug(camB);
    bus->plug(camB, card);
    // The callback on the loop thread added to these lists too: camera A was published twice, so
    // nodes holds a handle for each time.
    for (auto s : cards.drained)
        IOObjectRelease(s);
    for (auto s : nodes.drained)
        IOObjectRelease(s);
}

TEST_F(Notify, ResetsUnplugAndReplugGiveTheGeneralInterestMessagesInOrder) {
    Named cards{"cards", {}}, nodes{"nodes", {}}, gone{"gone", {}};
    io_iterator_t cardIt = 0, nodeIt = 0, goneIt = 0;
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOPublishNotification, IOServiceMatching("IOFireWireLocalNode"),
                                               onMatch, &cards, &cardIt),
              KERN_SUCCESS);
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOPublishNotification, IOServiceMatching("IOFireWireDevice"),
                                               onMatch, &nodes, &nodeIt),
              KERN_SUCCESS);
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOTerminatedNotification, IOServiceMatching("IOFireWireDevice"),
                                               onMatch, &gone, &goneIt),
              KERN_SUCCESS);
    onMatch(&cards, cardIt);
    onMatch(&nodes, nodeIt);
    // Even an empty iterator has to be read to its end, or the later termination would not be
    // called back.
    onMatch(&gone, goneIt); // nothing has gone yet
    // One card and two cameras. Stopping here on any other count also protects the drained indexes
    // used next.
    ASSERT_EQ(gLog.take().size(), 3u);
    Named cardNote{"card", {}}, a{"A", {}}, b{"B", {}};
    io_object_t notes[] = {interest(cards.drained[0], &cardNote), interest(nodes.drained[0], &a),
                           interest(nodes.drained[1], &b)};

    // A reset: suspended to every service, then topology changed and resumed.
    bus->busReset(card);
    // Three listeners with three messages each make 9.
    auto v = settle(kHostGuid, 9);
    ASSERT_EQ(v.size(), 9u);
    const UInt32 seq[] = {kIOMessageServiceIsSuspended, kIOFWMessageTopologyChanged, kIOMessageServiceIsResumed};
    for (const char* who : {"card", "A", "B"}) {
        std::vector<UInt32> got;
        for (auto& s : v)
            if (s.who == who) {
                got.push_back(s.message);
                EXPECT_EQ(s.thread, lt->id());
            }
        EXPECT_EQ(got, std::vector<UInt32>(std::begin(seq), std::end(seq))) << who;
    }
    // Suspensions come before any resumption.
    EXPECT_EQ(v[0].message, kIOMessageServiceIsSuspended);
    // With three listeners a full round of suspensions fills places 0 to 2, so index 2 is where
    // the last of them falls.
    EXPECT_EQ(v[2].message, kIOMessageServiceIsSuspended);

    // Unplug of A: A is terminated (and listed as gone), the others see a reset.
    bus->unplug(camA);
    // Eight is one termination for A, one callback for gone, and three reset messages each for the
    // card and B.
    v = settle(kHostGuid, 8);
    std::vector<std::string> forA;
    for (auto& s : v)
        if (s.guid == camA.guid())
            forA.push_back(s.who + ":" + std::to_string(s.message));
    // Sorted because the order between the interest message and the matching callback is not part
    // of what is tested.
    std::sort(forA.begin(), forA.end());
    EXPECT_EQ(forA, (std::vector<std::string>{"A:" + std::to_string(kIOMessageServiceIsTerminated), "gone:0"}));
    EXPECT_EQ(v.size(), 8u);

    // Back again: published anew; the terminated notification stays silent through later resets.
    bus->plug(camA, card);
    bus->busReset(card);
    // The plug causes a reset of its own, so the card and B each see two: 2 x 2 x 3 = 12, plus one
    // publish callback for A.
    v = settle(kHostGuid, 13);
    EXPECT_EQ(v.size(), 13u);
    int published = 0;
    for (auto& s : v) {
        EXPECT_NE(s.who, "A");
        if (s.who == "nodes" && s.guid == camA.guid())
            ++published;
    }
    EXPECT_EQ(published, 1);

    // A released notification ends; a message sent by a test reaches the live ones.
    IOObjectRelease(notes[2]);
    // The result is the number of notifications reached: none for B after the release, one for the
    // card.
    EXPECT_EQ(IOKitStandInSendInterestMessage(camB.guid(), kIOMessageServiceIsRequestingClose), 0);
    EXPECT_EQ(IOKitStandInSendInterestMessage(kHostGuid, kIOMessageServiceIsRequestingClose), 1);
    v = settle(kHostGuid, 1);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].message, kIOMessageServiceIsRequestingClose);

    // A destroyed port delivers nothing more, while its handles stay valid until released.
    IONotificationPortDestroy(port);
    // Cleared so that TearDown leaves the destroyed port alone.
    port = nullptr;
    bus->busReset(card);
    // No marker can pass through a destroyed port, so settle is of no use and a fixed wait takes
    // its place.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gLog.size(), 0u);
    IOObjectRelease(notes[0]);
    IOObjectRelease(notes[1]);
    for (io_object_t it : {cardIt, nodeIt, goneIt})
        IOObjectRelease(it);
    for (auto* n : {&cards, &nodes, &gone})
        for (auto s : n->drained)
            IOObjectRelease(s);
}

TEST_F(Notify, BadArgumentsAreRefusedAndTheMatchingDictionaryIsConsumed) {
    io_iterator_t it = 0;
    io_object_t note = 0;
    // Each call gets a fresh dictionary and the test never releases one, since the call takes over
    // the reference even when it refuses the other arguments.
    EXPECT_EQ(IOServiceAddMatchingNotification(nullptr, kIOPublishNotification, IOServiceMatching("IOFireWireDevice"),
                                               onMatch, nullptr, &it),
              kIOReturnBadArgument);
    EXPECT_EQ(IOServiceAddMatchingNotification(port, "IOServiceSomething", IOServiceMatching("IOFireWireDevice"),
                                               onMatch, nullptr, &it),
              kIOReturnUnsupported);
    EXPECT_EQ(IOServiceAddMatchingNotification(port, kIOPublishNotification, nullptr, onMatch, nullptr, &it),
              kIOReturnBadArgument);
    EXPECT_EQ(IOServiceAddInterestNotification(port, 0, kIOGeneralInterest, onInterest, nullptr, &note),
              kIOReturnBadArgument);
    io_service_t s = nthService("IOFireWireDevice", 0);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(IOServiceAddInterestNotification(port, s, "IOBusyInterest", onInterest, nullptr, &note),
              kIOReturnUnsupported);
    IOObjectRelease(s);
    // A class with no services gives an empty iterator.
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOPublishNotification, IOServiceMatching("IOUSBDevice"), onMatch,
                                               nullptr, &it),
              KERN_SUCCESS);
    EXPECT_EQ(IOIteratorNext(it), 0u);
    IOObjectRelease(it);
    EXPECT_EQ(IONotificationPortGetRunLoopSource(nullptr), nullptr);
}

TEST_F(Notify, ANodeWhoseIdIsNotKnownYetReadsAllOnes) {
    io_service_t s = nthService("IOFireWireDevice", 0);
    ASSERT_NE(s, 0u);
    // Reads the property anew on each call, so a change made between calls shows. The cast to
    // unsigned lets values such as 0xFFC0 compare as written; a missing property reads as 0.
    auto nodeId = [&] {
        CFTypeRef v = IORegistryEntryCreateCFProperty(s, CFSTR("FireWire Node ID"), nullptr, 0);
        int16_t id = 0;
        if (v) {
            CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt16Type, &id);
            CFRelease(v);
        }
        return uint16_t(id);
    };
    const uint16_t real = nodeId();
    // The upper ten bits are the bus number, all ones for the local bus, and the lower six the
    // node number: 0xFFC1 masks to 0xFFC0. 0xFFFF would pass the mask as well, hence the second
    // check.
    EXPECT_EQ(real & 0xFFC0, 0xFFC0);
    EXPECT_NE(real, 0xFFFF);
    // Relies on service 0 being camera A; on any other node the next read would not change.
    IOKitStandInSetNodeIdUnknown(camA.guid(), true);
    EXPECT_EQ(nodeId(), 0xFFFF);
    IOKitStandInSetNodeIdUnknown(camA.guid(), false);
    EXPECT_EQ(nodeId(), real);
    IOObjectRelease(s);
}

} // namespace
