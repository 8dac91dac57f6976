// A file's bytes as an ImageByteSource for readers that walk its structure without holding
// it: small reads go through a window of a few KB, so that walking many small segments costs
// few reads and a piece far into the file costs one more; large reads go straight to the file.
#pragma once
#include <windows.h>
#include <objidl.h>

#include "files/image_header.h"

// Initialised by FileWindowOpen, released by FileWindowClose; or by FileWindowOverStream,
// which needs no release.
struct FileWindow {
    HANDLE file;      // owned
    IStream *stream;  // read instead of the file where set; not owned
    u64 windowAt;
    DWORD windowBytes;
    u8 window[4096];
};

bool FileWindowOpen(FileWindow *w, const wchar_t *path, ImageByteSource *source);
bool FileWindowOverStream(FileWindow *w, IStream *stream, ImageByteSource *source);
void FileWindowClose(FileWindow *w);
