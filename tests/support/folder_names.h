// What a test folder holds, by name.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// The names of the files and folders directly in the folder, sorted.
inline std::vector<std::string> NamesIn(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
