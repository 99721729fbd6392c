// "klm71 printer": add, list, show, remove printers and move them to another
// port. Adding one raises the driver's initialise event, as the spooler does.
#include <iostream>
#include <memory>
#include <string>

#include "platform/ports.h"
#include "platform/spooler.h"
#include "tools/klm71/commands.h"
#include "tools/klm71/driver_session.h"
#include "tools/klm71/install.h"

namespace klm::cli {
namespace {

using nlohmann::json;
namespace pf = klm::platform;

// Joins the names of the local, network and bidirectional bits with ", ". For example, local|bidi
// gives "local, bidirectional". Other bits are ignored, and a word with none of the three gives
// "".
std::string Attributes(std::uint32_t a) {
  std::string s = (a & pf::PRINTER_ATTRIBUTE_LOCAL) ? "local" : "";
  if (a & pf::PRINTER_ATTRIBUTE_NETWORK) s += s.empty() ? "network" : ", network";
  if (a & pf::PRINTER_ATTRIBUTE_ENABLE_BIDI) s += s.empty() ? "bidirectional" : ", bidirectional";
  return s;
}

json PrinterJson(const pf::PrinterInfo& p) {
  // The raw attribute word is kept beside the two decoded booleans. Both DEVMODEs are reported
  // only by their byte counts, which are 0 when none is stored.
  return json{{"name", p.name}, {"driver", p.driver}, {"port", p.port}, {"attributes", p.attributes},
              {"local", (p.attributes & pf::PRINTER_ATTRIBUTE_LOCAL) != 0},
              {"bidirectional", (p.attributes & pf::PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0},
              {"devmode_bytes", p.devmode.size()}, {"user_devmode_bytes", p.user_devmode.size()}};
}

// Only a failed open or GetPrinter makes this fail. If printer data cannot be listed, or the
// driver cannot be looked up, that part is left out. Values that cannot be read are skipped. The
// result is printed as JSON or text, and the return is 0.
int ShowPrinter(const Output& out, const std::string& name) {
  auto opened = pf::OpenPrinter(name);
  if (!opened) return Fail(opened.error());
  // The handle is owned by ScopedPrinter from here, so every return below releases it.
  pf::ScopedPrinter printer(*opened);
  auto info = pf::GetPrinter(printer.get());
  if (!info) return Fail(info.error());
  json j = PrinterJson(*info);
  std::string text = "Printer " + info->name + "\n  driver: " + info->driver + "\n  port: " + info->port +
                     "\n  attributes: " + Attributes(info->attributes) + "\n";
  json data = json::object();
  if (auto names = pf::ListPrinterData(printer.get())) {
    // The heading is written when at least one name is listed, even if every value then fails to
    // read and is skipped.
    if (!names->empty()) text += "  printer data:\n";
    for (const auto& n : *names) {
      auto v = pf::GetPrinterData(printer.get(), n);
      if (!v) continue;
      data[n] = ValueJson(*v);
      text += "    " + n + " = " + ValueText(*v) + "\n";
    }
  }
  // printer_data is always present in the JSON, as an empty object when the listing fails or finds
  // nothing.
  j["printer_data"] = data;
  if (auto driver = pf::GetPrinterDriver(printer.get())) {
    j["driver_data_file"] = driver->data_file;
    text += "  driver data file: " + driver->data_file + "\n";
  }
  Print(out, j, text);
  return 0;
}

// One instance serves every printer subcommand, and each callback reads only the fields its
// subcommand registered. For add, port keeps "COM1:" when --port is not given.
struct PrinterOptions {
  std::string name;
  std::string on_off;
  std::string port = "COM1:";
  bool network = false;
};

}  // namespace

void AddPrinterCommands(CLI::App& app, CommandContext& context) {
  auto o = std::make_shared<PrinterOptions>();
  auto* printer = AddGroup(app, "printer", "Add, list, show, remove printers");

  if (context.Builds(*printer, "add")) {
    auto* add = AddCommand(*printer, context, "add", "Add a printer that uses the LM-7100 driver", Access::kChanges);
    add->add_option("name", o->name, "Printer name")->required();
    add->add_option("--port", o->port, "Port, such as COM1:, QMCOM1: or USB001 (default COM1:)");
    add->add_flag("--network", o->network, "A network printer rather than a local one");
    // The port name is checked first, so a bad name fails before any printer is created.
    add->callback([&context, o] {
      if (auto c = pf::CheckPrinterPortName(o->port); !c) {
        context.rc = Fail(c.error());
        return;
      }
      // The printer is marked either network or local, never both, and always bidirectional.
      pf::NewPrinter added{o->name, kDriverName, o->port,
                            (o->network ? pf::PRINTER_ATTRIBUTE_NETWORK : pf::PRINTER_ATTRIBUTE_LOCAL) |
                                pf::PRINTER_ATTRIBUTE_ENABLE_BIDI};
      if (auto s = pf::AddPrinter(added); !s) {
        // An unknown driver gets a hint to run install. The original error code is kept, so
        // callers that test rc or the code still see the same failure.
        if (s.error().code == ERROR_UNKNOWN_PRINTER_DRIVER)
          context.rc = Fail(MakeError(s.error().code, s.error().message + "; run \"klm71 install\" first"));
        else context.rc = Fail(s.error());
        return;
      }
      // The initialise event is raised only after AddPrinter succeeded, and its outcome is not
      // checked.
      RaiseInitialiseEvent(o->name);
      // In JSON mode the new printer is reopened and shown, so rc then also reflects whether that
      // show succeeded.
      if (context.out.json) context.rc = ShowPrinter(context.out, o->name);
      else Changed(context.out, "Added printer " + o->name + " on " + o->port);
    });
  }

  if (context.Builds(*printer, "list")) {
    AddCommand(*printer, context, "list", "List the printers, local and network", Access::kReads)->callback([&context] {
      auto list = pf::EnumPrinters();
      if (!list) {
        context.rc = Fail(list.error());
        return;
      }
      json j = json::array();
      std::string text;
      for (const auto& p : *list) {
        j.push_back(PrinterJson(p));
        text += p.name + "  (" + p.port + ", " + p.driver + ", " + Attributes(p.attributes) + ")\n";
      }
      // The text is replaced for an empty list, while the JSON stays an empty array.
      if (list->empty()) text = "No printers.\n";
      Print(context.out, j, text);
    });
  }

  if (context.Builds(*printer, "show")) {
    auto* show = AddCommand(*printer, context, "show",
        "Show a printer with its port, driver and printer data", Access::kReads);
    show->add_option("name", o->name, "Printer name")->required();
    show->callback([&context, o] { context.rc = ShowPrinter(context.out, o->name); });
  }

  if (context.Builds(*printer, "remove")) {
    auto* remove = AddCommand(*printer, context, "remove", "Remove a printer", Access::kChanges);
    remove->add_option("name", o->name, "Printer name")->required();
    remove->callback([&context, o] {
      if (auto s = pf::DeletePrinter(o->name); !s) context.rc = Fail(s.error());
      else Changed(context.out, "Removed printer " + o->name);
    });
  }

  if (context.Builds(*printer, "set-media")) {
    auto* set_media = AddCommand(*printer, context, "set-media",
        "Switch the printer's media setting (printer data \"SetMedia\", as the properties page does)", Access::kChanges);
    set_media->add_option("name", o->name, "Printer name")->required();
    set_media->add_option("state", o->on_off, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    set_media->callback([&context, o] {
      // Full access is requested because printer data is written below.
      auto opened = pf::OpenPrinter(o->name, pf::PRINTER_ALL_ACCESS);
      if (!opened) {
        context.rc = Fail(opened.error());
        return;
      }
      pf::ScopedPrinter p(*opened);
      // "on" is stored as DWORD 1 and "off" as 0. IsMember has already rejected any other word.
      const std::uint32_t on = o->on_off == "on" ? 1 : 0;
      if (auto s = pf::SetPrinterData(p.get(), "SetMedia", pf::RegValue::Dword(on)); !s) context.rc = Fail(s.error());
      else Changed(context.out, "Switched the media setting of " + o->name + " " + o->on_off);
    });
  }

  if (context.Builds(*printer, "set-port")) {
    auto* set_port = AddCommand(*printer, context, "set-port", "Move a printer to another port", Access::kChanges);
    set_port->add_option("name", o->name, "Printer name")->required();
    set_port->add_option("port", o->port, "Port, such as COM1:, QMCOM1: or USB001")->required();
    set_port->callback([&context, o] {
      auto opened = pf::OpenPrinter(o->name, pf::PRINTER_ALL_ACCESS);
      if (!opened) {
        context.rc = Fail(opened.error());
        return;
      }
      pf::ScopedPrinter p(*opened);
      // The printer is opened before the port name is checked, so an unknown printer is reported
      // ahead of a bad port name.
      if (auto c = pf::CheckPrinterPortName(o->port); !c) context.rc = Fail(c.error());
      else if (auto s = pf::SetPrinterPort(p.get(), o->port); !s) context.rc = Fail(s.error());
      else Changed(context.out, "Moved printer " + o->name + " to port " + o->port);
    });
  }
}

}  // namespace klm::cli
