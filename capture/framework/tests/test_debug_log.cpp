/*
 * Checks the debug log: where it writes, when its header appears and how its lines are laid out.
 * XDebugLogFile::Create sets up the one log of the process for a path, or for standard error when
 * the path is empty. DebugStream, LogAssertion and LogException then write to it, and the first
 * write puts the header in front. The tests read the output back and use runs() to cut it at the
 * headers, so the changing time stamps stay out of the comparisons. As the log is shared, the
 * fixture puts it back on standard error after each test.
 */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Toolkit_Orvanta/Common/tk_sync.h"
#include "capture/framework/toolkit/DebugLog.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened also gives an empty string, so an empty result does not tell a
// missing file from an empty one.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TKPath pathOf(const fs::path& p) { return TKPath(TKString(p.c_str())); }

// The time stamp "2008, Mar, 05, 14:07:33\n": digits where the pattern has 9, a capital and two small
// letters where it has Abb.
bool isTimeStamp(const std::string& t) {
    const std::string shape = "9999, Abb, 99, 99:99:99\n";
    if (t.size() != shape.size()) {
        return false;
    }
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        // Characters of the pattern other than 9, A and b must match exactly, so the commas,
        // spaces, colons and the final newline are checked as well.
        const bool ok = shape[i] == '9'   ? (c >= '0' && c <= '9')
                        : shape[i] == 'A' ? (c >= 'A' && c <= 'Z')
                        : shape[i] == 'b' ? (c >= 'a' && c <= 'z')
                                          : c == shape[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The text split at its run headers: the part before the first header (empty when the text starts with
// one), then what follows each header. A malformed header ends the split with "<bad header>".
std::vector<std::string> runs(const std::string& text) {
    // A header is an empty line, 80 dashes, the words with the time stamp, and one more empty line
    // before the run's own text.
    const std::string start = "\n" + std::string(80, '-') + "\n>> Log file started at ";
    const size_t stampSize = std::string("2008, Mar, 05, 14:07:33\n").size();
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t next = text.find(start, at);
        // A text with two headers followed by "a" and "b" gives "", "a", "b". A text without a
        // header comes back whole as the only part.
        parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) {
            return parts;
        }
        const size_t stamp = next + start.size();
        // A text that ends inside the stamp fails isTimeStamp by its length, so compare, which
        // throws for a position past the end, is reached only when the full stamp is there.
        if (!isTimeStamp(text.substr(stamp, stampSize)) || text.compare(stamp + stampSize, 1, "\n") != 0) {
            parts.push_back("<bad header>");
            return parts;
        }
        at = stamp + stampSize + 1;
    }
}

using Runs = std::vector<std::string>;

// Each test gets a folder of its own and leaves the log on standard error, as the application has it.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and the test name keep test programs that run at the same time out of
        // each other's folders.
        dir_ = fs::temp_directory_path() / ("debug_log_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name, and the log would
        // append to the file in it.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The log is moved off the file before the folder with the file is deleted.
        XDebugLogFile::Create(TKPath());
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(DebugLog, SetUpBeforeMain) {
    // Nothing in this test sets the log up. The values have to be there from static
    // initialisation, so that code which runs before main can log too.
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
    // Two separate writes and one header: the text before the header is empty and both lines
    // follow it in a single part.
    EXPECT_EQ(runs(slurp(dir_ / "debug.log")), (Runs{"", "first\nsecond 5\n"}));
}

TEST_F(DebugLog, WithoutAPathEverythingGoesToStandardError) {
    // Create starts a new log, so its header is still to come and falls into the captured text
    // along with the line.
    XDebugLogFile::Create(TKPath());
    ::testing::internal::CaptureStderr();
    DebugStream() << "to stderr\n";
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(runs(err), (Runs{"", "to stderr\n"}));
}

TEST_F(DebugLog, MissingFolderIsMadeAndEveryRunAppends) {
    const fs::path file = dir_ / "Logs" / "debug.log";
    for (const char* line : {"run one\n", "run two\n"}) {
        // A second Create for the same file keeps what is there and adds another header, which
        // gives one part for each run.
        XDebugLogFile::Create(pathOf(file));
        DebugStream() << line;
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "Logs"));
    EXPECT_EQ(runs(slurp(file)), (Runs{"", "run one\n", "run two\n"}));
    FSRef ref;
    ASSERT_TRUE(pathOf(file).GetFSRef(ref));
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
    // As the catalog holds plain bytes, they are copied into a FileInfo before the type is read.
    FileInfo finder;
    std::memcpy(&finder, info.finderInfo, sizeof finder);
    EXPECT_EQ(finder.fileType, 0x74747874u);  // 'ttxt'
}

TEST_F(DebugLog, UnopenableFileThrowsAndTheLogStaysOnStandardError) {
    // Two folder levels missing: only one is made, so the open fails.
    EXPECT_THROW(XDebugLogFile::Create(pathOf(dir_ / "a" / "b" / "debug.log")), XFileOpenErr);
    EXPECT_FALSE(fs::exists(dir_ / "a" / "b"));
    // After the throw there must still be a log, as DebugStream ends the process when it finds
    // none.
    ASSERT_NE(XDebugLogFile::sInstance.load(), nullptr);
    ::testing::internal::CaptureStderr();
    DebugStream() << "still here\n";
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Only the line itself is looked for here, so the test does not depend on a header being
    // printed before it.
    EXPECT_NE(err.find("still here\n"), std::string::npos) << err;
}

TEST_F(DebugLog, AssertionAndExceptionLines) {
    XDebugLogFile::Create(pathOf(dir_ / "debug.log"));
    LogAssertion(XAssertion("_CriticalSection"), "a.cpp", 231);
    LogException(std::runtime_error("boom"), "b.cpp", 7);
    // The bytes 0x41 to 0x44 are the letters A to D, so the line number appears as 'ABCD' with its
    // decimal value 1094861636 behind it. Numbers such as 231 and 7 have no such reading and are
    // printed plainly.
    LogException(XFileOpenErr(-43), "c.cpp", 0x41424344);  // a printable line number reads as a code
    EXPECT_EQ(runs(slurp(dir_ / "debug.log")),
              (Runs{"", "a.cpp(231) : Assertion failed (_CriticalSection)\n"
                        "b.cpp(7) : Exception (boom)\n"
                        "c.cpp('ABCD'(1094861636)) : Exception (file open error)\n"}));
}

TEST_F(DebugLog, MissingCriticalSectionIsLoggedThenThrown) {
    XDebugLogFile::Create(pathOf(dir_ / "debug.log"));
    EXPECT_THROW(tk_criticalsection_enter(nullptr), std::logic_error);
    const std::string text = slurp(dir_ / "debug.log");
    const std::string tail = ") : Assertion failed (_CriticalSection)\n";
    const Runs parts = runs(text);
    ASSERT_EQ(parts.size(), 2u) << text;
    const std::string& line = parts[1];
    // Searching backwards from position 0 can only match at the very start. The line number after
    // the bracket is left out of both checks, so edits to that source file do not break the test.
    EXPECT_EQ(line.rfind("Toolkit_Orvanta/Common/TKCriticalSection(", 0), 0u) << line;
    // Without this, the subtraction below would wrap around for a line shorter than the tail.
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
}

TEST_F(DebugLog, WritersOnFourThreadsNeverMixInsideOneCall) {
    XDebugLogFile::Create(pathOf(dir_ / "debug.log"));
    constexpr int kLines = 60;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                // Odd lines go through printf and even ones through LogException, so both ways of
                // writing compete for the same log.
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
    const Runs parts = runs(text);
    // Four threads may all be first to write, but the header must appear once and before every
    // line.
    ASSERT_EQ(parts.size(), 2u) << "one header, before everything";
    EXPECT_EQ(parts[0], "");
    std::istringstream rest(parts[1]);
    int count = 0;
    for (std::string l; std::getline(rest, l); ++count) {
        int t = -1, i = -1, end = 0;
        char dots[64] = {};
        // The %n stores how much was read and is not counted in the result, hence 3 here and 2
        // below. Comparing it with the length rejects a line that has another thread's text
        // attached to its end.
        const bool printed = std::sscanf(l.c_str(), "thread %d line %d %63s%n", &t, &i, dots, &end) == 3 &&
                             std::string(dots) == std::string(42, '.') && size_t(end) == l.size();
        // The first attempt stops at its opening word for a line of this kind, so the numbers
        // checked below come from this one.
        const bool logged = std::sscanf(l.c_str(), "w.cpp(%d) : Exception (thread %d)%n", &i, &t, &end) == 2 &&
                            size_t(end) == l.size();
        ASSERT_TRUE((printed || logged) && t >= 0 && t < 4) << l;
    }
    // 4 * 60 = 240 lines: none was lost, and none was split by a stray newline.
    EXPECT_EQ(count, 4 * kLines);
}

TEST(DebugLogDeathTest, DebugStreamWithoutAnInstanceEndsTheProcess) {
    // In this style the statement runs in a freshly started child process, so deleting the log and
    // exiting there leaves the log of the other tests alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            delete XDebugLogFile::sInstance.load();
            DebugStream() << "never";
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
