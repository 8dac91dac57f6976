// The decode memory that the Browse tab's thumbnail workers and preview loads hold together:
// a counting reservation of estimated bytes, at most ImageThumbMaxDecodeBytes at once, served
// in arrival order.
#pragma once
#include <windows.h>
#include "engine/util.h"
#include "files/codec/read_cancel.h"

bool ThumbBudgetTake(u64 bytes, const ReadCancel *cancel);
void ThumbBudgetWake();
void ThumbBudgetGive(u64 bytes);
u64 ThumbBudgetHeld();
i32 ThumbBudgetWaiters();
