// The running program in the bench's own process, for the groups that drive its interface
// (Windows only).
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <functional>
#include <string>

// Every queued message handled, paints included.
void BenchPump();
// Pumps, then checks done, until it holds; between rounds waits up to 2 ms for a message.
// False once `seconds` have passed without it.
bool BenchPumpUntil(const std::function<bool()> &done, double seconds);

// Starts the program with the folder `name` of the temp folder (made here) as its own, so its
// settings file lands there, and handles what start-up queued. Returns the folder.
std::wstring BenchStartInFolder(const wchar_t *name);
// Closes the main window, runs the message loop to its end and shuts the program down.
void BenchClose();
// BenchClose, then deletes the folder with everything in it.
void BenchCloseAndDelete(const std::wstring &folder);

// Starts the program in a new folder of the temp folder with settings that open no Browse tab.
// Returns the folder; empty, having said so for the group, when the main window did not start.
std::wstring BenchStartWithoutBrowse(const char *group);
// Marks every open document saved, destroys the main window, shuts the program down and
// removes the settings file and the folder.
void BenchEndDiscarding(const std::wstring &folder);

// True when every file row in view of the Browse grid has its thumbnail loaded or refused.
bool BenchBrowseRowsDone();
#endif
