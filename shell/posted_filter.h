// The interface thread's guard against messages posted to its windows that only the system or
// a control sends: any program on the desktop may post any message to any window, with any
// value in it, and a message that carries a pointer or a handle the program did not make must
// never reach a window procedure or a modal loop as if the system had sent it.
#pragma once
#include <windows.h>

#include "engine/util.h"

// Whether a message the program's own loop took from the queue may be acted on; when it may,
// the values it must not carry are cleared. Every loop of the program (the main loop's routine,
// the nested loops) asks this of each message before anything else sees it.
bool PostedFilterPass(MSG *m);
// The program's own request to end the interface thread's loop (PostQuitMessage): the one quit
// that passes.
void PostedFilterQuit(i32 code);
// Forgets the quit request of an earlier run; start-up calls it first.
void PostedFilterReset();

// The loops the program does not own (message boxes, menus, the system's dialogs, a control's
// tracking of the mouse) take messages without asking: between Begin and End a message hook
// applies the same filter to what they take. Calls nest; the hook is in place only while some
// call is open, so the program's own loops do not pay for it.
void PostedFilterSystemLoopBegin();
void PostedFilterSystemLoopEnd();
struct PostedFilterSystemLoop {
    PostedFilterSystemLoop() { PostedFilterSystemLoopBegin(); }
    ~PostedFilterSystemLoop() { PostedFilterSystemLoopEnd(); }
    PostedFilterSystemLoop(const PostedFilterSystemLoop &) = delete;
    PostedFilterSystemLoop &operator=(const PostedFilterSystemLoop &) = delete;
};
// Whether handling the message may run a loop of the system's (the default handling of a click
// on a frame or a menu bar, of a system key or command, of the right button's release; a
// control's own handling of a click): the program's loops handle it with the hook in place.
bool PostedFilterMayRunSystemLoop(const MSG *m);
// The system's message box and popup menu, run with the hook in place.
int PostedFilterMessageBox(HWND owner, const wchar_t *text, const wchar_t *caption, UINT type);
UINT_PTR PostedFilterPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);
