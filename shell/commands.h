// Command dispatch: every user command has a CommandId; menu items and accelerators deliver it
// through WM_COMMAND, panels and keys call RunCommand directly. IsCommandEnabled is the one
// enabling rule for menus, toolbar and panel buttons.
#pragma once
#include <windows.h>

#include "engine/document.h"

enum CommandId : u32 {
    CmdNew = 1000,
    CmdOpen = 1001,
    CmdBrowseFolder = 1002,
    CmdSave = 1003,
    CmdSaveAs = 1004,
    CmdClose = 1005,
    CmdPrint = 1006,
    CmdBatchConversion = 1007,
    CmdCaptureScreen = 1008,
    CmdCaptureRegion = 1009,
    CmdCaptureWindow = 1010,    // no menu item
    CmdCaptureDelay = 1011,
    CmdExit = 1012,
    CmdRecentFirst = 1050,      // Open Recent entry 0; 1050..1057
    CmdRecentLast = 1057,

    CmdUndo = 1100,
    CmdRedo = 1101,
    CmdCut = 1102,
    CmdCopy = 1103,
    CmdPaste = 1104,
    CmdPasteAsNew = 1105,
    CmdClear = 1106,
    CmdFillForeground = 1107,
    CmdFillBackground = 1108,
    CmdFillFromSurroundings = 1109,

    CmdSelectAll = 1150,
    CmdDeselect = 1151,
    CmdInvertSelection = 1152,
    CmdFeather = 1153,
    CmdGrow = 1154,
    CmdShrink = 1155,
    CmdFromLayerAlpha = 1156,

    CmdZoomIn = 1200,
    CmdZoomOut = 1201,
    CmdFitInWindow = 1202,
    CmdZoom100 = 1203,
    CmdActualPixels = 1204,
    CmdSmoothZoom = 1205,
    CmdThemeSystem = 1206,
    CmdThemeLight = 1207,
    CmdThemeDark = 1208,
    CmdPixelGrid = 1209,
    CmdRuler = 1210,
    CmdFullScreen = 1211,
    CmdSlideshow = 1212,
    CmdStartBrowse = 1213,
    CmdHistory = 1214,          // shown in the Edit menu
    CmdSettings = 1215,         // shown in the Edit menu

    CmdResizeImage = 1300,
    CmdResample = 1301,         // no menu item: opens the dialog in Resample mode
    CmdCanvasSize = 1302,
    CmdCropToSelection = 1303,
    CmdUpscale = 1304,          // no menu item: opens the dialog in Upscale mode
    CmdRotateCw = 1305,
    CmdRotateCcw = 1306,
    CmdRotate180 = 1307,
    CmdFreeRotate = 1308,
    CmdFlipVertical = 1309,
    CmdMirrorHorizontal = 1310,
    CmdColorDepth = 1311,
    CmdFlattenImage = 1312,
    CmdUpscayl = 1313,
    CmdPhotoshop = 1314,

    CmdBrightnessContrast = 1400,
    CmdGamma = 1401,
    CmdHueSaturation = 1402,
    CmdColorize = 1403,
    CmdGrayscale = 1404,
    CmdSepia = 1405,
    CmdInvert = 1406,
    CmdPosterize = 1407,
    CmdThreshold = 1408,
    CmdAutoContrast = 1409,
    CmdAutoTone = 1410,
    CmdAutoColor = 1411,
    CmdHdrToneMap = 1412,

    CmdGaussianBlur = 1450,
    CmdBlur = 1451,
    CmdLensBlur = 1452,
    CmdMotionBlur = 1453,
    CmdLensFlare = 1454,
    CmdSharpen = 1455,
    CmdAddNoise = 1456,
    CmdPixelate = 1457,
    CmdEmboss = 1458,
    CmdEdgeDetect = 1459,
    CmdWhitenArea = 1460,
    CmdSpiral = 1461,

    CmdNewLayer = 1500,
    CmdDuplicateLayer = 1501,
    CmdDeleteLayer = 1502,
    CmdMergeDown = 1503,
    CmdFlattenLayers = 1504,
    CmdLayerUp = 1505,
    CmdLayerDown = 1506,
    CmdLayerProperties = 1507,
    CmdLayerFromSelection = 1508,
    CmdToggleLayerVisible = 1509,  // no menu item
    CmdRotateLayerCw = 1510,
    CmdRotateLayerCcw = 1511,
    CmdRotateLayer180 = 1512,
    CmdFreeRotateLayer = 1513,
    CmdResizeLayer = 1514,
    CmdFlipLayerVertical = 1515,
    CmdMirrorLayerHorizontal = 1516,

    CmdAbout = 1600,
    CmdManual = 1601,

    CmdToolFirst = 1700,        // select tool id - 1700; 1700..1727
    CmdToolLast = 1727,

    CmdCropApply = 1800,
    CmdCropCancel = 1801,
    CmdTransformApply = 1802,
    CmdTransformCancel = 1803,
    CmdSwapColors = 1804,
    CmdResetColors = 1805,

    CmdTabFirst = 1900,         // Tabs menu entry 0; 1900..1909
    CmdTabLast = 1909,
    CmdTabsMore = 1910,
};

// One accelerator: virtual key, FCONTROL/FSHIFT/FALT bits (FVIRTKEY implied), command.
struct AccelEntry {
    uint16_t key;
    u8 mods;
    u32 command;
};
extern const AccelEntry gAccelTable[45];

// Handles of the menu bar that later changes reach.
struct MenuBarHandles {
    HMENU bar;
    HMENU recent;     // File > Open Recent
    HMENU effects;
    HMENU blur;       // Effects > Blur
    HMENU tabs;
    i32 tabsPosition; // position of "&Tabs" in the bar
    i32 tabsState;    // "&Tabs" last set enabled (1) or greyed (0); -1 until first set
};
extern MenuBarHandles gMenus;

HMENU MainCreateMenuBar();
HACCEL MainCreateAccelerators();
void RunCommand(u32 id);
bool IsCommandEnabled(u32 id);
// Fill Selection from Surroundings once its prompt gave the number of pixels to grow by.
void CommandFillFromSurroundings(Document *doc, i32 grow);
// Test seam: the allocator of that fill's work buffers (null restores the ordinary one).
void CommandSetWorkAllocator(void *(*alloc)(size_t bytes));
