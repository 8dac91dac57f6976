// Every dialog of the framework, each opened as the program opens it, without an owner, on a
// sample document where it needs one: the interface sheet pictures them and the dialog tests
// look at each. A dialog runs its modal loop until something else (a thread timer) closes it.
#pragma once
#include <windows.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "dialogs/batch_dlg.h"
#include "dialogs/dialog.h"
#include "dialogs/effect_dlg.h"
#include "dialogs/geometry_dlgs.h"
#include "dialogs/layer_props.h"
#include "dialogs/lensflare_dlg.h"
#include "dialogs/print_dlg.h"
#include "dialogs/prompts.h"
#include "dialogs/settings_dlg.h"
#include "engine/document.h"
#include "engine/selection.h"
#include "engine/util.h"
#include "files/codec/codecs.h"
#include "files/print.h"

// One dialog as the pictures and tests see it: run opens it and returns only after its modal loop
// ends, so whoever calls run must first arrange for something to close it.
struct EveryDialogEntry {
    const wchar_t *name;    // the picture's file name, without theme and DPI
    // Builds its own inputs on each call, so an entry can run again, at another DPI, with nothing
    // left over from the run before.
    std::function<void()> run;
    // A dialog of pages: how many, their names in the pictures' names, and how one is shown in
    // the running dialog. The controls of every page exist whichever one shows.
    i32 pages = 0;
    // Holds pages names, where name i belongs to the page that showPage shows for i; it stays null
    // when pages is 0.
    const wchar_t *const *pageNames = nullptr;
    // Takes the open dialog's handle and a page index from 0 to pages - 1, and switches the
    // running dialog to that page.
    std::function<void(HWND, i32)> showPage;
};

// A 320 x 240 gradient with a selection inside, for the dialogs that work on a document.
inline Document *EveryDialogSampleDocument() {
    Document *doc = DocNew(320, 240, 72, 0xFFFFFFFF, 16777216);
    // Writes into layer 0's pixels directly, row by row with a stride of 320.
    u32 *p = doc->layers[0]->pixels;
    // Red rises with x and green with y over the full 0 to 255 range, blue stays 0x80 and alpha is
    // opaque; at x = 160, red is 160 * 255 / 319 = 127 after integer division, and at x = 319 it
    // reaches 255.
    for (i32 y = 0; y < 240; y++)
        for (i32 x = 0; x < 320; x++)
            p[y * 320 + x] = 0xFF000000u | ((u32)(x * 255 / 319) << 16) | ((u32)(y * 255 / 239) << 8) | 0x80;
    // A mask of 200 by 160 with every byte at 255, exactly the size of the rectangle below (260 -
    // 60 by 200 - 40), so the whole rectangle is selected.
    std::vector<u8> shape(200 * 160, 255);
    // Replace mode makes this rectangle the document's only selection.
    SelCombine(doc, shape.data(), Rect{60, 40, 260, 200}, SelModeReplace);
    return doc;
}

// Builds a new list on each call; the entries' order is the order in which the pictures and tests
// go through them.
inline std::vector<EveryDialogEntry> EveryDialog() {
    std::vector<EveryDialogEntry> all;
    // Makes single-page entries: only the name and run are set, and the page fields keep their
    // defaults.
    auto add = [&](const wchar_t *name, std::function<void()> run) { all.push_back({name, std::move(run)}); };
    // The same number prompt twice, with a different title, label and numeric arguments, so each
    // wording gets its own picture.
    add(L"number", [] {
        double v = 4;
        DlgAskNumber(nullptr, L"Grow Selection", L"Pixels:", &v, 1, 500, 0);
    });
    add(L"number-fill", [] {
        double v = 4;
        DlgAskNumber(nullptr, L"Fill Selection from Surroundings", L"Grow selection by (px):", &v, 0, 50, 0);
    });
    add(L"feather", [] {
        double r = 4;
        DlgFeather(nullptr, &r, L"Feather Selection");
    });
    add(L"slideshow", [] {
        i32 s = 5, f = 0, t = 2;
        DlgSlideshow(nullptr, &s, &f, &t);
    });
    add(L"text", [] {
        // The 64 passed after text is that buffer's size in characters; the \r\n makes the sample
        // text two lines.
        wchar_t text[64] = L"Hello,\r\nVelmora", face[64] = L"Arial";
        i32 size = 72, b = 1, i = 0, u = 0;
        u32 colour = 0xFF1F6FE5;
        DlgText(nullptr, text, 64, face, &size, &b, &i, &u, &colour);
    });
    add(L"about", [] { DlgAbout(nullptr); });
    add(L"jpeg", [] {
        SaveOptions o = {IMAGE_FORMAT_JPEG, 90, 0, 0};
        DlgSaveOptions(nullptr, &o);
    });
    add(L"webp", [] {
        SaveOptions o = {IMAGE_FORMAT_WEBP, 80, 0, 0};
        DlgSaveOptions(nullptr, &o);
    });
    add(L"capture", [] {
        i32 mode = 0, delay = 3;
        u8 cursor = 0;
        DlgScreenCapture(nullptr, &mode, &delay, &cursor);
    });
    add(L"hdr", [] {
        float ev = 0;
        DlgOpenHdr(nullptr, &ev);
    });
    add(L"upscayl", [] {
        i32 scale = 4, model = 0;
        u8 tta = 0;
        DlgUpscayl(nullptr, L"Upscale \x201Cphoto.jpg\x201D (4000 x 3000) with Upscayl.", &scale, &model, &tta);
    });
    add(L"open-tabs", [] { DlgOpenTabs(nullptr); });

    // Pairs a picture name with an effect dialog that takes an owner and a document.
    struct Effect {
        const wchar_t *name;
        bool (*entry)(HWND, Document *);
    };
    // Static, so the table outlives the call; each lambda below copies only its function pointer.
    static const Effect kEffects[] = {
        {L"fx-brightness-contrast", EffectDlgBrightnessContrast}, {L"fx-gamma", EffectDlgGamma},
        {L"fx-hue-saturation", EffectDlgHueSaturation},           {L"fx-colorize", EffectDlgColorize},
        {L"fx-posterize", EffectDlgPosterize},                    {L"fx-threshold", EffectDlgThreshold},
        {L"fx-gaussian-blur", EffectDlgGaussianBlur},             {L"fx-blur", EffectDlgBlur},
        {L"fx-lens-blur", EffectDlgLensBlur},                     {L"fx-motion-blur", EffectDlgMotionBlur},
        {L"fx-sharpen", EffectDlgSharpen},                        {L"fx-add-noise", EffectDlgAddNoise},
        {L"fx-pixelate", EffectDlgPixelate},                      {L"fx-hdr-tone-map", EffectDlgHdrToneMap},
        {L"fx-spiral", EffectDlgSpiral},                          {L"fx-whiten-area", EffectDlgWhitenArea},
    };
    for (const Effect &e : kEffects) {
        add(e.name, [entry = e.entry] {
            // Each run makes its own sample document and frees it once the dialog closes, so no
            // effect dialog sees another's changes.
            Document *doc = EveryDialogSampleDocument();
            entry(nullptr, doc);
            DocDestroy(doc);
        });
    }

    add(L"new-image", [] {
        NewImageOptions o = {2560, 1440, 72, 16777216, 0xFF000000, 0};
        DlgNewImage(nullptr, &o);
    });
    // Indexed by the mode value passed to the dialog as the requested mode, 0 to 2, so each
    // picture shows the dialog opened in another mode.
    static const wchar_t *const kModes[] = {L"resize-nearest", L"resize-resample", L"resize-upscale"};
    for (i32 mode = 0; mode < 3; mode++) {
        add(kModes[mode], [mode] {
            i32 w = 4000, h = 3000;
            ResizeOptions o = {};
            DlgResizeImage(nullptr, 4000, 3000, mode, &w, &h, &o);
        });
    }
    add(L"canvas-size", [] {
        i32 w = 800, h = 600, column = 1, row = 1;
        u32 colour = 0xFFFFFFFF;
        DlgCanvasSize(nullptr, 800, 600, &w, &h, &column, &row, &colour);
    });
    add(L"resize-layer", [] {
        i32 w = 320, h = 200, method = 7;
        DlgResizeLayer(nullptr, 320, 200, &w, &h, &method);
    });
    add(L"free-rotate", [] {
        double angle = 15;
        u8 expand = 1;
        u32 colour = 0;
        DlgFreeRotate(nullptr, &angle, &expand, &colour);
    });
    add(L"color-depth", [] {
        ColorDepthParams p = {256, 1, 0};
        DlgColorDepth(nullptr, nullptr, &p);
    });
    add(L"lens-flare", [] {
        Document *doc = EveryDialogSampleDocument();
        DlgLensFlare(nullptr, doc);
        DocDestroy(doc);
    });
    add(L"settings", [] { DlgSettings(nullptr); });
    add(L"batch", [] { DlgBatchConversion(nullptr); });
    add(L"print", [] {
        Document *doc = EveryDialogSampleDocument();
        PrintSettings settings = {};
        settings.margin = 0.25;
        settings.centre = 1;
        settings.copies = 1;
        DlgPrint(nullptr, doc, &settings);
        // The dialog can leave a device mode in settings; it is freed here, before the document.
        XFree(settings.devMode);
        DocDestroy(doc);
    });

    // The layer dialog on a layer with its drop shadow on; a page per effect, chosen in its list.
    static const wchar_t *const kPageNames[LayerFxCount] = {
        L"bevel", L"bloom", L"color-overlay", L"drop-shadow",
        L"gradient-overlay", L"inner-glow", L"outer-glow", L"stroke",
    };
    // Built by hand rather than with add, because this entry also fills the page fields.
    EveryDialogEntry layer = {L"layer-props", [] {
                                  Document *doc = EveryDialogSampleDocument();
                                  // Turns the drop shadow on, so the dialog opens with one effect
                                  // in use.
                                  doc->layers[0]->dropShadow.enabled = 1;
                                  DlgLayerProperties(nullptr, doc, 0);
                                  DocDestroy(doc);
                              }};
    layer.pages = LayerFxCount;
    // The page names follow the order of the effect list's entries, because showPage selects entry
    // i for page i.
    layer.pageNames = kPageNames;
    layer.showPage = [](HWND dlg, i32 page) {
        // The effect list is item 20 shifted by DlgItemIdOffset. CB_SETCURSEL sends no
        // notification, so CBN_SELCHANGE is sent by hand to make the dialog switch pages.
        HWND list = GetDlgItem(dlg, 20 + DlgItemIdOffset);
        SendMessageW(list, CB_SETCURSEL, (WPARAM)page, 0);
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(20 + DlgItemIdOffset, CBN_SELCHANGE), (LPARAM)list);
    };
    all.push_back(layer);
    return all;
}
