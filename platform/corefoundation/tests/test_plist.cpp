/*
 * Checks the XML property list writer and reader, alone and against other programs. One sample
 * dictionary with all the value kinds is written, read back and compared, then handed as a file to
 * Python and plistutil. A table of malformed or oversized documents must each give null, a fixed
 * error code and no leaked objects, and further tests cover the size and depth limits and the
 * conversion from real to float. Helpers that create objects return a reference the caller owns,
 * while put takes over the reference to its value.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/corefoundation/CoreFoundation.h"

namespace {

CFStringRef str(const char* s) {
    // The caller owns the result and must release it or hand it to put.
    return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8);
}

// Sets a value and drops the caller's reference.
void put(CFMutableDictionaryRef d, const char* key, CFTypeRef v) {
    // The dictionary keeps its own references to key and value, so both local ones are dropped.
    // This allows a fresh object to be passed in directly, but a value the caller still needs must
    // be retained first.
    CFStringRef k = str(key);
    CFDictionarySetValue(d, k, v);
    CFRelease(k);
    CFRelease(v);
}

CFMutableDictionaryRef newDict() {
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// One of every kind, keys inserted out of order.
CFMutableDictionaryRef sample() {
    CFMutableDictionaryRef d = newDict();
    // Covers the three characters that XML text escapes, a two-byte and a four-byte UTF-8
    // sequence, and tab, carriage return and line feed, the only control characters XML 1.0
    // allows.
    put(d, "zeta", str("a & b < c > d \xC3\xA9 \xF0\x9F\x93\xB7\ttab\r\nline"));
    // The lowest 64-bit value has no positive counterpart, so a writer or reader that handles sign
    // and digits apart would overflow on it.
    const int64_t big = INT64_MIN;
    put(d, "Int64", CFNumberCreate(nullptr, kCFNumberSInt64Type, &big));
    const int32_t small = -7;
    put(d, "Int32", CFNumberCreate(nullptr, kCFNumberSInt32Type, &small));
    // 25.4 has no exact float; widened to double it is 25.399999618530273, the text expected in
    // the XML.
    const float mm = 25.4f;
    put(d, "Millimeters", CFNumberCreate(nullptr, kCFNumberFloat32Type, &mm));
    // A third needs all 17 digits to survive, the smallest subnormal sits at the bottom of the
    // range, and infinity has no digits at all.
    const double third = 1.0 / 3.0, tiny = DBL_TRUE_MIN, inf = HUGE_VAL;
    put(d, "Third", CFNumberCreate(nullptr, kCFNumberFloat64Type, &third));
    put(d, "Tiny", CFNumberCreate(nullptr, kCFNumberFloat64Type, &tiny));
    put(d, "Inf", CFNumberCreate(nullptr, kCFNumberFloat64Type, &inf));
    // The boolean constants are set directly because put would release a reference that was never
    // taken.
    CFDictionarySetValue(d, CFSTR("On"), kCFBooleanTrue);
    CFDictionarySetValue(d, CFSTR("Off"), kCFBooleanFalse);
    // The bytes run 0, 37, 74 and so on modulo 256. Base64 works in groups of three: lengths 100
    // and 1 leave one byte over, 2 leaves two, and 0 gives no text, so each kind of padding
    // occurs.
    UInt8 bytes[100];
    for (int i = 0; i < 100; ++i)
        bytes[i] = UInt8(i * 37);
    put(d, "Data100", CFDataCreate(nullptr, bytes, 100));
    put(d, "Data1", CFDataCreate(nullptr, bytes + 1, 1));
    put(d, "Data2", CFDataCreate(nullptr, bytes + 1, 2));
    put(d, "DataEmpty", CFDataCreate(nullptr, nullptr, 0));
    put(d, "When", CFDateCreate(nullptr, 787708800.0)); // 2025-12-18T00:00:00Z
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // The list mixes an empty string, a dictionary and an empty array, so nesting and empty
    // elements are both written.
    CFArrayAppendValue(a, CFSTR(""));
    CFMutableDictionaryRef inner = newDict();
    put(inner, "X", str("1"));
    CFArrayAppendValue(a, inner);
    // The outer array now holds the dictionary, so only the local reference goes.
    CFRelease(inner);
    CFMutableArrayRef empty = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(a, empty);
    CFRelease(empty);
    put(d, "List", a);
    put(d, "EmptyDict", newDict());
    return d;
}

std::string text(CFDataRef d) {
    // The length is passed along because the data is bytes and not a terminated C string.
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(d)), size_t(CFDataGetLength(d)));
}

CFTypeRef readPlist(const std::string& xml, CFTypeID expected, CFIndex* code) {
    // The caller owns a non-null result. On failure the result is null and code tells why.
    return CFStandInPropertyListCreateFromBytes(reinterpret_cast<const UInt8*>(xml.data()), CFIndex(xml.size()),
                                                expected, code);
}

TEST(PropertyList, EveryKindRoundTripsWithSortedKeys) {
    const long before = CFStandInLiveObjectCount();
    CFMutableDictionaryRef d = sample();
    CFDataRef xml = CFPropertyListCreateXMLData(nullptr, d);
    ASSERT_NE(xml, nullptr);
    const std::string t = text(xml);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the XML declaration.
    EXPECT_EQ(t.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    EXPECT_NE(t.find("<plist version=\"1.0\">\n<dict>\n"), std::string::npos);
    EXPECT_NE(t.find("<real>25.399999618530273</real>"), std::string::npos);   // 17 significant digits
    EXPECT_NE(t.find("<real>0.33333333333333331</real>"), std::string::npos);
    EXPECT_NE(t.find("<integer>-9223372036854775808</integer>"), std::string::npos);
    EXPECT_NE(t.find("<date>2025-12-18T00:00:00Z</date>"), std::string::npos);
    EXPECT_NE(t.find("a &amp; b &lt; c &gt; d"), std::string::npos);
    // Sorted by code point: capitals first.
    const char* order[] = {"Data1", "Data100", "Data2", "DataEmpty", "EmptyDict", "Inf", "Int32", "Int64",
                           "List", "Millimeters", "Off", "On", "Third", "Tiny", "When", "zeta"};
    // Each key must stand after the one before it. The closing tag is part of the search text, so
    // looking for Data1 cannot hit Data100.
    size_t at = 0;
    for (const char* k : order) {
        const size_t p = t.find(std::string("<key>") + k + "</key>");
        ASSERT_NE(p, std::string::npos) << k;
        EXPECT_GT(p, at) << k;
        at = p;
    }

    CFStringRef err = nullptr;
    // Mutable containers are asked for because the test edits the result further down.
    CFTypeRef back = CFPropertyListCreateFromXMLData(nullptr, xml, kCFPropertyListMutableContainers, &err);
    ASSERT_NE(back, nullptr) << (err ? CFStringGetCStringPtr(err, kCFStringEncodingUTF8) : "");
    // Equality goes by content through all nested containers, so this one line covers the values
    // not picked out by name.
    EXPECT_TRUE(CFEqual(back, d));
    // This is another view of back and carries no reference of its own.
    auto bd = static_cast<CFDictionaryRef>(back);
    // A boolean stays a boolean; the float comes back as the same float, loss-free.
    EXPECT_EQ(CFGetTypeID(CFDictionaryGetValue(bd, CFSTR("On"))), CFBooleanGetTypeID());
    float mm = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(bd, CFSTR("Millimeters"))),
                                 kCFNumberFloat32Type, &mm));
    // The text was read as a double and narrows to exactly the float that was written.
    EXPECT_EQ(mm, 25.4f);
    // Read dictionaries can be edited.
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(back)), CFSTR("New"), kCFBooleanTrue);
    // The added key shows in the read copy only; the sample keeps its count.
    EXPECT_EQ(CFDictionaryGetCount(bd), CFDictionaryGetCount(d) + 1);
    CFRelease(back);
    CFRelease(xml);
    CFRelease(d);
    EXPECT_EQ(CFStandInLiveObjectCount(), before);
}

TEST(PropertyList, ValuesWithoutAnXmlFormAreRefusedByTheWriter) {
    CFMutableDictionaryRef d = newDict();
    // The bell character, code 7, cannot appear in XML 1.0 even as an escape, so the writer must
    // return null and not an unreadable file.
    put(d, "bad", str("bell\x07"));
    EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, d), nullptr);
    CFRelease(d);
    // A number as a key.
    CFMutableDictionaryRef n = newDict();
    // A dictionary accepts any object as key, but a property list key is text, so the refusal has
    // to come from the writer.
    const int32_t one = 1;
    CFNumberRef k = CFNumberCreate(nullptr, kCFNumberSInt32Type, &one);
    CFDictionarySetValue(n, k, kCFBooleanTrue);
    EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, n), nullptr);
    CFRelease(k);
    CFRelease(n);
    // An array holding itself ends at the depth limit instead of recursing for ever.
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // The array now holds a reference to itself.
    CFArrayAppendValue(a, a);
    EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, a), nullptr);
    // Emptying the array breaks that cycle. Without it the array would keep itself alive after the
    // last outside release.
    CFArrayRemoveAllValues(a);
    CFRelease(a);
}

// Writes the sample to a file and has an independent reader list its kinds.
class OutsideReaders : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/cfplistXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/sample.plist";
        CFMutableDictionaryRef d = sample();
        FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The writer works on the bare descriptor and reports success as 0. The FILE still owns
        // that descriptor, and fclose closes it.
        EXPECT_EQ(CFStandInPropertyListWriteToFileDescriptor(d, fileno(f)), 0);
        std::fclose(f);
        CFRelease(d);
    }
    // Setting KEEP in the environment leaves the directory in place for a look at the files after
    // a run.
    void TearDown() override { if (!getenv("KEEP")) std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // Collects what the command prints on standard output until it ends. A command that cannot be
    // started gives an empty text, which then fails the caller's comparison.
    static std::string run(const std::string& cmd) {
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p)
            return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        // Waits for the child to end; its exit status is not looked at, so a failing command shows
        // up only through its output.
        pclose(p);
        return out;
    }
    std::string dir_, path_;
};

TEST_F(OutsideReaders, PythonPlistlibReadsTheSameKinds) {
    // The shell's own lookup decides, so a machine without the program skips the test and does not
    // fail it.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no python3";
    // Prints the type name of each value in key order, then compares values. Millimeters is
    // rounded to single precision on both sides, since the file holds 25.399999618530273 and not
    // 25.4.
    const std::string script =
        "import plistlib,sys,struct\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "for k in sorted(d): print(k, type(d[k]).__name__)\n"
        "print(struct.unpack('f',struct.pack('f',d['Millimeters']))[0]==struct.unpack('f',struct.pack('f',25.4))[0])\n"
        "print(d['Data100']==bytes((i*37)%256 for i in range(100)), d['Int64'], d['When'].isoformat())\n";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(dir_ + "/k.py") << script;
    EXPECT_EQ(run("python3 " + dir_ + "/k.py " + path_),
              "Data1 bytes\nData100 bytes\nData2 bytes\nDataEmpty bytes\nEmptyDict dict\nInf float\nInt32 int\n"
              "Int64 int\nList list\nMillimeters float\nOff bool\nOn bool\nThird float\nTiny float\nWhen datetime\n"
              "zeta str\nTrue\nTrue -9223372036854775808 2025-12-18T00:00:00\n");
}

TEST_F(OutsideReaders, PlistutilReadsTheFile) {
    if (std::system("command -v plistutil >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no plistutil";
    // Converted to binary and back by the other library, the file must still read as the same values.
    const std::string bin = dir_ + "/b.plist", xml = dir_ + "/x.plist";
    // The detour through the binary form means the XML read below was written wholly by the other
    // program, with its own layout and number texts.
    ASSERT_EQ(std::system(("plistutil -i '" + path_ + "' -o '" + bin + "' -f bin >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("plistutil -i '" + bin + "' -o '" + xml + "' -f xml >/dev/null 2>&1").c_str()), 0);
    std::ifstream in(xml, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    CFIndex code = -1;
    CFTypeRef back = readPlist(ss.str(), CFDictionaryGetTypeID(), &code);
    ASSERT_NE(back, nullptr) << code;
    CFMutableDictionaryRef d = sample();
    // plistutil writes a carriage return as it is, which XML reads as a line feed: compare that text apart.
    auto mine = static_cast<CFMutableDictionaryRef>(const_cast<void*>(back));
    // The dictionary still owns this string, so it has to be used before the key is removed below.
    CFStringRef zeta = static_cast<CFStringRef>(CFDictionaryGetValue(mine, CFSTR("zeta")));
    // Stops right after "ttab", before the line break that may differ.
    CFStringRef want = str("a & b < c > d \xC3\xA9 \xF0\x9F\x93\xB7\ttab");
    EXPECT_TRUE(CFStringHasPrefix(zeta, want));
    CFRelease(want);
    // With the key gone from both sides, the remaining 15 entries must match exactly.
    CFDictionaryRemoveValue(mine, CFSTR("zeta"));
    CFDictionaryRemoveValue(d, CFSTR("zeta"));
    EXPECT_TRUE(CFEqual(back, d));
    CFRelease(d);
    CFRelease(back);
}

// One row of the table. The name becomes part of the test name, so it must be unique and made of
// letters, digits and underscores.
struct Hostile {
    const char* name;
    std::string xml;
    CFIndex code;
};

std::string deep(int levels) {
    // Builds nested arrays as text: 2 levels give plist, array, array and the matching end tags.
    std::string s = "<plist>";
    for (int i = 0; i < levels; ++i)
        s += "<array>";
    for (int i = 0; i < levels; ++i)
        s += "</array>";
    return s + "</plist>";
}

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class HostileInput : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileInput, IsRefusedWithAnErrorCode) {
    const long before = CFStandInLiveObjectCount();
    // Zero is the code of a successful read, so a reader that fails without setting a code is
    // caught as well.
    CFIndex code = 0;
    CFTypeRef r = readPlist(GetParam().xml, CFDictionaryGetTypeID(), &code);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(code, GetParam().code);
    CFRelease(r);
    // Many rows fail halfway through, with a dictionary or key already built; those objects must
    // be gone too.
    EXPECT_EQ(CFStandInLiveObjectCount(), before);
}

// Three codes are told apart. A document type that declares entities gives the unknown version
// error before any entity is expanded; in the second such row the text would grow from 10 to 80,
// 640 and 5120 characters. Nesting past the depth limit gives the stream error. Other broken
// syntax, values or structure gives the corrupt error, such as 9223372036854775808, one above the
// largest 64-bit integer, or a date in month 13.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileInput,
    ::testing::Values(
        Hostile{"external_entity_naming_a_system_file",
                kHead + "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                        "<plist><dict><key>a</key><string>&x;</string></dict></plist>",
                kCFPropertyListReadUnknownVersionError},
        Hostile{"nested_entity_bomb",
                kHead + "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                        "<plist><dict><key>a</key><string>&d;</string></dict></plist>",
                kCFPropertyListReadUnknownVersionError},
        Hostile{"undeclared_entity", "<plist><dict><key>a</key><string>&x;</string></dict></plist>",
                kCFPropertyListReadCorruptError},
        Hostile{"ten_thousand_levels", deep(10000), kCFPropertyListReadStreamError},
        Hostile{"truncated", kHead + "<plist><dict><key>a</key><string>b</str", kCFPropertyListReadCorruptError},
        Hostile{"empty", "", kCFPropertyListReadCorruptError},
        Hostile{"array_not_the_dictionary_asked_for", "<plist><array/></plist>", kCFPropertyListReadCorruptError},
        Hostile{"string_not_the_dictionary_asked_for", "<plist><string>x</string></plist>",
                kCFPropertyListReadCorruptError},
        Hostile{"unknown_element", "<plist><dict><key>a</key><blob/></dict></plist>",
                kCFPropertyListReadCorruptError},
        Hostile{"key_without_value", "<plist><dict><key>a</key></dict></plist>", kCFPropertyListReadCorruptError},
        Hostile{"value_without_key", "<plist><dict><true/></dict></plist>", kCFPropertyListReadCorruptError},
        Hostile{"two_top_values", "<plist><dict/><dict/></plist>", kCFPropertyListReadCorruptError},
        Hostile{"integer_out_of_range", "<plist><dict><key>a</key><integer>9223372036854775808</integer></dict></plist>",
                kCFPropertyListReadCorruptError},
        Hostile{"integer_with_text", "<plist><dict><key>a</key><integer>12abc</integer></dict></plist>",
                kCFPropertyListReadCorruptError},
        Hostile{"real_with_text", "<plist><dict><key>a</key><real>1.5x</real></dict></plist>",
                kCFPropertyListReadCorruptError},
        Hostile{"bad_base64", "<plist><dict><key>a</key><data>ab*d</data></dict></plist>",
                kCFPropertyListReadCorruptError},
        Hostile{"bad_date", "<plist><dict><key>a</key><date>2025-13-01T00:00:00Z</date></dict></plist>",
                kCFPropertyListReadCorruptError},
        Hostile{"text_between_values", "<plist><dict>junk<key>a</key><true/></dict></plist>",
                kCFPropertyListReadCorruptError},
        Hostile{"not_utf8", "<plist><dict><key>a</key><string>\xFF</string></dict></plist>",
                kCFPropertyListReadCorruptError},
        Hostile{"other_root", "<dict/>", kCFPropertyListReadCorruptError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PropertyList, SizeAndDepthLimits) {
    const std::string ok = "<plist><dict><key>a</key><array><array/></array></dict></plist>"; // 3 levels
    CFIndex oldBytes = 0, oldDepth = 0;
    // The limits are set to exactly what this document uses, which shows that both are inclusive.
    // The old values come back for the restore below.
    CFStandInSetPropertyListLimits(CFIndex(ok.size()), 3, &oldBytes, &oldDepth);
    CFIndex code = 0;
    CFTypeRef r = readPlist(ok, CFDictionaryGetTypeID(), &code);
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(code, 0);
    CFRelease(r);
    // One blank more makes the text a byte too long, though it would change nothing in the
    // content.
    EXPECT_EQ(readPlist(ok + " ", 0, &code), nullptr);
    EXPECT_EQ(code, kCFPropertyListReadStreamError);
    EXPECT_EQ(readPlist("<plist><array><array><array><array/></array></array></array></plist>", 0, &code), nullptr);
    EXPECT_EQ(code, kCFPropertyListReadStreamError);
    // The limits outlive this call, so without the restore the longer document below and later
    // reads would be refused.
    CFStandInSetPropertyListLimits(oldBytes, oldDepth, nullptr, nullptr);
    // The standard header names an outside DTD; it is accepted and never loaded.
    const std::string withDoctype =
        kHead + "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://localhost:1/none.dtd\">\n"
                "<plist version=\"1.0\"><dict><key>k</key><real> -inf </real></dict></plist>";
    r = readPlist(withDoctype, CFDictionaryGetTypeID(), &code);
    ASSERT_NE(r, nullptr);
    double v = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(r), CFSTR("k"))),
                     kCFNumberFloat64Type, &v);
    // Blanks around the number are skipped, and -inf is read as negative infinity.
    EXPECT_EQ(v, -HUGE_VAL);
    CFRelease(r);
}

TEST(Numbers, RealToFloatIsLossFreeWhenFiniteAndInRange) {
    // Rounding to the nearest float counts as loss-free, so 25.4 passes. A finite value out of
    // range is clamped to the largest float of its sign and reported as a loss, while infinity
    // carries over as infinity.
    const struct {
        double d;
        bool lossFree;
        float f;
    } cases[] = {{25.399999618530273, true, 25.4f}, {25.4, true, 25.4f}, {1e300, false, FLT_MAX},
                 {-1e300, false, -FLT_MAX},          {HUGE_VAL, true, HUGE_VALF}};
    for (const auto& c : cases) {
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &c.d);
        float f = 0;
        EXPECT_EQ(bool(CFNumberGetValue(n, kCFNumberFloat32Type, &f)), c.lossFree) << c.d;
        EXPECT_EQ(f, c.f) << c.d;
        // Reading as a float does not change the type the number was created with.
        EXPECT_EQ(CFNumberGetType(n), kCFNumberFloat64Type);
        CFRelease(n);
    }
    const double frac = 2.75;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &frac);
    int32_t i = 0;
    EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &i));
    // 2.75 gives 2, so the fraction is cut off; rounding would give 3.
    EXPECT_EQ(i, 2);
    CFRelease(n);
    // Booleans have a type ID of their own, which keeps true from being taken for the number 1.
    EXPECT_NE(CFGetTypeID(kCFBooleanTrue), CFNumberGetTypeID());
}

} // namespace
