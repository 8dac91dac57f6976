// Printing: the remembered print choices, the page layout shared by the print job and the Print
// dialog's preview, the printer's device mode built from the choices, and the print job.
#pragma once
#include <windows.h>

#include "engine/util.h"

struct Document;

// The print choices. A zeroed record is valid and owns nothing.
struct PrintSettings {
    wchar_t printer[128];  // printer name; empty: none chosen
    i32 paper;             // index into the paper table, 0..9
    i32 landscape;
    i32 scaleMode;         // 0 fit to the printable area, 1 actual size (image dpi)
    i32 copies;            // not stored in the settings file
    i32 centre;            // centre the image in the printable area
    double margin;         // inches, on every side
    DEVMODEW *devMode;     // owned (XMalloc): the printer's setup from its properties dialog; or null
};

struct PrintPaper {
    const wchar_t *name;
    double width, height;  // inches, portrait
    i32 code;              // device paper code; 0: a user size
};

// Where the image goes on the page, in inches.
struct PrintLayout {
    double x, y, width, height;  // the image (one tile of it when it needs several pages)
    double marginX, marginY;     // the printable area's top-left corner
    double printableWidth, printableHeight;
    i32 pagesAcross, pagesDown;
};

enum : i32 { PrintPaperCount = 10 };

extern PrintSettings gPrintSettings;

const PrintPaper *PrintPaperAt(i32 index);
void PrintComputeLayout(const PrintSettings *settings, i32 width, i32 height, i32 dpi, PrintLayout *out);
DEVMODEW *PrintBuildDevMode(const PrintSettings *settings);
DEVMODEW *PrintCopyDevMode(const DEVMODEW *devMode);
void PrintDocument(HWND owner, Document *doc);
void PrintForgetSettings();
// Test seam: asked before each StartPage, EndPage, EndDoc and AbortDoc of a job with the call's
// name; false makes the spooler's refusal of that call happen without asking it.
void PrintSetSpoolerHook(bool (*hook)(const char *call));
