// KLM71ut, the printer utility. Its whole command line is the printer's name
// (the printer-properties page passes it); `--script FILE` plays the user
// from a file without a display and `--screenshots DIR` saves pictures of
// the windows (Qt's offscreen platform).
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "ui/host/program_host.h"
#include "utility/app/hosted_windows.h"
#include "utility/app/utility_app.h"

namespace app = klm::utility::app;

namespace {

constexpr const char* kUsage =
    "usage: KLM71ut [PRINTER] [--script FILE [--screenshots DIR]]\n"
    "Sets up an LM-7100 printer: baud rate, command system, power-on setting.\n"
    "PRINTER is the printer's name (the rest of the command line); without it a list of\n"
    "the LM-7100 printers is shown. --script plays the user from FILE (actions in the\n"
    "package's ui/README.md) without a display; --screenshots saves pictures of the windows.\n";

struct Arguments {
  std::string printer;
  std::string script;
  std::string screenshots;
  bool help = false;
};

// The printer's name is the whole command line: the words that are not
// options, joined as the command line had them (one blank between).
std::optional<Arguments> Parse(int argc, char** argv) {
  Arguments a;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--script" || arg == "--screenshots") && i + 1 < argc) {
      (arg == "--script" ? a.script : a.screenshots) = argv[++i];
    } else if (arg == "--help") {
      a.help = true;
    } else if (arg == "--script" || arg == "--screenshots") {
      return std::nullopt;  // without its value
    } else {
      words.push_back(arg);
    }
  }
  for (const std::string& w : words) a.printer += (a.printer.empty() ? "" : " ") + w;
  return a;
}

int Run(const app::StartOptions& options, klm::ui::host::Windows& windows) {
  app::HostedWindows host(windows);
  return app::RunUtility(options, host, klm::utility::DefaultLinkServices());
}

}  // namespace

int main(int argc, char** argv) {
  auto args = Parse(argc, argv);
  if (args && args->help) {
    std::cout << kUsage;
    return 0;
  }
  if (!args || (!args->screenshots.empty() && args->script.empty())) {
    std::cerr << kUsage;
    return 2;
  }
  // A mistyped root must not become an empty machine that lists no printers.
  if (!klm::platform::MachineRootExists()) {
    klm::ui::host::ReportFailure("KLM71ut", "Koravel LM-7100 Printer Utility",
                                 "There is no LM-7100 driver installed: no machine root at " +
                                     klm::platform::MachineRoot().string() +
                                     ". Ask an administrator to install the driver (\"klm71 install\") and add a printer.",
                                 !args->script.empty());
    return 1;
  }
  app::StartOptions options;
  options.command_line = args->printer;
  auto run = [&options](klm::ui::host::Windows& windows) { return Run(options, windows); };
  if (!args->script.empty()) {
    auto played = klm::ui::host::PlayScript("KLM71ut", args->script, args->screenshots, std::cout, run);
    if (!played) {
      std::cerr << "KLM71ut: " << played.error().message << "\n";
      return 2;
    }
    return *played;
  }
  auto shown = klm::ui::host::ShowWindows("KLM71ut", run);
  if (!shown) {
    std::cerr << "KLM71ut: " << shown.error().message << "\n";
    return 1;
  }
  return *shown;
}
