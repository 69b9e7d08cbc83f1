/*
 * Simulates a multi-card bus in memory: hosts and cameras are nodes on numbered cards, and
 * transfers between them are direct calls rather than queued packets. Host transfers resolve a
 * node ID to a camera front and call it; camera transfers look up a mapped host range or channel
 * listener and call its sink. Node, card and subscription state sits in Impl behind one mutex,
 * which is released before sinks and listeners run. An in-flight count on each subscription lets
 * removal wait for callbacks still running. Create a card with addLocalNode before putting other
 * nodes on it, because lookups index the card table by a node's card number.
 */
#include "platform/simbus/SimBus.h"

#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraUsbFront.h"

#include <algorithm>
#include <map>

namespace simbus {

// The names end up as notes in the log, so changing one changes what readers of the log have to
// match.
const char* outcomeName(Outcome o) {
    switch (o) {
    case Outcome::Ok:
        return "ok";
    case Outcome::Timeout:
        return "timeout";
    case Outcome::BusReset:
        return "bus_reset";
    case Outcome::AddressError:
        return "address_error";
    case Outcome::Gone:
        return "gone";
    }
    // Reached by a value without a case above. With no default label, compilers can warn when an
    // enumerator is added but not handled here.
    return "?";
}

namespace {
// Callbacks this thread is inside of, so that removing one from within itself does not wait
// for itself.
thread_local std::vector<const void*> tlsDelivering;
} // namespace

// Nodes are not erased while the bus lives: unplugging only clears `present`. That keeps handles
// usable as indexes and lets camera pointers be used after the lock is released.
struct SimBus::Node {
    NodeHandle handle = kNoNode;
    uint64_t guid = 0;
    NodeKind kind = NodeKind::Local;
    int card = 0;
    bool present = true;
    // Low six bits of the node ID, under the local-bus prefix 0xFFC0: phys 3 gives 0xFFC3. The
    // number stays here while the node is absent but does not count as taken then.
    int phys = 0;
    std::array<uint8_t, 16> cls{};
    // Null for hosts, so a non-null pointer is also the test for a camera. Only the bus destructor
    // moves it out.
    std::unique_ptr<Camera1394Front> cam;
};

// Held by shared_ptr, so a slot already erased from its map stays alive for a thread that is still
// inside its callback.
template <class T> struct SimBus::Slot {
    T value;
    // Raised under the mutex in the same locked section that picks the slot, before the callback
    // starts. Raising it later would let a removal finish between lookup and call.
    int inFlight = 0;
};

// Covers addresses from addr up to but not including addr + len, in the address space of the one
// host node `local`.
struct SimBus::Range {
    NodeHandle local = kNoNode;
    uint64_t addr = 0;
    size_t len = 0;
    Access access = Access::Write;
    HostRangeSink sink;
    // How many of the next matching camera writes to divert from onWrite to onSkipped.
    int skip = 0;
};

struct SimBus::Listener {
    int card = 0;
    int channel = 0;
    IsoSink sink;
    bool withLost = false;
};

struct SimBus::Impl {
    // Not recursive: code holding it must not call a public SimBus method that locks, nor a
    // callback that might.
    mutable std::mutex m;
    std::condition_variable cv;
    std::vector<std::unique_ptr<Node>> nodes; // index = handle
    struct Card {
        uint64_t hostGuid = 0;
        NodeHandle local = kNoNode;
        // Starts at 1 because 0 has its own meaning: a transfer with generation 0 is not checked,
        // and generation() returns 0 for an unknown card.
        uint32_t generation = 1;
        // Bit n is set while channel n is allocated.
        uint64_t channels = 0;
    };
    std::vector<Card> cards;
    // Shared by ranges and all three listener kinds, so an ID handed to the wrong remove method
    // finds nothing instead of hitting an unrelated entry.
    int nextId = 1;
    std::map<int, std::shared_ptr<Slot<Range>>> ranges;
    std::map<int, std::shared_ptr<Slot<Listener>>> listeners;
    std::map<int, std::shared_ptr<Slot<BusListener>>> busListeners;
    std::map<int, std::shared_ptr<Slot<std::function<void(uint64_t, bool)>>>> usbListeners;
    std::vector<std::unique_ptr<CameraUsbFront>> usb;
    std::vector<AsyncFault> asyncFaults;
    // Matches counted so far for each fault, parallel to asyncFaults; it is compared with the
    // fault's skip value.
    std::vector<int> asyncSeen;
    Pacing pacing = Pacing::Burst;
    bool resetStops = true;
    bool resetKeeps = true;

    Node* nodeAt(NodeHandle h) const { return h < nodes.size() ? nodes[h].get() : nullptr; }
    // Picks the lowest number no present node on the card uses. With 0, 1 and 3 taken it returns
    // 2. The search stops at 62 because 63 would give node ID 0xFFFF, which stands for an absent
    // node; if everything is taken, the result is 62.
    int freePhys(int card) const {
        for (int p = 0; p < 63; ++p) {
            bool used = false;
            for (const auto& n : nodes)
                used |= n->present && n->card == card && n->phys == p;
            if (!used)
                return p;
        }
        return 62;
    }
    // Absent nodes keep their old number, so the `present` test is what stops a reused ID from
    // finding the unplugged node.
    Node* present(int card, uint16_t nodeId) const {
        for (const auto& n : nodes)
            if (n->present && n->card == card && (0xFFC0 | n->phys) == nodeId)
                return n.get();
        return nullptr;
    }
    // Accepts local and foreign hosts alike but leaves out cameras, so a camera cannot be the
    // target of another camera's transfer.
    Node* hostByGuid(int card, uint64_t guid) const {
        for (const auto& n : nodes)
            if (n->present && n->card == card && n->kind != NodeKind::Camera && n->guid == guid)
                return n.get();
        return nullptr;
    }
    // The target of a host's block transfer, or the outcome that ends it before the camera sees it.
    std::optional<Outcome> resolveAsync(NodeHandle src, uint16_t dstNodeId, uint32_t generation,
                                        AsyncFault::Direction dir, uint64_t addr48, Camera1394Front*& cam,
                                        uint64_t& srcGuid, std::optional<Outcome>* late = nullptr) {
        // The camera pointer outlives this lock, which is needed because the caller runs the
        // camera's handler without it.
        std::lock_guard lock(m);
        const Node* s = nodeAt(src);
        if (!s || !s->present || s->kind == NodeKind::Camera)
            return Outcome::Gone;
        srcGuid = s->guid;
        const Node* d = present(s->card, dstNodeId);
        // Tested before the missing-node case: after a reset the ID may belong to nobody or to
        // another node, and the requester should learn of the reset first. Generation 0 skips the
        // test.
        if (generation != 0 && generation != cards[size_t(s->card)].generation)
            return Outcome::BusReset;
        if (!d)
            return Outcome::Gone;
        bool delivered = false;
        // Asked only after the source, generation and target checks, so a transfer that fails
        // those does not use up a fault.
        if (auto f = asyncFault(dir, addr48, &delivered)) {
            // A delivered fault still lets the transfer reach the camera, but only if the caller
            // passed `late` to receive the outcome. Without it, as for reads, the fault ends the
            // transfer here.
            if (!delivered || !late)
                return f;
            *late = f;
        }
        if (!d->cam)
            return Outcome::AddressError;
        cam = d->cam.get();
        return std::nullopt;
    }

    std::optional<Outcome> asyncFault(AsyncFault::Direction dir, uint64_t addr, bool* delivered) {
        // Faults can be added at any time; new entries start with a count of zero while the older
        // counts are kept.
        asyncSeen.resize(asyncFaults.size(), 0);
        for (size_t i = 0; i < asyncFaults.size(); ++i) {
            AsyncFault& f = asyncFaults[i];
            // A count of 0 is used up, a positive one falls with each hit, and a negative one is
            // left alone and so does not run out.
            if (f.count == 0)
                continue;
            if (f.direction != AsyncFault::Any && f.direction != dir)
                continue;
            if (f.address != ~uint64_t{0} && f.address != addr)
                continue;
            // The post-increment counts this match. With skip 2 and count 1, matches one and two
            // pass, the third gets the fault, and after that the fault is spent. A skipped match
            // goes on to the later faults, which count it too.
            if (asyncSeen[i]++ < f.skip)
                continue;
            if (f.count > 0)
                --f.count;
            *delivered = f.delivered;
            return f.outcome;
        }
        return std::nullopt;
    }
    // Waits until nobody but this thread is inside `slot`'s callback.
    template <class S> void drain(std::unique_lock<std::mutex>& lk, const std::shared_ptr<S>& slot) {
        // A thread inside this callback can never see the count reach zero, so its own entries are
        // allowed for. If it removes itself while one other thread is inside, inFlight is 2 and
        // mine is 1, and it waits only for the other.
        const int mine = int(std::count(tlsDelivering.begin(), tlsDelivering.end(), slot.get()));
        cv.wait(lk, [&] { return slot->inFlight <= mine; });
    }
    // Runs `fn` on a slot outside the lock (its in-flight count already raised), keeping
    // removal waiting until it returns.
    template <class S, class F> void call(const std::shared_ptr<S>& slot, F&& fn) {
        // Registers the slot for this thread so drain can recognise a removal made from within the
        // callback. `fn` must not throw: the pop and the decrement below would not run, and a
        // later removal would wait forever.
        tlsDelivering.push_back(slot.get());
        fn(slot->value);
        tlsDelivering.pop_back();
        std::lock_guard lock(m);
        --slot->inFlight;
        // Wakes all waiters because one condition variable serves every slot, and the removal
        // waiting on this one may not be the first in line.
        cv.notify_all();
    }
};

SimBus::SimBus() : impl_(std::make_unique<Impl>()) {}

SimBus::~SimBus() {
    // Cameras first: their workers may still be writing into host ranges.
    std::vector<std::unique_ptr<Camera1394Front>> cams;
    // Both lists are emptied outside the lock, since a camera worker finishing a transfer needs
    // the same mutex and would block a destructor waiting for it.
    std::vector<std::unique_ptr<CameraUsbFront>> usb;
    {
        std::lock_guard lock(impl_->m);
        for (auto& n : impl_->nodes)
            if (n->cam)
                cams.push_back(std::move(n->cam));
        usb = std::move(impl_->usb);
    }
    cams.clear();
    usb.clear();
}

// Each call makes a new card and returns its index, which the other methods take as `card`. On a
// card without nodes the host gets physical number 0, so node ID 0xFFC0.
int SimBus::addLocalNode(uint64_t hostGuid) {
    std::lock_guard lock(impl_->m);
    const int card = int(impl_->cards.size());
    auto n = std::make_unique<Node>();
    n->handle = NodeHandle(impl_->nodes.size());
    n->guid = hostGuid;
    n->kind = NodeKind::Local;
    n->card = card;
    n->phys = impl_->freePhys(card);
    Impl::Card c;
    c.hostGuid = hostGuid;
    c.local = n->handle;
    impl_->cards.push_back(c);
    impl_->nodes.push_back(std::move(n));
    return card;
}

NodeHandle SimBus::localNode(int card) const {
    std::lock_guard lock(impl_->m);
    return card >= 0 && size_t(card) < impl_->cards.size() ? impl_->cards[size_t(card)].local : kNoNode;
}

int SimBus::cardCount() const {
    std::lock_guard lock(impl_->m);
    return int(impl_->cards.size());
}

// Adds a further host to a card without replacing its local node, so localNode() does not return
// it. Its handle still works as the source of transfers and as the owner of mapped ranges.
NodeHandle SimBus::addForeignHost(uint64_t guid, int card) {
    std::lock_guard lock(impl_->m);
    auto n = std::make_unique<Node>();
    n->handle = NodeHandle(impl_->nodes.size());
    n->guid = guid;
    n->kind = NodeKind::ForeignHost;
    n->card = card;
    n->phys = impl_->freePhys(card);
    const NodeHandle h = n->handle;
    impl_->nodes.push_back(std::move(n));
    return h;
}

// Adding a camera leaves the generation alone and sends listeners no event; only the log records
// it. The returned reference stays valid until the bus is destroyed, through any unplug and plug.
Camera1394Front& SimBus::addCamera(const CameraModel& model, uint64_t guid, Personality personality, int card) {
    Camera1394Front* cam;
    {
        std::lock_guard lock(impl_->m);
        auto n = std::make_unique<Node>();
        n->handle = NodeHandle(impl_->nodes.size());
        n->guid = guid;
        n->kind = NodeKind::Camera;
        n->card = card;
        n->phys = impl_->freePhys(card);
        n->cls = model.interfaceClass();
        // Built with the mutex held, so the front's constructor must not call bus methods that
        // lock.
        n->cam = std::make_unique<Camera1394Front>(*this, n->handle, model, guid, personality, card);
        cam = n->cam.get();
        impl_->nodes.push_back(std::move(n));
    }
    LogEntry e;
    e.actor = guid;
    e.kind = "node_added";
    e.code = card;
    log_.append(e);
    return *cam;
}

// Finds unplugged cameras too, so a test can get hold of one to plug it back in.
Camera1394Front* SimBus::camera(uint64_t guid) {
    std::lock_guard lock(impl_->m);
    for (auto& n : impl_->nodes)
        if (n->cam && n->guid == guid)
            return n->cam.get();
    return nullptr;
}

std::vector<Camera1394Front*> SimBus::cameras() {
    std::lock_guard lock(impl_->m);
    std::vector<Camera1394Front*> out;
    for (auto& n : impl_->nodes)
        if (n->cam)
            out.push_back(n->cam.get());
    return out;
}

// Brings an absent camera back, possibly on another card. Does nothing if it is already present or
// the card does not exist. State changes and events are prepared under the lock; cameras are told
// next, then the log is written, and listeners hear last.
void SimBus::plug(Camera1394Front& cam, int card) {
    std::vector<BusEvent> events;
    std::vector<Camera1394Front*> others;
    {
        std::lock_guard lock(impl_->m);
        Node* n = impl_->nodeAt(cam.node());
        if (!n || n->present || card < 0 || size_t(card) >= impl_->cards.size())
            return;
        n->card = card;
        // Chosen while the node is still marked absent, so its old number does not count as taken
        // and can be given to it again.
        n->phys = impl_->freePhys(card);
        n->present = true;
        const uint32_t gen = ++impl_->cards[size_t(card)].generation;
        for (auto& o : impl_->nodes)
            if (o->cam && o.get() != n && o->present && o->card == card)
                others.push_back(o->cam.get());
        events.push_back({BusEventKind::BusReset, card, gen, 0, 0xFFFF});
        events.push_back({BusEventKind::NodeAdded, card, gen, n->guid, uint16_t(0xFFC0 | n->phys)});
        events.push_back({BusEventKind::TopologyChanged, card, gen, 0, 0xFFFF});
    }
    cam.setCard(card);
    // Must run after the lock is released: the two reset getters take the same mutex. The plugged
    // camera gets setCard instead of a reset call.
    for (auto* o : others)
        o->onBusReset(resetKeepsOwnership(), resetStopsStreaming());
    LogEntry e;
    e.actor = cam.guid();
    e.kind = "plug";
    e.code = card;
    log_.append(e);
    std::vector<std::shared_ptr<Slot<BusListener>>> ls;
    {
        std::lock_guard lock(impl_->m);
        for (auto& [id, s] : impl_->busListeners) {
            // Raised once for the whole round of events and lowered at the end, so a removal on
            // another thread returns only after the round is over.
            ++s->inFlight;
            ls.push_back(s);
        }
    }
    for (const auto& ev : events)
        for (auto& s : ls) {
            tlsDelivering.push_back(s.get());
            s->value(ev);
            tlsDelivering.pop_back();
        }
    std::lock_guard lock(impl_->m);
    for (auto& s : ls)
        --s->inFlight;
    impl_->cv.notify_all();
}

// Counterpart of plug. A second call on an absent camera returns early, without raising the
// generation or sending events.
void SimBus::unplug(Camera1394Front& cam) {
    std::vector<BusEvent> events;
    std::vector<Camera1394Front*> others;
    {
        std::lock_guard lock(impl_->m);
        Node* n = impl_->nodeAt(cam.node());
        if (!n || !n->present)
            return;
        n->present = false;
        const int card = n->card;
        const uint32_t gen = ++impl_->cards[size_t(card)].generation;
        for (auto& o : impl_->nodes)
            if (o->cam && o.get() != n && o->present && o->card == card)
                others.push_back(o->cam.get());
        events.push_back({BusEventKind::BusReset, card, gen, 0, 0xFFFF});
        // The number is still in the node after `present` is cleared, so the event can carry the
        // ID the camera had.
        events.push_back({BusEventKind::NodeRemoved, card, gen, n->guid, uint16_t(0xFFC0 | n->phys)});
        events.push_back({BusEventKind::TopologyChanged, card, gen, 0, 0xFFFF});
    }
    cam.onUnplug();
    for (auto* o : others)
        o->onBusReset(resetKeepsOwnership(), resetStopsStreaming());
    LogEntry e;
    e.actor = cam.guid();
    e.kind = "unplug";
    log_.append(e);
    std::vector<std::shared_ptr<Slot<BusListener>>> ls;
    {
        std::lock_guard lock(impl_->m);
        for (auto& [id, s] : impl_->busListeners) {
            ++s->inFlight;
            ls.push_back(s);
        }
    }
    for (const auto& ev : events)
        for (auto& s : ls) {
            tlsDelivering.push_back(s.get());
            s->value(ev);
            tlsDelivering.pop_back();
        }
    std::lock_guard lock(impl_->m);
    for (auto& s : ls)
        --s->inFlight;
    impl_->cv.notify_all();
}

// Raises the card's generation, so transfers that carry the old one end with BusReset. With
// `renumber` the node IDs move as well, and callers have to look them up again.
void SimBus::busReset(int card, bool renumber) {
    std::vector<Camera1394Front*> cams;
    uint32_t gen;
    {
        std::lock_guard lock(impl_->m);
        if (card < 0 || size_t(card) >= impl_->cards.size())
            return;
        gen = ++impl_->cards[size_t(card)].generation;
        if (renumber) {
            // Reverse the physical ids of the present nodes: every node ID changes when there
            // are two or more nodes.
            std::vector<Node*> ps;
            for (auto& n : impl_->nodes)
                if (n->present && n->card == card)
                    ps.push_back(n.get());
            // Nodes are stored in handle order, which need not match their physical numbers, so
            // they are sorted before being reversed. Gaps close on the way: 0, 2 and 5 become 2, 1
            // and 0. With 0, 1 and 2 the middle node keeps its number.
            std::sort(ps.begin(), ps.end(), [](Node* a, Node* b) { return a->phys < b->phys; });
            for (size_t i = 0; i < ps.size(); ++i)
                ps[i]->phys = int(ps.size() - 1 - i);
        }
        for (auto& n : impl_->nodes)
            if (n->cam && n->present && n->card == card)
                cams.push_back(n->cam.get());
    }
    LogEntry e;
    e.kind = "bus_reset";
    e.code = card;
    e.note = renumber ? "renumber" : "";
    log_.append(e);
    for (auto* c : cams)
        c->onBusReset(resetKeepsOwnership(), resetStopsStreaming());
    std::vector<std::shared_ptr<Slot<BusListener>>> ls;
    {
        std::lock_guard lock(impl_->m);
        for (auto& [id, s] : impl_->busListeners) {
            ++s->inFlight;
            ls.push_back(s);
        }
    }
    const BusEvent evs[] = {{BusEventKind::BusReset, card, gen, 0, 0xFFFF},
                            {BusEventKind::TopologyChanged, card, gen, 0, 0xFFFF}};
    for (const auto& ev : evs)
        for (auto& s : ls) {
            tlsDelivering.push_back(s.get());
            s->value(ev);
            tlsDelivering.pop_back();
        }
    std::lock_guard lock(impl_->m);
    for (auto& s : ls)
        --s->inFlight;
    impl_->cv.notify_all();
}

// Lists absent nodes as well, with node ID 0xFFFF, so check `present` before addressing one.
std::vector<NodeInfo> SimBus::nodes(int card) const {
    std::lock_guard lock(impl_->m);
    std::vector<NodeInfo> out;
    for (const auto& n : impl_->nodes) {
        if (n->card != card)
            continue;
        NodeInfo i;
        i.handle = n->handle;
        i.guid = n->guid;
        i.nodeId = n->present ? uint16_t(0xFFC0 | n->phys) : 0xFFFF;
        i.generation = impl_->cards[size_t(card)].generation;
        i.kind = n->kind;
        i.present = n->present;
        i.card = n->card;
        i.interfaceClass = n->cls;
        out.push_back(i);
    }
    return out;
}

NodeInfo SimBus::node(NodeHandle h) const {
    std::lock_guard lock(impl_->m);
    NodeInfo i;
    const Node* n = impl_->nodeAt(h);
    // An unknown handle gives a default-constructed NodeInfo rather than an error.
    if (!n)
        return i;
    i.handle = h;
    i.guid = n->guid;
    i.nodeId = n->present ? uint16_t(0xFFC0 | n->phys) : 0xFFFF;
    i.generation = impl_->cards[size_t(n->card)].generation;
    i.kind = n->kind;
    i.present = n->present;
    i.card = n->card;
    i.interfaceClass = n->cls;
    return i;
}

NodeHandle SimBus::nodeById(int card, uint16_t nodeId) const {
    std::lock_guard lock(impl_->m);
    const Node* n = impl_->present(card, nodeId);
    return n ? n->handle : kNoNode;
}

uint32_t SimBus::generation(int card) const {
    std::lock_guard lock(impl_->m);
    return card >= 0 && size_t(card) < impl_->cards.size() ? impl_->cards[size_t(card)].generation : 0;
}

// Matches hosts and cameras alike and returns 0xFFFF if no present node on the card has the GUID.
// The result holds only until the next reset that renumbers.
uint16_t SimBus::nodeIdOfGuid(int card, uint64_t guid) const {
    std::lock_guard lock(impl_->m);
    for (const auto& n : impl_->nodes)
        if (n->present && n->card == card && n->guid == guid)
            return uint16_t(0xFFC0 | n->phys);
    return 0xFFFF;
}

// ---------------------------------------------------------------- USB cameras

CameraUsbFront& SimBus::addUsbCamera(const CameraModel& model, uint64_t guid) {
    // USB cameras are kept apart from the nodes: they have no card, node ID or generation. They
    // write to the bus's log through the pointer given here.
    std::lock_guard lock(impl_->m);
    impl_->usb.push_back(std::make_unique<CameraUsbFront>(model, guid, &log_));
    return *impl_->usb.back();
}

std::vector<CameraUsbFront*> SimBus::usbCameras() {
    std::lock_guard lock(impl_->m);
    std::vector<CameraUsbFront*> out;
    for (auto& c : impl_->usb)
        out.push_back(c.get());
    return out;
}

void SimBus::usbPlug(CameraUsbFront& cam) {
    if (cam.present())
        return;
    // Set before the listeners run, so one that looks at the camera from its callback finds the
    // new state.
    cam.setPresent(true);
    std::vector<std::shared_ptr<Slot<std::function<void(uint64_t, bool)>>>> ls;
    {
        std::lock_guard lock(impl_->m);
        for (auto& [id, s] : impl_->usbListeners) {
            ++s->inFlight;
            ls.push_back(s);
        }
    }
    // Unlike the rounds in plug and unplug, each count falls as soon as its own callback returns,
    // because `call` lowers it.
    for (auto& s : ls)
        impl_->call(s, [&](auto& fn) { fn(cam.guid(), true); });
}

void SimBus::usbUnplug(CameraUsbFront& cam) {
    if (!cam.present())
        return;
    cam.setPresent(false);
    std::vector<std::shared_ptr<Slot<std::function<void(uint64_t, bool)>>>> ls;
    {
        std::lock_guard lock(impl_->m);
        for (auto& [id, s] : impl_->usbListeners) {
            ++s->inFlight;
            ls.push_back(s);
        }
    }
    for (auto& s : ls)
        impl_->call(s, [&](auto& fn) { fn(cam.guid(), false); });
}

int SimBus::onUsbEvent(std::function<void(uint64_t, bool)> fn) {
    std::lock_guard lock(impl_->m);
    const int id = impl_->nextId++;
    impl_->usbListeners[id] = std::make_shared<Slot<std::function<void(uint64_t, bool)>>>(
        Slot<std::function<void(uint64_t, bool)>>{std::move(fn), 0});
    return id;
}

void SimBus::removeUsbListener(int id) {
    std::unique_lock lk(impl_->m);
    auto it = impl_->usbListeners.find(id);
    if (it == impl_->usbListeners.end())
        return;
    // The local copy keeps the slot alive after the erase. Erasing comes before draining so that
    // no new delivery can pick the slot up while this thread waits.
    auto slot = it->second;
    impl_->usbListeners.erase(it);
    impl_->drain(lk, slot);
}

// ---------------------------------------------------------------- host transport

Outcome SimBus::writeBlock(NodeHandle src, uint16_t dstNodeId, uint32_t generation, uint64_t addr48,
                           const uint8_t* wire, size_t len) {
    Camera1394Front* cam = nullptr;
    uint64_t srcGuid = 0;
    // Set when the camera should process the write but the requester must be told something else.
    std::optional<Outcome> late;
    const std::optional<Outcome> early =
        impl_->resolveAsync(src, dstNodeId, generation, AsyncFault::Write, addr48, cam, srcGuid, &late);
    LogEntry e;
    e.actor = srcGuid;
    e.kind = "host_write";
    e.address = addr48;
    e.bytes.assign(wire, wire + len);
    // Runs without the bus lock, so the camera may call back into the bus while handling the
    // write.
    const Outcome o = early ? *early : cam->hostWrite(srcGuid, addr48, wire, len);
    e.note = outcomeName(o); // what reached the camera; a lost acknowledge is only the requester's view
    log_.append(std::move(e));
    // With a delivered Timeout fault, the camera takes the write and the log says what it
    // answered, for instance "ok", while the caller gets Timeout.
    return !early && late ? *late : o;
}

Outcome SimBus::readBlock(NodeHandle src, uint16_t dstNodeId, uint32_t generation, uint64_t addr48, uint8_t* out,
                          size_t len) {
    Camera1394Front* cam = nullptr;
    uint64_t srcGuid = 0;
    const std::optional<Outcome> early =
        impl_->resolveAsync(src, dstNodeId, generation, AsyncFault::Read, addr48, cam, srcGuid);
    const Outcome o = early ? *early : cam->hostRead(srcGuid, addr48, out, len);
    LogEntry e;
    e.actor = srcGuid;
    e.kind = "host_read";
    e.address = addr48;
    // The output buffer is logged only after success; otherwise its contents need not come from
    // the camera.
    if (o == Outcome::Ok)
        e.bytes.assign(out, out + len);
    e.note = outcomeName(o);
    log_.append(std::move(e));
    return o;
}

// Returns -1 for a camera or unknown node, an empty range, an end beyond the 48-bit address space,
// or an overlap with a range of the same node.
int SimBus::mapHostRange(NodeHandle local, uint64_t addr48, size_t len, Access access, HostRangeSink sink) {
    std::lock_guard lock(impl_->m);
    const Node* n = impl_->nodeAt(local);
    if (!n || n->kind == NodeKind::Camera || len == 0 || addr48 + len > (uint64_t{1} << 48))
        return -1;
    for (const auto& [id, r] : impl_->ranges) {
        const Range& o = r->value;
        // Ranges that merely touch are allowed. Next to one at 0x1000 of length 0x100, a range at
        // 0x1100 is accepted and one at 0x10FF refused. Having no overlaps means at most one range
        // can contain a given transfer.
        if (o.local == local && addr48 < o.addr + o.len && o.addr < addr48 + len)
            return -1;
    }
    const int id = impl_->nextId++;
    auto slot = std::make_shared<Slot<Range>>();
    slot->value = Range{local, addr48, len, access, std::move(sink), 0};
    impl_->ranges[id] = slot;
    return id;
}

// On return no other thread is inside the range's sink, so memory used only by the sink may be
// released. Do not call it while holding a lock that the sink needs.
void SimBus::unmapHostRange(int rangeId) {
    std::unique_lock lk(impl_->m);
    auto it = impl_->ranges.find(rangeId);
    if (it == impl_->ranges.end())
        return;
    auto slot = it->second;
    impl_->ranges.erase(it);
    impl_->drain(lk, slot);
}

int SimBus::listen(NodeHandle local, int channel, IsoSink sink, bool withLost) {
    std::lock_guard lock(impl_->m);
    const Node* n = impl_->nodeAt(local);
    if (!n || channel < 0 || channel > 63)
        return -1;
    const int id = impl_->nextId++;
    auto slot = std::make_shared<Slot<Listener>>();
    // The card is copied from the node now, and deliveries compare against this copy instead of
    // looking the node up again.
    slot->value = Listener{n->card, channel, std::move(sink), withLost};
    impl_->listeners[id] = slot;
    return id;
}

void SimBus::unlisten(int listenerId) {
    std::unique_lock lk(impl_->m);
    auto it = impl_->listeners.find(listenerId);
    if (it == impl_->listeners.end())
        return;
    auto slot = it->second;
    impl_->listeners.erase(it);
    impl_->drain(lk, slot);
}

int SimBus::onBusEvent(BusListener fn) {
    std::lock_guard lock(impl_->m);
    const int id = impl_->nextId++;
    auto slot = std::make_shared<Slot<BusListener>>();
    slot->value = std::move(fn);
    impl_->busListeners[id] = slot;
    return id;
}

void SimBus::removeBusListener(int id) {
    std::unique_lock lk(impl_->m);
    auto it = impl_->busListeners.find(id);
    if (it == impl_->busListeners.end())
        return;
    auto slot = it->second;
    impl_->busListeners.erase(it);
    impl_->drain(lk, slot);
}

// Order matters: for each transfer the first matching fault that is not spent or skipping decides
// the outcome.
void SimBus::addAsyncFault(const AsyncFault& f) {
    std::lock_guard lock(impl_->m);
    impl_->asyncFaults.push_back(f);
}

// Adds to skips still pending, so two calls with 1 and 2 divert three writes. An unknown range is
// ignored.
void SimBus::skipRange(int rangeId, int count) {
    std::lock_guard lock(impl_->m);
    auto it = impl_->ranges.find(rangeId);
    if (it != impl_->ranges.end())
        it->second->value.skip += count;
}

// Calls the range's write sink directly, with any source node ID the caller likes. The range's
// access flags and pending skips are not consulted, and no camera has to exist.
Outcome SimBus::injectHostWrite(int rangeId, uint16_t srcNodeId, uint64_t offset, const std::vector<uint8_t>& bytes) {
    std::shared_ptr<Slot<Range>> slot;
    {
        std::lock_guard lock(impl_->m);
        auto it = impl_->ranges.find(rangeId);
        if (it == impl_->ranges.end())
            return Outcome::AddressError;
        slot = it->second;
        if (offset + bytes.size() > slot->value.len || !slot->value.sink.onWrite)
            return Outcome::AddressError;
        ++slot->inFlight;
    }
    LogEntry e;
    e.kind = "injected_write";
    e.address = slot->value.addr + offset;
    e.code = srcNodeId;
    e.bytes = bytes;
    log_.append(e);
    impl_->call(slot, [&](Range& r) { r.sink.onWrite(srcNodeId, r.addr + offset, bytes.data(), bytes.size()); });
    return Outcome::Ok;
}

void SimBus::setPacing(Pacing p) {
    std::lock_guard lock(impl_->m);
    impl_->pacing = p;
}
Pacing SimBus::pacing() const {
    std::lock_guard lock(impl_->m);
    return impl_->pacing;
}
void SimBus::setResetStopsStreaming(bool on) {
    std::lock_guard lock(impl_->m);
    impl_->resetStops = on;
}
bool SimBus::resetStopsStreaming() const {
    std::lock_guard lock(impl_->m);
    return impl_->resetStops;
}
void SimBus::setResetKeepsOwnership(bool on) {
    std::lock_guard lock(impl_->m);
    impl_->resetKeeps = on;
}
bool SimBus::resetKeepsOwnership() const {
    std::lock_guard lock(impl_->m);
    return impl_->resetKeeps;
}

// ---------------------------------------------------------------- camera side

Outcome SimBus::cameraWrite(NodeHandle cam, uint64_t hostGuid, uint64_t addr48, const uint8_t* wire, size_t len) {
    // Stays null when the transfer has no target, which is how the code after the lock tells
    // failure from delivery.
    std::shared_ptr<Slot<Range>> slot;
    uint16_t srcId = 0xFFFF;
    bool skipped = false;
    Outcome o = Outcome::Ok;
    {
        std::lock_guard lock(impl_->m);
        const Node* c = impl_->nodeAt(cam);
        // The host is found by GUID on the camera's present card, so a stored destination keeps
        // working after a reset changes node IDs.
        const Node* h = c && c->present ? impl_->hostByGuid(c->card, hostGuid) : nullptr;
        if (!c || !c->present || !h) {
            o = Outcome::Gone;
        } else {
            srcId = uint16_t(0xFFC0 | c->phys);
            for (auto& [id, r] : impl_->ranges) {
                const Range& rg = r->value;
                // The whole transfer must fit in one range. For a range at 0x1000 of length 0x100,
                // 0x10 bytes at 0x10F0 fit exactly, while 0x11 bytes give AddressError, even if
                // another range starts at 0x1100.
                if (rg.local == h->handle && addr48 >= rg.addr && addr48 + len <= rg.addr + rg.len &&
                    (int(rg.access) & int(Access::Write))) {
                    slot = r;
                    break;
                }
            }
            if (!slot) {
                o = Outcome::AddressError;
            } else {
                // The skip is used up under the lock, so two simultaneous writes cannot take the
                // same one.
                if (slot->value.skip > 0) {
                    --slot->value.skip;
                    skipped = true;
                }
                ++slot->inFlight;
            }
        }
    }
    LogEntry e;
    // node() takes the mutex, so the entry has to be built after the locked block. Logging before
    // the sink runs puts this write ahead of whatever the sink logs.
    e.actor = cam < kNoNode ? node(cam).guid : 0;
    e.kind = skipped ? "camera_write_skipped" : "camera_write";
    e.address = addr48;
    e.bytes.assign(wire, wire + len);
    e.note = outcomeName(o);
    log_.append(std::move(e));
    if (!slot)
        return o;
    impl_->call(slot, [&](Range& r) {
        if (skipped) {
            if (r.sink.onSkipped)
                r.sink.onSkipped(srcId, addr48, len);
        } else if (r.sink.onWrite)
            r.sink.onWrite(srcId, addr48, wire, len);
    });
    // A skipped write also reports Ok: the camera believes the data arrived, and only the sink's
    // onSkipped and the log show otherwise.
    return Outcome::Ok;
}

Outcome SimBus::cameraRead(NodeHandle cam, uint64_t hostGuid, uint64_t addr48, uint8_t* out, size_t len) {
    std::shared_ptr<Slot<Range>> slot;
    uint16_t srcId = 0xFFFF;
    Outcome o = Outcome::Ok;
    {
        std::lock_guard lock(impl_->m);
        const Node* c = impl_->nodeAt(cam);
        const Node* h = c && c->present ? impl_->hostByGuid(c->card, hostGuid) : nullptr;
        if (!c || !c->present || !h) {
            o = Outcome::Gone;
        } else {
            srcId = uint16_t(0xFFC0 | c->phys);
            for (auto& [id, r] : impl_->ranges) {
                const Range& rg = r->value;
                if (rg.local == h->handle && addr48 >= rg.addr && addr48 + len <= rg.addr + rg.len &&
                    (int(rg.access) & int(Access::Read))) {
                    slot = r;
                    break;
                }
            }
            if (!slot)
                o = Outcome::AddressError;
            else
                ++slot->inFlight;
        }
    }
    bool ok = false;
    // A range without a read handler, or a handler that returns false, turns the result into
    // AddressError below.
    if (slot)
        impl_->call(slot, [&](Range& r) { ok = r.sink.onRead && r.sink.onRead(srcId, addr48, out, len); });
    if (slot && !ok)
        o = Outcome::AddressError;
    // Logged after the callback, unlike a write, because the outcome depends on it. The entry
    // records the length, not the data.
    LogEntry e;
    e.actor = node(cam).guid;
    e.kind = "camera_read";
    e.address = addr48;
    e.code = int64_t(len);
    e.note = outcomeName(o);
    log_.append(std::move(e));
    return o;
}

// Takes the lowest clear bit. With channels 0, 1 and 3 in use it sets bit 2 and returns 2; it
// returns -1 when all 64 are taken or the card is unknown.
int SimBus::allocateChannel(int card) {
    std::lock_guard lock(impl_->m);
    if (card < 0 || size_t(card) >= impl_->cards.size())
        return -1;
    uint64_t& used = impl_->cards[size_t(card)].channels;
    for (int ch = 0; ch < 64; ++ch)
        if (!(used & (uint64_t{1} << ch))) {
            used |= uint64_t{1} << ch;
            return ch;
        }
    return -1;
}

// Out-of-range arguments are ignored, and releasing a channel that is already free changes
// nothing.
void SimBus::releaseChannel(int card, int channel) {
    std::lock_guard lock(impl_->m);
    if (card < 0 || size_t(card) >= impl_->cards.size() || channel < 0 || channel > 63)
        return;
    impl_->cards[size_t(card)].channels &= ~(uint64_t{1} << channel);
}

// Delivers one packet, on the calling thread, to each listener on the camera's card and channel.
// Without a listener, or with the camera absent, the packet is dropped and the sender is not told.
void SimBus::sendIso(NodeHandle cam, int channel, uint32_t header, const uint8_t* payload, size_t len,
                     uint32_t trailer) {
    std::vector<std::shared_ptr<Slot<Listener>>> targets;
    {
        std::lock_guard lock(impl_->m);
        const Node* c = impl_->nodeAt(cam);
        if (!c || !c->present)
            return;
        // Targets are collected first and called after the lock is released, so a sink may itself
        // add listeners or start transfers.
        for (auto& [id, l] : impl_->listeners)
            if (l->value.card == c->card && l->value.channel == channel) {
                ++l->inFlight;
                targets.push_back(l);
            }
    }
    IsoPacket p;
    p.header = header;
    p.payload = payload;
    p.length = len;
    p.trailer = trailer;
    p.channel = channel;
    for (auto& t : targets)
        impl_->call(t, [&](Listener& l) { l.sink(p); });
}

// Announces a packet that did not arrive. Only listeners that asked for losses get it; the others
// simply see no packet. It carries the length and channel but no header, payload or trailer, so
// sinks must test `lost` before reading data.
void SimBus::lostIso(NodeHandle cam, int channel, size_t len) {
    std::vector<std::shared_ptr<Slot<Listener>>> targets;
    {
        std::lock_guard lock(impl_->m);
        const Node* c = impl_->nodeAt(cam);
        if (!c || !c->present)
            return;
        for (auto& [id, l] : impl_->listeners)
            if (l->value.card == c->card && l->value.channel == channel && l->value.withLost) {
                ++l->inFlight;
                targets.push_back(l);
            }
    }
    IsoPacket p;
    p.length = len;
    p.channel = channel;
    p.lost = true;
    for (auto& t : targets)
        impl_->call(t, [&](Listener& l) { l.sink(p); });
}

} // namespace simbus
