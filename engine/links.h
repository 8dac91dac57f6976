// Calls from the engine up into the application shell. The shell fills gEngineLinks at
// start-up; until then (and in engine tests) the calls do nothing or use the engine's own
// fallbacks, so the engine links and runs without the shell.
#pragma once
#include "util.h"

struct Document;
struct TextLayerData;

struct EngineLinks {
    // The shell's change notification (ChangeFlag bits and the changed rectangle).
    void (*notifyChange)(Document *doc, u32 flags, Rect r);
    // The application's one counter that numbers untitled documents and screen captures.
    i32 *untitledCounter;
    // The executable's folder (the settings store places its file from it).
    const wchar_t *exeFolder;
    // Ends a tool operation in progress before a command changes the layer under it.
    void (*toolCancel)(Document *doc);
    // The Text tool's layer records: how they are copied and freed. Unset, a record is freed
    // with XFree and a duplicated layer carries none.
    TextLayerData *(*textLayerCopy)(const TextLayerData *data);
    void (*textLayerFree)(TextLayerData *data);
};

extern EngineLinks gEngineLinks;

enum ChangeFlag : u32 {
    ChangePixels = 1,
    ChangeCanvasSize = 2,
    ChangeSelection = 4,
    ChangeHistory = 8,
    ChangeLayers = 16,
    ChangeSelectionOutline = 32,
};

// The shell's change notification for a document shown in a tab. A document nobody shows yet
// (being read, converted in a batch) notifies nobody. Runs on the UI thread only, which the
// shell names at start-up with EngineSetUiThread; before that no thread is checked.
void EngineNotifyChange(Document *doc, u32 flags, Rect r);
// Makes the calling thread the one that owns windows and shown documents.
void EngineSetUiThread();
bool EngineOnUiThread();
// Returns the next untitled number (the counter is incremented first).
i32 EngineNextUntitledNumber();
void EngineToolCancel(Document *doc);
