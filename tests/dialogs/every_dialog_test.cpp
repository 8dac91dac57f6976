// Every dialog of the framework as it opens, at 96 and 144 DPI: each text a static control shows
// (labels, headings, paragraphs) fits its control, measured in the control's own font as the
// control lays it out, on every page; a label stays clear of the controls beside it, and every
// control lies inside the dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dialogs/dialog_script.h"
#include "tests/dialogs/every_dialog.h"
#include "tests/support/timer_script.h"

using namespace dlgtest;

namespace {

std::wstring ClassOf(HWND h) {
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    return cls;
}

// A static control showing text (not a picture).
bool IsTextStatic(HWND h) {
    if (_wcsicmp(ClassOf(h).c_str(), L"Static") != 0) return false;
    const LONG type = GetWindowLongW(h, GWL_STYLE) & SS_TYPEMASK;
    return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP ||
           type == SS_SIMPLE;
}

// The room a static control's text takes in the control's font, laid out as the control lays
// it out: one line when it ends in an ellipsis, else wrapped at the control's width.
SIZE TextNeeds(HWND h) {
    const std::wstring text = Text(h);
    const LONG style = GetWindowLongW(h, GWL_STYLE);
    RECT client;
    GetClientRect(h, &client);
    HDC dc = GetDC(h);
    HFONT font = (HFONT)SendMessageW(h, WM_GETFONT, 0, 0);
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
    UINT format = DT_CALCRECT | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
    format |= (style & SS_ELLIPSISMASK) ? DT_SINGLELINE : DT_WORDBREAK;
    RECT r = {0, 0, client.right, 0};
    DrawTextW(dc, text.c_str(), -1, &r, format);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

std::string Narrow(const std::wstring &w) {
    std::string s;
    for (wchar_t c : w) s += c < 128 ? (char)c : '?';
    return s;
}

// What is wrong with the open dialog's layout, one line each; empty when nothing is.
std::vector<std::string> LayoutFaults(HWND dlg) {
    std::vector<std::string> faults;
    RECT client;
    GetClientRect(dlg, &client);
    std::vector<HWND> children;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    for (HWND c : children) {
        const RECT r = ClientRectIn(dlg, c);
        const std::string what = Narrow(ClassOf(c)) + " \"" + Narrow(Text(c)) + "\"";
        if (r.left < 0 || r.top < 0 || r.right > client.right || r.bottom > client.bottom)
            faults.push_back(what + " runs out of the dialog");
        if (!IsTextStatic(c) || Text(c).empty()) continue;
        RECT room;
        GetClientRect(c, &room);
        const SIZE need = TextNeeds(c);
        if (need.cx > room.right || need.cy > room.bottom)
            faults.push_back(what + " is cut: it needs " + std::to_string(need.cx) + " x " +
                             std::to_string(need.cy) + " px, its control has " + std::to_string(room.right) +
                             " x " + std::to_string(room.bottom));
        // A label (one line, in the column left of its row's control) leaves room for that
        // control; the other controls of its page are the visible ones.
        if (!(GetWindowLongW(c, GWL_STYLE) & SS_ELLIPSISMASK) || !IsWindowVisible(c)) continue;
        for (HWND other : children) {
            RECT o = ClientRectIn(dlg, other), both;
            if (other != c && IsWindowVisible(other) && IntersectRect(&both, &r, &o))
                faults.push_back(what + " runs under " + Narrow(ClassOf(other)) + " \"" + Narrow(Text(other)) + "\"");
        }
    }
    return faults;
}

HWND OpenDialog() {
    HWND found = FindTop(L"VLDlg");
    return found && IsWindowEnabled(found) ? found : nullptr;
}

class EveryDialogTest : public DialogTest {
  protected:
    void TearDown() override {
        UseTheme(false, 96);
        DialogTest::TearDown();
    }
};

// The label column of every dialog is as wide as its widest label: "Levels per channel:",
// "Range compression:", "Line thickness (px):", "Edge softness (px):", "Dark detection (%):"
// and the others show whole at 96 and at 144 DPI, and the controls beside them moved over.
TEST_F(EveryDialogTest, EveryTextShowsWholeAndEveryLabelBesideItsControl) {
    for (u32 dpi : {96u, 144u}) {
        UseTheme(false, dpi);
        for (const EveryDialogEntry &e : EveryDialog()) {
            SCOPED_TRACE(testing::Message() << Narrow(e.name) << " at " << dpi << " DPI");
            std::vector<std::string> faults;
            bool seen = false;
            {
                TimerScript script([&] {
                    HWND dlg = OpenDialog();
                    if (!dlg) return false;
                    seen = true;
                    faults = LayoutFaults(dlg);
                    PostMessageW(dlg, WM_CLOSE, 0, 0);
                    return true;
                });
                e.run();
            }
            EXPECT_TRUE(seen) << "the dialog did not open";
            for (const std::string &f : faults) ADD_FAILURE() << f;
        }
    }
}

}  // namespace
