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
// A list kept under the keys prefix0 .. prefix(capacity - 1) of a section, empty keys leaving no
// gap: its entries into out (capacity rows of rowCapacity characters, each cut to fit and
// terminated), and their count.
i32 IniListGet(const wchar_t *section, const wchar_t *prefix, i32 capacity, wchar_t *out, u32 rowCapacity);
// Puts value at the front of such a list: an equal entry (without regard to case) leaves its
// place, the last of a full list drops out, and the keys past the list's end are written empty.
// Should the file change before the write reaches it, or have been unreadable, the value goes
// in front of the file's list. The list as it then stands goes to out (which may be null) as
// IniListGet gives it; -1 while the store is not enabled.
i32 IniListPutFront(const wchar_t *section, const wchar_t *prefix, i32 capacity, const wchar_t *value, wchar_t *out,
                    u32 rowCapacity);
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
