// The reservation that bounds the decode memory of all thumbnail and preview loads together.
#include "files/codec/thumb_budget.h"

#include <gtest/gtest.h>

#include <vector>

#include "files/walk/image_limits.h"
#include "shell/jobs.h"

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

// A flag as a cancel: set by Stop, which wakes the budget as a job's wake function does.
bool FlagSet(const void *flag) { return InterlockedCompareExchange((volatile LONG *)flag, 0, 0) != 0; }

struct Taker {
    u64 bytes;
    volatile LONG stop;
    volatile LONG done;
    volatile LONG taken;
    ReadCancel Cancel() const { return ReadCancel{FlagSet, (const void *)&stop}; }
    void Stop() {
        InterlockedExchange(&stop, 1);
        ThumbBudgetWake();
    }
};

DWORD WINAPI TakeOnThread(void *p) {
    Taker *t = (Taker *)p;
    ReadCancel cancel = t->Cancel();
    InterlockedExchange(&t->taken, ThumbBudgetTake(t->bytes, &cancel) ? 1 : 0);
    InterlockedExchange(&t->done, 1);
    return 0;
}

// Takers on threads of their own. Whatever a test leaves behind, even after a failed
// assertion, is ended here: every taker is stopped and joined, and every byte still held given
// back, so that the next test starts with an empty budget.
class ThumbBudget : public ::testing::Test {
protected:
    Taker *Start(u64 bytes) {
        Taker *t = new Taker{bytes, 0, 0, 0};
        HANDLE thread = CreateThread(nullptr, 0, TakeOnThread, t, 0, nullptr);
        EXPECT_TRUE(thread);
        takers_.push_back({t, thread});
        return t;
    }
    void TearDown() override {
        for (auto &r : takers_) r.taker->Stop();
        for (auto &r : takers_) {
            if (r.thread) {
                WaitForSingleObject(r.thread, 10000);
                CloseHandle(r.thread);
            }
            delete r.taker;
        }
        ThumbBudgetGive(ThumbBudgetHeld());
    }

private:
    struct Running {
        Taker *taker;
        HANDLE thread;
    };
    std::vector<Running> takers_;
};

TEST_F(ThumbBudget, MoreThanTheWholeBudgetIsRefusedAtOnce) {
    EXPECT_FALSE(ThumbBudgetTake(ImageThumbMaxDecodeBytes + 1, nullptr));
    EXPECT_EQ(ThumbBudgetHeld(), 0u);
    ASSERT_TRUE(ThumbBudgetTake(ImageThumbMaxDecodeBytes, nullptr));
    ThumbBudgetGive(ImageThumbMaxDecodeBytes);
    EXPECT_EQ(ThumbBudgetHeld(), 0u);
}

// Two halves fit; a third waits until one is given back, and then gets through.
TEST_F(ThumbBudget, ALoadWaitsUntilItsBytesFit) {
    ASSERT_TRUE(ThumbBudgetTake(kHalf, nullptr));
    ASSERT_TRUE(ThumbBudgetTake(kHalf, nullptr));
    Taker *t = Start(kHalf);
    ASSERT_TRUE(WaitUntil([] { return ThumbBudgetWaiters() == 1; }, 10000));
    EXPECT_EQ(t->done, 0);
    EXPECT_EQ(ThumbBudgetHeld(), 2 * kHalf);
    ThumbBudgetGive(kHalf);
    ASSERT_TRUE(WaitUntil([&] { return t->done != 0; }, 10000));
    EXPECT_EQ(t->taken, 1);
    EXPECT_EQ(ThumbBudgetHeld(), 2 * kHalf);
    ThumbBudgetGive(2 * kHalf);
    EXPECT_EQ(ThumbBudgetHeld(), 0u);
}

// Workers that are ending leave their wait without reserving anything.
TEST_F(ThumbBudget, AWaitEndsWhenTheWorkersStop) {
    ASSERT_TRUE(ThumbBudgetTake(ImageThumbMaxDecodeBytes, nullptr));
    Taker *t = Start(1);
    ASSERT_TRUE(WaitUntil([] { return ThumbBudgetWaiters() == 1; }, 10000));
    t->Stop();
    ASSERT_TRUE(WaitUntil([&] { return t->done != 0; }, 10000));
    EXPECT_EQ(t->taken, 0);
    EXPECT_EQ(ThumbBudgetHeld(), ImageThumbMaxDecodeBytes);
}

// Requests are served in arrival order: a small one that arrived after a large waiter waits
// behind it although it would fit, so that a stream of small loads cannot starve a large one.
TEST_F(ThumbBudget, ALaterSmallRequestDoesNotOvertakeALargeWaiter) {
    ASSERT_TRUE(ThumbBudgetTake(kHalf + 1, nullptr));
    Taker *large = Start(kHalf);
    ASSERT_TRUE(WaitUntil([] { return ThumbBudgetWaiters() == 1; }, 10000));
    // It would fit, but it must wait: with the workers stopping it leaves at once, empty-handed.
    volatile LONG stopping = 1;
    ReadCancel stopped = {FlagSet, (const void *)&stopping};
    EXPECT_FALSE(ThumbBudgetTake(1, &stopped));
    EXPECT_EQ(ThumbBudgetHeld(), kHalf + 1);
    Taker *small = Start(1);
    ASSERT_TRUE(WaitUntil([] { return ThumbBudgetWaiters() == 2; }, 10000)) << "the small request overtook";
    EXPECT_EQ(ThumbBudgetHeld(), kHalf + 1);
    ThumbBudgetGive(kHalf + 1);
    ASSERT_TRUE(WaitUntil([&] { return large->done != 0 && small->done != 0; }, 10000));
    EXPECT_EQ(large->taken, 1);
    EXPECT_EQ(small->taken, 1);
    EXPECT_EQ(ThumbBudgetHeld(), kHalf + 1);
    // With nobody waiting, a request that fits is served at once, the stop flag notwithstanding.
    EXPECT_TRUE(ThumbBudgetTake(1, &stopped));
    EXPECT_EQ(ThumbBudgetHeld(), kHalf + 2);
}

// A waiter at the head that leaves because the workers stop lets the one behind it through.
TEST_F(ThumbBudget, AStoppedWaiterLetsTheNextOneThrough) {
    ASSERT_TRUE(ThumbBudgetTake(ImageThumbMaxDecodeBytes, nullptr));
    Taker *large = Start(kHalf + 1);
    ASSERT_TRUE(WaitUntil([] { return ThumbBudgetWaiters() == 1; }, 10000));
    Taker *small = Start(1);
    ASSERT_TRUE(WaitUntil([] { return ThumbBudgetWaiters() == 2; }, 10000));
    ThumbBudgetGive(kHalf);
    large->Stop();
    ASSERT_TRUE(WaitUntil([&] { return large->done != 0 && small->done != 0; }, 10000));
    EXPECT_EQ(large->taken, 0);
    EXPECT_EQ(small->taken, 1);
    EXPECT_EQ(ThumbBudgetHeld(), ImageThumbMaxDecodeBytes - kHalf + 1);
    EXPECT_EQ(ThumbBudgetWaiters(), 0);
}

// A load waiting for memory as a background job: cancelling the job ends the wait through the
// job's wake function, not through a periodic look at the flag, and the load reserves nothing.
volatile LONG gJobTaken = -1;
void *TakeAsJob(const ReadCancel *cancel, void *) {
    InterlockedExchange(&gJobTaken, ThumbBudgetTake(1, cancel) ? 1 : 0);
    return nullptr;
}
void WakeBudget(void *) { ThumbBudgetWake(); }

TEST_F(ThumbBudget, ACancelledJobsWaitEndsByItsWake) {
    ASSERT_TRUE(ThumbBudgetTake(ImageThumbMaxDecodeBytes, nullptr));
    JobSetup setup = {};
    setup.work = TakeAsJob;
    setup.wake = WakeBudget;
    u32 id = JobStart(setup);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitUntil([] { return ThumbBudgetWaiters() == 1; }, 10000));
    JobCancel(id);
    EXPECT_TRUE(JobJoin(id, 10000)) << "the wait did not end when the job was cancelled";
    EXPECT_EQ(gJobTaken, 0);
    EXPECT_EQ(ThumbBudgetHeld(), ImageThumbMaxDecodeBytes);
}

}  // namespace
