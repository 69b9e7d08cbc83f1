/*
 * Checks who owns a memory buffer and when it is released, first for the heap class and then for
 * page-based memory. The heap tests cover reallocation, failed allocation, foreign buffers with a
 * release function, copying and cloning. Foreign buffers share a global counter that each test
 * resets before use, and one parameterized body runs every way of letting go of such a buffer. The
 * last two tests compare the page-based class with the function layer that works on a plain
 * record.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "Toolkit_Orvanta/Common/TKMemory.h"

namespace {

TEST(TKMemory, SameSizeAllocKeepsBufferAndContents) {
    TKMemory m;
    ASSERT_EQ(m.Alloc(16), 0);
    // The pattern shows whether the contents survive the next request; a fresh or cleared buffer
    // would not be expected to hold it.
    std::memset(m.Buffer(), 0x5A, 16);
    void* before = m.Buffer();
    EXPECT_EQ(m.speicher(16), 0);
    EXPECT_EQ(m.Buffer(), before);
    EXPECT_EQ(static_cast<unsigned char*>(m.Buffer())[15], 0x5A);
    EXPECT_EQ(m.IsOwner(), 1);

    // A request for zero bytes succeeds and leaves the object empty and without ownership.
    EXPECT_EQ(m.Alloc(0), 0);
    EXPECT_EQ(m.Buffer(), nullptr);
    EXPECT_EQ(m.Size(), 0u);
    EXPECT_EQ(m.IsOwner(), 0);
}

// A heap that refuses every allocation.
class RefusingMemory : public TKMemory {
public:
    // Alloc gets its storage through this virtual method. The override takes effect only after
    // construction, because a base constructor would still call the base version.
    void* malloc(unsigned long) override { return nullptr; }
};

TEST(TKMemory, FailedAllocReturnsOneAndLeavesObjectEmpty) {
    RefusingMemory m;
    EXPECT_EQ(m.Alloc(100), 1);
    EXPECT_EQ(m.Buffer(), nullptr);
    EXPECT_EQ(m.Size(), 0u);

    // The target has size 0, so copying 8 bytes needs an allocation first, and that allocation is
    // refused.
    TKMemory source(8);
    m.CopyFrom(source);  // must not copy into nothing
    EXPECT_EQ(m.Buffer(), nullptr);
}

// The release function receives only the buffer pointer, so the count has to live outside it.
int gReleased = 0;
unsigned char gForeign[32];
void countRelease(void* p) {
    EXPECT_EQ(p, gForeign);
    ++gReleased;
}

struct LetGo {
    const char* name;
    // Takes the smart pointer by reference so that a case can destroy the object itself, not just
    // call a method on it.
    std::function<void(std::unique_ptr<TKMemory>&)> act;
};

void PrintTo(const LetGo& c, std::ostream* os) { *os << c.name; }

class ForeignBuffer : public ::testing::TestWithParam<LetGo> {};

TEST_P(ForeignBuffer, ReleaseFunctionRunsOnce) {
    gReleased = 0;
    auto m = std::make_unique<TKMemory>();
    m->setBuffer(gForeign, sizeof gForeign, countRelease);
    // A release function does not make the object an owner; IsOwner() stays 0 for a buffer set
    // from outside.
    EXPECT_EQ(m->IsOwner(), 0);
    EXPECT_EQ(m->Size(), sizeof gForeign);
    GetParam().act(m);
    EXPECT_EQ(gReleased, 1);
    // After the Destruction case the pointer is already null and this does nothing. In the other
    // cases the destructor runs here and must not release the buffer a second time.
    m.reset();
    EXPECT_EQ(gReleased, 1);
}

const LetGo kLetGo[] = {
    {"Free", [](std::unique_ptr<TKMemory>& m) { m->Free(); }},
    {"AllocOfOtherSize", [](std::unique_ptr<TKMemory>& m) { EXPECT_EQ(m->Alloc(8), 0); }},
    {"SetBuffer", [](std::unique_ptr<TKMemory>& m) { m->setBuffer(nullptr, 0, nullptr); }},
    {"Destruction", [](std::unique_ptr<TKMemory>& m) { m.reset(); }},
};

INSTANTIATE_TEST_SUITE_P(Ways, ForeignBuffer, ::testing::ValuesIn(kLetGo),
                         [](const ::testing::TestParamInfo<LetGo>& info) { return std::string(info.param.name); });

TEST(TKMemory, SameSizeAllocKeepsForeignBuffer) {
    gReleased = 0;
    {
        TKMemory m;
        m.setBuffer(gForeign, sizeof gForeign, countRelease);
        // Asking for the size already held keeps even a foreign buffer, so the release waits until
        // the object goes out of scope.
        EXPECT_EQ(m.Alloc(sizeof gForeign), 0);
        EXPECT_EQ(m.Buffer(), gForeign);
        EXPECT_EQ(gReleased, 0);
    }
    EXPECT_EQ(gReleased, 1);
}

TEST(TKMemory, CopyFromGrowsOnlyWhenSmaller) {
    TKMemory source(10);
    std::memset(source.Buffer(), 0x11, 10);

    TKMemory larger(100);
    std::memset(larger.Buffer(), 0x22, 100);
    // Copying 10 bytes into 100 overwrites bytes 0 to 9 and leaves bytes 10 to 99 and the size as
    // they were.
    larger.CopyFrom(source);
    ASSERT_EQ(larger.Size(), 100u);
    const auto* l = static_cast<const unsigned char*>(larger.Buffer());
    EXPECT_EQ(l[0], 0x11);
    EXPECT_EQ(l[9], 0x11);
    EXPECT_EQ(l[10], 0x22);
    EXPECT_EQ(l[99], 0x22);

    TKMemory smaller(4);
    // Here 4 is less than 10, so the target is reallocated to exactly the source size and owns the
    // result.
    smaller.CopyFrom(source);
    ASSERT_EQ(smaller.Size(), 10u);
    EXPECT_EQ(smaller.IsOwner(), 1);
    EXPECT_EQ(std::memcmp(smaller.Buffer(), source.Buffer(), 10), 0);

    TKMemory empty;
    larger.CopyFrom(empty);
    EXPECT_EQ(larger.Size(), 100u);
}

TEST(TKMemory, CloneCopiesContents) {
    TKMemory m(6);
    std::memcpy(m.Buffer(), "abcdef", 6);
    // The caller owns the clone, hence the smart pointer.
    std::unique_ptr<TKMemory> c(m.Clone());
    ASSERT_EQ(c->Size(), 6u);
    EXPECT_NE(c->Buffer(), m.Buffer());
    EXPECT_EQ(std::memcmp(c->Buffer(), "abcdef", 6), 0);
    std::unique_ptr<TKMemory> e(TKMemory().Clone());
    EXPECT_EQ(e->Buffer(), nullptr);
}

TEST(TKMemory, CopyIsRefusedWithItsText) {
    TKMemory a(4);
    TKMemory b;
    try {
        // Copying compiles but throws at run time, and the message is compared character by
        // character.
        TKMemory c(a);
        FAIL() << "copy was allowed";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "TKMemory::TKMemory(const TKMemory&) is not allowed!");
    }
    try {
        b = a;
        FAIL() << "assignment was allowed";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "TKMemory & TKMemory::operator =(const TKMemory&) is not allowed!");
    }
}

TEST(TKVirtualMemory, AllocOneGivesAWholeAlignedPage) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    TKVirtualMemory m;
    ASSERT_EQ(m.Alloc(1), 0);
    EXPECT_EQ(m.Size(), 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.Buffer()) % page, 0u);
    auto* p = static_cast<unsigned char*>(m.Buffer());
    // The whole page is there, zero-filled and writable.
    EXPECT_EQ(p[0], 0);
    // This byte lies beyond Size(), which reports the 1 byte requested, but still within the page
    // that was mapped.
    EXPECT_EQ(p[page - 1], 0);
    p[page - 1] = 0xFF;
    if (!m.IsLocked()) {
        // A container may forbid locking; the memory is still usable.
        std::printf("note: this process may not lock memory; the page stays pageable\n");
        RecordProperty("locked", "no");
    }
    EXPECT_EQ(m.Alloc(0), 0);
    EXPECT_EQ(m.Buffer(), nullptr);
}

TEST(TKVirtualMemory, FunctionLayerRoundsToPagesAndChecksLockState) {
    const auto page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
    tk_virtualmemory_rec rec{};
    EXPECT_EQ(tk_virtualmemory_create(nullptr, 10), 1);
    EXPECT_EQ(tk_virtualmemory_create(&rec, 0), 1);
    // One byte more than a page rounds up to two. Unlike Size() of the class, the record reports
    // the rounded size.
    ASSERT_EQ(tk_virtualmemory_create(&rec, page + 1), 0);
    unsigned long size = 0;
    EXPECT_EQ(tk_virtualmemory_get_size(&rec, &size), 0);
    EXPECT_EQ(size, 2 * page);
    EXPECT_EQ(tk_virtualmemory_unlock(&rec), 1);  // not locked
    int locked = -1;
    // Locking may be refused by the system, so the double-lock check runs only if the first lock
    // succeeded.
    if (tk_virtualmemory_lock(&rec) == 0) {
        EXPECT_EQ(tk_virtualmemory_lock(&rec), 1);  // already locked
        EXPECT_EQ(tk_virtualmemory_get_lock_state(&rec, &locked), 0);
        EXPECT_EQ(locked, 1);
    }
    // The record may still be locked here, and destroy has to accept that. It also clears the
    // address, which is why the second destroy returns 1.
    EXPECT_EQ(tk_virtualmemory_destroy(&rec), 0);
    EXPECT_EQ(rec.address, nullptr);
    EXPECT_EQ(tk_virtualmemory_destroy(&rec), 1);
    EXPECT_EQ(tk_virtualmemory_get_buffer(&rec, nullptr), 1);
}

}  // namespace
