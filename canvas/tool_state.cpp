// Tool state: the current tool, every tool's options and their settings sections, the colours
// with the colour rule, the clone source and the overlay record the canvas draws.
#include "canvas/tools.h"

#include <cmath>
#include <cstring>
#include <cwctype>

#include "engine/settings.h"

// Holds the tool globals and keeps each tool's options and the two colours in the settings file.
// ToolInit sets start-up values and calls ToolLoadSettings, which fills every per-tool record and
// copies the current tool's record into gTool.current. gTool.current is the working copy:
// ToolSwitchSettings stores it into the outgoing tool's record and loads the incoming one, and
// ToolSaveSettings stores it before writing. Snapshots of the records and colours as last loaded
// or saved let a save write only changed or missing keys, and ToolResetSettings forces the next
// save to write everything.
ToolState gTool;
ToolCloneState gToolClone;
ToolOverlayState gToolOverlay;
// Static storage leaves this null until the canvas sets it, so ToolScreenScale falls back to the
// document zoom.
double (*gToolScreenScale)(const Document *doc);

// Sized by ToolIdCount, so it must list all 28 tools once; icon numbers equal the tool id for
// tools 0..17 and run 49..58 for tools 18..27.
const ToolboxEntry ToolboxTable[ToolIdCount] = {
    {0, 0, L"Rectangle Select (M)"},
    {1, 1, L"Ellipse Select (M)"},
    {2, 2, L"Freehand Select (L)"},
    {18, 49, L"Polygon Select (Shift+L) - click points, double-click to close"},
    {19, 50, L"Magic Wand (W) - click to select similar colors"},
    {3, 3, L"Move layer or selection (V)"},
    {4, 4, L"Crop (C)"},
    {5, 5, L"Colour picker (I)"},
    {6, 6, L"Fill (G)"},
    {7, 7, L"Paint brush (B)"},
    {8, 8, L"Eraser (E)"},
    {9, 9, L"Blur brush (R)"},
    {10, 10, L"Smudge (S)"},
    {20, 51, L"Sharpen brush (P)"},
    {24, 55, L"Sponge (O) - paint to reduce color saturation"},
    {25, 56, L"Burn (Shift+O) - paint to increase color saturation"},
    {21, 52, L"Clone brush (K) - Ctrl+click to set the source, then paint"},
    {22, 53, L"Spot Healing (J) - paint over a blemish to remove it"},
    {23, 54, L"Healing Brush (Shift+J) - Ctrl+click to set the source, then paint"},
    {15, 15, L"Text (T) - click existing text to edit it"},
    {26, 57, L"Layer Rotate - drag the dot to rotate the active layer; Enter applies, Esc cancels"},
    {27, 58,
     L"Layer Resize - drag a dot to resize the active layer (Shift first keeps the proportions); Enter applies, "
     L"Esc cancels"},
    {11, 11, L"Line (N)"},
    {12, 12, L"Rectangle (U)"},
    {13, 13, L"Ellipse (U)"},
    {14, 14, L"Rounded rectangle (Shift+N)"},
    {16, 16, L"Zoom (Z) - click to zoom in, right-click to zoom out"},
    {17, 17, L"Pan (H, or hold Space)"},
};

// Maps each settings key to its ToolSettings field through a pointer to member, with the inclusive
// range every loaded value is clamped to; a stored size of 900 loads as 500. fontname has no entry
// because it is a string, and the load and save loops handle it by name before any lookup here.
const ToolOptionKey ToolOptionKeys[ToolOptionKeyCount] = {
    {L"size", &ToolSettings::size, 1, 500},
    {L"hardness", &ToolSettings::hardness, 0, 100},
    {L"opacity", &ToolSettings::opacity, 1, 100},
    {L"spacing", &ToolSettings::spacing, 1, 200},
    {L"tolerance", &ToolSettings::tolerance, 0, 100},
    {L"feather", &ToolSettings::feather, 0, 100},
    {L"selmode", &ToolSettings::selmode, 0, 3},
    {L"shapefill", &ToolSettings::shapefill, 0, 3},
    {L"linewidth", &ToolSettings::linewidth, 1, 400},
    {L"cornerradius", &ToolSettings::cornerradius, 0, 400},
    {L"sample", &ToolSettings::sample, 1, 51},
    {L"contiguous", &ToolSettings::contiguous, 0, 1},
    {L"aa", &ToolSettings::aa, 0, 1},
    {L"wandtol", &ToolSettings::wandtol, 0, 100},
    {L"wandcontig", &ToolSettings::wandcontig, 0, 1},
    {L"wandall", &ToolSettings::wandall, 0, 1},
    {L"strength", &ToolSettings::strength, 0, 100},
    {L"cloneconst", &ToolSettings::cloneconst, 0, 1},
    {L"range", &ToolSettings::range, 0, 3},
    {L"exposure", &ToolSettings::exposure, 1, 100},
    {L"fontsize", &ToolSettings::fontsize, 4, 2000},
    {L"bold", &ToolSettings::bold, 0, 1},
    {L"italic", &ToolSettings::italic, 0, 1},
    {L"underline", &ToolSettings::underline, 0, 1},
    {L"text_newlayer", &ToolSettings::text_newlayer, 0, 1},
};

// Tools without a row (ToolIdMove, ToolIdCrop, ToolIdZoom, ToolIdPan, ToolIdLayerRotate,
// ToolIdLayerResize) are never loaded or saved and keep their defaults. Each key word must match
// ToolOptionKeys or be fontname, because any other word is skipped without notice.
const ToolOptionRow ToolOptionTable[ToolOptionRowCount] = {
    {0, L"Rectangle Select", L"selmode feather"},
    {1, L"Ellipse Select", L"selmode feather"},
    {2, L"Lasso", L"selmode feather"},
    {18, L"Polygon Select", L"selmode feather"},
    {19, L"Magic Wand", L"selmode wandtol feather wandcontig wandall"},
    {5, L"Eyedropper", L"sample"},
    {6, L"Fill", L"tolerance opacity contiguous"},
    {7, L"Brush", L"size hardness opacity spacing"},
    {8, L"Eraser", L"size hardness opacity spacing"},
    {22, L"Spot Heal", L"size hardness opacity"},
    {23, L"Heal", L"size hardness opacity spacing cloneconst"},
    {21, L"Clone", L"size hardness opacity spacing cloneconst"},
    {9, L"Blur", L"size hardness strength"},
    {10, L"Smudge", L"size hardness strength"},
    {20, L"Sharpen", L"size hardness strength"},
    {24, L"Sponge", L"size hardness range exposure"},
    {25, L"Burn", L"size hardness range exposure"},
    {11, L"Line", L"linewidth opacity aa"},
    {12, L"Rectangle", L"shapefill linewidth opacity aa"},
    {13, L"Ellipse", L"shapefill linewidth opacity aa"},
    {14, L"Rounded Rectangle", L"shapefill linewidth cornerradius opacity aa"},
    {15, L"Text", L"opacity text_newlayer fontname fontsize bold italic underline"},
};

// Every tool's record, the records as last loaded or saved (only changes are written), and
// the colours as last loaded or saved.
static ToolSettings gRecords[ToolIdCount];
static ToolSettings gSnapshot[ToolIdCount];
// Set by ToolResetSettings and cleared at the end of the next save; while set, every listed key is
// written even when it equals the snapshot, so the reset defaults replace what the file holds.
static u8 gResetPending;
static u32 gSavedPrimary, gSavedSecondary;
// 0 or 1 copied from the flag, or 2 after a reset so that it differs from either flag value.
static u8 gSavedSelected;

// Read as a shared fallback beneath each tool's own section for every key and fontname; saves
// write only to the tool sections.
static const wchar_t *const OldSection = L"Tools";
static const wchar_t *const ColorSection = L"Colors";

static bool ValidTool(i32 id) { return id >= 0 && id < ToolIdCount; }

// The memset zeroes the whole record first, so feather, selmode, shapefill, range, wandall, bold,
// italic and underline default to 0; every value set here lies inside its ToolOptionKeys range.
void ToolSettingsDefaults(ToolSettings *s) {
    memset(s, 0, sizeof *s);
    s->size = 14;
    s->hardness = 85;
    s->opacity = 100;
    s->spacing = 12;
    s->tolerance = 32;
    s->linewidth = 4;
    s->cornerradius = 14;
    s->sample = 1;
    s->contiguous = 1;
    s->aa = 1;
    s->wandtol = 32;
    s->wandcontig = 1;
    s->strength = 50;
    s->exposure = 50;
    s->cloneconst = 1;
    CopyWide(s->fontname, 64, L"Segoe UI");
    s->fontsize = 72;
    s->text_newlayer = 1;
}

// Runs of spaces count as one separator, a null keys acts as empty, and a word is cut to 31
// characters; for "size  hardness", n 1 gives "hardness" and n 2 gives an empty string.
void ToolNthWord(const wchar_t *keys, i32 n, wchar_t out[32]) {
    out[0] = 0;
    const wchar_t *p = keys ? keys : L"";
    for (i32 i = 0;; i++) {
        while (*p == L' ') p++;
        if (!*p) return;
        const wchar_t *start = p;
        while (*p && *p != L' ') p++;
        if (i == n) {
            size_t len = (size_t)(p - start);
            if (len > 31) len = 31;
            wmemcpy(out, start, len);
            out[len] = 0;
            return;
        }
    }
}

// Exact, case-sensitive linear search; words with no integer field, such as fontname, give null.
static const ToolOptionKey *FindKey(const wchar_t *word) {
    for (const ToolOptionKey &k : ToolOptionKeys)
        if (wcscmp(k.key, word) == 0) return &k;
    return nullptr;
}

// An unsigned base-16 number after optional white space and "0x"; false without a digit.
static bool ParseHex(const wchar_t *s, u32 *value) {
    while (*s && iswspace(*s)) s++;
    // The prefix is skipped only when a hex digit follows it, so a lone "0x" parses as the digit 0
    // and returns true.
    if (s[0] == L'0' && (s[1] == L'x' || s[1] == L'X') && iswxdigit(s[2])) s += 2;
    u64 v = 0;
    bool any = false;
    for (; iswxdigit(*s); s++) {
        wchar_t c = *s;
        // Setting bit 0x20 lower-cases a letter, so 'A'..'F' and 'a'..'f' both map to 10..15.
        u32 d = c <= L'9' ? (u32)(c - L'0') : (u32)((c | 0x20) - L'a' + 10);
        v = v * 16 + d;
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;  // saturates like the C library's conversion
        any = true;
    }
    // On failure *value is left untouched.
    if (any) *value = (u32)v;
    return any;
}

// A missing, empty or non-hex entry leaves *colour as it was; the file holds only RGB, so alpha is
// forced opaque and "FF8000" loads as 0xFFFF8000.
static void LoadColour(const wchar_t *key, u32 *colour) {
    wchar_t text[16];
    IniGetString(ColorSection, key, text, 16, L"");
    u32 v;
    if (text[0] && ParseHex(text, &v)) *colour = v | 0xFF000000u;
}

// Calls fn(record, its snapshot, section, key) for every key of every options row, in order.
template <typename KeyFn>
static void ForEachOptionKey(KeyFn fn) {
    for (const ToolOptionRow &row : ToolOptionTable) {
        wchar_t section[64], word[32];
        // Builds the section name, for example "Tool Magic Wand".
        swprintf(section, 64, L"Tool %ls", row.section);
        for (i32 n = 0;; n++) {
            ToolNthWord(row.keys, n, word);
            if (!word[0]) break;
            // Records are indexed by the row's tool id, so each row's tool must lie in
            // 0..ToolIdCount-1.
            fn(gRecords[row.tool], gSnapshot[row.tool], section, word);
        }
    }
}

void ToolLoadSettings() {
    for (ToolSettings &r : gRecords) ToolSettingsDefaults(&r);
    ForEachOptionKey([](ToolSettings &rec, const ToolSettings &, const wchar_t *section, const wchar_t *word) {
        if (wcscmp(word, L"fontname") == 0) {
            wchar_t shared[64], own[64];
            // fontname falls back the same way as numbers: own section, then the shared section,
            // then the default; an empty result keeps the default.
            IniGetString(OldSection, L"fontname", shared, 64, rec.fontname);
            IniGetString(section, L"fontname", own, 64, shared);
            if (own[0]) CopyWide(rec.fontname, 64, own);
            return;
        }
        const ToolOptionKey *k = FindKey(word);
        if (!k) return;
        // Own section over shared section over default, then clamped: Tools/size=30 with no size
        // under "Tool Brush" gives the brush 30, while a size of 0 under "Tool Brush" loads as 1.
        i32 v = IniGetInt(OldSection, k->key, rec.*k->field);
        v = IniGetInt(section, k->key, v);
        rec.*k->field = ClampI(v, k->minimum, k->maximum);
    });
    // The snapshot now equals what was read, so a save straight after loading writes only keys
    // missing from the tool sections.
    memcpy(gSnapshot, gRecords, sizeof gRecords);
    // gTool.current is overwritten, so unsaved edits to the working copy are lost.
    if (ValidTool(gTool.tool)) gTool.current = gRecords[gTool.tool];
    else ToolSettingsDefaults(&gTool.current);

    LoadColour(L"Primary", &gTool.primary);
    LoadColour(L"Secondary", &gTool.secondary);
    // Only a stored 1 selects the secondary colour; any other value or a missing key selects the
    // primary.
    gTool.secondarySelected = IniGetInt(ColorSection, L"Selected", 0) == 1;
    gSavedPrimary = gTool.primary;
    gSavedSecondary = gTool.secondary;
    gSavedSelected = gTool.secondarySelected;
}

// ToolLoadSettings reads gTool.tool and keeps the colours set here when the file has none, so
// these assignments must come before the call.
void ToolInit() {
    memset(&gTool, 0, sizeof gTool);
    ToolSettingsDefaults(&gTool.current);
    gTool.tool = ToolIdZoom;
    gTool.primary = 0xFF000000u;
    gTool.secondary = 0xFFFFFFFFu;
    gTool.secondarySelected = 0;
    ToolLoadSettings();
}

// Writes a colour unless the file holds one and the colour has not changed since.
static void SaveColour(const wchar_t *key, u32 colour, u32 saved) {
    wchar_t text[16];
    IniGetString(ColorSection, key, text, 16, L"");
    // Only the RGB bits are compared and written: colour 0x80FF0000 against saved 0xFFFF0000
    // counts as unchanged and is skipped when the key exists.
    if (text[0] && ((colour ^ saved) & 0xFFFFFFu) == 0) return;
    // Six upper-case hex digits without a prefix, the form LoadColour reads back.
    swprintf(text, 16, L"%06X", colour & 0xFFFFFFu);
    IniSetString(ColorSection, key, text);
}

// Writes the colours first, then each listed key that changed since the snapshot, is missing from
// its section or is pending after a reset. The saved colours and snapshot are then refreshed, so a
// second save with no edits writes nothing.
void ToolSaveSettings() {
    SaveColour(L"Primary", gTool.primary, gSavedPrimary);
    SaveColour(L"Secondary", gTool.secondary, gSavedSecondary);
    // The -1 default marks a missing Selected key, which is then written even when unchanged.
    if (gTool.secondarySelected != gSavedSelected || IniGetInt(ColorSection, L"Selected", -1) < 0)
        IniSetInt(ColorSection, L"Selected", gTool.secondarySelected ? 1 : 0);
    gSavedPrimary = gTool.primary;
    gSavedSecondary = gTool.secondary;
    gSavedSelected = gTool.secondarySelected;

    // The current tool's edits live only in gTool.current, so without this store they would be
    // neither compared nor written.
    if (ValidTool(gTool.tool)) gRecords[gTool.tool] = gTool.current;
    ForEachOptionKey([](ToolSettings &rec, const ToolSettings &snap, const wchar_t *section, const wchar_t *word) {
        if (wcscmp(word, L"fontname") == 0) {
            wchar_t stored[64];
            IniGetString(section, L"fontname", stored, 64, L"");
            // Written after a reset, when the tool section has no or an empty fontname, or when it
            // changed since the snapshot.
            if (gResetPending || !stored[0] || wcscmp(snap.fontname, rec.fontname) != 0)
                IniSetString(section, L"fontname", rec.fontname);
            return;
        }
        const ToolOptionKey *k = FindKey(word);
        if (!k) return;
        // An unchanged value is written only when its key is missing from the file.
        if (!gResetPending && rec.*k->field == snap.*k->field && IniGetInt(section, k->key, -999999) != -999999)
            return;
        IniSetInt(section, k->key, rec.*k->field);
    });
    // Cleared only after the loop, so the single save following a reset rewrites every key.
    gResetPending = 0;
    memcpy(gSnapshot, gRecords, sizeof gRecords);
}

// Changes memory only; the file keeps its values until the next ToolSaveSettings, which
// gResetPending and the altered saved colours force to write everything.
void ToolResetSettings() {
    for (ToolSettings &r : gRecords) ToolSettingsDefaults(&r);
    gResetPending = 1;
    if (ValidTool(gTool.tool)) gTool.current = gRecords[gTool.tool];
    else ToolSettingsDefaults(&gTool.current);
    gTool.primary = 0xFF000000u;
    gTool.secondary = 0xFFFFFFFFu;
    gTool.secondarySelected = 0;
    // Marked as different from the current colours, so the next save writes them.
    gSavedPrimary = gTool.primary ^ 0xFFFFFFu;
    gSavedSecondary = gTool.secondary ^ 0xFFFFFFu;
    gSavedSelected = 2;
}

// An id outside 0..27 (a negative one too) names no record: that side of the switch is left out.
void ToolSwitchSettings(i32 oldId, i32 newId) {
    // When oldId equals newId the working copy is stored and then reloaded unchanged.
    if (ValidTool(oldId)) gRecords[oldId] = gTool.current;
    if (ValidTool(newId)) gTool.current = gRecords[newId];
}

bool ToolIsSelectionTool(i32 tool) {
    return tool == ToolIdRectSelect || tool == ToolIdEllipseSelect || tool == ToolIdLasso ||
           tool == ToolIdPolygonSelect || tool == ToolIdMagicWand;
}

bool ToolIsBrushTool(i32 tool) {
    // Relies on ToolId numbering: 7..10 are Brush, Eraser, Blur and Smudge, and 20..25 are
    // Sharpen, Clone, Spot Heal, Heal, Sponge and Burn.
    return (tool >= ToolIdBrush && tool <= ToolIdSmudge) || (tool >= ToolIdSharpen && tool <= ToolIdBurn);
}

// secondarySelected swaps the roles: when it is set this returns secondary and ToolOtherColour
// returns primary.
u32 ToolSelectedColour() { return gTool.secondarySelected ? gTool.secondary : gTool.primary; }

u32 ToolOtherColour() { return gTool.secondarySelected ? gTool.primary : gTool.secondary; }

// The left button paints with the selected colour, the right one with the other.
u32 ToolButtonColour(i32 button) { return button == ToolButtonRight ? ToolOtherColour() : ToolSelectedColour(); }

ToolOverlayState *ToolGetOverlay() { return &gToolOverlay; }

// floor of an image coordinate, kept within a range where pixel arithmetic cannot overflow
// (the pointer may be far outside the image).
i32 ToolFloorPixel(double v) {
    // Written as a negated comparison so NaN also lands here and never reaches the cast.
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return (i32)floor(v);
}

double ToolScreenScale(const Document *doc) {
    // When set, the hook decides even for a null document; otherwise a null document or a zoom of
    // 0 or less gives 1.
    if (gToolScreenScale) return gToolScreenScale(doc);
    return doc && doc->zoom > 0 ? doc->zoom : 1.0;
}

// Half the size option: size 15 gives a radius of 7.5 image pixels.
float ToolBrushRadius() { return (float)gTool.current.size * 0.5f; }

// Returns false, leaving the outputs untouched, until a source is set. With a known offset the
// source follows the pointer during a stroke, or between strokes when cloneconst is on; otherwise
// the fixed Ctrl+clicked point is returned. Offset (-40, 10) and pointer (100, 50) give source
// (60, 60).
bool ToolCloneSource(double x, double y, double *sourceX, double *sourceY) {
    const ToolCloneState &c = gToolClone;
    if (!c.sourceSet) return false;
    if (c.offsetKnown && (c.strokeActive || gTool.current.cloneconst)) {
        *sourceX = x + c.offsetX;
        *sourceY = y + c.offsetY;
    } else {
        *sourceX = c.sourceX;
        *sourceY = c.sourceY;
    }
    return true;
}
