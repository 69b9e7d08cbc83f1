/*
 * Keeps a table of reference-counted objects behind integer handles and answers registry queries
 * from the bus. A service object holds a ServiceKey, an iterator holds a list of keys with a
 * position, and a tied object holds just a reference whose destruction ends a notification.
 * Walking an iterator or asking for a parent makes new handles, while properties are read from the
 * bus at the time of the call. One mutex guards the handles, counts, iterator positions and hidden
 * properties; it is not recursive, so functions that take it must not be called with it held.
 */
#include "platform/iokit/IOKitInternal.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace iokit {

// Added to the live object count. Notification ports, which have no entry in the table, are
// counted here.
std::atomic<long> gLiveInterfaces{0};

namespace {

// Polymorphic so that get can check the type with dynamic_pointer_cast.
struct Object {
    virtual ~Object() = default;
    // Starts at 1, the reference that belongs to whoever receives the handle.
    long refs = 1; // guarded by the table's mutex
};
struct Service : Object {
    ServiceKey key;
};
struct Iterator : Object {
    std::vector<ServiceKey> items; // guarded by the table's mutex once published
    size_t pos = 0;                // guarded by the table's mutex
    // Null for a plain iterator; for a matching notification it ends the notification when the
    // iterator is destroyed.
    std::shared_ptr<void> tie;
};
struct Tied : Object {
    std::shared_ptr<void> tie;
};

struct Table {
    std::mutex mutex;
    std::map<io_object_t, std::shared_ptr<Object>> objects;
    io_object_t next = 0x1001;
    // Pairs of node GUID and property name that read as missing. GUID 0 stands for the
    // controllers.
    std::set<std::pair<uint64_t, std::string>> hidden;
};
Table& table() {
    static Table* t = new Table; // never destroyed: handles may be released by static destructors
    return *t;
}

// Stores the object under the next number. When the counter wraps to 0, which is IO_OBJECT_NULL,
// it starts again at 0x1001.
io_object_t add(std::shared_ptr<Object> o) {
    auto& t = table();
    std::lock_guard l(t.mutex);
    io_object_t h = t.next++;
    if (t.next == 0)
        t.next = 0x1001;
    t.objects[h] = std::move(o);
    return h;
}

// Returns null for an unknown handle and for one of another type. The shared_ptr keeps the object
// alive if the handle is released meanwhile, but an iterator's position and items still need the
// mutex to be taken again.
template <class T> std::shared_ptr<T> get(io_object_t h) {
    auto& t = table();
    std::lock_guard l(t.mutex);
    auto it = t.objects.find(h);
    return it == t.objects.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
}

// Marks a node whose node ID the registry does not know yet.
constexpr const char* kUnknownNodeId = " unknown node id";

bool isHidden(uint64_t guid, const char* key) {
    auto& t = table();
    std::lock_guard l(t.mutex);
    return t.hidden.count({guid, key}) != 0;
}

// The controller's key carries the card's local node, whichever service it was derived from, so
// parents reached from different nodes of one card have the same fields.
ServiceKey controllerOf(const ServiceKey& k) {
    ServiceKey c = k;
    c.kind = ServiceKind::Controller;
    c.node = k.bus ? k.bus->localNode(k.card) : simbus::kNoNode;
    return c;
}

// The services of a card: its local node first, then the present nodes of its bus.
std::vector<ServiceKey> servicesOf(const std::shared_ptr<simbus::SimBus>& bus, int card, bool locals, bool devices) {
    // Nodes of kind Local are left out of the devices even when they are not this card's own, and
    // so are nodes that the bus lists but that are gone.
    std::vector<ServiceKey> out;
    const simbus::NodeHandle local = bus->localNode(card);
    if (locals)
        out.push_back({bus, ServiceKind::LocalNode, card, local});
    if (devices)
        for (const auto& n : bus->nodes(card))
            if (n.handle != local && n.present && n.kind != simbus::NodeKind::Local)
                out.push_back({bus, ServiceKind::Device, card, n.handle});
    return out;
}

const char* className(ServiceKind k) {
    switch (k) {
    case ServiceKind::Controller:
        return "IOFireWireController";
    case ServiceKind::LocalNode:
        return "IOFireWireLocalNode";
    case ServiceKind::Device:
        return "IOFireWireDevice";
    }
    return "";
}

// Returns a new reference that the caller releases, or null for a property that is unknown, hidden
// or has a name too long for the buffer. A controller has just the generation, as lower-case hex
// without a prefix: 26 gives "1a".
CFTypeRef property(const ServiceKey& k, CFStringRef key) {
    char name[64];
    if (!k.bus || !CFStringGetCString(key, name, sizeof name, kCFStringEncodingUTF8))
        return nullptr;
    if (k.kind == ServiceKind::Controller) {
        if (std::strcmp(name, "FireWire Generation ID") != 0 || isHidden(0, name))
            return nullptr;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", k.bus->generation(k.card));
        return CFStringCreateWithCString(nullptr, hex, kCFStringEncodingUTF8);
    }
    const simbus::NodeInfo n = k.bus->node(k.node);
    if (isHidden(n.guid, name))
        return nullptr;
    if (std::strcmp(name, "GUID") == 0) {
        // The 64 bits are kept, so a GUID with its top bit set reads as a negative number.
        const int64_t g = int64_t(n.guid);
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &g);
    }
    if (std::strcmp(name, "FireWire Node ID") == 0) {
        // A 16-bit number: 0xFFC1 is kept as its 16 bits; 0xFFFF while the node is unknown.
        const bool known = n.present && n.card == k.card && !isHidden(n.guid, kUnknownNodeId);
        // As a signed number 0xFFC1 reads as -63 and the unknown value 0xFFFF as -1. An unknown ID
        // is still a property, unlike a hidden one, which gives null.
        const int16_t id = int16_t(known ? n.nodeId : 0xFFFF);
        return CFNumberCreate(nullptr, kCFNumberSInt16Type, &id);
    }
    return nullptr;
}

} // namespace

// Succeeds for service handles only. out may be null when the caller just wants the test. The key
// is not changed once its handle exists, so it is read here without the lock.
bool serviceKey(io_object_t handle, ServiceKey* out) {
    auto s = get<Service>(handle);
    if (!s)
        return false;
    if (out)
        *out = s->key;
    return true;
}

io_object_t makeServiceHandle(const ServiceKey& key) {
    auto s = std::make_shared<Service>();
    s->key = key;
    return add(std::move(s));
}

// Lists the services of one class card by card. Classes other than the local node and the device,
// the controller included, give an empty list.
std::vector<ServiceKey> matchingServices(const std::shared_ptr<simbus::SimBus>& bus, const char* cls) {
    std::vector<ServiceKey> out;
    const bool locals = std::strcmp(cls, "IOFireWireLocalNode") == 0;
    const bool devices = std::strcmp(cls, "IOFireWireDevice") == 0;
    if (!bus || !(locals || devices))
        return out;
    for (int c = 0; c < bus->cardCount(); ++c) {
        auto s = servicesOf(bus, c, locals, devices);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

io_iterator_t makeIterator(std::vector<ServiceKey> items, std::shared_ptr<void> tie) {
    auto it = std::make_shared<Iterator>();
    it->items = std::move(items);
    it->tie = std::move(tie);
    return add(std::move(it));
}

// Adds a service to an iterator already handed out; false means the handle is gone. drained is
// worked out before the push: position 2 of 2 items gives true, while afterwards it would be 2 of
// 3 and could not be true.
bool appendToIterator(io_iterator_t iterator, const ServiceKey& key, bool* drained) {
    auto it = get<Iterator>(iterator);
    if (!it)
        return false;
    std::lock_guard l(table().mutex);
    if (drained)
        *drained = it->pos >= it->items.size();
    it->items.push_back(key);
    return true;
}

io_object_t makeTiedHandle(std::shared_ptr<void> tie) {
    auto t = std::make_shared<Tied>();
    t->tie = std::move(tie);
    return add(std::move(t));
}

} // namespace iokit

using namespace iokit;

extern "C" {

kern_return_t IOObjectRelease(io_object_t object) {
    // Declared before the lock, so it is destroyed after the unlock. Destroying an iterator can
    // run a Tie, which waits for a bus delivery in progress; that delivery may need this mutex in
    // appendToIterator, so holding it here could deadlock.
    std::shared_ptr<iokit::Object> gone; // destroyed outside the lock
    auto& t = table();
    std::lock_guard l(t.mutex);
    auto it = t.objects.find(object);
    if (it == t.objects.end())
        return kIOReturnBadArgument;
    if (--it->second->refs == 0) {
        gone = std::move(it->second);
        t.objects.erase(it);
    }
    return KERN_SUCCESS;
}

kern_return_t IOObjectRetain(io_object_t object) {
    auto& t = table();
    std::lock_guard l(t.mutex);
    auto it = t.objects.find(object);
    if (it == t.objects.end())
        return kIOReturnBadArgument;
    ++it->second->refs;
    return KERN_SUCCESS;
}

Boolean IOObjectConformsTo(io_object_t object, const char* name) {
    ServiceKey k;
    if (!name || !serviceKey(object, &k))
        return false;
    if (std::strcmp(name, "IOService") == 0 || std::strcmp(name, className(k.kind)) == 0)
        return true;
    // Local nodes and devices are also nubs; a controller is not.
    return k.kind != ServiceKind::Controller && std::strcmp(name, "IOFireWireNub") == 0;
}

kern_return_t IOObjectGetClass(io_object_t object, io_name_t name) {
    ServiceKey k;
    if (!name)
        return kIOReturnBadArgument;
    if (serviceKey(object, &k))
        std::snprintf(name, sizeof(io_name_t), "%s", className(k.kind));
    else if (get<Iterator>(object))
        std::snprintf(name, sizeof(io_name_t), "IOUserIterator");
    else
        return kIOReturnBadArgument;
    return KERN_SUCCESS;
}

// Two handles made separately for one service are equal through their keys. Iterators and tied
// handles are equal only to themselves.
Boolean IOObjectIsEqualTo(io_object_t a, io_object_t b) {
    ServiceKey ka, kb;
    if (a == b)
        return true;
    return serviceKey(a, &ka) && serviceKey(b, &kb) && ka == kb;
}

// Returns a new service handle that the caller releases. The inner block ends the lock first,
// since makeServiceHandle takes the same mutex.
io_object_t IOIteratorNext(io_iterator_t iterator) {
    auto it = get<Iterator>(iterator);
    if (!it)
        return IO_OBJECT_NULL;
    ServiceKey k;
    {
        std::lock_guard l(table().mutex);
        if (it->pos >= it->items.size())
            return IO_OBJECT_NULL;
        k = it->items[it->pos++];
    }
    return makeServiceHandle(k);
}

// Items are kept after they are read, so the next walk starts from the first one and includes
// those appended by a notification. Until that walk is finished the iterator no longer counts as
// drained.
void IOIteratorReset(io_iterator_t iterator) {
    if (auto it = get<Iterator>(iterator)) {
        std::lock_guard l(table().mutex);
        it->pos = 0;
    }
}

// Tells whether the handle is a live iterator; bus changes do not make it invalid.
Boolean IOIteratorIsValid(io_iterator_t iterator) {
    return get<Iterator>(iterator) != nullptr;
}

CFMutableDictionaryRef IOServiceMatching(const char* name) {
    if (!name)
        return nullptr;
    CFStringRef cls = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
    if (!cls)
        return nullptr;
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(d, CFSTR("IOProviderClass"), cls);
    // The dictionary holds its own reference to the string. The caller owns the dictionary until
    // one of the matching calls consumes it.
    CFRelease(cls);
    return d;
}

// Consumes the matching dictionary on failure as well as on success. A class that is not served
// still succeeds, with an empty iterator; a missing or overlong class name is an error. The list
// is a snapshot that later bus changes do not extend.
kern_return_t IOServiceGetMatchingServices(mach_port_t, CFDictionaryRef matching, io_iterator_t* existing) {
    if (!matching || !existing) {
        if (matching)
            CFRelease(matching);
        return kIOReturnBadArgument;
    }
    char cls[64] = "";
    CFStringRef v = static_cast<CFStringRef>(CFDictionaryGetValue(matching, CFSTR("IOProviderClass")));
    const bool named =
        v && CFGetTypeID(v) == CFStringGetTypeID() && CFStringGetCString(v, cls, sizeof cls, kCFStringEncodingUTF8);
    CFRelease(matching);
    if (!named)
        return kIOReturnBadArgument;
    const bool locals = std::strcmp(cls, "IOFireWireLocalNode") == 0;
    const bool devices = std::strcmp(cls, "IOFireWireDevice") == 0;
    auto it = std::make_shared<Iterator>();
    if (locals || devices) {
        auto bus = simbus::SimBus::instance();
        for (int c = 0; c < bus->cardCount(); ++c) {
            auto s = servicesOf(bus, c, locals, devices);
            it->items.insert(it->items.end(), s.begin(), s.end());
        }
    }
    *existing = add(std::move(it));
    return KERN_SUCCESS;
}

CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef, IOOptionBits) {
    ServiceKey k;
    return key && serviceKey(entry, &k) ? property(k, key) : nullptr;
}

// With the parent option, a property missing on a node is looked up on its controller: the
// generation asked of a device comes from its card. A hidden property counts as missing, so it
// falls through in the same way.
CFTypeRef IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const char*, CFStringRef key, CFAllocatorRef,
                                          IOOptionBits options) {
    ServiceKey k;
    if (!key || !serviceKey(entry, &k))
        return nullptr;
    CFTypeRef v = property(k, key);
    if (!v && (options & kIORegistryIterateParents) && k.kind != ServiceKind::Controller)
        v = property(controllerOf(k), key);
    return v;
}

// The parent of a local node or device is the card's controller, as a new handle for the caller to
// release. A controller is the top of this tree and has no parent.
kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry, const char*, io_registry_entry_t* parent) {
    ServiceKey k;
    if (!parent || !serviceKey(entry, &k))
        return kIOReturnBadArgument;
    if (k.kind == ServiceKind::Controller)
        return kIOReturnNoDevice;
    *parent = makeServiceHandle(controllerOf(k));
    return KERN_SUCCESS;
}

kern_return_t IORegistryEntryGetChildIterator(io_registry_entry_t entry, const char*, io_iterator_t* iterator) {
    ServiceKey k;
    if (!iterator || !serviceKey(entry, &k))
        return kIOReturnBadArgument;
    auto it = std::make_shared<Iterator>();
    // A controller's children are its local node and then its present devices; other services get
    // an empty iterator, not an error.
    if (k.kind == ServiceKind::Controller && k.bus)
        it->items = servicesOf(k.bus, k.card, true, true);
    *iterator = add(std::move(it));
    return KERN_SUCCESS;
}

// Counts live handles, not their references, plus gLiveInterfaces. It returns to its earlier value
// when whatever was created in between has been released.
long IOKitStandInLiveObjectCount(void) {
    auto& t = table();
    std::lock_guard l(t.mutex);
    return long(t.objects.size()) + gLiveInterfaces.load();
}

// Uses the hidden set with a marker in place of a property name, so the node ID reads as 0xFFFF
// instead of vanishing.
void IOKitStandInSetNodeIdUnknown(UInt64 guid, Boolean unknown) {
    IOKitStandInHideProperty(guid, kUnknownNodeId, unknown);
}

// Hiding is not counted: after two calls to hide, one call to show brings the property back. The
// set applies to a GUID whether or not such a node exists yet.
void IOKitStandInHideProperty(UInt64 guid, const char* key, Boolean hidden) {
    if (!key)
        return;
    auto& t = table();
    std::lock_guard l(t.mutex);
    if (hidden)
        t.hidden.insert({guid, key});
    else
        t.hidden.erase({guid, key});
}

} // extern "C"
