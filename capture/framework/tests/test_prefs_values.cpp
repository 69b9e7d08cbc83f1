/*
 * Checks the preference value types first against Core Foundation dictionaries in memory and then
 * against a property list on disk. The small cases sit in a table of named lambdas that one
 * parameterised test runs, inside a fixture that compares live object and handle counts before and
 * after. The larger round trip puts a set of values into one dictionary, writes it as XML, has
 * python3's plistlib list the result, and then reads the file into fresh values. The stored kinds
 * are thus judged by an independent parser as well as by the code under test. A last test covers
 * keys and assignment.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/framework/prefs/CPrefsValues.h"
#include "platform/carbon/MacMemory.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that python3 runs
// with the environment of the tests.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The caller owns the one reference returned and must release it. With the type callbacks the
// dictionary retains what is put in, so a value can be released as soon as it has been added.
CFMutableDictionaryRef newDict() {
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// v must point to a C value of exactly the size that type names, because CFNumberCreate reads
// through it untyped.
void setNumber(CFMutableDictionaryRef d, const char* key, CFNumberType type, const void* v) {
    CFNumberRef n = CFNumberCreate(nullptr, type, v);
    // CFSTR accepts a literal and nothing else, so a key that arrives as a pointer goes through
    // the function beneath it. The result is a constant string and is not released.
    CFDictionarySetValue(d, __CFStringMakeConstantString(key), n);
    CFRelease(n);
}
void setInt(CFMutableDictionaryRef d, const char* key, int32_t v) { setNumber(d, key, kCFNumberSInt32Type, &v); }
void setReal(CFMutableDictionaryRef d, const char* key, double v) { setNumber(d, key, kCFNumberFloat64Type, &v); }

// Every test ends with the CF objects and handles it began with.
class PrefsValues : public ::testing::Test {
protected:
    // The counts are taken as a baseline, not expected to be zero, so objects that were alive
    // before the test do not count against it.
    void SetUp() override {
        cfStart_ = CFStandInLiveObjectCount();
        handleStart_ = CarbonStandInLiveHandleCount();
    }
    // Runs after the test body has returned, so values held in locals are already destroyed and
    // must have given up their strings, blobs and handles. An ASSERT that leaves a body early also
    // skips the CFRelease calls behind it, so a mismatch here may merely follow from an earlier
    // failure.
    void TearDown() override {
        EXPECT_EQ(CFStandInLiveObjectCount(), cfStart_);
        EXPECT_EQ(CarbonStandInLiveHandleCount(), handleStart_);
    }
    long cfStart_ = 0;
    long handleStart_ = 0;
};

// The name becomes part of the gtest name, so it must be unique in the table and made of letters,
// digits or underscores.
struct ValueCase {
    const char* name;
    std::function<void()> check;
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

const ValueCase kValueCases[] = {
    {"BoolStoredAsIntegerIsRefused",
     [] {
         CFMutableDictionaryRef d = newDict();
         // The entry is a CFNumber and not a CFBoolean. Had the 1 been converted, value would be 1
         // instead of its initial 0.
         setInt(d, "Flag", 1);
         CPrefsVal_Bool v(CFSTR("Flag"));
         EXPECT_FALSE(v.GetFromDict(d));
         EXPECT_EQ(v.value, 0);
         CFRelease(d);
     }},
    {"RealIntoLongIsLossy",
     [] {
         CFMutableDictionaryRef d = newDict();
         // 2.75 is cut to 2 and the fraction is lost. GetFromDict reports the loss with false but
         // still stores the 2, so false does not by itself mean that the value was left alone.
         setReal(d, "N", 2.75);
         CPrefsVal_Long v(CFSTR("N"));
         EXPECT_FALSE(v.GetFromDict(d));
         EXPECT_EQ(v.value, 2);
         CFRelease(d);
     }},
    {"IntegerIntoFloatIsExact",
     [] {
         CFMutableDictionaryRef d = newDict();
         setInt(d, "N", 3);
         CPrefsVal_Float v(CFSTR("N"));
         EXPECT_TRUE(v.GetFromDict(d));
         EXPECT_EQ(v.value, 3.0f);
         CFRelease(d);
     }},
    {"RectLackingBottomIsReadInPart",
     [] {
         CFMutableDictionaryRef d = newDict();
         CFMutableDictionaryRef r = newDict();
         // Bottom is left out on purpose. The parts are read in the order Top, Left, Bottom, Right
         // and reading stops at the first one missing, so {10, 20, 30, 40} becomes {1, 2, 30, 40}.
         setInt(r, "Top", 1);
         setInt(r, "Left", 2);
         setInt(r, "Right", 4);
         CFDictionarySetValue(d, CFSTR("Bounds"), r);
         CFRelease(r);
         CPrefsVal_Rect v(CFSTR("Bounds"));
         v.SetValue(Rect{10, 20, 30, 40});
         EXPECT_FALSE(v.GetFromDict(d));
         const Rect got = v.GetValue();
         EXPECT_EQ(got.top, 1);
         EXPECT_EQ(got.left, 2);
         EXPECT_EQ(got.bottom, 30);
         EXPECT_EQ(got.right, 40);  // after the stop: kept although the file has one
         CFRelease(d);
     }},
    {"ColorMergesIntoStoredDictionary",
     [] {
         CFMutableDictionaryRef d = newDict();
         CFMutableDictionaryRef c = newDict();
         // The stored dictionary starts with red and a foreign key, alpha. Writing the colour
         // replaces red and adds green and blue, which makes four entries; a dictionary built
         // afresh would have three and lose alpha.
         setReal(c, "red", 9.0);
         setInt(c, "alpha", 7);
         CFDictionarySetValue(d, CFSTR("Tint"), c);
         CFRelease(c);
         CPrefsVal_Color v(CFSTR("Tint"));
         v.SetValue(Color{0.25, 0.5, 0.75});
         v.PutToDict(d);
         CFDictionaryRef stored = CkeckDict(d, CFSTR("Tint"));
         ASSERT_NE(stored, nullptr);
         EXPECT_EQ(CFDictionaryGetCount(stored), 4);
         int32_t alpha = 0;
         EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(stored, CFSTR("alpha"))),
                                      kCFNumberSInt32Type, &alpha));
         EXPECT_EQ(alpha, 7);
         CPrefsVal_Color back(CFSTR("Tint"));
         EXPECT_TRUE(back.GetFromDict(d));
         const Color got = back.GetValue();
         EXPECT_EQ(got.red, 0.25);
         EXPECT_EQ(got.green, 0.5);
         EXPECT_EQ(got.blue, 0.75);
         CFRelease(d);
     }},
    {"CGRectIsStandardised",
     [] {
         CPrefsVal_CGRect v(CFSTR("Crop"));
         // A width of -5 from x = 10 spans 5 to 10, so the standardised rectangle starts at 5 with
         // width 5. The positive height leaves y alone.
         v.SetValue(CGRectMake(10, 10, -5, 20));
         EXPECT_EQ(v.x.value, 5.0f);
         EXPECT_EQ(v.y.value, 10.0f);
         EXPECT_EQ(v.width.value, 5.0f);
         EXPECT_EQ(v.height.value, 20.0f);
         CFMutableDictionaryRef d = newDict();
         v.PutToDict(d);
         CFDictionaryRef stored = CkeckDict(d, CFSTR("Crop"));
         ASSERT_NE(stored, nullptr);
         for (const char* key : {"X", "Y", "Width", "Height"}) {
             EXPECT_NE(CkeckDictForKey(stored, __CFStringMakeConstantString(key), CFNumberGetTypeID()), nullptr) << key;
         }
         CFRelease(d);
     }},
    {"AbsentStringWritesNothing",
     [] {
         CFMutableDictionaryRef d = newDict();
         CPrefsVal_String v(CFSTR("Name"));
         v.SetValue(CFSTR("first"));
         v.PutToDict(d);
         // A null string empties the value, and PutToDict then skips the entry instead of removing
         // it. The dictionary therefore still holds "first" from the earlier call.
         v.SetValue(nullptr);
         EXPECT_EQ(v.GetValue(), nullptr);
         v.PutToDict(d);
         auto s = static_cast<CFStringRef>(CkeckDictForKey(d, CFSTR("Name"), CFStringGetTypeID()));
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(CFStringCompare(s, CFSTR("first"), 0), kCFCompareEqualTo);
         CFRelease(d);
     }},
    {"DataCopiesAtMostTheLength",
     [] {
         const unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
         CPrefsVal_Data v(CFSTR("Blob"));
         // Zero-filled so that out[4] can show that no byte was written past the four asked for.
         unsigned char out[8] = {};
         // n goes in as the room in the buffer and comes out as the number of bytes copied: 4
         // gives 0 with no blob, 4 with a blob of ten bytes and 3 with a blob of three.
         long n = 4;
         v.GetValue(out, n);
         EXPECT_EQ(n, 0);  // no blob held
         v.SetValue(bytes, 10);
         n = 4;
         v.GetValue(out, n);
         EXPECT_EQ(n, 4);
         EXPECT_EQ(std::memcmp(out, bytes, 4), 0);
         EXPECT_EQ(out[4], 0);
         v.SetValue(bytes + 7, 3);
         n = 4;
         v.GetValue(out, n);
         EXPECT_EQ(n, 3);
         EXPECT_EQ(std::memcmp(out, bytes + 7, 3), 0);
         void* all = nullptr;
         long length = 0;
         // This overload allocates a block for the whole blob, which the caller has to free.
         v.GetValue(&all, &length);
         ASSERT_NE(all, nullptr);
         EXPECT_EQ(length, 3);
         std::free(all);
     }},
    {"RGBColorKeepsFullSixteenBits",
     [] {
         CFMutableDictionaryRef d = newDict();
         CPrefsVal_RGBColor v(CFSTR("Mark"));
         // 65535 and 32768 do not fit a signed 16-bit number and would come back as -1 and -32768,
         // so the parts have to be stored through a wider integer.
         v.SetValue(RGBColor{65535, 1, 32768});
         v.PutToDict(d);
         int32_t red = 0;
         CFNumberGetValue(static_cast<CFNumberRef>(CkeckDictForKey(CkeckDict(d, CFSTR("Mark")), CFSTR("red"),
                                                                   CFNumberGetTypeID())),
                          kCFNumberSInt32Type, &red);
         EXPECT_EQ(red, 65535);
         CPrefsVal_RGBColor back(CFSTR("Mark"));
         EXPECT_TRUE(back.GetFromDict(d));
         EXPECT_EQ(back.GetValue().red, 65535);
         EXPECT_EQ(back.GetValue().blue, 32768);
         CFRelease(d);
     }},
    {"MissingOrMistypedEntryKeepsTheValue",
     [] {
         CFMutableDictionaryRef d = newDict();
         // A string stands where a dictionary is expected. The wrong type is treated like an
         // absent entry: false is returned and the old time stays.
         CFDictionarySetValue(d, CFSTR("Time"), CFSTR("not a dictionary"));
         CPrefsVal_Time t(CFSTR("Time"));
         t.SetValue(Time{1, 2, 3, 4});
         EXPECT_FALSE(t.GetFromDict(d));
         EXPECT_EQ(t.GetValue().milliseconds, 4);
         CPrefsVal_Double x(CFSTR("Absent"));
         x.value = 1.5;
         EXPECT_FALSE(x.GetFromDict(d));
         // A null dictionary is accepted and gives the same result as a missing key.
         EXPECT_FALSE(x.GetFromDict(nullptr));
         EXPECT_EQ(x.value, 1.5);
         CFRelease(d);
     }},
    {"HandleIsDuplicatedAndLocked",
     [] {
         Handle h = nullptr;
         const char text[] = "alias";
         // sizeof counts the terminating zero, so six bytes are stored and the block read back can
         // be compared as a C string.
         ASSERT_EQ(PtrToHand(text, &h, sizeof text), noErr);
         CPrefsVal_Handle v(CFSTR("Gallery"));
         v.SetValue(h);
         ASSERT_NE(v.value, nullptr);
         // The value holds a handle of its own, which is why h can be disposed of before PutToDict
         // reads the data.
         EXPECT_NE(v.value, h);
         // A locked block does not move, so a pointer taken from *value stays good while the
         // handle lives.
         EXPECT_TRUE(HGetState(v.value) & kHandleLockedMask);
         DisposeHandle(h);
         CFMutableDictionaryRef d = newDict();
         v.PutToDict(d);
         CPrefsVal_Handle back(CFSTR("Gallery"));
         EXPECT_TRUE(back.GetFromDict(d));
         ASSERT_EQ(GetHandleSize(back.value), Size(sizeof text));
         EXPECT_STREQ(*back.value, "alias");
         EXPECT_TRUE(HGetState(back.value) & kHandleLockedMask);
         CFRelease(d);
     }},
};

// Derives from the fixture so that the count checks surround each table entry separately and a
// leak is pinned to the case that caused it.
class PrefsValueRules : public PrefsValues, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(PrefsValueRules, Holds) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(Table, PrefsValueRules, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------- stored file

// python3's plistlib reads the file and lists every entry as "path kind value".
const char kLister[] = R"(import plistlib, sys
def kind(v):
    if isinstance(v, bool): return 'boolean'
    if isinstance(v, int): return 'integer'
    if isinstance(v, float): return 'real'
    if isinstance(v, bytes): return 'data'
    if isinstance(v, dict): return 'dictionary'
    if isinstance(v, str): return 'string'
    if isinstance(v, list): return 'array'
    return 'other'
out = []
def walk(path, v):
    text = '' if isinstance(v, (dict, list)) else ' ' + (v.hex() if isinstance(v, bytes) else repr(v))
    out.append(path + ' ' + kind(v) + text)
    if isinstance(v, dict):
        for k in sorted(v): walk(path + '/' + k, v[k])
    if isinstance(v, list):
        for i, e in enumerate(v): walk(path + '/' + str(i), e)
with open(sys.argv[1], 'rb') as f: walk('', plistlib.load(f))
with open(sys.argv[2], 'w') as f: f.write('\n'.join(out) + '\n')
)";

// Returns a map from path to "kind value". The root has the empty path, a nested entry reads
// "/Rect/Top" with "integer -1", and a dictionary has its kind alone. The script tests for bool
// ahead of int because a Python bool is also an int. A failed run is recorded as a test failure,
// yet the function still returns whatever the listing holds.
std::map<std::string, std::string> listWithPlistlib(const fs::path& plist, const fs::path& listing) {
    std::vector<std::string> argv = {"python3", "-c", kLister, plist.string(), listing.string()};
    // posix_spawnp wants writable char pointers ended by a null. They point into the strings of
    // argv, which must not change until the child has been started.
    std::vector<char*> args;
    for (std::string& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    // With -1 the status does not read as a normal exit, so a spawn that fails is caught by the
    // same check as a script that fails.
    int status = -1;
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, args.data(), environ) == 0) {
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 plistlib could not read " << plist;
    std::map<std::string, std::string> entries;
    std::ifstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        // Splitting at the first space keeps any later spaces in the value, but it requires keys
        // without spaces.
        const size_t space = line.find(' ');
        entries[line.substr(0, space)] = line.substr(space + 1);
    }
    return entries;
}

// Returns void because ASSERT_NE needs that; a failure ends this function but not its caller.
void writePlist(CFPropertyListRef plist, const fs::path& path) {
    CFDataRef xml = CFPropertyListCreateXMLData(nullptr, plist);
    ASSERT_NE(xml, nullptr);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before python3 opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)), CFDataGetLength(xml));
    CFRelease(xml);
}

// The caller owns the dictionary returned and must release it.
CFDictionaryRef readPlist(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Starts at -1 so that the check below passes only if the parser itself has set the error to
    // 0.
    CFIndex error = -1;
    CFPropertyListRef p = CFStandInPropertyListCreateFromBytes(reinterpret_cast<const UInt8*>(bytes.data()),
                                                               CFIndex(bytes.size()), CFDictionaryGetTypeID(), &error);
    EXPECT_EQ(error, 0);
    return static_cast<CFDictionaryRef>(p);
}

TEST_F(PrefsValues, EveryTypeIsStoredInTheRightKindAndReadBack) {
    // The process id keeps test processes running side by side out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("prefs_values_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // The block ends before anything is read, so these objects are gone by then and the later
        // checks rest on the file alone.
        CPrefsVal_String s(CFSTR("String"));
        CPrefsVal_Bool b(CFSTR("Bool"));
        CPrefsVal_Long l(CFSTR("Long"));
        CPrefsVal_LongLong ll(CFSTR("LongLong"));
        CPrefsVal_Float f(CFSTR("Float"));
        CPrefsVal_Double dbl(CFSTR("Double"));
        CPrefsVal_Data data(CFSTR("Data"));
        CPrefsVal_Handle handle(CFSTR("Handle"));
        CPrefsVal_Color color(CFSTR("Color"));
        CPrefsVal_RGBColor rgb(CFSTR("RGBColor"));
        CPrefsVal_Time time(CFSTR("Time"));
        CPrefsVal_Rect rect(CFSTR("Rect"));
        CPrefsVal_CGRect cgrect(CFSTR("CGRect"));
        CPrefsVal_CGPoint point(CFSTR("CGPoint"));
        s.SetValue(CFSTR("text"));
        b.value = 1;
        l.value = -7;
        // Too large for 32 bits, so a narrower number type would show up in the listing.
        ll.value = 1234567890123LL;
        f.value = 25.4f;
        dbl.value = 0.1;
        const unsigned char bytes[3] = {0xde, 0xad, 0x01};
        data.SetValue(bytes, 3);
        Handle h = nullptr;
        // Takes two of the three bytes, so the handle is listed as "dead" and cannot be confused
        // with the "dead01" of the data value.
        PtrToHand(bytes, &h, 2);
        handle.SetValue(h);
        DisposeHandle(h);
        color.SetValue(Color{1.0, 0.5, 0.0});
        rgb.SetValue(RGBColor{65535, 0, 1});
        time.SetValue(Time{1, 2, 3, 4});
        rect.SetValue(Rect{-1, 2, 300, 400});
        cgrect.SetValue(CGRectMake(0.5f, 1, 2, 3));
        point.SetValue(CGPointMake(-1.25f, 2));

        CFMutableDictionaryRef d = newDict();
        s.PutToDict(d);
        b.PutToDict(d);
        l.PutToDict(d);
        ll.PutToDict(d);
        f.PutToDict(d);
        dbl.PutToDict(d);
        data.PutToDict(d);
        handle.PutToDict(d);
        color.PutToDict(d);
        rgb.PutToDict(d);
        time.PutToDict(d);
        rect.PutToDict(d);
        cgrect.PutToDict(d);
        point.PutToDict(d);
        writePlist(d, dir / "all.plist");
        CFRelease(d);
    }

    const auto e = listWithPlistlib(dir / "all.plist", dir / "listing.txt");
    // Lists a selection of the entries; others in the file are not compared. The text after the
    // kind is Python's repr, hence True and 1.0.
    const std::map<std::string, std::string> expected = {
        {"/String", "string 'text'"},       {"/Bool", "boolean True"},
        {"/Long", "integer -7"},            {"/LongLong", "integer 1234567890123"},
        {"/Data", "data dead01"},           {"/Handle", "data dead"},
        {"/Double", "real 0.1"},            {"/Color", "dictionary"},
        {"/Color/red", "real 1.0"},         {"/Color/green", "real 0.5"},
        {"/RGBColor", "dictionary"},        {"/RGBColor/red", "integer 65535"},
        {"/Time/MilliSeconds", "integer 4"}, {"/Rect/Top", "integer -1"},
        {"/Rect/Right", "integer 400"},     {"/CGRect/X", "real 0.5"},
        {"/CGRect/Height", "real 3.0"},     {"/CGPoint/X", "real -1.25"},
    };
    for (const auto& [path, text] : expected) {
        // Has to be an ASSERT, as at() throws for a missing path.
        ASSERT_TRUE(e.count(path)) << path;
        EXPECT_EQ(e.at(path), text) << path;
    }
    // The float is written as the exact double of the float, so that it reads back as the same float.
    ASSERT_TRUE(e.count("/Float"));
    // rfind from position 0 is a prefix test. It also justifies the substr(5) below, which skips
    // "real ".
    EXPECT_EQ(e.at("/Float").rfind("real ", 0), 0u) << e.at("/Float");
    // Python prints this entry as 25.399999618530273, so the text is turned back into a float
    // before comparing.
    EXPECT_EQ(static_cast<float>(std::stod(e.at("/Float").substr(5))), 25.4f);

    CFDictionaryRef back = readPlist(dir / "all.plist");
    ASSERT_NE(back, nullptr);
    CPrefsVal_Float f(CFSTR("Float"));
    CPrefsVal_LongLong ll(CFSTR("LongLong"));
    CPrefsVal_Rect rect(CFSTR("Rect"));
    CPrefsVal_CGPoint point(CFSTR("CGPoint"));
    CPrefsVal_String s(CFSTR("String"));
    CPrefsVal_Bool b(CFSTR("Bool"));
    EXPECT_TRUE(f.GetFromDict(back));
    EXPECT_EQ(f.value, 25.4f);
    EXPECT_TRUE(ll.GetFromDict(back));
    EXPECT_EQ(ll.value, 1234567890123LL);
    EXPECT_TRUE(rect.GetFromDict(back));
    EXPECT_EQ(rect.GetValue().top, -1);
    EXPECT_TRUE(point.GetFromDict(back));
    EXPECT_EQ(point.GetValue().x, -1.25);
    EXPECT_TRUE(s.GetFromDict(back));
    EXPECT_EQ(CFStringCompare(s.GetValue(), CFSTR("text"), 0), kCFCompareEqualTo);
    EXPECT_TRUE(b.GetFromDict(back));
    EXPECT_EQ(b.value, 1);
    CFRelease(back);
    // Reached if no ASSERT has returned earlier; after such a failure the plist and the listing
    // stay on disk.
    fs::remove_all(dir);
}

TEST_F(PrefsValues, KeysAndAssignment) {
    CPrefsVal_String a(CFSTR("A"));
    CPrefsVal_String b(CFSTR("B"));
    a.SetValue(CFSTR("kept"));
    a = b;  // b holds no string: a keeps its own, takes the key
    EXPECT_EQ(CFStringCompare(a.GetKey(), CFSTR("B"), 0), kCFCompareEqualTo);
    EXPECT_EQ(CFStringCompare(a.GetValue(), CFSTR("kept"), 0), kCFCompareEqualTo);
    b.SetValue(CFSTR("new"));
    a = b;
    EXPECT_EQ(CFStringCompare(a.GetValue(), CFSTR("new"), 0), kCFCompareEqualTo);
    // Equal text but different objects: assignment copies the string instead of sharing it.
    EXPECT_NE(static_cast<CFStringRef>(a.GetValue()), static_cast<CFStringRef>(b.GetValue()));

    CPrefsVal_CGRect r1(CFSTR("R1"));
    CPrefsVal_CGRect r2(CFSTR("R2"));
    r2.SetValue(CGRectMake(1, 2, 3, 4));
    // Carries over the key as well as the four parts.
    r1 = r2;
    EXPECT_EQ(CFStringCompare(r1.GetKey(), CFSTR("R2"), 0), kCFCompareEqualTo);
    EXPECT_EQ(r1.GetValue().size.height, 4.0);

    CPrefsKey k(CFSTR("K"));
    // Hands the object the very string it already holds, so SetKey must not lose the old key
    // before it has taken the new one.
    k.SetKey(k.GetKey());
    EXPECT_EQ(CFStringCompare(k.GetKey(), CFSTR("K"), 0), kCFCompareEqualTo);
}

}  // namespace
