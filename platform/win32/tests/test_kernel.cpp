#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/simbus/SimClock.h"
#include "platform/win32/Win32StandIn.h"
#include "platform/win32/windows.h"

namespace {

// Every test runs on a fast clock and must give back every kernel object it made.
struct Win32Kernel : ::testing::Test {
    void SetUp() override {
        // The clock is shared by the whole process, so later tests would inherit the 200 if the
        // old scale were not kept for TearDown.
        oldScale = simbus::SimClock::process().scale();
        simbus::SimClock::process().setScale(200.0);
        live = win32::liveObjectCount();
    }
    void TearDown() override {
        simbus::SimClock::process().setScale(oldScale);
        EXPECT_EQ(win32::liveObjectCount(), live);
    }
    double oldScale = 1.0;
    long live = 0;
};

TEST_F(Win32Kernel, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs); // the owner may enter again
    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterCriticalSection(&cs);
        entered = true;
        LeaveCriticalSection(&cs);
    });
    // Real time for the other thread to reach its enter. A correct lock passes however slow that
    // thread is; the pause only gives a broken one the chance to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    LeaveCriticalSection(&cs);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(entered.load()); // still held once
    // Balances the second enter and frees the lock. The join then returns only after the other
    // thread has been inside, so entered must be true.
    LeaveCriticalSection(&cs);
    other.join();
    EXPECT_TRUE(entered.load());
    DeleteCriticalSection(&cs);
}

TEST_F(Win32Kernel, AutoResetEventReleasesOneWaitAndClears) {
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(e, nullptr);
    // A time-out of 0 polls without waiting; the event was created auto-reset and unsignalled.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT); // taken by the first wait
    EXPECT_TRUE(CloseHandle(e));
}

TEST_F(Win32Kernel, ManualResetEventStaysSignalledUntilReset) {
    HANDLE e = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    ResetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST_F(Win32Kernel, InfiniteWaitEndsWhenAnotherThreadSets) {
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::thread setter([&] {
        Sleep(500); // 2.5 ms real at scale 200
        SetEvent(e);
    });
    // Either order works: if SetEvent ran first, the event would stay signalled until this wait
    // takes it.
    EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(e);
}

TEST_F(Win32Kernel, WaitTimeOutRunsOnTheSimulatedClock) {
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const DWORD before = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(e, 2000), WAIT_TIMEOUT); // 10 ms real
    // The unsigned difference holds across the 32-bit wrap: from 0xFFFFFF00 to 0x000006D0 is
    // 0x7D0, which is 2000.
    EXPECT_GE(GetTickCount() - before, 2000u);
    CloseHandle(e);
}

TEST_F(Win32Kernel, SleepAndTickCountShareTheClock) {
    const DWORD before = GetTickCount();
    Sleep(3000);
    EXPECT_GE(GetTickCount() - before, 3000u);
}

unsigned WINAPI returnArgument(void* arg) {
    Sleep(100);
    // The argument is a number carried in the pointer, so 42 passed in comes back as exit code 42.
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
}

TEST_F(Win32Kernel, ThreadHandleSignalsItsEndAndKeepsItsExitCode) {
    unsigned id = 0;
    HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, returnArgument, reinterpret_cast<void*>(42), 0, &id));
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0); // an ended thread stays signalled
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(t));
}

std::atomic<DWORD> gSeenId{0};
unsigned WINAPI recordOwnId(void*) {
    gSeenId = GetCurrentThreadId();
    Sleep(200);
    return 0;
}

TEST_F(Win32Kernel, ClosingTheHandleOfARunningThreadLetsItFinish) {
    unsigned id = 0;
    HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, recordOwnId, nullptr, 0, &id));
    ASSERT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(win32::recordedPriority(id), THREAD_PRIORITY_HIGHEST);
    EXPECT_TRUE(CloseHandle(t));
    // The running thread holds its own reference, so the count returns to live only once it has
    // ended and gSeenId is written. Polls for about one real second at least (500 times 2 ms)
    // before giving up; without it TearDown could still count the thread.
    for (int i = 0; i < 500 && win32::liveObjectCount() != live; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(gSeenId.load(), id); // the id handed out is the one the thread sees
    EXPECT_NE(GetCurrentThreadId(), id);
}

TEST_F(Win32Kernel, UnknownHandlesAreRefusedWithInvalidHandle) {
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(e));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(e)); // already closed: never freed twice
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_EQ(SetThreadPriority(nullptr, 1), FALSE);
    EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Win32Kernel, LastErrorIsPerThread) {
    SetLastError(77);
    std::thread other([] {
        // A new thread starts at 0 rather than inheriting 77, and the 5 it sets must not reach the
        // main thread.
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(5);
    });
    other.join();
    EXPECT_EQ(GetLastError(), 77u);
}

TEST_F(Win32Kernel, DebugTextIsRecordedWhileACaptureLives) {
    {
        win32::DebugCapture capture;
        OutputDebugStringA("Open1394 OK\n");
        OutputDebugStringA("second");
        // Null text adds nothing, and the recorded pieces are joined without a separator.
        OutputDebugStringA(nullptr);
        EXPECT_EQ(capture.text(), "Open1394 OK\nsecond");
        EXPECT_EQ(capture.count("second"), 1u);
        EXPECT_TRUE(capture.contains("1394 OK"));
        capture.clear();
        EXPECT_EQ(capture.text(), "");
    }
    // The capture ended with the block above, so text goes to standard error again.
    testing::internal::CaptureStderr();
    OutputDebugStringA("to stderr\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
}

} // namespace
