// Printing: the page layout (fit, centring, actual size over several pages, margins and their
// limits), the message when no printer can be opened, and real print jobs through Wine's
// PostScript driver to a printer added for the test whose port writes a file; Ghostscript
// rasterises the file and the pages are compared at a few points.
#include "files/print.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/document.h"
#include "tests/dialogs/dialog_script.h"
#include "tests/support/host_programs.h"
#include "tests/support/printers.h"

using namespace dlgtest;

namespace {

PrintSettings Settings(i32 paper, bool landscape, i32 scale, bool centre, double margin) {
    PrintSettings s = {};
    s.paper = paper;
    s.landscape = landscape;
    s.scaleMode = scale;
    s.centre = centre;
    s.margin = margin;
    s.copies = 1;
    return s;
}

TEST(PrintLayout, FitCentreActualSizeAndMargins) {
    struct Case {
        const char *what;
        PrintSettings s;
        i32 width, height, dpi;
        double x, y, w, h, margin, printW, printH;
        i32 across, down;
    } cases[] = {
        // Fit fills the printable area in one direction (also enlarging), centred in the other.
        {"fit, centred", Settings(0, false, 0, true, 0.25), 300, 200, 100, 0.25, 0.25 + (10.5 - 8 / 1.5) / 2, 8,
         8 / 1.5, 0.25, 8, 10.5, 1, 1},
        {"fit, top-left", Settings(0, false, 0, false, 0.25), 300, 200, 100, 0.25, 0.25, 8, 8 / 1.5, 0.25, 8, 10.5, 1,
         1},
        {"fit, tall image", Settings(0, false, 0, true, 0.5), 100, 1000, 300, 0.5 + (7.5 - 1) / 2, 0.5, 1, 10, 0.5,
         7.5, 10, 1, 1},
        {"fit, landscape", Settings(0, true, 0, true, 0.25), 300, 200, 100, 0.25, 0.75, 10.5, 7, 0.25, 10.5, 8, 1, 1},
        // Actual size on one page keeps the inch size; dpi 0 is laid out at 72.
        {"actual, one page", Settings(5, false, 1, true, 0.25), 300, 150, 100, 0.25 + (210 / 25.4 - 0.5 - 3) / 2,
         0.25 + (297 / 25.4 - 0.5 - 1.5) / 2, 3, 1.5, 0.25, 210 / 25.4 - 0.5, 297 / 25.4 - 0.5, 1, 1},
        {"actual, dpi 0", Settings(0, false, 1, false, 0.25), 144, 72, 0, 0.25, 0.25, 2, 1, 0.25, 8, 10.5, 1, 1},
        // 10 inches over 8 printable: two pages across, one down, one tile's size reported.
        {"actual, 2 x 1", Settings(0, false, 1, true, 0.25), 3000, 2000, 300, 0.25, 0.25, 8, 2000.0 / 300, 0.25, 8,
         10.5, 2, 1},
        {"actual, 3 x 2", Settings(0, false, 1, true, 0.25), 2000, 1200, 100, 0.25, 0.25, 8, 10.5, 0.25, 8, 10.5, 3,
         2},
        // Exactly the printable area: one page, thanks to the tolerance.
        {"actual, exact fit", Settings(0, false, 1, false, 0.25), 2400, 3150, 300, 0.25, 0.25, 8, 10.5, 0.25, 8, 10.5,
         1, 1},
        // A margin above half the shorter side less 0.1 inch is held there; a negative one is 0.
        {"margin 5", Settings(0, false, 1, false, 5), 72, 72, 72, 4.15, 4.15, 0.2, 1, 4.15, 0.2, 2.7, 5, 1},
        {"margin -1", Settings(0, false, 0, false, -1), 85, 110, 10, 0, 0, 8.5, 11, 0, 8.5, 11, 1, 1},
        // An index outside the table is Letter.
        {"paper 12", Settings(12, false, 0, false, 0), 85, 110, 10, 0, 0, 8.5, 11, 0, 8.5, 11, 1, 1},
        {"photo 4 x 6", Settings(7, false, 1, false, 0.1), 380, 580, 100, 0.1, 0.1, 3.8, 5.8, 0.1, 3.8, 5.8, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PrintLayout l;
        PrintComputeLayout(&c.s, c.width, c.height, c.dpi, &l);
        EXPECT_EQ(l.pagesAcross, c.across);
        EXPECT_EQ(l.pagesDown, c.down);
        EXPECT_NEAR(l.marginX, c.margin, 1e-9);
        EXPECT_NEAR(l.marginY, c.margin, 1e-9);
        EXPECT_NEAR(l.printableWidth, c.printW, 1e-9);
        EXPECT_NEAR(l.printableHeight, c.printH, 1e-9);
        EXPECT_NEAR(l.x, c.x, 1e-9);
        EXPECT_NEAR(l.y, c.y, 1e-9);
        EXPECT_NEAR(l.width, c.w, 1e-9);
        EXPECT_NEAR(l.height, c.h, 1e-9);
    }
}

// ---- A printer of the test's own ----

bool RunningOnWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

const wchar_t kPrinter[] = L"Velmora Test Printer";
const wchar_t kSecondPrinter[] = L"Velmora Test Printer 2";
const wchar_t kDriver[] = L"Velmora Test PostScript";
wchar_t kEnvironment[] = L"Windows x64";

// A small PostScript printer description: Letter, A4 and a 4 x 6 inch photo paper (which the
// driver numbers as the first user size) at 300 dpi with a quarter-inch unprintable border.
const char kPpd[] = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "VLTEST.PPD"
*Manufacturer: "Velmora"
*Product: "(Velmora Test)"
*ModelName: "Velmora Test PostScript"
*ShortNickName: "Velmora Test PostScript"
*NickName: "Velmora Test PostScript"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*TTRasterizer: Type42
*DefaultResolution: 300dpi
*OpenUI *PageSize: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter/Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageSize Photo4x6/Photo 4 x 6 in: "<</PageSize[288 432]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Letter
*PageRegion Letter/Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageRegion Photo4x6/Photo 4 x 6 in: "<</PageSize[288 432]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea Letter/Letter: "18 18 594 774"
*ImageableArea A4/A4: "18 18 577 824"
*ImageableArea Photo4x6/Photo 4 x 6 in: "18 18 270 414"
*DefaultPaperDimension: Letter
*PaperDimension Letter/Letter: "612 792"
*PaperDimension A4/A4: "595 842"
*PaperDimension Photo4x6/Photo 4 x 6 in: "288 432"
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
)PPD";

void UninstallPrinter() {
    for (const wchar_t *name : {kPrinter, kSecondPrinter}) {
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW pd = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (OpenPrinterW((wchar_t *)name, &h, &pd)) {
            DeletePrinter(h);
            ClosePrinter(h);
        }
    }
    DeletePrinterDriverW(nullptr, kEnvironment, (wchar_t *)kDriver);
}

bool AddPrinterOfDriver(const wchar_t *name, const std::wstring &port) {
    PRINTER_INFO_2W pi = {};
    pi.pPrinterName = (wchar_t *)name;
    pi.pPortName = (wchar_t *)port.c_str();
    pi.pDriverName = (wchar_t *)kDriver;
    pi.pPrintProcessor = (wchar_t *)L"WinPrint";
    pi.pDatatype = (wchar_t *)L"RAW";
    pi.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE h = AddPrinterW(nullptr, 2, (BYTE *)&pi);
    if (!h) return false;
    ClosePrinter(h);
    return true;
}

// Adds the printer with Wine's PostScript driver and a port that is a file path: each job's
// PostScript is copied there when the job ends.
bool InstallPrinter(const std::wstring &ppd, const std::wstring &port) {
    UninstallPrinter();
    DRIVER_INFO_3W di = {};
    di.cVersion = 3;
    di.pName = (wchar_t *)kDriver;
    di.pEnvironment = kEnvironment;
    di.pDriverPath = (wchar_t *)L"wineps.drv";
    di.pDataFile = (wchar_t *)ppd.c_str();
    di.pConfigFile = (wchar_t *)L"wineps.drv";
    di.pDefaultDataType = (wchar_t *)L"RAW";
    return AddPrinterDriverExW(nullptr, 3, (BYTE *)&di, APD_COPY_NEW_FILES | APD_COPY_FROM_DIRECTORY) &&
           AddPrinterOfDriver(kPrinter, port);
}

// Rasterises a PostScript file at 20 dpi into one PNG per page with Ghostscript; false when
// it failed.
bool Rasterise(const std::wstring &ps, const std::wstring &folder) {
    return RunHostProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r20",
                           "-sOutputFile=" + UnixPath(folder) + "/page%d.png", UnixPath(ps)});
}

struct Page {
    std::vector<u32> pixels;
    i32 width = 0, height = 0;
    // The pixel at a point given in inches from the paper's top-left corner.
    u32 At(double xIn, double yIn) const { return pixels[(size_t)(i32)(yIn * 20) * width + (i32)(xIn * 20)] | 0xFF000000u; }
};

bool LoadPage(const std::wstring &path, Page *page) {
    u32 *p = nullptr;
    i32 dpi;
    if (!CodecLoadFile(path.c_str(), &p, &page->width, &page->height, &dpi, nullptr)) return false;
    page->pixels.assign(p, p + (size_t)page->width * page->height);
    free(p);
    return true;
}

bool Near(u32 a, u32 b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs((int)(a >> shift & 255) - (int)(b >> shift & 255)) > 40) return false;
    return true;
}

// A document of flat columns: red up to the middle, blue after it, and the last tenth green.
Document *Columns(i32 width, i32 height, i32 dpi) {
    Document *doc = DocNew(width, height, dpi, 0xFFFF0000u, 16777216);
    u32 *p = doc->layers[0]->pixels;
    for (i32 y = 0; y < height; y++)
        for (i32 x = 0; x < width; x++)
            p[(size_t)y * width + x] = x < width / 2 ? 0xFFFF0000u : x < width * 9 / 10 ? 0xFF0000FFu : 0xFF00C000u;
    DocInvalidateAll(doc);
    CopyWide(doc->title, 96, L"Columns");
    return doc;
}

class PrintTest : public DialogTest {
  protected:
    std::wstring folder;
    void SetUp() override {
        DialogTest::SetUp();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"velmora-print-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), nullptr);
        XFree(gPrintSettings.devMode);
        gPrintSettings = Settings(0, false, 0, true, 0.25);  // the defaults of a fresh settings file
    }
    void TearDown() override {
        UninstallPrinter();
        WIN32_FIND_DATAW fd;
        HANDLE f = FindFirstFileW((folder + L"\\*").c_str(), &fd);
        if (f != INVALID_HANDLE_VALUE) {
            do DeleteFileW((folder + L"\\" + fd.cFileName).c_str());
            while (FindNextFileW(f, &fd));
            FindClose(f);
        }
        RemoveDirectoryW(folder.c_str());
        XFree(gPrintSettings.devMode);
        gPrintSettings = PrintSettings{};
        DialogTest::TearDown();
    }
    std::wstring Path(const wchar_t *name) { return folder + L"\\" + name; }
    bool AddTestPrinter() {
        std::ofstream(Path(L"test.ppd").c_str(), std::ios::binary) << kPpd;
        return InstallPrinter(Path(L"test.ppd"), Path(L"job.ps"));
    }
    // Prints a Columns document on the test printer: Letter, portrait, 0.25 in margins.
    void PrintColumns(i32 width, i32 height, i32 dpi, i32 scale);
};

TEST_F(PrintTest, WithoutAPrinterPrintSaysSoAndKeepsTheChoices) {
    if (PrinterCount() > 0) GTEST_SKIP() << "this system has printers of its own";
    Document *doc = Columns(60, 40, 72);
    std::wstring listed, message;
    Script s;
    s.WaitDialog(L"Print")
        .Do([&](HWND d) { listed = Text(Item(d, 1)); })
        .Do([](HWND d) { ChooseEntry(d, 3, 1); })  // landscape
        .Ok()
        .AnswerBox(IDOK, &message);
    s.Start();
    PrintDocument(owner(), doc);
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(listed, L"(no printer installed)");
    EXPECT_EQ(message, L"The printer could not be opened. Check that a printer is installed and available.");
    EXPECT_EQ(ReadSetting(L"Print", L"Landscape"), L"1");
    EXPECT_EQ(ReadSetting(L"Print", L"Printer"), L"");
    DocDestroy(doc);
}

i32 PrinterEntry(HWND d, const wchar_t *name) {
    return (i32)SendMessageW(Item(d, 1), CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)name);
}

// The Print dialog answered with the printer chosen and the given choices.
void PrintWith(Script &s, i32 paper, i32 orientation, i32 scale, const wchar_t *margin) {
    std::wstring m = margin;
    s.WaitDialog(L"Print")
        .Do([paper, orientation, scale, m](HWND d) {
            ChooseEntry(d, 1, PrinterEntry(d, kPrinter));
            ChooseEntry(d, 2, paper);
            ChooseEntry(d, 3, orientation);
            ChooseEntry(d, 4, scale);
            SetCheck(d, 7, true);
            SetWindowTextW(Item(d, 5), m.c_str());
        })
        .Ok();
}

void PrintTest::PrintColumns(i32 width, i32 height, i32 dpi, i32 scale) {
    Document *doc = Columns(width, height, dpi);
    Script s;
    PrintWith(s, 0, 0, scale, L"0.25");
    s.Start();
    PrintDocument(owner(), doc);
    EXPECT_TRUE(s.Finished());
    DocDestroy(doc);
}

TEST_F(PrintTest, AFittedImageIsCentredOnTheRasterisedPage) {
    if (!RunningOnWine()) GTEST_SKIP() << "the test printer uses Wine's PostScript driver";
    ASSERT_TRUE(AddTestPrinter());
    PrintColumns(300, 200, 100, 0);  // 3 x 2 inches, fitted
    EXPECT_EQ(ReadSetting(L"Print", L"Printer"), kPrinter);
    ASSERT_TRUE(Rasterise(Path(L"job.ps"), folder)) << "Ghostscript (gs) could not rasterise the job";
    Page page;
    ASSERT_TRUE(LoadPage(Path(L"page1.png"), &page));
    EXPECT_EQ(page.width, 170);  // Letter at 20 dpi
    EXPECT_EQ(page.height, 220);
    // Fitted to 8 x 5.33 inches from (0.25, 2.83): red left half, blue, then green.
    EXPECT_PRED2(Near, page.At(1.5, 5.5), 0xFFFF0000u);
    EXPECT_PRED2(Near, page.At(5.5, 5.5), 0xFF0000FFu);
    EXPECT_PRED2(Near, page.At(7.9, 5.5), 0xFF00C000u);
    EXPECT_PRED2(Near, page.At(3, 3.2), 0xFFFF0000u);
    EXPECT_PRED2(Near, page.At(6, 7.8), 0xFF0000FFu);
    // Above and below the image the paper stays white.
    EXPECT_PRED2(Near, page.At(4.25, 2.5), 0xFFFFFFFFu);
    EXPECT_PRED2(Near, page.At(4.25, 8.5), 0xFFFFFFFFu);
    EXPECT_FALSE(LoadPage(Path(L"page2.png"), &page));
}

TEST_F(PrintTest, AnImageWiderThanThePagePrintsAcrossPagesAtItsActualSize) {
    if (!RunningOnWine()) GTEST_SKIP() << "the test printer uses Wine's PostScript driver";
    ASSERT_TRUE(AddTestPrinter());
    PrintColumns(1000, 300, 100, 1);  // 10 x 3 inches at actual size: two pages across on Letter
    ASSERT_TRUE(Rasterise(Path(L"job.ps"), folder));
    Page first, second;
    ASSERT_TRUE(LoadPage(Path(L"page1.png"), &first));
    ASSERT_TRUE(LoadPage(Path(L"page2.png"), &second));
    EXPECT_FALSE(LoadPage(Path(L"page3.png"), &first)) << "two pages only";
    // Page 1 holds columns 0..799 from the top-left margin corner, page 2 the rest.
    EXPECT_PRED2(Near, first.At(0.25 + 2, 1.5), 0xFFFF0000u);
    EXPECT_PRED2(Near, first.At(0.25 + 7, 1.5), 0xFF0000FFu);
    EXPECT_PRED2(Near, first.At(0.25 + 7, 3.5), 0xFFFFFFFFu);  // below the 3-inch image
    EXPECT_PRED2(Near, second.At(0.25 + 0.5, 1.5), 0xFF0000FFu);
    EXPECT_PRED2(Near, second.At(0.25 + 1.5, 1.5), 0xFF00C000u);
    EXPECT_PRED2(Near, second.At(0.25 + 3, 1.5), 0xFFFFFFFFu);  // past the image's end
}

TEST_F(PrintTest, APhotoPaperBecomesAUserSizeInTheDeviceMode) {
    if (!RunningOnWine()) GTEST_SKIP() << "the test printer uses Wine's PostScript driver";
    ASSERT_TRUE(AddTestPrinter());
    PrintSettings s = Settings(7, true, 0, true, 0.25);
    CopyWide(s.printer, 128, kPrinter);
    s.copies = 3;
    DEVMODEW *dm = PrintBuildDevMode(&s);
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(dm->dmCopies, 3);
    EXPECT_EQ(dm->dmPaperSize, DMPAPER_USER);
    EXPECT_EQ(dm->dmPaperWidth, 1016);
    EXPECT_EQ(dm->dmPaperLength, 1524);
    XFree(dm);
    s = Settings(5, false, 0, true, 0.25);
    CopyWide(s.printer, 128, kPrinter);
    dm = PrintBuildDevMode(&s);
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(dm->dmOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(dm->dmCopies, 1);
    XFree(dm);
    s.printer[0] = 0;
    EXPECT_EQ(PrintBuildDevMode(&s), nullptr);
}

// "Printer properties…" opens the driver's own dialog; what it gives on OK becomes the one
// device mode of the settings on "Print", is dropped when another printer is chosen, and Cancel
// of the Print dialog leaves the settings' own device mode as it was.
TEST_F(PrintTest, ThePrinterPropertiesSetupHasOneOwner) {
    if (!RunningOnWine()) GTEST_SKIP() << "the test printer uses Wine's PostScript driver";
    ASSERT_TRUE(AddTestPrinter());
    ASSERT_TRUE(AddPrinterOfDriver(kSecondPrinter, Path(L"second.ps")));
    Document *doc = Columns(40, 30, 72);
    auto properties = [](Script &s, const wchar_t *printer) {
        std::wstring name = printer;
        s.WaitDialog(L"Print")
            .Do([name](HWND d) { ChooseEntry(d, 1, PrinterEntry(d, name.c_str())); })
            .ClickItem(8)
            .AnswerBox(IDOK);
    };
    struct Case {
        const char *what;
        bool switchAfter, print;
    } cases[] = {{"kept on Print", false, true}, {"dropped with the printer", true, true}, {"Cancel", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DEVMODEW *before = gPrintSettings.devMode;
        Script s;
        properties(s, kPrinter);
        if (c.switchAfter) s.Do([](HWND d) { ChooseEntry(d, 1, PrinterEntry(d, kSecondPrinter)); });
        if (c.print) s.Ok();
        else s.Cancel();
        s.Start();
        PrintDocument(owner(), doc);
        EXPECT_TRUE(s.Finished());
        if (!c.print) {
            EXPECT_EQ(gPrintSettings.devMode, before);
        } else if (c.switchAfter) {
            EXPECT_EQ(gPrintSettings.devMode, nullptr);
            EXPECT_STREQ(gPrintSettings.printer, kSecondPrinter);
        } else {
            ASSERT_NE(gPrintSettings.devMode, nullptr);
            EXPECT_STREQ(gPrintSettings.devMode->dmDeviceName, kPrinter);
        }
    }
    DocDestroy(doc);
}

// The spooler refusing a call part-way: the job is cancelled (AbortDoc, so nothing reaches the
// printer), the user is told, and nothing is reported as printed; no later page is started.
std::vector<std::string> gSpoolCalls;
std::string gRefuse;
i32 gRefuseAt;  // the how-manieth call of that name (from 1) is refused

bool RecordSpoolCall(const char *call) {
    gSpoolCalls.push_back(call);
    i32 n = 0;
    for (const std::string &c : gSpoolCalls) n += c == call;
    return !(gRefuse == call && n == gRefuseAt);
}

TEST_F(PrintTest, AJobTheSpoolerRefusesPartWayIsCancelledAndReported) {
    if (!RunningOnWine()) GTEST_SKIP() << "the test printer uses Wine's PostScript driver";
    ASSERT_TRUE(AddTestPrinter());
    struct Case {
        const char *refuse;
        i32 at;
        std::vector<std::string> calls;  // what the job asked of the spooler, in order
    } cases[] = {
        {"StartPage", 1, {"StartPage", "AbortDoc"}},
        {"EndPage", 1, {"StartPage", "EndPage", "AbortDoc"}},
        {"StartPage", 2, {"StartPage", "EndPage", "StartPage", "AbortDoc"}},
        {"EndPage", 2, {"StartPage", "EndPage", "StartPage", "EndPage", "AbortDoc"}},
        {"EndDoc", 1, {"StartPage", "EndPage", "StartPage", "EndPage", "EndDoc", "AbortDoc"}},
        {"", 0, {"StartPage", "EndPage", "StartPage", "EndPage", "EndDoc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.refuse) + " " + std::to_string(c.at));
        DeleteFileW(Path(L"job.ps").c_str());
        gSpoolCalls.clear();
        gRefuse = c.refuse;
        gRefuseAt = c.at;
        PrintSetSpoolerHook(RecordSpoolCall);
        Document *doc = Columns(1000, 300, 100);  // two pages across at actual size
        std::wstring message;
        Script s;
        PrintWith(s, 0, 0, 1, L"0.25");
        if (*c.refuse) s.AnswerBox(IDOK, &message);
        s.Start();
        PrintDocument(owner(), doc);
        PrintSetSpoolerHook(nullptr);
        EXPECT_TRUE(s.Finished());
        EXPECT_EQ(gSpoolCalls, c.calls);
        if (*c.refuse) {
            EXPECT_EQ(message, L"The print job failed and was cancelled.");
            EXPECT_FALSE(std::ifstream(Path(L"job.ps").c_str()).good()) << "the cancelled job reached the printer";
        } else {
            EXPECT_TRUE(std::ifstream(Path(L"job.ps").c_str()).good());
        }
        DocDestroy(doc);
    }
}

// A setup kept from the printer's properties dialog goes to the driver only while its size is
// still the size the driver asks for; one of another size is dropped for the driver's own.
TEST_F(PrintTest, AKeptSetupOfAnotherSizeThanTheDriversIsDropped) {
    if (!RunningOnWine()) GTEST_SKIP() << "the test printer uses Wine's PostScript driver";
    ASSERT_TRUE(AddTestPrinter());
    PrintSettings s = Settings(0, false, 0, true, 0.25);
    CopyWide(s.printer, 128, kPrinter);
    DEVMODEW *own = PrintBuildDevMode(&s);
    ASSERT_NE(own, nullptr);
    ASSERT_GT(own->dmDriverExtra, 0);
    // Each case keeps its own scale, so that what an earlier case gave the driver (which keeps
    // the last merged setup of a printer for the process) tells nothing about a later one.
    struct Case {
        const char *what;
        i32 extra;  // private bytes the kept setup claims
        short scale;
        bool used;
    } cases[] = {
        {"a larger private part", own->dmDriverExtra + 64, 41, false},
        {"no private part", 0, 42, false},
        {"the driver's size", own->dmDriverExtra, 43, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        size_t bytes = (size_t)own->dmSize + (size_t)c.extra;
        DEVMODEW *kept = (DEVMODEW *)XCalloc(1, bytes);
        memcpy(kept, own, own->dmSize + (own->dmDriverExtra < c.extra ? own->dmDriverExtra : c.extra));
        kept->dmDriverExtra = (WORD)c.extra;
        kept->dmScale = c.scale;
        kept->dmFields |= DM_SCALE;
        s.devMode = kept;
        DEVMODEW *dm = PrintBuildDevMode(&s);
        ASSERT_NE(dm, nullptr);
        EXPECT_EQ(dm->dmScale == c.scale, c.used);
        EXPECT_EQ(dm->dmSize, own->dmSize);
        EXPECT_EQ(dm->dmDriverExtra, own->dmDriverExtra);
        XFree(dm);
        XFree(kept);
        s.devMode = nullptr;
    }
    XFree(own);
}

}  // namespace
