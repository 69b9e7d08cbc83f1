// The GUID in a device path, in both forms, as one table; and the form the bridge writes for each OS version reads
// back as the camera's GUID.

#include <gtest/gtest.h>

#include "platform/win32/Win32StandIn.h"
#include "vexilink/windows/DeviceNotification.h"

#include <string>

namespace {

struct PathCase {
    const char* name;
    std::string path;
    bool wholeNumber;
    bool ok;
    uint64_t guid;
};

class DevicePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(DevicePath, GivesItsGuidOrNone) {
    const PathCase& c = GetParam();
    uint64_t guid = 0x1234;
    EXPECT_EQ(DeviceNotification::GuidFromPath(c.path.c_str(), c.path.size() + 1, c.wholeNumber, &guid), c.ok);
    EXPECT_EQ(guid, c.ok ? c.guid : 0u);
}

const std::string kPrefix = "\\\\?\\1394#KELVARON&CAMERA#";

INSTANTIATE_TEST_SUITE_P(
    Table, DevicePath,
    ::testing::Values(
        PathCase{"Whole", kPrefix + "0E4B56000ABC1234#{c}", true, true, 0x0E4B56000ABC1234ull},
        PathCase{"WholeLowerCase", kPrefix + "0e4b56000abc1234#{c}", true, true, 0x0E4B56000ABC1234ull},
        PathCase{"WholeWithoutClassPart", kPrefix + "0E4B560000010001", true, true, 0x0E4B560000010001ull},
        PathCase{"WholeOver64Bits", kPrefix + "10E4B56000ABC1234#{c}", true, false, 0},
        PathCase{"WholeNoDigits", kPrefix + "#{c}", true, false, 0},
        // 14 characters: the first 8 the byte-reversed low half, the last 6 (two zeros in front) the high half.
        PathCase{"Split", kPrefix + "01000100564B0E#{c}", false, true, 0x0E4B560000010001ull},
        PathCase{"SplitLowerCaseAndNoise", kPrefix + "01000100564b0e#{c}", false, true, 0x0E4B560000010001ull},
        PathCase{"SplitTooShort", kPrefix + "123456#{c}", false, false, 0},
        PathCase{"OtherBus", "\\\\?\\USB#VID_0E4B&PID_F000#5&1234#{c}", true, false, 0},
        PathCase{"PrefixCaseCounts", "\\\\?\\1394X#a#0E4B560000010001#{c}", true, false, 0},
        PathCase{"TwoPartsOnly", "\\\\?\\1394#0E4B560000010001", true, false, 0},
        PathCase{"Longer255", kPrefix + std::string(240, 'A') + "#{c}", true, false, 0}),
    [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

TEST(DevicePathLimit, NothingBeyondTheRecordIsRead) {
    const std::string path = kPrefix + "0E4B560000010001#{c}";
    uint64_t guid = 1;
    // The record ends inside the GUID part: what is left reads as a shorter number, never past the limit.
    EXPECT_TRUE(DeviceNotification::GuidFromPath(path.c_str(), kPrefix.size() + 4, true, &guid));
    EXPECT_EQ(guid, 0x0E4Bu);
    EXPECT_FALSE(DeviceNotification::GuidFromPath(path.c_str(), kPrefix.size() - 3, true, &guid));
    EXPECT_FALSE(DeviceNotification::GuidFromPath(nullptr, 10, true, &guid));
}

TEST(DevicePathBridge, TheBridgesPathReadsBackInTheFormOfItsVersion) {
    const GUID cls{};
    const uint64_t g = 0x0E4B560000010001ull;
    for (auto [major, minor, whole] : {std::tuple{6u, 1u, true}, std::tuple{5u, 1u, false}}) {
        win32::setOsVersion(major, minor);
        const std::string p = win32::devicePath1394(g, cls);
        uint64_t got = 0;
        EXPECT_TRUE(DeviceNotification::GuidFromPath(p.c_str(), p.size() + 1, whole, &got)) << p;
        EXPECT_EQ(got, g) << p;
    }
    win32::setOsVersion(6, 1);
}

} // namespace
