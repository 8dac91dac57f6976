// Files waiting to open. Many files at once (the command line, a drop, a selection in the Open
// dialog or the Browse tab, paths handed over by other programs) open request after request, a
// few at a time on turns of the main loop, so that the window answers between them. A request
// of more than 20 files asks first; the files of a request that could not be opened are told in
// one message at its end.
#pragma once
#include <windows.h>

#include "engine/util.h"

// How the paths of a request are taken.
enum OpenRequestKind {
    OpenQueueFiles,      // each path is opened as a file
    OpenQueueArguments,  // the command line's rule, also a drop's: a path that does not exist is
                         // skipped, a folder is shown in the Browse tab, anything else opened as a file
};

// Adds a request for the paths (copied) behind those waiting, after asking when it holds more
// than 20 files; declined, it is dropped. finished, when given, runs once the request has ended
// (at once when it was declined).
void OpenQueueAdd(const wchar_t *const *paths, i32 count, OpenRequestKind kind, void (*finished)() = nullptr);
// A path handed over by another program; those that come moments apart are one request. The
// first opens at once when nothing waits before it and nothing came with it.
void OpenQueueHandOver(const wchar_t *path);
// Forgets every request and path waiting (the main window is gone).
void OpenQueueClear();
