// Small document helpers shared by the effect dialog tests: a rectangular selection and the
// active layer's pixels.
#pragma once

#include <vector>

#include "engine/document.h"
#include "engine/selection.h"

inline void SelectRect(Document *doc, Rect r) {
    std::vector<u8> shape((size_t)(r.x1 - r.x0) * (r.y1 - r.y0), 255);
    SelCombine(doc, shape.data(), r, SelModeReplace);
}

inline std::vector<u32> Pixels(const Document *doc) {
    const Layer *l = doc->layers[doc->activeLayer];
    return std::vector<u32>(l->pixels, l->pixels + (size_t)l->width * l->height);
}
