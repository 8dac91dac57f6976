// The Batch Conversion dialog: chooses the folders, the types and the writer's options, runs the
// batch worker and shows its progress; it stays open after a run until closed.
#pragma once
#include <windows.h>

#include "engine/util.h"

i32 DlgBatchConversion(HWND owner);
void DlgTrimFolderPath(wchar_t *path);
