// Messages that carry a heap block from a thread of this program to one of its windows. Any
// program on the desktop may post any message to a window, with any value in its parameters; a
// block is recorded when this program posts it and taken back when its message is handled, so
// that a value it never posted is never read as a block.
#pragma once
#include <windows.h>

#include "engine/util.h"

bool PostedBlockPost(HWND hwnd, UINT msg, WPARAM wp, void *block);
bool PostedBlockKnown(UINT msg, LPARAM lp);
void *PostedBlockTake(UINT msg, LPARAM lp);
