/*
 * Checks the helpers that build, parse and look up texts, mostly by tables of inputs and expected
 * strings. They cover number, time and exposure texts, length-prefixed Pascal strings, handle
 * copies and messages from the bundle's string tables. The lookups share one rule that several
 * tests lean on: a missing key comes back as the key itself. Most run against the fixture's
 * bundle, and the last one against the application's own, to see that its tables are complete.
 */
#include "UtilFixture.h"
#include "capture/framework/util/TextNumbers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

using Texts = Utilities;

struct TextCase {
    const char* what;
    std::function<CFStringRef()> make;
    const char* expected;
};

TEST_F(Texts, NumberTimeAndExposureTexts) {
    auto timeText = [](SInt16 h, SInt16 m, SInt16 s, SInt16 ms, bool withMs) {
        Str255 out;
        // Fills the buffer with junk, so a length byte or character that BuildTimeString fails to
        // write shows up in the result.
        std::memset(out, 0xAB, sizeof out);
        BuildTimeString(h, m, s, ms, out, withMs);
        return CFStringCreateWithPascalString(nullptr, out, kCFStringEncodingMacRoman);
    };
    // Padding counts digits without the sign, so -7 becomes "-007", and longer numbers are not
    // cut. Exposures switch to seconds strictly above 1000 ms: 1000 stays "1000 ms", while 1000.5
    // gives 1.0005, shown as "1.00 sec". FloatToCFString trims after joining: "   3.14" and " mm
    // " become "3.14 mm", with the inner space kept.
    const TextCase cases[] = {
        {"pad to three digits", [] { return PrefixString(7, 3); }, "007"},
        {"never cut", [] { return PrefixString(12345, 3); }, "12345"},
        {"zeros after the sign", [] { return PrefixString(-7, 3); }, "-007"},
        {"with milliseconds", [&] { return timeText(1, 2, 3, 4, true); }, "01:02:03:004"},
        {"without milliseconds", [&] { return timeText(1, 2, 3, 4, false); }, "01:02:03"},
        {"two-digit milliseconds", [&] { return timeText(10, 20, 30, 45, true); }, "10:20:30:045"},
        {"hours of 100 keep three digits", [&] { return timeText(100, 0, 9, 999, true); }, "100:00:09:999"},
        {"1000 ms", [] { return ExposureString(1000.0f); }, "1000 ms"},
        {"just above 1000 ms", [] { return ExposureString(1000.5f); }, "1.00 sec"},
        {"1500 ms", [] { return ExposureString(1500.0f); }, "1.50 sec"},
        {"trimmed both ends", [] { return FloatToCFString(3.14159f, "%7.2f", CFSTR(" mm  ")); }, "3.14 mm"},
        {"no suffix", [] { return FloatToCFString(2.5f, "  %8.3f  "); }, "2.500"},
        {"file name", [] { return MakeFileName(CFSTR("image 1"), CFSTR("tif")); }, "image 1.tif"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(take(c.make()), c.expected) << c.what;
}

TEST_F(Texts, String2NumReadsASignAndDigits) {
    // Reading stops at the first character that is not a digit, so "12ab" is 12, and no digits
    // give 0. The last two are the ends of the 32-bit range; the negative one has a magnitude that
    // does not fit a positive SInt32.
    const std::pair<const char*, SInt32> cases[] = {
        {"123", 123}, {"-45", -45}, {"+8", 8}, {"", 0}, {"12ab", 12}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
    };
    for (const auto& [text, value] : cases) {
        Str255 p;
        setPascal(p, text);
        EXPECT_EQ(String2Num(p), value) << text;
    }
}

TEST_F(Texts, PstrcatClampsTheSumTo255Bytes) {
    // Exactly 256 bytes on the heap, so ASan sees any write past the string.
    std::unique_ptr<unsigned char[]> destination(new unsigned char[256]);
    Str255 source;
    setPascal(destination.get(), std::string(200, 'a'));
    setPascal(source, std::string(100, 'b'));
    pstrcat(destination.get(), source);
    // 200 and 100 bytes make 300, but the length byte holds at most 255, so 55 of the 100 source
    // bytes are taken. Without the clamp the length would wrap to 44.
    EXPECT_EQ(destination[0], 255);
    EXPECT_EQ(pascal(destination.get()), std::string(200, 'a') + std::string(55, 'b'));

    setPascal(destination.get(), "ab");
    setPascal(source, "cd");
    pstrcat(destination.get(), source);
    EXPECT_EQ(pascal(destination.get()), "abcd");
}

// The copy has its own block, and the source must end up locked or unlocked just as it was, since
// its owner may be relying on a pointer into it.
TEST_F(Texts, DupHandleCopiesAndRestoresTheLockState) {
    for (bool locked : {false, true}) {
        Handle source = NewHandle(5);
        std::memcpy(*source, "bytes", 5);
        if (locked)
            HLock(source);
        Handle copy = DupHandle(source);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, source);
        // The block holds five bytes and no terminator, so the string is built from the handle's
        // size.
        EXPECT_EQ(std::string(*copy, size_t(GetHandleSize(copy))), "bytes");
        EXPECT_EQ((HGetState(source) & kHandleLockedMask) != 0, locked);
        DisposeHandle(copy);
        DisposeHandle(source);
    }
    EXPECT_EQ(DupHandle(nullptr), nullptr);
}

TEST_F(Texts, ErrorMessagesOfEveryListedCode) {
    // Codes without a message of their own, 0 included, get the number between two bundle texts:
    // "Error <" and "> seen" around -43.
    const std::pair<SInt32, const char*> cases[] = {
        {-108, "no memory"},
        {-34, "disk full"},
        {-47, "busy"},
        {-44, "locked disk"},
        {-48, "name taken"},
        {3000, "movie too large"},
        {3001, "no settings file"},
        {3002, "no camera settings"},
        {3003, "no camera balance"},
        {-43, "Error <-43> seen"},
        {0, "Error <0> seen"},
        {123456, "Error <123456> seen"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(take(ErrorString_System(code)), text) << code;
}

TEST_F(Texts, AMissingKeyGivesTheKey) {
    EXPECT_EQ(take(MyCFCopyLocalizedString(CFSTR("dskFulErr"))), "disk full");
    EXPECT_EQ(take(GetStringFromBundle(CFSTR("kPrefsFolderName"), CFSTR("Orvanta"))), "Fixture Prefs");
    EXPECT_EQ(take(MyCFCopyLocalizedString(CFSTR("k_Missing"))), "k_Missing");
    EXPECT_EQ(take(GetStringFromBundle(CFSTR("k_Missing"), CFSTR("Orvanta"))), "k_Missing");
    // The key exists in the default table, but a lookup in a named table does not fall back to it.
    EXPECT_EQ(take(GetStringFromBundle(CFSTR("dskFulErr"), CFSTR("NoSuchTable"))), "dskFulErr");

    // A bundle without tables, and no application bundle at all.
    for (const char* bundle : {"Bare.app", ""}) {
        useBundle(bundle);
        EXPECT_EQ(take(MyCFCopyLocalizedString(CFSTR("dskFulErr"))), "dskFulErr") << bundle;
        EXPECT_EQ(take(GetStringFromBundle(CFSTR("kPrefsFolderName"), CFSTR("Orvanta"))), "kPrefsFolderName");
        // Both halves of the general message are missing here, so their keys stand on either side
        // of the number.
        EXPECT_EQ(take(ErrorString_System(-43)), "default_part1-43default_part2");
    }
}

TEST_F(Texts, TheApplicationBundleHoldsEveryMessageKey) {
    CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                           (std::string(ORV_SOURCE_DIR) + "/capture/resources/OrvantaCapture.app/Contents").c_str());
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(utf8(static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleIdentifier")))),
              "com.orvanta.OrvantaCapture");
    EXPECT_EQ(utf8(static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleSignature")))),
              "ZQAM");
    // Because a missing key returns itself, a result that differs from the key proves that the
    // table has an entry.
    for (const char* key : {"memFullErr", "dskFulErr", "fBsyErr", "wPrErr", "dupFNErr", "kMaxMovieSize_Error",
                            "kNoSettingsFile_Error", "kNoCameraSettings_Error", "kNoCameraBalance_Error",
                            "default_part1", "default_part2"}) {
        CFStringRef k = cfs(key);
        EXPECT_NE(take(MyCFCopyLocalizedString(k)), key);
        CFRelease(k);
    }
    for (const char* key : {"kPrefsFolderName", "kPrefsFileName", "kPrefsFileExtension"}) {
        CFStringRef k = cfs(key);
        EXPECT_NE(take(GetStringFromBundle(k, CFSTR("Orvanta"))), key);
        CFRelease(k);
    }
}

} // namespace
