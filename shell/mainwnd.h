// The main window (class VelmoraMain): its window procedure, the placement of its children,
// its title, and the change notification through which every edit tells the shell what to
// repaint now and what to refresh 40 ms after the last change.
#pragma once
#include <windows.h>

#include "engine/document.h"
#include "engine/links.h"

// Posted to the main window with a path that another program handed over (WM_COPYDATA, whose
// data is only valid during the send); lParam is a heap copy of the path (XMalloc), posted as a
// block (PostedBlockPost) that the receiver takes and frees. It waits, like every
// document-opening message, until the main loop handles it itself, and then joins the queue of
// files to open.
enum { MsgOpenPath = WM_APP + 31 };

// PanelRefreshFlag bits collected since the last deferred refresh (timer 1 of the main window).
extern u32 gPendingRefresh;

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void MainLayout();
// Paints now whatever of the main window waits for a paint, the canvas first; nothing while
// paints are held (MainHoldPaints, kept by depth).
void MainPaintNow();
void MainHoldPaints(bool hold);
void MainUpdateTitle();
void MainNotifyChange(Document *doc, u32 flags, Rect r);
void MainMoveLayer(Document *doc, i32 direction);
void MainFillSelection(Document *doc, bool clear, u32 color, const wchar_t *label);
void MainSetMenuItemText(HMENU menu, u32 id, const wchar_t *text, const wchar_t *label, const wchar_t *accel);
// The active document: docs[activeTab] when that is a valid index, else null.
Document *MainActiveDocument();
// Reads a WM_COPYDATA payload as a path: the UTF-16 characters within byteCount (an odd last
// byte is no character), up to the first zero or the end. False, with out empty, when there is
// no path or it does not fit in capacity characters with its terminator.
bool MainCopyDataPath(const void *data, u32 byteCount, wchar_t *out, size_t capacity);
// Writes the window placement, the tool settings, the colours and the last folder, as closing
// does.
void MainStoreSessionState(HWND hwnd);
// Asks about each modified document in tab order as closing does; false when the user
// cancelled (every flag is then as it was).
bool MainConfirmCloseAll();
