// "klm71 open formats|utility|preferences [PRINTER]": what the desktop's
// launchers run. A launcher knows no printer, so without one the first
// printer of this driver is taken (in the order printers were added); the
// programs are the machine root's installed copies, as the driver starts them.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "platform/win_errors.h"
#include "tools/klm71/commands.h"
#include "tools/klm71/install.h"
#include "tools/klm71/sheet_script.h"

namespace klm::cli {
namespace {

namespace fs = std::filesystem;

struct OpenOptions {
  std::string window;
  std::string printer;
  bool dry_run = false;
};

Result<std::string> ChoosePrinter(const std::string& given) {
  if (!given.empty()) return given;
  auto printers = platform::EnumPrinters();
  if (!printers) return printers.error();
  for (const auto& p : *printers) {
    if (p.driver == kDriverName) return p.name;
  }
  return MakeError(ERROR_INVALID_PRINTER_NAME, "there is no printer of the driver \"" + std::string(kDriverName) +
                                                   "\" in " + platform::MachineRoot().string() +
                                                   ". Ask an administrator to add a printer first "
                                                   "(\"klm71 printer add NAME --port PORT\").");
}

// The program and its arguments for a window.
Result<std::vector<std::string>> CommandFor(const OpenOptions& o) {
  if (o.window == "formats") {
    const fs::path program = platform::DriverDataDirectory() / "KLM71ct";
    if (!fs::exists(program))
      return MakeError(ERROR_FILE_NOT_FOUND, program.string() + " is missing. Ask an administrator to install the driver again (\"klm71 install\").");
    return std::vector<std::string>{program.string()};
  }
  auto printer = ChoosePrinter(o.printer);
  if (!printer) return printer.error();
  if (o.window == "utility") {
    const fs::path program = platform::DriverDataDirectory() / "KLM71ut";
    if (!fs::exists(program))
      return MakeError(ERROR_FILE_NOT_FOUND, program.string() + " is missing. Ask an administrator to install the driver again (\"klm71 install\").");
    return std::vector<std::string>{program.string(), *printer};
  }
  // The preferences a user opens from the desktop are their own defaults.
  return std::vector<std::string>{(ProgramDirectory() / "klm71").string(), "preferences", *printer,
                                  "--user-default"};
}

int RunOpen(const Output& out, const OpenOptions& o) {
  // Checked here rather than before every reading command, so that a
  // person at the desktop sees it too.
  if (!platform::MachineRootExists()) {
    const Error none = MakeError(ERROR_PATH_NOT_FOUND, "there is no machine root at " + platform::MachineRoot().string() +
                                                           ": the LM-7100 driver is not installed. Ask an "
                                                           "administrator to install it (\"klm71 install\").");
    return o.dry_run ? Fail(none) : FailOnDisplay(none);
  }
  auto command = CommandFor(o);
  // Nobody reads a launcher's standard error: a person sees the failure.
  if (!command) return o.dry_run ? Fail(command.error()) : FailOnDisplay(command.error());
  if (o.dry_run) {
    std::string line;
    for (const auto& word : *command) line += (line.empty() ? "" : " ") + word;
    Print(out, nlohmann::json{{"command", *command}}, line + "\n");
    return 0;
  }
  std::vector<char*> argv;
  for (auto& word : *command) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  return FailOnDisplay(MakeError(ERROR_FILE_NOT_FOUND, "cannot start " + (*command)[0] + ": " + std::strerror(errno)));
}

}  // namespace

void AddOpenCommand(CLI::App& app, CommandContext& context) {
  auto o = std::make_shared<OpenOptions>();
  auto* open = AddCommand(app, context, "open",
      "Open the paper-format editor, the printer utility or the printing preferences (the desktop launchers)",
      Access::kNone);  // reads the machine, but says a missing root itself (RunOpen)
  open->add_option("window", o->window, "formats, utility or preferences")
      ->required()
      ->check(CLI::IsMember({"formats", "utility", "preferences"}));
  open->add_option("printer", o->printer, "Printer (default: the first printer of this driver)");
  open->add_flag("--dry-run", o->dry_run, "Print the command instead of running it");
  open->callback([&context, o] { context.rc = RunOpen(context.out, *o); });
}

}  // namespace klm::cli
