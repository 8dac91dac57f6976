/*
 * Tests the theme code through the shared global gApp. ThemeLoadPalette must pick the light or
 * dark column of a fixed palette, from themeMode or, when following the system, from the current
 * user's AppsUseLightTheme registry value. Brushes and fonts must be rebuilt from the palette and
 * the DPI, and the objects they replace must be deleted. UiFillRect and UiDrawText are checked by
 * reading TestDib pixels back and comparing them with plain GDI drawing. Each test sets the gApp
 * fields it relies on (themeMode, dpi) before calling, since earlier tests leave theirs behind.
 */
#include "shell/theme.h"

#include <gtest/gtest.h>

#include "shell/app.h"
#include "tests/shell/test_dib.h"

namespace {

// A pointer to member lets ExpectPalette read each AppState field by row; light and dark hold the
// expected 0xAARRGGBB values.
struct PaletteRow {
    const char *name;
    u32 AppState::*field;
    u32 light, dark;
};

// The palette as designed, column by column.
const PaletteRow kPalette[] = {
    {"clrWindow", &AppState::clrWindow, 0xFFCACACD, 0xFF1E1E22},
    {"clrPanel", &AppState::clrPanel, 0xFFD4D4D6, 0xFF2A2A30},
    {"clrField", &AppState::clrField, 0xFFCCCCD0, 0xFF242429},
    {"clrBorder", &AppState::clrBorder, 0xFFAFAFB7, 0xFF3C3C44},
    {"clrText", &AppState::clrText, 0xFF1C1C22, 0xFFE8E8EC},
    {"clrTextDim", &AppState::clrTextDim, 0xFF565664, 0xFF9C9CA8},
    {"clrAccent", &AppState::clrAccent, 0xFF1F6FE5, 0xFF4A90F0},
    {"clrOnAccent", &AppState::clrOnAccent, 0xFFFFFFFF, 0xFFFFFFFF},
    {"clrCanvas", &AppState::clrCanvas, 0xFFA4A4AB, 0xFF141417},
    {"clrHover", &AppState::clrHover, 0xFFC0C0C6, 0xFF3A3A43},
    {"clrPressed", &AppState::clrPressed, 0xFFB2B2BB, 0xFF484853},
    {"clrEdit", &AppState::clrEdit, 0xFFD8D8D8, 0xFF1A1A1E},
    {"clrTabStrip", &AppState::clrTabStrip, 0xFFC1C1C6, 0xFF1A1A1E},
    {"clrTabActive", &AppState::clrTabActive, 0xFFD4D4D6, 0xFF2A2A30},
    {"clrTabHover", &AppState::clrTabHover, 0xFFAAB4CA, 0xFF3A3A43},
};

// Every row is checked, not just the first mismatch, and each failure names the field and the mode
// so a wrong colour can be found at once.
void ExpectPalette(bool dark) {
    EXPECT_EQ(gApp.dark, dark ? 1 : 0);
    for (const PaletteRow &row : kPalette)
        EXPECT_EQ(gApp.*row.field, dark ? row.dark : row.light) << row.name << (dark ? " dark" : " light");
}

const wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets (or with value < 0 removes) the system's AppsUseLightTheme for one test and puts the
// prefix's previous state back afterwards.
class SystemThemeValue {
  public:
    // Records whether the value existed, and its DWORD, before any Set, so the destructor can put
    // back exactly that state.
    SystemThemeValue() {
        DWORD size = sizeof saved_;
        had_ = RegGetValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                            &saved_, &size) == ERROR_SUCCESS;
    }
    // A value that was absent is removed again rather than written as 0, which would read as dark.
    ~SystemThemeValue() { Set(had_ ? (int)saved_ : -1); }
    void Set(int value) {
        HKEY key;
        // Opens the key or creates it; if that fails, Set does nothing and the test runs against
        // whatever the system holds.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        if (value < 0) {
            RegDeleteValueW(key, L"AppsUseLightTheme");
        } else {
            DWORD v = (DWORD)value;
            RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, (const BYTE *)&v, sizeof v);
        }
        RegCloseKey(key);
    }

  private:
    bool had_ = false;
    DWORD saved_ = 0;
};

// Each explicit mode is set against the opposite system value, so a palette taken from the
// registry would land in the wrong column.
TEST(ThemePalette, ExplicitModesIgnoreTheSystem) {
    SystemThemeValue system;
    system.Set(1);  // system light
    gApp.themeMode = THEME_DARK;
    ThemeLoadPalette();
    ExpectPalette(true);
    system.Set(0);  // system dark
    gApp.themeMode = THEME_LIGHT;
    ThemeLoadPalette();
    ExpectPalette(false);
}

// themeMode is set once, so each ThemeLoadPalette call must read the registry again to see the
// value just changed.
TEST(ThemePalette, FollowSystemReadsAppsUseLightTheme) {
    SystemThemeValue system;
    gApp.themeMode = THEME_FOLLOW_SYSTEM;
    system.Set(0);
    ThemeLoadPalette();
    ExpectPalette(true);
    system.Set(1);
    ThemeLoadPalette();
    ExpectPalette(false);
    system.Set(-1);  // missing value means light
    ThemeLoadPalette();
    ExpectPalette(false);
}

// `before` is taken before ThemeCreateBrushes, so on the second pass it is the first pass's brush;
// GetObjectType returns 0 once a handle is deleted. Example: light clrPanel 0xFFD4D4D6 must become
// RGB(0xD4, 0xD4, 0xD6).
TEST(ThemeBrushes, MadeFromThePaletteAndReplaced) {
    for (int mode : {THEME_LIGHT, THEME_DARK}) {
        gApp.themeMode = mode;
        ThemeLoadPalette();
        HBRUSH before = gApp.brPanel;
        ThemeCreateBrushes();
        struct {
            HBRUSH brush;
            u32 color;
        } cases[] = {{gApp.brWindow, gApp.clrWindow}, {gApp.brPanel, gApp.clrPanel}, {gApp.brEdit, gApp.clrEdit}};
        for (auto &c : cases) {
            LOGBRUSH lb = {};
            ASSERT_EQ(GetObjectW(c.brush, sizeof lb, &lb), (int)sizeof lb);
            EXPECT_EQ(lb.lbStyle, (UINT)BS_SOLID);
            // GDI order: red in the low byte.
            EXPECT_EQ(lb.lbColor, RGB((c.color >> 16) & 0xFF, (c.color >> 8) & 0xFF, c.color & 0xFF));
        }
        if (before) {
            EXPECT_EQ(GetObjectType(before), 0u) << "the previous brush is deleted";
        }
    }
}

struct FontCase {
    u32 dpi;
    LONG ui, uiBold, small, title;
};

TEST(ThemeFonts, HeightsAndWeightsFollowTheDpi) {
    // MulDiv rounds halves away from zero: 13 x 1.5 = 19.5 -> 20, 11 x 1.5 = 16.5 -> 17.
    const FontCase cases[] = {{96, -13, -13, -11, -18}, {144, -20, -20, -17, -27}, {120, -16, -16, -14, -23}};
    // At 120 dpi the scale is 1.25: 13 gives 16.25, so 16; 11 gives 13.75, so 14; 18 gives 22.5,
    // so 23.
    for (const FontCase &c : cases) {
        gApp.dpi = c.dpi;
        HFONT before = gApp.fontUi;
        ThemeCreateFonts();
        struct {
            HFONT font;
            LONG height, weight;
        } fonts[] = {{gApp.fontUi, c.ui, 400}, {gApp.fontUiBold, c.uiBold, 600}, {gApp.fontSmall, c.small, 400},
                     {gApp.fontTitle, c.title, 600}};
        for (auto &f : fonts) {
            LOGFONTW lf = {};
            ASSERT_EQ(GetObjectW(f.font, sizeof lf, &lf), (int)sizeof lf);
            EXPECT_EQ(lf.lfHeight, f.height) << "dpi " << c.dpi;
            EXPECT_EQ(lf.lfWeight, f.weight);
            EXPECT_STREQ(lf.lfFaceName, L"Segoe UI");
            EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
            EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
        }
        if (before) {
            EXPECT_EQ(GetObjectType(before), 0u) << "the previous font is deleted";
        }
    }
    // Puts the fonts back at 96 dpi so later tests do not measure text in 120-dpi fonts.
    gApp.dpi = 96;
    ThemeCreateFonts();
}

// Both a null window and a real one must give at least 72, so code that scales by the DPI never
// scales by 0.
TEST(ThemeDpi, NeverZero) {
    EXPECT_GE(MainGetWindowDpi(nullptr), 72u);
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_GE(MainGetWindowDpi(hwnd), 72u);
    DestroyWindow(hwnd);
}

// The right and bottom edges are exclusive: (14, 15) is the last pixel filled, while (15, 10) and
// (10, 16) stay untouched. Filled pixels are compared through Rgb because the stored alpha is not
// what is tested.
TEST(UiFillRect, FillsExactlyTheRectangle) {
    TestDib dib(20, 20, 0x00123456);
    RECT rc = {5, 6, 15, 16};
    UiFillRect(dib.dc, &rc, 0xFF1F6FE5);
    EXPECT_EQ(dib.Rgb(5, 6), 0x1F6FE5u);
    EXPECT_EQ(dib.Rgb(14, 15), 0x1F6FE5u);
    EXPECT_EQ(dib.At(4, 6), 0x00123456u);
    EXPECT_EQ(dib.At(15, 10), 0x00123456u);
    EXPECT_EQ(dib.At(10, 16), 0x00123456u);
    EXPECT_EQ(GetBkColor(dib.dc), RGB(0x1F, 0x6F, 0xE5)) << "the background colour stays set";
}

class UiDrawTextTest : public ::testing::Test {
  protected:
    // A fixed 96 dpi makes the fonts match those the reference drawing selects, so pixel vectors
    // compare byte for byte.
    void SetUp() override {
        gApp.dpi = 96;
        ThemeCreateFonts();
    }
    // Text drawn with plain DrawTextW in the given font and flags, for comparison.
    static std::vector<u32> Reference(const wchar_t *text, HFONT font, UINT flags) {
        // Uses the same 120 x 30 black DIB, transparent background and white text as the tests, so
        // only font and flags can differ.
        TestDib dib(120, 30, 0);
        RECT rc = {0, 0, 120, 30};
        HGDIOBJ old = SelectObject(dib.dc, font);
        SetBkMode(dib.dc, TRANSPARENT);
        SetTextColor(dib.dc, RGB(255, 255, 255));
        DrawTextW(dib.dc, text, -1, &rc, flags);
        SelectObject(dib.dc, old);
        return dib.Pixels();
    }
};

// The inequality proves the string renders differently when prefixes are processed; without it,
// matching the DT_NOPREFIX reference would show nothing.
TEST_F(UiDrawTextTest, AmpersandsAreShownAsTheyAre) {
    TestDib dib(120, 30, 0);
    RECT rc = {0, 0, 120, 30};
    UiDrawText(dib.dc, L"A&B &&", &rc, 0xFFFFFFFF, DT_LEFT | DT_SINGLELINE, gApp.fontUi);
    std::vector<u32> drawn = dib.Pixels();
    EXPECT_EQ(drawn, Reference(L"A&B &&", gApp.fontUi, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX));
    EXPECT_NE(drawn, Reference(L"A&B &&", gApp.fontUi, DT_LEFT | DT_SINGLELINE)) << "the comparison must see prefixes";
}

// fontTitle is selected first so the test can show both that it was not used to draw and that it
// is the current font again afterwards; the background mode and text colour are expected to stay
// as UiDrawText set them.
TEST_F(UiDrawTextTest, NullFontMeansFontUiAndThePreviousFontComesBack) {
    TestDib dib(120, 30, 0);
    HGDIOBJ original = SelectObject(dib.dc, gApp.fontTitle);
    RECT rc = {0, 0, 120, 30};
    UiDrawText(dib.dc, L"Layer 12", &rc, 0xFFFFFFFF, DT_LEFT | DT_SINGLELINE, nullptr);
    EXPECT_EQ(GetCurrentObject(dib.dc, OBJ_FONT), (HGDIOBJ)gApp.fontTitle);
    std::vector<u32> drawn = dib.Pixels();
    EXPECT_EQ(drawn, Reference(L"Layer 12", gApp.fontUi, DT_LEFT | DT_SINGLELINE));
    EXPECT_NE(drawn, Reference(L"Layer 12", gApp.fontTitle, DT_LEFT | DT_SINGLELINE));
    EXPECT_EQ(GetBkMode(dib.dc), TRANSPARENT);
    EXPECT_EQ(GetTextColor(dib.dc), RGB(255, 255, 255));
    // Reselects the DIB's own font before TestDib's destructor deletes the DC.
    SelectObject(dib.dc, original);
}

}  // namespace
