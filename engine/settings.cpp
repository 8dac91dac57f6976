#include "settings.h"

#include "links.h"
#include "platform.h"

#include <cwchar>
#include <cwctype>

static wchar_t gIniPath[260];
static bool gIniEnabled;

const wchar_t *IniPath() { return gIniPath; }

void IniDisable() {
    gIniEnabled = false;
    gIniPath[0] = 0;
}

// Chooses where the settings file lives: next to the executable when that folder can be
// written, else in "Velmora" under the roaming application-data folder. A missing file is
// seeded from the portable file, else from the legacy "vellith.ini", and brought into the
// encoding that keeps Unicode. A path that would not fit whole is never used: with neither
// place available the store stays disabled (defaults, no writes).
void IniInit() {
    gIniEnabled = false;
    const wchar_t *exe = gEngineLinks.exeFolder ? gEngineLinks.exeFolder : L".";
    wchar_t portable[260], test[260], legacy[260], testName[32];
    swprintf(testName, 32, L".vltest%lu", (unsigned long)PlatProcessId());
    bool nearExe = PathJoin(portable, 260, exe, L"velmora.ini") && PathJoin(test, 260, exe, testName) &&
                   PathJoin(legacy, 260, exe, L"vellith.ini");
    gIniPath[0] = 0;
    if (nearExe && PlatCreateTempTestFile(test)) {
        CopyWide(gIniPath, 260, portable);
    } else {
        wchar_t appdata[260], folder[260];
        if (PlatAppDataFolder(appdata, 260) && PathJoin(folder, 260, appdata, L"Velmora") &&
            PathJoin(gIniPath, 260, folder, L"velmora.ini"))
            PlatCreateFolder(folder);
        else if (nearExe)
            CopyWide(gIniPath, 260, portable);
    }
    if (!gIniPath[0]) return;
    gIniEnabled = true;
    if (PlatPathKind(gIniPath) == 0 && nearExe) {
        if (PlatCopyFileNoOverwrite(portable, gIniPath) || PlatCopyFileNoOverwrite(legacy, gIniPath))
            PlatProfileMakeUnicode(gIniPath);
    }
}

i32 IniGetInt(const wchar_t *section, const wchar_t *key, i32 def) {
    if (!gIniEnabled) return def;
    return PlatProfileGetInt(section, key, def, gIniPath);
}

void IniSetInt(const wchar_t *section, const wchar_t *key, i32 value) {
    if (!gIniEnabled) return;
    wchar_t buf[32];
    swprintf(buf, 32, L"%d", value);
    PlatProfileWrite(section, key, buf, gIniPath);
}

u32 IniGetString(const wchar_t *section, const wchar_t *key, wchar_t *buf, u32 capacity, const wchar_t *def) {
    if (!buf || !capacity) return 0;
    if (!gIniEnabled) {
        CopyWide(buf, capacity, def ? def : L"");
        return 0;
    }
    u32 n = PlatProfileGetString(section, key, def ? def : L"", buf, capacity, gIniPath);
    buf[capacity - 1] = 0;
    return n;
}

void IniSetString(const wchar_t *section, const wchar_t *key, const wchar_t *value) {
    if (!gIniEnabled) return;
    PlatProfileWrite(section, key, value, gIniPath);
}

void IniResetExcept(const wchar_t *const *keep, i32 count) {
    if (!gIniEnabled) return;
    const u32 cap = 65536;
    wchar_t *names = (wchar_t *)XCalloc(cap, sizeof(wchar_t));
    PlatProfileSectionNames(names, cap - 1, gIniPath);
    for (wchar_t *p = names; *p; p += wcslen(p) + 1) {
        bool kept = false;
        for (i32 i = 0; i < count && !kept; i++) {
            const wchar_t *a = p, *b = keep[i];
            while (*a && *b && towlower(*a) == towlower(*b)) a++, b++;
            kept = !*a && !*b;
        }
        if (!kept) PlatProfileWrite(p, nullptr, nullptr, gIniPath);
    }
    XFree(names);
}
