// The settings store: one ini file, "velmora.ini", chosen once at start-up.
#pragma once
#include "platform.h"
#include "util.h"

void IniInit();
i32 IniGetInt(const wchar_t *section, const wchar_t *key, i32 def);
void IniSetInt(const wchar_t *section, const wchar_t *key, i32 value);
u32 IniGetString(const wchar_t *section, const wchar_t *key, wchar_t *buf, u32 capacity, const wchar_t *def);
void IniSetString(const wchar_t *section, const wchar_t *key, const wchar_t *value);
void IniResetExcept(const wchar_t *const *keep, i32 count);
// Writes between the two reach the file together when the outermost batch ends; reads see them
// at once. Pairs nest.
void IniBatchBegin();
void IniBatchEnd();
// Writes what the store holds for the file now rather than when the thread's message loop next
// goes idle; false when the file could not take it, which leaves it held, and why.
bool IniFlush(PlatFileFault *why = nullptr);
const wchar_t *IniPath();
// Why the settings file, which existed, could not be read at IniInit (after a short wait for
// another program to let it go); none when it could. The program then starts from its
// defaults, and only what changes from them is written back to the file.
PlatFileFault IniStartFault();
// Writes between the two are the program's start, not the user's changes: the model takes them
// but the file does not, and, as the defaults reads gave while the file could not be read, a
// later write of the same value changes nothing in the file.
void IniRecordStartBegin();
void IniRecordStartEnd();
// Test seam: back to the state before IniInit.
void IniDisable();
// Test seam: write-backs of the file stop after this many bytes and fail, as a full disk ends
// them; a negative count lets them run whole again.
void IniFailWritesAfter(i64 bytes);
// Test seam: called each time IniInit cannot read the file, which exists, and is about to try
// again.
void IniSetStartRetryHook(void (*hook)());
