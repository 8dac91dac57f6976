// The Layer Properties and Effects dialog. Every control is tied to one field of a
// LayerPropertyBlock; a timer writes the controls into the layer shortly after each change so
// the canvas shows the result live. A control the user has not changed gives back the value it
// started from, exactly: the percent slider cannot show every opacity of 0..255 and the bloom
// slider stops below the largest spread a layer takes, so converting untouched values would
// change the layer on a plain OK.
#include "dialogs/layer_props.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "canvas/tools.h"
#include "dialogs/dialog.h"
#include "engine/links.h"
#include "engine/settings.h"
#include "engine/undo.h"

// Indexed by effect. These names also form the settings sections of remembered values (see
// SectionOf), so renaming one moves where that effect's values are kept.
const wchar_t *const gLayerEffectNames[LayerFxCount] = {
    L"Drop Shadow", L"Outer Glow", L"Inner Glow", L"Bevel",
    L"Color Overlay", L"Gradient Overlay", L"Stroke", L"Bloom",
};

// Items of the controls outside the pages.
enum : i32 {
    // Items 5..51 belong to the effect pages and are listed in their tables below. Only the
    // controls outside the pages, and the button ranges, are named here.
    kItemName = 1,
    kItemOpacity = 2,
    kItemBlend = 3,
    kItemVisible = 4,
    kItemEffectList = 20,
    kItemGradientToolColours = 52,
    kItemGradientSwap = 53,
    kItemUsePrimaryFirst = 54,   // 54..59
    kItemUsePrimaryLast = 59,
    kItemResetFirst = 60,        // 60..67, one per page in effect order
    kItemResetLast = 67,
};

// Delays of the one-shot timer that writes the controls into the layer, in milliseconds.
enum : u32 { kLiveMs = 60, kLiveNameMs = 200 };

enum ControlKind : u8 { KindCheck, KindSlider, KindCurved, KindList, KindSwatch, KindButton };

enum : u8 {
    // Bevel's direction list carries this flag as well, since its two entries are stored as 0/1.
    FlagBool = 1,      // stored as 0/1; a remembered value other than 0 reads as 1
    FlagAngle360 = 2,  // an angle stored above 180 is shown as angle - 360
};

// Reset values of the gradient swatches: the colour boxes of the tool state.
static const i32 kDefSelectedColour = -1;
static const i32 kDefOtherColour = -2;

// One control of an effect page and the block field it edits.
struct EffectControl {
    i32 item;
    ControlKind kind;
    const wchar_t *label;
    i32 lo, hi;                     // slider range; lists 0..entries-1; clamps of remembered values
    // GetField and SetField add this to the block's address, so it must come from FIELD on a
    // LayerPropertyBlock member.
    u32 field;                      // offset in LayerPropertyBlock
    u8 size;                        // 1 for u8 fields, 4 for i32 and u32
    u8 flags;
    i32 def;                        // value of "Reset to defaults"
    const wchar_t *const *texts;    // list entries
};

// Expands to two initialisers, the offset and the byte size. sizeof does not evaluate its operand,
// so the null pointer is never dereferenced.
#define FIELD(f) (u32) offsetof(LayerPropertyBlock, f), (u8)sizeof(((LayerPropertyBlock *)nullptr)->f)
// Buttons have no field. Every reader skips KindButton before touching offset 0.
#define NO_FIELD 0, 0

static const wchar_t *const kGlowFrom[] = {L"Edges inward", L"Center outward"};
static const wchar_t *const kBevelDirections[] = {L"Up (raised)", L"Down (pressed in)"};
static const wchar_t *const kGradientStyles[] = {L"Linear", L"Reflected", L"Radial", L"Angle", L"Diamond"};
static const wchar_t *const kStrokePositions[] = {L"Outside", L"Centered on the edge", L"Inside"};
static const wchar_t *const kBloomGlows[] = {L"Inside and outside", L"Outside only", L"Inside only"};

// The first control of every page is its enable check box. EffectEnabled, the effect list marks
// and the reset's skip all rely on that position.
static const EffectControl kDropShadow[] = {
    {5, KindCheck, L"Enable drop shadow", 0, 1, FIELD(dropShadow.enabled), FlagBool, 0, nullptr},
    {6, KindSlider, L"Offset X:", -100, 100, FIELD(dropShadow.value1), 0, 6, nullptr},
    {7, KindSlider, L"Offset Y:", -100, 100, FIELD(dropShadow.value2), 0, 6, nullptr},
    {8, KindSlider, L"Blur:", 0, 80, FIELD(dropShadow.value3), 0, 8, nullptr},
    {9, KindSlider, L"Opacity (%):", 0, 100, FIELD(dropShadow.opacity), 0, 60, nullptr},
    {10, KindSwatch, L"Color:", 0, 0, FIELD(dropShadow.color), 0, 0x000000, nullptr},
    {54, KindButton, L"Use primary color", 0, 0, NO_FIELD, 0, 0, nullptr},
    {60, KindButton, L"Reset to defaults", 0, 0, NO_FIELD, 0, 0, nullptr},
};
static const EffectControl kOuterGlow[] = {
    {11, KindCheck, L"Enable outer glow", 0, 1, FIELD(outerGlow.enabled), FlagBool, 0, nullptr},
    {12, KindSlider, L"Size:", 0, 400, FIELD(outerGlow.value3), 0, 12, nullptr},
    {13, KindSlider, L"Opacity (%):", 0, 100, FIELD(outerGlow.opacity), 0, 80, nullptr},
    {14, KindSwatch, L"Color:", 0, 0, FIELD(outerGlow.color), 0, 0xFFE680, nullptr},
    {55, KindButton, L"Use primary color", 0, 0, NO_FIELD, 0, 0, nullptr},
    {61, KindButton, L"Reset to defaults", 0, 0, NO_FIELD, 0, 0, nullptr},
};
static const EffectControl kInnerGlow[] = {
    {15, KindCheck, L"Enable inner glow", 0, 1, FIELD(innerGlow.enabled), FlagBool, 0, nullptr},
    {19, KindList, L"Glow from:", 0, 1, FIELD(innerGlow.flag), 0, 0, kGlowFrom},
    {16, KindSlider, L"Size:", 0, 400, FIELD(innerGlow.value3), 0, 10, nullptr},
    {17, KindSlider, L"Opacity (%):", 0, 100, FIELD(innerGlow.opacity), 0, 70, nullptr},
    {18, KindSwatch, L"Color:", 0, 0, FIELD(innerGlow.color), 0, 0xFFFFFF, nullptr},
    {56, KindButton, L"Use primary color", 0, 0, NO_FIELD, 0, 0, nullptr},
    {62, KindButton, L"Reset to defaults", 0, 0, NO_FIELD, 0, 0, nullptr},
};
static const EffectControl kBevel[] = {
    {21, KindCheck, L"Enable bevel", 0, 1, FIELD(bevelEnabled), FlagBool, 0, nullptr},
    {22, KindSlider, L"Depth (%):", 1, 100, FIELD(bevelDepth), 0, 60, nullptr},
    {23, KindSlider, L"Size (px):", 1, 100, FIELD(bevelSize), 0, 8, nullptr},
    {24, KindSlider, L"Soften (px):", 0, 30, FIELD(bevelSoften), 0, 2, nullptr},
    {25, KindSlider, L"Light direction (\u00B0):", -180, 180, FIELD(bevelAngle), 0, 135, nullptr},
    {26, KindList, L"Direction:", 0, 1, FIELD(bevelDirection), FlagBool, 0, kBevelDirections},
    {63, KindButton, L"Reset to defaults", 0, 0, NO_FIELD, 0, 0, nullptr},
};
static const EffectControl kColorOverlay[] = {
    {27, KindCheck, L"Enable color overlay (fills everything used on the layer)", 0, 1,
     FIELD(colorOverlayEnabled), FlagBool, 0, nullptr},
    {28, KindSwatch, L"Color:", 0, 0, FIELD(colorOverlayColor), 0, 0xFF3366, nullptr},
    {57, KindButton, L"Use primary color", 0, 0, NO_FIELD, 0, 0, nullptr},
    {29, KindSlider, L"Opacity (%):", 0, 100, FIELD(colorOverlayOpacity), 0, 100, nullptr},
    {30, KindList, L"Blend mode:", 0, BlendModeCount - 1, FIELD(colorOverlayBlend), 0, 0, gBlendModeNames},
    {64, KindButton, L"Reset to defaults", 0, 0, NO_FIELD, 0, 0, nullptr},
};
// The direction slider shows -180..180, while the field may hold up to 360. FlagAngle360 maps 270
// to -90 for display.
static const EffectControl kGradientOverlay[] = {
    {31, KindCheck, L"Enable gradient overlay", 0, 1, FIELD(gradientEnabled), FlagBool, 0, nullptr},
    {32, KindSwatch, L"Color 1:", 0, 0, FIELD(gradientColor1), 0, kDefSelectedColour, nullptr},
    {33, KindSwatch, L"Color 2:", 0, 0, FIELD(gradientColor2), 0, kDefOtherColour, nullptr},
    {52, KindButton, L"Use primary && secondary", 0, 0, NO_FIELD, 0, 0, nullptr},
    {53, KindButton, L"Swap colors", 0, 0, NO_FIELD, 0, 0, nullptr},
    {34, KindSlider, L"Opacity (%):", 0, 100, FIELD(gradientOpacity), 0, 100, nullptr},
    {35, KindList, L"Blend mode:", 0, BlendModeCount - 1, FIELD(gradientBlend), 0, 0, gBlendModeNames},
    {36, KindList, L"Style:", 0, 4, FIELD(gradientStyle), 0, 0, kGradientStyles},
    {37, KindSlider, L"Direction (\u00B0):", -180, 180, FIELD(gradientAngle), FlagAngle360, 90, nullptr},
    {38, KindCheck, L"Reverse", 0, 1, FIELD(gradientReverse), FlagBool, 0, nullptr},
    {65, KindButton, L"Reset to defaults", 0, 0, NO_FIELD, 0, 0, nullptr},
};
static const EffectControl kStroke[] = {
    {39, KindCheck, L"Enable stroke (a line around everything on the layer)", 0, 1, FIELD(strokeEnabled),
     FlagBool, 0, nullptr},
    {40, KindSwatch, L"Color:", 0, 0, FIELD(strokeColor), 0, 0x000000, nullptr},
    {58, KindButton, L"Use primary color", 0, 0, NO_FIELD, 0, 0, nullptr},
    {41, KindSlider, L"Opacity (%):", 0, 100, FIELD(strokeOpacity), 0, 100, nullptr},
    {42, KindSlider, L"Thickness (px):", 1, 100, FIELD(strokeThickness), 0, 3, nullptr},
    {43, KindSlider, L"Smoothness (px):", 0, 20, FIELD(strokeSmoothness), 0, 1, nullptr},
    {44, KindList, L"Position:", 0, 2, FIELD(strokePosition), 0, 0, kStrokePositions},
    {66, KindButton, L"Reset to defaults", 0, 0, NO_FIELD, 0, 0, nullptr},
};
// Spread and intensity use curved sliders. As noted above, the spread slider stops below the
// largest spread a layer takes.
static const EffectControl kBloom[] = {
    {45, KindCheck, L"Enable bloom (glowing light inside and around the shape)", 0, 1, FIELD(bloomEnabled),
     FlagBool, 0, nullptr},
    {46, KindSwatch, L"Glow color:", 0, 0, FIELD(bloomColor), 0, 0x2F7CFF, nullptr},
    {59, KindButton, L"Use primary color", 0, 0, NO_FIELD, 0, 0, nullptr},
    {47, KindCurved, L"Spread (px):", 1, 300, FIELD(bloomSpread), 0, 30, nullptr},
    {48, KindCurved, L"Intensity (%):", 0, 300, FIELD(bloomIntensity), 0, 100, nullptr},
    {49, KindSlider, L"White-hot core (%):", 0, 100, FIELD(bloomCore), 0, 70, nullptr},
    {50, KindSlider, L"Softness (%):", 0, 100, FIELD(bloomSoftness), 0, 50, nullptr},
    {51, KindList, L"Glow:", 0, 2, FIELD(bloomGlow), 0, 0, kBloomGlows},
    {67, KindButton, L"Reset to defaults", 0, 0, NO_FIELD, 0, 0, nullptr},
};

#undef FIELD
#undef NO_FIELD

// One effect: its page's controls and the items whose values it remembers, in their order.
struct EffectPage {
    const EffectControl *controls;
    i32 count;
    // This order fixes the settings keys v0, v1, ...; reordering would make stored values land in
    // the wrong fields. Gradient deliberately lists 37 before 36.
    i32 packItems[7];
    i32 packCount;
};

#define PAGE(a) a, (i32)(sizeof(a) / sizeof(a[0]))
// Indexed by effect number. A page's dialog page number is its index + 1.
static const EffectPage kPages[LayerFxCount] = {
    {PAGE(kDropShadow), {6, 7, 8, 9, 10}, 5},
    {PAGE(kOuterGlow), {12, 13, 14}, 3},
    {PAGE(kInnerGlow), {19, 16, 17, 18}, 4},
    {PAGE(kBevel), {22, 23, 24, 25, 26}, 5},
    {PAGE(kColorOverlay), {28, 29, 30}, 3},
    {PAGE(kGradientOverlay), {32, 33, 34, 35, 37, 36, 38}, 7},
    {PAGE(kStroke), {40, 41, 42, 43, 44}, 5},
    {PAGE(kBloom), {46, 47, 48, 49, 50, 51}, 6},
};
#undef PAGE

// The effect list in alphabetical order, as effect indices.
static const i32 kListOrder[LayerFxCount] = {
    LayerFxBevel, LayerFxBloom, LayerFxColorOverlay, LayerFxDropShadow,
    LayerFxGradientOverlay, LayerFxInnerGlow, LayerFxOuterGlow, LayerFxStroke,
};

struct LayerPropsState {
    LayerPropertyBlock saved;   // the layer as the dialog found it
    LayerPropertyBlock start;   // the values the controls started from
    u8 savedModified;
    // Indexed by item number, so every item must stay below DlgIdCount.
    double shown[DlgIdCount];   // what each control showed when the dialog was built
    wchar_t shownName[64];
};

// ---------------------------------------------------------------------------------------------
// Blocks

static i32 GetField(const LayerPropertyBlock *b, const EffectControl &c) {
    // A one-byte field is zero-extended. A four-byte field is copied with memcpy, so the offset
    // needs no alignment.
    const u8 *p = (const u8 *)b + c.field;
    if (c.size == 1) return *p;
    i32 v;
    memcpy(&v, p, 4);
    return v;
}

static void SetField(LayerPropertyBlock *b, const EffectControl &c, i32 v) {
    // The same size rule as GetField: a one-byte field keeps only the low byte of v.
    u8 *p = (u8 *)b + c.field;
    if (c.size == 1)
        *p = (u8)v;
    else
        memcpy(p, &v, 4);
}

// A linear search over every page. Item numbers are unique across pages, so the first hit is the
// only one. When nothing is found, *page keeps the caller's value and the result is null.
static const EffectControl *FindControl(i32 item, i32 *page = nullptr) {
    for (i32 e = 0; e < LayerFxCount; e++)
        for (i32 i = 0; i < kPages[e].count; i++)
            if (kPages[e].controls[i].item == item) {
                if (page) *page = e;
                return &kPages[e].controls[i];
            }
    return nullptr;
}

static bool EffectEnabled(const LayerPropertyBlock *b, i32 effect) {
    // The enable box is the first control of each page.
    return GetField(b, kPages[effect].controls[0]) != 0;
}

void DlgLayerPropsTakeBlock(LayerPropertyBlock *b, Document *doc, Layer *l) {
    // Zeroing first leaves every field that is not copied below at 0. doc and layer are kept so
    // DlgLayerPropsCopyToLayer knows where to write back.
    memset(b, 0, sizeof *b);
    b->doc = doc;
    b->layer = l;
    memcpy(b->name, l->name, sizeof b->name);
    b->visible = l->visible;
    b->effectsHidden = l->effectsHidden;
    b->opacity = l->opacity;
    b->blendMode = l->blendMode;
    b->dropShadow = l->dropShadow;
    b->outerGlow = l->outerGlow;
    b->innerGlow = l->innerGlow;
    b->bevelEnabled = l->bevelEnabled;
    b->bevelDepth = l->bevelDepth;
    b->bevelSize = l->bevelSize;
    b->bevelSoften = l->bevelSoften;
    b->bevelAngle = l->bevelAngle;
    b->bevelDirection = l->bevelDirection;
    b->colorOverlayEnabled = l->colorOverlayEnabled;
    b->colorOverlayColor = l->colorOverlayColor;
    b->colorOverlayOpacity = l->colorOverlayOpacity;
    b->colorOverlayBlend = l->colorOverlayBlend;
    b->gradientEnabled = l->gradientEnabled;
    b->gradientColor1 = l->gradientColor1;
    b->gradientColor2 = l->gradientColor2;
    b->gradientOpacity = l->gradientOpacity;
    b->gradientBlend = l->gradientBlend;
    b->gradientAngle = l->gradientAngle;
    b->gradientStyle = l->gradientStyle;
    b->gradientReverse = l->gradientReverse;
    b->strokeEnabled = l->strokeEnabled;
    b->strokeColor = l->strokeColor;
    b->strokeOpacity = l->strokeOpacity;
    b->strokeThickness = l->strokeThickness;
    b->strokeSmoothness = l->strokeSmoothness;
    b->strokePosition = l->strokePosition;
    b->bloomEnabled = l->bloomEnabled;
    b->bloomColor = l->bloomColor;
    b->bloomSpread = l->bloomSpread;
    b->bloomIntensity = l->bloomIntensity;
    b->bloomCore = l->bloomCore;
    b->bloomSoftness = l->bloomSoftness;
    b->bloomGlow = l->bloomGlow;
}

void DlgLayerPropsCopyToLayer(const LayerPropertyBlock *b) {
    Layer *l = b->layer;
    // A block with no layer writes nothing.
    if (!l) return;
    memcpy(l->name, b->name, sizeof l->name);
    // The last of the 64 name characters is forced to 0, so the layer's name is always terminated.
    l->name[63] = 0;
    l->visible = b->visible;
    l->effectsHidden = b->effectsHidden;
    l->opacity = b->opacity;
    l->blendMode = b->blendMode;
    l->dropShadow = b->dropShadow;
    l->outerGlow = b->outerGlow;
    l->innerGlow = b->innerGlow;
    l->bevelEnabled = b->bevelEnabled;
    l->bevelDepth = b->bevelDepth;
    l->bevelSize = b->bevelSize;
    l->bevelSoften = b->bevelSoften;
    l->bevelAngle = b->bevelAngle;
    l->bevelDirection = b->bevelDirection;
    l->colorOverlayEnabled = b->colorOverlayEnabled;
    l->colorOverlayColor = b->colorOverlayColor;
    l->colorOverlayOpacity = b->colorOverlayOpacity;
    l->colorOverlayBlend = b->colorOverlayBlend;
    l->gradientEnabled = b->gradientEnabled;
    l->gradientColor1 = b->gradientColor1;
    l->gradientColor2 = b->gradientColor2;
    l->gradientOpacity = b->gradientOpacity;
    l->gradientBlend = b->gradientBlend;
    l->gradientAngle = b->gradientAngle;
    l->gradientStyle = b->gradientStyle;
    l->gradientReverse = b->gradientReverse;
    l->strokeEnabled = b->strokeEnabled;
    l->strokeColor = b->strokeColor;
    l->strokeOpacity = b->strokeOpacity;
    l->strokeThickness = b->strokeThickness;
    l->strokeSmoothness = b->strokeSmoothness;
    l->strokePosition = b->strokePosition;
    l->bloomEnabled = b->bloomEnabled;
    l->bloomColor = b->bloomColor;
    l->bloomSpread = b->bloomSpread;
    l->bloomIntensity = b->bloomIntensity;
    l->bloomCore = b->bloomCore;
    l->bloomSoftness = b->bloomSoftness;
    l->bloomGlow = b->bloomGlow;
}

// The effect's remembered values in their order; colours as 0xRRGGBB.
i32 DlgLayerPropsPackEffect(i32 effect, const LayerPropertyBlock *b, i32 *out) {
    // An effect out of range writes nothing and returns 0.
    if (effect < 0 || effect >= LayerFxCount) return 0;
    const EffectPage &page = kPages[effect];
    for (i32 k = 0; k < page.packCount; k++) {
        const EffectControl *c = FindControl(page.packItems[k]);
        i32 v = GetField(b, *c);
        // Swatches are stored without alpha: 0xFF112233 is stored as 0x112233.
        out[k] = c->kind == KindSwatch ? (i32)((u32)v & 0xFFFFFF) : v;
    }
    return page.packCount;
}

static i32 ClampI(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A remembered value as the control takes it.
static i32 UnpackValue(const EffectControl &c, i32 v) {
    // Swatches get their alpha back, flags read as 0/1, and anything else is clamped to the
    // control's range: a stored blur of 500 comes back as 80.
    if (c.kind == KindSwatch) return (i32)(0xFF000000u | ((u32)v & 0xFFFFFF));
    if (c.flags & FlagBool) return v != 0 ? 1 : 0;
    return ClampI(v, c.lo, c.hi);
}

// ---------------------------------------------------------------------------------------------
// Starting values

// Effects whose settings are empty (a layer from a file, or never given values) start from
// usable values.
static void ApplyStartingValues(LayerPropertyBlock *b) {
    // All three values at 0 means the shadow was never set. Its opacity and colour are then
    // replaced too, even if they were not 0.
    if (b->dropShadow.value1 == 0 && b->dropShadow.value2 == 0 && b->dropShadow.value3 == 0) {
        b->dropShadow.value1 = 6;
        b->dropShadow.value2 = 6;
        b->dropShadow.value3 = 8;
        b->dropShadow.opacity = 60;
        b->dropShadow.color = 0xFF000000u;
    }
    if (b->outerGlow.value3 == 0) {
        b->outerGlow.value3 = 12;
        b->outerGlow.opacity = 80;
        b->outerGlow.color = 0xFFFFE680u;
    }
    if (b->innerGlow.value3 == 0) {
        b->innerGlow.value3 = 10;
        b->innerGlow.opacity = 70;
        b->innerGlow.color = 0xFFFFFFFFu;
    }
    if (b->bevelSize == 0) {
        b->bevelDepth = 60;
        b->bevelSize = 8;
        b->bevelSoften = 2;
        b->bevelAngle = 135;
    }
    if (b->colorOverlayOpacity == 0) b->colorOverlayOpacity = 100;
    if (b->gradientOpacity == 0) b->gradientOpacity = 100;
    // Only when the gradient is off and both colours match exactly this pair (alpha ignored) are
    // they replaced by the current tool colours.
    if (!b->gradientEnabled && (b->gradientColor1 & 0xFFFFFF) == 0xFF8800 &&
        (b->gradientColor2 & 0xFFFFFF) == 0x3355FF) {
        b->gradientColor1 = ToolSelectedColour() | 0xFF000000u;
        b->gradientColor2 = ToolOtherColour() | 0xFF000000u;
    }
    // A thickness below 1 marks an unset stroke, and its other settings are reset along with it.
    if (b->strokeThickness < 1) {
        b->strokeOpacity = 100;
        b->strokeThickness = 3;
        b->strokeSmoothness = 1;
        b->strokePosition = StrokeOutside;
        b->strokeColor = 0xFF000000u;
    }
    if (b->bloomSpread < 1) {
        b->bloomSpread = 30;
        b->bloomIntensity = 100;
        b->bloomCore = 70;
        b->bloomSoftness = 50;
        b->bloomColor = 0x2F7CFF;
    }
}

static void SectionOf(i32 effect, wchar_t *out, size_t capacity) {
    // For example, effect 0 gives "Layer Effect Drop Shadow".
    swprintf(out, capacity, L"Layer Effect %ls", gLayerEffectNames[effect]);
}

// Effects that are off take the values last used with them, so ticking one brings that look back.
static void ApplyRememberedValues(LayerPropertyBlock *b) {
    for (i32 e = 0; e < LayerFxCount; e++) {
        // Enabled effects keep the layer's own values. Only effects that are off take remembered
        // values.
        if (EffectEnabled(b, e)) continue;
        wchar_t section[64];
        SectionOf(e, section, 64);
        // "Set" = 1 marks a section that RememberEnabledEffects has written. Any other section is
        // skipped.
        if (IniGetInt(section, L"Set", 0) != 1) continue;
        i32 current[7];
        // The current values serve as fallbacks, so a key missing from the section leaves its
        // field unchanged.
        DlgLayerPropsPackEffect(e, b, current);
        const EffectPage &page = kPages[e];
        for (i32 k = 0; k < page.packCount; k++) {
            wchar_t key[16];
            swprintf(key, 16, L"v%d", k);
            const EffectControl *c = FindControl(page.packItems[k]);
            // UnpackValue clamps to the control's range, so a hand-edited setting cannot put a
            // field outside what its control shows.
            SetField(b, *c, UnpackValue(*c, IniGetInt(section, key, current[k])));
        }
    }
}

// Runs on OK with the layer as edited. Every enabled effect overwrites its section, and the
// effects that are off leave theirs alone.
static void RememberEnabledEffects(const LayerPropertyBlock *b) {
    for (i32 e = 0; e < LayerFxCount; e++) {
        if (!EffectEnabled(b, e)) continue;
        wchar_t section[64];
        SectionOf(e, section, 64);
        IniSetInt(section, L"Set", 1);
        i32 values[7];
        i32 n = DlgLayerPropsPackEffect(e, b, values);
        for (i32 k = 0; k < n; k++) {
            wchar_t key[16];
            swprintf(key, 16, L"v%d", k);
            IniSetInt(section, key, values[k]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Controls

// The value a control shows for a field value.
static double DisplayValue(const EffectControl &c, i32 v) {
    // A stored 270 shows as -90.
    if ((c.flags & FlagAngle360) && v > 180) v -= 360;
    if (c.kind == KindSwatch) return (double)((u32)v | 0xFF000000u);
    return v;
}

static double ReadControl(Dialog *dlg, const EffectControl &c) {
    switch (c.kind) {
    case KindCheck: return DlgIsChecked(dlg, c.item) ? 1 : 0;
    case KindList: return DlgListSelection(dlg, c.item);
    // This reads the same form DisplayValue produced when the control was built, so an untouched
    // control compares exactly equal to its recorded value.
    case KindSwatch: return (double)(DlgSwatchColor(dlg, c.item) | 0xFF000000u);
    default: return DlgGetValue(dlg, c.item);
    }
}

// The field value for what a control shows now.
static i32 FieldFromControl(const EffectControl &c, double v) {
    switch (c.kind) {
    case KindCheck: return v != 0 ? 1 : 0;
    // Lists are clamped to their entries. Sliders round half up, so 12.6 gives 13.
    case KindList: return ClampI((i32)v, c.lo, c.hi);
    case KindSwatch: return (i32)((u32)v | 0xFF000000u);
    default: return (i32)std::floor(v + 0.5);
    }
}

static void BuildPage(Dialog *dlg, const EffectPage &page, const LayerPropertyBlock *b) {
    for (i32 i = 0; i < page.count; i++) {
        const EffectControl &c = page.controls[i];
        // Buttons have no field and take no value.
        double v = c.kind == KindButton ? 0 : DisplayValue(c, GetField(b, c));
        switch (c.kind) {
        case KindCheck: DlgAddCheck(dlg, c.item, c.label, v != 0); break;
        case KindSlider: DlgAddSlider(dlg, c.item, c.label, c.lo, c.hi, v, 0); break;
        case KindCurved: DlgAddCurvedSlider(dlg, c.item, c.label, c.lo, c.hi, v, 0, false); break;
        // A list holds hi + 1 entries: stroke position 0..2 gives three.
        case KindList: DlgAddList(dlg, c.item, c.label, c.texts, c.hi + 1, (i32)v, 0); break;
        case KindSwatch: DlgAddColor(dlg, c.item, c.label, (u32)v); break;
        case KindButton: DlgAddButton(dlg, c.item, c.label, 170); break;
        }
    }
}

static void DlgLayerPropsFillEffectList(Dialog *dlg) {
    HWND list = DlgItem(dlg, kItemEffectList);
    // The selection survives the rebuild. With none (-1), the first entry is chosen.
    i32 selected = (i32)SendMessageW(list, CB_GETCURSEL, 0, 0);
    u8 was = dlg->updating;
    dlg->updating = 1;
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (i32 e : kListOrder) {
        wchar_t text[64];
        // This reads the enable check box, not the layer, so the tick mark follows an unapplied
        // change at once.
        bool on = DlgIsChecked(dlg, kPages[e].controls[0].item);
        swprintf(text, 64, L"%ls%ls", gLayerEffectNames[e], on ? L"  \u2713" : L"");
        SendMessageW(list, CB_ADDSTRING, 0, (LPARAM)text);
    }
    SendMessageW(list, CB_SETCURSEL, (WPARAM)(selected < 0 ? 0 : selected), 0);
    dlg->updating = was;
}

static void ShowChosenPage(Dialog *dlg) {
    i32 entry = ClampI(DlgListSelection(dlg, kItemEffectList), 0, LayerFxCount - 1);
    // The list entry maps to an effect through kListOrder, and the effect to its page: entry 0 is
    // Bevel, which is page 4.
    DlgShowPage(dlg, kListOrder[entry] + 1);
}

// Writes every control into the layer. Controls still showing what they started with give
// back their starting values unchanged.
static void DlgLayerPropsApplyLive(Dialog *dlg) {
    LayerPropsState *st = (LayerPropsState *)dlg->context;
    // Each write starts again from the starting values and overlays only the controls whose
    // reading differs from what they showed at build. A control moved away and then back gives its
    // exact starting value again.
    LayerPropertyBlock b = st->start;

    wchar_t name[64];
    GetWindowTextW(DlgItem(dlg, kItemName), name, 64);
    if (wcscmp(name, st->shownName) != 0) CopyWide(b.name, 64, name);
    double opacity = DlgGetValue(dlg, kItemOpacity);
    if (opacity != st->shown[kItemOpacity])
        b.opacity = ClampI((i32)std::floor(opacity * 255.0 / 100.0 + 0.5), 0, 255);
    i32 blend = DlgListSelection(dlg, kItemBlend);
    if (blend != (i32)st->shown[kItemBlend]) b.blendMode = ClampI(blend, 0, BlendModeCount - 1);
    bool visible = DlgIsChecked(dlg, kItemVisible);
    if (visible != (st->shown[kItemVisible] != 0)) b.visible = visible ? 1 : 0;
    // While the dialog writes into the layer, its effects are always shown, whatever effectsHidden
    // held.
    b.effectsHidden = 0;

    for (const EffectPage &page : kPages)
        for (i32 i = 0; i < page.count; i++) {
            const EffectControl &c = page.controls[i];
            if (c.kind == KindButton) continue;
            double v = ReadControl(dlg, c);
            // The exact != on doubles holds because both readings come from the same control
            // through ReadControl.
            if (v != st->shown[c.item]) SetField(&b, c, FieldFromControl(c, v));
        }

    DlgLayerPropsCopyToLayer(&b);
    Document *doc = b.doc;
    // The whole canvas is redrawn and listeners are told that pixels and layers changed, so the
    // canvas shows the result live.
    DocInvalidateAll(doc);
    EngineNotifyChange(doc, ChangePixels | ChangeLayers, DocCanvasRect(doc));
}

static void RecordShownValues(Dialog *dlg, LayerPropsState *st) {
    // Must run after the controls are built and before the modal loop: every later write compares
    // against these readings.
    GetWindowTextW(DlgItem(dlg, kItemName), st->shownName, 64);
    st->shown[kItemOpacity] = DlgGetValue(dlg, kItemOpacity);
    st->shown[kItemBlend] = DlgListSelection(dlg, kItemBlend);
    st->shown[kItemVisible] = DlgIsChecked(dlg, kItemVisible) ? 1 : 0;
    for (const EffectPage &page : kPages)
        for (i32 i = 0; i < page.count; i++)
            if (page.controls[i].kind != KindButton) st->shown[page.controls[i].item] = ReadControl(dlg, page.controls[i]);
}

// A slider's value goes through its value box, which moves the slider and reports the change.
static void WriteSliderBox(Dialog *dlg, i32 item, i32 value) {
    wchar_t text[16];
    swprintf(text, 16, L"%d", value);
    SetWindowTextW(GetDlgItem(dlg->window, item + DlgItemIdOffset + DlgValueBoxOffset), text);
}

static u32 ResetColour(i32 def) {
    // The tool colours are read when the reset happens, not when the dialog opened.
    if (def == kDefSelectedColour) return ToolSelectedColour();
    if (def == kDefOtherColour) return ToolOtherColour();
    return (u32)def;
}

static void ResetPage(Dialog *dlg, const EffectPage &page) {
    // The list and check writes do not report a change. The reset button's own change schedules
    // the live write that picks them up.
    for (i32 i = 1; i < page.count; i++) {  // the enable box (first) stays as it is
        const EffectControl &c = page.controls[i];
        switch (c.kind) {
        case KindSlider:
        case KindCurved: WriteSliderBox(dlg, c.item, c.def); break;
        case KindSwatch: DlgSetSwatchColor(dlg, c.item, ResetColour(c.def)); break;
        case KindList: SendMessageW(DlgItem(dlg, c.item), CB_SETCURSEL, (WPARAM)c.def, 0); break;
        case KindCheck: SendMessageW(DlgItem(dlg, c.item), BM_SETCHECK, c.def ? BST_CHECKED : BST_UNCHECKED, 0); break;
        case KindButton: break;
        }
    }
}

// The swatch of the page that holds a "Use primary color" button.
static i32 PageSwatch(i32 buttonItem) {
    i32 e = 0;
    // When the button belongs to no page there is no swatch to fill, and -1 is returned.
    if (!FindControl(buttonItem, &e)) return -1;
    for (i32 i = 0; i < kPages[e].count; i++)
        if (kPages[e].controls[i].kind == KindSwatch) return kPages[e].controls[i].item;
    return -1;
}

static void DlgLayerPropsOnChange(Dialog *dlg, i32 item) {
    i32 page = 0;
    const EffectControl *c = FindControl(item, &page);
    if (item >= kItemResetFirst && item <= kItemResetLast) {
        // Reset items 60..67 run in effect order, so item - 60 is the effect index.
        ResetPage(dlg, kPages[item - kItemResetFirst]);
    } else if (item >= kItemUsePrimaryFirst && item <= kItemUsePrimaryLast) {
        // Items 54..59 each fill the swatch of their own page with the tool's selected colour.
        DlgSetSwatchColor(dlg, PageSwatch(item), ToolSelectedColour());
    } else if (item == kItemGradientToolColours) {
        DlgSetSwatchColor(dlg, 32, ToolSelectedColour());
        DlgSetSwatchColor(dlg, 33, ToolOtherColour());
    } else if (item == kItemGradientSwap) {
        // Both colours are read before either is written, so the swap does not lose one.
        u32 c1 = DlgSwatchColor(dlg, 32), c2 = DlgSwatchColor(dlg, 33);
        DlgSetSwatchColor(dlg, 32, c2);
        DlgSetSwatchColor(dlg, 33, c1);
    } else if (c && c == &kPages[page].controls[0]) {
        DlgLayerPropsFillEffectList(dlg);
    } else if (item == kItemEffectList) {
        // Choosing an effect only changes the visible page and writes nothing into the layer, so
        // it returns before the timer.
        ShowChosenPage(dlg);
        return;
    } else if (item == kItemName) {
        // The name edit uses the longer delay and returns so the shorter timer below is not set.
        DlgSetTimer(dlg, kLiveNameMs);
        return;
    }
    // Every other change, including the buttons above, schedules a live write.
    DlgSetTimer(dlg, kLiveMs);
}

// ---------------------------------------------------------------------------------------------
// The dialog

static void BuildControls(Dialog *dlg, const LayerPropsState *st) {
    // Controls are built from the start block, which already has the starting and remembered
    // values in it.
    const LayerPropertyBlock *b = &st->start;
    DlgAddEdit(dlg, kItemName, L"Name:", b->name, 230);
    // Opacity is shown as a percent of 255: a byte of 128 shows as about 50.2. The slider may not
    // show every byte exactly, hence the recorded shown values.
    DlgAddSlider(dlg, kItemOpacity, L"Opacity (%):", 0, 100, b->opacity * 100.0 / 255.0, 0);
    DlgAddList(dlg, kItemBlend, L"Blend mode:", gBlendModeNames, BlendModeCount, b->blendMode, 160);
    DlgAddCheck(dlg, kItemVisible, L"Visible", b->visible);
    dlg->cursorY += DlgScale(4);
    DlgAddHeading(dlg, L"Effects");
    DlgAddList(dlg, kItemEffectList, L"Effect:", nullptr, 0, 0, 0);
    for (i32 e = 0; e < LayerFxCount; e++) {
        // Effect e goes on page e + 1, matching ShowChosenPage.
        DlgBeginPage(dlg, e + 1);
        BuildPage(dlg, kPages[e], b);
    }
    DlgEndPages(dlg);
    // The list is filled only after the pages exist, because it reads each page's enable box.
    DlgLayerPropsFillEffectList(dlg);
    ShowChosenPage(dlg);
}

bool DlgLayerProperties(HWND owner, Document *doc, i32 layerIndex) {
    // A null document or an index outside the layers opens nothing.
    if (!doc || layerIndex < 0 || layerIndex >= doc->layerCount) return false;
    DlgCancelToolDrag(doc);
    Layer *layer = doc->layers[layerIndex];
    // Zero-filled, so every shown value starts at 0. Freed at the end on both paths.
    LayerPropsState *st = (LayerPropsState *)XCalloc(1, sizeof(LayerPropsState));
    DlgLayerPropsTakeBlock(&st->saved, doc, layer);
    // Cancel puts this flag back along with the layer, since the live writes have touched the
    // document.
    st->savedModified = doc->modified;
    st->start = st->saved;
    // Starting values go in first, then remembered values. For effects that are off, the
    // remembered values win.
    ApplyStartingValues(&st->start);
    ApplyRememberedValues(&st->start);

    Dialog *dlg = DlgCreate(owner, L"Layer Properties and Effects", 440, 140);
    // Set before any control is added, since the layout places each row from these.
    dlg->rowHeight = DlgScale(24);
    dlg->gap = DlgScale(6);
    dlg->context = st;
    dlg->onChange = DlgLayerPropsOnChange;
    dlg->onTimer = DlgLayerPropsApplyLive;
    BuildControls(dlg, st);
    RecordShownValues(dlg, st);

    bool ok = DlgRunModal(dlg, L"OK", true);
    if (ok) {
        // A final write picks up any change whose timer had not fired yet.
        DlgLayerPropsApplyLive(dlg);
        LayerPropertyBlock edited;
        // The edited values are read back from the layer after the final write.
        DlgLayerPropsTakeBlock(&edited, doc, layer);
        RememberEnabledEffects(&edited);
        // The undo record must hold the layer as it was before the dialog; the layers keep
        // what they hold beyond the canvas.
        DlgLayerPropsCopyToLayer(&st->saved);
        UndoPushDocumentKeepOffCanvas(doc, L"Layer Properties");
        DlgLayerPropsCopyToLayer(&edited);
        doc->modified = 1;
    } else {
        // Cancel restores the layer exactly as the dialog found it, including the document's
        // modified flag.
        DlgLayerPropsCopyToLayer(&st->saved);
        doc->modified = st->savedModified;
    }
    // Both paths end with a full redraw, so the canvas matches whichever values the layer now
    // holds.
    DocInvalidateAll(doc);
    EngineNotifyChange(doc, ChangePixels | ChangeLayers, DocCanvasRect(doc));
    DlgDestroy(dlg);
    XFree(st);
    return ok;
}
