// "klm71 reg" and "klm71 printer-data": typed values of the registry's
// HKEY_LOCAL_MACHINE and of a printer's data, read and written alike.
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/spooler.h"
#include "tools/klm71/commands.h"

namespace klm::cli {
namespace {

namespace pf = klm::platform;
using nlohmann::json;

// One option store is shared by every reg and printer-data subcommand. The first positional
// argument ("key" or "printer") fills `key`. Only the chosen command's callback reads these
// fields, so a single instance can serve them all.
struct ValueOptions {
  std::string key;      // a registry key, or a printer's name
  std::string name;     // the value's name
  ValueArgs value;
};

// These are the three ways to give a value to set. ParseValue, not this function, decides which
// combinations are accepted.
void AddValueOptions(CLI::App* command, ValueArgs& value) {
  command->add_option("--dword", value.dword, "A 32-bit number (decimal or 0x hex)");
  command->add_option("--sz", value.sz, "A string");
  command->add_option("--binary", value.binary, "Bytes as hex digits");
}

// Each subcommand is added only when context.Builds allows it. The callbacks capture `context` by
// reference, so it must outlive the app, and capture `o` by shared_ptr, which keeps the options
// alive.
void AddRegistryCommands(CLI::App& app, CommandContext& context, const std::shared_ptr<ValueOptions>& o) {
  auto* reg = AddGroup(app, "reg", "Read and write HKEY_LOCAL_MACHINE values");
  if (context.Builds(*reg, "get")) {
    auto* get = AddCommand(*reg, context, "get", "Show a key's values, or one value", Access::kReads);
    get->add_option("key", o->key, "Key path below HKEY_LOCAL_MACHINE, such as SOFTWARE\\Vendor")->required();
    get->add_option("name", o->name, "Value name (all values of the key without it)");
    get->callback([&context, o] {
      // With a name given, only that value is read. Without one, the key's value names are listed
      // first. The first lookup that fails ends the command, and nothing is printed.
      std::vector<std::string> names{o->name};
      if (o->name.empty()) {
        auto all = pf::RegListValues(pf::Hive::LocalMachine, o->key);
        if (!all) {
          context.rc = Fail(all.error());
          return;
        }
        names = *all;
      }
      // The JSON maps each name to its value, and the text lists "name = value" lines in the same
      // order. Print chooses which form to show.
      json j = json::object();
      std::string text;
      for (const auto& n : names) {
        auto v = pf::RegQueryValue(pf::Hive::LocalMachine, o->key, n);
        if (!v) {
          context.rc = Fail(v.error());
          return;
        }
        j[n] = ValueJson(*v);
        text += n + " = " + ValueText(*v) + "\n";
      }
      Print(context.out, j, text);
    });
  }
  if (context.Builds(*reg, "set")) {
    auto* set = AddCommand(*reg, context, "set", "Set a value, creating the key", Access::kChanges);
    set->add_option("key", o->key, "Key path below HKEY_LOCAL_MACHINE (made when missing)")->required();
    set->add_option("name", o->name, "Value name")->required();
    AddValueOptions(set, o->value);
    set->callback([&context, o] {
      auto v = ParseValue(o->value);
      if (!v) {
        context.rc = Fail(v.error());
        return;
      }
      // ParseValue has already run, so a bad value changes nothing. The key is created before the
      // value is set, and if the key cannot be made, the command ends before any write.
      if (auto s = pf::RegCreateKey(pf::Hive::LocalMachine, o->key); !s) {
        context.rc = Fail(s.error());
        return;
      }
      if (auto s = pf::RegSetValue(pf::Hive::LocalMachine, o->key, o->name, *v); !s) context.rc = Fail(s.error());
      else Changed(context.out, "Set " + o->key + "\\" + o->name + " to " + ValueText(*v));
    });
  }
}

void AddPrinterDataCommands(CLI::App& app, CommandContext& context, const std::shared_ptr<ValueOptions>& o) {
  auto* data = AddGroup(app, "printer-data", "Read and write a printer's printer data");
  if (context.Builds(*data, "get")) {
    auto* get = AddCommand(*data, context, "get", "Show one value of a printer's data", Access::kReads);
    get->add_option("printer", o->key, "Printer name")->required();
    get->add_option("name", o->name, "Printer-data value name, such as \"Status TimeOut\"")->required();
    get->callback([&context, o] {
      // The printer is opened with default access for reading. ScopedPrinter closes the handle
      // when the callback returns, including on the error return below.
      auto opened = pf::OpenPrinter(o->key);
      if (!opened) {
        context.rc = Fail(opened.error());
        return;
      }
      pf::ScopedPrinter p(*opened);
      auto v = pf::GetPrinterData(p.get(), o->name);
      if (!v) {
        context.rc = Fail(v.error());
        return;
      }
      Print(context.out, ValueJson(*v), ValueText(*v) + "\n");
    });
  }
  if (context.Builds(*data, "set")) {
    auto* set = AddCommand(*data, context, "set", "Set one value of a printer's data", Access::kChanges);
    set->add_option("printer", o->key, "Printer name")->required();
    set->add_option("name", o->name, "Printer-data value name")->required();
    AddValueOptions(set, o->value);
    set->callback([&context, o] {
      auto v = ParseValue(o->value);
      if (!v) {
        context.rc = Fail(v.error());
        return;
      }
      // Writing asks for PRINTER_ALL_ACCESS. The value is parsed before this, so bad input never
      // opens the printer.
      auto opened = pf::OpenPrinter(o->key, pf::PRINTER_ALL_ACCESS);
      if (!opened) {
        context.rc = Fail(opened.error());
        return;
      }
      pf::ScopedPrinter p(*opened);
      if (auto s = pf::SetPrinterData(p.get(), o->name, *v); !s) context.rc = Fail(s.error());
      else Changed(context.out, "Set printer data " + o->name + " of " + o->key + " to " + ValueText(*v));
    });
  }
}

}  // namespace

// One ValueOptions object is made here and passed to both groups. The callbacks' shared_ptr copies
// keep it alive after this function returns.
void AddValueCommands(CLI::App& app, CommandContext& context) {
  auto o = std::make_shared<ValueOptions>();
  AddRegistryCommands(app, context, o);
  AddPrinterDataCommands(app, context, o);
}

}  // namespace klm::cli
