#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Toolkit_Orvanta/Common/tk_sync.h"
#include "capture/framework/toolkit/DebugLog.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TKPath pathOf(const fs::path& p) { return TKPath(TKString(p.c_str())); }

const std::string kHeader = "\n" + std::string(80, '-') +
                            "\n>> Log file started at \\d{4}, [A-Z][a-z]{2}, \\d{2}, \\d{2}:\\d{2}:\\d{2}\n\n";

// Each test gets a folder of its own and leaves the log on standard error, as the application has it.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("debug_log_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        XDebugLogFile::Create(TKPath());
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(DebugLog, SetUpBeforeMain) {
    EXPECT_TRUE(DebugInit::init);
    EXPECT_NE(XDebugLogFile::sInstance.load(), nullptr);
    EXPECT_EQ(sDebugContext, 0x64666C74u);
    for (int flag : gDBGLEVELFLAGS) {
        ASSERT_EQ(flag, 1);
    }
    EXPECT_FALSE(sDefaultLogFile.IsOpen());
}

TEST_F(DebugLog, HeaderComesOnceBeforeTheFirstLine) {
    XDebugLogFile::Create(pathOf(dir_ / "debug.log"));
    EXPECT_EQ(slurp(dir_ / "debug.log"), "");  // nothing before the first write
    DebugStream() << "first\n";
    DebugStream() << "second " << 5 << "\n";
    EXPECT_TRUE(std::regex_match(slurp(dir_ / "debug.log"), std::regex(kHeader + "first\nsecond 5\n")))
        << slurp(dir_ / "debug.log");
}

TEST_F(DebugLog, WithoutAPathEverythingGoesToStandardError) {
    XDebugLogFile::Create(TKPath());
    ::testing::internal::CaptureStderr();
    DebugStream() << "to stderr\n";
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(err, std::regex(kHeader + "to stderr\n"))) << err;
}

TEST_F(DebugLog, MissingFolderIsMadeAndEveryRunAppends) {
    const fs::path file = dir_ / "Logs" / "debug.log";
    for (const char* line : {"run one\n", "run two\n"}) {
        XDebugLogFile::Create(pathOf(file));
        DebugStream() << line;
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "Logs"));
    EXPECT_TRUE(std::regex_match(slurp(file), std::regex(kHeader + "run one\n" + kHeader + "run two\n")))
        << slurp(file);
    FSRef ref;
    ASSERT_TRUE(pathOf(file).GetFSRef(ref));
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
    FileInfo finder;
    std::memcpy(&finder, info.finderInfo, sizeof finder);
    EXPECT_EQ(finder.fileType, 0x74747874u);  // 'ttxt'
}

TEST_F(DebugLog, UnopenableFileThrowsAndTheLogStaysOnStandardError) {
    // Two folder levels missing: only one is made, so the open fails.
    EXPECT_THROW(XDebugLogFile::Create(pathOf(dir_ / "a" / "b" / "debug.log")), XFileOpenErr);
    EXPECT_FALSE(fs::exists(dir_ / "a" / "b"));
    ASSERT_NE(XDebugLogFile::sInstance.load(), nullptr);
    ::testing::internal::CaptureStderr();
    DebugStream() << "still here\n";
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("still here\n"), std::string::npos) << err;
}

TEST_F(DebugLog, AssertionAndExceptionLines) {
    XDebugLogFile::Create(pathOf(dir_ / "debug.log"));
    LogAssertion(XAssertion("_CriticalSection"), "a.cpp", 231);
    LogException(std::runtime_error("boom"), "b.cpp", 7);
    LogException(XFileOpenErr(-43), "c.cpp", 0x41424344);  // a printable line number reads as a code
    EXPECT_TRUE(std::regex_match(slurp(dir_ / "debug.log"),
                                 std::regex(kHeader + "a\\.cpp\\(231\\) : Assertion failed \\(_CriticalSection\\)\n"
                                                      "b\\.cpp\\(7\\) : Exception \\(boom\\)\n"
                                                      "c\\.cpp\\('ABCD'\\(1094861636\\)\\) : Exception \\(file open error\\)\n")))
        << slurp(dir_ / "debug.log");
}

TEST_F(DebugLog, MissingCriticalSectionIsLoggedThenThrown) {
    XDebugLogFile::Create(pathOf(dir_ / "debug.log"));
    EXPECT_THROW(tk_criticalsection_enter(nullptr), std::logic_error);
    const std::string text = slurp(dir_ / "debug.log");
    EXPECT_TRUE(std::regex_search(text, std::regex("TKCriticalSection\\(\\d+\\) : Assertion failed \\(_CriticalSection\\)\n$")))
        << text;
}

TEST_F(DebugLog, WritersOnFourThreadsNeverMixInsideOneCall) {
    XDebugLogFile::Create(pathOf(dir_ / "debug.log"));
    constexpr int kLines = 60;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 2) {
                    DebugStream().printf("thread %d line %03d ..........................................\n", t, i);
                } else {
                    LogException(std::runtime_error("thread " + std::to_string(t)), "w.cpp", i);
                }
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    const std::string text = slurp(dir_ / "debug.log");
    std::smatch header;
    ASSERT_TRUE(std::regex_search(text, header, std::regex("^" + kHeader)));
    std::istringstream rest(text.substr(header.length()));
    const std::regex line("thread [0-3] line \\d{3} \\.{42}|w\\.cpp\\(\\d+\\) : Exception \\(thread [0-3]\\)");
    int count = 0;
    for (std::string l; std::getline(rest, l); ++count) {
        ASSERT_TRUE(std::regex_match(l, line)) << l;
    }
    EXPECT_EQ(count, 4 * kLines);
}

TEST(DebugLogDeathTest, DebugStreamWithoutAnInstanceEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            delete XDebugLogFile::sInstance.load();
            DebugStream() << "never";
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
