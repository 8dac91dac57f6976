// Opening files into tabs, saving documents in every writable format, the recent-files list and
// the save prompt before a modified document closes.
#pragma once
#include <windows.h>

#include "files/codec/codecs.h"
#include "files/codec/read_cancel.h"

struct Document;

bool FileIsHdrPath(const wchar_t *path);
bool FileIsLayeredPath(const wchar_t *path);
bool FileIsSupportedImagePath(const wchar_t *path);
bool FileIsWritablePath(const wchar_t *path);
Document *FileReadDocument(const wchar_t *path, float exposure, const ReadCancel *cancel = nullptr,
                           CodecFailure *why = nullptr);
Document *FileReadDocumentAs(const wchar_t *path, FileReader reader, float exposure, const ReadCancel *cancel,
                             CodecFailure *why);
SaveOptions FileSaveOptionsFor(const Document *doc, const wchar_t *path);
bool FileWriteDocument(Document *doc, const wchar_t *path, const SaveOptions &options);
// A file that could not be opened, kept to be told together with others in one message.
struct FileOpenFailure {
    const wchar_t *message;  // why, as its reader says it (a constant); null when nothing failed
    wchar_t path[260];       // the path as the message names it
};
// Opens path in a tab (or shows the tab that has it). A failure is shown at once in a message
// box, or, given a record, kept there instead; Cancel in a dialog of the open is no failure.
bool FileOpenPath(HWND owner, const wchar_t *path, FileOpenFailure *failure = nullptr);
// Tells the files of one request that could not be opened in one message: a single one as its
// own message says it, several as a list.
void FileShowOpenFailures(HWND owner, const FileOpenFailure *failures, i32 count);
// The Open and Save As dialogs' lists of file types: a name and its patterns for each, each
// ended by a null, the list by a second null.
const wchar_t *FileOpenFilter();
const wchar_t *FileSaveFilter();
void FileOpenDialog(HWND owner);
bool FileSave(HWND owner, Document *doc, bool saveAs);
bool FileConfirmClose(HWND owner, Document *doc);
void FileAddRecent(const wchar_t *path);
// The recent list ([Recent] "r0".."r7", empty keys leaving no gap) as the settings hold it now,
// into the application record.
void FileReadRecent();
