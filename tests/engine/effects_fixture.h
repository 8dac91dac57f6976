// Shared by the layer effect tests: a fixture that records change notifications, small
// documents, and the check that an area rendered after an edit equals a whole render, run over
// a range of effect setups (split across test programs so that each stays short under Wine,
// where the sixteen-band passes start many threads).
#pragma once

#include "engine/blur.h"
#include "engine/composite.h"
#include "engine/effects.h"
#include "engine/effects_p.h"
#include "engine/links.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Xorshift generator with shifts 13, 17 and 5, so a seed always replays the same sequence. A zero
// state stays zero and Next would then return 0 forever, so seeds must be nonzero.
struct Rng {
    u32 s;
    u32 Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Both ends are included: there are hi - lo + 1 possible values, so Range(2, 14) yields 2
    // through 14. Requires hi >= lo.
    i32 Range(i32 lo, i32 hi) { return lo + (i32)(Next() % (u32)(hi - lo + 1)); }
};

// Collects the rectangle of every pixel-change notification. SetUp empties it, and tests clear it
// again just before the call they measure.
std::vector<Rect> gNotified;
// Notifications without the ChangePixels flag are dropped, so gNotified holds only pixel areas.
inline void RecordNotify(Document *, u32 flags, Rect r) {
    if (flags & ChangePixels) gNotified.push_back(r);
}

// Each test starts with notifications routed to RecordNotify. TearDown puts back the processor
// count and sets the serial work limit to -1, so forced values from one test do not leak into the
// next.
class EffectsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Links are reset to their defaults before the hook is set, so no hook from an earlier
        // test survives.
        gEngineLinks = EngineLinks{};
        gEngineLinks.notifyChange = RecordNotify;
        gNotified.clear();
    }
    void TearDown() override {
        UtilResetCpuCount();
        UtilSetSerialWorkLimit(-1);
        gEngineLinks = EngineLinks{};
    }
};

// Shown in a tab, so that its changes are notified.
Document *OneLayerDoc(i32 w, i32 h) {
    Document *doc = DocAlloc(w, h, 72);
    doc->shown = 1;
    // Exactly one layer, at index 0, which the tests reach as doc->layers[0].
    DocInsertLayer(doc, LayerCreate(w, h, L"Layer"), 0);
    return doc;
}

// Overwrites pixels without blending, over the half-open area [x0, x1) x [y0, y1). Nothing is
// clipped, so r must lie inside the layer.
inline void FillRect(Layer *l, Rect r, u32 color) {
    for (i32 y = r.y0; y < r.y1; y++)
        for (i32 x = r.x0; x < r.x1; x++) l->pixels[(size_t)y * l->width + x] = color;
}

// Reads the pixels or any layer-sized effect buffer, with the layer's width as the row stride. buf
// must not be null.
inline u32 At(const u32 *buf, const Layer *l, i32 x, i32 y) { return buf[(size_t)y * l->width + x]; }

// Marking the whole document dirty makes FxRender recompute every pixel rather than an edited
// area. The result serves as a reference or as a one-shot render.
inline void RenderAll(Document *doc, Layer *l) {
    l->fxDirty = Rect{0, 0, doc->width, doc->height};
    FxRender(doc, l);
}

// A missing buffer becomes an empty vector. Two absent buffers therefore compare equal, while an
// absent and a present one differ.
inline std::vector<u32> Copy(const u32 *buf, const Layer *l) {
    if (!buf) return {};
    return std::vector<u32>(buf, buf + (size_t)l->width * l->height);
}

// The composite is rebuilt from scratch: the owned buffer is freed and everything is invalidated
// first. The copy is the reference that incrementally updated composites must match byte for byte.
inline std::vector<u32> FullComposite(Document *doc) {
    XFree(doc->ownComposite);
    doc->ownComposite = nullptr;
    DocInvalidateAll(doc);
    CompositeUpdate(doc);
    return std::vector<u32>(doc->composite, doc->composite + (size_t)doc->width * doc->height);
}

// Soft-edged discs and hard rectangles in random colours over transparency.
inline void Scribble(Layer *l, Rect r, Rng &rng, i32 shapes) {
    // Each shape takes a centre inside r and a radius from 2 to 14. One shape in five clears its
    // square to transparent; the rest are equally likely to be discs or squares. The order of the
    // rng calls fixes the drawing for a given seed.
    for (i32 s = 0; s < shapes; s++) {
        i32 cx = rng.Range(r.x0, r.x1 - 1), cy = rng.Range(r.y0, r.y1 - 1), rad = rng.Range(2, 14);
        u32 rgb = rng.Next() & 0xFFFFFF;
        bool clear = rng.Next() % 5 == 0, disc = rng.Next() % 2;
        for (i32 y = cy - rad; y <= cy + rad; y++)
            for (i32 x = cx - rad; x <= cx + rad; x++) {
                // Clipping is to r, not just to the layer, so shapes never leave the area the
                // caller passes.
                if (x < r.x0 || y < r.y0 || x >= r.x1 || y >= r.y1) continue;
                u32 &p = l->pixels[(size_t)y * l->width + x];
                if (clear) {
                    p = 0;
                    continue;
                }
                // A disc's alpha falls by 80 per pixel of distance. For example, rad 5 at d 4.5
                // gives 40, and anything at d >= rad is skipped. Only about the outer three pixels
                // are soft; squares are opaque.
                double d = disc ? std::sqrt((double)(x - cx) * (x - cx) + (double)(y - cy) * (y - cy)) : 0;
                double a = disc ? (rad - d) * 80 : 255;
                if (a <= 0) continue;
                // Alpha is capped at 255 and the colour is blended over what is already there, so
                // shapes pile up.
                p = BlendOver(p, rgb | (u32)(a > 255 ? 255 : a) << 24);
            }
    }
}

// The name labels failures and also seeds the drawing in CheckIncrementalRender. set turns effects
// on for a freshly created layer.
struct FxSetup {
    const char *name;
    void (*set)(Layer *);
};

// Test programs choose setups by index range: 0 to 4 are shadows and glows, 5 to 12 bevels, the
// overlay and gradients, and 18 is everything. Inserting or reordering entries changes what each
// program runs.
const FxSetup kSetups[] = {
    {"shadow blur 20", [](Layer *l) {
         l->dropShadow = EffectBlock{1, 7, -5, 20, 0x203040, 75, 0};
     }},
    {"hard shadow", [](Layer *l) { l->dropShadow = EffectBlock{1, -3, 9, 0, 0x000000, 60, 0}; }},
    {"outer glow 25", [](Layer *l) { l->outerGlow = EffectBlock{1, 0, 0, 25, 0xFFD84A, 80, 0}; }},
    {"inner glow edges", [](Layer *l) { l->innerGlow = EffectBlock{1, 0, 0, 15, 0xFFFFFF, 80, 0}; }},
    {"inner glow centre", [](Layer *l) { l->innerGlow = EffectBlock{1, 0, 0, 9, 0x80FF00, 55, 1}; }},
    {"bevel up", [](Layer *l) {
         l->bevelEnabled = 1;
         l->bevelSize = 12;
         l->bevelSoften = 3;
         l->bevelDepth = 80;
     }},
    {"bevel down", [](Layer *l) {
         l->bevelEnabled = 1;
         l->bevelSize = 3;
         l->bevelSoften = 0;
         l->bevelAngle = 30;
         l->bevelDirection = BevelDown;
     }},
    {"colour overlay", [](Layer *l) {
         l->colorOverlayEnabled = 1;
         l->colorOverlayBlend = BlendOverlay;
         l->colorOverlayOpacity = 70;
     }},
    {"gradient linear", [](Layer *l) {
         l->gradientEnabled = 1;
         l->gradientAngle = 30;
     }},
    {"gradient reflected", [](Layer *l) {
         l->gradientEnabled = 1;
         l->gradientStyle = GradientReflected;
         l->gradientBlend = BlendMultiply;
     }},
    {"gradient radial", [](Layer *l) {
         l->gradientEnabled = 1;
         l->gradientStyle = GradientRadial;
         l->gradientReverse = 1;
     }},
    {"gradient angle", [](Layer *l) {
         l->gradientEnabled = 1;
         l->gradientStyle = GradientAngle;
         l->gradientOpacity = 60;
     }},
    {"gradient diamond", [](Layer *l) {
         l->gradientEnabled = 1;
         l->gradientStyle = GradientDiamond;
         l->gradientAngle = 200;
     }},
    {"stroke outside", [](Layer *l) {
         l->strokeEnabled = 1;
         l->strokeThickness = 6;
         l->strokeSmoothness = 2;
     }},
    {"stroke centred", [](Layer *l) {
         l->strokeEnabled = 1;
         l->strokeThickness = 5;
         l->strokeSmoothness = 0;
         l->strokePosition = StrokeCentered;
     }},
    {"stroke inside", [](Layer *l) {
         l->strokeEnabled = 1;
         l->strokeThickness = 4;
         l->strokeSmoothness = 3;
         l->strokePosition = StrokeInside;
         l->strokeOpacity = 65;
     }},
    {"bloom", [](Layer *l) {
         l->bloomEnabled = 1;
         l->bloomSpread = 12;
         l->bloomSoftness = 30;
     }},
    {"bloom outside only", [](Layer *l) {
         l->bloomEnabled = 1;
         l->bloomSpread = 7;
         l->bloomGlow = BloomOutsideOnly;
         l->bloomIntensity = 60;
     }},
    {"everything", [](Layer *l) {
         l->dropShadow = EffectBlock{1, 4, 4, 11, 0x000000, 60, 0};
         l->outerGlow = EffectBlock{1, 0, 0, 10, 0xFFD84A, 80, 0};
         l->innerGlow = EffectBlock{1, 0, 0, 10, 0xFFFFFF, 80, 0};
         // The chained assignment turns on the bevel, the colour overlay and the gradient with
         // their other settings left at defaults.
         l->bevelEnabled = l->colorOverlayEnabled = l->gradientEnabled = 1;
         l->colorOverlayOpacity = 40;
         l->gradientOpacity = 50;
         l->gradientStyle = GradientRadial;
         l->strokeEnabled = 1;
         l->strokePosition = StrokeCentered;
         l->bloomEnabled = 1;
         l->bloomSpread = 5;
     }},
};

// An area rendered after an edit must hold exactly what a render of the whole layer holds,
// whether its passes ran in 16 bands or on the calling thread; the whole layer is rendered in
// one band. Runs kSetups[first..end).
inline void CheckIncrementalRender(size_t first, size_t end) {
    // The scribble area, 20..130 by 15..95, leaves a border of 15 to 20 pixels for effects that
    // reach outward.
    const i32 w = 150, h = 110;
    // An end past the table is clamped, so a too-large range just stops at the last setup.
    for (size_t i = first; i < end && i < sizeof kSetups / sizeof kSetups[0]; i++) {
        const FxSetup &setup = kSetups[i];
        // The seed depends only on the name's length, so each setup gets the same drawing on every
        // run.
        Rng rng{0x9E3779B9u ^ (u32)strlen(setup.name) * 2654435761u};
        Document *doc = OneLayerDoc(w, h);
        Layer *l = doc->layers[0];
        Scribble(l, Rect{20, 15, 130, 95}, rng, 14);
        setup.set(l);
        // A full first render creates the buffers that the following rounds update incrementally.
        RenderAll(doc, l);
        for (i32 round = 0; round < 8; round++) {
            // The origin can start 10 pixels off the top or left, and sizes run 1 to 45. For
            // example, x0 = -10 with width 5 gives x1 = -5: `on` is empty and nothing is drawn,
            // but the dab is still invalidated.
            i32 x0 = rng.Range(-10, w - 5), y0 = rng.Range(-10, h - 5);
            Rect dab = {x0, y0, x0 + rng.Range(1, 45), y0 + rng.Range(1, 45)};
            // Only the clipped copy is drawn into. The unclipped dab goes to LayerInvalidateRect,
            // which must cope with off-canvas rectangles.
            Rect on = {std::max(dab.x0, 0), std::max(dab.y0, 0), std::min(dab.x1, w), std::min(dab.y1, h)};
            if (!RectIsEmpty(on)) Scribble(l, on, rng, 3);
            UtilForceCpuCount(16);
            // Alternates the limit between 0, which splits however small the work (as the
            // distance-field test notes), and -1, the value TearDown restores.
            UtilSetSerialWorkLimit(round % 2 ? -1 : 0);
            LayerInvalidateRect(doc, 0, dab);
            FxRender(doc, l);

            UtilForceCpuCount(1);
            // The reference is a duplicate of the edited layer, rendered with one processor so
            // that none of its passes are banded.
            Layer *full = LayerDuplicate(l);
            FxRender(doc, full);
            // All three buffers are compared. Because Copy maps a missing buffer to an empty
            // vector, the two renders must also agree on which buffers exist.
            ASSERT_EQ(Copy(l->underBuffer, l), Copy(full->underBuffer, full)) << setup.name << " round " << round;
            ASSERT_EQ(Copy(l->overBuffer, l), Copy(full->overBuffer, full)) << setup.name << " round " << round;
            ASSERT_EQ(Copy(l->fillBuffer, l), Copy(full->fillBuffer, full)) << setup.name << " round " << round;
            LayerDestroy(full);
        }
        DocDestroy(doc);
    }
}

}  // namespace
