// "klm71 install": lays the built package into the machine root.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/machine_root.h"
#include "tools/klm71/commands.h"
#include "tools/klm71/install.h"

namespace klm::cli {

// The option writes into *from when the command line is parsed, after this function has returned,
// so the string lives in shared storage that the callback also holds; a plain local would be gone
// by then.
void AddInstallCommand(CLI::App& app, CommandContext& context) {
  auto from = std::make_shared<std::string>();
  auto* install = AddCommand(app, context, "install",
      "Lay the package into the machine root's driver directory", Access::kChanges);
  install->add_option("--from", *from, "Folder of the built package (default: this program's folder)");
  install->callback([&context, from] {
    // An empty --from means the folder of the running program, which ProgramDirectory reads from
    // /proc/self/exe, falling back to the working directory.
    auto report = Install(from->empty() ? ProgramDirectory() : std::filesystem::path(*from));
    if (!report) {
      context.rc = Fail(report.error());
      return;
    }
    // Under --quiet the listing is dropped, but a JSON request still prints it.
    if (context.out.quiet && !context.out.json) return;  // the list of placed files is the change's line
    const std::string directory = platform::DriverDataDirectory().string();
    std::string text = "Installed into " + directory + "\n";
    for (const auto& p : report->placed) text += "  " + p + "\n";
    for (const auto& s : report->skipped) text += "  skipped " + s + "\n";
    Print(context.out,
          nlohmann::json{{"driver_directory", directory}, {"placed", report->placed}, {"skipped", report->skipped}},
          text);
  });
}

}  // namespace klm::cli
