// The Lens Flare dialog with its picture pad ("VLPad"), where a click or a drag places the light.
#pragma once
#include <windows.h>

#include "engine/document.h"
#include "engine/lensflare.h"

struct Dialog;

// State of a picture pad, kept in the pad window's user data.
struct PadState {
    u32 *pixels;            // width x height ARGB, shown stretched over the pad; owned by the dialog
    i32 width, height;
    float lightX, lightY;   // fractions of the width and height, 0..1
    u8 dragging;
    i32 controlId;          // the pad's control id, sent with WM_COMMAND to the parent on each move
};

bool DlgLensFlare(HWND owner, Document *doc);
void DlgLensFlareReadParams(Dialog *dlg, float lightX, float lightY, LensFlareParams *out);
void LensFlareThumbSize(i32 contentWidth, i32 imageWidth, i32 imageHeight, i32 maxHeight, i32 *w, i32 *h);
LRESULT CALLBACK PadWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PadSetPointFromMouse(HWND pad, PadState *state, i32 x, i32 y);
