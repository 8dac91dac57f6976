// The Settings dialog: the Browse tab's default folder and hidden files, the Browse tab at
// start, ruler and pixel grid at start, and the two external programs, written only on OK; and
// two buttons that act at once: the per-user association of layered documents and the reset
// of all settings.
#include "dialogs/settings_dlg.h"

#include <cstdio>
#include <cwchar>

#include "dialogs/dialog.h"
#include "engine/settings.h"
#include "shell/keys.h"
#include "shell/peers.h"
#include "shell/posted_filter.h"
#include "shell/startup.h"

// The shell's notice that file associations changed. Declared here because the shell's own
// header declares a COM interface with the name of the shell's open command.
extern "C" __declspec(dllimport) void WINAPI SHChangeNotify(LONG event, UINT flags, LPCVOID item1, LPCVOID item2);
static const LONG kAssociationsChanged = 0x08000000;  // SHCNE_ASSOCCHANGED
static const UINT kNoItems = 0;                       // SHCNF_IDLIST with no items

enum : i32 {
    kItemFolder = 1,
    kItemChooseFolder = 2,
    kItemShowHidden = 3,
    kItemStartBrowse = 4,
    kItemRuler = 5,
    kItemGrid = 6,
    kItemUpscayl = 7,
    kItemFindUpscayl = 8,
    kItemPhotoshop = 9,
    kItemFindPhotoshop = 10,
    kItemAssociate = 11,
    kItemReset = 12,
};

bool DlgSettingsWriteRegString(const wchar_t *keyPath, const wchar_t *valueName, const wchar_t *text) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    DWORD bytes = (DWORD)((wcslen(text) + 1) * sizeof(wchar_t));
    bool ok = RegSetValueExW(key, valueName, 0, REG_SZ, (const BYTE *)text, bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// Writes the seven values of the association for the executable at exePath; every write is
// tried even after one fails. True when all were written.
static bool DlgSettingsAssociate(const wchar_t *exePath) {
    static const wchar_t kClasses[] = L"Software\\Classes\\";
    struct Value {
        const wchar_t *key;    // format, %ls = the classes key
        const wchar_t *name;   // null: the key's default value
        const wchar_t *data;   // format, %ls = the executable's path
    };
    static const Value kValues[7] = {
        {L"%ls.vly", nullptr, L"Velmora.Layered"},
        {L"%ls.vly\\OpenWithProgids", L"Velmora.Layered", L""},
        {L"%lsVelmora.Layered", nullptr, L"Velmora layered image"},
        {L"%lsVelmora.Layered\\DefaultIcon", nullptr, L"\"%ls\",-2"},
        {L"%lsVelmora.Layered\\shell", nullptr, L"open"},
        {L"%lsVelmora.Layered\\shell\\open", nullptr, L"Open with Velmora"},
        {L"%lsVelmora.Layered\\shell\\open\\command", nullptr, L"\"%ls\" \"%%1\""},
    };
    bool all = true;
    for (const Value &v : kValues) {
        wchar_t key[128], data[MAX_PATH + 32];
        swprintf(key, 128, v.key, kClasses);
        swprintf(data, MAX_PATH + 32, v.data, exePath);
        if (!DlgSettingsWriteRegString(key, v.name, data)) all = false;
    }
    return all;
}

static void Associate(Dialog *dlg) {
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    bool ok = n > 0 && n < MAX_PATH && DlgSettingsAssociate(exe);
    SHChangeNotify(kAssociationsChanged, kNoItems, nullptr, nullptr);
    if (ok) {
        wchar_t text[MAX_PATH + 400];
        swprintf(text, MAX_PATH + 400,
                 L".vly files are now associated with:\n%ls\n\nIf you move the program, do this again. If Windows "
                 L"still opens .vly files in another program, right-click one, choose Open with > Choose another "
                 L"app, pick Velmora and tick \"Always\".",
                 exe);
        PostedFilterMessageBox(dlg->window, text, L"Velmora", MB_OK | MB_ICONINFORMATION);
    } else {
        PostedFilterMessageBox(dlg->window, L"Windows would not let the association be saved for this user.",
                               L"Velmora", MB_OK | MB_ICONWARNING);
    }
}

static void DlgSettingsOnChange(Dialog *dlg, i32 item) {
    switch (item) {
    case kItemChooseFolder: DlgBrowseFolder(dlg, kItemFolder, L"Choose the folder Browse opens in"); break;
    case kItemFindUpscayl:
        DlgBrowseProgram(dlg, kItemUpscayl, L"Find Upscayl (Upscayl.exe or upscayl-bin.exe)");
        break;
    case kItemFindPhotoshop: DlgBrowseProgram(dlg, kItemPhotoshop, L"Find Photoshop.exe"); break;
    case kItemAssociate: Associate(dlg); break;
    case kItemReset: MainResetAllSettings(dlg->window); break;
    }
}

// A folder as stored: trailing backslashes and blanks removed while it is longer than three
// characters, so a drive root keeps its backslash.
static void DlgSettingsTrimFolder(wchar_t *path) {
    size_t n = wcslen(path);
    while (n > 3 && (path[n - 1] == L'\\' || path[n - 1] == L' ')) path[--n] = 0;
}

// A path pasted with surrounding quotes, without them.
static void DlgSettingsUnquote(wchar_t *path) {
    size_t n = wcslen(path);
    if (n >= 2 && path[0] == L'"' && path[n - 1] == L'"') {
        wmemmove(path, path + 1, n - 2);
        path[n - 2] = 0;
    }
}

bool DlgSettings(HWND owner) {
    wchar_t folder[MAX_PATH], upscayl[MAX_PATH], photoshop[MAX_PATH];
    IniGetString(L"Browse", L"DefaultDir", folder, MAX_PATH, L"");
    IniGetString(L"External", L"Upscayl", upscayl, MAX_PATH, L"");
    IniGetString(L"External", L"Photoshop", photoshop, MAX_PATH, L"");
    i32 showHidden = IniGetInt(L"Browse", L"ShowHidden", 1) != 0;

    Dialog *dlg = DlgCreate(owner, L"Settings", 520, 120);
    dlg->onChange = DlgSettingsOnChange;
    DlgAddHeading(dlg, L"Browse");
    DlgAddEdit(dlg, kItemFolder, L"Default folder:", folder, 330);
    DlgAddButton(dlg, kItemChooseFolder, L"Choose folder\u2026", 130);
    DlgAddParagraph(dlg, L"Leave the folder empty to open the last folder you used.");
    DlgAddCheck(dlg, kItemShowHidden, L"Show hidden files and folders in Browse", showHidden);
    DlgAddCheck(dlg, kItemStartBrowse, L"Open the Browse tab when the app starts", MainGetStartBrowse());
    DlgAddHeading(dlg, L"Canvas (saved in the ini file, applied the next time the app starts)");
    DlgAddCheck(dlg, kItemRuler, L"Show the ruler", IniGetInt(L"View", L"Ruler", 0) != 0);
    DlgAddCheck(dlg, kItemGrid, L"Show the pixel grid when zoomed in", IniGetInt(L"View", L"Grid", 0) != 0);
    DlgAddHeading(dlg, L"Other programs (Image menu)");
    DlgAddEdit(dlg, kItemUpscayl, L"Upscayl:", upscayl, 330);
    DlgAddButton(dlg, kItemFindUpscayl, L"Browse\u2026", 130);
    DlgAddEdit(dlg, kItemPhotoshop, L"Photoshop:", photoshop, 330);
    DlgAddButton(dlg, kItemFindPhotoshop, L"Browse\u2026", 130);
    DlgAddParagraph(dlg, L"Path to Upscayl.exe (or upscayl-bin.exe) and Photoshop.exe. Leave empty to grey out "
                         L"Image > Upscayl / Edit in Photoshop.");
    DlgAddHeading(dlg, L"File association and reset");
    DlgAddButton(dlg, kItemAssociate, L"Associate .vly files with Velmora", 280);
    DlgAddButton(dlg, kItemReset, L"Reset all settings to defaults\u2026", 280);
    DlgAddParagraph(dlg, L"The first makes double-clicking a .vly file open it here. The second puts every tool "
                         L"option and every value remembered by an effect or dialog back to first-launch values "
                         L"(asks first; this window's settings and recent files are kept).");

    bool ok = DlgRunModal(dlg, L"OK", true);
    if (ok) {
        GetWindowTextW(DlgItem(dlg, kItemUpscayl), upscayl, MAX_PATH);
        GetWindowTextW(DlgItem(dlg, kItemPhotoshop), photoshop, MAX_PATH);
        DlgSettingsUnquote(upscayl);
        DlgSettingsUnquote(photoshop);
        IniSetString(L"External", L"Upscayl", upscayl);
        IniSetString(L"External", L"Photoshop", photoshop);
        ExtLoadPaths();
        GetWindowTextW(DlgItem(dlg, kItemFolder), folder, MAX_PATH);
        DlgSettingsTrimFolder(folder);
        bool hidden = DlgIsChecked(dlg, kItemShowHidden), start = DlgIsChecked(dlg, kItemStartBrowse);
        bool ruler = DlgIsChecked(dlg, kItemRuler), grid = DlgIsChecked(dlg, kItemGrid);
        DlgDestroy(dlg);
        IniSetInt(L"View", L"Ruler", ruler ? 1 : 0);
        IniSetInt(L"View", L"Grid", grid ? 1 : 0);
        IniSetString(L"Browse", L"DefaultDir", folder);
        IniSetInt(L"Browse", L"ShowHidden", hidden ? 1 : 0);
        MainSetStartBrowse(start);
        if ((hidden ? 1 : 0) != showHidden) BrowseShowHiddenChanged();
    } else {
        DlgDestroy(dlg);
    }
    return ok;
}
