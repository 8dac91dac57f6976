// The application record: one instance, gApp, filled during start-up and read everywhere.
#pragma once
#include <windows.h>

#include "engine/util.h"

struct Document;

struct AppState {
    HINSTANCE instance;
    HWND mainWnd;        // class VelmoraMain
    HWND tabsWnd;        // tab strip
    HWND optsWnd;        // tool options bar
    HWND toolsWnd;       // toolbox
    HWND canvasWnd;
    HWND statusWnd;
    HWND browseWnd;      // host of the Browse tab
    HWND colorWnd;       // colour panel
    HWND layersWnd;      // Layers panel
    HMENU menuBar;

    // Theme and scale. Interface sizes are designed at 96 DPI and scaled as
    // MulDiv(value, dpi, 96); floating-point geometry multiplies by scale.
    u32 dpi;             // the main window's current DPI, never 0
    double scale;        // dpi / 96.0
    u8 dark;             // the resolved theme is dark
    // Palette, 0xAARRGGBB with alpha FF; ThemeGdiColor converts one for GDI.
    u32 clrWindow;       // main window, menu bar, title bar and border
    u32 clrPanel;        // docked panels
    u32 clrField;        // wells and fields inside panels
    u32 clrBorder;       // borders and separator lines
    u32 clrText;         // text and glyphs
    u32 clrTextDim;      // secondary text
    u32 clrAccent;       // selection, active and focus marks
    u32 clrOnAccent;     // text and glyphs on the accent
    u32 clrCanvas;       // around the image, behind the Browse grid
    u32 clrHover;        // hovered or hot item
    u32 clrPressed;      // pressed button
    u32 clrEdit;         // edit boxes and lists
    u32 clrTabStrip;     // tab strip background
    u32 clrTabActive;    // the active tab
    u32 clrTabHover;     // a hovered tab
    i32 themeMode;       // a ThemeMode: 0 follow the system, 1 light, 2 dark
    // Replaced by ThemeCreateFonts, never freed otherwise.
    HFONT fontUi;        // 13 px, regular: the default interface font
    HFONT fontUiBold;    // 13 px, semibold: headings and emphasised labels
    HFONT fontSmall;     // 11 px, regular: small print
    HFONT fontTitle;     // 18 px, semibold: the About box title

    Document **docs;     // open documents in tab order; array and documents owned
    i32 docCount;
    i32 docCapacity;     // allocated length of docs; grows to 8, then doubles, never shrinks
    i32 activeTab;       // index into docs, -1 when the Browse tab or nothing is shown
    u8 browseOpen;
    i32 untitledCounter; // last number given to an untitled document or a screen capture
    wchar_t exeDir[260]; // the executable's folder, without the trailing backslash
    u8 smooth;           // View > Smooth Zoom Preview
    u8 grid;             // View > Pixel Grid
    wchar_t recent[8][260];  // recent files, newest first
    i32 recentCount;     // 0..8
    wchar_t lastDir[260];    // folder last used by the file dialogs

    // Made from clrWindow, clrPanel and clrEdit; replaced by ThemeCreateBrushes.
    HBRUSH brWindow;
    HBRUSH brPanel;
    HBRUSH brEdit;
};

extern AppState gApp;
