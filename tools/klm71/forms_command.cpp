// "klm71 forms": the spooler's forms, numbered as a DEVMODE's paper size
// counts them.
#include <cstdio>
#include <string>

#include "platform/spooler.h"
#include "tools/klm71/commands.h"

namespace klm::cli {

// Forms are numbered from 1 in the order EnumForms returns them, each going both into the JSON
// array and into a text line, and Print is handed both.
void AddFormsCommand(CLI::App& app, CommandContext& context) {
  AddCommand(app, context, "forms", "List the spooler's forms", Access::kReads)->callback([&context] {
    auto forms = platform::EnumForms();
    if (!forms) {
      context.rc = Fail(forms.error());
      return;
    }
    nlohmann::json j = nlohmann::json::array();
    std::string text;
    int n = 0;
    for (const auto& f : *forms) {
      j.push_back({{"number", ++n}, {"name", f.name}, {"width_um", f.width_um}, {"height_um", f.height_um},
                   {"builtin", f.flags == 1}});
      char line[160];
      // Sizes arrive in micrometres and print in millimetres: 210000 becomes 210.0.
      std::snprintf(line, sizeof line, "%3d  %-24s %7.1f x %7.1f mm\n", n, f.name.c_str(), f.width_um / 1000.0,
                    f.height_um / 1000.0);
      text += line;
    }
    Print(context.out, j, text);
  });
}

}  // namespace klm::cli
