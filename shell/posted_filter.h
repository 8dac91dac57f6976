// The interface thread's guard against messages posted to its windows that only the system or
// a control sends: any program on the desktop may post any message to any window, with any
// value in it, and a message that carries a pointer or a handle the program did not make must
// never reach a window procedure or a modal loop as if the system had sent it.
#pragma once
#include <windows.h>

// Watches every message the interface thread takes from its queue, in every loop (the
// program's own, message boxes, menus, the system's dialogs), and turns a posted message below
// WM_USER that is not posted by its nature (input, timers, paint, closing, the thread's quit,
// commands, dropped files) into WM_NULL. Installed by start-up on that thread; a second call
// does nothing.
void PostedFilterInstall();
void PostedFilterRemove();
