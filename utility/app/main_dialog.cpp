/*
 * Drives the utility's main window. On opening, it fills the printer, port and rate fields and the
 * two setting lists, and reads the current command system and power-on setting from the printer.
 * Values it cannot read stay marked unknown. Set buttons record the wanted value in the shared
 * UtilityState and run a modal CommandDialog, whose outcome lands in that same state; the window
 * then redisplays from the state. Lists and current-value texts are matched through value tables,
 * never by list position alone.
 */
#include "utility/app/main_dialog.h"

#include <cctype>

#include "platform/port_prefix.h"
#include "ui/help/context_help.h"
#include "utility/app/about_dialog.h"
#include "utility/app/command_dialog.h"
#include "utility/utility_settings.h"

namespace klm::utility::app {

namespace {

// The texts of the two lists, in list order, with the values they stand for.
struct Choice {
  std::uint32_t text;
  std::uint32_t value;
};
// List order is not value order: command system 2 has no entry, and the power-on list puts value 1
// first, so an index maps to a value only through these tables.
constexpr Choice kCommandSystems[] = {{text::kCommandSystem0, 0}, {text::kCommandSystem1, 1}, {text::kCommandSystem3, 3}};
constexpr Choice kPowerOnSettings[] = {{text::kPowerOn1, 1}, {text::kPowerOn0, 0}};

// The callers compare this text with the localised texts to get a value back.
std::string SelectedText(ui::DialogView& view, int id) { return view.ItemText(id, view.CurSel(id)); }

}  // namespace

bool MainDialog::OnInit() {
  UtilityState& s = app_.state();
  view().SetText(control::kPrinterName, s.printer_name);
  view().SetTitle(app_.Format(text::kTitle, s.driver_name));
  view().SetText(control::kPortName, s.port_name);

  view().ClearItems(control::kBaudList);
  // Reread on each opening and kept in the state, so ReadBaudRate can map a rate back to its
  // stored entry.
  s.baud_list = ReadBaudrateList(s.driver_name);
  // Entries of "0" are stored but never shown, so shown positions and stored positions can differ.
  for (const std::string& entry : s.baud_list)
    if (entry != "0") view().AddItem(control::kBaudList, entry);
  // The first item is selected before the rate is read; ReadBaudRate moves the selection only when
  // it finds the rate.
  view().SetCurSel(control::kBaudList, 0);
  ReadBaudRate();
  // Only a serial port name enables the rate controls; otherwise they keep the template's state.
  if (platform::IsSerialPortName(s.port_name)) {
    for (int id : {control::kBaudRefresh, control::kBaudList}) view().Enable(id, true);
    // Nothing to change to without a rate in the list.
    view().Enable(control::kBaudSet, view().ItemCount(control::kBaudList) > 0);
  }

  view().ClearItems(control::kPowerList);
  for (const Choice& c : kPowerOnSettings) view().AddItem(control::kPowerList, app_.Text(c.text));
  view().SetCurSel(control::kPowerList, 0);
  // Marked unknown before the query, so a failed or skipped query shows the unknown text.
  s.current_power_on = kUnknownPowerOn;
  QueryQuietly(Setting::PowerOn);
  // The list follows the value read; with an unknown value, the first item stays selected.
  ShowPowerOn(true);

  view().ClearItems(control::kCommandList);
  for (const Choice& c : kCommandSystems) view().AddItem(control::kCommandList, app_.Text(c.text));
  view().SetCurSel(control::kCommandList, 0);
  s.current_command_system = kUnknownCommandSystem;
  QueryQuietly(Setting::CommandSystem);
  ShowCommandSystem(true);
  return true;
}

void MainDialog::ReadBaudRate() {
  UtilityState& s = app_.state();
  auto rate = ReadCurrentBaudRate(s.port_name, s.port_kind, s.driver_name);
  // A failed read leaves the old rate, its text and the selection as they were.
  if (!rate) return;
  s.current_baud_rate = *rate;
  view().SetText(control::kBaudCurrent, std::to_string(*rate));
  // The list box leaves entries out ("0"), so the entry is found among the
  // items shown, never by its place in the stored list.
  if (auto entry = FindBaudEntry(s.baud_list, *rate)) {
    // Matches by the stored entry's text; for example, with a stored list "0", "9600", "19200",
    // rate 19200 selects item 1, not 2.
    for (int i = 0; i < view().ItemCount(control::kBaudList); ++i)
      if (view().ItemText(control::kBaudList, i) == s.baud_list[*entry]) {
        view().SetCurSel(control::kBaudList, i);
        break;
      }
  }
}

// Writes the shared state only; the display changes with the next Show call.
void MainDialog::Store(Setting setting, std::uint32_t value) {
  (setting == Setting::CommandSystem ? app_.state().current_command_system : app_.state().current_power_on) = value;
}

void MainDialog::QueryQuietly(Setting setting) {
  // A port of kind Other is never queried, so the value stays as set before.
  if (app_.state().port_kind == PortKind::Other) return;
  if (auto value = app_.QuerySetting(setting)) Store(setting, *value);
}

void MainDialog::Refresh(Setting setting) {
  // Cleared first, so a failed query leaves the setting unknown instead of showing the old value.
  Store(setting, setting == Setting::CommandSystem ? kUnknownCommandSystem : kUnknownPowerOn);
  if (app_.state().port_kind == PortKind::Other) {
    (void)view().prompts().MessageBox(app_.Text(text::kNoCommands), "", ui::MB_OK | ui::MB_ICONERROR);
  } else if (auto value = app_.QuerySetting(setting); !value) {
    (void)view().prompts().MessageBox(app_.FormatCode(text::kQueryFailed, value.error().code), "",
                                      ui::MB_OK | ui::MB_ICONERROR);
  } else {
    Store(setting, *value);
  }
  // The list keeps the user's selection; only the current-value text changes.
  setting == Setting::CommandSystem ? ShowCommandSystem(false) : ShowPowerOn(false);
}

// A value found in the table sets the text, and the list position when asked; any other value
// shows the unknown text.
void MainDialog::ShowCommandSystem(bool select) {
  const std::uint32_t value = app_.state().current_command_system;
  for (std::size_t i = 0; i < std::size(kCommandSystems); ++i) {
    if (kCommandSystems[i].value != value) continue;
    view().SetText(control::kCommandCurrent, app_.Text(kCommandSystems[i].text));
    if (select) view().SetCurSel(control::kCommandList, static_cast<int>(i));
    return;
  }
  view().SetText(control::kCommandCurrent, app_.Text(text::kUnknown));
}

void MainDialog::ShowPowerOn(bool select) {
  const std::uint32_t value = app_.state().current_power_on;
  for (std::size_t i = 0; i < std::size(kPowerOnSettings); ++i) {
    if (kPowerOnSettings[i].value != value) continue;
    view().SetText(control::kPowerCurrent, app_.Text(kPowerOnSettings[i].text));
    if (select) view().SetCurSel(control::kPowerList, static_cast<int>(i));
    return;
  }
  view().SetText(control::kPowerCurrent, app_.Text(text::kUnknown));
}

void MainDialog::OnClick(int id) {
  UtilityState& s = app_.state();
  // The dialog lives only for its modal run, and its result is ignored: whatever it did is in the
  // state by then.
  auto run = [&](WorkerCommand command) {
    CommandDialog dialog(app_, command);
    (void)view().RunModal(CommandDialog::Template(command), dialog);
  };
  switch (id) {
    case control::kCommandSet: {
      const std::string chosen = SelectedText(view(), control::kCommandList);
      // Maps the localised text back to a value; for example, the kCommandSystem3 text gives 3,
      // and a text matching neither 0 nor 3 gives 1.
      s.desired_command_system = chosen == app_.Text(text::kCommandSystem0)   ? 0
                                 : chosen == app_.Text(text::kCommandSystem3) ? 3
                                                                               : 1;
      run(WorkerCommand::CommandSystem);
      ShowCommandSystem(false);
      return;
    }
    case control::kCommandRefresh: Refresh(Setting::CommandSystem); return;
    case control::kPowerSet:
      // Only the kPowerOn1 text gives 1; anything else gives 0.
      s.desired_power_on = SelectedText(view(), control::kPowerList) == app_.Text(text::kPowerOn1) ? 1 : 0;
      run(WorkerCommand::PowerOn);
      ShowPowerOn(false);
      return;
    case control::kPowerRefresh: Refresh(Setting::PowerOn); return;
    case control::kReset:
      // Both settings are unknown until the worker's outcome sets them; both lists are then
      // reselected from what is left.
      s.current_power_on = kUnknownPowerOn;
      s.current_command_system = kUnknownCommandSystem;
      run(WorkerCommand::Initialise);
      ShowPowerOn(true);
      ShowCommandSystem(true);
      return;
    case control::kBaudSet:
      s.selected_baud_text = SelectedText(view(), control::kBaudList);
      run(WorkerCommand::BaudRate);
      // Shows whatever rate the state holds after the run, changed or not.
      view().SetText(control::kBaudCurrent, std::to_string(s.current_baud_rate));
      return;
    case control::kBaudRefresh: ReadBaudRate(); return;
    case control::kAboutCommand: {
      AboutDialog about(app_);
      (void)view().RunModal("ABOUT", about);
      return;
    }
    case ui::IDHELP: (void)view().shell().ShowHelp(app_.help_book, ui::help::kUtility); return;
    case ui::IDOK:
    // OK and Cancel end the dialog with their own id as the result.
    case ui::IDCANCEL: view().EndDialog(id); return;
    default: return;
  }
}

// Only the About entry of the first popup in "POPMENU" is acted on; other choices are dropped.
void MainDialog::OnContextMenu(int, int x, int y) {
  auto menu = app_.library().Menu("POPMENU");
  // A missing menu, or one without popups, shows nothing.
  if (!menu || menu->items.empty()) return;
  const int chosen = view().prompts().PopupMenu(menu->items.front(), x, y);
  if (chosen == control::kAboutCommand) OnClick(chosen);
}

// Only F1 help is shown; other kinds are ignored.
void MainDialog::OnHelp(int id, ui::HelpKind kind) {
  if (kind == ui::HelpKind::F1) app_.ShowHelp(view(), id);
}

}  // namespace klm::utility::app
