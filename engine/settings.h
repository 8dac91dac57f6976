// The settings store: one ini file, "velmora.ini", chosen once at start-up.
#pragma once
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
// goes idle; false when the file could not take it, which leaves it held.
bool IniFlush();
const wchar_t *IniPath();
// Test seam: back to the state before IniInit.
void IniDisable();
// Test seam: write-backs of the file stop after this many bytes and fail, as a kill or a full
// disk would end them; a negative count lets them run whole again.
void IniFailWritesAfter(i64 bytes);
