// Programs of the build machine run by a test under Wine, which starts host programs for its
// own use through ntdll: independent tools (Ghostscript, ImageMagick) make the inputs and
// read the outputs of the program's writers.
#pragma once
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The build machine's path of a Windows path; empty when there is none.
inline std::string UnixPath(const std::wstring &path) {
    typedef char *(WINAPI * UnixFileName)(const wchar_t *dosName);
    UnixFileName convert =
        (UnixFileName)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    char *name = convert ? convert(path.c_str()) : nullptr;
    std::string out = name ? name : "";
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// Runs a program of the build machine (found on its PATH) with these arguments and waits for
// it; true when it exited with 0.
inline bool RunHostProgram(const std::vector<std::string> &args) {
    typedef LONG(__cdecl * UnixSpawn)(char *const argv[], int wait);
    UnixSpawn spawn = (UnixSpawn)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp");
    if (!spawn || args.empty()) return false;
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return spawn((char *const *)argv.data(), 1) == 0;
}

// A photograph-like picture by ImageMagick (a seeded plasma with fine noise: smooth areas,
// edges and texture), written as a 24-bit PNG.
inline bool MagickPhoto(const std::wstring &png, int width, int height) {
    return RunHostProgram({"convert", "-seed", "7", "-size", std::to_string(width) + "x" + std::to_string(height),
                           "plasma:fractal", "-blur", "0x1", "-attenuate", "0.3", "+noise", "Gaussian",
                           "-depth", "8", "-type", "TrueColor", "PNG24:" + UnixPath(png)});
}

// ImageMagick's reading of an image file, converted into a 24-bit PNG.
inline bool MagickToPng(const std::wstring &image, const std::wstring &png) {
    return RunHostProgram({"convert", UnixPath(image), "PNG24:" + UnixPath(png)});
}

// Red text on blue by ImageMagick (160 x 48, its default font), written as a 24-bit PNG: every
// letter's edge is a sharp change of colour at almost the same brightness, which a JPEG keeps
// only with the colour at full resolution.
inline bool MagickRedTextOnBlue(const std::wstring &png) {
    return RunHostProgram({"convert", "-size", "160x48", "xc:#0000FF", "-fill", "#FF0000", "-pointsize", "26",
                           "-annotate", "+6+34", "Velmora", "PNG24:" + UnixPath(png)});
}

// What one of ImageMagick's programs prints for an image, run through the shell given as script
// with the image as $1 and the file the output goes to as $2; empty when it failed.
inline std::string MagickOutput(const char *script, const std::wstring &image, const std::wstring &other = L"") {
    std::wstring text = image + L".out.txt";
    std::vector<std::string> args = {"sh", "-c", script, "sh", UnixPath(image), UnixPath(text)};
    if (!other.empty()) args.push_back(UnixPath(other));
    bool ran = RunHostProgram(args);
    std::ifstream in{std::filesystem::path(text)};
    std::string out((std::istreambuf_iterator<char>(in)), {});
    in.close();
    DeleteFileW(text.c_str());
    return ran ? out : "";
}

// A number ImageMagick's identify prints about an image file with this format (one line for
// each image the file holds; the first is read); -1 when it cannot read the file.
inline int MagickIdentifyNumber(const std::wstring &image, const char *format) {
    std::string script = std::string("identify -format '") + format + "\\n' \"$1\" | head -n 1 > \"$2\"";
    std::string out = MagickOutput(script.c_str(), image);
    char *end = nullptr;
    long number = strtol(out.c_str(), &end, 10);
    return end == out.c_str() ? -1 : (int)number;
}

// The sampling factors of a JPEG's components as ImageMagick reads them: "2x2,1x1,1x1" when
// the colour is halved both ways (4:2:0), "1x1,1x1,1x1" at full resolution (4:4:4).
inline std::string MagickJpegSampling(const std::wstring &jpeg) {
    return MagickOutput("identify -format '%[jpeg:sampling-factor]' \"$1\" > \"$2\"", jpeg);
}

// ImageMagick's peak signal-to-noise ratio of an image against a reference, in decibels
// (infinite when they are equal); -1 when it could not compare them.
inline double MagickPsnr(const std::wstring &image, const std::wstring &reference) {
    // compare exits with 1 when the images differ: the figure it printed decides.
    std::string out = MagickOutput("compare -metric PSNR \"$1\" \"$3\" null: 2> \"$2\"; test -s \"$2\"", image, reference);
    if (out.empty()) return -1;
    char *end = nullptr;
    double db = strtod(out.c_str(), &end);
    return end == out.c_str() ? -1 : db;
}

// The quality ImageMagick estimates from a JPEG file's quantisation tables; -1 when it cannot
// read the file.
inline int MagickJpegQuality(const std::wstring &jpeg) { return MagickIdentifyNumber(jpeg, "%Q"); }

// The frames or pages an image file holds, as ImageMagick counts them; -1 when it cannot read it.
inline int MagickImageCount(const std::wstring &image) { return MagickIdentifyNumber(image, "%n"); }
