// Abandoning a long read part-way. A reader polls between rows; when the answer is yes it frees
// what it built and fails as it would on a damaged file. A background job hands its cancel to
// the readers it calls in this form, and looks at it the same way between its own steps.
#pragma once
#include "engine/util.h"

// Who may ask a read to stop: requested(context) is called from the reading thread and must
// be cheap and safe from any thread. A null ReadCancel never asks.
struct ReadCancel {
    bool (*requested)(const void *context);
    const void *context;  // not owned
};

bool ReadCancelRequested(const ReadCancel *cancel);
// A reader's poll: ReadCancelRequested after the test seam's hook.
bool ReadCancelPoll(const ReadCancel *cancel);
// Test seam: called at every reader's poll, that is once for every row a reader decodes
// (null: none).
void ReadCancelSetPollHook(void (*hook)());
