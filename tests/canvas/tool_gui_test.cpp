// The tools inside the running program: their options come from the settings file at start-up
// and go back to it at closing, the tool commands and letters select them, and Esc, Enter,
// Backspace and Delete reach the operation in progress through the program's message loop.
#include "canvas/tools.h"

#include <string>
#include <vector>

#include "canvas/tool_select.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "shell/peers.h"
#include "tests/support/gui_harness.h"

namespace {

u32 ToolCommand(i32 tool) { return (u32)CmdToolFirst + (u32)tool; }

// A key as the canvas passes it on: through the message loop to the canvas window, which
// hands it to the shell's key handler.
void Key(u32 vk, u32 mods = 0) {
    if (gApp.canvasWnd)
        GuiKey(vk, mods, gApp.canvasWnd);
    else
        MainHandleKey(vk, mods);
}

class ToolGui : public GuiTest {
  protected:
    void Start(const std::wstring &extra = L"") {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n" + extra;
        GuiStartApp(start);
    }
};

std::vector<u32> Pixels(const Layer *l) { return std::vector<u32>(l->pixels, l->pixels + (size_t)l->width * l->height); }

// A document whose only layer holds a pattern, so that any stray change shows.
Document *PatternDocument() {
    Document *doc = GuiNewDocument(80, 60, 0xFFFFFFFF);
    Layer *l = doc->layers[0];
    for (i32 i = 0; i < l->width * l->height; i++) l->pixels[i] = 0xFF000000u | (u32)(i * 2654435761u >> 8);
    doc->modified = 0;
    return doc;
}

TEST_F(ToolGui, OptionsComeFromTheSettingsFileAndGoBackAtClosing) {
    Start(L"[Tool Brush]\r\nsize=33\r\n[Tools]\r\nhardness=40\r\n[Colors]\r\nPrimary=12ab\r\nSelected=2\r\n");
    EXPECT_EQ(gTool.tool, ToolIdZoom) << "the tool is not remembered between runs";
    EXPECT_EQ(gTool.primary, 0xFF0012ABu);
    EXPECT_EQ(gTool.secondary, 0xFFFFFFFFu);
    EXPECT_EQ(gTool.secondarySelected, 0) << "only 1 selects the secondary colour";

    Key('B');
    ASSERT_EQ(gTool.tool, ToolIdBrush);
    EXPECT_EQ(gTool.current.size, 33);
    EXPECT_EQ(gTool.current.hardness, 40) << "read from the old shared section";
    Key(VK_OEM_6);
    EXPECT_EQ(gTool.current.size, 38);
    Key('E');
    ASSERT_EQ(gTool.tool, ToolIdEraser);
    EXPECT_EQ(gTool.current.size, 14) << "the Eraser has its own size";
    Key(VK_OEM_4);
    EXPECT_EQ(gTool.current.size, 9);
    Key('B');
    EXPECT_EQ(gTool.current.size, 38) << "the Brush kept its size across the switch";
    GuiStopApp();

    EXPECT_EQ(GuiIniInt(L"Tool Brush", L"size", 0), 38);
    EXPECT_EQ(GuiIniInt(L"Tool Brush", L"hardness", 0), 40);
    EXPECT_EQ(GuiIniInt(L"Tool Eraser", L"size", 0), 9);
    EXPECT_EQ(GuiIniInt(L"Tool Magic Wand", L"wandtol", -1), 32) << "missing keys are written with their defaults";
    EXPECT_EQ(GuiIniString(L"Tool Text", L"fontname"), L"Segoe UI");
    EXPECT_EQ(GuiIniString(L"Colors", L"Primary"), L"12ab") << "an unchanged colour keeps its text";
    EXPECT_EQ(GuiIniString(L"Colors", L"Secondary"), L"FFFFFF");
    EXPECT_EQ(GuiIniString(L"Colors", L"Selected"), L"2");
    EXPECT_EQ(GuiIniString(L"Tools", L"size", L"none"), L"none") << "the old section is never written";
    EXPECT_EQ(GuiIniString(L"Tools", L"hardness"), L"40");

    // The next run starts from what this one saved.
    std::wstring saved = GuiIniFileText();
    GuiStart again;
    again.ini = saved;
    GuiStartApp(again);
    EXPECT_EQ(gTool.tool, ToolIdZoom);
    Key('E');
    EXPECT_EQ(gTool.current.size, 9);
    EXPECT_EQ(gTool.current.hardness, 40);
    Key('B');
    EXPECT_EQ(gTool.current.size, 38);
    EXPECT_EQ(gTool.primary, 0xFF0012ABu);
}

TEST_F(ToolGui, ToolCommandsSelectEveryToolWithADocument) {
    Start();
    EXPECT_FALSE(IsCommandEnabled(ToolCommand(ToolIdBrush))) << "tool commands need a document";
    GuiNewDocument(20, 20, 0xFFFFFFFF);
    for (i32 tool = 0; tool < ToolIdCount; tool++) {
        // Layer Rotate and Layer Resize start a session on a layer other than the Background
        // rather than becoming the tool outright: their own tests cover them.
        if (tool == ToolIdLayerRotate || tool == ToolIdLayerResize) continue;
        u32 id = ToolCommand(tool);
        EXPECT_TRUE(IsCommandEnabled(id)) << id;
        GuiCommand(id);
        EXPECT_EQ(gTool.tool, tool) << id;
    }
    // Each tool keeps the options it was given.
    GuiCommand(ToolCommand(ToolIdClone));
    gTool.current.opacity = 35;
    GuiCommand(ToolCommand(ToolIdSponge));
    EXPECT_EQ(gTool.current.opacity, 100);
    GuiCommand(ToolCommand(ToolIdClone));
    EXPECT_EQ(gTool.current.opacity, 35);
}

// Esc through the loop in the middle of a stroke or a marquee puts the document back byte for
// byte with neither an undo nor a redo entry; a command during a drag cancels it first.
TEST_F(ToolGui, EscAndCommandsCancelTheDragInProgress) {
    Start();
    Document *doc = PatternDocument();
    // Records to undo and one to redo; no selection is left.
    GuiCommand(CmdSelectAll);
    GuiCommand(CmdDeselect);
    GuiCommand(CmdSelectAll);
    GuiCommand(CmdUndo);
    ASSERT_TRUE(UndoCanRedo(doc));
    ASSERT_FALSE(SelExists(doc));
    const std::vector<u32> before = Pixels(doc->layers[0]);
    const i32 undoCount = doc->undoCount, undoPosition = doc->undoPosition;

    struct Case {
        char key;
        u32 tool;
    } cases[] = {{'B', ToolIdBrush}, {'E', ToolIdEraser}, {'O', ToolIdSponge}, {'M', ToolIdRectSelect}};
    for (const Case &c : cases) {
        Key((u32)c.key);
        ASSERT_EQ(gTool.tool, (i32)c.tool) << c.key;
        ToolMouseDown(doc, 2, 2, ToolButtonLeft, 0);
        for (i32 i = 1; i <= 10; i++) ToolMouseDrag(doc, 2 + i * 6, 2 + i * 4, 0, 0);
        ASSERT_TRUE(ToolIsDragging()) << c.key;
        Key(VK_ESCAPE);
        EXPECT_FALSE(ToolIsDragging()) << c.key;
        EXPECT_EQ(Pixels(doc->layers[0]), before) << c.key;
        EXPECT_FALSE(SelExists(doc)) << c.key;
        EXPECT_EQ(doc->undoCount, undoCount) << c.key;
        EXPECT_EQ(doc->undoPosition, undoPosition) << c.key;
        EXPECT_TRUE(UndoCanRedo(doc)) << "the earlier redo entry stays";
        EXPECT_EQ(doc->pendingStroke, nullptr);
        EXPECT_FALSE(gToolOverlay.marqueeShown);
    }

    // Undo during a stroke first cancels the stroke, then steps back the record before it.
    Key('B');
    ToolMouseDown(doc, 5, 5, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 60, 40, 0, 0);
    GuiCommand(CmdUndo);
    EXPECT_FALSE(ToolIsDragging());
    EXPECT_EQ(Pixels(doc->layers[0]), before);
    EXPECT_EQ(doc->undoPosition, undoPosition - 1);
    EXPECT_EQ(doc->pendingStroke, nullptr);
    // The mouse-up that follows finds nothing to finish.
    ToolMouseUp(doc, 60, 40, ToolButtonLeft, 0);
    EXPECT_EQ(Pixels(doc->layers[0]), before);
    EXPECT_EQ(doc->undoPosition, undoPosition - 1);

    // A tool letter during a stroke cancels the stroke before the tool changes, so no stroke
    // is left open for a tool that would not finish it.
    Key('B');
    ToolMouseDown(doc, 5, 5, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 60, 40, 0, 0);
    ASSERT_NE(doc->pendingStroke, nullptr);
    Key('V');
    EXPECT_EQ(gTool.tool, ToolIdMove);
    EXPECT_FALSE(ToolIsDragging());
    EXPECT_EQ(doc->pendingStroke, nullptr);
    EXPECT_EQ(Pixels(doc->layers[0]), before);
    ToolMouseUp(doc, 60, 40, ToolButtonLeft, 0);
    EXPECT_EQ(doc->undoPosition, undoPosition - 1);
    Key('B');
    ToolMouseDown(doc, 5, 5, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 60, 40, 0, 0);
    ToolMouseUp(doc, 60, 40, ToolButtonLeft, 0);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Brush") << "the next stroke is recorded as usual";
    EXPECT_EQ(doc->undoPosition, undoPosition);
}

// Backspace takes back the last polygon point instead of clearing, Enter closes the polygon,
// and with the selection made Delete clears inside it.
TEST_F(ToolGui, PolygonKeysAndDeleteWithASelection) {
    Start();
    gTool.secondary = 0xFF00FF00;
    Document *doc = PatternDocument();
    const std::vector<u32> before = Pixels(doc->layers[0]);
    Key('L', KeyShift);
    ASSERT_EQ(gTool.tool, ToolIdPolygonSelect);
    const double points[][2] = {{10, 10}, {50, 10}, {50, 40}, {70, 55}};
    for (const auto &p : points) ToolMouseDown(doc, p[0], p[1], ToolButtonLeft, 0);
    ASSERT_TRUE(ToolPolygonActive());
    Key(VK_BACK);
    EXPECT_TRUE(ToolPolygonActive());
    EXPECT_EQ(Pixels(doc->layers[0]), before) << "Backspace took a point, it did not clear";
    EXPECT_EQ(doc->undoCount, 0);
    ToolMouseDown(doc, 10, 40, ToolButtonLeft, 0);
    Key(VK_RETURN);
    EXPECT_FALSE(ToolPolygonActive());
    ASSERT_TRUE(SelExists(doc));
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Selection");
    EXPECT_EQ(doc->undoCount, 1);
    // The rectangle (10, 10)-(50, 40): inside and outside.
    EXPECT_EQ(doc->selMask[25 * doc->width + 30], 255);
    EXPECT_EQ(doc->selMask[25 * doc->width + 60], 0);
    EXPECT_EQ(doc->selMask[50 * doc->width + 60], 0) << "the point taken back is not part of it";

    Key(VK_DELETE);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Clear");
    EXPECT_EQ(doc->layers[0]->pixels[25 * doc->width + 30], 0xFF00FF00u) << "the Background clears to the other colour";
    EXPECT_EQ(doc->layers[0]->pixels[25 * doc->width + 60], before[25 * doc->width + 60]);

    // Esc drops a polygon being drawn without touching the selection.
    ToolMouseDown(doc, 5, 50, ToolButtonLeft, 0);
    ToolMouseDown(doc, 30, 55, ToolButtonLeft, 0);
    ASSERT_TRUE(ToolPolygonActive());
    const i32 undoCount = doc->undoCount;
    Key(VK_ESCAPE);
    EXPECT_FALSE(ToolPolygonActive());
    EXPECT_FALSE(gToolOverlay.lassoShown);
    EXPECT_EQ(doc->undoCount, undoCount);
    EXPECT_EQ(doc->selMask[25 * doc->width + 30], 255);
}

}  // namespace
