// The Settings dialog and the per-user association of layered documents with the program.
#pragma once
#include <windows.h>

bool DlgSettings(HWND owner);
bool DlgSettingsWriteRegString(const wchar_t *keyPath, const wchar_t *valueName, const wchar_t *text);
