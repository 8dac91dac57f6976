// The Layer Properties and Effects dialog: a layer's name, opacity, blend mode, visibility and
// its eight layer effects, written into the layer live and kept as one undo step on OK.
#pragma once
#include <windows.h>

#include "engine/document.h"

// Everything the dialog edits on a layer, in the layer's own form and order.
struct LayerPropertyBlock {
    Document *doc;
    Layer *layer;               // the layer the block belongs to; not owned
    wchar_t name[64];
    u8 visible;
    u8 effectsHidden;
    i32 opacity;                // 0..255
    i32 blendMode;              // BlendMode

    EffectBlock dropShadow;
    EffectBlock outerGlow;
    EffectBlock innerGlow;

    u8 bevelEnabled;
    i32 bevelDepth, bevelSize, bevelSoften, bevelAngle, bevelDirection;

    u8 colorOverlayEnabled;
    u32 colorOverlayColor;
    i32 colorOverlayOpacity, colorOverlayBlend;

    u8 gradientEnabled;
    u32 gradientColor1, gradientColor2;
    i32 gradientOpacity, gradientBlend, gradientAngle, gradientStyle, gradientReverse;

    u8 strokeEnabled;
    u32 strokeColor;
    i32 strokeOpacity, strokeThickness, strokeSmoothness, strokePosition;

    u8 bloomEnabled;
    u32 bloomColor;
    i32 bloomSpread, bloomIntensity, bloomCore, bloomSoftness, bloomGlow;
};

// Effect indices, also the order of their pages (page = index + 1).
enum LayerEffectIndex : i32 {
    LayerFxDropShadow = 0,
    LayerFxOuterGlow = 1,
    LayerFxInnerGlow = 2,
    LayerFxBevel = 3,
    LayerFxColorOverlay = 4,
    LayerFxGradientOverlay = 5,
    LayerFxStroke = 6,
    LayerFxBloom = 7,
    LayerFxCount = 8,
};
// "Drop Shadow" .. "Bloom": the effects' names, which also name their sections "Layer Effect %ls".
extern const wchar_t *const gLayerEffectNames[LayerFxCount];

bool DlgLayerProperties(HWND owner, Document *doc, i32 layerIndex);
i32 DlgLayerPropsPackEffect(i32 effect, const LayerPropertyBlock *block, i32 *out);
void DlgLayerPropsCopyToLayer(const LayerPropertyBlock *block);
void DlgLayerPropsTakeBlock(LayerPropertyBlock *block, Document *doc, Layer *layer);
