/*
 * Takes one handle through its whole life: allocated zeroed, grown, locked, shrunk, copied,
 * appended to and disposed of. The steps form one sequence, so each check depends on the size,
 * bytes and lock state that the steps before it left behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/carbon/MacMemory.h"

namespace {

TEST(Handles, ResizeLockStateAndCopies) {
    // The test compares a difference, so handles that were already live do not matter.
    const long before = CarbonStandInLiveHandleCount();
    Handle h = NewHandleClear(4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 4);
    EXPECT_EQ(std::memcmp(*h, "\0\0\0\0", 4), 0);
    std::memcpy(*h, "abcd", 4);

    SetHandleSize(h, 1000);  // grows, moving the bytes and keeping them
    ASSERT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 1000);
    EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);

    HLock(h);
    EXPECT_EQ(HGetState(h) & kHandleLockedMask, kHandleLockedMask);
    char* fixed = *h;
    SetHandleSize(h, 10);  // shrinking never moves
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(*h, fixed);
    SetHandleSize(h, 1 << 20);  // growing would move a locked block
    EXPECT_EQ(MemError(), memLockedErr);
    EXPECT_EQ(GetHandleSize(h), 10);
    EXPECT_EQ(*h, fixed);

    // The saved state has the lock bit set, so putting it back below locks h again.
    const SInt8 state = HGetState(h);
    HUnlock(h);
    EXPECT_EQ(HGetState(h) & kHandleLockedMask, 0);
    HSetState(h, state);
    EXPECT_EQ(HGetState(h), state);

    Handle copy = h;
    ASSERT_EQ(HandToHand(&copy), noErr);
    ASSERT_NE(copy, h);
    EXPECT_EQ(GetHandleSize(copy), 10);
    // h is locked here, so this shows that the lock is not copied. PtrAndHand below needs that, as
    // it grows the copy from 10 to 12 bytes.
    EXPECT_EQ(HGetState(copy) & kHandleLockedMask, 0);
    (*copy)[0] = 'X';
    EXPECT_EQ((*h)[0], 'a');
    ASSERT_EQ(PtrAndHand("ef", copy, 2), noErr);
    EXPECT_EQ(GetHandleSize(copy), 12);
    EXPECT_EQ(std::memcmp(*copy + 10, "ef", 2), 0);

    EXPECT_EQ(GetHandleSize(nullptr), 0);
    EXPECT_EQ(MemError(), nilHandleErr);
    EXPECT_EQ(NewHandle(-1), nullptr);
    EXPECT_EQ(MemError(), paramErr);

    DisposeHandle(copy);
    DisposeHandle(h);
    EXPECT_EQ(CarbonStandInLiveHandleCount(), before);
}

} // namespace
