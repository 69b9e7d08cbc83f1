/*
 * Delivers service matching and general interest notifications for the simulated bus through a
 * CFRunLoop source owned by a port. Adding a notification builds a note, registers a bus listener
 * for it and returns a handle whose Tie holds the note. The listener and the queued closures hold
 * weak references, so dropping the handle's last reference ends the notification. A matching note
 * feeds the caller's iterator, while an interest note sends messages about one service. A note's
 * mutex is taken before the registry table's mutex, because appendToIterator runs under it;
 * callbacks run under neither.
 */
#include "platform/iokit/IOKitInternal.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Threads: bus events arrive on whatever thread plugs, unplugs or resets (a test, a camera, a
// device interface's BusReset); each notification turns them into deliveries queued on its port,
// and the port's source hands them to the callbacks on the thread of the run loop it was added
// to, in order, without a lock of the stand-in held. A notification ends when its handle is
// released; a delivery already taken off the queue may still finish after that.

struct IONotificationPort;

namespace iokit {
namespace {

struct Port {
    std::mutex mutex;
    CFRunLoopSourceRef source = nullptr;     // owned; guarded by mutex after creation
    CFRunLoopRef loop = nullptr;             // the loop the source was added to, retained; guarded
    std::deque<std::function<void()>> queue; // guarded by mutex
    bool destroyed = false;                  // guarded by mutex

    // The source and loop are retained under the lock and used after it, since
    // IONotificationPortDestroy or portCancel on another thread may drop the port's own references
    // in between. The signal comes before the wake-up, so that the loop finds the source ready
    // when it wakes. Once the port is destroyed, fn is dropped.
    void post(std::function<void()> fn) {
        CFRunLoopSourceRef src = nullptr;
        CFRunLoopRef rl = nullptr;
        {
            std::lock_guard l(mutex);
            if (destroyed)
                return;
            queue.push_back(std::move(fn));
            src = source;
            rl = loop;
            if (src)
                CFRetain(src);
            if (rl)
                CFRetain(rl);
        }
        if (src) {
            CFRunLoopSourceSignal(src); // remembered until the source is on a loop
            CFRelease(src);
        }
        if (rl) {
            CFRunLoopWakeUp(rl);
            CFRelease(rl);
        }
    }
    // Takes one entry at a time and runs it unlocked, so a callback may post more work or destroy
    // the port; destroyed is tested again before the next entry. Entries posted meanwhile are
    // picked up by the same loop, and a later signal for them may find the queue empty.
    void deliver() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard l(mutex);
                if (destroyed || queue.empty())
                    return;
                fn = std::move(queue.front());
                queue.pop_front();
            }
            fn();
        }
    }
};

// info is a heap-allocated weak_ptr, so a source that outlives its Port does nothing. The locked
// shared_ptr keeps the Port alive through deliver, even if a callback destroys the port.
void portPerform(void* info) {
    if (auto p = static_cast<std::weak_ptr<Port>*>(info)->lock())
        p->deliver();
}
// Records the loop that post has to wake. If the source is added to several loops, the last one
// scheduled wins.
void portSchedule(void* info, CFRunLoopRef rl, CFStringRef) {
    auto p = static_cast<std::weak_ptr<Port>*>(info)->lock();
    if (!p)
        return;
    CFRetain(rl);
    CFRunLoopRef old;
    {
        std::lock_guard l(p->mutex);
        old = std::exchange(p->loop, rl);
    }
    if (old)
        CFRelease(old);
}
// Forgets the loop if it is the recorded one: with A and then B scheduled, cancelling A leaves B
// in place. IONotificationPortDestroy has already set loop to null when this runs on its behalf,
// so the loop is not released twice.
void portCancel(void* info, CFRunLoopRef rl, CFStringRef) {
    auto p = static_cast<std::weak_ptr<Port>*>(info)->lock();
    if (!p)
        return;
    CFRunLoopRef old = nullptr;
    {
        std::lock_guard l(p->mutex);
        if (p->loop == rl)
            old = std::exchange(p->loop, nullptr);
    }
    if (old)
        CFRelease(old);
}
// Frees the weak_ptr allocated in IONotificationPortCreate. The source context has no retain
// callback, so the source is the pointer's one owner.
void portForget(const void* info) {
    delete static_cast<const std::weak_ptr<Port>*>(info);
}

// What a matching or interest notification shares: its port, its bus listener, its end.
struct Note {
    std::shared_ptr<Port> port;
    std::shared_ptr<simbus::SimBus> bus;
    // -1 until a bus listener is registered.
    int listener = -1;
    std::atomic<bool> ended{false};
    virtual ~Note() = default;
    // Sets ended before removing the listener, so that queued deliveries and bus events that have
    // yet to test the flag return early.
    void end() {
        ended = true;
        if (listener >= 0)
            bus->removeBusListener(listener); // waits for a delivery in progress
    }
};
// Held by the notification's handle: the notification ends with the handle.
struct Tie {
    std::shared_ptr<Note> note;
    // Runs when the registry object holding the tie is destroyed. The note can live a little
    // longer if a delivery has already locked its weak_ptr.
    ~Tie() {
        if (note)
            note->end();
    }
};

struct MatchNote : Note {
    std::string cls;
    bool terminate = false; // services that go, else services that appear
    IOServiceMatchingCallback callback = nullptr;
    void* refcon = nullptr;
    std::mutex mutex;
    io_iterator_t iterator = IO_OBJECT_NULL; // the caller's handle (no reference); guarded by mutex
    std::set<simbus::NodeHandle> present;    // devices handed out and not gone since; guarded

    // Queues one callback. The iterator handle is read under the mutex because
    // IOServiceAddMatchingNotification holds it until the handle is stored; the callback itself
    // runs unlocked, so it can drain the iterator while bus events go on.
    void fire(const std::shared_ptr<MatchNote>& self) {
        std::weak_ptr<MatchNote> w = self;
        port->post([w] {
            auto n = w.lock();
            if (!n || n->ended)
                return;
            io_iterator_t it;
            {
                std::lock_guard l(n->mutex);
                it = n->iterator;
            }
            n->callback(n->refcon, it);
        });
    }
    void onBusEvent(const std::shared_ptr<MatchNote>& self, const simbus::BusEvent& ev) {
        if (cls != "IOFireWireDevice")
            return; // cards do not come and go
        const bool added = ev.kind == simbus::BusEventKind::NodeAdded;
        const bool removed = ev.kind == simbus::BusEventKind::NodeRemoved;
        if (!added && !removed)
            return;
        // The event carries a GUID, but a service key needs the node handle. The present flag is
        // not tested here, so a removed node that the bus still lists is found too.
        simbus::NodeHandle h = simbus::kNoNode;
        for (const auto& n : bus->nodes(ev.card))
            if (n.guid == ev.guid && n.kind != simbus::NodeKind::Local)
                h = n.handle;
        if (h == simbus::kNoNode)
            return;
        bool drained = false, appended = false;
        {
            std::lock_guard l(mutex);
            if (added) {
                if (!present.insert(h).second)
                    return; // already listed when the notification began
            } else {
                present.erase(h);
            }
            // A publish note (terminate false) takes additions and a terminate note takes
            // removals. On a removal the publish note just erases the device from present, so that
            // it is listed again when it comes back.
            if (added != terminate && iterator != IO_OBJECT_NULL)
                appended = appendToIterator(iterator, {bus, ServiceKind::Device, ev.card, h}, &drained);
        }
        // Calls back only if the caller had read everything before. With 2 items and position 2
        // the append fires; a further append before the caller reads sees position 2 of 3 and
        // stays quiet, since the callback already queued will find both.
        if (appended && drained)
            fire(self);
    }
};

struct InterestNote : Note {
    ServiceKey key;
    uint64_t guid = 0;
    io_service_t service = IO_OBJECT_NULL; // owned
    IOServiceInterestCallback callback = nullptr;
    void* refcon = nullptr;
    bool terminated = false; // touched on the port's loop only
    ~InterestNote() override {
        if (service)
            IOObjectRelease(service);
    }

    // Tells whether the service is still on its card. Services other than devices count as present
    // whatever the bus reports.
    bool present() const {
        if (key.kind != ServiceKind::Device)
            return true;
        const simbus::NodeInfo n = bus->node(key.node);
        return n.present && n.card == key.card;
    }
    // Queues a message for the port's loop. Messages queued before a termination still arrive;
    // those after it are dropped, even if the same device is plugged in again, because terminated
    // is not reset.
    void send(const std::shared_ptr<InterestNote>& self, UInt32 message) {
        std::weak_ptr<InterestNote> w = self;
        port->post([w, message] {
            auto n = w.lock();
            if (!n || n->ended || n->terminated)
                return;
            if (message == kIOMessageServiceIsTerminated)
                n->terminated = true;
            const io_service_t s = n->service;
            IOObjectRetain(s); // the callback may end the notification
            n->callback(n->refcon, s, message, nullptr);
            IOObjectRelease(s);
        });
    }
    // Maps bus events on the service's card to messages: a reset suspends it, and the topology
    // change announces itself before the resume. An added node sends nothing.
    void onBusEvent(const std::shared_ptr<InterestNote>& self, const simbus::BusEvent& ev) {
        if (ev.card != key.card)
            return;
        switch (ev.kind) {
        case simbus::BusEventKind::BusReset:
            if (present())
                send(self, kIOMessageServiceIsSuspended);
            break;
        // Compares the event's GUID with the one saved at registration instead of asking
        // present(), which would be false for a node already gone.
        case simbus::BusEventKind::NodeRemoved:
            if (key.kind == ServiceKind::Device && ev.guid == guid)
                send(self, kIOMessageServiceIsTerminated);
            break;
        case simbus::BusEventKind::TopologyChanged:
            if (present()) {
                send(self, kIOFWMessageTopologyChanged);
                send(self, kIOMessageServiceIsResumed);
            }
            break;
        case simbus::BusEventKind::NodeAdded:
            break;
        }
    }
};

// Live interest notifications, for messages sent by tests.
struct Interests {
    std::mutex mutex;
    std::vector<std::weak_ptr<InterestNote>> notes;
};
// Allocated once and not destroyed, so it stays usable while static destructors run.
Interests& interests() {
    static Interests* i = new Interests;
    return *i;
}

// The four publish and match types are treated alike: services already there are listed first,
// then those that appear.
bool isPublishType(const char* t) {
    return std::strcmp(t, kIOPublishNotification) == 0 || std::strcmp(t, kIOFirstPublishNotification) == 0 ||
           std::strcmp(t, kIOMatchedNotification) == 0 || std::strcmp(t, kIOFirstMatchNotification) == 0;
}

} // namespace
} // namespace iokit

// The caller's handle. Notes share impl, so the Port can outlive it; destroyed then turns their
// posts into no-ops.
struct IONotificationPort {
    std::shared_ptr<iokit::Port> impl;
};

using namespace iokit;

extern "C" {

IONotificationPortRef IONotificationPortCreate(mach_port_t) {
    auto p = std::make_shared<Port>();
    CFRunLoopSourceContext ctx{};
    // The source gets a weak reference because the Port owns the source; a strong one would form a
    // cycle and neither would be freed.
    ctx.info = new std::weak_ptr<Port>(p);
    ctx.release = portForget;
    ctx.schedule = portSchedule;
    ctx.cancel = portCancel;
    ctx.perform = portPerform;
    p->source = CFRunLoopSourceCreate(nullptr, 0, &ctx);
    if (!p->source)
        return nullptr;
    ++gLiveInterfaces;
    return new IONotificationPort{std::move(p)};
}

// Detaches the source and loop under the lock, then works on them unlocked: removing the source
// can call portCancel, which takes the same mutex and would deadlock.
void IONotificationPortDestroy(IONotificationPortRef notify) {
    if (!notify)
        return;
    Port& p = *notify->impl;
    CFRunLoopSourceRef src;
    CFRunLoopRef rl;
    std::deque<std::function<void()>> dropped; // freed outside the lock
    {
        std::lock_guard l(p.mutex);
        p.destroyed = true;
        dropped.swap(p.queue);
        src = std::exchange(p.source, nullptr);
        rl = std::exchange(p.loop, nullptr);
    }
    if (rl) {
        CFRunLoopRemoveSource(rl, src, kCFRunLoopDefaultMode);
        CFRunLoopWakeUp(rl); // so that it lets go of the source soon
        CFRelease(rl);
    }
    CFRunLoopSourceInvalidate(src);
    CFRelease(src);
    --gLiveInterfaces;
    delete notify;
}

// The source is returned without a retain; the port still owns it.
CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify) {
    if (!notify)
        return nullptr;
    std::lock_guard l(notify->impl->mutex);
    return notify->impl->source;
}

kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification) {
    if (!matching)
        return kIOReturnBadArgument;
    // A class name must fit with its terminator, so at most 63 bytes of UTF-8; a longer one is
    // refused. It is copied out before the dictionary is released, and that release consumes the
    // caller's reference even when an argument is bad.
    char cls[64] = "";
    CFStringRef v = static_cast<CFStringRef>(CFDictionaryGetValue(matching, CFSTR("IOProviderClass")));
    const bool named =
        v && CFGetTypeID(v) == CFStringGetTypeID() && CFStringGetCString(v, cls, sizeof cls, kCFStringEncodingUTF8);
    CFRelease(matching);
    if (!notifyPort || !notificationType || !callback || !notification || !named)
        return kIOReturnBadArgument;
    const bool terminate = std::strcmp(notificationType, kIOTerminatedNotification) == 0;
    if (!terminate && !isPublishType(notificationType))
        return kIOReturnUnsupported;

    auto note = std::make_shared<MatchNote>();
    note->port = notifyPort->impl;
    note->bus = simbus::SimBus::instance();
    note->cls = cls;
    note->terminate = terminate;
    note->callback = callback;
    note->refcon = refCon;
    std::weak_ptr<MatchNote> w = note;
    // Held while the present services are listed, so that a node added meanwhile is listed once.
    std::lock_guard l(note->mutex);
    // Listening starts before listing, so no node is missed. One plugged in between is in items
    // and also raises an event; the handler waits for the mutex, finds the node in present and
    // returns.
    note->listener = note->bus->onBusEvent([w](const simbus::BusEvent& ev) {
        if (auto n = w.lock(); n && !n->ended)
            n->onBusEvent(n, ev);
    });
    std::vector<ServiceKey> items = matchingServices(note->bus, cls);
    for (const auto& k : items)
        if (k.kind == ServiceKind::Device)
            note->present.insert(k.node);
    // A terminate notification starts with an empty iterator, which counts as drained, so the
    // first removal fires without any read by the caller.
    if (terminate)
        items.clear();
    auto tie = std::make_shared<Tie>();
    // From here the iterator's tie owns the note; the caller ends the notification by releasing
    // the iterator.
    tie->note = note;
    note->iterator = makeIterator(std::move(items), std::move(tie));
    *notification = note->iterator;
    return KERN_SUCCESS;
}

kern_return_t IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refCon, io_object_t* notification) {
    // serviceKey fills key before key.bus is tested, so the order of this condition matters.
    // Handles that are not services are refused.
    ServiceKey key;
    if (!notifyPort || !interestType || !callback || !notification || !serviceKey(service, &key) || !key.bus)
        return kIOReturnBadArgument;
    if (std::strcmp(interestType, kIOGeneralInterest) != 0)
        return kIOReturnUnsupported;
    auto note = std::make_shared<InterestNote>();
    note->port = notifyPort->impl;
    note->bus = key.bus;
    note->key = key;
    note->guid = key.bus->node(key.node).guid;
    // A handle of the note's own, so callbacks still have a valid service after the caller
    // releases the one passed in.
    note->service = makeServiceHandle(key);
    note->callback = callback;
    note->refcon = refCon;
    std::weak_ptr<InterestNote> w = note;
    note->listener = note->bus->onBusEvent([w](const simbus::BusEvent& ev) {
        if (auto n = w.lock(); n && !n->ended)
            n->onBusEvent(n, ev);
    });
    {
        auto& all = interests();
        std::lock_guard l(all.mutex);
        all.notes.erase(std::remove_if(all.notes.begin(), all.notes.end(),
                                       [](const std::weak_ptr<InterestNote>& n) { return n.expired(); }),
                        all.notes.end());
        all.notes.push_back(note);
    }
    auto tie = std::make_shared<Tie>();
    tie->note = note;
    *notification = makeTiedHandle(std::move(tie));
    return KERN_SUCCESS;
}

// Queues the message for the live interest notes with this GUID and returns how many there were.
// That counts messages handed to send, not callbacks made: a note may end or be terminated first.
// Sending happens after the list's lock is released.
int IOKitStandInSendInterestMessage(UInt64 guid, UInt32 messageType) {
    std::vector<std::shared_ptr<InterestNote>> targets;
    {
        auto& all = interests();
        std::lock_guard l(all.mutex);
        for (auto& w : all.notes)
            if (auto n = w.lock(); n && !n->ended && n->guid == guid)
                targets.push_back(std::move(n));
    }
    for (auto& n : targets)
        n->send(n, messageType);
    return int(targets.size());
}

} // extern "C"
