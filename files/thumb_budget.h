// The decode memory that the Browse tab's thumbnail workers and preview loads hold together:
// a counting reservation of estimated bytes, at most ImageThumbMaxDecodeBytes at once, served
// in arrival order.
#pragma once
#include <windows.h>
#include "engine/util.h"

bool ThumbBudgetTake(u64 bytes, const volatile LONG *stop);
void ThumbBudgetGive(u64 bytes);
u64 ThumbBudgetHeld();
i32 ThumbBudgetWaiters();
