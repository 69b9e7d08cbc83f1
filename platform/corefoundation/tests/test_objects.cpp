/*
 * Checks the object model under the property list and run loop code: type IDs, equality, reference
 * counts, number conversion, UUIDs, containers and sorting. Most tests note the live object count
 * first and expect it back after the last release, so a leaked or doubly held object shows up as a
 * wrong number. Constants made by CFSTR or as constant UUIDs are compared by pointer, are not
 * released and stay outside that count.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "platform/corefoundation/CFObject.h"

namespace {

TEST(CFObjects, StringsNumbersAndCountsReturnToZero) {
    const long before = CFStandInLiveObjectCount();
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, "IOFireWireLocalNode", kCFStringEncodingUTF8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CFGetTypeID(s), CFStringGetTypeID());
    EXPECT_TRUE(CFEqual(s, CFSTR("IOFireWireLocalNode")));
    EXPECT_EQ(CFHash(s), CFHash(CFSTR("IOFireWireLocalNode")));
    char small[5], big[64];
    // The text needs 19 bytes and a terminator, so a buffer of 5 is refused and one of 64 is
    // enough.
    EXPECT_FALSE(CFStringGetCString(s, small, sizeof small, kCFStringEncodingUTF8));
    ASSERT_TRUE(CFStringGetCString(s, big, sizeof big, kCFStringEncodingUTF8));
    EXPECT_STREQ(big, "IOFireWireLocalNode");
    EXPECT_EQ(CFStringGetLength(s), 19);
    EXPECT_EQ(CFSTR("x"), CFSTR("x"));  // constants are interned

    const int64_t guid = int64_t(0x0E4B56FFFE000123ull);
    CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &guid);
    EXPECT_EQ(CFGetTypeID(n), CFNumberGetTypeID());
    // The two are s and n; the CFSTR constants used above add nothing.
    EXPECT_EQ(CFStandInLiveObjectCount(), before + 2);
    CFRetain(n);
    EXPECT_EQ(CFGetRetainCount(n), 2);
    CFRelease(n);
    int64_t back = 0;
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberSInt64Type, &back));
    EXPECT_EQ(back, guid);
    int16_t narrow = 0;
    // The value needs far more than 16 bits, so the call reports failure.
    EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt16Type, &narrow));  // lossy
    CFRelease(n);
    CFRelease(s);
    EXPECT_EQ(CFStandInLiveObjectCount(), before);
}

TEST(CFObjects, NumberConversions) {
    const int32_t id = 0xFFC1;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &id);
    int16_t v16 = 0;
    EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt16Type, &v16));  // 0xFFC1 is not a signed 16-bit value
    // 0xFFC1 is 65473, above 32767, so the result is clamped to the nearest limit and not cut to
    // its low 16 bits, which would read as -63.
    EXPECT_EQ(v16, INT16_MAX);
    int32_t wide = 0;
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberSInt32Type, &wide));
    EXPECT_EQ(wide, 0xFFC1);
    double d = 0;
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberDoubleType, &d));
    EXPECT_EQ(d, 65473.0);
    CFRelease(n);
    const double half = 2.5, nan = std::nan("");
    CFNumberRef h = CFNumberCreate(nullptr, kCFNumberFloat64Type, &half);
    int32_t i = 0;
    EXPECT_FALSE(CFNumberGetValue(h, kCFNumberSInt32Type, &i));
    // The fraction is cut off and the false result reports the loss, yet the output is still
    // written.
    EXPECT_EQ(i, 2);
    CFRelease(h);
    CFNumberRef q = CFNumberCreate(nullptr, kCFNumberFloat64Type, &nan);
    EXPECT_FALSE(CFNumberGetValue(q, kCFNumberSInt32Type, &i));
    // i held 2 from the conversion before, so the 0 proves that NaN is written out as zero.
    EXPECT_EQ(i, 0);
    CFRelease(q);
}

TEST(CFObjects, UuidsAndDictionary) {
    const long before = CFStandInLiveObjectCount();
    CFUUIDRef c = CFUUIDGetConstantUUIDWithBytes(nullptr, 0xCD, 0xCF, 0xCA, 0x94, 0xF1, 0x97, 0x11, 0xD4, 0x87, 0xE6,
                                                 0x00, 0x05, 0x02, 0x07, 0x2F, 0x80);
    // Equal bytes give the same constant object, so pointer comparison is enough here.
    EXPECT_EQ(c, CFUUIDGetConstantUUIDWithBytes(nullptr, 0xCD, 0xCF, 0xCA, 0x94, 0xF1, 0x97, 0x11, 0xD4, 0x87, 0xE6,
                                                0x00, 0x05, 0x02, 0x07, 0x2F, 0x80));
    const CFUUIDBytes b = CFUUIDGetUUIDBytes(c);
    EXPECT_EQ(b.byte0, 0xCD);
    EXPECT_EQ(b.byte15, 0x80);
    CFUUIDRef made = CFUUIDCreateFromUUIDBytes(nullptr, b);
    // A created UUID is a separate, owned object: it differs by pointer, equals by content and
    // needs its own release.
    EXPECT_NE(made, c);
    EXPECT_TRUE(CFEqual(made, c));
    EXPECT_EQ(CFGetTypeID(made), CFUUIDGetTypeID());

    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFStringRef v = CFStringCreateWithCString(nullptr, "IOFireWireDevice", kCFStringEncodingUTF8);
    CFDictionarySetValue(d, CFSTR("IOProviderClass"), v);
    // Setting the same key again replaces the entry, so the count stays 1 and the value is not
    // left with an extra reference.
    CFDictionarySetValue(d, CFSTR("IOProviderClass"), v);
    CFRelease(v);  // the dictionary keeps it
    EXPECT_EQ(CFDictionaryGetCount(d), 1);
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(d, CFSTR("IOProviderClass")), CFSTR("IOFireWireDevice")));
    EXPECT_EQ(CFDictionaryGetValue(d, CFSTR("other")), nullptr);
    CFRelease(made);
    CFRelease(d);
    EXPECT_EQ(CFStandInLiveObjectCount(), before);
}

// A type of its own, as the capture application's stand-ins will add them.
struct Widget : cf::Object {
    static CFTypeID type() {
        // The local static registers the name once, on the first call; later calls return the same
        // ID.
        static const CFTypeID id = cf::registerType("Widget");
        return id;
    }
    Widget() : cf::Object(type()) {}
};

TEST(CFObjects, RegisteredTypesJoinTheModel) {
    const long before = CFStandInLiveObjectCount();
    // The reference from toRef owns the new object, so the single CFRelease below destroys it.
    CFTypeRef w = cf::toRef(new Widget);
    EXPECT_EQ(CFGetTypeID(w), Widget::type());
    EXPECT_STREQ(cf::typeName(Widget::type()), "Widget");
    EXPECT_NE(Widget::type(), CFStringGetTypeID());
    EXPECT_EQ(CFStandInLiveObjectCount(), before + 1);
    CFRelease(w);
    EXPECT_EQ(CFStandInLiveObjectCount(), before);
}

// Numbers sorted by their value, pairs of equal value by nothing else: equal ones keep their order.
CFComparisonResult byTens(const void* a, const void* b, void* calls) {
    // The context pointer carries a call counter, which lets the test prove that an empty or
    // invalid range compares nothing.
    ++*static_cast<int*>(calls);
    int x = 0, y = 0;
    CFNumberGetValue(CFNumberRef(a), kCFNumberIntType, &x);
    CFNumberGetValue(CFNumberRef(b), kCFNumberIntType, &y);
    // Integer division drops the units: 42 and 45 both become 4 and compare equal, while 38
    // becomes 3 and sorts before them.
    return x / 10 < y / 10 ? kCFCompareLessThan : x / 10 > y / 10 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

TEST(CFObjects, SortingARangeKeepsEqualValuesInOrderAndTheRestInPlace) {
    const long before = CFStandInLiveObjectCount();
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (int v : {99, 42, 31, 45, 12, 38, 5}) {
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberIntType, &v);
        CFArrayAppendValue(a, n);
        // The array holds its own reference, so the one from creation is given up here.
        CFRelease(n);
    }
    int calls = 0;
    // Start 1 and length 5 cover 42, 31, 45, 12 and 38. The 99 before them and the 5 after them
    // must not move.
    CFArraySortValues(a, CFRangeMake(1, 5), byTens, &calls);
    EXPECT_GT(calls, 0);
    std::vector<int> got;
    for (CFIndex i = 0; i < CFArrayGetCount(a); ++i) {
        int v = 0;
        CFNumberGetValue(CFNumberRef(CFArrayGetValueAtIndex(a, i)), kCFNumberIntType, &v);
        got.push_back(v);
    }
    EXPECT_EQ(got, (std::vector<int>{99, 12, 31, 38, 42, 45, 5}));
    calls = 0;
    // 5 + 3 is 8 but the array has 7 values; the range is ignored as a whole, not shortened to
    // fit.
    CFArraySortValues(a, CFRangeMake(5, 3), byTens, &calls); // past the end: nothing
    CFArraySortValues(a, CFRangeMake(0, 0), byTens, &calls);
    EXPECT_EQ(calls, 0);
    CFRelease(a);
    EXPECT_EQ(CFStandInLiveObjectCount(), before);
}

}  // namespace
