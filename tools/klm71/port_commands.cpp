// "klm71 port": which device node a port name (COM1:, USB001) stands for.
#include <memory>
#include <string>

#include "platform/ports.h"
#include "tools/klm71/commands.h"

namespace klm::cli {
namespace {
struct PortOptions {
  std::string port;
  std::string device;
};
}  // namespace

// The "map" and "list" subcommands are added only when context.Builds accepts them. The options
// object is held by shared_ptr and captured by value, so the callback can still reach the parsed
// port and device after this function returns.
void AddPortCommands(CLI::App& app, CommandContext& context) {
  auto o = std::make_shared<PortOptions>();
  auto* ports = AddGroup(app, "port", "Map port names to devices");
  if (context.Builds(*ports, "map")) {
    auto* map = AddCommand(*ports, context, "map", "Map a port (COM1:, USB001) to a device node", Access::kChanges);
    map->add_option("port", o->port, "Port name: COMn:, QMCOMn: or USBnnn")->required();
    map->add_option("device", o->device, "Device node, such as /dev/ttyS0 or a pseudo-terminal")->required();
    map->callback([&context, o] {
      // The name is checked before MapPort runs, so a malformed name is reported and nothing is
      // mapped. context.rc is set only on failure.
      if (auto s = platform::CheckDevicePortName(o->port); !s) context.rc = Fail(s.error());
      else if (auto m = platform::MapPort(o->port, o->device); !m) context.rc = Fail(m.error());
      else Changed(context.out, "Mapped port " + o->port + " to " + o->device);
    });
  }
  if (context.Builds(*ports, "list")) {
    AddCommand(*ports, context, "list", "List mapped ports", Access::kReads)->callback([&context] {
      auto list = platform::ListPorts();
      if (!list) {
        context.rc = Fail(list.error());
        return;
      }
      // One pass fills both the JSON and the text. With no mappings, the JSON is an empty array
      // and the text becomes "No ports mapped.".
      nlohmann::json j = nlohmann::json::array();
      std::string text;
      for (const auto& m : *list) {
        j.push_back({{"port", m.port}, {"device", m.device}});
        text += m.port + " -> " + m.device + "\n";
      }
      Print(context.out, j, text.empty() ? "No ports mapped.\n" : text);
    });
  }
}

}  // namespace klm::cli
