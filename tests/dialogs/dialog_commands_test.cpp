// The menu commands that ask for values in a dialog, run in the whole program: each dialog is
// answered as a user would, and the command's result is checked in the document.
#include "shell/commands.h"

#include <string>

#include "engine/undo.h"
#include "shell/peers.h"
#include "tests/support/gui_harness.h"

namespace {

class DialogCommandsTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
    }
};

TEST_F(DialogCommandsTest, LayerPropertiesRenamesTheActiveLayerAsOneUndoStep) {
    Document *doc = GuiNewDocument(40, 30, 0xFF204060);
    GuiCommand(CmdNewLayer);
    ASSERT_EQ(doc->layerCount, 2);
    ASSERT_FALSE(GuiMenuGrayed(CmdLayerProperties));
    std::wstring before = doc->layers[1]->name;
    GuiExpectDialog(L"VLDlg", L"Layer Properties and Effects", [](HWND dlg) {
        GuiSetEditText(dlg, 0, L"Glaze");
        GuiPressButton(dlg, IDOK);
    });
    GuiCommand(CmdLayerProperties);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_STREQ(doc->layers[1]->name, L"Glaze");
    EXPECT_STREQ(doc->layers[0]->name, L"Background");
    EXPECT_EQ(GuiMenuText(CmdUndo), L"&Undo Layer Properties\tCtrl+Z");
    GuiCommand(CmdUndo);
    EXPECT_EQ(std::wstring(doc->layers[1]->name), before);
}

}  // namespace
