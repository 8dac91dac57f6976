// Stand-ins for the functions of shell/peers.h that have not landed yet, and the commands that
// stay disabled until they do. A stand-in does nothing a user could mistake for the feature:
// the commands that need one are refused by IsCommandEnabled and greyed in the menus.
// Blocks are grouped by the component that will replace them; delete yours when it lands.
#include "shell/peers.h"

#include <cstdio>

// Commands whose actions are stand-ins, as ranges of ids (inclusive), by owner.
static const u32 kPendingCommands[][2] = {
};

bool CommandPending(u32 id) {
    for (const auto &r : kPendingCommands)
        if (id >= r[0] && id <= r[1]) return true;
    return false;
}

// ---- Browse tab ------------------------------------------------------------------------------
void BrowseRegisterClasses() {}
HWND BrowseCreate(HWND) { return nullptr; }
bool BrowseNavigate(const wchar_t *) { return false; }
void BrowseLayout() {}
void BrowseRefresh() {}
void BrowseResetHistory() {}
void BrowseThemeChanged() {}
void BrowseResetSettings() {}
void BrowseShowHiddenChanged() {}

