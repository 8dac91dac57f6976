// The reservation that bounds the decode memory of all thumbnail and preview loads together.
#include "files/thumb_budget.h"

#include <gtest/gtest.h>

#include "files/image_limits.h"

namespace {

const u64 kHalf = ImageThumbMaxDecodeBytes / 2;

// Polls a condition until it holds or the time-out passes; the waiting is the budget's.
template <typename F> bool WaitUntil(F condition, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) return false;
        SwitchToThread();
    }
    return true;
}

struct Taker {
    u64 bytes;
    volatile LONG stop;
    volatile LONG done;
    volatile LONG taken;
};

DWORD WINAPI TakeOnThread(void *p) {
    Taker *t = (Taker *)p;
    InterlockedExchange(&t->taken, ThumbBudgetTake(t->bytes, &t->stop) ? 1 : 0);
    InterlockedExchange(&t->done, 1);
    return 0;
}

TEST(ThumbBudget, MoreThanTheWholeBudgetIsRefusedAtOnce) {
    EXPECT_FALSE(ThumbBudgetTake(ImageThumbMaxDecodeBytes + 1, nullptr));
    EXPECT_EQ(ThumbBudgetHeld(), 0u);
    ASSERT_TRUE(ThumbBudgetTake(ImageThumbMaxDecodeBytes, nullptr));
    ThumbBudgetGive(ImageThumbMaxDecodeBytes);
    EXPECT_EQ(ThumbBudgetHeld(), 0u);
}

// Two halves fit; a third waits until one is given back, and then gets through.
TEST(ThumbBudget, ALoadWaitsUntilItsBytesFit) {
    ASSERT_TRUE(ThumbBudgetTake(kHalf, nullptr));
    ASSERT_TRUE(ThumbBudgetTake(kHalf, nullptr));
    Taker t = {kHalf, 0, 0, 0};
    HANDLE thread = CreateThread(nullptr, 0, TakeOnThread, &t, 0, nullptr);
    ASSERT_TRUE(thread);
    ASSERT_TRUE(WaitUntil([] { return ThumbBudgetWaiters() == 1; }, 10000));
    EXPECT_EQ(t.done, 0);
    EXPECT_EQ(ThumbBudgetHeld(), 2 * kHalf);
    ThumbBudgetGive(kHalf);
    ASSERT_TRUE(WaitUntil([&] { return t.done != 0; }, 10000));
    EXPECT_EQ(t.taken, 1);
    EXPECT_EQ(ThumbBudgetHeld(), 2 * kHalf);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    ThumbBudgetGive(2 * kHalf);
    EXPECT_EQ(ThumbBudgetHeld(), 0u);
}

// Workers that are ending leave their wait without reserving anything.
TEST(ThumbBudget, AWaitEndsWhenTheWorkersStop) {
    ASSERT_TRUE(ThumbBudgetTake(ImageThumbMaxDecodeBytes, nullptr));
    Taker t = {1, 0, 0, 0};
    HANDLE thread = CreateThread(nullptr, 0, TakeOnThread, &t, 0, nullptr);
    ASSERT_TRUE(thread);
    ASSERT_TRUE(WaitUntil([] { return ThumbBudgetWaiters() == 1; }, 10000));
    InterlockedExchange(&t.stop, 1);
    ASSERT_TRUE(WaitUntil([&] { return t.done != 0; }, 10000));
    EXPECT_EQ(t.taken, 0);
    EXPECT_EQ(ThumbBudgetHeld(), ImageThumbMaxDecodeBytes);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    ThumbBudgetGive(ImageThumbMaxDecodeBytes);
}

}  // namespace
