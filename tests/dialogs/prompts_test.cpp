/*
 * Drives the small prompts with scripted input. The number prompts must refuse text that is out of
 * range or not a number, and the remembered variant must store what it accepts. Each small dialog
 * must give its values back on OK and leave them on Cancel, and typed and incoming values are
 * clamped. The Text dialog is tested for its font list, its fallback face and its refusals.
 * Message box answers, the About box and its system name are checked last. Every test shares one
 * owner window and starts from the light theme at 96 DPI with fresh settings.
 */
#include "dialogs/prompts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "canvas/textshape.h"
#include "files/codec/codecs.h"
#include "shell/theme.h"
#include "tests/dialogs/dialog_script.h"
#include "tests/shell/test_dib.h"
#include "tests/support/fonts.h"

using namespace dlgtest;

namespace {

// The fixture for every test here except the system name test, which uses a plain TEST.
class Prompts : public ::testing::Test {
  protected:
    // Runs before each test, so a theme, DPI or stored setting that one test changes never reaches
    // the next.
    void SetUp() override {
        InitOnce();
        UseTheme(false, 96);
        FreshSettings();
    }
    // One owner for the whole suite: Wine without a window manager trips over top-level
    // windows destroyed while their owned boxes' traces are still around.
    static void SetUpTestSuite() { shared_ = new Owner(); }
    // Left empty: the shared owner stays alive until the process ends.
    static void TearDownTestSuite() {}
    static inline Owner *shared_ = nullptr;
    // Every test's owner refers to the one window created for the suite.
    Owner &owner = *shared_;
};

// The number box beside a slider item; its id adds both offsets to the item number.
HWND ValueBox(HWND d, i32 item) { return GetDlgItem(d, item + DlgItemIdOffset + DlgValueBoxOffset); }

// ---------------------------------------------------------------------------------------------
// Number prompts

TEST_F(Prompts, NumberPromptRefusesValuesOutsideItsRangeAndText) {
    struct Case {
        const wchar_t *typed;
        bool accepted;
    };
    // Refused: below the minimum, above the maximum, letters, empty text, a value that overflows
    // and not-a-number. Accepted: both bounds, 1 and 100.
    const Case cases[] = {{L"0.5", false}, {L"100.5", false}, {L"abc", false}, {L"", false},
                          {L"1e999", false}, {L"nan", false}, {L"1", true}, {L"100", true}};
    for (const Case &c : cases) {
        double value = 50;
        std::wstring message;
        Script s;
        s.WaitDialog(L"Size").SetText(1, c.typed).Ok();
        if (!c.accepted) {
            // A refusal shows a message box. The script answers it, then waits for the same
            // dialog, which is still open, and types 42.
            s.AnswerBox(IDOK, &message).WaitDialog(L"Size").SetText(1, L"42").Ok();
        }
        s.Start();
        EXPECT_TRUE(DlgAskNumber(owner.hwnd, L"Size", L"Pixels:", &value, 1, 100, 0));
        EXPECT_TRUE(s.Finished());
        if (c.accepted) {
            // An accepted value must equal the typed text read as a double.
            EXPECT_DOUBLE_EQ(value, wcstod(c.typed, nullptr));
        } else {
            EXPECT_EQ(message, L"Please enter a value between 1 and 100.");
            EXPECT_DOUBLE_EQ(value, 42);  // the dialog stayed open; never a silent 0
        }
    }
}

TEST_F(Prompts, NumberPromptKeepsTheTypedValueAndShowsItsRange) {
    double value = 4;
    std::wstring range;
    Script s;
    s.WaitDialog(L"Grow Selection").Do([&](HWND d) {
        // The range line is the child whose text starts with "Range".
        for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            std::wstring text = Text(c);
            if (text.rfind(L"Range", 0) == 0) range = text;
        }
        EXPECT_EQ(Text(Item(d, 1)), L"4");
    }).SetText(1, L"7.6").Ok();
    s.Start();
    // The remembered prompt stores the accepted value under "Dlg Grow Selection", key c1.
    EXPECT_TRUE(DlgAskNumberRemembered(owner.hwnd, L"Grow Selection", L"Pixels:", &value, 1, 500, 0));
    EXPECT_DOUBLE_EQ(value, 7.6);  // as typed, not rounded to the decimals
    EXPECT_EQ(range, L"Range: 1 \x2013 500");
    EXPECT_EQ(ReadSetting(L"Dlg Grow Selection", L"c1"), L"7.6");

    // Remembered next time; the value passed in is only the default.
    double again = 4;
    std::wstring shown;
    Script s2;
    s2.WaitDialog(L"Grow Selection").Do([&](HWND d) { shown = Text(Item(d, 1)); }).Cancel();
    s2.Start();
    EXPECT_FALSE(DlgAskNumberRemembered(owner.hwnd, L"Grow Selection", L"Pixels:", &again, 1, 500, 0));
    // The stored 7.6 is shown with 0 decimals, as 8.
    EXPECT_EQ(shown, L"8");
    // Cancel leaves the value passed in as it was.
    EXPECT_DOUBLE_EQ(again, 4);

    // The plain prompt neither reads nor writes.
    Script s3;
    s3.WaitDialog(L"Grow Selection").Do([&](HWND d) { shown = Text(Item(d, 1)); }).SetText(1, L"9").Ok();
    s3.Start();
    EXPECT_TRUE(DlgAskNumber(owner.hwnd, L"Grow Selection", L"Pixels:", &again, 1, 500, 0));
    // The plain prompt shows the 4 passed in, not the stored value, and its OK with 9 leaves the
    // stored 7.6 in place.
    EXPECT_EQ(shown, L"4");
    EXPECT_EQ(ReadSetting(L"Dlg Grow Selection", L"c1"), L"7.6");
}

// The label of a number prompt shows in full, measured with the font its control draws in,
// for every caller's label, at 96 and 144 DPI, in both themes; the number box stays beside it
// inside the dialog.
TEST_F(Prompts, NumberPromptShowsEveryCallersLabelInFull) {
    struct Case {
        const wchar_t *title, *label;
        double min, max;
        i32 decimals;
    } cases[] = {{L"Fill Selection from Surroundings", L"Grow selection by (px):", 0, 50, 0},
                 {L"Grow Selection", L"Pixels:", 1, 500, 0},
                 {L"Free Rotate Layer (clockwise)", L"Angle (\u00B0):", -360, 360, 1},
                 {L"Sensitivity", L"Sensitivity", 0, 100, 0}};  // the options bar's longest
    // Four labels at two DPIs in two themes: sixteen dialogs in all.
    for (u32 dpi : {96u, 144u})
        for (bool dark : {false, true})
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message() << dpi << " DPI, " << (dark ? "dark" : "light") << ", "
                                                << c.label);
                UseTheme(dark, dpi);
                i32 textWidth = -1, labelWidth = 0;
                RECT label = {}, box = {}, client = {};
                Script s;
                s.WaitDialog(c.title)
                    .Do([&](HWND d) {
                        HWND control = nullptr;
                        // The label is the child whose text equals the caller's label; if several
                        // match, the last one found is used.
                        for (HWND h = GetWindow(d, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
                            if (Text(h) == c.label) control = h;
                        ASSERT_TRUE(control) << "no label";
                        HDC dc = GetDC(control);
                        HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(control, WM_GETFONT, 0, 0));
                        SIZE size = {};
                        // Measured in the control's own font, so the width compared is the width
                        // the control draws.
                        GetTextExtentPoint32W(dc, c.label, (int)wcslen(c.label), &size);
                        SelectObject(dc, old);
                        ReleaseDC(control, dc);
                        textWidth = size.cx;
                        RECT r;
                        GetClientRect(control, &r);
                        labelWidth = r.right;
                        label = ClientRectIn(d, control);
                        box = ClientRectIn(d, Item(d, 1));
                        GetClientRect(d, &client);
                    })
                    .Cancel();
                s.Start();
                double value = 4;
                EXPECT_FALSE(DlgAskNumber(owner.hwnd, c.title, c.label, &value, c.min, c.max, c.decimals));
                EXPECT_TRUE(s.Finished());
                EXPECT_GT(textWidth, 0);
                EXPECT_LE(textWidth, labelWidth) << "the label is cut off";
                EXPECT_LE(label.right, box.left) << "the label runs under the number box";
                EXPECT_LE(box.right, client.right) << "the number box runs out of the dialog";
            }
    // Back to the fixture's theme for whatever follows.
    UseTheme(false, 96);
}

// ---------------------------------------------------------------------------------------------
// Every small dialog: values on OK, nothing on Cancel

struct SmallDialogCase {
    // Shown in the trace of each pass.
    const char *name;
    // The dialog title the script waits for.
    const wchar_t *title;
    // Changes the controls the way a user would.
    std::function<void(Script &)> edit;
    // Runs the dialog on in/out values reset by the case; returns the dialog's result.
    std::function<bool(HWND owner)> run;
    // Checks the values after OK (changed) or Cancel (as passed in).
    std::function<void(bool accepted)> check;
};

// Each case runs twice from fresh settings, ending with Cancel and then with OK. run must return
// which button ended it, and check compares each value with the changed value or the value passed
// in. Afterwards the owner must be enabled again.
TEST_F(Prompts, EverySmallDialogReturnsItsValuesOnlyOnOk) {
    // The cases capture these by reference; each run resets its own values before its dialog
    // opens.
    double feather;
    i32 seconds, first, transition;
    i32 mode, delay;
    u8 cursor;
    float exposure;
    i32 scale, model;
    u8 tta;
    SaveOptions jpeg, webp;
    wchar_t text[64], face[64];
    i32 size, bold, italic, underline;
    u32 colour;

    const SmallDialogCase cases[] = {
        {"Feather", L"Feather Selection",
         [](Script &s) { s.SetText(1 + DlgValueBoxOffset, L"12.5"); },
         [&](HWND o) { feather = 4; return DlgFeather(o, &feather, L"Feather Selection"); },
         [&](bool ok) { EXPECT_DOUBLE_EQ(feather, ok ? 12.5 : 4.0); }},
        {"Slideshow", L"Slideshow",
         [](Script &s) {
             // 7.6 seconds come back as 8. The two lists are set directly with CB_SETCURSEL, to
             // entries 1 and 2.
             s.SetText(1, L"7.6").Do([](HWND d) {
                 SendMessageW(Item(d, 2), CB_SETCURSEL, 1, 0);
                 SendMessageW(Item(d, 3), CB_SETCURSEL, 2, 0);
             });
         },
         [&](HWND o) {
             seconds = 5, first = 0, transition = 1;
             return DlgSlideshow(o, &seconds, &first, &transition);
         },
         [&](bool ok) {
             EXPECT_EQ(seconds, ok ? 8 : 5);
             EXPECT_EQ(first, ok ? 1 : 0);
             EXPECT_EQ(transition, ok ? 2 : 1);
         }},
        {"Screen Capture", L"Screen Capture",
         [](Script &s) {
             // Value box 2 sets the delay to 12, check 3 turns the cursor on, and entry 1 of list
             // 1 sets mode 1.
             s.SetText(2 + DlgValueBoxOffset, L"12").ClickItem(3).Do(
                 [](HWND d) { SendMessageW(Item(d, 1), CB_SETCURSEL, 1, 0); });
         },
         [&](HWND o) {
             mode = 0, delay = 3, cursor = 0;
             return DlgScreenCapture(o, &mode, &delay, &cursor);
         },
         [&](bool ok) {
             EXPECT_EQ(mode, ok ? 1 : 0);
             EXPECT_EQ(delay, ok ? 12 : 3);
             EXPECT_EQ(cursor, ok ? 1 : 0);
         }},
        {"Open HDR", L"Open HDR Image",
         [](Script &s) { s.SetText(1 + DlgValueBoxOffset, L"-2.5"); },
         [&](HWND o) { exposure = 0; return DlgOpenHdr(o, &exposure); },
         [&](bool ok) { EXPECT_FLOAT_EQ(exposure, ok ? -2.5f : 0.0f); }},
        {"Upscayl", L"Upscayl",
         [](Script &s) {
             // Check 3 turns tta on. Entry 2 of the size list gives scale 4, and entry 5 of the
             // model list gives model 5.
             s.ClickItem(3).Do([](HWND d) {
                 SendMessageW(Item(d, 1), CB_SETCURSEL, 2, 0);
                 SendMessageW(Item(d, 2), CB_SETCURSEL, 5, 0);
             });
         },
         [&](HWND o) {
             scale = 2, model = 0, tta = 0;
             return DlgUpscayl(o, L"Upscale photo.png", &scale, &model, &tta);
         },
         [&](bool ok) {
             EXPECT_EQ(scale, ok ? 4 : 2);
             EXPECT_EQ(model, ok ? 5 : 0);
             EXPECT_EQ(tta, ok ? 1 : 0);
         }},
        {"JPEG", L"JPEG Options",
         [](Script &s) { s.SetText(1 + DlgValueBoxOffset, L"77"); },
         [&](HWND o) {
             // Passes quality 90; the script types 77 into value box 1.
             jpeg = {IMAGE_FORMAT_JPEG, 90, 0, 0};
             return DlgSaveOptions(o, &jpeg);
         },
         [&](bool ok) { EXPECT_EQ(jpeg.quality, ok ? 77 : 90); }},
        {"WebP", L"WebP Options",
         [](Script &s) { s.SetText(1 + DlgValueBoxOffset, L"60").ClickItem(2); },
         [&](HWND o) {
             // Item 2 is the lossless check, clicked along with typing quality 60.
             webp = {IMAGE_FORMAT_WEBP, 90, 0, 0};
             return DlgSaveOptions(o, &webp);
         },
         [&](bool ok) {
             EXPECT_EQ(webp.quality, ok ? 60 : 90);
             EXPECT_EQ(webp.lossless, ok ? 1 : 0);
         }},
        {"Text", L"Text",
         [](Script &s) {
             // The line break in the text is kept. Size is 48, checks 4 and 6 turn bold and
             // underline on, and italic stays 1 because it is never clicked. Item 7 keeps its
             // colour in the window's user data, which is written directly.
             s.SetText(1, L"Hello\r\nthere").SetText(3, L"48").ClickItem(4).ClickItem(6).Do([](HWND d) {
                 SetWindowLongPtrW(Item(d, 7), GWLP_USERDATA, (LONG_PTR)0xFF00FF00);
             });
         },
         [&](HWND o) {
             wcscpy(text, L"Old");
             // A face that is not installed; the fallback is tested separately and is not checked
             // here.
             wcscpy(face, L"No Such Face");
             size = 72, bold = 0, italic = 1, underline = 0, colour = 0xFF112233;
             return DlgText(o, text, 64, face, &size, &bold, &italic, &underline, &colour);
         },
         [&](bool ok) {
             EXPECT_STREQ(text, ok ? L"Hello\r\nthere" : L"Old");
             EXPECT_EQ(size, ok ? 48 : 72);
             EXPECT_EQ(bold, ok ? 1 : 0);
             EXPECT_EQ(italic, 1);
             EXPECT_EQ(underline, ok ? 1 : 0);
             EXPECT_EQ(colour, ok ? 0xFF00FF00u : 0xFF112233u);
         }},
    };
    for (const SmallDialogCase &c : cases) {
        for (bool accept : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (accept ? " OK" : " Cancel"));
            // Fresh settings on each pass, so a value remembered after OK never shows up in the
            // next pass.
            FreshSettings();
            Script s;
            s.WaitDialog(c.title);
            c.edit(s);
            if (accept) s.Ok();
            else s.Cancel();
            s.Start();
            // OK must give true and Cancel false.
            EXPECT_EQ(c.run(owner.hwnd), accept);
            EXPECT_TRUE(s.Finished());
            c.check(accept);
            // A modal dialog disables its owner; once the dialog ends, the owner must be usable
            // again.
            EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
        }
    }
}

TEST_F(Prompts, SlideshowClampsSecondsAndKeepsThemForTextThatIsNoNumber) {
    struct Case {
        const wchar_t *typed;
        i32 seconds;
    };
    // Seconds are rounded, then clamped to 1 through 3600. 0.4 rounds to 0 and becomes 1, and 2.5
    // rounds to 3. Text that gives no finite number, such as abc or 1e999, keeps the 5 passed in.
    const Case cases[] = {{L"0", 1}, {L"0.4", 1}, {L"9999", 3600}, {L"abc", 5}, {L"1e999", 5}, {L"2.5", 3}};
    for (const Case &c : cases) {
        i32 seconds = 5, first = 0, transition = 7;  // a transition past the list is clamped
        Script s;
        s.WaitDialog(L"Slideshow").SetText(1, c.typed).Ok();
        s.Start();
        EXPECT_TRUE(DlgSlideshow(owner.hwnd, &seconds, &first, &transition));
        EXPECT_EQ(seconds, c.seconds);
        // The transition of 7 comes back as 2.
        EXPECT_EQ(transition, 2);
    }
}

TEST_F(Prompts, SaveOptionsAskOnlyForJpegAndWebp) {
    // Formats other than JPEG and WebP return true at once, open no window and keep their quality.
    for (i32 format : {IMAGE_FORMAT_PNG, IMAGE_FORMAT_BMP, IMAGE_FORMAT_GIF, IMAGE_FORMAT_TIFF}) {
        SaveOptions o = {format, 90, 0, 0};
        EXPECT_TRUE(DlgSaveOptions(owner.hwnd, &o));
        EXPECT_EQ(o.quality, 90);
        EXPECT_FALSE(FindTop(L"VLDlg"));
    }
}

TEST_F(Prompts, JpegQualityStartsAtNinetyThenRemembersTheLastAccepted) {
    std::wstring shown;
    SaveOptions o = {IMAGE_FORMAT_JPEG, 0, 0, 0};  // no quality yet
    Script s;
    s.WaitDialog(L"JPEG Options").Do([&](HWND d) { shown = Text(ValueBox(d, 1)); }).SetText(1 + DlgValueBoxOffset, L"83").Ok();
    s.Start();
    EXPECT_TRUE(DlgSaveOptions(owner.hwnd, &o));
    // A quality of 0 opens the dialog at 90.
    EXPECT_EQ(shown, L"90");
    EXPECT_EQ(o.quality, 83);

    // The call passes 90, but the 83 accepted before is shown and given back.
    SaveOptions again = {IMAGE_FORMAT_JPEG, 90, 0, 0};
    Script s2;
    s2.WaitDialog(L"JPEG Options").Do([&](HWND d) { shown = Text(ValueBox(d, 1)); }).Ok();
    s2.Start();
    EXPECT_TRUE(DlgSaveOptions(owner.hwnd, &again));
    EXPECT_EQ(shown, L"83");
    EXPECT_EQ(again.quality, 83);
}

// A face that is not installed gives way to Segoe UI or Arial, else to the first face the
// system classes sans-serif, else serif, so that the first text is never drawn in symbols.
TEST_F(Prompts, TextDialogPreselectsTheFaceOrAFallback) {
    wchar_t names[600][64];
    // Up to 600 installed family names.
    i32 count = GpListFonts(names, 600);
    ASSERT_GT(count, 0) << "no font families installed";
    std::wstring fallback;
    // Traces the expected fallback: Segoe UI or Arial first, in list order. Failing those, it
    // takes the first sans-serif face that is not symbolic, then the first such serif face.
    for (i32 i = 0; i < count && fallback.empty(); i++)
        if (_wcsicmp(names[i], L"Segoe UI") == 0 || _wcsicmp(names[i], L"Arial") == 0) fallback = names[i];
    for (BYTE family : {FF_SWISS, FF_ROMAN})
        for (i32 i = 0; i < count && fallback.empty(); i++)
            if (SystemClassOfFace(names[i]).family == family && !FaceIsSymbolic(names[i])) fallback = names[i];
    ASSERT_FALSE(fallback.empty()) << "no sans-serif or serif face installed";
    struct Case {
        std::wstring face;
        std::wstring expect;
    };
    // The last installed name, written in capitals, must be matched regardless of case and come
    // back in its installed spelling.
    std::wstring upper = names[count - 1];
    for (wchar_t &ch : upper) ch = towupper(ch);
    const Case cases[] = {{L"No Such Face", fallback}, {upper, names[count - 1]}};
    for (const Case &c : cases) {
        wchar_t text[32] = L"x", face[64];
        wcscpy(face, c.face.c_str());
        i32 size = 20, b = 0, i = 0, u = 0;
        u32 colour = 0xFF000000;
        std::wstring selected;
        Script s;
        s.WaitDialog(L"Text").Do([&](HWND d) { selected = Text(Item(d, 2)); }).Ok();
        s.Start();
        EXPECT_TRUE(DlgText(owner.hwnd, text, 32, face, &size, &b, &i, &u, &colour));
        EXPECT_EQ(selected, c.expect);
        // The face buffer is rewritten with the face the list selected.
        EXPECT_EQ(std::wstring(face), c.expect);
    }
}

// The font list shows each name in its own face, except where a face has symbols in place of
// letters: its name is shown in the interface font, so that it can be read.
TEST_F(Prompts, TextDialogShowsTheNameOfASymbolFaceInTheInterfaceFont) {
    wchar_t names[600][64];
    i32 count = GpListFonts(names, 600);
    i32 symbolic = -1, letters = -1;
    for (i32 i = 0; i < count; i++) {
        // One reference, chosen per name, records the first symbolic face and the first face with
        // letters.
        i32 &first = FaceIsSymbolic(names[i]) ? symbolic : letters;
        if (first < 0) first = i;
    }
    ASSERT_GE(letters, 0) << "no face with letters installed";
    // Skipped rather than failed when no symbolic face is installed.
    if (symbolic < 0) GTEST_SKIP() << "no face with symbols in place of letters is installed";
    struct Case {
        i32 entry;
        bool ownFace;
    };
    const Case cases[] = {{symbolic, false}, {letters, true}};
    // The size of the drawn entry, scaled like the dialog.
    const i32 w = DlgScale(300), h = DlgScale(26);
    Script s;
    s.WaitDialog(L"Text").Do([&](HWND d) {
        HWND list = Item(d, 2);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << names[c.entry]);
            TestDib shown(w, h, 0);
            // Builds an owner-draw request for one entry, as the combo box would send it, and has
            // it drawn into a 32-bit bitmap.
            DRAWITEMSTRUCT di = {};
            di.CtlType = ODT_COMBOBOX;
            di.CtlID = (UINT)GetDlgCtrlID(list);
            di.itemID = (UINT)c.entry;
            di.itemAction = ODA_DRAWENTIRE;
            di.hwndItem = list;
            di.hDC = shown.dc;
            di.rcItem = RECT{0, 0, w, h};
            SendMessageW(d, WM_DRAWITEM, di.CtlID, (LPARAM)&di);

            // The entry as it should read: its name on the list's background, in its own face
            // at the list's size or in the interface font.
            TestDib expected(w, h, 0);
            RECT all = {0, 0, w, h};
            UiFillRect(expected.dc, &all, gApp.clrEdit);
            LOGFONTW lf = {};
            // 18 units, scaled and given as a negative number, so it is a character height.
            lf.lfHeight = -DlgScale(18);
            lf.lfWeight = FW_NORMAL;
            lf.lfCharSet = DEFAULT_CHARSET;
            lf.lfQuality = CLEARTYPE_QUALITY;
            wcscpy(lf.lfFaceName, names[c.entry]);
            HFONT own = CreateFontIndirectW(&lf);
            RECT text = {DlgScale(6), 0, w - DlgScale(4), h};
            UiDrawText(expected.dc, names[c.entry], &text, gApp.clrText, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
                       c.ownFace ? own : gApp.fontUi);
            DeleteObject(own);
            // The drawn entry must equal the expected drawing pixel for pixel.
            EXPECT_TRUE(shown.Pixels() == expected.Pixels());
        }
    }).Cancel();
    s.Start();
    wchar_t text[32] = L"x", face[64] = L"Arial";
    i32 size = 20, b = 0, i = 0, u = 0;
    u32 colour = 0xFF000000;
    EXPECT_FALSE(DlgText(owner.hwnd, text, 32, face, &size, &b, &i, &u, &colour));
    EXPECT_TRUE(s.Finished());
}

// A face the renderer cannot draw is never offered nor preselected, and a text that cannot be
// drawn as set is explained while the dialog stays open.
TEST_F(Prompts, TextDialogOffersFacesThatDrawAndExplainsTextItCannotDraw) {
    // The families that the support code finds the renderer cannot draw; the list may be empty.
    const std::vector<std::wstring> undrawable = UndrawableFontFamilies();
    struct Case {
        const char *what;
        std::wstring face;       // the incoming face
        const wchar_t *size;     // typed first; 40 is typed after a refusal
        const wchar_t *message;  // the refusal, or null
    };
    // Some 1,300,000 pixels high at 2000 px, however narrow the face draws it.
    std::wstring line;
    for (i32 k = 0; k < 600; k++) line += L"WW\r\n";
    std::vector<Case> cases = {
        {"too large", L"Arial", L"2000",
         L"This text is too large to draw at 2000 px. Choose a smaller size or a shorter text."},
        {"fits", L"Arial", L"40", nullptr},
    };
    // Added only when such a family exists.
    if (!undrawable.empty()) cases.push_back({"face that cannot be drawn", undrawable[0], L"40", nullptr});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wchar_t text[4096], face[64];
        wcscpy(text, line.c_str());
        wcscpy(face, c.face.c_str());
        i32 size = 20, b = 0, i = 0, u = 0;
        u32 colour = 0xFF000000;
        std::wstring selected, message;
        std::vector<std::wstring> offered;
        Script s;
        s.WaitDialog(L"Text").Do([&](HWND d) {
            HWND list = Item(d, 2);
            for (i32 k = 0; k < (i32)SendMessageW(list, CB_GETCOUNT, 0, 0); k++) {
                wchar_t entry[64] = {};
                SendMessageW(list, CB_GETLBTEXT, (WPARAM)k, (LPARAM)entry);
                offered.push_back(entry);
            }
            selected = Text(list);
        });
        s.SetText(3, c.size).Ok();
        // After a refusal, the script answers the box and types 40 in the dialog that stays open.
        // Without a refusal, no message may appear.
        if (c.message) s.AnswerBox(IDOK, &message).WaitDialog(L"Text").SetText(3, L"40").Ok();
        s.Start();
        EXPECT_TRUE(DlgText(owner.hwnd, text, 4096, face, &size, &b, &i, &u, &colour));
        EXPECT_TRUE(s.Finished());
        EXPECT_EQ(message, c.message ? c.message : L"");
        // Every case ends with a size of 40.
        EXPECT_EQ(size, 40);
        // The face given back is the one the list showed.
        EXPECT_EQ(std::wstring(face), selected);
        for (const std::wstring &no : undrawable)
            for (const std::wstring &entry : offered) EXPECT_NE(entry, no);
        TextStyle style = {};
        wcscpy(style.face, face);
        style.size = size;
        u32 *pixels = nullptr;
        i32 w = 0, h = 0;
        // The returned face must draw with the renderer.
        EXPECT_TRUE(GpRenderText(L"Velmora", &style, &pixels, &w, &h)) << "the chosen face draws";
        XFree(pixels);
    }
    // The skip comes last, so the other cases have already run.
    if (undrawable.empty()) GTEST_SKIP() << kNoUndrawableFamily;
}

// OK with an empty text makes the dialog return false and leaves the text and size as they were
// passed in.
TEST_F(Prompts, TextDialogWithEmptyTextIsNotAccepted) {
    wchar_t text[32] = L"Keep", face[64] = L"Arial";
    i32 size = 20, b = 0, i = 0, u = 0;
    u32 colour = 0xFF000000;
    Script s;
    s.WaitDialog(L"Text").SetText(1, L"").SetText(3, L"99").Ok();
    s.Start();
    EXPECT_FALSE(DlgText(owner.hwnd, text, 32, face, &size, &b, &i, &u, &colour));
    EXPECT_STREQ(text, L"Keep");
    EXPECT_EQ(size, 20);
}

TEST_F(Prompts, TextDialogClampsTheSizeAndCutsTheText) {
    struct Case {
        const wchar_t *typed;
        i32 size;
    };
    // Size is clamped to 4 through 2000. Text that is not a number keeps 30, and 12.5 rounds to
    // 13.
    const Case cases[] = {{L"1", 4}, {L"5000", 2000}, {L"abc", 30}, {L"12.5", 13}};
    for (const Case &c : cases) {
        wchar_t text[6] = L"", face[64] = L"Arial";
        i32 size = 30, b = 0, i = 0, u = 0;
        u32 colour = 0x00ABCDEF;
        Script s;
        s.WaitDialog(L"Text").SetText(1, L"abcdefghij").SetText(3, c.typed).Ok();
        s.Start();
        // A buffer of 6: of the ten letters typed, five are kept plus the terminator.
        EXPECT_TRUE(DlgText(owner.hwnd, text, 6, face, &size, &b, &i, &u, &colour));
        EXPECT_STREQ(text, L"abcde");
        EXPECT_EQ(size, c.size);
        // The colour comes back opaque: 0x00ABCDEF becomes 0xFFABCDEF.
        EXPECT_EQ(colour, 0xFFABCDEFu);
    }
}

TEST_F(Prompts, UpscaylListsClampIncomingChoices) {
    // Both values lie outside their lists.
    i32 scale = 9, model = -3;
    u8 tta = 0;
    std::wstring sizeShown, modelShown;
    Script s;
    s.WaitDialog(L"Upscayl").Do([&](HWND d) {
        sizeShown = Text(Item(d, 1));
        modelShown = Text(Item(d, 2));
    }).Ok();
    s.Start();
    // A null title is accepted.
    EXPECT_TRUE(DlgUpscayl(owner.hwnd, nullptr, &scale, &model, &tta));
    // Scale 9 shows the last size, 4x, and model -3 shows the first model. OK returns the clamped
    // values.
    EXPECT_EQ(sizeShown, L"4x");
    EXPECT_EQ(modelShown, L"Upscayl Standard");
    EXPECT_EQ(scale, 4);
    EXPECT_EQ(model, 0);
}

// ---------------------------------------------------------------------------------------------
// Message boxes

TEST_F(Prompts, YesNoCancelAnswers) {
    struct Case {
        i32 button, result;
    };
    // Yes, No and Cancel give 1, 0 and -1.
    for (Case c : {Case{IDYES, 1}, Case{IDNO, 0}, Case{IDCANCEL, -1}}) {
        std::wstring text;
        Script s;
        s.AnswerBox(c.button, &text);
        s.Start();
        // The box shows exactly the text passed in.
        EXPECT_EQ(DlgAskYesNoCancel(owner.hwnd, L"Save changes?", nullptr), c.result);
        EXPECT_EQ(text, L"Save changes?");
    }
}

TEST_F(Prompts, CloseAllCountsDocumentsAndTheBrowseTab) {
    struct Case {
        i32 docs;
        u8 browse;
        i32 answer;
        const wchar_t *text;
        bool result;
    };
    // The count is the documents plus the browse tab when it is open. A count of one asks in the
    // singular, and No returns false.
    const Case cases[] = {
        {1, 0, IDYES, L"Close the open tab?", true},
        {0, 1, IDYES, L"Close the open tab?", true},
        {1, 1, IDYES, L"Close all 2 open tabs?", true},
        {3, 0, IDNO, L"Close all 3 open tabs?", false},
    };
    // Saved and put back, so the globals changed here do not reach other tests.
    i32 savedCount = gApp.docCount;
    u8 savedBrowse = gApp.browseOpen;
    for (const Case &c : cases) {
        gApp.docCount = c.docs;
        gApp.browseOpen = c.browse;
        std::wstring text;
        Script s;
        s.AnswerBox(c.answer, &text);
        s.Start();
        EXPECT_EQ(DlgConfirmCloseAll(owner.hwnd), c.result);
        EXPECT_EQ(text, c.text);
    }
    gApp.docCount = savedCount;
    gApp.browseOpen = savedBrowse;
}

// ---------------------------------------------------------------------------------------------
// About

TEST_F(Prompts, AboutShowsVersionAndThisComputer) {
    std::vector<std::wstring> texts;
    Script s;
    // The box has no Cancel button, its OK button reads "Close", and Enter closes it with result
    // 1.
    s.WaitDialog(L"About Velmora").Do([&](HWND d) {
        for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) texts.push_back(Text(c));
        EXPECT_FALSE(GetDlgItem(d, IDCANCEL));
        EXPECT_EQ(Text(GetDlgItem(d, IDOK)), L"Close");
    }).Key(VK_RETURN);
    s.Start();
    EXPECT_EQ(DlgAbout(owner.hwnd), 1);
    EXPECT_TRUE(s.Finished());
    auto has = [&](const wchar_t *part) {
        for (const std::wstring &t : texts)
            if (t.find(part) != std::wstring::npos) return true;
        return false;
    };
    EXPECT_TRUE(has(L"Velmora 2.9.7"));
    EXPECT_TRUE(has(L"About 17,364 lines of code. Executable size: "));
    EXPECT_TRUE(has(L"This computer:\nProcessor: "));
    EXPECT_TRUE(has(L"logical processor"));
    MEMORYSTATUSEX m = {};
    m.dwLength = sizeof m;
    GlobalMemoryStatusEx(&m);
    wchar_t memory[64];
    // Total memory in whole gigabytes, rounded to the nearest. Adding 2^29, half of 2^30, before
    // the shift turns 15.6 GB into 16.
    swprintf(memory, 64, L"\nMemory: %d GB RAM\n", (int)((m.ullTotalPhys + (1ull << 29)) >> 30));
    EXPECT_TRUE(has(memory));
    EXPECT_TRUE(has(L", 64-bit"));
    EXPECT_TRUE(has(L"Version 2.9.7"));
}

TEST(AboutSystemName, NamesWindowsFromTheRegistryValues) {
    struct Case {
        const wchar_t *product, *display, *build, *expect;
    };
    // Builds 22631 and 22000 are named Windows 11 even though the product name says 10, while
    // build 19045 stays 10. An empty display version is left out, and an empty product name gives
    // plain "Windows".
    const Case cases[] = {
        {L"Windows 10 Pro", L"23H2", L"22631", L"Windows 11 Pro 23H2 (build 22631)"},
        {L"Windows 10 Pro", L"22H2", L"19045", L"Windows 10 Pro 22H2 (build 19045)"},
        {L"Windows 10", L"", L"22000", L"Windows 11 (build 22000)"},
        {L"Windows 7 Ultimate", L"", L"7601", L"Windows 7 Ultimate (build 7601)"},
        {L"", L"", L"26100", L"Windows (build 26100)"},
        {L"Windows Server 2022", L"21H2", L"20348", L"Windows Server 2022 21H2 (build 20348)"},
    };
    for (const Case &c : cases) {
        wchar_t out[128];
        DlgAboutSystemName(c.product, c.display, c.build, out, 128);
        EXPECT_STREQ(out, c.expect);
    }
}

}  // namespace
