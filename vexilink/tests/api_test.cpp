// The exported functions that need no connected camera, and the tracing contract.
#include "vexilink/VexilinkIdentities.h"
#include "vexilink/camera_table.h"
#include "vexilink/vexilink.h"
#include "vexilink/vexilinkprivate.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Both functions are defined in c_api_layout.c and compiled as C. No header declares them, so
// these signatures must be kept in step by hand: with C linkage, a changed parameter type would
// still link.
extern "C" size_t vexilink_c_layout(int which);
extern "C" int vexilink_c_calls(void);

namespace {

// Marks the library as initialised for the duration of a test, as Vexil_Init does.
class AsIfInitialised {
public:
    // Makes the global pointer non-null, but it leads to 16 zero bytes and not to a real
    // vexilink_data_t. It therefore suits only calls that don't read the record's fields.
    AsIfInitialised() { vexilink_g_data.store(reinterpret_cast<vexilink_data_t*>(&dummy_)); }
    // Runs even when an ASSERT leaves the test early, so the next test finds the library
    // uninitialised again. GetVersion and SetErrorCallbackNeedsTheLibrary rely on that for their
    // first expectation.
    ~AsIfInitialised() { vexilink_g_data.store(nullptr); }

private:
    alignas(16) char dummy_[16] = {};
};

// The argument of vexilink_c_layout picks a case of its switch, so the numbers 0 to 4 must mean
// the same on both sides. Selector 4 compares the first field of the last class, index 35 of 36.
TEST(VexilApi, CSeesTheSameLayout) {
    EXPECT_EQ(vexilink_c_layout(0), sizeof(Vexil_REQUEST));
    EXPECT_EQ(vexilink_c_layout(1), offsetof(Vexil_ACQPARA, sequence));
    EXPECT_EQ(vexilink_c_layout(2), sizeof(Vexil_INTERNAL_INFO));
    EXPECT_EQ(vexilink_c_layout(3), offsetof(Vexil_DataReqInf_Inf_RESPONSE, blockSize));
    EXPECT_EQ(vexilink_c_layout(4), g_WguidsTable[35].data1);
    // 0 means that the allocation worked and the GUID was recognised; -1 would mean no memory and
    // 1 an unknown camera.
    EXPECT_EQ(vexilink_c_calls(), 0);
}

TEST(VexilApi, GetVersion) {
    Vexil_VERSION v;
    // Must come before `init` is constructed, since the arguments are otherwise valid and only the
    // missing initialisation can make this call fail.
    EXPECT_EQ(Vexil_GetVersion(0, &v), Vexil_RES_NOT_INITIALIZED);

    AsIfInitialised init;
    // With every byte set to 0x55, a field the call leaves unwritten shows up as a wrong value and
    // can't pass as a lucky zero.
    std::memset(&v, 0x55, sizeof v);
    ASSERT_EQ(Vexil_GetVersion(0, &v), 0);
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 8);
    // "Built using gcc <compiler version>, <Mmm dd yyyy>, <hh:mm:ss>"
    const std::string text(v.text);
    // __VERSION__ here is that of the compiler building the test, so the library has to be built
    // with the same one for the text to match.
    const std::string head = std::string("Built using gcc ") + __VERSION__ + ", ";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    char month[4] = {};
    int day = 0, year = 0, hh = -1, mm = -1, ss = -1;
    // All six conversions must succeed. %d skips leading blanks, so a one-digit day padded with a
    // space, as __DATE__ writes it, is read too.
    ASSERT_EQ(std::sscanf(text.c_str() + head.size(), "%3s %d %d, %d:%d:%d", month, &day, &year, &hh, &mm, &ss), 6)
        << text;
    static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const size_t m = kMonths.find(month);
    ASSERT_NE(m, std::string::npos);
    // Each name takes three letters, so its offset gives the month: "Mar" is found at 6, and 6 / 3
    // + 1 is 3.
    EXPECT_EQ(v.month, static_cast<int>(m / 3 + 1));
    EXPECT_EQ(v.day, day);
    EXPECT_EQ(v.year, year);
    EXPECT_TRUE(hh >= 0 && hh < 24 && mm >= 0 && mm < 60 && ss >= 0 && ss < 61);

    // The library counts as initialised here, so these calls get past that check and reach the
    // argument checks: index 1, index -1 and a null record are each refused.
    EXPECT_EQ(Vexil_GetVersion(1, &v), Vexil_RES_INVALID_PARAMETER);
    EXPECT_EQ(Vexil_GetVersion(-1, &v), Vexil_RES_INVALID_PARAMETER);
    EXPECT_EQ(Vexil_GetVersion(0, nullptr), Vexil_RES_INVALID_PARAMETER);
}

TEST(VexilApi, AllocatorsGiveRoomForEveryEntry) {
    for (uint32_t n : {0u, 1u, 7u, 44u}) {
        SCOPED_TRACE(n);
        // A request for 0 entries must still give room for one, so the loop below writes one entry
        // in that case.
        const uint32_t room = n == 0 ? 1 : n;
        Vexil_FRAME_FEATURES* f = Vexil_Alloc_FRAME_FEATURES(n);
        Vexil_FRAME_SEQUENCE* s = Vexil_Alloc_FRAME_SEQUENCE(n);
        Vexil_ACQPARA* a = Vexil_Alloc_ACQPARA(n);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(a, nullptr);
        // Writing every entry stays inside the allocation (the address sanitizer build checks it).
        f->count = static_cast<int32_t>(room);
        s->count = static_cast<int32_t>(room);
        a->sequenceLength = room;
        for (uint32_t i = 0; i < room; ++i) {
            f->entry[i] = {i, i};
            s->entry[i] = {i, i, i};
            a->sequence[i] = i;
        }
        Vexil_Free(f);
        Vexil_Free(s);
        Vexil_Free(a);
    }
    Vexil_Free(nullptr);
}

// Both calls return 0 for success and 1 for failure. A null record and a record with a null
// address both fail, whatever size is given.
TEST(VexilApi, LockBuffer) {
    EXPECT_EQ(Vexil_LockBuffer(nullptr), 1);
    Vexil_BUFFER none{nullptr, 4096};
    EXPECT_EQ(Vexil_LockBuffer(&none), 1);
    EXPECT_EQ(Vexil_UnlockBuffer(&none), 1);
    EXPECT_EQ(Vexil_UnlockBuffer(nullptr), 1);

    const long page = sysconf(_SC_PAGESIZE);
    // Two pages are allocated but only one page's length is locked. The vector need not start on a
    // page boundary, so the range may touch two pages, and the process's locked-memory limit must
    // allow for both.
    std::vector<uint8_t> memory(static_cast<size_t>(page) * 2);
    Vexil_BUFFER b{memory.data(), static_cast<uint32_t>(page)};
    EXPECT_EQ(Vexil_LockBuffer(&b), 0);
    EXPECT_EQ(Vexil_UnlockBuffer(&b), 0);

// The sanitizers turn mlock into a no-op that succeeds.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The first pages of the address space are never mapped: such a range cannot be locked.
    Vexil_BUFFER unmapped{reinterpret_cast<void*>(static_cast<uintptr_t>(page)), static_cast<uint32_t>(page)};
    EXPECT_EQ(Vexil_LockBuffer(&unmapped), 1);
#endif
}

// Holds its own copy of the text, so the checks don't depend on how long the callback's pointer
// stays good.
struct LogRecord {
    uint32_t category, level;
    std::string text;
};

// `user` is the vector passed at installation. It is appended to without a lock, so this callback
// fits only tests that trace from one thread.
void collect(uint32_t category, uint32_t level, const char* text, void* user) {
    static_cast<std::vector<LogRecord>*>(user)->push_back({category, level, text});
}

TEST(VexilTrace, LogCallbackByCategoryAndLevel) {
    std::vector<LogRecord> seen;
    vlk_log_install(collect, Vexil_LOG_COMMANDS | Vexil_LOG_FRAMES, 3, &seen);
    vlk_log(Vexil_LOG_COMMANDS, 2, "a()"); // in the mask, level below the installed one
    vlk_log(Vexil_LOG_COMMANDS, 3, "b()"); // level equal
    vlk_log(Vexil_LOG_COMMANDS, 4, "c()"); // level above: dropped
    vlk_log(Vexil_LOG_DATA, 2, "d()");     // category outside the mask: dropped
    vlk_log(Vexil_LOG_FRAMES, 2, "e()");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, "a()");
    EXPECT_EQ(seen[1].text, "b()");
    EXPECT_EQ(seen[2].text, "e()");
    EXPECT_EQ(seen[2].category, uint32_t{Vexil_LOG_FRAMES});

    // Exported functions log their own name with "()" at level 2.
    seen.clear();
    vlk_log_install(collect, Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, &seen);
    Vexil_CanHandle(0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Vexil_CanHandle()");
    EXPECT_EQ(seen[0].category, uint32_t{Vexil_LOG_GENERAL});
    EXPECT_EQ(seen[0].level, uint32_t{Vexil_LOG_LEVEL_EXPORTED});

    vlk_log_reset();
    vlk_log(Vexil_LOG_GENERAL, 2, "f()");
    EXPECT_EQ(seen.size(), 1u);
}

// Without initialisation the callback is refused and the first Vexil_CanHandle leaves no record.
// The installing call isn't recorded either, and the last Vexil_CanHandle comes after removal,
// which leaves two records.
TEST(VexilTrace, SetErrorCallbackNeedsTheLibrary) {
    std::vector<LogRecord> seen;
    EXPECT_EQ(Vexil_SetErrorCallback(collect, -1, 5, &seen), Vexil_RES_NOT_INITIALIZED);
    Vexil_CanHandle(0);
    EXPECT_TRUE(seen.empty());
    {
        AsIfInitialised init;
        EXPECT_EQ(Vexil_SetErrorCallback(collect, Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, &seen), 0);
        Vexil_CanHandle(0);
        EXPECT_EQ(Vexil_SetErrorCallback(nullptr, 0, 0, nullptr), 0);
        Vexil_CanHandle(0);
    }
    // The removing call traces itself before it removes the callback.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "Vexil_CanHandle()");
    EXPECT_EQ(seen[1].text, "Vexil_SetErrorCallback()");
}

// A log callback may trace and reinstall the log callback without deadlocking.
void reinstalling(uint32_t, uint32_t, const char*, void* user) {
    int& calls = *static_cast<int*>(user);
    // The count goes up before the nested trace, so the inner run sees 2 and takes the other
    // branch. Counting afterwards would recurse without end.
    if (++calls == 1) {
        vlk_log(Vexil_LOG_GENERAL, 2, "nested()");
    } else {
        vlk_log_install(nullptr, 0, 0, nullptr);
    }
}

TEST(VexilTrace, CallbackMayReinstall) {
    int calls = 0;
    vlk_log_install(reinstalling, -1, 5, &calls);
    vlk_log(Vexil_LOG_GENERAL, 2, "outer()");
    EXPECT_EQ(calls, 2); // outer, then nested, which removed the callback
    vlk_log(Vexil_LOG_GENERAL, 2, "after()");
    EXPECT_EQ(calls, 2);
}

void countCalls(uint32_t, uint32_t, const char*, void* user) {
    // Several tracers may be in here at once, hence the atomic. Relaxed order is enough because
    // the total is read after the threads are joined.
    static_cast<std::atomic<int>*>(user)->fetch_add(1, std::memory_order_relaxed);
}

// The log callback runs on whatever thread traces, while another thread may install or remove it.
TEST(VexilTrace, LoggingFromSeveralThreads) {
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::thread installer([&] {
        for (int i = 0; i < 200; ++i) {
            vlk_log_install(countCalls, -1, 5, &calls);
            vlk_log_reset();
        }
        // The callback is installed for good before `stop` is set. A tracer that sees `stop`
        // therefore makes its last ten calls with the callback in place.
        vlk_log_install(countCalls, -1, 5, &calls);
        stop = true;
    });
    std::vector<std::thread> tracers;
    for (int t = 0; t < 3; ++t) {
        tracers.emplace_back([&] {
            while (!stop)
                vlk_log(Vexil_LOG_DATA, 3, "vlk_transfer_data()");
            for (int i = 0; i < 10; ++i)
                vlk_log(Vexil_LOG_DATA, 3, "vlk_transfer_data()");
        });
    }
    installer.join();
    for (std::thread& t : tracers)
        t.join();
    // Three tracers with ten sure calls each give 30; calls that met an installed callback during
    // the first loop come on top.
    EXPECT_GE(calls.load(), 30);
    // The callback holds a pointer to the local `calls`, so it must be removed before this
    // function returns.
    vlk_log_reset();
}

TEST(VexilTrace, PrefixCarriesTheThreadId) {
    char buf[64];
    const int n = vlk_trace_prefix(buf, sizeof buf);
    ASSERT_GT(n, 0);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Vexilink(%16p): ", reinterpret_cast<void*>(pthread_self()));
    EXPECT_STREQ(buf, expected);
    // %16p pads the thread id to at least 16 characters, so the prefix has at least 12 + 16 = 28.
    // A longer id would widen it.
    EXPECT_GE(std::strlen(buf), std::strlen("Vexilink(): ") + 16);
    char tiny[4];
    EXPECT_EQ(vlk_trace_prefix(tiny, sizeof tiny), n); // truncated, but still terminated
    EXPECT_EQ(std::strlen(tiny), 3u);
}

} // namespace
