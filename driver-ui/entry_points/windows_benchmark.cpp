// How long the printing preferences take to appear: from the document sheet's
// start (what DrvDocumentProperties with the prompt bit runs) until the main
// dialog is on the screen and the user cancels it, under Qt's offscreen
// platform; beside it the printer-properties page the same way, and the
// preferences without a toolkit (the driver's own share of the time).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "driver-ui/core/document_properties.h"
#include "driver-ui/core/driver_test_fixtures.h"
#include "driver-ui/preferences/preferences.h"
#include "driver-ui/printer_properties/printer_properties.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "ui/qt/qt_shell.h"
#include "ui/sheet_host/headless_sheet.h"
#include "ui/sheet_host/qt/qt_sheet.h"

namespace klm::driver {
namespace {

namespace fs = std::filesystem;

// Built once, before any benchmark runs. `shipped` is constructed before the body runs, so the
// shipped machine exists before the files are copied and the printer is opened. KLM71_BUILD_BIN is
// set only when it is unset. The preferences dialog is registered here, as the attach entry would
// register it. The destructor closes the printer before `shipped` goes away.
struct Machine {
  Machine() {
    setenv("KLM71_BUILD_BIN", KLM71_TEST_BIN_DIR, 0);
    for (const char* name : {"KLM71r.dll", "KLM71ui.res"})
      fs::copy_file(fs::path(KLM71_TEST_BIN_DIR) / name, platform::DriverDataDirectory() / name,
                    fs::copy_options::overwrite_existing);
    printer = *platform::OpenPrinter(testing::kPrinterName, platform::PRINTER_ACCESS_ADMINISTER);
    prefs::RegisterPreferencesDialog();
  }
  ~Machine() { platform::ClosePrinter(printer); }
  testing::ShippedMachine shipped;
  platform::PrinterHandle* printer = nullptr;
};

// A function-local static: it is built on the first call, which main makes before timing starts,
// and destroyed at exit.
Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// Document and Device adapt the two sheet functions to the runner's function type; Device
// reinterprets the sheet record pointer as the driver's PropSheetUiInfo.
std::int32_t Document(cpsui::PropSheetUiInfo* info, std::intptr_t param) { return DocumentPropertySheets(info, param); }
std::int32_t Device(cpsui::PropSheetUiInfo* info, std::intptr_t param) {
  return DevicePropertySheets(reinterpret_cast<PropSheetUiInfo*>(info), param);
}

// DM_PROMPT shows the dialog and DM_COPY writes the result into `out`, whose full size is given as
// cbOut.
DocumentPropertyHeader PreferencesHeader(Devmode& out) {
  DocumentPropertyHeader h{};
  h.cbSize = sizeof h;
  h.hPrinter = TheMachine().printer;
  h.pszPrinterName = u"LM-7100";
  h.pdmOut = &out;
  h.cbOut = sizeof out;
  h.fMode = DM_PROMPT | DM_COPY;
  return h;
}

// Each iteration builds a new sheet and cancels the active dialog as soon as it is shown, so the
// time measured covers building and showing it. DoNotOptimize keeps the run's answer from being
// discarded.
void BM_PreferencesShownOffscreen(benchmark::State& state) {
  ui::qt::QtShell shell;
  Devmode out = Devmode::Zeroed();
  DocumentPropertyHeader header = PreferencesHeader(out);
  for (auto _ : state) {
    ui::sheet::QtSheet sheet(shell);
    // The main dialog stands beside the hidden sheet; its Cancel ends both.
    sheet.OnShown([](ui::qt::QtDialogView& frame) { frame.Active().Click(ui::IDCANCEL); });
    std::uint32_t result = 0;
    benchmark::DoNotOptimize(
        ui::sheet::RunPropertySheet(sheet, nullptr, &Document, reinterpret_cast<std::intptr_t>(&header), &result));
  }
}
BENCHMARK(BM_PreferencesShownOffscreen)->Unit(benchmark::kMillisecond);

// The printer page is cancelled on the frame itself, not on an active child dialog.
void BM_PrinterPageShownOffscreen(benchmark::State& state) {
  ui::qt::QtShell shell;
  cpsui::DevicePropertyHeader header{sizeof header, 0, TheMachine().printer, u"LM-7100"};
  for (auto _ : state) {
    ui::sheet::QtSheet sheet(shell);
    sheet.OnShown([](ui::qt::QtDialogView& frame) { frame.Click(ui::IDCANCEL); });
    std::uint32_t result = 0;
    benchmark::DoNotOptimize(
        ui::sheet::RunPropertySheet(sheet, nullptr, &Device, reinterpret_cast<std::intptr_t>(&header), &result));
  }
}
BENCHMARK(BM_PrinterPageShownOffscreen)->Unit(benchmark::kMillisecond);

// Without a toolkit, the same run measures only the driver's share of the time.
void BM_PreferencesHeadless(benchmark::State& state) {
  Devmode out = Devmode::Zeroed();
  DocumentPropertyHeader header = PreferencesHeader(out);
  for (auto _ : state) {
    ui::sheet::HeadlessSheet sheet;
    sheet.OnShow([](ui::sheet::HeadlessSheet& s) { s.Frame()->Active().Click(ui::IDCANCEL); });
    std::uint32_t result = 0;
    benchmark::DoNotOptimize(
        ui::sheet::RunPropertySheet(sheet, nullptr, &Document, reinterpret_cast<std::intptr_t>(&header), &result));
  }
}
BENCHMARK(BM_PreferencesHeadless)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace klm::driver

// The offscreen platform must be chosen before QApplication exists. The machine is built before
// any benchmark starts, so its setup is not timed.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  klm::driver::TheMachine();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
