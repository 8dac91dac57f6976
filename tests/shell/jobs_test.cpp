// Background jobs: the result reaches the window or is freed when it cannot, cancelling wakes
// what the work waits on and is what the readers' cancel answers, and shut-down joins what ends
// and returns within its bound past what does not.
#include <windows.h>

#include <vector>

#include "shell/jobs.h"
#include "tests/support/gui_harness.h"

namespace {

struct Received {
    WPARAM wp;
    void *result;
};
std::vector<Received> gReceived;
const UINT kDone = WM_APP + 77;

LRESULT CALLBACK ReceiverProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kDone) {
        gReceived.push_back({wp, (void *)lp});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND MakeReceiver() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ReceiverProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VLJobsTestReceiver";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// What one job sees and does. The work waits for gate (when set) and returns a heap copy of
// value; wake opens the gate unless the job ignores cancelling, as a decode that cannot be
// interrupted does.
struct Probe {
    HANDLE gate;              // manual reset; null: the work does not wait
    bool wakeOpensGate;
    i32 value;
    volatile LONG sawCancel;  // what the work, and a reader it hands its cancel to, would see
    volatile LONG wakes;
    volatile LONG wakesAfterWork;
    volatile LONG workReturned;
    volatile LONG contextFreed;
};

void *ProbeWork(const ReadCancel *cancel, void *context) {
    Probe *p = (Probe *)context;
    if (p->gate) WaitForSingleObject(p->gate, INFINITE);
    InterlockedExchange(&p->sawCancel, ReadCancelRequested(cancel) ? 1 : 0);
    i32 *result = (i32 *)XMalloc(sizeof(i32));
    *result = p->value;
    InterlockedExchange(&p->workReturned, 1);
    return result;
}

void ProbeWake(void *context) {
    Probe *p = (Probe *)context;
    InterlockedIncrement(&p->wakes);
    if (p->workReturned) InterlockedIncrement(&p->wakesAfterWork);
    if (p->wakeOpensGate && p->gate) SetEvent(p->gate);
}

// The context is the test's: "freeing" it only counts.
void ProbeFreeContext(void *context) { InterlockedIncrement(&((Probe *)context)->contextFreed); }

volatile LONG gResultsFreed;
void CountingFree(void *block) {
    InterlockedIncrement(&gResultsFreed);
    XFree(block);
}

JobSetup SetupFor(Probe *p, HWND notify) {
    JobSetup s = {};
    s.work = ProbeWork;
    s.context = p;
    s.wake = ProbeWake;
    s.freeContext = ProbeFreeContext;
    s.freeResult = CountingFree;
    s.notify = notify;
    s.message = kDone;
    return s;
}

class Jobs : public ::testing::Test {
  protected:
    void SetUp() override {
        gReceived.clear();
        gResultsFreed = 0;
        receiver = MakeReceiver();
        ASSERT_TRUE(receiver);
    }
    void TearDown() override {
        EXPECT_TRUE(JobsShutdown(10000)) << "a job of the test still runs";
        GuiPumpPending();
        for (const Received &r : gReceived) XFree(r.result);
        if (receiver && IsWindow(receiver)) DestroyWindow(receiver);
    }
    HWND receiver = nullptr;
};

TEST_F(Jobs, TheResultReachesTheWindowOrIsFreed) {
    enum Target { Alive, Destroyed, Nobody };
    struct Case {
        Target target;
        i32 value;
        bool delivered;
    } cases[] = {{Alive, 70, true}, {Destroyed, 80, false}, {Nobody, 90, false}};
    for (const Case &c : cases) {
        gReceived.clear();
        gResultsFreed = 0;
        HWND target = c.target == Nobody ? nullptr : MakeReceiver();
        if (c.target == Destroyed) DestroyWindow(target);
        Probe p = {};
        p.value = c.value;
        u32 id = JobStart(SetupFor(&p, target));
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(JobJoin(id, 10000)) << c.value;
        EXPECT_FALSE(JobIsRunning(id));
        EXPECT_EQ(p.contextFreed, 1);
        GuiPumpPending();
        if (c.delivered) {
            ASSERT_EQ(gReceived.size(), 1u) << c.value;
            EXPECT_EQ(gReceived[0].wp, 0u);
            EXPECT_EQ(*(i32 *)gReceived[0].result, p.value);
            EXPECT_EQ(gResultsFreed, 0);
        } else {
            EXPECT_TRUE(gReceived.empty()) << c.value;
            EXPECT_EQ(gResultsFreed, 1) << "a result nobody can receive is freed by the job";
        }
        for (const Received &r : gReceived) XFree(r.result);
        gReceived.clear();
        if (target && IsWindow(target)) DestroyWindow(target);
    }
}

TEST_F(Jobs, CancellingWakesTheWorkAndNeverTouchesAFinishedContext) {
    Probe waiting = {};
    waiting.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    waiting.wakeOpensGate = true;
    u32 id = JobStart(SetupFor(&waiting, receiver));
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(JobIsRunning(id));
    JobCancel(id);
    ASSERT_TRUE(JobJoin(id, 10000));
    EXPECT_EQ(waiting.sawCancel, 1);
    EXPECT_EQ(waiting.wakes, 1);

    // A job that has finished is not woken: its context may be gone.
    Probe quick = {};
    u32 quickId = JobStart(SetupFor(&quick, receiver));
    ASSERT_TRUE(GuiPumpUntil([&] { return gReceived.size() == 2; }, "both results"));
    JobCancel(quickId);
    EXPECT_EQ(quick.wakes, 0);
    EXPECT_EQ(quick.sawCancel, 0);
    // Unknown ids are harmless.
    JobCancel(0);
    JobCancel(0xFFFFFFF0u);
    EXPECT_TRUE(JobJoin(0xFFFFFFF0u, 0));
    CloseHandle(waiting.gate);
}

TEST_F(Jobs, ShutDownJoinsWhatEndsAndReturnsPastWhatDoesNot) {
    Probe stuck = {}, wakeable = {}, done = {};
    stuck.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // only the test opens it
    wakeable.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wakeable.wakeOpensGate = true;
    ASSERT_NE(JobStart(SetupFor(&stuck, receiver)), 0u);
    ASSERT_NE(JobStart(SetupFor(&wakeable, receiver)), 0u);
    ASSERT_NE(JobStart(SetupFor(&done, receiver)), 0u);
    ASSERT_TRUE(GuiPumpUntil([] { return JobRunningCount() == 2; }, "the quick job's end"));
    EXPECT_EQ(done.contextFreed, 1);

    EXPECT_FALSE(JobsShutdown(300)) << "the stuck job cannot have ended";
    EXPECT_EQ(stuck.workReturned, 0);
    EXPECT_EQ(wakeable.sawCancel, 1);
    EXPECT_EQ(wakeable.contextFreed, 1);
    EXPECT_EQ(JobRunningCount(), 1) << "the others were joined within the same wait";

    // The one left over is still recorded, and a later shut-down joins it.
    SetEvent(stuck.gate);
    EXPECT_TRUE(JobsShutdown(10000));
    EXPECT_EQ(stuck.sawCancel, 1);
    EXPECT_EQ(JobRunningCount(), 0);
    CloseHandle(stuck.gate);
    CloseHandle(wakeable.gate);
}

}  // namespace
