/*
 * Exercises the simulated FireWire registry and plug-in through the IOKit calls a client would
 * make. Each test builds a SimBus, adds nodes and installs it, and only then looks services up,
 * since the lookups answer from the installed bus. The first test compares registry properties
 * with the bus's own values through resets, hidden properties and an unplug. The second walks from
 * a service through the plug-in to the device interfaces. Handles obtained on the way are released
 * by the test that took them.
 */
#include "Rig.h"

using namespace iotest;

namespace {

struct Registry : IOKitTest {};

// Reads a numeric property of one entry and gives -1 when it is absent, which lets callers test
// for a missing key without a second call. Both the key string and the value found are owned here
// and must be released.
int64_t numberProp(io_object_t s, const char* key, CFNumberType type) {
    CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFTypeRef v = IORegistryEntrySearchCFProperty(s, kIOFireWirePlane, k, nullptr, 0);
    CFRelease(k);
    if (!v) return -1;
    int64_t out = 0;
    EXPECT_EQ(CFGetTypeID(v), CFNumberGetTypeID());
    // A 16-bit value goes through an unsigned variable so that it is not sign-extended: 0xFFC0
    // comes back as 65472, where a signed read would give -64 and fail the node ID comparisons.
    if (type == kCFNumberSInt16Type) {
        uint16_t u = 0;
        EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(v), type, &u));
        out = u;
    } else {
        EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(v), type, &out));
    }
    CFRelease(v);
    return out;
}

TEST_F(Registry, ServicesPropertiesParentsAndChildren) {
    auto bus = std::make_shared<simbus::SimBus>();
    const int card = bus->addLocalNode(kHostGuid);
    const auto model = simbus::testModel(32, 16);
    auto& cam = bus->addCamera(model, guidOf(model, 3), simbus::Personality::Application, card);
    simbus::SimBus::install(bus);

    io_service_t local = nthService("IOFireWireLocalNode", 0);
    io_service_t dev = nthService("IOFireWireDevice", 0);
    ASSERT_NE(local, 0u);
    ASSERT_NE(dev, 0u);
    // One camera gives exactly one device; the local node must not be counted as a second.
    EXPECT_EQ(nthService("IOFireWireDevice", 1), 0u);
    EXPECT_TRUE(IOObjectConformsTo(local, "IOFireWireLocalNode"));
    EXPECT_FALSE(IOObjectConformsTo(dev, "IOFireWireLocalNode"));
    EXPECT_TRUE(IOObjectConformsTo(dev, "IOFireWireDevice"));
    EXPECT_EQ(uint64_t(numberProp(local, "GUID", kCFNumberSInt64Type)), kHostGuid);
    EXPECT_EQ(uint64_t(numberProp(dev, "GUID", kCFNumberSInt64Type)), cam.guid());
    // A node ID is ten bits of bus number and six of node number. 0xFFC0 is bus 0x3FF, node 0, and
    // 0xFFC1 is node 1 on the same bus.
    EXPECT_EQ(numberProp(local, "FireWire Node ID", kCFNumberSInt16Type), 0xFFC0);
    EXPECT_EQ(numberProp(dev, "FireWire Node ID", kCFNumberSInt16Type), 0xFFC1);
    EXPECT_EQ(numberProp(dev, "no such key", kCFNumberSInt64Type), -1);

    // The generation lives on the parent as a hexadecimal string and follows resets.
    io_registry_entry_t parent = 0;
    ASSERT_EQ(IORegistryEntryGetParentEntry(dev, kIOServicePlane, &parent), KERN_SUCCESS);
    auto generation = [&] {
        CFTypeRef g = IORegistryEntryCreateCFProperty(parent, CFSTR("FireWire Generation ID"), nullptr, 0);
        EXPECT_EQ(CFGetTypeID(g), CFStringGetTypeID());
        char text[16] = "";
        CFStringGetCString(static_cast<CFStringRef>(g), text, sizeof text, kCFStringEncodingUTF8);
        CFRelease(g);
        unsigned v = 0;
        sscanf(text, "%x", &v);
        return v;
    };
    EXPECT_EQ(generation(), bus->generation(card));
    // Sixteen resets push the generation past one hexadecimal digit. Up to 9 a decimal string
    // would parse the same; from 16 on it would not, as "16" read with %x gives 22.
    for (int i = 0; i < 16; ++i) bus->busReset(card);
    EXPECT_EQ(generation(), bus->generation(card));
    EXPECT_GE(bus->generation(card), 16u);

    // Children of the controller: the local node is among them.
    io_iterator_t children = 0;
    ASSERT_EQ(IORegistryEntryGetChildIterator(parent, kIOServicePlane, &children), KERN_SUCCESS);
    int locals = 0, all = 0;
    while (io_object_t c = IOIteratorNext(children)) {
        ++all;
        if (IOObjectConformsTo(c, "IOFireWireLocalNode")) {
            ++locals;
            // Compared with IOObjectIsEqualTo because two handles to the same object need not have
            // the same number.
            EXPECT_TRUE(IOObjectIsEqualTo(c, local));
        }
        IOObjectRelease(c);
    }
    EXPECT_EQ(locals, 1);
    // The local node and the one camera.
    EXPECT_EQ(all, 2);
    // The loop above ran the iterator to its end, so without the reset the next call would return
    // 0.
    IOIteratorReset(children);
    io_object_t again = IOIteratorNext(children);
    EXPECT_NE(again, 0u);
    IOObjectRelease(again);
    IOObjectRelease(children);

    // A property made missing, as a faulty registry would.
    IOKitStandInHideProperty(0, "FireWire Generation ID", true);
    EXPECT_EQ(IORegistryEntryCreateCFProperty(parent, CFSTR("FireWire Generation ID"), nullptr, 0), nullptr);
    // Shown again before the next step, so that each check sees a single missing property.
    IOKitStandInHideProperty(0, "FireWire Generation ID", false);
    IOKitStandInHideProperty(cam.guid(), "GUID", true);
    EXPECT_EQ(numberProp(dev, "GUID", kCFNumberSInt64Type), -1);
    IOKitStandInHideProperty(cam.guid(), "GUID", false);

    // An unplugged node has no node ID any more.
    bus->unplug(cam);
    // The handle taken before the unplug still answers, while the lookup on the next line no
    // longer finds the device.
    EXPECT_EQ(numberProp(dev, "FireWire Node ID", kCFNumberSInt16Type), 0xFFFF);
    EXPECT_EQ(nthService("IOFireWireDevice", 0), 0u);

    io_registry_entry_t none = 0;
    // The controller is the top of the simulated service plane, so asking for its parent must
    // fail.
    EXPECT_NE(IORegistryEntryGetParentEntry(parent, kIOServicePlane, &none), KERN_SUCCESS);
    IOObjectRelease(parent);
    IOObjectRelease(dev);
    IOObjectRelease(local);
}

TEST_F(Registry, PlugInRefusesOtherTypesAndHandsOutBothDeviceRevisions) {
    auto bus = std::make_shared<simbus::SimBus>();
    bus->addLocalNode(kHostGuid);
    simbus::SimBus::install(bus);
    io_service_t local = nthService("IOFireWireLocalNode", 0);
    IOCFPlugInInterface** plugin = nullptr;
    SInt32 score;
    EXPECT_NE(IOCreatePlugInInterfaceForService(local, kIOCFPlugInInterfaceID, kIOCFPlugInInterfaceID, &plugin, &score),
              KERN_SUCCESS);
    EXPECT_EQ(plugin, nullptr);
    ASSERT_EQ(IOCreatePlugInInterfaceForService(local, kIOFireWireLibTypeID, kIOCFPlugInInterfaceID, &plugin, &score),
              KERN_SUCCESS);
    IOFireWireLibDeviceRef a = nullptr, b = nullptr;
    // Starts non-null so that the later check proves a refused QueryInterface clears the result.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ((*plugin)->QueryInterface(plugin, CFUUIDGetUUIDBytes(kIOFireWireDeviceInterfaceID),
                                        reinterpret_cast<LPVOID*>(&a)), S_OK);
    EXPECT_EQ((*plugin)->QueryInterface(plugin, CFUUIDGetUUIDBytes(kIOFireWireDeviceInterfaceID_v9),
                                        reinterpret_cast<LPVOID*>(&b)), S_OK);
    EXPECT_EQ((*plugin)->QueryInterface(plugin, CFUUIDGetUUIDBytes(kIOFireWireLibTypeID), &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Destroyed before the device interfaces are used: a and b must hold on by their own
    // references.
    IODestroyPlugInInterface(plugin);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(IOObjectIsEqualTo((*a)->GetDevice(a), local));
    (*a)->Release(a);
    (*b)->Release(b);
    IOObjectRelease(local);
}

}  // namespace
