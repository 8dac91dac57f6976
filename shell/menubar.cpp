// The menu bar and the accelerator table, both built once at start-up and kept for the
// program's life.
#include "shell/commands.h"

#include <cstdio>

// Menu handles that MainCreateMenuBar resets and then fills: the bar itself, the top-level Tabs
// and Effects popups, the nested Open Recent and Blur popups, and the Tabs popup's index among the
// bar's top-level items.
MenuBarHandles gMenus;


// In the order the table is created; the message loop is its only user.
const AccelEntry gAccelTable[45] = {
    {'N', FCONTROL, 1000},
    {'O', FCONTROL, 1001},
    {'B', FCONTROL, 1002},
    {'S', FCONTROL, 1003},
    {'S', FCONTROL | FSHIFT, 1004},
    {'W', FCONTROL, 1005},
    {'P', FCONTROL, 1006},
    {'F', FCONTROL | FSHIFT, 1008},
    {'R', FCONTROL | FSHIFT, 1009},
    {'Z', FCONTROL, 1100},
    {'Y', FCONTROL, 1101},
    {'Z', FCONTROL | FSHIFT, 1101},
    {'X', FCONTROL, 1102},
    {'C', FCONTROL, 1103},
    {'V', FCONTROL, 1104},
    {'V', FCONTROL | FSHIFT, 1105},
    {VK_BACK, FALT, 1107},
    {VK_BACK, FCONTROL, 1108},
    {'A', FCONTROL, 1150},
    {'D', FCONTROL, 1151},
    {'I', FCONTROL | FSHIFT, 1152},
    {VK_OEM_PLUS, FCONTROL, 1200},
    {VK_ADD, FCONTROL, 1200},
    {VK_OEM_MINUS, FCONTROL, 1201},
    {VK_SUBTRACT, FCONTROL, 1201},
    {VK_F11, 0, 1211},
    {VK_F9, 0, 1214},
    {'0', FCONTROL, 1202},
    {'1', FCONTROL, 1203},
    {'2', FCONTROL, 1204},
    {'I', FCONTROL | FALT, 1300},
    {'C', FCONTROL | FALT, 1302},
    {'M', FCONTROL, 1400},
    {'U', FCONTROL, 1402},
    {'I', FCONTROL, 1406},
    {'G', FCONTROL | FSHIFT, 1404},
    {'L', FCONTROL | FSHIFT, 1409},
    {'T', FCONTROL | FSHIFT, 1410},
    {'B', FCONTROL | FSHIFT, 1411},
    {'N', FCONTROL | FSHIFT, 1500},
    {'J', FCONTROL, 1501},
    {'E', FCONTROL, 1503},
    {'E', FCONTROL | FSHIFT, 1312},
    {VK_OEM_6, FCONTROL, 1505},
    {VK_OEM_4, FCONTROL, 1506},
};

// Copies gAccelTable into Win32 ACCEL records and builds the accelerator table from them; the
// count 45 must match both gAccelTable and the local array, or entries are dropped or read past.
HACCEL MainCreateAccelerators() {
    ACCEL table[45];
    for (i32 i = 0; i < 45; i++) {
        // FVIRTKEY is added to every entry, so 'N' is read as the virtual-key code of the N key
        // and not as a character; the modifier bits (FCONTROL, FSHIFT, FALT) come from the entry
        // unchanged.
        table[i].fVirt = (BYTE)(FVIRTKEY | gAccelTable[i].mods);
        table[i].key = gAccelTable[i].key;
        // The command ids in gAccelTable run from 1000 to 1506, so they fit the WORD that ACCEL
        // holds.
        table[i].cmd = (WORD)gAccelTable[i].command;
    }
    return CreateAcceleratorTableW(table, 45);
}

// Menu description: an item, a separator, the start of a popup (its label) or the end of one.
enum : u32 { kSep = 0, kPopup = 1, kEnd = 2 };
// One row of kMenu. The id is either a command id or one of kSep, kPopup and kEnd; every command
// id in kMenu is 1000 or more, so it never collides with those markers.
struct MenuEntry {
    // A command id, or kSep, kPopup or kEnd.
    u32 id;
    const wchar_t *label;
    // Shown after the label only; it is never checked against gAccelTable, so the text and the
    // real shortcut can differ. For example, Ctrl+Shift+Z also runs 1101 but is not shown.
    const wchar_t *keys;  // shortcut text shown after a tab, or null
};

// A flat list read in order. Each kPopup row opens a submenu named by its label, and a matching
// kEnd row closes it. Rows in between go into the innermost open popup. The Open Recent and Tabs
// popups are created with no items.
static const MenuEntry kMenu[] = {
    {kPopup, L"&File", nullptr},
    {1000, L"&New\u2026", L"Ctrl+N"},
    {1001, L"&Open\u2026", L"Ctrl+O"},
    {1002, L"&Browse Folder", L"Ctrl+B"},
    {kPopup, L"Open &Recent", nullptr},
    {kEnd, nullptr, nullptr},
    {kSep, nullptr, nullptr},
    {1003, L"&Save", L"Ctrl+S"},
    {1004, L"Save &As\u2026", L"Ctrl+Shift+S"},
    {1005, L"&Close", L"Ctrl+W"},
    {kSep, nullptr, nullptr},
    {1008, L"Capture &Screen", L"Ctrl+Shift+F"},
    {1009, L"Capture &Region", L"Ctrl+Shift+R"},
    {1011, L"Capture with &Delay\u2026", nullptr},
    {kSep, nullptr, nullptr},
    {1007, L"Batch Con&version\u2026", nullptr},
    {1006, L"&Print\u2026", L"Ctrl+P"},
    {kSep, nullptr, nullptr},
    {1012, L"E&xit", L"Alt+F4"},
    {kEnd, nullptr, nullptr},

    {kPopup, L"&Edit", nullptr},
    {1100, L"&Undo", L"Ctrl+Z"},
    {1101, L"&Redo", L"Ctrl+Y"},
    {1214, L"&History", L"F9"},
    {kSep, nullptr, nullptr},
    {1102, L"Cu&t", L"Ctrl+X"},
    {1103, L"&Copy", L"Ctrl+C"},
    {1104, L"&Paste", L"Ctrl+V"},
    {1105, L"Paste as &New Image", L"Ctrl+Shift+V"},
    {1106, L"C&lear", L"Del"},
    {kSep, nullptr, nullptr},
    {1107, L"Fill with &Foreground", L"Alt+Backspace"},
    {1108, L"Fill with &Background", L"Ctrl+Backspace"},
    {1109, L"Fill Selection from &Surroundings\u2026", nullptr},
    {kSep, nullptr, nullptr},
    {1215, L"Settin&gs\u2026", nullptr},
    {kEnd, nullptr, nullptr},

    {kPopup, L"&Select", nullptr},
    {1150, L"&All", L"Ctrl+A"},
    {1151, L"&None", L"Ctrl+D"},
    {1152, L"&Invert", L"Ctrl+Shift+I"},
    {kSep, nullptr, nullptr},
    {1153, L"&Feather\u2026", nullptr},
    {1154, L"&Grow\u2026", nullptr},
    {1155, L"&Shrink\u2026", nullptr},
    {1156, L"From Layer &Alpha", nullptr},
    {kEnd, nullptr, nullptr},

    {kPopup, L"&View", nullptr},
    {1211, L"&Full Screen View", L"F11"},
    {1212, L"S&lideshow\u2026", nullptr},
    {kSep, nullptr, nullptr},
    {1200, L"Zoom &In", L"Ctrl++"},
    {1201, L"Zoom &Out", L"Ctrl+-"},
    {1202, L"&Fit in Window", L"Ctrl+0"},
    {1203, L"&100% (Scaled)", L"Ctrl+1"},
    {1204, L"Actual &Pixels", L"Ctrl+2"},
    {kSep, nullptr, nullptr},
    {1205, L"&Smooth Zoom Preview", nullptr},
    {1209, L"Pixel &Grid", nullptr},
    {1210, L"&Ruler", nullptr},
    {1213, L"Open &Browse on Startup", nullptr},
    {kSep, nullptr, nullptr},
    {kPopup, L"&Theme", nullptr},
    {1206, L"Follow &System", nullptr},
    {1207, L"&Light", nullptr},
    {1208, L"&Dark", nullptr},
    {kEnd, nullptr, nullptr},
    {kEnd, nullptr, nullptr},

    {kPopup, L"&Image", nullptr},
    {1300, L"&Resize / Resample / Upscale\u2026", L"Ctrl+Alt+I"},
    {1313, L"&Upscayl\u2026", nullptr},
    {1314, L"Edit in &Photoshop\u2026", nullptr},
    {1302, L"&Canvas Size\u2026", L"Ctrl+Alt+C"},
    {1303, L"Crop to &Selection", nullptr},
    {kSep, nullptr, nullptr},
    {1305, L"Rotate 90\u00B0 C&lockwise", nullptr},
    {1306, L"Rotate 90\u00B0 Counter&clockwise", nullptr},
    {1307, L"Rotate &180\u00B0", nullptr},
    {1308, L"&Free Rotate\u2026", nullptr},
    {1309, L"Flip &Vertical", nullptr},
    {1310, L"&Mirror Horizontal", nullptr},
    {kSep, nullptr, nullptr},
    {1311, L"Color &Depth\u2026", nullptr},
    {1312, L"Fl&atten Image", L"Ctrl+Shift+E"},
    {kEnd, nullptr, nullptr},

    {kPopup, L"&Adjust", nullptr},
    {1400, L"&Brightness / Contrast\u2026", L"Ctrl+M"},
    {1401, L"&Gamma\u2026", nullptr},
    {1402, L"&Hue / Saturation / Lightness\u2026", L"Ctrl+U"},
    {1403, L"&Colorize\u2026", nullptr},
    {kSep, nullptr, nullptr},
    {1404, L"Gra&yscale", L"Ctrl+Shift+G"},
    {1405, L"S&epia", nullptr},
    {1406, L"&Invert", L"Ctrl+I"},
    {1407, L"&Posterize\u2026", nullptr},
    {1408, L"&Threshold\u2026", nullptr},
    {1410, L"Auto To&ne", L"Ctrl+Shift+T"},
    {1409, L"&Auto Contrast", L"Ctrl+Shift+L"},
    {1411, L"Auto Co&lor", L"Ctrl+Shift+B"},
    {kSep, nullptr, nullptr},
    {1412, L"HD&R Tone Map\u2026", nullptr},
    {kEnd, nullptr, nullptr},

    {kPopup, L"Effe&cts", nullptr},
    {kPopup, L"&Blur", nullptr},
    {1451, L"&Blur\u2026", nullptr},
    {1450, L"&Gaussian Blur\u2026", nullptr},
    {1452, L"&Lens Blur\u2026", nullptr},
    {1453, L"&Motion Blur\u2026", nullptr},
    {kEnd, nullptr, nullptr},
    {1454, L"&Lens Flare\u2026", nullptr},
    {1455, L"&Sharpen\u2026", nullptr},
    {1456, L"&Add Noise\u2026", nullptr},
    {1457, L"&Pixelate\u2026", nullptr},
    {1458, L"&Emboss", nullptr},
    {1459, L"Edge &Detect", nullptr},
    {kSep, nullptr, nullptr},
    {1460, L"&Whiten Area (selection)", nullptr},
    {1461, L"S&piral\u2026 (selection)", nullptr},
    {kEnd, nullptr, nullptr},

    {kPopup, L"&Layers", nullptr},
    {1500, L"&New Layer", L"Ctrl+Shift+N"},
    {1501, L"&Duplicate Layer", L"Ctrl+J"},
    {1502, L"D&elete Layer", nullptr},
    {1508, L"Layer from &Selection", nullptr},
    {kSep, nullptr, nullptr},
    {1503, L"&Merge Down", L"Ctrl+E"},
    {1504, L"&Flatten Image", L"Ctrl+Shift+E"},
    {kSep, nullptr, nullptr},
    {1505, L"Move &Up", L"Ctrl+]"},
    {1506, L"Move Do&wn", L"Ctrl+["},
    {kSep, nullptr, nullptr},
    {1510, L"Rotate Layer 90\u00B0 &Clockwise", nullptr},
    {1511, L"Rotate Layer 90\u00B0 Counter&clockwise", nullptr},
    {1512, L"Rotate Layer 18&0\u00B0", nullptr},
    {1513, L"Free &Rotate Layer\u2026", nullptr},
    {1515, L"Flip Layer &Vertical", nullptr},
    {1516, L"&Mirror Layer Horizontal", nullptr},
    {1514, L"Resi&ze Layer\u2026", nullptr},
    {kSep, nullptr, nullptr},
    {1507, L"&Properties and Effects\u2026", nullptr},
    {kEnd, nullptr, nullptr},

    {kPopup, L"&Tabs", nullptr},
    {kEnd, nullptr, nullptr},

    {kPopup, L"&Help", nullptr},
    {1601, L"&Manual", nullptr},
    {kSep, nullptr, nullptr},
    {1600, L"&About Velmora", nullptr},
    {kEnd, nullptr, nullptr},
};

// Builds the bar from kMenu and notes the popups that later changes reach.
HMENU MainCreateMenuBar() {
    // stack[depth] is the menu that rows are appended to, with stack[0] being the bar. kMenu nests
    // at most two popups deep (View then Theme, Effects then Blur), and it must stay within three
    // levels, because stack has room for only four levels.
    HMENU stack[4];
    i32 depth = 0;
    stack[0] = CreateMenu();
    // Starts from an empty record, so no handle from an earlier call survives. Any field not set
    // below stays zero.
    gMenus = MenuBarHandles{};
    gMenus.bar = stack[0];
    gMenus.tabsState = -1;
    // Counts only the top-level popups, so that tabsPosition is the Tabs popup's index on the bar.
    // The order is File 0, Edit 1, Select 2, View 3, Image 4, Adjust 5, Effects 6, Layers 7, which
    // gives Tabs the value 8.
    i32 barItems = 0;
    for (const MenuEntry &e : kMenu) {
        HMENU into = stack[depth];
        if (e.id == kPopup) {
            HMENU popup = CreatePopupMenu();
            // A popup is appended with its handle in place of a command id, which MF_POPUP
            // requires.
            AppendMenuW(into, MF_POPUP | MF_STRING, (UINT_PTR)popup, e.label);
            if (depth == 0) {
                // Popups are found by their exact label text. If a label in kMenu is renamed
                // without the same change here, the matching gMenus field is left null.
                if (wcscmp(e.label, L"&Tabs") == 0) {
                    gMenus.tabs = popup;
                    gMenus.tabsPosition = barItems;
                } else if (wcscmp(e.label, L"Effe&cts") == 0) {
                    gMenus.effects = popup;
                }
                barItems++;
            } else if (wcscmp(e.label, L"Open &Recent") == 0) {
                gMenus.recent = popup;
            } else if (wcscmp(e.label, L"&Blur") == 0) {
                gMenus.blur = popup;
            }
            // The push happens after the popup is appended to its parent, so the rows that follow
            // go into the new popup.
            stack[++depth] = popup;
        } else if (e.id == kEnd) {
            // Every kEnd must pair with an earlier kPopup; an unpaired kEnd would drive depth
            // below zero.
            depth--;
        } else if (e.id == kSep) {
            AppendMenuW(into, MF_SEPARATOR, 0, nullptr);
        } else {
            // The label, a tab and the shortcut text must together fit in 127 characters plus the
            // terminator.
            wchar_t text[128];
            // The tab separates the label from the shortcut text, which the menu shows in its own
            // column. For example, {1100, L"&Undo", L"Ctrl+Z"} becomes "&Undo\tCtrl+Z".
            if (e.keys)
                swprintf(text, 128, L"%ls\t%ls", e.label, e.keys);
            else
                swprintf(text, 128, L"%ls", e.label);
            // A plain item uses its kMenu id as the command id that is sent when the item is
            // chosen.
            AppendMenuW(into, MF_STRING, e.id, text);
        }
    }
    return gMenus.bar;
}
