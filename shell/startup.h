// Start-up, the message loop and shut-down. WinMain runs MainStartup, MainMessageLoop and
// MainShutdown; a test program runs the same start-up and then pumps messages through
// MainRouteMessage itself.
#pragma once
#include <windows.h>

#include "engine/util.h"

struct MainStartOptions {
    const wchar_t *commandLine;  // the full command line, the program's own path first
    i32 show;                    // the show command given to the program
    // The folder taken as the executable's (the settings file is placed from it); null for
    // the real one.
    const wchar_t *exeDir;
};

extern HACCEL gAccelerators;

void MainStartup(HINSTANCE instance, const MainStartOptions &options);
void MainRouteMessage(MSG *m);
i32 MainMessageLoop();
i32 MainShutdown(i32 code);
void MainWriteSettings();
bool MainGetStartBrowse();
void MainSetStartBrowse(bool on);
// Whether a remembered window rectangle may be used: wider than 400 and taller than 300
// pixels, with its title-bar strip at least in part on the work area of a monitor there is now.
bool MainPlacementUsable(RECT r);
// The same rule for the given work areas and a title-bar strip of captionHeight pixels along
// the rectangle's top.
bool MainPlacementFits(RECT r, const RECT *workAreas, i32 count, i32 captionHeight);
