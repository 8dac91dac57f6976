// The printers this system lists, local and connected.
#pragma once
#include <windows.h>
#include <winspool.h>

#include <vector>

#include "engine/util.h"

// Asks twice: the first call, with no buffer, only learns how many bytes the level 4 list needs;
// the second fills a buffer of that size and counts.
inline i32 PrinterCount() {
    DWORD needed = 0, returned = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &returned);
    // Nothing needed means no printers are listed, so zero comes back without the second call.
    if (!needed) return 0;
    std::vector<BYTE> buf(needed);
    EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, buf.data(), needed, &needed, &returned);
    return (i32)returned;
}
