#include "ToolboxFixture.h"
#include "platform/carbon/Events.h"
#include "platform/carbon/Gestalt.h"
#include "platform/carbon/MacHelp.h"
#include "platform/carbon/Sound.h"
#include "platform/carbon/TextUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class SystemServices : public Toolbox {
protected:
    void TearDown() override {
        CarbonStandInResetGestalt();
        CarbonStandInClearKeys();
        Toolbox::TearDown();
    }
};

TEST_F(SystemServices, GestaltAnswersWhatItWasToldAndFailsWhenTold) {
    SInt32 answer = 0;
    ASSERT_EQ(Gestalt(gestaltSystemVersion, &answer), noErr);
    EXPECT_GE(answer, 0x1040);
    CarbonStandInSetGestalt(gestaltSystemVersion, 0x1039, noErr);
    ASSERT_EQ(Gestalt(gestaltSystemVersion, &answer), noErr);
    EXPECT_EQ(answer, 0x1039);
    CarbonStandInSetGestalt(gestaltSystemVersion, 0x1050, paramErr);
    // Preset to 7 so that a write of 0x1050 would show: with an error configured, the call returns
    // it and leaves the output alone.
    answer = 7;
    EXPECT_EQ(Gestalt(gestaltSystemVersion, &answer), paramErr);
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(Gestalt(fourCharCode("zzzz"), &answer), gestaltUndefSelectorErr);
    EXPECT_EQ(Gestalt(gestaltSystemVersion, nullptr), paramErr);
    CarbonStandInResetGestalt();
    EXPECT_EQ(Gestalt(gestaltSystemVersion, &answer), noErr);
}

TEST_F(SystemServices, TheKeyMapHoldsBitKModEightOfByteKDivEight) {
    CarbonStandInSetKeyDown(56, true);
    CarbonStandInSetKeyDown(0, true);
    CarbonStandInSetKeyDown(127, true);
    CarbonStandInSetKeyDown(128, true); // outside the map: ignored
    KeyMap map;
    // Filled with a nonzero pattern so that a byte GetKeys fails to write cannot pass for a key
    // that is up.
    std::memset(map, 0xEE, sizeof map);
    GetKeys(map);
    const auto* bytes = reinterpret_cast<const UInt8*>(map);
    std::vector<int> expected(16, 0);
    // Key 56 is byte 56 / 8 = 7, bit 56 % 8 = 0. Key 127 is byte 15, bit 7, hence 0x80 below.
    expected[7] = 1 << 0;
    expected[0] = 1;
    expected[15] = 0x80;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], expected[size_t(i)]) << i;
    CarbonStandInSetKeyDown(56, false);
    GetKeys(map);
    EXPECT_EQ(bytes[7], 0);

    // Set from another thread (a front end) while read here.
    std::thread setter([] {
        for (int i = 0; i < 1000; ++i)
            CarbonStandInSetKeyDown(UInt16(i % 128), i % 2 == 0);
    });
    // Nothing is compared here because the interleaving is not fixed; the point is that both sides
    // run at once.
    for (int i = 0; i < 1000; ++i)
        GetKeys(map);
    // A thread that is still joinable when destroyed ends the program. The even key codes stay
    // down afterwards, until TearDown clears them.
    setter.join();
}

TEST_F(SystemServices, SndPlayRecordsWhatWasPlayed) {
    const long before = CarbonStandInSoundPlayCount();
    Handle sound = NewHandle(40);
    EXPECT_EQ(SndPlay(nullptr, reinterpret_cast<SndListHandle>(sound), false), noErr);
    EXPECT_EQ(CarbonStandInSoundPlayCount(), before + 1);
    EXPECT_EQ(CarbonStandInLastSoundSize(), 40);
    EXPECT_EQ(SndPlay(nullptr, nullptr, false), nilHandleErr);
    EXPECT_EQ(SndPlay(reinterpret_cast<SndChannelPtr>(sound), reinterpret_cast<SndListHandle>(sound), false),
              badChannel);
    // Neither refused call counted as a play: the one with no sound and the one with a channel.
    EXPECT_EQ(CarbonStandInSoundPlayCount(), before + 1);
    DisposeHandle(sound);
}

TEST_F(SystemServices, NumberTexts) {
    // Parsing stops at the first character that is no digit, and text without digits gives 0.
    // Large values wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1, while 2147483648 is 2^31
    // and gives INT32_MIN.
    const std::pair<const char*, long> cases[] = {{"0", 0},           {"-12", -12},         {"+12", 12},
                                                  {"12x3", 12},       {"", 0},              {"-", 0},
                                                  {"4294967297", 1}, {"2147483648", INT32_MIN}};
    for (const auto& [text, value] : cases) {
        Str255 p;
        // A Str255 keeps its length in byte 0 and its text from byte 1, with no terminator.
        p[0] = UInt8(std::strlen(text));
        std::memcpy(p + 1, text, p[0]);
        // 99 is not among the expected values, so a call that left n unwritten would fail, even
        // for empty text.
        long n = 99;
        StringToNum(p, &n);
        EXPECT_EQ(n, value) << text;
    }
    // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit long
    // before the minus is applied.
    for (long value : {0L, -2147483647L - 1, 2147483647L, 42L}) {
        Str255 p;
        NumToString(value, p);
        long back = 0;
        StringToNum(p, &back);
        EXPECT_EQ(back, value);
    }
    Str255 p;
    NumToString(-305, p);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p + 1), p[0]), "-305");
}

TEST_F(SystemServices, HelpTagsAreKeptUntilReplacedOrTheControlGoes) {
    ControlRef button = nullptr;
    const Rect bounds = qdRect(0, 0, 80, 20);
    ASSERT_EQ(CreatePushButtonControl(nullptr, &bounds, CFSTR("B"), &button), noErr);
    HMHelpContentRec help{};
    // A control without a help tag answers noErr with kHMNoContent, not an error.
    ASSERT_EQ(HMGetControlHelpContent(button, &help), noErr);
    EXPECT_EQ(help.content[0].contentType, UInt32(kHMNoContent));

    // Taken after the button exists but before the key does, so the count returns to this value
    // only once the control has let go of the key.
    const long cf = CFStandInLiveObjectCount();
    CFStringRef key = cfs("k_Key");
    help = {};
    help.version = kMacHelpVersion;
    help.content[0].contentType = kHMCFStringLocalizedContent;
    help.content[0].u.tagCFString = key;
    help.content[1].contentType = kHMNoContent;
    ASSERT_EQ(HMSetControlHelpContent(button, &help), noErr);
    CFRelease(key); // the control keeps its own reference
    HMHelpContentRec got{};
    ASSERT_EQ(HMGetControlHelpContent(button, &got), noErr);
    // Reading hands over no reference, so got must not be released, and its string is used before
    // the next set replaces it.
    EXPECT_TRUE(CFEqual(got.content[0].u.tagCFString, CFSTR("k_Key")));
    help.content[0].u.tagCFString = CFSTR("other");
    ASSERT_EQ(HMSetControlHelpContent(button, &help), noErr); // the first key is released
    EXPECT_EQ(CFStandInLiveObjectCount(), cf);
    EXPECT_EQ(HMSetControlHelpContent(nullptr, &help), paramErr);
    DisposeControl(button);
}

} // namespace
