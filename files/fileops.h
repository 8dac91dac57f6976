// Opening files into tabs, saving documents in every writable format, the recent-files list and
// the save prompt before a modified document closes.
#pragma once
#include <windows.h>

#include "files/codecs.h"
#include "files/read_cancel.h"

struct Document;

bool FileIsHdrPath(const wchar_t *path);
bool FileIsLayeredPath(const wchar_t *path);
bool FileIsSupportedImagePath(const wchar_t *path);
bool FileIsWritablePath(const wchar_t *path);
Document *FileReadDocument(const wchar_t *path, float exposure, const ReadCancel *cancel = nullptr,
                           CodecFailure *why = nullptr);
SaveOptions FileSaveOptionsFor(const Document *doc, const wchar_t *path);
bool FileWriteDocument(Document *doc, const wchar_t *path, const SaveOptions &options);
bool FileOpenPath(HWND owner, const wchar_t *path);
void FileOpenDialog(HWND owner);
bool FileSave(HWND owner, Document *doc, bool saveAs);
bool FileConfirmClose(HWND owner, Document *doc);
void FileAddRecent(const wchar_t *path);
