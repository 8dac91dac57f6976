// Layer Rotate and Layer Resize: starting a session with its refusals, applying it through the
// layer commands as one undo step, cancelling it, and choosing the tool that follows.
#include "canvas/xform.h"

#include <windows.h>

#include "canvas/tool_fill.h"
#include "canvas/tools.h"
#include "engine/layer_cmds.h"
#include "shell/peers.h"
#include "shell/tabs.h"

static const wchar_t *Caption() { return gXform.mode == 1 ? L"Layer Rotate" : L"Layer Resize"; }

bool XformBegin(Document *doc, i32 mode, i32 previousTool) {
    if (!doc || gXform.active) return false;
    const wchar_t *caption = mode == 1 ? L"Layer Rotate" : L"Layer Resize";
    Layer *layer = DocActiveLayer(doc);
    if (!layer || layer->background) {
        ToolTellUser(caption, L"This tool works on layers other than the Background layer. Select a layer first (or "
                              L"use Image > Rotate / Resize for the whole image).");
        return false;
    }
    i32 w, h;
    if (!LayerIsTransformable(doc, &w, &h)) {
        ToolTellUser(caption, L"This layer is empty, so there is nothing to transform.");
        return false;
    }
    // Whatever the previous tool had in progress ends first; its cancel may step the history
    // back and swap the layer, so the layer is looked up again.
    ToolCancel(doc);
    if (!XformStart(doc, mode, previousTool)) {
        ToolTellUser(caption, L"This layer is empty, so there is nothing to transform.");
        return false;
    }
    return true;
}

// ---- Apply, cancel, end ----

// Puts the layer back as it was before the transform, with the document's modified flag.
static void PutBack(Document *doc) {
    TransformSession &s = gXform;
    if (s.changed || s.effectsHidden) {
        XformRestoreLayer(doc, 0);
        doc->modified = s.savedModified;
    }
}

void XformApply() {
    TransformSession &s = gXform;
    if (!s.active) return;
    Document *doc = s.document;
    i32 w = 0, h = 0, x = 0, y = 0;
    XformTargetRect(&w, &h, &x, &y);
    // Whether there is anything to apply follows from the values, not from the preview, which
    // is skipped for results too large to show.
    const bool change = XformHasChange();
    PutBack(doc);
    s.active = 0;
    if (change && s.layerIndex >= 0 && s.layerIndex < doc->layerCount) {
        doc->activeLayer = s.layerIndex;
        const bool done = s.mode == 1 ? ImageCmdRotateLayerAt(doc, 0, s.angle, 1, s.centerX, s.centerY)
                                      : ImageCmdResizeLayerAt(doc, w, h, 1, x + w / 2.0, y + h / 2.0, 7);
        if (!done) ToolTellUser(Caption(), L"That change is too large to apply.");
    }
    XformEnd(doc, 1);
}

void XformCancel() {
    TransformSession &s = gXform;
    if (!s.active) return;
    PutBack(s.document);
    XformEnd(s.document, 0);
}

void XformEnd(Document *doc, u8 applied) {
    const i32 previous = gXform.previousTool;
    XformDiscard();
    const i32 next = applied || previous == ToolIdLayerRotate || previous == ToolIdLayerResize ? ToolIdMove : previous;
    ToolboxSelectTool(next);
    if (doc) DocInvalidateAll(doc);
    PanelRefresh(0x13);
    MainRefreshMenus();
    CanvasInvalidateAll();
}
