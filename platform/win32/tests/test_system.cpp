// The loader, module, registry and window parts of the Win32 stand-in.

#include <gtest/gtest.h>

#include "platform/win32/Win32StandIn.h"
#include "platform/win32/windows.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

// A fresh directory for one test, removed with its contents when the object goes out of scope.
struct TempDir {
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array, not a pointer to a literal.
        char t[] = "/tmp/orv_w32_XXXXXX";
        path = mkdtemp(t) ? t : "";
    }
    ~TempDir() {
        const std::string cmd = "rm -rf '" + path + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path;
};

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(Loader, BareRelativeAndDriveNamesNeverReachDlopen) {
    // The list covers the whole process and may already hold calls from other tests, so only its
    // growth is checked.
    const size_t opened = win32::dlopenCalls().size();
    for (const char* name : {"Nubrask.dll", "sub/Nubrask.dll", ".\\Nubrask.dll", "C:\\Program Files\\Nubrask.dll"}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryExA(name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr) << name;
        EXPECT_NE(GetLastError(), 0u) << name;
        EXPECT_TRUE(contains(win32::refusedLoads(), name)) << name;
    }
    EXPECT_EQ(win32::dlopenCalls().size(), opened);
}

TEST(Loader, ADllNameOpensTheSharedObjectOfTheSamePath) {
    TempDir d;
    const std::string link = d.path + "/m.so";
    // The link puts a real library with a known export at a path the test controls. The load below
    // asks for m.DLL and must open m.so, so the extension is matched without regard to case.
    ASSERT_EQ(symlink("/lib/x86_64-linux-gnu/libm.so.6", link.c_str()), 0);
    HMODULE h = LoadLibraryExA((d.path + "/m.DLL").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(contains(win32::dlopenCalls(), link));
    EXPECT_NE(GetProcAddress(h, "cos"), nullptr);
    EXPECT_EQ(GetProcAddress(h, "no_such_name"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(h));
}

TEST(Loader, AProbeOnlyChecksThatTheFileExists) {
    TempDir d;
    // Plain text tells the two kinds of load apart: the probe succeeds because the file exists,
    // while the load with flags 0 opens it and fails with ERROR_BAD_EXE_FORMAT.
    std::ofstream(d.path + "/t.so") << "text, not a shared object";
    const std::string name = d.path + "/t.dll";
    HMODULE probe = LoadLibraryExA(name.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(FreeLibrary(probe));
    EXPECT_EQ(LoadLibraryExA((d.path + "/absent.dll").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES), nullptr);
    EXPECT_EQ(LoadLibraryExA(name.c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
}

TEST(Loader, TheSystemDirectorysPowrprofIsBuiltIn) {
    char dir[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(dir, sizeof dir), 0u);
    HMODULE h = LoadLibraryA((std::string(dir) + "\\powrprof.dll").c_str());
    ASSERT_NE(h, nullptr);
    // The looked-up address must be the very function this program links to, so both routes reach
    // one implementation. The casts are needed because FARPROC and the function's own type cannot
    // be compared directly.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(h, "PowerGetActiveScheme")),
              reinterpret_cast<void*>(&PowerGetActiveScheme));
    EXPECT_TRUE(FreeLibrary(h));
}

TEST(Modules, ARegisteredModuleAnswersItsRealPathWithoutRegardToCase) {
    HMODULE h = win32::registerModule("Probe.dll", reinterpret_cast<const void*>(&win32::registerModule));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetModuleHandleA("PROBE.dll"), h);
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(h, path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(path[0], '/');
    EXPECT_NE(std::string(path).find("libwin32.so"), std::string::npos);
    char small[4];
    // When the path does not fit, the result is the buffer size, here 4, not the length needed;
    // three characters and the terminator are stored.
    EXPECT_EQ(GetModuleFileNameA(h, small, sizeof small), sizeof small);
    EXPECT_EQ(small[3], '\0');
    EXPECT_EQ(GetModuleHandleA("Other.dll"), nullptr);
}

TEST(Registry, DwordValuesRoundTripAndAbsentOnesAreNotFound) {
    win32::registryClear();
    HKEY k = nullptr;
    // Has to come before the value is set: opening a key does not create it.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, KEY_READ, &k), LSTATUS(ERROR_FILE_NOT_FOUND));
    win32::registrySetDword("Software\\A", "VALUE", 0x12345678);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\a", 0, KEY_READ, &k), LSTATUS(ERROR_SUCCESS));
    DWORD type = 0, v = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(k, "value", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), 0);
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(type, REG_DWORD);
    // The size goes in as the room behind the data pointer, and 2 bytes cannot hold a 4-byte
    // DWORD.
    size = 2;
    EXPECT_EQ(RegQueryValueExA(k, "value", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
              LSTATUS(ERROR_MORE_DATA));
    EXPECT_EQ(RegQueryValueExA(k, "OTHER", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
              LSTATUS(ERROR_FILE_NOT_FOUND));
    // Both reads of this name count, including the one refused for its size; the read of OTHER
    // does not. The clear at the start makes the expected number exact.
    EXPECT_EQ(win32::registryReads("value"), 2);
    EXPECT_EQ(RegCloseKey(k), 0);
    win32::registryClear();
}

TEST(Version, FileTimesReadBackAsTheirCalendarDate) {
    // 2026-12-17 12:00 UTC in 100 ns units since 1601.
    const uint64_t t = (uint64_t(1797508800) + 11644473600ull) * 10000000ull;
    // The 64-bit count is split into halves: the first cast keeps the low 32 bits, the shift
    // brings down the high ones.
    FILETIME ft{DWORD(t), DWORD(t >> 32)};
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, 2026);
    EXPECT_EQ(st.wMonth, 12);
    EXPECT_EQ(st.wDay, 17);
    EXPECT_EQ(st.wHour, 12);
}

// ---------------------------------------------------------------- windows

std::atomic<int> gCreated{0}, gDestroyed{0};
// Each branch leaves something the test can see: creation stores the caller's pointer, WM_USER
// answers twice its wParam, and destruction posts the exit code 7. WM_CLOSE takes the default
// branch, where DefWindowProcA destroys the window and so brings on WM_DESTROY.
LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_CREATE:
        ++gCreated;
        SetWindowLongPtrA(w, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams));
        return 0;
    case WM_DESTROY:
        ++gDestroyed;
        PostQuitMessage(7);
        return 0;
    case WM_USER:
        return LRESULT(wp * 2);
    default:
        return DefWindowProcA(w, m, wp, lp);
    }
}

// Thread t creates the window and serves its queue while the main thread sends to it, so each
// SendMessageA below is answered inside t's GetMessageA.
TEST(Windows, MessagesSentFromAnotherThreadAreHandledOnTheWindowsThread) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &proc;
    wc.lpszClassName = "TestClass";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    std::atomic<HWND> window{nullptr};
    std::atomic<DWORD> owner{0};
    int exitCode = -1;
    // Cut to 32 bits it would read back as 0x56789ABC, so the comparison below shows that user
    // data keeps a whole pointer.
    void* const big = reinterpret_cast<void*>(uintptr_t(0x123456789ABCull)); // more than 32 bits
    std::thread t([&] {
        owner = GetCurrentThreadId();
        HWND w = CreateWindowExA(0, "TestClass", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, big);
        // Published only after creation returns, so WM_CREATE has already stored the user data
        // when the main thread sees the handle.
        window = w;
        MSG m;
        // WM_QUIT makes GetMessageA return 0, which ends the loop with the posted 7 in wParam.
        while (GetMessageA(&m, nullptr, 0, 0) > 0)
            DispatchMessageA(&m);
        exitCode = int(m.wParam);
    });
    while (!window)
        std::this_thread::yield();
    EXPECT_EQ(reinterpret_cast<void*>(GetWindowLongPtrA(window, GWLP_USERDATA)), big);
    EXPECT_EQ(SendMessageA(window, WM_USER, 21, 0), 42);
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0); // returns once the window is gone
    // exitCode is a plain int written by t, so it may be read only after this join.
    t.join();
    EXPECT_EQ(exitCode, 7);
    EXPECT_EQ(gCreated.load(), 1);
    EXPECT_EQ(gDestroyed.load(), 1);
    EXPECT_EQ(SendMessageA(window, WM_USER, 1, 0), 0); // a destroyed window answers nothing
    EXPECT_TRUE(UnregisterClassA("TestClass", nullptr));
}

} // namespace
