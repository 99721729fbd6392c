/*
 * Gives the utility's shared object its string lookups from the resource library, its one-setting
 * query and its context help, and lists the local printers on the utility's driver. QuerySetting
 * builds its link from the state start-up fills in, so it needs the port, model codes and rate set
 * first.
 */
#include "utility/app/utility_app.h"

#include "platform/spooler.h"
#include "ui/help/context_help.h"
#include "utility/port_switch.h"
#include "utility/printer_requests.h"

namespace klm::utility::app {

// A string missing from the library comes back empty, not as an error.
std::string UtilityApp::Text(std::uint32_t id) const { return library_.LoadString(id).value_or(""); }

std::string UtilityApp::Format(std::uint32_t id, std::string_view arg) const { return res::FormatOne(Text(id), arg); }

Result<std::uint8_t> UtilityApp::QuerySetting(Setting setting) const {
  const PrinterLink link{state_.port_name, state_.port_kind, state_.model_codes, state_.current_baud_rate};
  // The spooler lets go of a COM port only while the printer points elsewhere.
  ScopedFilePort file_port(state_.printer_name, state_.port_name, state_.port_kind);
  // file_port lives until the query returns, so the port switch covers the whole exchange.
  return SynchronousQuery(link, setting, services_);
}

void UtilityApp::ShowHelp(ui::DialogView& view, int id) const {
  // Context 0 means no topic for this control, so help falls back to the utility's page.
  const std::uint32_t context = ui::help::ContextFor(ui::help::kUtilityWindows, id);
  (void)view.shell().ShowHelp(help_book, context != 0 ? context : ui::help::kUtility);
}

std::vector<std::string> Lm7100Printers() {
  std::vector<std::string> names;
  auto printers = platform::EnumLocalPrinters();
  // A failed enumeration gives an empty list, the same as no matching printers.
  if (!printers) return names;
  for (const platform::PrinterInfo& p : *printers)
    if (p.driver == kDriverName) names.push_back(p.name);
  return names;
}

}  // namespace klm::utility::app
