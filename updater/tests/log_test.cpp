/*
 * Logs through LogSite and LogMessage in a fresh folder, then reads cameraupdater.log back and
 * compares it line by line. The open log file is state shared by the whole process: the fixture
 * closes it before and after a test, and a test that needs a second run calls LogClose itself. The
 * cases cover the prefix of a level, text from outside, appending, an overlong prefix, four
 * threads writing at once and a file that cannot be opened.
 */
#include <sys/stat.h>

#include <cstdio>
#include <thread>

#include "TempFolder.h"
#include "platform/win32/Win32StandIn.h"
#include "updater/log/Log.h"

namespace {

using UpdaterLog = InTempFolder;

// Levels outside the named four, here 7 and -1, fall back to the general prefix instead of being
// refused.
TEST_F(UpdaterLog, EachLevelHasItsPrefix) {
    const struct {
        int level;
        const char* prefix;
    } cases[] = {
        {kLogWarning, "CameraUpdater warning: GUICtrl::nextScreen : Line 42: \t"},
        {kLogError, "CameraUpdater error  : GUICtrl::nextScreen : Line 42: \t"},
        {kLogFatal, "CameraUpdater fatal  : GUICtrl::nextScreen : Line 42: \t"},
        {kLogInfo, "CameraUpdater info   : GUICtrl::nextScreen : Line 42: \t"},
        {7, "Camera update tool   : GUICtrl::nextScreen : Line 42: \t"},
        {-1, "Camera update tool   : GUICtrl::nextScreen : Line 42: \t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogMessage(LogSite("GUICtrl::nextScreen", 42), c.level, "state %s", "eStateCamDisconnected"), 0);
    }
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], std::string(cases[i].prefix) + "state eStateCamDisconnected") << i;
    }
}

TEST_F(UpdaterLog, OutsideTextIsAnArgumentNotAFormat) {
    // Used as a format, this text would make %s and %n take arguments that were not passed, and %n
    // would write through one.
    const char* fromFile = "100%s %n %x";
    LogMessage(LogSite("f", 1), kLogError, "Could not open xmlfile %s", fromFile);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "CameraUpdater error  : f : Line 1: \tCould not open xmlfile 100%s %n %x");
}

TEST_F(UpdaterLog, TwoRunsAppend) {
    writeText("cameraupdater.log", "earlier content\n");
    LogMessage(LogSite("run", 1), kLogInfo, "first run");
    LogClose();  // the process ends
    LogMessage(LogSite("run", 2), kLogInfo, "second run");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier content");
    EXPECT_EQ(lines[1], "CameraUpdater info   : run : Line 1: \tfirst run");
    EXPECT_EQ(lines[2], "CameraUpdater info   : run : Line 2: \tsecond run");
}

TEST_F(UpdaterLog, LongFunctionNameKeepsThePrefixWithin499) {
    const std::string name(600, 'f');
    LogMessage(LogSite(name.c_str(), 7), kLogInfo, "tail");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    // The prefix is cut at 499 characters and the message follows uncut. The level text takes 23,
    // so 476 of the 600 letters remain and the line number is lost.
    EXPECT_EQ(lines[0].size(), 499u + 4u);
    EXPECT_EQ(lines[0].substr(0, 23), "CameraUpdater info   : ");
    EXPECT_EQ(lines[0].substr(499), "tail");
}

TEST_F(UpdaterLog, LinesFromFourThreadsNeverInterleave) {
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::string filler(80, char('a' + t));
            for (int i = 0; i < kLines; ++i) {
                LogMessage(LogSite("worker", t), kLogInfo, "thread %d line %d %s", t, i, filler.c_str());
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), size_t(4 * kLines));
    std::vector<int> perThread(4, 0);
    for (const auto& line : lines) {
        // "CameraUpdater info   : worker : Line T: \tthread T line I " and 80 times the thread's letter.
        int t = -1;
        int i = -1;
        int used = 0;
        // Neither %*d nor %n counts as a conversion, hence 2. %n leaves in used the offset where
        // the filler starts.
        ASSERT_EQ(std::sscanf(line.c_str(), "CameraUpdater info   : worker : Line %d: \tthread %*d line %d %n", &t, &i,
                              &used),
                  2)
            << line;
        ASSERT_TRUE(t >= 0 && t < 4) << line;
        // The thread number that sscanf skipped is compared here, so prefix and message must come
        // from the same call.
        EXPECT_EQ(line.find("\tthread " + std::to_string(t) + " line "), line.find('\t')) << line;
        EXPECT_EQ(line.substr(size_t(used)), std::string(80, char('a' + t))) << line;
        EXPECT_EQ(i, perThread[size_t(t)]++) << line;  // each thread's lines in its order
    }
}

TEST_F(UpdaterLog, LinesAreDroppedWhileTheFileCannotBeOpened) {
    // A folder with the log's name makes opening fail. The call still returns 0, and a later one
    // tries to open the file again.
    ASSERT_EQ(mkdir("cameraupdater.log", 0755), 0);
    EXPECT_EQ(LogMessage(LogSite("blocked", 1), kLogError, "dropped"), 0);
    ASSERT_EQ(rmdir("cameraupdater.log"), 0);
    LogMessage(LogSite("free", 2), kLogError, "kept");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "CameraUpdater error  : free : Line 2: \tkept");
}

TEST_F(UpdaterLog, SitesTellTheDebuggerWhetherTheFileWasOpen) {
    // The capture has to exist before the sites, because their constructors send the text.
    win32::DebugCapture capture;
    LogSite first("a", 1);
    LogSite second("b", 2);
    EXPECT_EQ(capture.count("fopen\n"), 1u);
    EXPECT_EQ(capture.count("alredy fopen\n"), 1u);
}

}  // namespace
