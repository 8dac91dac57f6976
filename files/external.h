// The external programs: the Upscayl engine run on a worker thread with its result opened in a
// new tab, and Photoshop started on the active image's file.
#pragma once
#include <windows.h>

#include "engine/util.h"

struct Document;

// Posted by the Upscayl worker to the main window; lParam is a heap UpscaylResult that the
// receiver frees (ExtOnUpscaylDone does).
enum { MsgUpscaylDone = WM_APP + 30 };

struct UpscaylResult {
    u8 ok;
    wchar_t outputPath[260];
    wchar_t message[800];      // the failure text; empty on success
};

void ExtLoadPaths();
bool ExtIsUpscaylRunning();
bool ExtCanUpscayl(Document *doc);
bool ExtCanEditInPhotoshop(Document *doc);
void ExtRunUpscayl(HWND owner, Document *doc);
void ExtOnUpscaylDone(HWND mainWnd, UpscaylResult *result);
void ExtEditInPhotoshop(HWND owner, Document *doc);
// The engine's command line for an input, an output, a scale 2..4, the models folder, a model
// id and the TTA switch. False when it does not fit in capacity characters.
bool ExtUpscaylCommandLine(wchar_t *out, size_t capacity, const wchar_t *engine, const wchar_t *input,
                           const wchar_t *output, i32 scale, const wchar_t *models, const wchar_t *model, bool tta);
// What ExtUpscaylOutputName found.
enum UpscaylOutputName : i32 {
    UpscaylNameFree = 0,
    UpscaylNamesTaken = 1,   // the plain name and _2 .. _99 all exist
    UpscaylNameTooLong = 2,  // the name does not fit in the path's capacity
};
// The first free output name for an input (see the definition).
UpscaylOutputName ExtUpscaylOutputName(const wchar_t *input, const wchar_t *model, i32 scale, wchar_t *out,
                                       size_t capacity);
// Finds the engine and its models folder from the configured program path.
bool ExtFindUpscaylEngine(const wchar_t *configured, wchar_t *engine, wchar_t *models);
