/*
 * Checks the tool state: the defaults, the consistency of the toolbox and option tables, per-tool
 * settings records, the choice of colour by mouse button, and how settings are saved to and loaded
 * from the settings file. The file tests point the engine's exe folder at a scratch folder and
 * then call IniInit and ToolInit, in that order, so the tool state is loaded from whatever text
 * was written there. KeyNamed and SampleValue walk ToolOptionKeys, whose entries reach a
 * ToolSettings member through a pointer-to-member field. This lets a round trip set and check
 * every listed option without naming any of them.
 */
#include "canvas/tools.h"

#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "tool_test_util.h"

namespace {

class ToolSettingsFile : public ::testing::Test {
  protected:
    std::wstring folder, ini;
    // The file is written and exeFolder set before IniInit, and ToolInit runs after IniInit, so
    // the loaded state reflects that text. Calling Start again, as ColourTexts does in its loop,
    // reinitialises both from the new text.
    void Start(const wchar_t *tag, const char *text = nullptr) {
        folder = ToolTestFolder(tag);
        ini = folder + L"\\velmora.ini";
        if (text) ToolTestWriteFile(ini, text);
        // exeFolder keeps a pointer into the member string folder. The string must stay alive and
        // unchanged while it is in use, and TearDown clears the pointer.
        gEngineLinks.exeFolder = folder.c_str();
        IniInit();
        ToolInit();
    }
    // IniDisable comes before ToolInit so the next test starts from the built-in defaults, not
    // from this test's file.
    void TearDown() override {
        IniDisable();
        gEngineLinks.exeFolder = nullptr;
        ToolInit();
    }
    // Builds the section name, for example "Tool Brush" for a row whose section is "Brush".
    static std::wstring Section(const ToolOptionRow &row) { return std::wstring(L"Tool ") + row.section; }
};

// Returns null for any word that is not in ToolOptionKeys, such as fontname, which the callers
// handle as a string.
const ToolOptionKey *KeyNamed(const wchar_t *word) {
    for (const ToolOptionKey &k : ToolOptionKeys)
        if (wcscmp(k.key, word) == 0) return &k;
    return nullptr;
}

// A value for the key that is in range and differs from the default, different per tool.
i32 SampleValue(const ToolOptionKey &k, i32 tool) {
    ToolSettings d;
    ToolSettingsDefaults(&d);
    i32 span = k.maximum - k.minimum + 1;
    // For example, a key ranging from 1 to 500 for tool 3 gives span 500 and v = 1 + (3*7+3) % 500
    // = 25.
    i32 v = k.minimum + (tool * 7 + 3) % span;
    // If v hits the default, step to the next value, or wrap to the minimum from the maximum, so
    // that the saved value is always distinguishable from the default.
    if (v == d.*k.field) v = v == k.maximum ? k.minimum : v + 1;
    return v;
}

TEST(ToolState, StartsWithTheDefaultsWithoutASettingsFile) {
    IniDisable();
    ToolInit();
    EXPECT_EQ(gTool.tool, ToolIdZoom);
    EXPECT_EQ(gTool.primary, 0xFF000000u);
    EXPECT_EQ(gTool.secondary, 0xFFFFFFFFu);
    EXPECT_EQ(gTool.secondarySelected, 0);
    ToolSettings d;
    ToolSettingsDefaults(&d);
    // Every tool's working copy must equal the defaults byte for byte.
    for (i32 id = 0; id < ToolIdCount; id++) {
        ToolTestUse(id);
        EXPECT_EQ(memcmp(&gTool.current, &d, sizeof d), 0) << "tool " << id;
    }
    EXPECT_STREQ(d.fontname, L"Segoe UI");
    EXPECT_EQ(d.size, 14);
    EXPECT_EQ(d.hardness, 85);
    EXPECT_EQ(d.spacing, 12);
    EXPECT_EQ(d.cloneconst, 1);
    EXPECT_EQ(d.text_newlayer, 1);
    ToolInit();
}

TEST(ToolState, TablesAreConsistent) {
    // Every tool appears once in the toolbox; every listed key is known or is the face name.
    i32 seen[ToolIdCount] = {};
    // Counts each tool's entries so the check that follows finds each id exactly once.
    for (const ToolboxEntry &e : ToolboxTable) {
        ASSERT_GE(e.tool, 0);
        ASSERT_LT(e.tool, ToolIdCount);
        seen[e.tool]++;
    }
    for (i32 n : seen) EXPECT_EQ(n, 1);
    for (const ToolOptionRow &row : ToolOptionTable) {
        wchar_t word[32];
        // ToolNthWord yields an empty word past the last one, which ends the loop.
        for (i32 n = 0;; n++) {
            ToolNthWord(row.keys, n, word);
            if (!word[0]) break;
            EXPECT_TRUE(wcscmp(word, L"fontname") == 0 || KeyNamed(word));
        }
    }
    ToolSettings d;
    ToolSettingsDefaults(&d);
    for (const ToolOptionKey &k : ToolOptionKeys) {
        EXPECT_GE(d.*k.field, k.minimum);
        EXPECT_LE(d.*k.field, k.maximum);
    }
}

TEST(ToolState, NthWord) {
    struct Case {
        const wchar_t *keys;
        i32 n;
        const wchar_t *word;
    } cases[] = {
        {L"size hardness opacity", 0, L"size"},
        {L"size hardness opacity", 2, L"opacity"},
        {L"size hardness opacity", 3, L""},
        {L"  size   hardness ", 1, L"hardness"},
        {L"", 0, L""},
        {L"abcdefghijklmnopqrstuvwxyz0123456789 next", 0, L"abcdefghijklmnopqrstuvwxyz01234"},
        {L"abcdefghijklmnopqrstuvwxyz0123456789 next", 1, L"next"},
    };
    // The last two cases show that a word is cut to 31 characters, fitting the 32-character buffer
    // with its terminator, and that the rest of the long word is skipped, so word 1 is still
    // "next".
    for (const Case &c : cases) {
        wchar_t out[32];
        ToolNthWord(c.keys, c.n, out);
        EXPECT_STREQ(out, c.word);
    }
}

// Ids outside 0..27, negative ones included, name no record: that side of the switch is left out.
TEST(ToolState, SwitchSettingsRefusesIdsOutOfRange) {
    IniDisable();
    ToolInit();
    gTool.tool = ToolIdBrush;
    ToolSwitchSettings(ToolIdZoom, ToolIdBrush);
    gTool.current.size = 77;
    ToolSwitchSettings(ToolIdBrush, ToolIdEraser);  // the Brush keeps 77
    gTool.current.size = 5;
    struct Case {
        i32 from, to;
    } refused[] = {{-1, 28}, {28, -1}, {INT_MIN, INT_MAX}, {-100000, -3}, {ToolIdCount, INT_MIN}};
    // Neither store nor load happens for an out-of-range id, so the working copy keeps 5.
    for (const Case &c : refused) {
        ToolSwitchSettings(c.from, c.to);
        EXPECT_EQ(gTool.current.size, 5) << c.from << " " << c.to;
    }
    ToolSwitchSettings(-1, ToolIdBrush);  // nothing stored, the Brush loaded
    EXPECT_EQ(gTool.current.size, 77);
    ToolSwitchSettings(-7, ToolIdEraser);  // the 5 was never stored into the Eraser
    EXPECT_EQ(gTool.current.size, 14);
    ToolInit();
}

// The left button gets the selected colour and the right button the unselected one.
// ToolOtherColour always returns the unselected colour.
TEST(ToolState, ColourRule) {
    gTool.primary = 0xFF112233;
    gTool.secondary = 0xFF445566;
    struct Case {
        u8 secondarySelected;
        i32 button;
        u32 colour, other;
    } cases[] = {
        {0, ToolButtonLeft, 0xFF112233, 0xFF445566},
        {0, ToolButtonRight, 0xFF445566, 0xFF445566},
        {1, ToolButtonLeft, 0xFF445566, 0xFF112233},
        {1, ToolButtonRight, 0xFF112233, 0xFF112233},
    };
    for (const Case &c : cases) {
        gTool.secondarySelected = c.secondarySelected;
        EXPECT_EQ(ToolButtonColour(c.button), c.colour);
        EXPECT_EQ(ToolOtherColour(), c.other);
    }
    ToolInit();
}

TEST_F(ToolSettingsFile, EveryOptionRoundTrips) {
    Start(L"roundtrip");
    for (const ToolOptionRow &row : ToolOptionTable) {
        ToolTestUse(row.tool);
        wchar_t word[32];
        for (i32 n = 0;; n++) {
            ToolNthWord(row.keys, n, word);
            if (!word[0]) break;
            if (const ToolOptionKey *k = KeyNamed(word)) gTool.current.*k->field = SampleValue(*k, row.tool);
        }
        if (row.tool == ToolIdText) CopyWide(gTool.current.fontname, 64, L"Courier New");
    }
    gTool.primary = 0xFF12AB34;
    gTool.secondary = 0xFF00FF7F;
    gTool.secondarySelected = 1;
    // Saving and then flushing puts the values on disk. IniInit and ToolInit then read them back
    // as a fresh start would.
    ToolSaveSettings();
    IniFlush();  // as shut-down writes what the store holds

    IniInit();
    ToolInit();
    EXPECT_EQ(gTool.primary, 0xFF12AB34u);
    EXPECT_EQ(gTool.secondary, 0xFF00FF7Fu);
    EXPECT_EQ(gTool.secondarySelected, 1);
    ToolSettings d;
    ToolSettingsDefaults(&d);
    for (const ToolOptionRow &row : ToolOptionTable) {
        ToolTestUse(row.tool);
        ToolSettings expect = d;
        wchar_t word[32];
        for (i32 n = 0;; n++) {
            ToolNthWord(row.keys, n, word);
            if (!word[0]) break;
            if (const ToolOptionKey *k = KeyNamed(word)) expect.*k->field = SampleValue(*k, row.tool);
        }
        if (row.tool == ToolIdText) CopyWide(expect.fontname, 64, L"Courier New");
        // Options not in a tool's row stay at their defaults, so the whole record can be compared.
        EXPECT_EQ(memcmp(&expect, &gTool.current, sizeof expect), 0) << "tool " << row.tool;
    }
}

TEST_F(ToolSettingsFile, FirstSaveWritesEveryKeyAndTheColours) {
    Start(L"fresh");
    // With an empty file every listed key is missing, so the first save writes all of them with
    // their defaults. Colours are written as six hex digits without alpha.
    ToolSaveSettings();
    wchar_t text[64];
    IniGetString(L"Colors", L"Primary", text, 64, L"");
    EXPECT_STREQ(text, L"000000");
    IniGetString(L"Colors", L"Secondary", text, 64, L"");
    EXPECT_STREQ(text, L"FFFFFF");
    EXPECT_EQ(IniGetInt(L"Colors", L"Selected", -1), 0);
    ToolSettings d;
    ToolSettingsDefaults(&d);
    for (const ToolOptionRow &row : ToolOptionTable) {
        std::wstring section = Section(row);
        wchar_t word[32];
        for (i32 n = 0;; n++) {
            ToolNthWord(row.keys, n, word);
            if (!word[0]) break;
            if (const ToolOptionKey *k = KeyNamed(word)) {
                EXPECT_EQ(IniGetInt(section.c_str(), word, -999999), d.*k->field) << row.tool;
            } else {
                IniGetString(section.c_str(), word, text, 64, L"");
                EXPECT_STREQ(text, L"Segoe UI");
            }
        }
    }
    // Tools without options have no section, and the old shared section is never written.
    IniFlush();
    std::string file = ToolTestReadFile(ini);
    EXPECT_EQ(file.find("[Tool Move]"), std::string::npos);
    EXPECT_EQ(file.find("[Tools]"), std::string::npos);
    EXPECT_NE(file.find("[Tool Brush]"), std::string::npos);
}

TEST_F(ToolSettingsFile, OldSharedSectionIsReadButNeverWritten) {
    // [Tools] is the fallback when a tool's own section lacks a key.
    Start(L"shared", "[Tools]\r\nsize=30\r\nfontname=Arial\r\n[Tool Eraser]\r\nsize=9\r\n");
    ToolTestUse(ToolIdBrush);
    EXPECT_EQ(gTool.current.size, 30);
    ToolTestUse(ToolIdEraser);
    EXPECT_EQ(gTool.current.size, 9);  // the tool's own section wins
    ToolTestUse(ToolIdText);
    EXPECT_STREQ(gTool.current.fontname, L"Arial");
    ToolSaveSettings();
    EXPECT_EQ(IniGetInt(L"Tool Brush", L"size", 0), 30);
    wchar_t text[64];
    IniGetString(L"Tool Text", L"fontname", text, 64, L"");
    EXPECT_STREQ(text, L"Arial");
    // The shared section holds exactly what it held.
    EXPECT_EQ(IniGetInt(L"Tools", L"hardness", -1), -1);
    EXPECT_EQ(IniGetInt(L"Tools", L"size", 0), 30);
}

TEST_F(ToolSettingsFile, UnchangedOptionsAreWrittenOnlyWhenMissing) {
    Start(L"unchanged", "[Tool Brush]\r\nsize=9999\r\nhardness=014\r\n[Tool Fill]\r\ntolerance=32\r\n");
    ToolTestUse(ToolIdBrush);
    // The save compares against the loaded, clamped value rather than the file text. So 9999 stays
    // in the file, and the leading zero of 014 stays as well.
    EXPECT_EQ(gTool.current.size, 500);  // clamped when loaded
    EXPECT_EQ(gTool.current.hardness, 14);
    ToolSaveSettings();
    wchar_t text[32];
    IniGetString(L"Tool Brush", L"size", text, 32, L"");
    EXPECT_STREQ(text, L"9999");  // present and unchanged: the text in the file stays
    IniGetString(L"Tool Brush", L"hardness", text, 32, L"");
    EXPECT_STREQ(text, L"014");
    // A key deleted by hand is written again at the next save.
    IniSetString(L"Tool Fill", L"tolerance", nullptr);
    ToolSaveSettings();
    EXPECT_EQ(IniGetInt(L"Tool Fill", L"tolerance", -1), 32);
    // A changed option is written.
    gTool.current.hardness = 40;
    ToolSaveSettings();
    EXPECT_EQ(IniGetInt(L"Tool Brush", L"hardness", -1), 40);
}

TEST_F(ToolSettingsFile, ResetWritesEveryKeyWithItsDefault) {
    Start(L"reset", "[Tool Brush]\r\nsize=014\r\nhardness=50\r\n[Colors]\r\nPrimary=000000\r\nSecondary=FFFFFF\r\n"
                    "Selected=0\r\n");
    ToolSaveSettings();
    wchar_t text[32];
    IniGetString(L"Tool Brush", L"size", text, 32, L"");
    EXPECT_STREQ(text, L"014");
    // After a reset the next save rewrites every key once, even a key whose text already parses to
    // the default. Later saves return to writing only changed or missing keys.
    ToolResetSettings();
    EXPECT_EQ(gTool.primary, 0xFF000000u);
    ToolSaveSettings();
    IniGetString(L"Tool Brush", L"size", text, 32, L"");
    EXPECT_STREQ(text, L"14");  // rewritten although the value was the same
    EXPECT_EQ(IniGetInt(L"Tool Brush", L"hardness", -1), 85);
    // After the reset has been saved, unchanged keys are left alone again.
    IniSetString(L"Tool Brush", L"size", L"0014");
    ToolSaveSettings();
    IniGetString(L"Tool Brush", L"size", text, 32, L"");
    EXPECT_STREQ(text, L"0014");
}

// From the cases: leading spaces and a 0x prefix are accepted, and parsing stops at the first
// non-hex character, so "ffq" gives 0xFF. Text with no leading hex digit gives black. An alpha
// byte in the file is replaced by FF. A Selected value other than 1 gives 0.
TEST_F(ToolSettingsFile, ColourTexts) {
    struct Case {
        const char *file;
        u32 primary;
        u8 secondarySelected;
    } cases[] = {
        {"[Colors]\r\nPrimary=12ab\r\nSelected=1\r\n", 0xFF0012AB, 1},
        {"[Colors]\r\nPrimary=  0x00FF00\r\nSelected=2\r\n", 0xFF00FF00, 0},
        {"[Colors]\r\nPrimary=zz12\r\n", 0xFF000000, 0},
        {"[Colors]\r\nPrimary=80FF0000\r\n", 0xFFFF0000, 0},
        {"[Colors]\r\nPrimary=ffq\r\n", 0xFF0000FF, 0},
    };
    for (const Case &c : cases) {
        Start(L"colours", c.file);
        EXPECT_EQ(gTool.primary, c.primary) << c.file;
        EXPECT_EQ(gTool.secondarySelected, c.secondarySelected) << c.file;
    }
}

TEST_F(ToolSettingsFile, ColourIsWrittenOnlyWhenChangedOrMissing) {
    // "0x000000" survives the first save because the colour is unchanged. Once the colour changes
    // it is rewritten as six uppercase hex digits.
    Start(L"colourwrite", "[Colors]\r\nPrimary=0x000000\r\nSecondary=FFFFFF\r\nSelected=0\r\n");
    ToolSaveSettings();
    wchar_t text[32];
    IniGetString(L"Colors", L"Primary", text, 32, L"");
    EXPECT_STREQ(text, L"0x000000");
    gTool.primary = 0xFF00AA00;
    gTool.secondarySelected = 1;
    ToolSaveSettings();
    IniGetString(L"Colors", L"Primary", text, 32, L"");
    EXPECT_STREQ(text, L"00AA00");
    EXPECT_EQ(IniGetInt(L"Colors", L"Selected", -1), 1);
}

// The Move tool has no options row: its working copy always has the defaults and nothing is
// written for it.
TEST_F(ToolSettingsFile, ToolsWithoutOptionsKeepTheDefaults) {
    // The Move tool reads neither its own section nor [Tools]. Changes to its working copy are
    // never saved, so the file keeps 99.
    Start(L"move", "[Tool Move]\r\nsize=99\r\n[Tools]\r\nsize=40\r\n");
    ToolTestUse(ToolIdMove);
    EXPECT_EQ(gTool.current.size, 14);
    gTool.current.size = 3;
    ToolSaveSettings();
    EXPECT_EQ(IniGetInt(L"Tool Move", L"size", 0), 99);
}

}  // namespace
