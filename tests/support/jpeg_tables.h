// The quantisation tables of a JPEG file, read from its DQT segments, for tests that check
// what quality a writer used.
#pragma once
#include <map>
#include <string>
#include <vector>

// Table number -> its 64 divisors (in the file's zig-zag order), from the segments before the
// first scan; empty when the bytes are not a JPEG stream with whole segments.
inline std::map<int, std::vector<int>> JpegQuantTables(const std::string &bytes) {
    std::map<int, std::vector<int>> tables;
    auto at = [&](size_t i) { return (int)(unsigned char)bytes[i]; };
    if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return {};
    size_t p = 2;
    while (p + 4 <= bytes.size() && at(p) == 0xFF) {
        int marker = at(p + 1);
        if (marker == 0xDA || marker == 0xD9) return tables;
        size_t end = p + 2 + (size_t)(at(p + 2) << 8 | at(p + 3));
        if (end > bytes.size()) return {};
        if (marker == 0xDB) {
            for (size_t q = p + 4; q < end;) {
                bool wide = at(q) >> 4 != 0;
                int id = at(q) & 15;
                size_t next = q + 1 + 64 * (wide ? 2 : 1);
                if (next > end) return {};
                std::vector<int> &table = tables[id];
                table.clear();
                for (int k = 0; k < 64; k++)
                    table.push_back(wide ? at(q + 1 + 2 * k) << 8 | at(q + 2 + 2 * k) : at(q + 1 + k));
                q = next;
            }
        }
        p = end;
    }
    return {};
}
