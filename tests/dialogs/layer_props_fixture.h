// Shared by the Layer Properties dialog tests: a document with a shape every effect changes,
// blocks of a layer for comparison, and the dialog's controls driven as a user does.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "canvas/tools.h"
#include "dialogs/layer_props.h"
#include "engine/composite.h"
#include "engine/document.h"
#include "engine/undo.h"
#include "tests/dialogs/dialog_script.h"

namespace layerprops {

using namespace dlgtest;


// A transparent canvas with an opaque square in the middle of its one layer: every effect
// changes some pixel inside, on the edge or around the square.
inline Document *MakeDocument() {
    Document *doc = DocNew(80, 60, 72, 0x00000000u, 16777216);
    Layer *l = doc->layers[0];
    l->background = 0;
    for (i32 y = 18; y < 42; y++)
        for (i32 x = 24; x < 56; x++) l->pixels[(size_t)y * 80 + x] = 0xFF40A060u;
    DocInvalidateAll(doc);
    return doc;
}

inline std::vector<u32> Composite(Document *doc) {
    CompositeUpdate(doc);
    return std::vector<u32>(doc->composite, doc->composite + (size_t)doc->width * doc->height);
}

inline LayerPropertyBlock Block(Document *doc, i32 index = 0) {
    LayerPropertyBlock b;
    DlgLayerPropsTakeBlock(&b, doc, doc->layers[index]);
    b.layer = nullptr;  // undo and redo put copies of the layer in place
    return b;
}

inline bool SameBlock(const LayerPropertyBlock &a, const LayerPropertyBlock &b) { return memcmp(&a, &b, sizeof a) == 0; }

// The enable box of each effect, in effect order, and the effect list entry that shows its page.
inline const i32 kEnableItems[LayerFxCount] = {5, 11, 15, 21, 27, 31, 39, 45};
inline const i32 kListEntry[LayerFxCount] = {3, 6, 5, 0, 2, 4, 7, 1};



class LayerPropsDialog : public DialogTest {};


}  // namespace layerprops
