// The Print dialog: printer, paper, orientation, scale, margins, copies and centring, the
// printer's own properties dialog, and the page preview ("VLPrintPrev") with the printed size.
#pragma once
#include <windows.h>

#include "engine/util.h"

struct Dialog;
struct Document;
struct PrintSettings;

// The preview's picture in client pixels, from the client size and the choices.
struct PrintPrevGeometry {
    RECT page;       // the paper
    RECT printable;  // the dotted outline of the printable area
    RECT image;      // where the thumbnail is stretched
    i32 srcWidth, srcHeight;  // the part of the thumbnail shown (the first page's when tiled)
};

bool DlgPrint(HWND owner, Document *doc, PrintSettings *settings);
void PrintPrevComputeGeometry(i32 clientWidth, i32 clientHeight, i32 inset, const PrintSettings *settings,
                              i32 imageWidth, i32 imageHeight, i32 dpi, i32 thumbWidth, i32 thumbHeight,
                              PrintPrevGeometry *out);
