// What the shell calls in the other subsystems: the canvas and tools, the panels, files and
// the Browse tab, the dialogs, printing, capture, the external programs, the full-screen view
// and the manual.
//
// Functions that have not landed yet are declared in the blocks below and stand in with
// peers_pending.cpp, which also lists the commands that stay disabled until they land
// (CommandPending). A component that lands a function declares it in its own header and
// includes that header here, deletes the declaration from its block, deletes the stand-in
// and takes its commands off the pending list.
#pragma once
#include <windows.h>

#include "engine/document.h"
#include "engine/colordepth.h"
#include "engine/resize.h"
#include "canvas/canvas.h"
#include "canvas/ruler.h"
#include "canvas/scrollbar.h"
#include "canvas/tool_crop.h"
#include "canvas/tool_select.h"
#include "canvas/tool_text.h"
#include "canvas/tools.h"
#include "canvas/view.h"
#include "canvas/view_render.h"
#include "canvas/xform.h"
#include "dialogs/batch_dlg.h"
#include "dialogs/effect_dlg.h"
#include "dialogs/geometry_dlgs.h"
#include "dialogs/layer_props.h"
#include "dialogs/lensflare_dlg.h"
#include "dialogs/settings_dlg.h"
#include "dialogs/prompts.h"
#include "files/clipboard.h"
#include "files/capture.h"
#include "files/codecs.h"
#include "files/external.h"
#include "files/fileops.h"
#include "files/print.h"
#include "shell/manual.h"
#include "shell/panels.h"
#include "shell/statusbar.h"
#include "shell/colorpanel.h"
#include "shell/fullview.h"
#include "shell/history_panel.h"
#include "shell/layers_panel.h"
#include "shell/options_bar.h"
#include "shell/toolbox.h"

// True while a command's action belongs to a function that is still a stand-in.
bool CommandPending(u32 id);

// ---- Browse tab ------------------------------------------------------------------------------
void BrowseRegisterClasses();
HWND BrowseCreate(HWND parent);
bool BrowseNavigate(const wchar_t *folder);
void BrowseLayout();
void BrowseRefresh();
void BrowseResetHistory();
void BrowseThemeChanged();
void BrowseResetSettings();
void BrowseShowHiddenChanged();

