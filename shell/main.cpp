// Entry point: start-up, the message loop, shut-down.
#include <windows.h>

#include "shell/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    MainStartOptions options = {GetCommandLineW(), show, nullptr};
    MainStartup(instance, options);
    return MainShutdown(MainMessageLoop());
}
