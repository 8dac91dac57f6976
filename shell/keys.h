// Keyboard shortcuts outside the accelerator table, and the reset of all settings.
#pragma once
#include <windows.h>

#include "engine/util.h"

// Modifier bits passed with a key.
enum KeyMods : u32 { KeyShift = 1, KeyCtrl = 2, KeyAlt = 4 };

bool MainHandleKey(u32 key, u32 mods);
void MainResetAllSettings(HWND owner);
// The modifier bits from the current keyboard state.
u32 MainModifierKeys();
