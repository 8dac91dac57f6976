// The look at a cancel, and the poll the readers make between rows.
#include "files/codec/read_cancel.h"

#include <atomic>

static std::atomic<void (*)()> gPollHook{nullptr};

void ReadCancelSetPollHook(void (*hook)()) { gPollHook.store(hook); }

bool ReadCancelRequested(const ReadCancel *cancel) {
    return cancel && cancel->requested && cancel->requested(cancel->context);
}

bool ReadCancelPoll(const ReadCancel *cancel) {
    if (void (*hook)() = gPollHook.load(std::memory_order_relaxed)) hook();
    return ReadCancelRequested(cancel);
}
