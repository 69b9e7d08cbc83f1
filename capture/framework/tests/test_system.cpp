/*
 * Checks the key state, system version and sound helpers by setting what the system calls will
 * answer and comparing what the helpers make of it. Key maps and Gestalt answers are state that
 * outlives a test, so the fixture clears them after each one before its base class cleans up.
 * Sounds are followed through a play counter, compared with its value at the start of the test.
 * The last test switches to the application's own bundle and looks for its sound and windows.
 */
#include "UtilFixture.h"
#include "capture/framework/util/SystemKeys.h"
#include "platform/carbon/Events.h"
#include "platform/carbon/Gestalt.h"
#include "platform/carbon/IBCarbonRuntime.h"
#include "platform/carbon/Sound.h"

#include <gtest/gtest.h>

namespace {

class SystemKeys : public Utilities {
protected:
    void TearDown() override {
        CarbonStandInClearKeys();
        CarbonStandInResetGestalt();
        Utilities::TearDown();
    }
};

TEST_F(SystemKeys, EachKeyReadsItsOwnBitOfTheMap) {
    struct Key {
        UInt16 code;
        bool (*pressed)();
    };
    const Key keys[] = {{56, ShiftPressed}, {58, OptionPressed}, {55, CommandPressed}, {49, SpacePressed}};
    for (const Key& down : keys) {
        KeyMapByteArray map{};
        // A key's code is its bit number in the map: 56 is bit 0 of byte 7, 58 is bit 2 of the
        // same byte, and 55 is bit 7 of byte 6. Neighbours in one byte would show a wrong mask.
        map[down.code / 8] = UInt8(1u << (down.code % 8));
        CarbonStandInSetKeyMap(map);
        for (const Key& k : keys)
            EXPECT_EQ(k.pressed(), k.code == down.code) << "down " << down.code << ", asked " << k.code;
    }
    KeyMapByteArray all;
    std::memset(all, 0xFF, sizeof all);
    // The reverse check: with everything down but key 56, byte 7 is 0xFE, and a helper that tests
    // the whole byte would wrongly say yes.
    all[56 / 8] = UInt8(~(1u << (56 % 8)));
    CarbonStandInSetKeyMap(all);
    EXPECT_FALSE(ShiftPressed());
    EXPECT_TRUE(OptionPressed());
}

TEST_F(SystemKeys, CheckSystemComparesTheVersionAndFailsWithGestalt) {
    // The version must be at least 0x1040, and the call must succeed: 0x1050 is high enough but
    // still fails when Gestalt returns an error.
    const struct {
        SInt32 version;
        OSErr status;
        bool ok;
    } cases[] = {
        {0x1040, noErr, true}, {0x1049, noErr, true}, {0x1039, noErr, false}, {0x1050, gestaltUndefSelectorErr, false},
        {0x1050, paramErr, false},
    };
    for (const auto& c : cases) {
        CarbonStandInSetGestalt(gestaltSystemVersion, c.version, c.status);
        EXPECT_EQ(CheckSystem(0x1040), c.ok) << std::hex << c.version << " status " << std::dec << c.status;
    }
}

TEST_F(SystemKeys, PlaySoundPlaysTheBundleResourceWhenThereIsOne) {
    const long before = CarbonStandInSoundPlayCount();
    PlaySound(128);
    EXPECT_EQ(CarbonStandInSoundPlayCount(), before + 1);
    EXPECT_EQ(CarbonStandInLastSoundSize(), 64);
    // No sound is found for 129, so nothing is played and the count stays.
    PlaySound(129);
    EXPECT_EQ(CarbonStandInSoundPlayCount(), before + 1);
}

TEST_F(SystemKeys, TheApplicationBundleHasItsSoundAndNib) {
    useBundle("");
    CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                           (std::string(ORV_SOURCE_DIR) + "/capture/resources/OrvantaCapture.app/Contents").c_str());
    const long before = CarbonStandInSoundPlayCount();
    PlaySound(128);
    EXPECT_EQ(CarbonStandInSoundPlayCount(), before + 1);
    EXPECT_GT(CarbonStandInLastSoundSize(), 20);

    IBNibRef nib = nullptr;
    ASSERT_EQ(CreateNibReferenceWithCFBundle(CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier),
                                             CFSTR("main"), &nib),
              noErr);
    CFArrayRef windows = CarbonStandInCopyNibWindowNames(nib);
    for (CFStringRef name : {CFSTR("Splash"), CFSTR("ImageMetaData"), CFSTR("Rename"), CFSTR("Resize")})
        EXPECT_TRUE(CFArrayContainsValue(windows, CFRangeMake(0, CFArrayGetCount(windows)), name));
    CFRelease(windows);
    DisposeNibReference(nib);
}

} // namespace
