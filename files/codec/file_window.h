// A file held open for one load and read through one window of large reads, as an
// ImageByteSource: the walk of its structure, the decoders (through a stream) and the reading of
// its orientation all take their bytes from here. While it is held, other programs may read the
// file, rename it or delete it, but not write to it, so what the walk saw is what the decoders
// get.
#pragma once
#include <windows.h>

#include "files/walk/image_header.h"
#include "files/codec/read_cancel.h"

// What the window holds at most, in bytes: a read outside it fills it from the read's offset,
// so that a walk over many small records costs few reads and the decoders' small reads cost
// none; a file no larger is read whole at its first read. (A read that passes over many bytes
// unread fills only a little of it: see file_window.cpp.)
constexpr size_t FileWindowBytes = 1u << 20;

// Initialised by FileWindowOpen, released by FileWindowClose.
struct FileWindow {
    HANDLE file;  // owned
    u64 size;
    u8 *window;          // owned, FileWindowBytes; null until the first read
    u64 windowAt;        // offset of window[0] in the file
    size_t windowBytes;  // bytes of the file in the window
    u64 readEnd;         // where the last read through the window ended
    u64 bytesRead;       // what its reads have taken from the file in all
    u32 fileReads;       // how many reads it has made of the file
    const ReadCancel *cancel;  // not owned; null when the load is never given up
};

// With a cancel, every read fails once it is asked for, as a read of a damaged file does: a
// decoder reading through the window then stops and frees what it has built instead of
// decoding on for a load nobody waits for.
bool FileWindowOpen(FileWindow *w, const wchar_t *path, ImageByteSource *source, const ReadCancel *cancel = nullptr);
void FileWindowClose(FileWindow *w);
