// Platform internals shared by the platform files: the per-system steps of replacing a file
// whole (platform_win.cpp, platform_host.cpp) that platform_replace.cpp puts together.
#pragma once
#include "platform.h"

// How long a temporary file must have gone without being written to before a sweep may take it
// for a leftover, in seconds.
extern const i64 PlatStaleTempSeconds;

// Creates an empty file that must not exist yet.
bool PlatCreateNewFile(const wchar_t *path);
// Makes the file's data reach the disk.
bool PlatFlushFile(const wchar_t *path);
// One try at putting the file from in the place of the file to (which may exist), keeping what
// belongs to the target rather than to its content where the system can. On failure *busy says
// whether another program holding the target for a moment may be why, so that a later try may
// succeed.
bool PlatMoveOver(const wchar_t *from, const wchar_t *to, bool *busy);
// Whether the file carries the read-only mark (the attribute, or no write permission).
bool PlatReadOnlyFile(const wchar_t *path);
// Lets ms milliseconds pass.
void PlatSleepMs(u32 ms);
// Removes from the folder (the first folderLen characters of path, with the separator) the
// temporary files whose writer no longer runs and that nothing has written to for
// PlatStaleTempSeconds.
void PlatSweepTemporaries(const wchar_t *path, size_t folderLen);
// The writer's process id of a name that PlatReplaceBegin makes; false for any other name.
bool PlatTempNameWriter(const wchar_t *name, u32 *pid);
